// The writer under faults, injected at the system-call layer: a save (the
// probe, tests/platform/SaveProbe.cpp) runs under strace, which fails one of
// its calls, fills the disk from one call on, or kills it before one call;
// for every call the save makes, over every kind of file that is written in
// place and those that must be replaced keeping what they have, and, in
// place, over contents a kept copy must hold as they are. After each, what
// the program reads first is the whole old or the whole new content, under
// every name, with all the file had; and the next save, made first or after
// a read, leaves nothing beside the file. The trace of a save in place shows
// its kept copy on the disk before the file changes and gone only after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SavedFile.h"
#include "platform/StringList.h"
#include "tests/platform/ProbeRun.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kvtest::HaveStrace;
using kvtest::Pattern;
using kvtest::ReadSteps;
using kvtest::RunProbe;
using kvtest::Syncs;
using kvtest::TRun;
using kvtest::TStep;
using kvtest::WritesInto;

const uid_t OtherUser = 65534;
const char *const AclName = "system.posix_acl_access";
const char *const DefaultAclName = "system.posix_acl_default";
const char *const AttributeName = "user.kv.origin";

// Several 64 KiB blocks, so that a copy takes several calls.
const std::string OldContent = Pattern('O', 150 * 1024);
const std::string NewContent = Pattern('N', 200 * 1024);
const std::string NewerContent = Pattern('W', 120 * 1024);

// Bytes of every value, a NUL first and every third.
std::string Binary(unsigned Seed, size_t Size) {
  std::string S(Size, '\0');
  for (size_t I = 0; I < Size; ++I)
    if (I % 3 != 0)
      S[I] = static_cast<char>((I * Seed) >> 3);
  return S;
}

// The old content of a file and the new one a save writes into it. Those
// that start with a line break or a blank tell where a kept copy's own
// words end and the content starts; empty ones, that a copy may hold
// nothing or put back nothing.
struct TContentRow {
  const char *Name;  // "" for the patterned contents every kind is saved with
  std::string Old, New;
};

const TContentRow PatternedContents{"", OldContent, NewContent};

const TContentRow OtherContents[] = {
    {"CrLf", "\r\n" + Pattern('o', 80 * 1024), "\r\n" + Pattern('n', 100 * 1024)},
    {"Lf", "\n" + Pattern('o', 80 * 1024), "\n" + Pattern('n', 100 * 1024)},
    {"Space", " " + Pattern('o', 80 * 1024), " " + Pattern('n', 100 * 1024)},
    {"EmptyOld", "", Pattern('n', 100 * 1024)},
    {"EmptyNew", Pattern('o', 80 * 1024), ""},
    {"Binary", Binary(37, 80 * 1024), Binary(101, 100 * 1024)},
};

std::string Describe(const std::string &Data, const TContentRow &C) {
  if (Data == C.Old)
    return "the old content";
  if (Data == C.New)
    return "the new content";
  if (Data == NewerContent)
    return "the newer content";
  return std::to_string(Data.size()) + " bytes, neither old nor new";
}

std::string Attribute(const std::string &Path, const char *Name) {
  std::string Value(4096, '\0');
  const ssize_t n = getxattr(Path.c_str(), Name, Value.data(), Value.size());
  return n < 0 ? std::string() : Value.substr(0, static_cast<size_t>(n));
}

// An ACL in the kernel's form, made by setfacl on a scratch file or folder.
std::string MakeAcl(const std::string &Scratch, const char *Entry, bool Default) {
  const std::string Cmd =
      std::string("setfacl ") + (Default ? "-d " : "") + "-m " + Entry + " '" + Scratch + "' 2>/dev/null";
  if (std::system(Cmd.c_str()) != 0)
    return "";
  return Attribute(Scratch, Default ? DefaultAclName : AclName);
}

// Calls of the process itself rather than of the save, which strace could
// fail only by breaking the process (memory, signals, its own identity).
bool ProcessCall(const std::string &Name) {
  static const std::set<std::string> Names = {
      "mmap",         "munmap",         "mprotect", "brk",        "mremap",      "madvise",
      "rt_sigaction", "rt_sigprocmask", "futex",    "getpid",     "gettid",      "getuid",
      "geteuid",      "getgid",         "getegid",  "exit_group", "sched_yield", "clock_gettime"};
  return Names.count(Name) > 0;
}

// Calls that take room on the disk, which a full disk fails.
bool TakesRoom(const std::string &Name) {
  static const std::set<std::string> Names = {
      "write",    "pwrite64",  "writev", "pwritev", "pwritev2",  "fallocate", "ftruncate",
      "fsync",    "fdatasync", "openat", "open",    "mkdir",     "mkdirat",   "rename",
      "renameat", "renameat2", "link",   "linkat",  "fsetxattr", "setxattr",  "lsetxattr"};
  return Names.count(Name) > 0;
}

enum class TFault { Error, FullDisk, FullDiskNoReserve, Kill };

const char *FaultName(TFault F) {
  switch (F) {
  case TFault::Error:
    return "an I/O error";
  case TFault::FullDisk:
    return "a full disk";
  case TFault::FullDiskNoReserve:
    return "a full disk on a file system without fallocate";
  case TFault::Kill:
    return "a kill";
  }
  return "";
}

// The kinds of file a save meets: those written in place, and those that
// must be replaced by a new file given all they have.
enum class TKind {
  SecondName,
  ForeignGroup,
  OthersFileInStickyFolder,
  FolderTakesNoName,
  Acl,
  DefaultAcl,
  Attribute,
  Plain
};

struct TKindRow {
  const char *Name;
  TKind Kind;
  bool InPlace;
};

const TKindRow KindRows[] = {
    {"SecondName", TKind::SecondName, true},
    {"GroupTheSaverCannotGive", TKind::ForeignGroup, true},
    {"OthersFileInStickyFolder", TKind::OthersFileInStickyFolder, true},
    {"FolderTakesNoName", TKind::FolderTakesNoName, true},
    {"Acl", TKind::Acl, false},
    {"DefaultAcl", TKind::DefaultAcl, false},
    {"Attribute", TKind::Attribute, false},
    {"PlainFile", TKind::Plain, false},
};

// One kind of file laid out afresh in its folder for each run.
class TLayout {
public:
  TLayout(const std::string &Root, TKind Kind, const TContentRow &Contents = PatternedContents)
      : FRoot(Root), FKind(Kind), FContents(Contents) {}
  // A folder that takes no name keeps an ordinary user from removing it.
  ~TLayout() { Clear(); }
  TLayout(const TLayout &) = delete;
  TLayout &operator=(const TLayout &) = delete;

  std::string Work() const { return FRoot + "/work"; }
  std::string File() const { return Work() + "/f.txt"; }
  std::string Second() const { return Work() + "/second name"; }
  std::string State() const { return FRoot + "/state"; }
  std::string Tmp() const { return FRoot + "/tmp"; }
  std::string Content(const char *Which) const { return FRoot + "/content/" + Which; }
  std::map<std::string, std::string> Env() const { return {{"XDG_STATE_HOME", State()}, {"TMPDIR", Tmp()}}; }

  // Lays it out; false (with Why) where this user cannot make the kind.
  bool Make(std::string &Why) {
    Clear();
    fs::create_directories(Work());
    fs::create_directories(State());
    fs::create_directories(Tmp());
    kvtest::WriteFile(Content("old"), FContents.Old);
    kvtest::WriteFile(Content("new"), FContents.New);
    kvtest::WriteFile(Content("newer"), NewerContent);
    if (FKind == TKind::DefaultAcl) {
      static const std::string Acl = ScratchAcl("u:65534:r--", true);
      if (Acl.empty() || setxattr(Work().c_str(), DefaultAclName, Acl.data(), Acl.size(), 0) != 0) {
        Why = "no default ACL can be set here";
        return false;
      }
      // Saved once before, as a team's file is.
      if (!kv::WriteFileAtomic(File(), FContents.Old)) {
        Why = "the first save failed";
        return false;
      }
    } else {
      kvtest::WriteFile(File(), FContents.Old);
      chmod(File().c_str(), 0644);
    }
    switch (FKind) {
    case TKind::SecondName:
      if (link(File().c_str(), Second().c_str()) != 0)
        Why = "no second name";
      break;
    case TKind::ForeignGroup:
      chmod(File().c_str(), 0664);
      // An ordinary user may be in the group it would give (nobody is in
      // nogroup), which a save then gives too.
      if (geteuid() != 0 || chown(File().c_str(), static_cast<uid_t>(-1), OtherUser) != 0)
        Why = "only root can give a file a group it is not in";
      break;
    case TKind::OthersFileInStickyFolder:
      chmod(File().c_str(), 0666);
      if (geteuid() != 0 || chown(File().c_str(), OtherUser, OtherUser) != 0 ||
          chown(Work().c_str(), OtherUser, OtherUser) != 0)
        Why = "only root can make a folder and a file that are another user's";
      chmod(Work().c_str(), 01777);
      break;
    case TKind::FolderTakesNoName:
      chmod(Work().c_str(), 0555);
      break;
    case TKind::Acl: {
      static const std::string Acl = ScratchAcl("u:65534:rw-", false);
      if (Acl.empty() || setxattr(File().c_str(), AclName, Acl.data(), Acl.size(), 0) != 0)
        Why = "no ACL can be set here";
      break;
    }
    case TKind::Attribute:
      if (setxattr(File().c_str(), AttributeName, "kept", 4, 0) != 0)
        Why = "the file system keeps no user attributes";
      break;
    case TKind::DefaultAcl:
    case TKind::Plain:
      break;
    }
    struct stat St;
    lstat(File().c_str(), &St);
    FBefore = St;
    FAcl = Attribute(File(), AclName);
    FAttribute = Attribute(File(), AttributeName);
    return Why.empty();
  }

  void Clear() {
    std::error_code Ec;
    if (fs::exists(Work()))
      chmod(Work().c_str(), 0755);
    fs::remove_all(FRoot, Ec);
  }

  // What the file has that a save keeps, whatever became of its content.
  void ExpectKept() const {
    struct stat St {};
    ASSERT_EQ(lstat(File().c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, FBefore.st_mode & 07777) << "mode";
    EXPECT_EQ(St.st_uid, FBefore.st_uid) << "owner";
    EXPECT_EQ(St.st_gid, FBefore.st_gid) << "group";
    EXPECT_EQ(Attribute(File(), AclName), FAcl) << "ACL";
    EXPECT_EQ(Attribute(File(), AttributeName), FAttribute) << "attribute";
    if (FKind == TKind::SecondName) {
      struct stat Other {};
      ASSERT_EQ(lstat(Second().c_str(), &Other), 0);
      EXPECT_EQ(Other.st_ino, St.st_ino) << "the second name is still the same file";
      EXPECT_EQ(St.st_nlink, 2u);
    }
  }

  // Whether the file is still the one laid out (written in place) or a new
  // one took its name.
  bool SameFile() const {
    struct stat St {};
    return lstat(File().c_str(), &St) == 0 && St.st_ino == FBefore.st_ino;
  }

  // Every name of the file, read as the program reads it.
  std::vector<std::string> Names() const {
    if (FKind == TKind::SecondName)
      return {File(), Second()};
    return {File()};
  }

  // Nothing but the file (and its second name) in its folder, nothing kept,
  // nothing staged.
  void ExpectNothingLeft() const {
    std::vector<std::string> Left;
    for (const auto &E : fs::directory_iterator(Work()))
      Left.push_back(E.path().filename().string());
    std::sort(Left.begin(), Left.end());
    std::vector<std::string> Expected = {"f.txt"};
    if (FKind == TKind::SecondName)
      Expected = {"f.txt", "second name"};
    EXPECT_EQ(Left, Expected) << "beside the file";
    for (const std::string &Folder : {State(), Tmp()})
      for (const auto &E : fs::recursive_directory_iterator(Folder))
        EXPECT_TRUE(E.is_directory()) << "left: " << E.path();
  }

private:
  std::string ScratchAcl(const char *Entry, bool Default) {
    const std::string Scratch = FRoot + "-scratch";
    fs::create_directories(Scratch);
    if (!Default)
      kvtest::WriteFile(Scratch + "/f", "");
    const std::string Acl = MakeAcl(Default ? Scratch : Scratch + "/f", Entry, Default);
    fs::remove_all(Scratch);
    return Acl;
  }

  std::string FRoot;
  TKind FKind;
  const TContentRow &FContents;
  struct stat FBefore {};
  std::string FAcl, FAttribute;
};

// What a fault left of a layout: the file's content and everything beside
// it, in the kept folder and in the staging folder, so that both the next
// reader and the next writer can meet the same leftovers. Put back into the
// very file (the kept copy is named for its number), which a reader never
// replaces.
class TSnapshot {
public:
  explicit TSnapshot(const TLayout &L) : FLayout(L) {
    struct stat St {};
    lstat(L.File().c_str(), &St);
    FIno = St.st_ino;
    FContent = kvtest::ReadFile(L.File());
    for (const std::string &Root : Roots())
      for (const auto &E : fs::recursive_directory_iterator(Root)) {
        const std::string Path = E.path().string();
        if (Path != L.File() && Path != L.Second())
          FEntries[Path] = EntryOf(Path);
      }
  }

  bool operator==(const TSnapshot &Other) const {
    return FIno == Other.FIno && FContent == Other.FContent && FEntries == Other.FEntries;
  }

  bool StillTheFile() const {
    struct stat St {};
    return lstat(FLayout.File().c_str(), &St) == 0 && St.st_ino == FIno;
  }

  // Makes the layout what it was when this was taken.
  void Restore() const {
    struct stat St {};
    ASSERT_EQ(lstat(FLayout.File().c_str(), &St), 0);
    ASSERT_EQ(St.st_ino, FIno) << "the file was replaced";
    const int Fd = open(FLayout.File().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(Fd, 0) << strerror(errno);
    const bool Written = write(Fd, FContent.data(), FContent.size()) == static_cast<ssize_t>(FContent.size());
    close(Fd);
    ASSERT_TRUE(Written);
    // What differs goes, children before their folders; what is missing
    // comes back, folders before their children.
    std::vector<std::string> Now;
    for (const std::string &Root : Roots())
      for (const auto &E : fs::recursive_directory_iterator(Root))
        if (E.path() != FLayout.File() && E.path() != FLayout.Second())
          Now.push_back(E.path().string());
    for (auto It = Now.rbegin(); It != Now.rend(); ++It) {
      const auto Was = FEntries.find(*It);
      const TEntry Is = EntryOf(*It);
      if (Was != FEntries.end() && Was->second.Type == 'd' && Is.Type == 'd') {
        chmod(It->c_str(), Was->second.Mode);
      } else if (Was == FEntries.end() || !(Was->second == Is)) {
        ASSERT_TRUE(fs::remove(*It)) << *It;
      }
    }
    for (const auto &[Path, E] : FEntries) {
      struct stat Here {};
      if (lstat(Path.c_str(), &Here) == 0)
        continue;
      bool Made = false;
      if (E.Type == 'd') {
        Made = mkdir(Path.c_str(), E.Mode) == 0 && chmod(Path.c_str(), E.Mode) == 0;
      } else if (E.Type == 'l') {
        Made = symlink(E.Data.c_str(), Path.c_str()) == 0;
      } else {
        const int Out = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        Made = Out >= 0 && write(Out, E.Data.data(), E.Data.size()) == static_cast<ssize_t>(E.Data.size()) &&
               fchmod(Out, E.Mode) == 0;
        if (Out >= 0)
          close(Out);
      }
      ASSERT_TRUE(Made) << Path << ": " << strerror(errno);
      ASSERT_EQ(lchown(Path.c_str(), E.Uid, E.Gid), 0) << Path;
    }
  }

private:
  struct TEntry {
    char Type = 'f';  // f, d or l
    mode_t Mode = 0;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Data;  // a file's content, a link's target
    bool operator==(const TEntry &O) const {
      return Type == O.Type && Mode == O.Mode && Uid == O.Uid && Gid == O.Gid && Data == O.Data;
    }
  };

  std::vector<std::string> Roots() const { return {FLayout.Work(), FLayout.State(), FLayout.Tmp()}; }

  static TEntry EntryOf(const std::string &Path) {
    TEntry E;
    struct stat St {};
    if (lstat(Path.c_str(), &St) != 0)
      return E;
    E.Mode = St.st_mode & 07777;
    E.Uid = St.st_uid;
    E.Gid = St.st_gid;
    if (S_ISDIR(St.st_mode)) {
      E.Type = 'd';
    } else if (S_ISLNK(St.st_mode)) {
      E.Type = 'l';
      E.Data = fs::read_symlink(Path).string();
    } else {
      E.Data = kvtest::ReadFile(Path);
    }
    return E;
  }

  const TLayout &FLayout;
  ino_t FIno = 0;
  std::string FContent;
  std::map<std::string, TEntry> FEntries;
};

std::vector<std::string> SaveArgs(const TLayout &L, const char *Content) {
  std::vector<std::string> Args = {"--file", L.File(), "--content", L.Content(Content)};
  const std::vector<std::string> Plain = kvtest::PlainArgs();
  Args.insert(Args.end(), Plain.begin(), Plain.end());
  return Args;
}

std::string Read(const std::string &Path) {
  std::string Data;
  EXPECT_TRUE(kv::ReadFileToString(Path, Data)) << Path << ": " << strerror(errno);
  return Data;
}

// The strace options that make Fault happen at step At of Steps.
std::vector<std::string> FaultAt(TFault Fault, const std::vector<TStep> &Steps, size_t At) {
  const TStep &S = Steps[At];
  switch (Fault) {
  case TFault::Error:
    return {"-e", "inject=" + S.Name + ":error=EIO:when=" + std::to_string(S.Nth)};
  case TFault::Kill:
    return {"-e", "inject=" + S.Name + ":signal=SIGKILL:when=" + std::to_string(S.Nth)};
  case TFault::FullDisk:
  case TFault::FullDiskNoReserve: {
    // The disk stays full: every later call that takes room fails too.
    std::vector<std::string> Out;
    std::set<std::string> Done;
    for (size_t I = At; I < Steps.size(); ++I)
      if (TakesRoom(Steps[I].Name) && Done.insert(Steps[I].Name).second) {
        Out.push_back("-e");
        Out.push_back("inject=" + Steps[I].Name + ":error=ENOSPC:when=" + std::to_string(Steps[I].Nth) + "+");
      }
    return Out;
  }
  }
  return {};
}

bool FaultApplies(TFault Fault, const TStep &S) {
  switch (Fault) {
  case TFault::Error:
    return !ProcessCall(S.Name);
  case TFault::FullDisk:
  case TFault::FullDiskNoReserve:
    return TakesRoom(S.Name);
  case TFault::Kill:
    return true;
  }
  return false;
}

// The next save goes through and leaves the newer content whole under every
// name, with all the file had, and nothing beside it.
void ExpectTheNextSaveWhole(const TLayout &L) {
  const TRun Next = RunProbe({}, SaveArgs(L, "newer"), L.Env());
  EXPECT_TRUE(Next.Exited && Next.Code == 0) << "the next save failed";
  for (const std::string &Name : L.Names())
    EXPECT_EQ(Read(Name), NewerContent) << Name << " after the next save";
  L.ExpectKept();
  L.ExpectNothingLeft();
}

// One kind of file saved with one pair of contents: the patterned ones for
// every kind, and the others for the kinds written in place, where a kept
// copy holds them.
struct TFaultRow {
  TKindRow Kind;
  const TContentRow *Contents;
};

void PrintTo(const TFaultRow &Row, std::ostream *Out) {
  *Out << Row.Kind.Name << ", " << (*Row.Contents->Name ? Row.Contents->Name : "patterned") << " contents";
}

std::vector<TFaultRow> FaultRows() {
  std::vector<TFaultRow> Rows;
  for (const TKindRow &K : KindRows)
    Rows.push_back({K, &PatternedContents});
  for (const TContentRow &C : OtherContents)
    for (const TKindRow &K : KindRows)
      if (K.InPlace)
        Rows.push_back({K, &C});
  return Rows;
}

class WriterFaults : public ::testing::TestWithParam<TFaultRow> {
protected:
  kvtest::IsolatedEnv Env;
};

TEST_P(WriterFaults, EveryFaultAtEveryStepLeavesTheOldOrTheNewContentWhole) {
  if (!HaveStrace())
    GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
  const TKindRow &Row = GetParam().Kind;
  const TContentRow &C = *GetParam().Contents;
  TLayout L(Env / Row.Name, Row.Kind, C);
  std::string Why;
  if (!L.Make(Why))
    GTEST_SKIP() << Why;
  // This process reads as the program does, finding what the save kept.
  const kvtest::TScopedEnv State("XDG_STATE_HOME", L.State());
  const std::string Trace = Env / "trace.txt";
  for (TFault Fault : {TFault::Error, TFault::FullDisk, TFault::FullDiskNoReserve, TFault::Kill}) {
    SCOPED_TRACE(FaultName(Fault));
    // The save as it goes without a fault, on a file system that may or may
    // not reserve room.
    const std::vector<std::string> Base =
        Fault == TFault::FullDiskNoReserve
            ? std::vector<std::string>{"-e", "inject=fallocate:error=EOPNOTSUPP"}
            : std::vector<std::string>{};
    ASSERT_TRUE(L.Make(Why)) << Why;
    std::vector<std::string> Record = {"-o", Trace};
    Record.insert(Record.end(), Base.begin(), Base.end());
    const TRun Clean = RunProbe(Record, SaveArgs(L, "new"), L.Env());
    ASSERT_TRUE(Clean.Exited && Clean.Code == 0) << "the save does not go through without a fault";
    EXPECT_EQ(Read(L.File()), C.New);
    EXPECT_EQ(L.SameFile(), Row.InPlace)
        << (Row.InPlace ? "not written in place" : "not replaced by a new file");
    L.ExpectKept();
    L.ExpectNothingLeft();
    const std::vector<TStep> Steps = ReadSteps(Trace);
    ASSERT_GT(Steps.size(), 3u) << "the trace holds no save";

    for (size_t At = 0; At < Steps.size(); ++At) {
      if (!FaultApplies(Fault, Steps[At]))
        continue;
      SCOPED_TRACE("at call " + std::to_string(At + 1) + " of " + std::to_string(Steps.size()) + ", " +
                   Steps[At].Name + " #" + std::to_string(Steps[At].Nth));
      std::vector<std::string> Options = {"-o", "/dev/null"};
      Options.insert(Options.end(), Base.begin(), Base.end());
      const std::vector<std::string> Injected = FaultAt(Fault, Steps, At);
      Options.insert(Options.end(), Injected.begin(), Injected.end());
      auto SaveFaulted = [&] {
        std::string Unmade;
        EXPECT_TRUE(L.Make(Unmade)) << Unmade;
        return RunProbe(Options, SaveArgs(L, "new"), L.Env());
      };
      const TRun Faulted = SaveFaulted();
      const bool Reported = Faulted.Exited && Faulted.Code == 0;
      if (Fault != TFault::Kill) {
        EXPECT_TRUE(Faulted.Exited && Faulted.Code <= 1)
            << "the save ended badly: " << Faulted.Code << "/" << Faulted.Signal;
      }
      if (Fault == TFault::Error && (Steps[At].Name == "fsync" || Steps[At].Name == "fdatasync")) {
        EXPECT_FALSE(Reported) << "a sync that failed did not fail the save";
      }
      // The program reads the file, or saves it again, first: either puts
      // back what the save kept. Both from what this fault left: put back
      // for the second where the file is still the one the fault left
      // (always, where saves go in place), which spares a second traced save
      // at every step; made again by one where a save replaced it.
      const TSnapshot Left(L);
      {
        SCOPED_TRACE("read first");
        std::optional<std::string> Seen;
        for (const std::string &Name : L.Names()) {
          const std::string Data = Read(Name);
          EXPECT_TRUE(Data == C.Old || Data == C.New) << Name << " holds " << Describe(Data, C);
          if (Reported) {
            EXPECT_EQ(Data, C.New) << "reported saved, but " << Name << " holds " << Describe(Data, C);
          }
          if (Seen) {
            EXPECT_EQ(Data, *Seen) << "the names differ";
          }
          Seen = Data;
        }
        L.ExpectKept();
        ExpectTheNextSaveWhole(L);
      }
      if (Left.StillTheFile()) {
        Left.Restore();
        ASSERT_TRUE(TSnapshot(L) == Left) << "what the fault left did not come back";
      } else {
        const TRun Again = SaveFaulted();
        ASSERT_TRUE(Again.Exited == Faulted.Exited && Again.Code == Faulted.Code &&
                    Again.Signal == Faulted.Signal)
            << "the fault did not come again";
      }
      {
        SCOPED_TRACE("saved first");
        ExpectTheNextSaveWhole(L);
      }
      if (HasFailure())
        return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriterFaults, ::testing::ValuesIn(FaultRows()),
                         [](const ::testing::TestParamInfo<TFaultRow> &I) {
                           const std::string Contents = I.param.Contents->Name;
                           return std::string(I.param.Kind.Name) + (Contents.empty() ? "" : "_" + Contents);
                         });

std::string Unquoted(const std::string &Arg) {
  return Arg.size() >= 2 && Arg.front() == '"' && Arg.back() == '"' ? Arg.substr(1, Arg.size() - 2) : Arg;
}

// The name in the folder Folder that the call names at Index (a folder's
// descriptor) and Index + 1, or at Index alone (a whole path); "" when it
// names none there.
std::string NameIn(const TStep &S, const std::string &Folder, size_t Index, bool WholePath) {
  const std::vector<std::string> Args = kvtest::Arguments(S.Line);
  const size_t At = WholePath ? Index : Index + 1;
  if (At >= Args.size())
    return "";
  const std::string Name = Unquoted(Args[At]);
  if (WholePath || Name.rfind('/', 0) == 0)
    return Name.rfind(Folder + "/", 0) == 0 ? Name.substr(Folder.size() + 1) : "";
  return kvtest::FdPath(Args[Index]).value_or("") == Folder ? Name : "";
}

// The name in Folder a call gives a file, by a rename, a link or a creation.
std::string NameMade(const TStep &S, const std::string &Folder) {
  if (!kvtest::Succeeded(S))
    return "";
  if (S.Name == "renameat" || S.Name == "renameat2" || S.Name == "linkat")
    return NameIn(S, Folder, 2, false);
  if (S.Name == "rename" || S.Name == "link")
    return NameIn(S, Folder, 1, true);
  if (S.Name == "openat" && S.Line.find("O_CREAT") != std::string::npos)
    return NameIn(S, Folder, 0, false);
  if (S.Name == "open" && S.Line.find("O_CREAT") != std::string::npos)
    return NameIn(S, Folder, 0, true);
  return "";
}

// The name in Folder a call removes.
std::string NameRemoved(const TStep &S, const std::string &Folder) {
  if (!kvtest::Succeeded(S))
    return "";
  if (S.Name == "unlinkat")
    return NameIn(S, Folder, 0, false);
  if (S.Name == "unlink")
    return NameIn(S, Folder, 0, true);
  return "";
}

// The kept copy of a file is named for it, with a number after a dot where
// something that is no copy holds that name.
bool CopyName(const std::string &Name, const std::string &Kept) {
  if (Name == Kept)
    return true;
  return Name.size() > Kept.size() + 1 && Name.rfind(Kept + ".", 0) == 0 &&
         Name.find_first_not_of("0123456789", Kept.size() + 1) == std::string::npos;
}

class WriterOrder : public ::testing::TestWithParam<TFaultRow> {
protected:
  kvtest::IsolatedEnv Env;
};

// A save in place keeps the old content on the disk, under its name, before
// it changes the file, and lets it go only once the new content is on the
// disk: a power cut leaves one of the two whole.
TEST_P(WriterOrder, TheKeptCopyIsOnTheDiskBeforeTheFileChangesAndGoesOnlyAfterTheFileIsSynced) {
  if (!HaveStrace())
    GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
  TLayout L(Env / "order", GetParam().Kind.Kind, *GetParam().Contents);
  std::string Why;
  if (!L.Make(Why))
    GTEST_SKIP() << Why;
  const std::string Trace = Env / "trace.txt";
  // -y: each descriptor with the path it has.
  const TRun Run = RunProbe({"-y", "-o", Trace}, SaveArgs(L, "new"), L.Env());
  ASSERT_TRUE(Run.Exited && Run.Code == 0) << "the save failed";
  ASSERT_TRUE(L.SameFile()) << "not written in place";
  EXPECT_EQ(Read(L.File()), GetParam().Contents->New);
  struct stat St {};
  ASSERT_EQ(lstat(L.File().c_str(), &St), 0);
  const std::string Kept = kvtest::KeptName(St);
  const std::string File = kvtest::RealPath(L.File());
  const std::string Folder = kvtest::RealPath(L.State() + "/korvandel/kept");
  const std::vector<TStep> Steps = ReadSteps(Trace);

  const auto First = [&](auto Holds) {
    return static_cast<size_t>(std::find_if(Steps.begin(), Steps.end(), Holds) - Steps.begin());
  };
  const size_t FirstWrite = First([&](const TStep &S) { return WritesInto(S, File); });
  ASSERT_LT(FirstWrite, Steps.size()) << "nothing was written into " << File;
  size_t Named = Steps.size(), LastSync = Steps.size();
  for (size_t I = 0; I < Steps.size(); ++I) {
    if (I < FirstWrite && CopyName(NameMade(Steps[I], Folder), Kept))
      Named = I;
    if (Syncs(Steps[I]) && kvtest::PathOfArgument(Steps[I], 0) == File)
      LastSync = I;
  }
  ASSERT_LT(Named, Steps.size()) << "no copy named for the file (" << Kept << ") before it changed";
  ASSERT_LT(LastSync, Steps.size()) << "the file was never synced";
  const std::string Inside = Folder + "/";
  EXPECT_LT(
      First([&](const TStep &S) { return Syncs(S) && kvtest::PathOfArgument(S, 0).rfind(Inside, 0) == 0; }),
      FirstWrite)
      << "the copy was not synced before the file changed";
  bool FolderSynced = false;
  for (size_t I = Named + 1; I < FirstWrite; ++I)
    FolderSynced = FolderSynced || (Syncs(Steps[I]) && kvtest::PathOfArgument(Steps[I], 0) == Folder);
  EXPECT_TRUE(FolderSynced) << "the copy's name was not synced (its folder) before the file changed";
  size_t Removed = 0;
  for (size_t I = 0; I < Steps.size(); ++I)
    if (CopyName(NameRemoved(Steps[I], Folder), Kept)) {
      ++Removed;
      EXPECT_GT(I, LastSync) << "the copy went before the file's last sync: " << Steps[I].Line;
    }
  EXPECT_EQ(Removed, 1u) << "the copy was removed " << Removed << " times";
  L.ExpectNothingLeft();
}

std::vector<TFaultRow> InPlaceRows() {
  std::vector<TFaultRow> Rows = FaultRows();
  Rows.erase(std::remove_if(Rows.begin(), Rows.end(), [](const TFaultRow &R) { return !R.Kind.InPlace; }),
             Rows.end());
  return Rows;
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriterOrder, ::testing::ValuesIn(InPlaceRows()),
                         [](const ::testing::TestParamInfo<TFaultRow> &I) {
                           const std::string Contents = I.param.Contents->Name;
                           return std::string(I.param.Kind.Name) + (Contents.empty() ? "" : "_" + Contents);
                         });

// The calls of Name among Steps.
int CountOf(const std::vector<TStep> &Steps, const char *Name) {
  return static_cast<int>(
      std::count_if(Steps.begin(), Steps.end(), [&](const TStep &S) { return S.Name == Name; }));
}

class WriterCalls : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveStrace())
      GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    std::string Why;
    if (!L.Make(Why))
      GTEST_SKIP() << Why;
    State.emplace("XDG_STATE_HOME", L.State());
  }
  std::vector<TStep> Traced(std::vector<std::string> Extra, const std::vector<std::string> &Args, TRun &Run) {
    std::vector<std::string> Options = {"-o", Trace};
    Options.insert(Options.end(), Extra.begin(), Extra.end());
    Run = RunProbe(Options, Args, L.Env());
    return ReadSteps(Trace);
  }
  kvtest::IsolatedEnv Env;
  TLayout L{Env / "calls", TKind::Plain};
  std::optional<kvtest::TScopedEnv> State;
  const std::string Trace = Env / "trace.txt";
};

// A file the program rewrites often and can do without waits for the disk
// once a save; a user's save twice, the folder too. Only the first save into
// a folder in a run reads it for what killed saves left.
TEST_F(WriterCalls, ASaveWaitsForTheDiskOnlyAsItMustAndReadsTheFolderOnce) {
  const struct {
    const char *Name;
    const char *Syncs;
    int SyncsPerSave;
  } Rows[] = {{"a file the program can rebuild", "file", 1}, {"a user's save", "folder", 2}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    std::vector<std::string> Args = SaveArgs(L, "new");
    Args.insert(Args.end(), {"--syncs", Row.Syncs, "--as", "whole"});
    TRun Run;
    const std::vector<TStep> One = Traced({}, Args, Run);
    ASSERT_EQ(Run.Code, 0);
    Args.insert(Args.end(), {"--times", "5"});
    const std::vector<TStep> Five = Traced({}, Args, Run);
    ASSERT_EQ(Run.Code, 0);
    EXPECT_EQ(CountOf(One, "fsync"), Row.SyncsPerSave);
    EXPECT_EQ(CountOf(Five, "fsync"), 5 * Row.SyncsPerSave);
    EXPECT_GT(CountOf(One, "getdents64"), 0) << "the first save looks for what killed saves left";
    EXPECT_EQ(CountOf(Five, "getdents64"), CountOf(One, "getdents64")) << "and only the first";
    EXPECT_EQ(Read(L.File()), NewContent);
    L.ExpectNothingLeft();
  }
}

// A folder the file system cannot sync (EINVAL) fails no save; any other
// error of that sync fails it, the content in place or not.
TEST_F(WriterCalls, AFolderSyncFailsTheSaveUnlessTheFileSystemSyncsNoFolder) {
  TRun Run;
  const std::vector<TStep> Steps = Traced({}, SaveArgs(L, "new"), Run);
  ASSERT_EQ(Run.Code, 0);
  ASSERT_EQ(CountOf(Steps, "fsync"), 2);
  const TStep Folder =
      *std::find_if(Steps.rbegin(), Steps.rend(), [](const TStep &S) { return S.Name == "fsync"; });
  for (const char *Error : {"EINVAL", "EIO"}) {
    SCOPED_TRACE(Error);
    std::string Why;
    ASSERT_TRUE(L.Make(Why));
    Run = RunProbe({"-o", "/dev/null", "-e",
                    "inject=fsync:error=" + std::string(Error) + ":when=" + std::to_string(Folder.Nth)},
                   SaveArgs(L, "new"), L.Env());
    EXPECT_TRUE(Run.Exited);
    EXPECT_EQ(Run.Code, std::string(Error) == "EINVAL" ? 0 : 1);
    EXPECT_EQ(Read(L.File()), NewContent) << "renamed before the folder's sync";
  }
}

// A statfs answer as a file system whose names hold Max bytes gives it, in
// strace's hexadecimal: type, block size, blocks, free, available, files,
// free files, id, name length, fragment size, flags, spare.
std::string StatfsWithNames(unsigned Max) {
  const unsigned long long Fields[] = {0xf15f, 4096, 1u << 20, 1u << 19, 1u << 19, 1u << 16, 1u << 15, 0,
                                       Max,    4096, 0,        0,        0,        0,        0};
  std::string Hex;
  char Byte[3];
  for (unsigned long long F : Fields)
    for (int I = 0; I < 8; ++I) {
      snprintf(Byte, sizeof Byte, "%02x", static_cast<unsigned>((F >> (8 * I)) & 0xff));
      Hex += Byte;
    }
  return Hex;
}

// The names of the temporary files the save made beside the target.
std::vector<std::string> TemporaryNames(const std::string &TraceFile) {
  std::ifstream In(TraceFile);
  std::vector<std::string> Names;
  for (std::string Line; std::getline(In, Line);) {
    const size_t At = Line.find("\".kvtmp-");
    if (Line.rfind("openat(", 0) == 0 && At != std::string::npos && Line.find("O_CREAT") != std::string::npos)
      Names.push_back(Line.substr(At + 1, Line.find('"', At + 1) - At - 1));
  }
  return Names;
}

// A temporary's name stays within what the folder takes: the target's name
// where it fits, a digest of it where it would not.
TEST_F(WriterCalls, ATemporarysNameFitsTheFolder) {
  const std::string Long = std::string(130, 'n') + ".txt";
  const struct {
    const char *Name;
    unsigned Max;
    bool Readable;
  } Rows[] = {{"names of 255 bytes", 255, true}, {"names of 143 bytes", 143, false}};
  for (const auto &Row : Rows) {
    SCOPED_TRACE(Row.Name);
    const std::string Target = L.Work() + "/" + Long;
    kvtest::WriteFile(Target, OldContent);
    TRun Run;
    Traced({"-e", "inject=fstatfs:poke_exit=@arg2=" + StatfsWithNames(Row.Max)},
           {"--file", Target, "--content", L.Content("new"), "--as", "whole"}, Run);
    ASSERT_EQ(Run.Code, 0);
    const std::vector<std::string> Names = TemporaryNames(Trace);
    ASSERT_EQ(Names.size(), 1u);
    EXPECT_LE(Names[0].size(), Row.Max) << Names[0];
    EXPECT_EQ(Names[0].find(Long) != std::string::npos, Row.Readable) << Names[0];
    EXPECT_EQ(Read(Target), NewContent);
    fs::remove(Target);
  }
}

// A save that made a file longer, killed after its first 64 KiB write, then
// the read that puts the old content back killed before each of its writes,
// truncations and its sync in turn: the next read finishes the put back, and
// gives the whole old content with nothing set aside.
TEST(WriterPutBack, AReadKilledWhileItPutsBackLeavesWhatTheNextReadFinishes) {
  if (!HaveStrace())
    GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
  kvtest::IsolatedEnv Env;
  static const TContentRow Grown{"Grown", Pattern('o', 62000), Pattern('n', 100000)};
  TLayout L(Env / "putback", TKind::SecondName, Grown);
  std::string Why;
  ASSERT_TRUE(L.Make(Why)) << Why;
  const kvtest::TScopedEnv State("XDG_STATE_HOME", L.State());
  const std::string File = kvtest::RealPath(L.File()), Trace = Env / "trace.txt";
  TRun Run = RunProbe({"-y", "-o", Trace}, SaveArgs(L, "new"), L.Env());
  ASSERT_EQ(Run.Code, 0) << "the save failed";
  const std::vector<TStep> Save = ReadSteps(Trace);
  const auto FirstWrite =
      std::find_if(Save.begin(), Save.end(), [&](const TStep &S) { return WritesInto(S, File); });
  ASSERT_TRUE(FirstWrite != Save.end() && FirstWrite + 1 != Save.end()) << "nothing written into " << File;
  const TStep KillSave = *(FirstWrite + 1);
  // The save killed again on a file laid out anew: the copy is named for it.
  auto KilledSave = [&] {
    std::string Unmade;
    EXPECT_TRUE(L.Make(Unmade)) << Unmade;
    const TRun Killed = RunProbe(
        {"-o", "/dev/null", "-e", "inject=" + KillSave.Name + ":signal=SIGKILL:when=" + std::to_string(KillSave.Nth)},
        SaveArgs(L, "new"), L.Env());
    EXPECT_EQ(Killed.Signal, SIGKILL);
    EXPECT_EQ(kvtest::ReadFile(L.File()), Grown.New.substr(0, 65536)) << "not killed after its first 64 KiB";
  };
  KilledSave();
  const std::vector<std::string> ReadArgs = {"--read", "--file", L.File()};
  Run = RunProbe({"-y", "-o", Trace}, ReadArgs, L.Env());
  ASSERT_EQ(Run.Code, 0) << "the read failed";
  std::vector<TStep> PutBack;
  for (const TStep &S : ReadSteps(Trace))
    if (WritesInto(S, File) || (Syncs(S) && kvtest::PathOfArgument(S, 0) == File))
      PutBack.push_back(S);
  ASSERT_GE(PutBack.size(), 2u) << "the read put nothing back";
  for (const TStep &Kill : PutBack) {
    SCOPED_TRACE("the put back killed at " + Kill.Line);
    KilledSave();
    Run = RunProbe({"-o", "/dev/null", "-e", "inject=" + Kill.Name + ":signal=SIGKILL:when=" + std::to_string(Kill.Nth)},
                   ReadArgs, L.Env());
    EXPECT_EQ(Run.Signal, SIGKILL);
    Run = RunProbe({}, {"--read", "--file", L.File(), "--content", L.Content("old")}, L.Env());
    EXPECT_EQ(Run.Code, 0) << "the next read did not give the whole old content";
    EXPECT_EQ(Describe(kvtest::ReadFile(L.File()), Grown), "the old content");
    EXPECT_EQ(Describe(Read(L.Second()), Grown), "the old content");
    L.ExpectKept();
    L.ExpectNothingLeft();
  }
}

// Every reader of a file the program saves puts back what a save killed
// while it wrote the file in place kept of it, and reads the old content.
TEST(WriterReaders, EveryReaderPutsBackWhatAKilledSaveKept) {
  if (!HaveStrace())
    GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
  kvtest::IsolatedEnv Env;
  const std::string Filler(900, 'f');
  const std::string Before = "the value before", Saving = "the value the save writes";
  struct TReader {
    const char *Name;
    const char *As;
    std::function<void(const std::string &, const std::string &)> Write;  // file, value
    std::function<std::string(const std::string &)> ReadValue;
  };
  auto BigProfile = [&](const std::string &File, const std::string &Value) {
    kv::TMemIniFile Ini(File);
    for (int I = 0; I < 200; ++I)
      Ini.WriteString("Filler", "Key" + std::to_string(I), Filler);
    Ini.WriteString("Probe", "Value", Value);
    Ini.UpdateFile();
  };
  const TReader Readers[] = {
      {"whole file", "whole",
       [&](const std::string &F, const std::string &V) {
         kvtest::WriteFile(F, Pattern('x', 150 * 1024) + V);
       },
       [](const std::string &F) {
         std::string D;
         return kv::ReadFileToString(F, D) ? D.substr(150 * 1024) : std::string("unreadable");
       }},
      {"registry", "registry",
       [&](const std::string &, const std::string &V) {
         kv::TRegistry R;
         ASSERT_TRUE(R.OpenKey("Software\\Probe", true));
         R.WriteString("Filler", Pattern('x', 150 * 1024));
         R.WriteString("Value", V);
       },
       [](const std::string &) {
         kv::TRegistry R;
         return R.OpenKeyReadOnly("Software\\Probe") ? R.ReadString("Value") : std::string("no key");
       }},
      {"profile", "profile", BigProfile,
       [](const std::string &F) { return kv::TIniFile(F).ReadString("Probe", "Value", "missing"); }},
      {"profile read whole", "profile", BigProfile,
       [](const std::string &F) { return kv::TMemIniFile(F).ReadString("Probe", "Value", "missing"); }},
      {"string list", "list",
       [&](const std::string &F, const std::string &V) {
         kv::TStringList L;
         for (int I = 0; I < 200; ++I)
           L.Add(Filler);
         L.Add(V);
         L.SaveToFile(F);
       },
       [](const std::string &F) {
         kv::TStringList L;
         L.LoadFromFile(F);
         return L.Count() ? L.Get(L.Count() - 1) : std::string("empty");
       }}};
  for (const TReader &R : Readers) {
    SCOPED_TRACE(R.Name);
    const std::string Root = Env / R.Name, File = Root + "/f.txt", State = Root + "/state";
    fs::create_directories(State);
    const kvtest::TScopedEnv StateEnv("XDG_STATE_HOME", State), Registry("KORVANDEL_REGISTRY", File);
    const std::map<std::string, std::string> ProbeEnv = {{"XDG_STATE_HOME", State},
                                                         {"KORVANDEL_REGISTRY", File}};
    // A second name, so that the save writes the file in place.
    R.Write(File, Before);
    ASSERT_EQ(link(File.c_str(), (Root + "/second").c_str()), 0);
    // The whole file's writer is given the whole file; the others a value.
    kvtest::WriteFile(Root + "/value",
                      std::string(R.As) == "whole" ? Pattern('x', 150 * 1024) + Saving : Saving);
    // The save traced, then killed with its content written into the file
    // but not yet synced: a reader that did not put back the kept content
    // would read what the save wrote.
    const std::vector<std::string> Args = {"--file", File, "--content", Root + "/value", "--as", R.As};
    TRun Run = RunProbe({"-o", Root + "/trace"}, Args, ProbeEnv);
    ASSERT_EQ(Run.Code, 0);
    ASSERT_EQ(R.ReadValue(File), Saving);
    const std::vector<TStep> Steps = ReadSteps(Root + "/trace");
    const auto Last =
        std::find_if(Steps.rbegin(), Steps.rend(), [](const TStep &S) { return S.Name == "ftruncate"; });
    ASSERT_NE(Last, Steps.rend());
    R.Write(File, Before);
    Run = RunProbe(
        {"-o", "/dev/null", "-e", "inject=ftruncate:signal=SIGKILL:when=" + std::to_string(Last->Nth)}, Args,
        ProbeEnv);
    ASSERT_EQ(Run.Signal, SIGKILL);
    EXPECT_EQ(R.ReadValue(File), Before) << "what the killed save kept was put back";
    for (const auto &E : fs::directory_iterator(State.c_str() + std::string("/korvandel/kept")))
      ADD_FAILURE() << "still kept: " << E.path();
  }
}

}  // namespace
