#pragma once
// The current test run again in a child process of the same program, for what
// is fixed when a process starts: the platform, the display scale, the fonts,
// the sanitizer's options.
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvtest {

// The sanitizer's options for a program that talks to an X server: the X
// keyboard library hands strndup buffers without a final NUL, which strict
// string checks report, so such a program runs without them.
std::string AsanOptionsForX(const std::string &Options);
// This process runs with sanitizer options that X would trip.
bool SanitizerTripsOnX();

// What the child's environment changes from this process's.
struct ChildChanges {
  std::map<std::string, std::string> Set;
  std::vector<std::string> Unset;
  // The child talks to an X server: its sanitizer options pass through
  // AsanOptionsForX.
  bool ForX = false;
};

// Generous, as the child starts a whole program beside other work.
constexpr int ChildLimitMs = 80000;

// Starts the child at once, with only the current test selected and no
// report file or sharding of its own; its standard output and error go into
// Output(). Several may run at a time. A child still running when the object
// goes is killed, as it is when this process dies.
class ThisTestInChild {
public:
  explicit ThisTestInChild(const ChildChanges &Changes);
  ~ThisTestInChild();
  ThisTestInChild(const ThisTestInChild &) = delete;
  ThisTestInChild &operator=(const ThisTestInChild &) = delete;
  // Waits for its end, killing it at the limit; true when its test passed.
  bool Passed(int LimitMs = ChildLimitMs);
  // What it wrote, once Passed has returned.
  const std::string &Output() const { return FOutput; }

private:
  pid_t FPid = -1;
  int FOutputFd = -1;
  bool FFinished = false, FPassed = false;
  std::string FOutput;
};

// A test failure, with the child's output, unless it passes.
void ExpectPasses(ThisTestInChild &Child, int LimitMs = ChildLimitMs);

// Runs Work in a forked child of this process, which exits with what Work
// returns; the child's process id.
pid_t Spawn(const std::function<int()> &Work);
// Waits for the child Pid: its exit status, or 128 plus the signal that
// ended it; -1 when it cannot be waited for.
int ExitOf(pid_t Pid);

}  // namespace kvtest
