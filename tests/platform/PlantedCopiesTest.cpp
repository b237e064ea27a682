// What sits where a file's kept copy goes, but is not a copy a killed save
// of that very file left while the file held only the old and the new
// content, is never put into the file and never stops a save: a copy of
// another file, a copy of a file changed since (set aside, never deleted),
// one another user owns, a link, one others may read, one with two names, a
// folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/SavedFile.h"
#include "tests/platform/ProbeRun.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Pattern;
using kvtest::RunProbe;
using kvtest::TRun;
using kvtest::TStep;

const uid_t OtherUser = 65534;

const std::string OldContent = Pattern('O', 150 * 1024);
const std::string NewContent = Pattern('N', 200 * 1024);
const std::string NewerContent = Pattern('W', 120 * 1024);
const std::string OtherFilesContent = Pattern('P', 130 * 1024);
const std::string UsersContent = Pattern('U', 100 * 1024);

std::string Describe(const std::string &Data) {
  const std::pair<const std::string *, const char *> Known[] = {
      {&OldContent, "the old content"},
      {&NewContent, "the new content"},
      {&NewerContent, "the newer content"},
      {&OtherFilesContent, "another file's content"},
      {&UsersContent, "the user's content"}};
  for (const auto &[Content, Name] : Known)
    if (Data == *Content)
      return Name;
  return std::to_string(Data.size()) + " bytes of none of the contents";
}

enum class TPlant { OtherFilesCopy, FileChangedSince, OtherUsersCopy, Link, ReadableCopy, TwoNames, Folder };

struct TPlantRow {
  const char *Name;
  TPlant Plant;
};

const TPlantRow PlantRows[] = {
    {"CopyOfAnotherFile", TPlant::OtherFilesCopy},  {"FileChangedSince", TPlant::FileChangedSince},
    {"CopyAnotherUserOwns", TPlant::OtherUsersCopy}, {"LinkToACopy", TPlant::Link},
    {"CopyOthersMayRead", TPlant::ReadableCopy},    {"CopyWithTwoNames", TPlant::TwoNames},
    {"Folder", TPlant::Folder},
};

void PrintTo(const TPlantRow &Row, std::ostream *Out) {
  *Out << Row.Name;
}

// A file with a second name, so that every save writes it in place, and
// what a row leaves where its kept copy goes.
class TPlanted {
public:
  explicit TPlanted(const std::string &Root) : FRoot(Root) {}

  std::string File() const { return FRoot + "/work/f.txt"; }
  std::string Second() const { return FRoot + "/work/second"; }
  std::string State() const { return FRoot + "/state"; }
  std::string Kept() const { return State() + "/korvandel/kept"; }
  std::string Aside() const { return Kept() + "/aside"; }
  std::string Elsewhere() const { return State() + "/elsewhere"; }
  std::string Newer() const { return FRoot + "/content/newer"; }
  std::map<std::string, std::string> Env() const {
    return {{"XDG_STATE_HOME", State()}, {"TMPDIR", FRoot + "/tmp"}};
  }
  std::vector<std::string> SaveArgs(const std::string &File, const std::string &Content) const {
    std::vector<std::string> Args = {"--file", File, "--content", Content};
    const std::vector<std::string> Plain = kvtest::PlainArgs();
    Args.insert(Args.end(), Plain.begin(), Plain.end());
    return Args;
  }

  // The place of the kept copy of the file at Path.
  std::string CopyOf(const std::string &Path) const {
    struct stat St {};
    return stat(Path.c_str(), &St) == 0 ? Kept() + "/" + kvtest::KeptName(St) : "";
  }

  // Lays the file out and plants what Row leaves. Current: what the file
  // holds then, which the program reads; Planted: what must never reach it.
  void Make(TPlant Row, std::string &Current, std::string &Planted) {
    fs::create_directories(FRoot + "/work");
    fs::create_directories(FRoot + "/tmp");
    fs::create_directories(Elsewhere());
    kvtest::WriteFile(Newer(), NewerContent);
    kvtest::WriteFile(File(), OldContent);
    ASSERT_EQ(link(File().c_str(), Second().c_str()), 0);
    Current = OldContent;
    Planted = OldContent;
    if (Row == TPlant::OtherFilesCopy) {
      // A copy of another file, renamed as if it were this one's.
      const std::string Other = FRoot + "/other/f.txt";
      kvtest::WriteFile(Other, OtherFilesContent);
      ASSERT_EQ(link(Other.c_str(), (FRoot + "/other/second").c_str()), 0);
      ASSERT_NO_FATAL_FAILURE(KillASave(Other, OtherFilesContent, NewContent));
      ASSERT_EQ(rename(CopyOf(Other).c_str(), CopyOf(File()).c_str()), 0);
      Planted = OtherFilesContent;
      return;
    }
    if (Row == TPlant::Folder) {
      fs::create_directories(Kept());
      ASSERT_EQ(mkdir(CopyOf(File()).c_str(), 0700), 0);
      Planted.clear();
      return;
    }
    // The file's own copy, from a save killed with the new content written
    // into the file but not synced.
    ASSERT_NO_FATAL_FAILURE(KillASave(File(), OldContent, NewContent));
    Current = NewContent;
    const std::string Copy = CopyOf(File());
    switch (Row) {
    case TPlant::FileChangedSince: {
      // The user wrote the file since, as the same file.
      struct stat Before {}, After {};
      ASSERT_EQ(stat(File().c_str(), &Before), 0);
      kvtest::WriteFile(File(), UsersContent);
      ASSERT_EQ(stat(File().c_str(), &After), 0);
      ASSERT_EQ(After.st_ino, Before.st_ino);
      Current = UsersContent;
      break;
    }
    case TPlant::OtherUsersCopy:
      ASSERT_EQ(chown(Copy.c_str(), OtherUser, OtherUser), 0);
      break;
    case TPlant::Link:
      ASSERT_EQ(rename(Copy.c_str(), (Elsewhere() + "/copy").c_str()), 0);
      ASSERT_EQ(symlink((Elsewhere() + "/copy").c_str(), Copy.c_str()), 0);
      break;
    case TPlant::ReadableCopy:
      ASSERT_EQ(chmod(Copy.c_str(), 0644), 0);
      break;
    case TPlant::TwoNames:
      ASSERT_EQ(link(Copy.c_str(), (Elsewhere() + "/copy").c_str()), 0);
      break;
    case TPlant::OtherFilesCopy:
    case TPlant::Folder:
      break;
    }
    FElsewhere = Listing(Elsewhere());
  }

  // Saves Path (Old in it) with New, killed once New is written into it,
  // before it is synced: the save leaves its copy of Old behind.
  void KillASave(const std::string &Path, const std::string &Old, const std::string &New) {
    const std::string Content = FRoot + "/content/killed";
    kvtest::WriteFile(Content, New);
    TStep Sync;
    ASSERT_NO_FATAL_FAILURE(SyncAfterTheContent(Path, Content, Sync));
    kvtest::WriteFile(Path, Old);
    const TRun Run = RunProbe(
        {"-o", "/dev/null", "-e", "inject=" + Sync.Name + ":signal=SIGKILL:when=" + std::to_string(Sync.Nth)},
        SaveArgs(Path, Content), Env());
    ASSERT_EQ(Run.Signal, SIGKILL);
    ASSERT_EQ(kvtest::ReadFile(Path), New) << "the save was not killed with the new content in the file";
    struct stat St {};
    ASSERT_EQ(lstat(CopyOf(Path).c_str(), &St), 0) << "the killed save kept no copy";
    ASSERT_TRUE(S_ISREG(St.st_mode));
  }

  // Saves Path with Content in a trace, and finds the sync of the file that
  // follows its last write: the call before which the content is whole in
  // the file but not on the disk.
  void SyncAfterTheContent(const std::string &Path, const std::string &Content, TStep &Sync) {
    const std::string Trace = FRoot + "/trace";
    const TRun Run = RunProbe({"-y", "-o", Trace}, SaveArgs(Path, Content), Env());
    ASSERT_TRUE(Run.Exited && Run.Code == 0) << "the save failed";
    const std::vector<TStep> Steps = kvtest::ReadSteps(Trace);
    const std::string Real = kvtest::RealPath(Path);
    size_t Last = Steps.size();
    for (size_t I = 0; I < Steps.size(); ++I)
      if (kvtest::WritesInto(Steps[I], Real))
        Last = I;
    ASSERT_LT(Last, Steps.size()) << "nothing was written into " << Real;
    for (size_t I = Last; I < Steps.size(); ++I)
      if (kvtest::Syncs(Steps[I]) && kvtest::PathOfArgument(Steps[I], 0) == Real) {
        Sync = Steps[I];
        return;
      }
    FAIL() << "the file was not synced after its content";
  }

  // Every entry under Folder with what it holds.
  static std::map<std::string, std::string> Listing(const std::string &Folder) {
    std::map<std::string, std::string> Out;
    std::error_code Ec;
    for (const auto &E : fs::recursive_directory_iterator(Folder, Ec))
      Out[E.path().string()] = E.is_symlink() || !E.is_regular_file() ? "" : kvtest::ReadFile(E.path());
    return Out;
  }

  // The names at the top of the kept folder, but for the folder of copies
  // set aside.
  std::set<std::string> TopOfKept() const {
    std::set<std::string> Out;
    std::error_code Ec;
    for (const auto &E : fs::directory_iterator(Kept(), Ec))
      if (E.path() != Aside())
        Out.insert(E.path().filename().string());
    return Out;
  }

  bool AsideHolds(const std::string &Content) const {
    std::error_code Ec;
    for (const auto &E : fs::recursive_directory_iterator(Aside(), Ec))
      if (E.is_regular_file() && !E.is_symlink() &&
          kvtest::ReadFile(E.path()).find(Content) != std::string::npos)
        return true;
    return false;
  }

  // What the file holds under each name, as the program reads it, is Want.
  void ExpectRead(const std::string &Want, const char *Why) const {
    for (const std::string &Name : {File(), Second()}) {
      std::string Data;
      EXPECT_TRUE(kv::ReadFileToString(Name, Data)) << Name << ": " << strerror(errno);
      EXPECT_EQ(Data, Want) << Why << ": " << Name << " holds " << Describe(Data) << ", not "
                            << Describe(Want);
    }
  }

  // What a save or read must leave of the planting: nothing written through
  // the link or into the second name of the copy.
  void ExpectElsewhereUntouched() const {
    EXPECT_EQ(Listing(Elsewhere()), FElsewhere) << "changed through the kept folder";
  }

private:
  std::string FRoot;
  std::map<std::string, std::string> FElsewhere;
};

class PlantedCopies : public ::testing::TestWithParam<TPlantRow> {
protected:
  void SetUp() override {
    if (!kvtest::HaveStrace())
      GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    if (GetParam().Plant == TPlant::OtherUsersCopy && geteuid() != 0)
      GTEST_SKIP() << "only root can give a copy to another user";
  }
  kvtest::IsolatedEnv Env;
};

// Read first, then saved: the file reads as it is, and the save writes it.
TEST_P(PlantedCopies, TheFileReadsAsItIsAndTheNextSaveWritesIt) {
  TPlanted P(Env / "read");
  std::string Current, Planted;
  ASSERT_NO_FATAL_FAILURE(P.Make(GetParam().Plant, Current, Planted));
  ASSERT_NE(Current, Planted);
  const kvtest::TScopedEnv State("XDG_STATE_HOME", P.State());
  P.ExpectRead(Current, "read");
  if (GetParam().Plant == TPlant::FileChangedSince) {
    EXPECT_TRUE(P.AsideHolds(OldContent)) << "the copy of the file changed since was not set aside";
    for (const auto &E : fs::directory_iterator(P.Kept()))
      EXPECT_FALSE(E.is_regular_file()) << "left in the kept folder: " << E.path();
  }
  const std::set<std::string> Before = P.TopOfKept();
  const TRun Run = RunProbe({}, P.SaveArgs(P.File(), P.Newer()), P.Env());
  EXPECT_TRUE(Run.Exited && Run.Code == 0) << "the save failed";
  P.ExpectRead(NewerContent, "after the save");
  for (const std::string &Name : P.TopOfKept())
    EXPECT_TRUE(Before.count(Name)) << "the save left " << Name << " in the kept folder";
  if (GetParam().Plant == TPlant::FileChangedSince) {
    EXPECT_TRUE(P.AsideHolds(OldContent)) << "the copy set aside went";
  }
  P.ExpectElsewhereUntouched();
}

// Saved first: the save goes through, and what it keeps of the file while it
// writes is the file as it is, so a save killed then leaves it so; never
// the planted content.
TEST_P(PlantedCopies, ASaveKeepsTheFileAsItIsWhileItWrites) {
  TPlanted Saved(Env / "saved"), Killed(Env / "killed");
  std::string Current, Planted;
  ASSERT_NO_FATAL_FAILURE(Saved.Make(GetParam().Plant, Current, Planted));
  ASSERT_NO_FATAL_FAILURE(Killed.Make(GetParam().Plant, Current, Planted));
  ASSERT_NE(Current, Planted);
  const std::set<std::string> Before = Saved.TopOfKept(), BeforeKilled = Killed.TopOfKept();
  {
    SCOPED_TRACE("the save");
    const kvtest::TScopedEnv State("XDG_STATE_HOME", Saved.State());
    TStep Sync;
    ASSERT_NO_FATAL_FAILURE(Saved.SyncAfterTheContent(Saved.File(), Saved.Newer(), Sync));
    Saved.ExpectRead(NewerContent, "after the save");
    for (const std::string &Name : Saved.TopOfKept())
      EXPECT_TRUE(Before.count(Name)) << "the save left " << Name << " in the kept folder";
    if (GetParam().Plant == TPlant::FileChangedSince) {
      EXPECT_TRUE(Saved.AsideHolds(OldContent)) << "the copy of the file changed since was not set aside";
    }
    Saved.ExpectElsewhereUntouched();
    // The same save, killed where the newer content is in the file, unsynced.
    const TRun Run = RunProbe({"-o", "/dev/null", "-e",
                               "inject=" + Sync.Name + ":signal=SIGKILL:when=" + std::to_string(Sync.Nth)},
                              Killed.SaveArgs(Killed.File(), Killed.Newer()), Killed.Env());
    ASSERT_EQ(Run.Signal, SIGKILL);
    ASSERT_EQ(kvtest::ReadFile(Killed.File()), NewerContent)
        << "not killed with the newer content in the file";
  }
  SCOPED_TRACE("the save killed");
  const kvtest::TScopedEnv State("XDG_STATE_HOME", Killed.State());
  Killed.ExpectRead(Current, "read after the killed save");
  if (GetParam().Plant == TPlant::FileChangedSince) {
    EXPECT_TRUE(Killed.AsideHolds(OldContent)) << "the copy of the file changed since was not set aside";
  }
  const TRun Run = RunProbe({}, Killed.SaveArgs(Killed.File(), Killed.Newer()), Killed.Env());
  EXPECT_TRUE(Run.Exited && Run.Code == 0) << "the save after it failed";
  Killed.ExpectRead(NewerContent, "after the save");
  for (const std::string &Name : Killed.TopOfKept())
    EXPECT_TRUE(BeforeKilled.count(Name)) << "the saves left " << Name << " in the kept folder";
  Killed.ExpectElsewhereUntouched();
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedCopies, ::testing::ValuesIn(PlantRows),
                         [](const ::testing::TestParamInfo<TPlantRow> &I) {
                           return std::string(I.param.Name);
                         });

}  // namespace
