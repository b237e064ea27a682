// The path service: Windows paths onto the Linux file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileSearch.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/AtomicFile.h"
#include "platform/SavedFile.h"
#include "platform/SysUtils.h"
#include "tests/support/ChildTest.h"
#include "tests/support/FileMode.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace kv;
using kvtest::ModeOf;

// Fixture for the path service: each test gets a fresh kvtest::IsolatedEnv and three files whose
// names mix case, so lookups by other spellings can be checked against the one spelling on disk.
// The relative names used below are expected to land under Env / "cwd".
class PathService : public ::testing::Test {
protected:
  void SetUp() override {
    // The spellings on disk are Lib, Shop.TWL, DownLoad, new.exe and Ad1.sys; every case below is
    // matched against these.
    kvtest::WriteFile(Env / "cwd/Lib/Shop.TWL", "");
    kvtest::WriteFile(Env / "cwd/DownLoad/new.exe", "");
    kvtest::WriteFile(Env / "cwd/Ad1.sys", "");
  }
  // Gives the absolute name that a relative path should reach, e.g. Cwd("Lib/Shop.TWL") is Env /
  // "cwd/Lib/Shop.TWL".
  std::string Cwd(const std::string &Rel) const { return Env / ("cwd/" + Rel); }
  kvtest::IsolatedEnv Env;
};

TEST_F(PathService, ResolvesEveryComponentWithoutRegardToCase) {
  // Each pair is a name as typed, then the name it must resolve to. Backslashes become slashes and
  // each existing component takes the disk's case. "." is dropped, while ".." is kept and the
  // components around it still match without regard to case. A trailing separator stays.
  const std::pair<std::string, std::string> cases[] = {
      {"Lib\\Shop.TWL", "Lib/Shop.TWL"},
      {"LIB\\shop.twl", "Lib/Shop.TWL"},
      {"lib/SHOP.TWL", "Lib/Shop.TWL"},
      {"Download\\NEW.EXE", "DownLoad/new.exe"},
      {"ad1.sys", "Ad1.sys"},
      {".\\LIB\\Shop.twl", "Lib/Shop.TWL"},
      {"LIB\\", "Lib/"},
      {"Lib\\shop.twl", "Lib/Shop.TWL"},
      {"DownLoad\\NEW.EXE", "DownLoad/new.exe"},
      {"Lib\\..\\AD1.SYS", "Lib/../Ad1.sys"},
      {"LIB\\..\\Ad1.sys", "Lib/../Ad1.sys"},
  };
  // Each case runs twice: once relative, resolved against the working folder, and once absolute,
  // where the env's own prefix must come through unchanged.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(ResolvePath(c.first), c.second);
    EXPECT_EQ(ResolvePath(Env / "cwd/" + c.first), Cwd(c.second));
  }
}

// From the first component not on disk, that component and all after it keep the spelling given,
// with slashes only. Components before it still take the disk's case, e.g. "LIB\\New\\File.TWI"
// gives "Lib/New/File.TWI". A wildcard is not expanded.
TEST_F(PathService, KeepsAMissingTailAsWritten) {
  EXPECT_EQ(ResolvePath("LIB\\New\\File.TWI"), "Lib/New/File.TWI");
  EXPECT_EQ(ResolvePath("lib\\Shop.TWI"), "Lib/Shop.TWI");
  EXPECT_EQ(ResolvePath("NoSuch\\LIB\\x"), "NoSuch/LIB/x");
  EXPECT_EQ(ResolvePath("Lib\\*.TWL"), "Lib/*.TWL");
}

TEST_F(PathService, ExactNameWinsOverAnotherCase) {
  // With both "Lib" and "LIB" present, each spelling must pick the folder written exactly so, not
  // just any case-insensitive match.
  kvtest::WriteFile(Env / "cwd/LIB/other", "");
  EXPECT_EQ(ResolvePath("LIB\\other"), "LIB/other");
  EXPECT_EQ(ResolvePath("Lib\\Shop.TWL"), "Lib/Shop.TWL");
}

// "c:" maps onto DriveFolder('c'), which the isolated env points at Env / "c". The letter counts
// in either case, and "c:\\" alone resolves to the folder itself, with no trailing slash.
TEST_F(PathService, DriveCGoesBelowItsFolder) {
  kvtest::WriteFile(Env / "c/Temp/Log.txt", "");
  EXPECT_EQ(DriveFolder('c'), Env / "c");
  EXPECT_EQ(DriveFolder('C'), Env / "c");
  EXPECT_EQ(ResolvePath("c:\\temp\\log.txt"), Env / "c/Temp/Log.txt");
  EXPECT_EQ(ResolvePath("C:\\TEMP\\new.txt"), Env / "c/Temp/new.txt");
  EXPECT_EQ(ResolvePath("c:/x"), Env / "c/x");
  EXPECT_EQ(ResolvePath("c:\\"), Env / "c");
}

TEST_F(PathService, DriveCDefaultsBelowTheDataHome) {
  // Without KORVANDEL_DRIVE_C the drive falls back to korvandel/c under the data home, here Env /
  // "data".
  unsetenv("KORVANDEL_DRIVE_C");
  EXPECT_EQ(DriveFolder('c'), Env / "data/korvandel/c");
}

// Env / "windows" comes from the isolated env. KORVANDEL_WINDIR overrides it, and the folder it
// names is made if missing. Once it is unset, the fallback is korvandel/windows under the data
// home.
TEST_F(PathService, WindowsDirectoryFromTheEnvironment) {
  EXPECT_EQ(WindowsDirectory(), Env / "windows");
  setenv("KORVANDEL_WINDIR", (Env / "elsewhere/win").c_str(), 1);
  EXPECT_EQ(WindowsDirectory(), Env / "elsewhere/win");
  EXPECT_TRUE(DirectoryExists(Env / "elsewhere/win")) << "made on demand";
  unsetenv("KORVANDEL_WINDIR");
  EXPECT_EQ(WindowsDirectory(), Env / "data/korvandel/windows");
}

TEST_F(PathService, ProgramFolderIsTheExecutablesFolder) {
  // Compared with the KV_TEST_BIN_DIR the binary is built with, so the result must follow the
  // running executable and not the working folder.
  EXPECT_EQ(ProgramFolder(), KV_TEST_BIN_DIR);
}

// Each query resolves its argument first, so any case reaches the file. FileExists is false for a
// folder and DirectoryExists is false for a file. FileSize gives -1 for a missing name, and
// ForceDirectories makes the missing tail under the existing "DownLoad" spelling.
TEST_F(PathService, FileQueriesResolveToo) {
  EXPECT_TRUE(FileExists("LIB\\SHOP.TWL"));
  EXPECT_FALSE(FileExists("LIB"));
  EXPECT_TRUE(DirectoryExists("lib"));
  EXPECT_FALSE(DirectoryExists("lib\\shop.twl"));
  EXPECT_EQ(FileSize("ad1.SYS"), 0);
  EXPECT_EQ(FileSize("none"), -1);
  EXPECT_TRUE(ForceDirectories("DOWNLOAD\\a\\b"));
  EXPECT_TRUE(DirectoryExists(Cwd("DownLoad/a/b")));
}

// RenameFile refuses when the target already exists, whatever case is typed. DeleteFile returns
// false once the file is gone.
TEST_F(PathService, RenameNeverReplaces) {
  kvtest::WriteFile(Cwd("a.txt"), "a");
  kvtest::WriteFile(Cwd("b.txt"), "b");
  EXPECT_FALSE(RenameFile("A.TXT", "B.TXT"));
  EXPECT_TRUE(RenameFile("A.TXT", "c.txt"));
  EXPECT_EQ(kvtest::ReadFile(Cwd("c.txt")), "a");
  EXPECT_TRUE(DeleteFile("C.TXT"));
  EXPECT_FALSE(DeleteFile("C.TXT"));
}

TEST_F(PathService, WriteFileAtomicKeepsOrSetsTheMode) {
  // umask returns the previous mask, which is put back further down so later tests see the
  // process's usual mask.
  const mode_t Mask = umask(022);
  // A new file takes 0666 less the umask: 0666 & ~022 = 0644.
  EXPECT_TRUE(WriteFileAtomic("new.txt", "1"));
  EXPECT_EQ(ModeOf(Cwd("new.txt")), 0644);
  chmod(Cwd("new.txt").c_str(), 0600);
  // With no mode given, a rewrite keeps the existing 0600, even though it goes through a
  // temporary.
  EXPECT_TRUE(WriteFileAtomic("NEW.TXT", "22"));
  EXPECT_EQ(ModeOf(Cwd("new.txt")), 0600) << "kept";
  EXPECT_EQ(kvtest::ReadFile(Cwd("new.txt")), "22");
  // An explicit mode replaces whatever mode the file had.
  EXPECT_TRUE(WriteFileAtomic("new.txt", "333", 0640));
  EXPECT_EQ(ModeOf(Cwd("new.txt")), 0640) << "set";
  umask(077);
  // Under umask 077 a new file gets 0666 & ~077 = 0600.
  EXPECT_TRUE(WriteFileAtomic("private.txt", "4"));
  EXPECT_EQ(ModeOf(Cwd("private.txt")), 0600) << "as the umask allows";
  umask(Mask);
  // A missing folder fails the write; the folder is not made.
  EXPECT_FALSE(WriteFileAtomic("nofolder\\x.txt", "x"));
  // No temporary file is left behind.
  std::string data;
  // Counts entries whose names start with ".kvtmp": rfind(prefix, 0) == 0 is a starts-with test.
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(Env / "cwd"))
    entries += e.path().filename().string().rfind(".kvtmp", 0) == 0;
  EXPECT_EQ(entries, 0);
}

// The ways of writing, whole, in pieces and whole with a mode, over every
// kind of target.
TEST_F(PathService, TheWriterHonoursWhatItWritesOver) {
  // Pieces chooses two TAtomicFile writes over a single WriteFileAtomic call, and Mode is the mode
  // passed, with -1 meaning none.
  const struct {
    const char *Name;
    bool Pieces;
    int Mode;
  } Ways[] = {{"whole", false, -1},
              {"pieces", true, -1},
              {"whole with mode 0600", false, 0600},
              {"whole with mode 0444", false, 0444}};
  // SaveOverEveryTarget adds to this whatever it did not test. Any entry turns the whole test into
  // a skip, but only after every way has run.
  std::string Skipped;
  for (const auto &W : Ways) {
    SCOPED_TRACE(W.Name);
    // Each way gets its own folder, named after it, so the ways never see each other's files.
    kvtest::SaveOverEveryTarget(Env / W.Name, "f.txt", W.Mode, [&](const std::string &To) {
      if (!W.Pieces)
        return WriteFileAtomic(To, "new text", W.Mode);
      TAtomicFile F(To, W.Mode);
      // && stops at the first failure, so Commit is never reached after a failed Write.
      return F.Write("new ", 4) && F.Write("text", 4) && F.Commit();
    }, Skipped);
  }
  if (!Skipped.empty())
    GTEST_SKIP() << "the other cases passed; not tested here: " << Skipped;
}

// In a folder that takes no new name the old content stays until the new one
// is complete: a file given up changes nothing.
TEST_F(PathService, AFileWrittenInPlaceChangesOnlyOnCommit) {
  kvtest::WriteFile(Cwd("locked/f.txt"), "earlier");
  // While Lock lives the folder takes no new names. Holds is false where permissions do not bind,
  // as for root.
  kvtest::TUnwritableFolder Lock(Cwd("locked"));
  if (!Lock.Holds())
    GTEST_SKIP() << "a folder's permissions do not bind this user";
  {
    // With no new name allowed beside the file, the save writes into the file itself, yet the
    // target still reads "earlier" until Commit.
    TAtomicFile F(Cwd("locked/f.txt"));
    ASSERT_TRUE(F.IsOpen());
    EXPECT_TRUE(F.Write("longer new content", 18));
    EXPECT_EQ(kvtest::ReadFile(Cwd("locked/f.txt")), "earlier");
  }
  EXPECT_EQ(kvtest::ReadFile(Cwd("locked/f.txt")), "earlier") << "given up";
  // "short" (5 bytes) over "earlier" (7) checks that the file is cut to the new length rather than
  // keeping the old tail.
  EXPECT_TRUE(WriteFileAtomic(Cwd("locked/f.txt"), "short"));
  EXPECT_EQ(kvtest::ReadFile(Cwd("locked/f.txt")), "short") << "cut to the new length";
  // A file not already there cannot be made in a locked folder, so the save fails.
  EXPECT_FALSE(WriteFileAtomic(Cwd("locked/new.txt"), "x")) << "no new file there";
}

// A given mode holds from the moment the save finds the file: a save given
// up, or one whose folder takes no new name, leaves it no wider.
TEST_F(PathService, AGivenModeHoldsThoughNothingIsWritten) {
  // Before is the file's mode set first, Mode is the mode given to the save, and After is the mode
  // expected both at open and after the save is given up.
  const struct {
    const char *Name;
    bool Locked;
    int Before, Mode, After;
  } Rows[] = {{"given up", false, 0644, 0600, 0600},
              {"given up in a folder that takes no new name", true, 0640, 0600, 0600}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    // Clears the previous row's folder. That row's lock was reset below, so removal is allowed.
    std::filesystem::remove_all(Cwd("m"));
    kvtest::WriteFile(Cwd("m/f.txt"), "earlier");
    chmod(Cwd("m/f.txt").c_str(), static_cast<mode_t>(Row.Before));
    std::unique_ptr<kvtest::TUnwritableFolder> Lock;
    if (Row.Locked) {
      Lock = std::make_unique<kvtest::TUnwritableFolder>(Cwd("m"));
      if (!Lock->Holds())
        continue;
    }
    {
      TAtomicFile F(Cwd("m/f.txt"), Row.Mode);
      EXPECT_TRUE(F.IsOpen());
      // Checked right after open, before any content is written: the narrowing happens when the
      // file is found.
      EXPECT_EQ(ModeOf(Cwd("m/f.txt")), Row.After) << "before any content";
    }
    // Unlocks before the checks, and before the next row's remove_all needs the folder writable.
    Lock.reset();
    EXPECT_EQ(ModeOf(Cwd("m/f.txt")), Row.After);
    EXPECT_EQ(kvtest::ReadFile(Cwd("m/f.txt")), "earlier");
  }
}

// Written in place, the content goes only into the file that was looked at:
// one swapped in meanwhile, or a link put in its place, is left alone.
TEST_F(PathService, AFileWrittenInPlaceGoesOnlyIntoTheFileLookedAt) {
  const struct {
    const char *Name;
    bool Link;
  } Rows[] = {{"another file in its place", false}, {"a link in its place", true}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    std::filesystem::remove_all(Cwd("locked"));
    kvtest::WriteFile(Cwd("locked/f.txt"), "earlier");
    kvtest::WriteFile(Cwd("other.txt"), "someone else's");
    // The lock is held only while opening and writing, then released so the test can rename and
    // make entries in the folder itself.
    auto Lock = std::make_unique<kvtest::TUnwritableFolder>(Cwd("locked"));
    if (!Lock->Holds())
      GTEST_SKIP() << "a folder's permissions do not bind this user";
    TAtomicFile F(Cwd("locked/f.txt"));
    ASSERT_TRUE(F.IsOpen());
    EXPECT_TRUE(F.Write("new content", 11));
    Lock.reset();
    // Kept under another name, so the new file cannot take its number.
    std::filesystem::rename(Cwd("locked/f.txt"), Cwd("locked/kept.txt"));
    // Either way, the name f.txt now holds a different file from the one F opened.
    if (Row.Link)
      symlink(Cwd("other.txt").c_str(), Cwd("locked/f.txt").c_str());
    else
      kvtest::WriteFile(Cwd("locked/f.txt"), "swapped in");
    // Locked again so Commit takes the in-place path it started on.
    Lock = std::make_unique<kvtest::TUnwritableFolder>(Cwd("locked"));
    // Commit must fail rather than write into whatever now holds the name. The checks below show
    // other.txt, the new f.txt and the original all unchanged.
    EXPECT_FALSE(F.Commit());
    Lock.reset();
    EXPECT_EQ(kvtest::ReadFile(Cwd("other.txt")), "someone else's");
    EXPECT_EQ(kvtest::ReadFile(Cwd("locked/f.txt")), Row.Link ? "someone else's" : "swapped in");
    EXPECT_EQ(kvtest::ReadFile(Cwd("locked/kept.txt")), "earlier");
  }
}

// A link to a name not there yet makes that file; a loop of links is refused.
TEST_F(PathService, LinksAreFollowedToWhatTheyName) {
  std::filesystem::create_directories(Cwd("real"));
  // A relative link target is read from the link's folder, so "dangling" names cwd/real/made.txt,
  // which does not exist yet.
  symlink("real/made.txt", Cwd("dangling").c_str());
  // "DANGLING" resolves to the link, and the save makes the file the link names instead of
  // replacing the link.
  EXPECT_TRUE(WriteFileAtomic("DANGLING", "x"));
  EXPECT_EQ(kvtest::ReadFile(Cwd("real/made.txt")), "x");
  EXPECT_TRUE(std::filesystem::is_symlink(Cwd("dangling")));
  // Two links naming each other never lead to a file, so the save fails and both links stay.
  symlink("loop2", Cwd("loop1").c_str());
  symlink("loop1", Cwd("loop2").c_str());
  EXPECT_FALSE(WriteFileAtomic("loop1", "x"));
  EXPECT_TRUE(std::filesystem::is_symlink(Cwd("loop1")));
}

// Work done in a child process as another user; its exit status.
int RunAs(uid_t User, const std::function<int()> &Work) {
  // Spawn runs the lambda in a child and ExitOf gives its exit status. Work's result passes
  // through, while 90 and 91 mark a failed switch to User.
  return kvtest::ExitOf(kvtest::Spawn([&] {
    // A runtime folder of the user's own, as a session gives every user:
    // rewrites take their turns there.
    const std::string Runtime = std::string(std::getenv("XDG_RUNTIME_DIR")) + "-" + std::to_string(User);
    // The result is ignored, so a folder left by an earlier call for the same user is reused.
    mkdir(Runtime.c_str(), 0700);
    if (chown(Runtime.c_str(), User, User) != 0 || setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1) != 0)
      return 91;
    // Groups and group id go first, while still root; after setresuid the process could no longer
    // change them.
    if (setgroups(0, nullptr) != 0 || setresgid(User, User, User) != 0 || setresuid(User, User, User) != 0)
      return 90;
    return Work();
  }));
}

// A user saving with a mode that lacks the owner's write bit: a file the
// user may write is saved and then narrowed, one marked read-only is refused
// and narrowed only by the mode given.
TEST_F(PathService, AModeWithoutTheWriteBitNarrowsOnlyASaveGoingAhead) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act as another user";
  const uid_t User = 4343;
  // 0711 lets other users pass through the env's root to Home without listing it.
  chmod(Env.Root().c_str(), 0711);
  const std::string Home = Env / "home", File = Home + "/f.txt";
  const struct {
    const char *Name;
    int Before, Mode;
    bool Saved;
    // Saved is whether the user's save succeeds; After is the mode the file must end with either
    // way.
    int After;
  } Rows[] = {{"writable file made read-only", 0644, 0444, true, 0444},
              {"writable file made private and read-only", 0644, 0400, true, 0400},
              {"read-only file", 0444, 0400, false, 0400}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    std::filesystem::remove_all(Home);
    kvtest::WriteFile(File, "earlier");
    // Home and the file belong to User, so the user may make entries in Home and owns the file.
    ASSERT_EQ(chown(Home.c_str(), User, User), 0);
    ASSERT_EQ(chown(File.c_str(), User, User), 0);
    chmod(File.c_str(), static_cast<mode_t>(Row.Before));
    // The save's bool becomes exit status 0 or 1 of the child running as User.
    EXPECT_EQ(RunAs(User, [&] { return WriteFileAtomic(File, "new content", Row.Mode) ? 0 : 1; }), Row.Saved ? 0 : 1);
    EXPECT_EQ(kvtest::ReadFile(File), Row.Saved ? "new content" : "earlier");
    EXPECT_EQ(ModeOf(File), Row.After);
  }
}

// A shared folder (mode 1777, root's) where one user plants a link to a file
// in another user's private folder, and that user then saves to the link's
// name, whole or as a profile made private: the save follows only the
// saver's own links and the folder owner's, and changes nothing, its mode
// neither, through any other.
TEST_F(PathService, ALinkInASharedFolderIsFollowedOnlyWhereTheSystemWould) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act as two other users";
  const uid_t Saver = 4343, Planter = 4242;
  chmod(Env.Root().c_str(), 0711);
  const std::string Shared = Env / "shared", Home = Env / "home", Notes = Home + "/notes.txt";
  std::filesystem::create_directories(Shared);
  // 01777: anyone may make entries, and the sticky bit lets only an entry's owner or the folder's
  // owner remove it. With fs.protected_symlinks, Linux follows a link in such a folder only for
  // the link's owner or the folder's owner.
  chmod(Shared.c_str(), 01777);
  std::filesystem::create_directories(Home);
  const struct {
    const char *Name;
    // PlantedBy 0 is root, the owner of the shared folder. Followed says whether the save must go
    // through to Notes.
    uid_t PlantedBy;
    bool Followed;
  } Rows[] = {{"another user's link", Planter, false},
              {"the saver's own link", Saver, true},
              {"the folder owner's link", 0, true}};
  const struct {
    const char *Name;
    int Mode;  // what the file ends with when written
    std::function<bool(const std::string &)> Save;
  } Writers[] = {{"whole", 0644, [](const std::string &To) { return WriteFileAtomic(To, "exported rows"); }},
                 {"profile made private", 0600, [](const std::string &To) {
                    try {
                      // A failed write surfaces as EInOutError and is turned into false here, so
                      // both writers report alike.
                      TIniFile(To, 0600).WriteString("Rows", "k", "exported rows");
                      return true;
                    } catch (const EInOutError &) {
                      return false;
                    }
                  }}};
  for (const auto &W : Writers)
    for (const auto &Row : Rows) {
      SCOPED_TRACE(std::string(W.Name) + ", " + Row.Name);
      // Each round restores content, owners and modes, because a followed save changes both
      // content and mode.
      kvtest::WriteFile(Notes, "the saver's notes");
      ASSERT_EQ(chown(Home.c_str(), Saver, Saver), 0);
      chmod(Home.c_str(), 0700);
      ASSERT_EQ(chown(Notes.c_str(), Saver, Saver), 0);
      chmod(Notes.c_str(), 0644);
      const std::string Link = Shared + "/parts.csv";
      // Drops the previous round's link; remove returns false rather than throwing when nothing is
      // there.
      std::filesystem::remove(Link);
      ASSERT_EQ(RunAs(Row.PlantedBy, [&] { return symlink(Notes.c_str(), Link.c_str()) == 0 ? 0 : 1; }), 0);
      const int Saved = RunAs(Saver, [&] { return W.Save(Link) ? 0 : 1; });
      EXPECT_EQ(Saved, Row.Followed ? 0 : 1);
      const std::string Now = kvtest::ReadFile(Notes);
      if (Row.Followed)
        EXPECT_NE(Now.find("exported rows"), std::string::npos) << Now;
      else
        EXPECT_EQ(Now, "the saver's notes");
      // Where the link is not followed, even the mode must stay 0644.
      EXPECT_EQ(ModeOf(Notes), Row.Followed ? W.Mode : 0644);
      struct stat st;
      ASSERT_EQ(lstat(Link.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
      // The link still belongs to its planter, so the save did not replace it with an entry of its
      // own.
      EXPECT_EQ(st.st_uid, Row.PlantedBy);
      for (const std::string &Folder : {Shared, Home})
        for (auto &E : std::filesystem::directory_iterator(Folder))
          EXPECT_NE(E.path().filename().string().rfind(".kvtmp", 0), 0u) << E.path();
    }
}

// The saver's own link, in its private folder, names a file not there yet in
// a shared folder, where another user keeps putting bait at that name and
// taking it away again: each save makes exactly the name it looked at, or
// nothing, and never opens or makes what the bait leads to.
TEST_F(PathService, ASaveThroughALinkToAMissingNameMakesOnlyThatName) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act as two other users";
  const uid_t Planter = 4242;
  chmod(Env.Root().c_str(), 0711);
  // Target is the name the saver's link points at. In FIFO rows the planter hard-links its FIFO,
  // Bait, to Target over and over.
  const std::string Shared = Env / "shared", Target = Shared + "/x", Bait = Shared + "/bait";
  std::filesystem::create_directories(Shared);
  chmod(Shared.c_str(), 01777);
  // Link bait is a symlink at Target leading to PLANTED in the saver's private Home; Fifo bait is
  // the planter's FIFO put at Target.
  enum class TBait { Link, Fifo };
  const struct {
    const char *Name;
    TBait Bait;
    uid_t Saver;
  } Rows[] = {{"a link into the saver's private folder, saved by a user", TBait::Link, 4343},
              {"a link into the saver's private folder, saved by root", TBait::Link, 0},
              {"a FIFO, saved by a user", TBait::Fifo, 4343},
              {"a FIFO, saved by root", TBait::Fifo, 0}};
  // Counted by the saver, read here.
  struct TCounts {
    int Saves, Saved, Made;
  };
  // An anonymous shared mapping stays shared across fork, so counts written by the saver's child
  // are seen here. An ordinary variable would be copied into the child instead.
  auto *Counts = static_cast<TCounts *>(
      mmap(nullptr, sizeof(TCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(Counts, MAP_FAILED);
  for (size_t R = 0; R < std::size(Rows); ++R) {
    const auto &Row = Rows[R];
    SCOPED_TRACE(Row.Name);
    // One Home per row, since each row's saver owns its Home.
    const std::string Home = Env / ("home" + std::to_string(R)), Own = Home + "/dang", Planted = Home + "/PLANTED";
    std::filesystem::create_directories(Home);
    ASSERT_EQ(chown(Home.c_str(), Row.Saver, Row.Saver), 0);
    chmod(Home.c_str(), 0700);
    ASSERT_EQ(symlink(Target.c_str(), Own.c_str()), 0);
    // lchown changes the link itself rather than what it names, so the saver owns its own link
    // even though root made it.
    ASSERT_EQ(lchown(Own.c_str(), Row.Saver, Row.Saver), 0);
    *Counts = {};
    // Ready tells the parent the planter is set up; Stop tells the planter to end.
    int Ready[2], Stop[2];
    ASSERT_EQ(pipe(Ready), 0);
    ASSERT_EQ(pipe(Stop), 0);
    const pid_t Planting = fork();
    ASSERT_GE(Planting, 0);
    if (Planting == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(Planter, Planter, Planter) != 0 ||
          setresuid(Planter, Planter, Planter) != 0)
        _exit(90);
      // O_NONBLOCK lets the read end open with no writer present; the end stays open to witness
      // any writer.
      int Reader = -1;
      // Open to anyone's writing, so that only the writer's rule keeps the saver out.
      if (Row.Bait == TBait::Fifo && (mkfifo(Bait.c_str(), 0600) != 0 || chmod(Bait.c_str(), 0666) != 0 ||
                                      (Reader = open(Bait.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0))
        _exit(91);
      (void)!write(Ready[1], "r", 1);
      // Runs until Stop arrives, 10 seconds pass or 2,000,000 rounds are done, whichever comes
      // first.
      const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (int I = 0; I < 2000000 && std::chrono::steady_clock::now() < Until; ++I) {
        pollfd P{Stop[0], POLLIN, 0};
        // A zero timeout only checks whether the parent has written to Stop, without waiting.
        if (poll(&P, 1, 0) > 0)
          break;
        if (Row.Bait == TBait::Fifo)
          (void)!link(Bait.c_str(), Target.c_str());
        else
          (void)!symlink(Planted.c_str(), Target.c_str());
        // Only its own bait goes: a file of the saver's is not its to remove.
        unlink(Target.c_str());
      }
      // On a reading end no writer ever had, Linux reports neither data nor
      // a hang-up.
      pollfd P{Reader, POLLIN, 0};
      // Readiness on the read end would mean a writer opened the FIFO, so exit 1 reports that the
      // saver opened the bait.
      _exit(Reader >= 0 && poll(&P, 1, 0) > 0 ? 1 : 0);
    }
    char C;
    // Blocks until the bait exists, so the saves start against a live planter.
    ASSERT_EQ(read(Ready[0], &C, 1), 1) << "the planter did not start";
    const int Saver = RunAs(Row.Saver, [&] {
      const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      // Saves counts rounds: at most 3000, or 3 seconds.
      for (; Counts->Saves < 3000 && std::chrono::steady_clock::now() < Until; ++Counts->Saves) {
        // The bool result adds 0 or 1.
        Counts->Saved += WriteFileAtomic(Own, "saved");
        struct stat st;
        // PLANTED existing means a save followed the bait link and made the file there. It is
        // counted and removed so later rounds can show it again.
        if (lstat(Planted.c_str(), &st) == 0) {
          ++Counts->Made;
          unlink(Planted.c_str());
        }
        // The file this save made goes, so the next finds the name free.
        if (lstat(Target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
          unlink(Target.c_str());
      }
      return 0;
    });
    (void)!write(Stop[1], "s", 1);
    int Status = 0;
    ASSERT_EQ(waitpid(Planting, &Status, 0), Planting);
    for (int Fd : {Ready[0], Ready[1], Stop[0], Stop[1]})
      close(Fd);
    // RunAs gives Work's 0, or 90 or 91 if the switch to the saver failed.
    EXPECT_EQ(Saver, 0);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << (WEXITSTATUS(Status) == 1 ? "the FIFO was opened to be written" : "");
    EXPECT_EQ(Counts->Made, 0) << "what the bait names was made, in " << Counts->Saves << " saves";
    EXPECT_GT(Counts->Saves, 0);
    // symlink_status also catches a dangling link at PLANTED.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Planted)));
    // Nothing but the named file was made, and that went again.
    std::vector<std::string> Left;
    for (const std::string &Folder : {Home, Shared})
      for (auto &E : std::filesystem::directory_iterator(Folder))
        Left.push_back(E.path().filename().string());
    std::sort(Left.begin(), Left.end());
    // Only the FIFO rows leave the planter's bait. No Target remains, because the saver removed
    // each file it made.
    const std::vector<std::string> Expected =
        Row.Bait == TBait::Fifo ? std::vector<std::string>{"bait", "dang"} : std::vector<std::string>{"dang"};
    EXPECT_EQ(Left, Expected);
    // Removes the bait so the next row starts without it.
    std::filesystem::remove(Bait);
  }
  munmap(Counts, sizeof(TCounts));
}

// Only the owner's write bit (0200) decides. 0466 is read-only although others may write, and 0200
// is not read-only although nobody may read it. A missing file is not read-only.
TEST_F(PathService, ReadOnlyIsTheOwnersWriteBitOff) {
  const struct {
    const char *Name;
    int Mode;
    bool ReadOnly;
  } rows[] = {{"owner may write", 0644, false}, {"owner only", 0200, false},
              {"read only", 0444, true},        {"others may write", 0466, true},
              {"no bits", 0, true}};
  for (const auto &row : rows) {
    kvtest::WriteFile(Cwd("f.txt"), "x");
    chmod(Cwd("f.txt").c_str(), static_cast<mode_t>(row.Mode));
    EXPECT_EQ(FileIsReadOnly("F.TXT"), row.ReadOnly) << row.Name;
    chmod(Cwd("f.txt").c_str(), 0644);
  }
  EXPECT_FALSE(FileIsReadOnly("missing.txt"));
}

// A file written in pieces: the target changes only on Commit, and a file
// given up, or one that fails, leaves the earlier content and no temporary.
TEST_F(PathService, AtomicFileReplacesOnlyOnCommit) {
  // Counts entries starting with ".kvtmp" in the working folder.
  auto temporaries = [&] {
    int n = 0;
    for (auto &e : std::filesystem::directory_iterator(Env / "cwd"))
      n += e.path().filename().string().rfind(".kvtmp", 0) == 0;
    return n;
  };
  kvtest::WriteFile(Cwd("out.txt"), "earlier");
  {
    // The upper-case name resolves to out.txt; the temporary appears beside it by the first write.
    TAtomicFile f("OUT.TXT");
    ASSERT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.Write("new ", 4));
    EXPECT_EQ(temporaries(), 1);
    EXPECT_EQ(kvtest::ReadFile(Cwd("out.txt")), "earlier");
  }
  EXPECT_EQ(kvtest::ReadFile(Cwd("out.txt")), "earlier") << "given up";
  EXPECT_EQ(temporaries(), 0);
  // Both sync settings must give the same content; a second Commit on the same object fails.
  for (TSyncs Syncs : {TSyncs::FileAndFolder, TSyncs::FileOnly}) {
    TAtomicFile f("out.txt", -1, Syncs);
    EXPECT_TRUE(f.Write("new ", 4));
    EXPECT_TRUE(f.Write("text", 4));
    // A zero-length write succeeds and changes nothing.
    EXPECT_TRUE(f.Write("", 0));
    EXPECT_TRUE(f.Commit());
    EXPECT_FALSE(f.Commit()) << "once only";
    EXPECT_EQ(kvtest::ReadFile(Cwd("out.txt")), "new text");
  }
  // When open fails, Write and Commit fail too, and the missing folder is not made.
  TAtomicFile missing("nofolder\\x.txt");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.Write("x", 1));
  EXPECT_FALSE(missing.Commit());
  EXPECT_FALSE(std::filesystem::exists(Cwd("nofolder")));
  std::filesystem::create_directory(Cwd("folder"));
  // A folder at the target name is refused and stays a folder.
  TAtomicFile overFolder("folder");
  EXPECT_FALSE(overFolder.IsOpen()) << "only a file is written over";
  EXPECT_FALSE(overFolder.Write("x", 1));
  EXPECT_FALSE(overFolder.Commit());
  EXPECT_TRUE(std::filesystem::is_directory(Cwd("folder")));
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(PathService, ReadAndCopy) {
  // The source holds an embedded NUL, three bytes in all, which the read must keep.
  kvtest::WriteFile(Cwd("src.bin"), std::string("a\0b", 3));
  chmod(Cwd("src.bin").c_str(), 0750);
  std::string data;
  EXPECT_TRUE(ReadFileToString("SRC.BIN", data));
  EXPECT_EQ(data, std::string("a\0b", 3));
  EXPECT_FALSE(ReadFileToString("none", data));
  // With the third argument true an existing target is refused; the copy takes the source's mode
  // 0750.
  EXPECT_TRUE(CopyFile("src.bin", "dst.bin", true));
  EXPECT_EQ(ModeOf(Cwd("dst.bin")), 0750);
  EXPECT_FALSE(CopyFile("src.bin", "DST.BIN", true));
  EXPECT_TRUE(CopyFile("src.bin", "DST.BIN", false));
}

TEST(FileNameRoutines, OnWindowsPaths) {
  struct Case {
    std::string Path, FilePath, FileDir, FileName, FileExt;
  };
  // ExtractFilePath keeps the trailing separator and ExtractFileDir drops it, except after a drive
  // root ("c:\\" stays). Both '\\' and '/' separate, a UNC prefix is kept, and the extension comes
  // only from the last dot in the name part, so "dir.x\\file" has none.
  const Case cases[] = {
      {"c:\\temp\\log.txt", "c:\\temp\\", "c:\\temp", "log.txt", ".txt"},
      {"Lib\\Shop.TWL", "Lib\\", "Lib", "Shop.TWL", ".TWL"},
      {"c:\\log.txt", "c:\\", "c:\\", "log.txt", ".txt"},
      {"c:log.txt", "c:", "c:", "log.txt", ".txt"},
      {"name", "", "", "name", ""},
      {"dir.x\\file", "dir.x\\", "dir.x", "file", ""},
      {"a/b/c.tar.gz", "a/b/", "a/b", "c.tar.gz", ".gz"},
      {"\\\\server\\share\\f.doc", "\\\\server\\share\\", "\\\\server\\share", "f.doc", ".doc"},
      {"folder\\", "folder\\", "folder", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExtractFilePath(c.Path), c.FilePath);
    EXPECT_EQ(ExtractFileDir(c.Path), c.FileDir);
    EXPECT_EQ(ExtractFileName(c.Path), c.FileName);
    EXPECT_EQ(ExtractFileExt(c.Path), c.FileExt);
  }
  EXPECT_EQ(ChangeFileExt("Lib\\Shop.TWL", ".TWI"), "Lib\\Shop.TWI");
  // With no extension in the name, the new one is appended and the dot in the folder is ignored.
  EXPECT_EQ(ChangeFileExt("dir.x\\file", ".TWI"), "dir.x\\file.TWI");
  EXPECT_EQ(IncludeTrailingBackslash("c:\\temp"), "c:\\temp\\");
  // A name that already ends in a backslash is left as it is.
  EXPECT_EQ(IncludeTrailingBackslash("c:\\temp\\"), "c:\\temp\\");
}

// DeleteDirectory removes the files directly in Folder, whatever their names, and leaves
// subfolders, their files and Folder itself.
TEST(DeleteDirectory, DeletesFilesAndKeepsFolders) {
  kvtest::IsolatedEnv Env;
  const std::string Folder = Env / "DownLoad";
  std::filesystem::create_directories(Folder + "/sub");
  kvtest::WriteFile(Folder + "/a.txt", "a");
  kvtest::WriteFile(Folder + "/Korvandel", "b");
  kvtest::WriteFile(Folder + "/sub/c.txt", "c");
  DeleteDirectory(Folder);
  EXPECT_FALSE(kvtest::FileExists(Folder + "/a.txt"));
  EXPECT_FALSE(kvtest::FileExists(Folder + "/Korvandel"));
  EXPECT_TRUE(kvtest::FileExists(Folder + "/sub/c.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(Folder));
}

}  // namespace
