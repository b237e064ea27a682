// How the cookie file is saved: stored into and deleted from by two
// processes at once, as two copies of the program do, it loses no cookie,
// brings none back and tears no line; without its turn it is not written;
// another user's file, which it cannot make private, it never writes.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "net/CookieFile.h"
#include "platform/Paths.h"
#include "platform/SavedFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ChildTest.h"
#include "tests/support/FileMode.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

namespace {

// How the cookie file stands when the two processes start.
enum class TStart { Missing, Replaced, InPlace };

// What the second process does: stores cookies of its own, or deletes the
// ones the file held.
enum class TWork { Store, Delete };

struct TSharingCase {
  const char *Name;
  TStart Start;
  TWork Second;
  int Rounds, Each;
};

void PrintTo(const TSharingCase &C, std::ostream *Out) { *Out << C.Name; }

const char *const Expired = "Thu, 01-Jan-1970 00:00:00 GMT";

// A cookie of its own domain each, so that no domain's bound evicts any.
std::string DomainOf(const std::string &Name) { return "." + Name + ".test"; }

// The names of the cookies in the file.
std::set<std::string> CookiesIn(const std::string &Text) {
  std::set<std::string> Names;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos)
      End = Text.size();
    const std::string Name = kv::ParseCookieLine(Text.substr(Start, End - Start)).Name;
    if (!Name.empty())
      Names.insert(Name);
    Start = End + 1;
  }
  return Names;
}

// Runs each piece of work in a child of its own, all let go at once; true
// when every child stored or deleted all it had to.
bool RunTogether(const std::vector<std::function<void()>> &Work) {
  int Gate[2];
  if (pipe(Gate) != 0)
    return false;
  std::vector<pid_t> Children;
  for (const auto &W : Work)
    Children.push_back(kvtest::Spawn([&] {
      close(Gate[1]);
      char C;
      (void)!read(Gate[0], &C, 1);
      try {
        W();
        return 0;
      } catch (const std::exception &) {
        return 1;
      }
    }));
  close(Gate[0]);
  close(Gate[1]);
  bool Done = true;
  for (const pid_t Child : Children)
    Done = kvtest::ExitOf(Child) == 0 && Done;
  return Done;
}

class SharedCookieFile : public ::testing::TestWithParam<TSharingCase> {};

// Two processes, let go at once, store or delete cookies in one cookie file,
// each a read, a change and a write back of its own: none is lost, none
// deleted comes back, also while the file is made or replaced.
TEST_P(SharedCookieFile, TwoProcessesLoseNoneAndBringNoneBack) {
  const TSharingCase &Row = GetParam();
  // Thousands of stores, each syncing the file.
  const kvtest::InMemoryTemp InMemory;
  kvtest::IsolatedEnv Env;
  const std::string File = kv::CookieFilePath();
  for (int Round = 0; Round < Row.Rounds; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    unlink(File.c_str());
    std::set<std::string> Expected, Deleted;
    if (Row.Start != TStart::Missing) {
      std::string Text = kv::CookieLine(kv::TCookie{"first", "1", "/", "/", ".shopa.test", "FALSE", "1"}) + "\r\n";
      Expected.insert("first");
      for (int I = 0; Row.Second == TWork::Delete && I < Row.Each; ++I) {
        const std::string Name = "d" + std::to_string(I);
        Text += kv::CookieLine(kv::TCookie{Name, "v", "/", "/", DomainOf(Name), "FALSE", std::to_string(I + 2)}) +
                "\r\n";
        Deleted.insert(Name);
      }
      kvtest::WriteFile(File, Text);
      ASSERT_EQ(chmod(File.c_str(), 0600), 0);
      if (Row.Start == TStart::InPlace) {
        unlink((Env / "second name").c_str());
        ASSERT_EQ(link(File.c_str(), (Env / "second name").c_str()), 0);
      }
    }
    auto Store = [&](const char *Prefix) {
      for (int I = 0; I < Row.Each; ++I)
        Expected.insert(Prefix + std::to_string(I));
      return [&, Prefix] {
        for (int I = 0; I < Row.Each; ++I) {
          const std::string Name = Prefix + std::to_string(I);
          kv::StoreCookie(Name, "v", "", DomainOf(Name), "/", "FALSE");
        }
      };
    };
    const std::function<void()> Delete = [&] {
      for (int I = 0; I < Row.Each; ++I) {
        const std::string Name = "d" + std::to_string(I);
        kv::StoreCookie(Name, "", Expired, DomainOf(Name), "/", "FALSE");
      }
    };
    ASSERT_TRUE(RunTogether({Store("a"), Row.Second == TWork::Store ? Store("b") : Delete}));
    std::string Text;
    ASSERT_TRUE(kv::ReadFileToString(File, Text));
    ASSERT_EQ(Text.find('\0'), std::string::npos) << "NUL bytes in the file";
    const std::set<std::string> Found = CookiesIn(Text);
    std::string Lost, Back;
    for (const std::string &Name : Expected)
      if (!Found.count(Name))
        Lost += " " + Name;
    for (const std::string &Name : Deleted)
      if (Found.count(Name))
        Back += " " + Name;
    ASSERT_EQ(Lost, "") << "lost";
    ASSERT_EQ(Back, "") << "deleted, yet back";
    ASSERT_EQ(Found.size(), Expected.size());
    if (Row.Start == TStart::InPlace) {
      ASSERT_EQ(kvtest::ReadFile(Env / "second name"), Text) << "no longer written in place";
    }
  }
}

// 400 each: enough for every row to lose cookies, or bring them back, on
// every run where the turns are not kept; each store rereads the whole file,
// so more only makes the test longer.
INSTANTIATE_TEST_SUITE_P(
    Cookies, SharedCookieFile,
    ::testing::Values(TSharingCase{"BothStoreEachSaveReplacingTheFile", TStart::Replaced, TWork::Store, 1, 400},
                      TSharingCase{"BothStoreIntoAFileWrittenInPlace", TStart::InPlace, TWork::Store, 1, 400},
                      TSharingCase{"OneStoresOneDeletesEachSaveReplacingTheFile", TStart::Replaced, TWork::Delete, 1,
                                   400},
                      TSharingCase{"BothStoreIntoAFileNotThereYet", TStart::Missing, TWork::Store, 100, 1}),
    [](const ::testing::TestParamInfo<TSharingCase> &Info) { return std::string(Info.param.Name); });

// Where no turn can be had (the runtime folder is not usable), a store is
// refused as one that cannot write, saying why, rather than written out of
// turn; a request still carries the cookies the file holds.
TEST(CookieSharing, AStoreWithoutItsTurnIsRefused) {
  enum TLoss { ParentMissing, Removed, AFile };
  const struct {
    const char *Name;
    bool FileThere;
    TLoss Loss;
    const char *Why;  // after the runtime folder's path
  } Rows[] = {{"a cookie file, runtime folder's parent missing", true, ParentMissing,
               "gone/runtime/korvandel does not exist"},
              {"a cookie file, runtime folder removed", true, Removed, "runtime/korvandel does not exist"},
              {"a cookie file, runtime folder a file", true, AFile,
               "runtime/korvandel is not a private folder of this user: it is not a folder"},
              {"no cookie file yet, runtime folder a file", false, AFile,
               "runtime/korvandel is not a private folder of this user: it is not a folder"}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    kvtest::IsolatedEnv Env;
    const std::string File = kv::CookieFilePath();
    if (Row.FileThere)
      kv::StoreCookie("first", "1", "", ".shopa.test", "/", "FALSE");
    const std::string Before = Row.FileThere ? kvtest::ReadFile(File) : "";
    switch (Row.Loss) {
    case ParentMissing:
      setenv("XDG_RUNTIME_DIR", (Env / "gone/runtime").c_str(), 1);
      break;
    case Removed:
      std::filesystem::remove_all(Env / "runtime");
      break;
    case AFile:
      std::filesystem::remove_all(Env / "runtime/korvandel");
      kvtest::WriteFile(Env / "runtime/korvandel", "");
      break;
    }
    const std::string Message = "Unable to write to " + File + ": The runtime folder " + Env / Row.Why;
    try {
      kv::StoreCookie("sid", "2", "", ".shopa.test", "/", "FALSE");
      ADD_FAILURE() << "stored without its turn";
    } catch (const kv::EInOutError &E) {
      EXPECT_EQ(E.Message(), Message);
    }
    if (!Row.FileThere) {
      EXPECT_FALSE(kvtest::FileExists(File));
      continue;
    }
    try {
      kv::PruneExpiredCookies();
      ADD_FAILURE() << "pruned without its turn";
    } catch (const kv::EInOutError &E) {
      EXPECT_EQ(E.Message(), Message);
    }
    EXPECT_TRUE(kv::CookieHostKnown("www.shopa.test"));
    EXPECT_EQ(kv::GetCookieLine("www.shopa.test"), "Cookie: first=1");
    EXPECT_EQ(kvtest::ReadFile(File), Before);
  }
}

// A cookie file that cannot be read because of what the kept folder holds
// says so: the message names the kept folder or the copy, and why.
TEST(CookieSharing, AReadThatFailsOnTheKeptFolderSaysWhy) {
  enum TWhat { DamagedCopy, KeptFolderAFile, KeptFolderOpenToOthers };
  const struct {
    const char *Name;
    TWhat What;
    const char *Says;
  } Rows[] = {{"a damaged copy of the cookie file", DamagedCopy, "damaged"},
              {"the kept folder a file", KeptFolderAFile, "it is not a folder"},
              {"the kept folder open to others", KeptFolderOpenToOthers, "others may write to it"}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    kvtest::IsolatedEnv Env;
    const std::string File = kv::CookieFilePath();
    kv::StoreCookie("first", "1", "", ".shopa.test", "/", "FALSE");
    const std::string Kept = Env / "state/korvandel/kept";
    std::filesystem::create_directories(Kept);
    chmod(Kept.c_str(), 0700);
    chmod((Env / "state/korvandel").c_str(), 0700);
    std::string Names = Kept;
    switch (Row.What) {
    case DamagedCopy: {
      struct stat St {};
      ASSERT_EQ(stat(File.c_str(), &St), 0);
      Names += "/" + kv::Format("%llx-%llx", static_cast<unsigned long long>(St.st_dev),
                                static_cast<unsigned long long>(St.st_ino));
      kvtest::WriteFile(Names, "");
      chmod(Names.c_str(), 0600);
      break;
    }
    case KeptFolderAFile:
      std::filesystem::remove_all(Kept);
      kvtest::WriteFile(Kept, "");
      break;
    case KeptFolderOpenToOthers:
      chmod(Kept.c_str(), 0777);
      break;
    }
    const std::function<void()> Reads[] = {[] { kv::GetCookieLine("www.shopa.test"); },
                                           [] { kv::PruneExpiredCookies(); }};
    for (const auto &Read : Reads) {
      try {
        Read();
        ADD_FAILURE() << "read past what the kept folder holds";
      } catch (const kv::EInOutError &E) {
        const std::string Message = E.Message();
        EXPECT_EQ(Message.rfind("Unable to read " + File + ": ", 0), 0u) << Message;
        EXPECT_NE(Message.find(Names), std::string::npos) << Message;
        EXPECT_NE(Message.find(Row.Says), std::string::npos) << Message;
      }
    }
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
