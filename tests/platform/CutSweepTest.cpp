// Every cut of a save in place, and of the put back the next read makes of
// what it kept, run through the writer itself: this program carries its own
// pwrite, ftruncate, fallocate, fsync and fdatasync, which pass every call on
// until a forked child arms them. Armed, each call on the file being saved is
// a step, and at the chosen step the child dies before the call, or, in a
// write, once it has written up to the first page boundary (a write cut at a
// page). Each state a cut leaves is settled by a read and by the next save,
// each time laid out anew (a kept copy is named for its file's number), and
// must come out whole, with nothing set aside: the file was never the user's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/SavedFile.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

constexpr off_t Page = 4096;

enum class TCall { Pwrite, Ftruncate, Fallocate, Fsync, Fdatasync };

// One step a child took on the file: the call, and its offset and length
// (a truncation's length in At).
struct TStepSeen {
  TCall Call;
  off_t At, Len;
};

constexpr int MaxSteps = 256;

// What a child did, in memory it shares with the test: its steps, and what
// a child that settles found wrong.
struct TStepLog {
  int Count;
  TStepSeen Steps[MaxSteps];
  char Wrong[2048];
};

// Where a child dies: before its step Step, or in it after the first page.
struct TCut {
  int Step = 0;
  bool AfterFirstPage = false;
};

// Set in a forked child only; the test itself never arms.
struct TArm {
  bool Armed = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  TCut Cut;
} Arm;

TStepLog *Log = nullptr;

// A child's exits: died at its cut; its cut is no cut (a write that ends
// within its first page cannot stop after it); its work done or failed.
constexpr int DiedAtCut = 86, NoSuchCut = 87;

bool OnTarget(int Fd) {
  struct stat St;
  return fstat(Fd, &St) == 0 && St.st_dev == Arm.Dev && St.st_ino == Arm.Ino;
}

// Counts a call on the file and dies at the cut. The bytes of a write to let
// through before the child dies, or Len to go on.
size_t Step(int Fd, TCall Call, off_t At, off_t Len) {
  if (!Arm.Armed || !OnTarget(Fd))
    return static_cast<size_t>(Len);
  const int K = Log->Count;
  if (K < MaxSteps)
    Log->Steps[K] = {Call, At, Len};
  Log->Count = K + 1;
  if (K != Arm.Cut.Step)
    return static_cast<size_t>(Len);
  if (!Arm.Cut.AfterFirstPage)
    _exit(DiedAtCut);
  const off_t Boundary = (At / Page + 1) * Page;
  if (Call != TCall::Pwrite || At + Len <= Boundary)
    _exit(NoSuchCut);
  return static_cast<size_t>(Boundary - At);
}

template <class TFn> TFn Next(const char *Name) {
  return reinterpret_cast<TFn>(dlsym(RTLD_NEXT, Name));
}

using TPwrite = ssize_t (*)(int, const void *, size_t, off_t);

ssize_t CutWrite(TPwrite Real, int Fd, const void *Buf, size_t N, off_t At) {
  const size_t Let = Step(Fd, TCall::Pwrite, At, static_cast<off_t>(N));
  if (Let == N)
    return Real(Fd, Buf, N, At);
  for (size_t Done = 0; Done < Let;) {
    const ssize_t W = Real(Fd, static_cast<const char *>(Buf) + Done, Let - Done, At + static_cast<off_t>(Done));
    if (W <= 0)
      break;
    Done += static_cast<size_t>(W);
  }
  _exit(DiedAtCut);
}

}  // namespace

// The platform code's own calls land here: the static library's references
// bind to these when the program is linked, ahead of the C library and of
// the sanitizer's interceptors, which RTLD_NEXT then reaches in turn.
extern "C" {

ssize_t pwrite(int Fd, const void *Buf, size_t N, off_t At) {
  static const auto Real = Next<TPwrite>("pwrite");
  return CutWrite(Real, Fd, Buf, N, At);
}

ssize_t pwrite64(int Fd, const void *Buf, size_t N, off64_t At) {
  static const auto Real = Next<TPwrite>("pwrite64");
  return CutWrite(Real, Fd, Buf, N, At);
}

int ftruncate(int Fd, off_t Len) noexcept {
  static const auto Real = Next<int (*)(int, off_t)>("ftruncate");
  Step(Fd, TCall::Ftruncate, Len, 0);
  return Real(Fd, Len);
}

int ftruncate64(int Fd, off64_t Len) noexcept {
  static const auto Real = Next<int (*)(int, off64_t)>("ftruncate64");
  Step(Fd, TCall::Ftruncate, Len, 0);
  return Real(Fd, Len);
}

int fallocate(int Fd, int Mode, off_t At, off_t Len) {
  static const auto Real = Next<int (*)(int, int, off_t, off_t)>("fallocate");
  Step(Fd, TCall::Fallocate, At, Len);
  return Real(Fd, Mode, At, Len);
}

int fallocate64(int Fd, int Mode, off64_t At, off64_t Len) {
  static const auto Real = Next<int (*)(int, int, off64_t, off64_t)>("fallocate64");
  Step(Fd, TCall::Fallocate, At, Len);
  return Real(Fd, Mode, At, Len);
}

int fsync(int Fd) {
  static const auto Real = Next<int (*)(int)>("fsync");
  Step(Fd, TCall::Fsync, 0, 0);
  return Real(Fd);
}

int fdatasync(int Fd) {
  static const auto Real = Next<int (*)(int)>("fdatasync");
  Step(Fd, TCall::Fdatasync, 0, 0);
  return Real(Fd);
}

}  // extern "C"

namespace {

std::string Describe(const TStepSeen &S) {
  switch (S.Call) {
  case TCall::Pwrite:
    return "pwrite of " + std::to_string(S.Len) + " bytes at " + std::to_string(S.At);
  case TCall::Ftruncate:
    return "ftruncate to " + std::to_string(S.At);
  case TCall::Fallocate:
    return "fallocate of " + std::to_string(S.Len) + " bytes at " + std::to_string(S.At);
  case TCall::Fsync:
    return "fsync";
  case TCall::Fdatasync:
    return "fdatasync";
  }
  return "";
}

std::string Describe(const TCut &C, const TStepLog &L) {
  const std::string What = C.Step < L.Count && C.Step < MaxSteps ? " (" + Describe(L.Steps[C.Step]) + ")" : "";
  return (C.AfterFirstPage ? "in step " : "before step ") + std::to_string(C.Step) + What +
         (C.AfterFirstPage ? " after its first page" : "");
}

TCut After(TCut C) {
  if (!C.AfterFirstPage)
    return {C.Step, true};
  return {C.Step + 1, false};
}

// The bytes the logged writes put into the file.
off_t Written(const TStepLog &L) {
  off_t Sum = 0;
  for (int I = 0; I < std::min(L.Count, MaxSteps); ++I)
    if (L.Steps[I].Call == TCall::Pwrite)
      Sum += L.Steps[I].Len;
  return Sum;
}

enum class TEnd { DiedAtCut, NoSuchCut, Done, Failed };

// A child that never outlives the test, whatever becomes of it.
pid_t ForkChild() {
  const pid_t Parent = getpid();
  const pid_t Pid = fork();
  if (Pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Parent)
      _exit(1);
  }
  return Pid;
}

// Runs Work in a child armed to die at Cut on the file St describes.
TEnd RunCut(const struct stat &St, TCut Cut, const std::function<bool()> &Work) {
  Log->Count = 0;
  const pid_t Pid = ForkChild();
  if (Pid == 0) {
    Arm = {true, St.st_dev, St.st_ino, Cut};
    bool Ok = false;
    try {
      Ok = Work();
    } catch (...) {
    }
    _exit(Ok ? 0 : 1);
  }
  int Status = 0;
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status))
    return TEnd::Failed;
  switch (WEXITSTATUS(Status)) {
  case DiedAtCut:
    return TEnd::DiedAtCut;
  case NoSuchCut:
    return TEnd::NoSuchCut;
  case 0:
    return TEnd::Done;
  default:
    return TEnd::Failed;
  }
}

std::string Random(std::mt19937_64 &Draw, size_t Size) {
  std::string S(Size, '\0');
  for (char &C : S)
    C = static_cast<char>(Draw() & 0xff);
  return S;
}

std::string ReadPlain(const std::string &Path) {
  std::string Data;
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    return "(unreadable)";
  char Buf[65536];
  for (ssize_t N; (N = read(Fd, Buf, sizeof Buf)) > 0;)
    Data.append(Buf, static_cast<size_t>(N));
  close(Fd);
  return Data;
}

enum class TShape { Random, SameFirstPage, CrLf };

struct TPair {
  off_t Old, New;
  TShape Shape;
};

std::string PairName(const TPair &P) {
  std::string Name = "Old" + std::to_string(P.Old) + "_New" + std::to_string(P.New);
  if (P.Shape == TShape::SameFirstPage)
    Name += "_SameFirstPage";
  if (P.Shape == TShape::CrLf)
    Name += "_CrLf";
  return Name;
}

// Named, not dumped byte for byte, where gtest shows a row.
void PrintTo(const TPair &P, std::ostream *Out) { *Out << PairName(P); }

std::vector<TPair> Pairs() {
  const off_t Lengths[] = {0, 1, 4095, 4096, 4097, 62000, 65536, 65537, 100000, 140000};
  std::vector<TPair> Out;
  for (off_t Old : Lengths)
    for (off_t New : Lengths)
      Out.push_back({Old, New, TShape::Random});
  // Pieces that are old and new content at once; contents that begin as a
  // copy's header lines end.
  Out.push_back({62000, 100000, TShape::SameFirstPage});
  Out.push_back({140000, 4097, TShape::SameFirstPage});
  Out.push_back({4097, 65537, TShape::CrLf});
  return Out;
}

class CutSweep : public ::testing::TestWithParam<TPair> {
protected:
  void SetUp() override {
    const TPair P = GetParam();
    std::mt19937_64 Draw(static_cast<uint64_t>(P.Old) * 1000003u + static_cast<uint64_t>(P.New) * 7919u +
                         static_cast<uint64_t>(P.Shape));
    Old = Random(Draw, static_cast<size_t>(P.Old));
    New = Random(Draw, static_cast<size_t>(P.New));
    Third = Random(Draw, 70001);
    if (P.Shape == TShape::SameFirstPage)
      New.replace(0, std::min<size_t>({Old.size(), New.size(), Page}), Old, 0,
                  std::min<size_t>({Old.size(), New.size(), Page}));
    if (P.Shape == TShape::CrLf) {
      Old.replace(0, 2, "\r\n");
      New.replace(0, 2, "\r\n");
    }
    void *Shared = mmap(nullptr, sizeof(TStepLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(Shared, MAP_FAILED);
    Log = static_cast<TStepLog *>(Shared);
  }
  void TearDown() override {
    if (Log)
      munmap(Log, sizeof(TStepLog));
    Log = nullptr;
  }

  std::string File() const { return Env / "work/f.txt"; }
  std::string Kept() const { return Env / "state/korvandel/kept"; }

  // The file anew, with its old content and a second name, so that a save
  // writes it in place, and nothing kept.
  struct stat Fresh() {
    std::error_code Ec;
    fs::remove_all(Env / "work", Ec);
    fs::remove_all(Env / "state/korvandel", Ec);
    fs::create_directories(Env / "work");
    const int Fd = open(File().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(Fd, 0) << strerror(errno);
    EXPECT_EQ(write(Fd, Old.data(), Old.size()), static_cast<ssize_t>(Old.size()));
    struct stat St {};
    fstat(Fd, &St);
    close(Fd);
    EXPECT_EQ(link(File().c_str(), (Env / "work/second").c_str()), 0);
    return St;
  }

  bool Save(const std::string &Data) const { return kv::WriteFileAtomic(File(), Data); }
  // A read that settles, giving the whole old or the whole new content.
  bool ReadWhole() const {
    std::string Data;
    return kv::ReadFileToString(File(), Data) && (Data == Old || Data == New);
  }

  std::string What(const std::string &Data) const {
    if (Data == Old)
      return "the old content";
    if (Data == New)
      return "the new content";
    if (Data == Third)
      return "the third content";
    return std::to_string(Data.size()) + " bytes, neither old nor new";
  }

  // Nothing kept but the aside folder, and nothing set aside in it.
  std::string Leftovers() const {
    std::string Left;
    std::error_code Ec;
    for (const auto &E : fs::directory_iterator(Kept(), Ec))
      if (E.path().filename() != "aside")
        Left += " kept/" + E.path().filename().string();
    for (const auto &E : fs::directory_iterator(Kept() + "/aside", Ec))
      Left += " set aside: " + E.path().filename().string();
    return Left;
  }

  // Settles what a cut left by a read, or by the next save; what is wrong.
  std::string Settle(bool ByRead, const struct stat &St) const {
    std::string Wrong;
    if (ByRead) {
      std::string Data;
      if (!kv::ReadFileToString(File(), Data))
        Wrong += " the read failed (" + std::string(strerror(errno)) + ");";
      else if (Data != Old && Data != New)
        Wrong += " the read gave " + What(Data) + ";";
      else if (ReadPlain(File()) != Data)
        Wrong += " the read gave " + What(Data) + " but the file holds " + What(ReadPlain(File())) + ";";
    } else {
      if (!Save(Third))
        Wrong += " the next save failed (" + std::string(strerror(errno)) + ");";
      if (ReadPlain(File()) != Third)
        Wrong += " the file holds " + What(ReadPlain(File())) + " after the next save;";
    }
    struct stat Now {}, Second {};
    if (stat(File().c_str(), &Now) != 0 || stat((Env / "work/second").c_str(), &Second) != 0 ||
        Now.st_ino != St.st_ino || Second.st_ino != St.st_ino)
      Wrong += " the file is no longer the one with two names;";
    const std::string Left = Leftovers();
    if (!Left.empty())
      Wrong += Left + ";";
    return Wrong;
  }

  // Settle in a child of its own: this process then stays small, and its
  // many forks cheap, also where a sanitizer holds back what it frees.
  std::string SettleApart(bool ByRead, const struct stat &St) const {
    Log->Wrong[0] = '\0';
    const pid_t Pid = ForkChild();
    if (Pid == 0) {
      std::string Wrong;
      try {
        Wrong = Settle(ByRead, St);
      } catch (const std::exception &E) {
        Wrong = std::string(" ") + E.what();
      }
      snprintf(Log->Wrong, sizeof Log->Wrong, "%s", Wrong.c_str());
      _exit(0);
    }
    int Status = 0;
    if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
      return " the settle did not end";
    return Log->Wrong;
  }

  kvtest::InMemoryTemp Memory;
  kvtest::IsolatedEnv Env;
  std::string Old, New, Third;
  std::vector<std::string> Failures;
  int States = 0;
};

TEST_P(CutSweep, EveryCutOfASaveAndOfItsPutBackSettlesWhole) {
  const std::function<bool()> SaveNew = [this] { return Save(New); };
  const std::function<bool()> Read = [this] { return ReadWhole(); };
  auto Check = [&](const std::string &Where, bool ByRead, const struct stat &St) {
    ++States;
    const std::string Wrong = SettleApart(ByRead, St);
    if (!Wrong.empty())
      Failures.push_back(Where + ", settled by " + (ByRead ? "a read" : "the next save") + ":" + Wrong);
  };
  int SaveCuts = 0, PutBackCuts = 0;
  TCut SaveCut;
  for (;; SaveCut = After(SaveCut)) {
    ASSERT_LT(SaveCut.Step, MaxSteps) << "the save never ends";
    struct stat St = Fresh();
    const TEnd Saved = RunCut(St, SaveCut, SaveNew);
    const TStepLog SaveLog = *Log;
    if (Saved == TEnd::NoSuchCut)
      continue;
    ASSERT_NE(Saved, TEnd::Failed) << "the save failed, cut " << Describe(SaveCut, SaveLog);
    if (Saved == TEnd::Done) {
      // Every byte of the save went through a step, so the sweep cut them all.
      EXPECT_EQ(Written(SaveLog), GetParam().New) << "the save's writes are not all seen";
      EXPECT_GE(SaveLog.Count, 2) << "the save's truncation and sync are not seen";
      EXPECT_EQ(ReadPlain(File()), New);
      break;
    }
    ++SaveCuts;
    const std::string SaveWhere = "the save cut " + Describe(SaveCut, SaveLog);
    Check(SaveWhere, true, St);
    St = Fresh();
    ASSERT_EQ(RunCut(St, SaveCut, SaveNew), TEnd::DiedAtCut) << SaveWhere << " again";
    Check(SaveWhere, false, St);

    TCut PutBackCut;
    for (;; PutBackCut = After(PutBackCut)) {
      ASSERT_LT(PutBackCut.Step, MaxSteps) << "the put back never ends";
      St = Fresh();
      ASSERT_EQ(RunCut(St, SaveCut, SaveNew), TEnd::DiedAtCut) << SaveWhere << " again";
      const TEnd PutBack = RunCut(St, PutBackCut, Read);
      const TStepLog PutBackLog = *Log;
      if (PutBack == TEnd::NoSuchCut)
        continue;
      if (PutBack != TEnd::DiedAtCut) {
        if (PutBack == TEnd::Failed)
          Failures.push_back(SaveWhere + ": the read that settles it failed or gave neither content whole");
        else if (PutBackLog.Count > 0 && Written(PutBackLog) != GetParam().Old)
          Failures.push_back(SaveWhere + ": the put back wrote " + std::to_string(Written(PutBackLog)) +
                             " bytes, not the old content's " + std::to_string(GetParam().Old));
        break;
      }
      ++PutBackCuts;
      const std::string Where = SaveWhere + ", then its put back cut " + Describe(PutBackCut, PutBackLog);
      Check(Where, true, St);
      St = Fresh();
      ASSERT_EQ(RunCut(St, SaveCut, SaveNew), TEnd::DiedAtCut) << Where << " again";
      ASSERT_EQ(RunCut(St, PutBackCut, Read), TEnd::DiedAtCut) << Where << " again";
      Check(Where, false, St);
    }
  }
  EXPECT_GT(SaveCuts, 0) << "no cut reached the save: the calls were not seen";
  const int CutStates = SaveCuts + PutBackCuts;
  RecordProperty("cut_states", CutStates);
  RecordProperty("settles", States);
  printf("[ cut sweep ] %s: %d cut states (%d of the save, %d of its put back), %d settles\n",
         PairName(GetParam()).c_str(), CutStates, SaveCuts, PutBackCuts, States);
  std::string Shown;
  for (size_t I = 0; I < Failures.size() && I < 12; ++I)
    Shown += "\n  " + Failures[I];
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " of " << States << " settles went wrong:" << Shown;
}

INSTANTIATE_TEST_SUITE_P(Lengths, CutSweep, ::testing::ValuesIn(Pairs()),
                         [](const ::testing::TestParamInfo<TPair> &I) { return PairName(I.param); });

}  // namespace
