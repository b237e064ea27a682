#pragma once
// Running the save probe (SaveProbe.cpp) under strace and reading back what
// it did, for the tests that fault a save at the system-call layer.
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kvtest {

bool HaveStrace();

// Several 64 KiB blocks, so that a copy takes several calls, and a pattern
// that tells the contents apart at every byte.
std::string Pattern(char Tag, size_t Size);

struct TRun {
  bool Exited = false;
  int Code = -1;
  int Signal = 0;
};

// Runs the probe, under strace with Strace's options when there are any,
// with the environment given.
TRun RunProbe(const std::vector<std::string> &Strace, const std::vector<std::string> &ProbeArgs,
              const std::map<std::string, std::string> &Env);

// What the probe needs to save as an ordinary user: root's powers over files
// set aside where it has them.
std::vector<std::string> PlainArgs();

// One system call of the save: its name, which call of that name it is in
// the whole run (strace counts each name apart), and its line in the trace.
struct TStep {
  std::string Name;
  int Nth = 0;
  std::string Line;
};

// The calls between the probe's two marks, in order; the end mark is last.
std::vector<TStep> ReadSteps(const std::string &TraceFile);

// The arguments of a traced call, split at its top level.
std::vector<std::string> Arguments(const std::string &Line);
// The path strace -y prints for a descriptor argument, if Arg is one.
std::optional<std::string> FdPath(const std::string &Arg);
// The path of a descriptor argument of Step, or "".
std::string PathOfArgument(const TStep &Step, size_t Index);
// Whether the call succeeded (returned 0 or more).
bool Succeeded(const TStep &Step);

// Whether the call syncs a file or folder to the disk.
bool Syncs(const TStep &Step);
// Whether the call changes what the file at Path (as strace -y prints it)
// holds.
bool WritesInto(const TStep &Step, const std::string &Path);

// The name of the kept copy of the file St: "<dev>-<ino>" in lower-case hex.
std::string KeptName(const struct stat &St);
// The path with every link resolved, as strace -y prints it.
std::string RealPath(const std::string &Path);

// Sets an environment variable for a scope and restores what it was.
class TScopedEnv {
public:
  TScopedEnv(const char *Name, const std::string &Value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv &) = delete;
  TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace kvtest
