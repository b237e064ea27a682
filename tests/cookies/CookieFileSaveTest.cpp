// How the cookie file is saved: stored into by two processes at once, as two
// copies of the program do, it loses no cookie and tears no line; another
// user's file, which it cannot make private, it never writes.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "net/CookieFile.h"
#include "platform/Paths.h"
#include "platform/SavedFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ChildTest.h"
#include "tests/support/FileMode.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(CookieSharing, TwoProcessesStoringCookiesLoseNone) {
  const struct {
    const char *Name;
    bool SecondName;  // written in place, or replaced by a new file
  } Rows[] = {{"a cookie file with an attribute", false}, {"a cookie file with a second name", true}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    kvtest::IsolatedEnv Env;
    const std::string File = kv::CookieFilePath();
    kv::StoreCookie("first", "1", "", ".shopa.test", "/", "FALSE");
    if (Row.SecondName)
      ASSERT_EQ(link(File.c_str(), (Env / "second name").c_str()), 0);
    else if (setxattr(File.c_str(), "user.kv.origin", "kept", 4, 0) != 0)
      GTEST_SKIP() << "the file system keeps no user attributes";
    const int Each = 40;
    auto Store = [&](const char *Domain, const char *Prefix) {
      return kvtest::Spawn([&, Domain, Prefix] {
        for (int I = 0; I < Each; ++I)
          kv::StoreCookie(Prefix + std::to_string(I), "v", "", Domain, "/", "FALSE");
        return 0;
      });
    };
    const pid_t A = Store(".shopa.test", "a"), B = Store(".shopb.test", "b");
    EXPECT_EQ(kvtest::ExitOf(A), 0);
    EXPECT_EQ(kvtest::ExitOf(B), 0);
    std::string Text;
    ASSERT_TRUE(kv::ReadFileToString(File, Text));
    EXPECT_EQ(Text.find('\0'), std::string::npos) << "NUL bytes in the file";
    size_t Lines = 0;
    for (size_t At = 0; (At = Text.find('\n', At)) != std::string::npos; ++At)
      ++Lines;
    EXPECT_EQ(Lines, static_cast<size_t>(2 * Each + 1));
    for (int I = 0; I < Each; ++I)
      for (const char *Prefix : {"a", "b"}) {
        const std::string Name = Prefix + std::to_string(I);
        EXPECT_NE(Text.find("<NAME>" + Name + "</NAME><VALUE>v</VALUE>"), std::string::npos)
            << Name << " lost";
      }
    EXPECT_NE(kv::GetCookieLine("www.shopa.test").find("first=1"), std::string::npos);
  }
}

// Another user's cookie file, open to all, in a shared Windows directory:
// the session cookies never go into it, and it stays theirs as it was. A
// request still carries the cookies it holds.
TEST(CookieSharing, AnotherUsersFileIsNeverGivenTheCookies) {
  kvtest::IsolatedEnv Env;
  const uid_t OtherUser = 65534;
  const std::string Folder = kv::WindowsDirectory(), File = kv::CookieFilePath();
  kv::StoreCookie("theirs", "1", "", ".shop.test", "/", "FALSE");
  std::string Before;
  ASSERT_TRUE(kv::ReadFileToString(File, Before));
  chmod(File.c_str(), 0666);
  if (chown(File.c_str(), OtherUser, OtherUser) != 0 || chown(Folder.c_str(), OtherUser, OtherUser) != 0)
    GTEST_SKIP() << "only root can make a folder and a file that are another user's";
  chmod(Folder.c_str(), 01777);
  {
    kvtest::TPlainUser Plain;
    if (!Plain.Holds())
      GTEST_SKIP() << "this user cannot set aside root's powers over files";
    EXPECT_THROW(kv::StoreCookie("sid", "secret", "", ".shop.test", "/", "FALSE"), kv::EInOutError);
    EXPECT_TRUE(kv::CookieHostKnown("www.shop.test"));
    EXPECT_EQ(kv::GetCookieLine("www.shop.test"), "Cookie: theirs=1");
  }
  std::string After;
  ASSERT_TRUE(kv::ReadFileToString(File, After));
  EXPECT_EQ(After, Before);
  EXPECT_EQ(kvtest::ModeOf(File), 0666);
  struct stat St {};
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_uid, OtherUser);
  chmod(Folder.c_str(), 0755);
}

}  // namespace
