/*
 * Runs the current gtest test again in a fresh child of the same executable and collects its
 * verdict and output. The constructor builds the child's arguments, environment and an unlinked
 * output file before forking, so the child only redirects descriptors and calls execve. Passed
 * then polls waitpid up to a limit, kills a child still running, and reads back everything the
 * child wrote into that file. AsanOptionsForX serves both ForX children and SanitizerTripsOnX,
 * while Spawn and ExitOf run a function in a plain fork and report how it ended.
 */
#include "tests/support/ChildTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Poll.h"

extern char **environ;

namespace kvtest {

std::string AsanOptionsForX(const std::string &Options) {
  std::string Relaxed = Options;
  const std::string Strict = "strict_string_checks=1";
  // Only the first occurrence is replaced: "a=1:strict_string_checks=1" becomes
  // "a=1:strict_string_checks=0", and options without the strict setting come back unchanged.
  if (const auto At = Relaxed.find(Strict); At != std::string::npos)
    Relaxed.replace(At, Strict.size(), "strict_string_checks=0");
  return Relaxed;
}

bool SanitizerTripsOnX() {
  const char *Options = getenv("ASAN_OPTIONS");
  // False when ASAN_OPTIONS is unset; otherwise true only if the rewrite changed it, that is, it
  // held strict_string_checks=1.
  return Options && AsanOptionsForX(Options) != Options;
}

namespace {

// This process's environment with Changes made, as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const ChildChanges &Changes) {
  std::map<std::string, std::string> Env;
  // Entries without '=' are dropped, a later duplicate name overwrites an earlier one, and the map
  // sorts the result by name.
  for (char **E = environ; *E; ++E) {
    const std::string Entry = *E;
    if (const auto Eq = Entry.find('='); Eq != std::string::npos)
      Env[Entry.substr(0, Eq)] = Entry.substr(Eq + 1);
  }
  // The child's selection is its own, and it reports to us alone.
  for (const char *Name :
       {"GTEST_OUTPUT", "GTEST_FILTER", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
    Env.erase(Name);
  // Unset runs before Set, so a name in both ends up with Set's value, and the ForX rewrite below
  // also covers an ASAN_OPTIONS supplied through Set.
  for (const std::string &Name : Changes.Unset)
    Env.erase(Name);
  for (const auto &[Name, Value] : Changes.Set)
    Env[Name] = Value;
  if (const auto Asan = Env.find("ASAN_OPTIONS"); Changes.ForX && Asan != Env.end())
    Asan->second = AsanOptionsForX(Asan->second);
  std::vector<std::string> Entries;
  for (const auto &[Name, Value] : Env)
    Entries.push_back(Name + "=" + Value);
  return Entries;
}

// The pointers point into the buffers of Strings, so Strings must outlive the result and stay
// unchanged; the trailing null ends the array as execve requires.
std::vector<char *> Pointers(std::vector<std::string> &Strings) {
  std::vector<char *> P;
  for (std::string &S : Strings)
    P.push_back(S.data());
  P.push_back(nullptr);
  return P;
}

}  // namespace

ThisTestInChild::ThisTestInChild(const ChildChanges &Changes) {
  const testing::TestInfo *Self = testing::UnitTest::GetInstance()->current_test_info();
  const std::string Filter = std::string(Self->test_suite_name()) + "." + Self->name();
  // The absolute path of the running executable, so execve needs no PATH search.
  std::vector<std::string> Args = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=" + Filter};
  std::vector<std::string> Env = ChildEnvironment(Changes);
  // Everything the child needs is made before the fork: this process may
  // have threads, and only the plainest calls are safe after it.
  std::vector<char *> Argv = Pointers(Args), Envp = Pointers(Env);
  std::string OutputPath = (std::filesystem::temp_directory_path() / "kvtest-child-XXXXXX").string();
  FOutputFd = mkostemp(OutputPath.data(), O_CLOEXEC);
  // FPid stays -1 here, so Passed reports that the child could not be started.
  if (FOutputFd < 0)
    return;
  // Only the descriptor keeps the file now, and the child inherits it through fork; no name is
  // left behind.
  unlink(OutputPath.c_str());
  const int NullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  FPid = fork();
  if (FPid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (NullFd >= 0)
      dup2(NullFd, STDIN_FILENO);
    // The copies dup2 makes on 1 and 2 lack close-on-exec, so they survive execve while the
    // originals close.
    dup2(FOutputFd, STDOUT_FILENO);
    dup2(FOutputFd, STDERR_FILENO);
    execve(Argv[0], Argv.data(), Envp.data());
    // Reached only when execve fails; _exit skips exit handlers and buffered stdio copied from the
    // parent, and 127 counts as a failure in Passed.
    _exit(127);
  }
  if (NullFd >= 0)
    close(NullFd);
}

ThisTestInChild::~ThisTestInChild() {
  // FFinished means Passed already reaped the child, so it is neither killed nor waited for twice.
  if (FPid > 0 && !FFinished) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FOutputFd >= 0)
    close(FOutputFd);
}

bool ThisTestInChild::Passed(int LimitMs) {
  // Repeated calls return the first verdict without waiting again.
  if (FFinished)
    return FPassed;
  if (FPid <= 0) {
    FFinished = true;
    FOutput = "the child could not be started";
    return false;
  }
  int Status = 0;
  // WNOHANG keeps each poll from blocking; Status is filled only by the call that reaps the child.
  const bool Ended = PollUntil([&] { return waitpid(FPid, &Status, WNOHANG) == FPid; }, LimitMs);
  if (!Ended) {
    kill(FPid, SIGKILL);
    // Reaps the killed child so no zombie remains; Ended being false keeps FPassed false.
    waitpid(FPid, nullptr, 0);
  }
  FFinished = true;
  FPassed = Ended && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  char Buffer[65536];
  // pread ignores the file offset the child's writes moved, reading from the start, because
  // FOutput is empty on this only pass; it stops at end of file or an error.
  for (ssize_t N; (N = pread(FOutputFd, Buffer, sizeof Buffer, off_t(FOutput.size()))) > 0;)
    FOutput.append(Buffer, size_t(N));
  if (!Ended)
    FOutput += "\n(killed: still running after " + std::to_string(LimitMs) + " ms)";
  else if (WIFSIGNALED(Status))
    FOutput += "\n(ended by signal " + std::to_string(WTERMSIG(Status)) + ")";
  return FPassed;
}

void ExpectPasses(ThisTestInChild &Child, int LimitMs) {
  EXPECT_TRUE(Child.Passed(LimitMs)) << Child.Output();
}

pid_t Spawn(const std::function<int()> &Work) {
  const pid_t Pid = fork();
  if (Pid == 0)
    _exit(Work());
  return Pid;
}

int ExitOf(pid_t Pid) {
  int Status = 0;
  if (Pid <= 0 || waitpid(Pid, &Status, 0) != Pid)
    return -1;
  // A normal exit gives its code; a signal such as SIGKILL (9) gives 137.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

}  // namespace kvtest
