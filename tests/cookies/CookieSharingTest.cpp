// One cookie file stored into by two processes at once, as two copies of the
// program (or the program and a site library's own process) do: no cookie
// either stores is lost, and no line is torn.
#include <gtest/gtest.h>

#include <string>
#include <sys/xattr.h>
#include <unistd.h>

#include "net/CookieFile.h"
#include "platform/SavedFile.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(CookieSharing, TwoProcessesStoringCookiesLoseNone) {
  const struct {
    const char *Name;
    bool SecondName; // written in place, or replaced by a new file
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

} // namespace
