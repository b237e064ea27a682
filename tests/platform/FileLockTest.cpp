// The locks on a saved file, as the modules of one process share them: the
// program and each library it loads carry their own copy of the platform
// layer, yet a thread holding a file in one is held through in another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/FileHolds.h"
#include "platform/FileLock.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TestEnv.h"

namespace {

using TProbeLock = int (*)(const char *, int, int (*)(void *), void *);

// A deadlock ends the child here rather than hanging the test.
constexpr unsigned ChildLimitSeconds = 10;

struct TProbe {
  TProbe() : Handle(dlopen(LOCK_PROBE, RTLD_NOW | RTLD_LOCAL)) {
    if (Handle)
      Lock = reinterpret_cast<TProbeLock>(dlsym(Handle, "LockProbe_Lock"));
  }
  ~TProbe() {
    if (Handle)
      dlclose(Handle);
  }
  TProbe(const TProbe &) = delete;
  TProbe &operator=(const TProbe &) = delete;
  void *Handle;
  TProbeLock Lock = nullptr;
};

// What the program's own copy of the layer does inside the library's lock.
struct TInner {
  const char *Path;
  bool Exclusive;
};
int LockInProgram(void *Arg) {
  const auto *In = static_cast<const TInner *>(Arg);
  const int Fd = open(In->Path, O_RDONLY | O_CLOEXEC);
  const kv::TFileLock Lock(Fd, In->Exclusive);
  const int Held = Lock.Held() ? 1 : 0;
  close(Fd);
  return Held;
}

TEST(FileLockAcrossModules, ANestedLockInAnotherModuleIsHeldThrough) {
  const struct {
    const char *Name;
    bool ProgramFirst;  // else the library takes the outer lock
    bool OuterExclusive, InnerExclusive;
    int Expected;  // 1 held through, 0 refused
  } Rows[] = {
      {"program, then library, both exclusive", true, true, true, 1},
      {"program, then library, both shared", true, false, false, 1},
      {"program shared, then library exclusive", true, false, true, 0},
      {"library, then program, both exclusive", false, true, true, 1},
      {"library shared, then program exclusive", false, false, true, 0},
  };
  kvtest::IsolatedEnv Env;
  // All rows at once, each with a file of its own, so that rows that
  // deadlock cost one time limit.
  std::vector<pid_t> Children;
  for (const auto &Row : Rows) {
    const std::string File = Env / Row.Name;
    kvtest::WriteFile(File, "x");
    // 10 + the probe's result, so that each way out says what went wrong.
    Children.push_back(kvtest::Spawn([&] {
      alarm(ChildLimitSeconds);
      TProbe Probe;
      if (!Probe.Lock)
        return 2;
      if (!Row.ProgramFirst) {
        TInner In{File.c_str(), Row.InnerExclusive};
        return 10 + Probe.Lock(File.c_str(), Row.OuterExclusive, LockInProgram, &In);
      }
      const int Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
      const kv::TFileLock Outer(Fd, Row.OuterExclusive);
      if (!Outer.Held())
        return 3;
      return 10 + Probe.Lock(File.c_str(), Row.InnerExclusive, nullptr, nullptr);
    }));
  }
  for (size_t I = 0; I < Children.size(); ++I) {
    const int Exit = kvtest::ExitOf(Children[I]);
    EXPECT_EQ(Exit, 10 + Rows[I].Expected) << Rows[I].Name << (Exit == 128 + SIGALRM ? ": deadlocked" : "");
  }
}

// Another thread still waits for a file this one holds, whichever module
// either goes through.
TEST(FileLockAcrossModules, AnotherThreadWaitsForTheHolder) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "held";
  kvtest::WriteFile(File, "x");
  TProbe Probe;
  ASSERT_NE(Probe.Lock, nullptr) << dlerror();
  std::atomic<bool> Got{false};
  std::thread Other;
  {
    const int Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
    const kv::TFileLock Outer(Fd, true);
    ASSERT_TRUE(Outer.Held());
    Other = std::thread([&] { Got = Probe.Lock(File.c_str(), 1, nullptr, nullptr) == 1; });
    // However long the other thread is given, it does not get the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Got);
    close(Fd);
  }
  Other.join();
  EXPECT_TRUE(Got);
}

// The table's names are the program's alone: a library offers none of its
// own, and still unloads once it has used the program's.
TEST(FileLockAcrossModules, OnlyTheProgramOffersItsTable) {
  EXPECT_NE(dlsym(RTLD_DEFAULT, kv::EnterFileHoldName), nullptr);
  EXPECT_NE(dlsym(RTLD_DEFAULT, kv::LeaveFileHoldName), nullptr);
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "held";
  kvtest::WriteFile(File, "x");
  {
    TProbe Probe;
    ASSERT_NE(Probe.Lock, nullptr) << dlerror();
    EXPECT_EQ(Probe.Lock(File.c_str(), 1, nullptr, nullptr), 1);
    EXPECT_EQ(dlsym(Probe.Handle, kv::EnterFileHoldName), nullptr);
    EXPECT_EQ(dlsym(Probe.Handle, kv::LeaveFileHoldName), nullptr);
  }
  EXPECT_EQ(dlopen(LOCK_PROBE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
}

}  // namespace
