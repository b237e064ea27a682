// The folders the program keeps for itself: found without HOME, used only
// when private to the user, made so where missing; a folder the user names
// is used as given.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/OwnFolders.h"
#include "platform/Paths.h"
#include "platform/SavedFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ChildTest.h"
#include "tests/support/FileMode.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

namespace {

// A variable changed for one test and restored after it.
class TEnvVar {
public:
  // Remembers the variable's value at construction, if it has one. An unset variable is kept as an
  // empty optional, not as an empty string, so the destructor removes it again instead of setting
  // it to "".
  explicit TEnvVar(const char *Name) : FName(Name) {
    if (const char *V = std::getenv(Name))
      FOld = V;
  }
  // Restores the variable on every way out of scope, so a test that stops at a failed ASSERT still
  // leaves the environment as it found it.
  ~TEnvVar() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  // Copying is deleted because each copy would restore the variable on destruction, and the last
  // copy destroyed would win.
  TEnvVar(const TEnvVar &) = delete;
  TEnvVar &operator=(const TEnvVar &) = delete;
  // Clears the variable but keeps FOld, so the destructor still puts back the value seen at
  // construction.
  void Unset() { unsetenv(FName); }

private:
  // Holds the caller's pointer, not a copy; every use here passes a string literal.
  const char *FName;
  std::optional<std::string> FOld;
};

bool Contains(const std::string &Text, const std::string &Part) { return Text.find(Part) != std::string::npos; }

// With HOME and XDG_STATE_HOME both cleared, the only source left for the home folder is the
// password database entry of the effective user. The state path must then be that home with the
// default part appended.
TEST(HomeFolder, WithoutHomeThePasswordDatabaseSays) {
  TEnvVar Home("HOME"), State("XDG_STATE_HOME");
  // The entry is read before anything is unset; getpwuid does not consult HOME.
  const struct passwd *Entry = getpwuid(geteuid());
  if (!Entry || !Entry->pw_dir || !*Entry->pw_dir)
    GTEST_SKIP() << "this user has no home folder in the password database";
  const std::string Want = Entry->pw_dir;
  Home.Unset();
  State.Unset();
  // Only the paths: nothing is made below the real home folder.
  EXPECT_EQ(kv::HomeFolder(), Want);
  EXPECT_EQ(kv::OwnFolderPath(kv::TOwnBase::State), Want + "/.local/state/korvandel");
}

// setuid from root to another user cannot be undone, so the lookup runs in a spawned child. The
// child's exit code carries the outcome back to the parent.
TEST(HomeFolder, NeitherHomeNorAnEntryThrowsSayingWhy) {
  constexpr uid_t Stranger = 54321;
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can become a user without an entry";
  if (getpwuid(Stranger))
    GTEST_SKIP() << "user " << Stranger << " has an entry here";
  const pid_t Child = kvtest::Spawn([] {
    unsetenv("HOME");
    if (setuid(Stranger) != 0)
      return 3;
    try {
      kv::HomeFolder();
      return 2;
    } catch (const kv::EInOutError &E) {
      const std::string Text = E.what();
      // Both phrases must appear, so the message gives the reason for each failed source: the
      // unset variable and the missing entry for uid 54321.
      return Contains(Text, "HOME is not set") && Contains(Text, "no home folder for user 54321") ? 0 : 1;
    }
  });
  EXPECT_EQ(kvtest::ExitOf(Child), 0) << "1: the text does not say why, 2: no error, 3: setuid failed";
}

// ---- Each folder, and what may be found at its place.

enum class TPlant { Missing, OthersFolder, OpenToAll, LinkToPrivate, RegularFile };

struct TPlantRow {
  const char *Name;
  TPlant Plant;
  const char *Why;  // in the reason; nullptr where the folder is fine
};

// Each row plants one thing at the folder's place. Why is a fragment the refusal text must
// contain. Only the Missing row expects the folder to be made.
constexpr TPlantRow PlantRows[] = {
    {"Missing", TPlant::Missing, nullptr},
    {"AnotherUsersFolder", TPlant::OthersFolder, "belongs to user 65534"},
    {"OwnFolderOthersMayWrite", TPlant::OpenToAll, "others may write"},
    {"LinkToAPrivateFolder", TPlant::LinkToPrivate, "symbolic link"},
    {"RegularFile", TPlant::RegularFile, "not a folder"},
};

struct TPlaceRow {
  const char *Name;
  kv::TOwnBase Base;
  const char *Sub;
};

// An empty Sub means the base folder itself. The "kept" row tests a subfolder, with its base made
// first.
constexpr TPlaceRow PlaceRows[] = {
    {"Config", kv::TOwnBase::Config, ""},   {"Data", kv::TOwnBase::Data, ""},
    {"State", kv::TOwnBase::State, ""},     {"Runtime", kv::TOwnBase::Runtime, ""},
    {"KeptBelowState", kv::TOwnBase::State, "kept"},
};

// Combine crosses every place with every plant, giving 5 × 5 = 25 cases.
class OwnFolder : public testing::TestWithParam<std::tuple<TPlaceRow, TPlantRow>> {};

TEST_P(OwnFolder, UsedOnlyWhenPrivate) {
  const auto &[Place, Plant] = GetParam();
  kvtest::IsolatedEnv Env;
  const std::string Base = kv::OwnFolderPath(Place.Base);
  const std::string Sub = Place.Sub;
  // For example, State with Sub "kept" gives the state base + "/kept".
  const std::string Path = Sub.empty() ? Base : Base + "/" + Sub;
  // The base is made private (0700), so only the subfolder's own check is under test.
  if (!Sub.empty()) {
    ASSERT_EQ(mkdir(Base.c_str(), 0700), 0);
  }
  switch (Plant.Plant) {
  case TPlant::Missing:
    break;
  // Handing a folder to another uid needs root, so without root this row is skipped.
  case TPlant::OthersFolder:
    if (geteuid() != 0)
      GTEST_SKIP() << "only root can give a folder away";
    ASSERT_EQ(mkdir(Path.c_str(), 0700), 0);
    ASSERT_EQ(chown(Path.c_str(), 65534, 65534), 0);
    break;
  case TPlant::OpenToAll:
    ASSERT_EQ(mkdir(Path.c_str(), 0700), 0);
    ASSERT_EQ(chmod(Path.c_str(), 0777), 0);
    break;
  case TPlant::LinkToPrivate:
    // The link's target is itself private, so only the link is what the call must refuse.
    ASSERT_EQ(mkdir((Env / "private").c_str(), 0700), 0);
    ASSERT_EQ(symlink((Env / "private").c_str(), Path.c_str()), 0);
    break;
  case TPlant::RegularFile:
    kvtest::WriteFile(Path, "a file");
    break;
  }
  // lstat does not follow a link. Before records what was planted, so the test can show a refused
  // place is left as it was. In the Missing case lstat fails, Before stays zeroed, and it is never
  // compared.
  struct stat Before {};
  lstat(Path.c_str(), &Before);

  std::string Why;
  // errno is cleared so the value read next can only have come from OpenOwnFolder.
  errno = 0;
  const int Fd = kv::OpenOwnFolder(Place.Base, Sub, true, Why);
  const int Err = errno;
  if (!Plant.Why) {
    ASSERT_GE(Fd, 0) << Why;
    close(Fd);
    struct stat St {};
    ASSERT_EQ(lstat(Path.c_str(), &St), 0);
    EXPECT_TRUE(S_ISDIR(St.st_mode));
    // Masking with 07777 keeps the permission bits plus the setuid, setgid and sticky bits, so any
    // extra bit fails the check.
    EXPECT_EQ(St.st_mode & 07777, 0700u);
    EXPECT_EQ(St.st_uid, geteuid());
    EXPECT_EQ(kv::OwnFolder(Place.Base, Sub), Path);
    return;
  }
  // A refusal must return -1 with EPERM. Its reason must name both the path and the row's
  // fragment.
  EXPECT_EQ(Fd, -1);
  EXPECT_EQ(Err, EPERM) << strerror(Err);
  EXPECT_TRUE(Contains(Why, Path)) << Why;
  EXPECT_TRUE(Contains(Why, Plant.Why)) << Why;
  // OwnFolder must throw with exactly the text OpenOwnFolder put in Why.
  try {
    kv::OwnFolder(Place.Base, Sub);
    ADD_FAILURE() << "OwnFolder did not throw";
  } catch (const kv::EInOutError &E) {
    EXPECT_EQ(std::string(E.what()), Why);
  }
  // Same inode, mode and owner: the planted thing was not replaced, chmodded or chowned.
  struct stat After {};
  ASSERT_EQ(lstat(Path.c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino) << "what was there stays";
  EXPECT_EQ(After.st_mode, Before.st_mode);
  EXPECT_EQ(After.st_uid, Before.st_uid);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnFolder, testing::Combine(testing::ValuesIn(PlaceRows), testing::ValuesIn(PlantRows)),
                         [](const testing::TestParamInfo<std::tuple<TPlaceRow, TPlantRow>> &I) {
                           // Gives case names such as "State_OpenToAll".
                           return std::string(std::get<0>(I.param).Name) + "_" + std::get<1>(I.param).Name;
                         });

// A 0555 parent takes no new entry. With XDG_STATE_HOME pointing at it, making the program's
// folder below it must fail with EACCES.
TEST(OwnFolderMaking, ParentThatTakesNoNewNameFailsWithTheReason) {
  kvtest::IsolatedEnv Env;
  const std::string Closed = Env / "closed";
  ASSERT_EQ(mkdir(Closed.c_str(), 0700), 0);
  ASSERT_EQ(chmod(Closed.c_str(), 0555), 0);
  setenv("XDG_STATE_HOME", Closed.c_str(), 1);
  std::string Why;
  int Fd = -1, Err = 0;
  {
    // The call is made while User is in scope. Where Holds() is false the test is skipped, since
    // permissions would not stop the call.
    kvtest::TPlainUser User;
    if (!User.Holds())
      GTEST_SKIP() << "a folder's permissions do not bind this user";
    errno = 0;
    Fd = kv::OpenOwnFolder(kv::TOwnBase::State, "", true, Why);
    Err = errno;
  }
  EXPECT_EQ(Fd, -1);
  EXPECT_EQ(Err, EACCES) << strerror(Err);
  // The reason is compared as exact text, including the system's word for the error.
  EXPECT_EQ(Why, "Cannot make the folder " + Closed + "/korvandel: Permission denied");
}

// A folder that cannot be made is the reason, named with the system's word
// for why; one already there is fine, and the session's runtime folder is
// never made.
enum class TClosed { Home, Local };

struct TUnmadeRow {
  const char *Name;
  kv::TOwnBase Base;
  const char *Sub;
  TClosed Closed;      // the folder the user cannot write into (mode 0500)
  // Appended to the home path in the expected reason, so it names the first folder on the way that
  // was missing.
  const char *Unmade;  // below the home: the folder named in the reason; nullptr where all goes well
};

// Config in a closed home fails at home/.config, since that folder is the first one missing. Kept
// and Data fail at home/.local. The last row's share already exists, so nothing needs making and
// the open succeeds despite the closed .local.
constexpr TUnmadeRow UnmadeRows[] = {
    {"ConfigInAClosedHome", kv::TOwnBase::Config, "", TClosed::Home, "/.config"},
    {"DataInAClosedHome", kv::TOwnBase::Data, "", TClosed::Home, "/.local"},
    {"KeptInAClosedHome", kv::TOwnBase::State, "kept", TClosed::Home, "/.local"},
    {"StateBelowAClosedLocal", kv::TOwnBase::State, "", TClosed::Local, "/.local/state"},
    {"ShareAlreadyBelowAClosedLocal", kv::TOwnBase::Data, "", TClosed::Local, nullptr},
};

class OwnFolderUnmade : public testing::TestWithParam<TUnmadeRow> {};

TEST_P(OwnFolderUnmade, TheFolderThatCannotBeMadeIsTheReason) {
  const TUnmadeRow &Row = GetParam();
  kvtest::IsolatedEnv Env;
  const std::string Home = Env / "home";
  ASSERT_EQ(mkdir(Home.c_str(), 0700), 0);
  // Closed is either the home itself or home/.local.
  const std::string Closed = Row.Closed == TClosed::Home ? Home : Home + "/.local";
  if (Row.Closed == TClosed::Local) {
    ASSERT_EQ(mkdir(Closed.c_str(), 0700), 0);
    // share is made before its parent is closed, for the row that expects to find it already
    // there.
    ASSERT_EQ(mkdir((Closed + "/share").c_str(), 0700), 0);
  }
  ASSERT_EQ(chmod(Closed.c_str(), 0500), 0);
  setenv("HOME", Home.c_str(), 1);
  // These are cleared so that every base is derived from HOME.
  for (const char *Name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    unsetenv(Name);
  std::string Why, Thrown;
  int Fd = -1, Err = 0;
  {
    kvtest::TPlainUser User;
    if (!User.Holds()) {
      // The folder is reopened before skipping, so it is not left at 0500.
      chmod(Closed.c_str(), 0700);
      GTEST_SKIP() << "a folder's permissions do not bind this user";
    }
    errno = 0;
    Fd = kv::OpenOwnFolder(Row.Base, Row.Sub, true, Why);
    Err = errno;
    try {
      kv::OwnFolder(Row.Base, Row.Sub);
    } catch (const kv::EInOutError &E) {
      Thrown = E.what();
    }
  }
  // Reopened before any check, because a failing ASSERT would end the test with the folder still
  // closed.
  ASSERT_EQ(chmod(Closed.c_str(), 0700), 0);
  // A null Unmade means success: a usable descriptor and no exception.
  if (!Row.Unmade) {
    EXPECT_GE(Fd, 0) << Why;
    EXPECT_EQ(Thrown, "");
    if (Fd >= 0)
      close(Fd);
    return;
  }
  EXPECT_EQ(Fd, -1);
  EXPECT_EQ(Err, EACCES) << strerror(Err);
  EXPECT_EQ(Why, "Cannot make the folder " + Home + Row.Unmade + ": Permission denied");
  EXPECT_EQ(Thrown, Why);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnFolderUnmade, testing::ValuesIn(UnmadeRows),
                         [](const testing::TestParamInfo<TUnmadeRow> &I) {
                           return std::string(I.param.Name);
                         });

// A missing runtime folder is reported with ENOENT and is not made. Nothing is made on its path
// either, not even the "gone" parent.
TEST(OwnFolderMaking, AMissingRuntimeFolderIsNotMadeAndSaysSo) {
  kvtest::IsolatedEnv Env;
  const std::string Gone = Env / "gone/runtime";
  setenv("XDG_RUNTIME_DIR", Gone.c_str(), 1);
  std::string Why;
  errno = 0;
  EXPECT_EQ(kv::OpenOwnFolder(kv::TOwnBase::Runtime, "", true, Why), -1);
  EXPECT_EQ(errno, ENOENT) << strerror(errno);
  EXPECT_EQ(Why, "The runtime folder " + Gone + "/korvandel does not exist");
  EXPECT_FALSE(kvtest::FileExists(Env / "gone"));
}

// A folder named by KORVANDEL_WINDIR is returned even when others may write it (0777). Its mode is
// left as it was, unlike the program's own folders, which are refused in that state.
TEST(OwnFolderMaking, WindowsDirectoryTheUserNamesIsUsedAsGiven) {
  kvtest::IsolatedEnv Env;
  const std::string Shared = Env / "shared-windows";
  ASSERT_EQ(mkdir(Shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(Shared.c_str(), 0777), 0);
  setenv("KORVANDEL_WINDIR", Shared.c_str(), 1);
  EXPECT_EQ(kv::WindowsDirectory(), Shared);
  EXPECT_EQ(kvtest::ModeOf(Shared), 0777);
}

// A folder owned by another uid sits where the test places the state folder. Reading a saved file
// then fails with EPERM, and a save is refused.
TEST(OwnFolderMaking, PlantedStateFolderFailsReadsAndSaves) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a folder away";
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt";
  kvtest::WriteFile(File, "saved before");
  const std::string Planted = Env / "state/korvandel";
  ASSERT_EQ(mkdir(Planted.c_str(), 0700), 0);
  ASSERT_EQ(chown(Planted.c_str(), 65534, 65534), 0);
  std::string Data;
  errno = 0;
  // Not read as if nothing were kept: a copy there could not be trusted.
  EXPECT_FALSE(kv::ReadFileToString(File, Data));
  EXPECT_EQ(errno, EPERM) << strerror(errno);
  // The refused save leaves the file's earlier contents in place.
  EXPECT_FALSE(kv::WriteFileAtomic(File, "new"));
  EXPECT_EQ(kvtest::ReadFile(File), "saved before");
}

}  // namespace
