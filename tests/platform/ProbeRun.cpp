/*
 * Runs the save probe as a child process and picks apart the strace output it leaves. RunProbe
 * forks and execs the probe, under strace when options are given, with the given environment set
 * in the child only. ReadSteps turns a trace file into the calls between the probe's begin and end
 * marks. The line parsers then answer questions about each call: where it wrote, whether it
 * synced, whether it succeeded. KeptName and RealPath build names to compare with traced paths,
 * and TScopedEnv changes this process's own environment for a scope.
 */
#include "tests/platform/ProbeRun.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

namespace {

std::string ProbePath() {
  return std::string(KV_TEST_BIN_DIR) + "/save_probe";
}

}  // namespace

bool HaveStrace() {
  return access("/usr/bin/strace", X_OK) == 0;
}

std::string Pattern(char Tag, size_t Size) {
  std::string S(Size, Tag);
  // Every 97th byte becomes a letter that cycles a..z: byte 0 is 'a', byte 97 is 'b', and byte
  // 2522 (26 × 97) is 'a' again.
  for (size_t I = 0; I < Size; I += 97)
    S[I] = static_cast<char>('a' + (I / 97) % 26);
  return S;
}

TRun RunProbe(const std::vector<std::string> &Strace, const std::vector<std::string> &ProbeArgs,
              const std::map<std::string, std::string> &Env) {
  std::vector<std::string> Args;
  if (!Strace.empty()) {
    Args = {"strace", "-qq"};
    Args.insert(Args.end(), Strace.begin(), Strace.end());
    // "--" ends strace's options, so the probe's own flags are not read as strace's.
    Args.push_back("--");
  }
  Args.push_back(ProbePath());
  Args.insert(Args.end(), ProbeArgs.begin(), ProbeArgs.end());
  // Argv points into the strings of Args, so Args must stay alive until execvp.
  std::vector<char *> Argv;
  for (auto &A : Args)
    Argv.push_back(A.data());
  Argv.push_back(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    for (const auto &[Name, Value] : Env)
      setenv(Name.c_str(), Value.c_str(), 1);
    // Only stderr is silenced; strace's -o output goes to its own file and is unaffected.
    const int Null = open("/dev/null", O_WRONLY);
    dup2(Null, 2);
    execvp(Argv[0], Argv.data());
    // _exit with 127 when exec fails, so the forked child runs none of the parent's exit handlers.
    _exit(127);
  }
  TRun R;
  int Status = 0;
  // A failed fork or wait returns the default TRun: Exited false, Code -1, Signal 0.
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid)
    return R;
  R.Exited = WIFEXITED(Status);
  // A probe killed by SIGKILL gives Exited false, Code -1, Signal 9.
  R.Code = R.Exited ? WEXITSTATUS(Status) : -1;
  R.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
  return R;
}

std::vector<std::string> PlainArgs() {
  // An ordinary user is plain already, and could not set root's powers aside.
  if (geteuid() == 0)
    return {"--plain"};
  return {};
}

std::vector<TStep> ReadSteps(const std::string &TraceFile) {
  std::ifstream In(TraceFile);
  std::map<std::string, int> Count;
  std::vector<TStep> Steps;
  bool Inside = false;
  for (std::string Line; std::getline(In, Line);) {
    const size_t Paren = Line.find('(');
    // Skips lines that do not start with a lower-case call name, such as strace's "+++" and "---"
    // lines.
    if (Paren == std::string::npos || Paren == 0 || !std::islower(static_cast<unsigned char>(Line[0])))
      continue;
    const std::string Name = Line.substr(0, Paren);
    // Counts every call, including those before the begin mark, so Nth matches strace's when=
    // numbering over the whole run.
    const int Nth = ++Count[Name];
    if (Line.rfind("write(-1, \"kv-save-begin\"", 0) == 0) {
      Inside = true;
      continue;
    }
    if (!Inside)
      continue;
    Steps.push_back({Name, Nth, Line});
    // The end mark is kept as the last step; a run killed before the mark yields every step to the
    // end of the file.
    if (Line.rfind("write(-1, \"kv-save-end\"", 0) == 0)
      break;
  }
  return Steps;
}

// For example, openat(AT_FDCWD, "a,b", O_RDONLY) = 3 gives AT_FDCWD, "a,b" with its quotes, and
// O_RDONLY.
std::vector<std::string> Arguments(const std::string &Line) {
  std::vector<std::string> Out;
  size_t At = Line.find('(');
  if (At == std::string::npos)
    return Out;
  std::string Arg;
  int Depth = 0;
  for (++At; At < Line.size(); ++At) {
    const char C = Line[At];
    if (C == '"') {
      // A string, with its escapes, whatever it holds.
      Arg += C;
      for (++At; At < Line.size() && Line[At] != '"'; ++At) {
        // An escaped character is copied with its backslash, so an escaped quote does not end the
        // string.
        if (Line[At] == '\\' && At + 1 < Line.size())
          Arg += Line[At++];
        Arg += Line[At];
      }
      if (At < Line.size())
        Arg += '"';
      continue;
    }
    // Under -y, strace prints a descriptor as 3</path> or AT_FDCWD</path>, so a '<' after a digit
    // or 'D' begins a path.
    if (C == '<' && !Arg.empty() &&
        (std::isdigit(static_cast<unsigned char>(Arg.back())) || Arg.back() == 'D')) {
      // A descriptor's path: taken whole, whatever it holds.
      const size_t End = Line.find('>', At);
      if (End == std::string::npos)
        break;
      Arg += Line.substr(At, End + 1 - At);
      At = End;
      continue;
    }
    if (C == '(' || C == '[' || C == '{')
      ++Depth;
    // The post-decrement means only a closing bracket at depth 0 ends the argument list.
    if ((C == ')' || C == ']' || C == '}') && Depth-- == 0) {
      Out.push_back(Arg);
      break;
    }
    if (C == ',' && Depth == 0) {
      Out.push_back(Arg);
      Arg.clear();
      while (At + 1 < Line.size() && Line[At + 1] == ' ')
        ++At;
      continue;
    }
    Arg += C;
  }
  return Out;
}

std::optional<std::string> FdPath(const std::string &Arg) {
  size_t At = 0;
  while (At < Arg.size() && std::isdigit(static_cast<unsigned char>(Arg[At])))
    ++At;
  // "3</tmp/x>" gives "/tmp/x"; "AT_FDCWD</x>" gives nullopt because it has no leading digits.
  if (At == 0 || At >= Arg.size() || Arg[At] != '<')
    return std::nullopt;
  const size_t End = Arg.find('>', At);
  if (End == std::string::npos)
    return std::nullopt;
  return Arg.substr(At + 1, End - At - 1);
}

std::string PathOfArgument(const TStep &Step, size_t Index) {
  const std::vector<std::string> Args = Arguments(Step.Line);
  if (Index >= Args.size())
    return "";
  return FdPath(Args[Index]).value_or("");
}

bool Succeeded(const TStep &Step) {
  // Takes the result after the last ") = "; "-1 EIO" and "?" (unfinished) count as failures.
  const size_t At = Step.Line.rfind(") = ");
  return At != std::string::npos && At + 4 < Step.Line.size() && Step.Line[At + 4] != '-' &&
         Step.Line[At + 4] != '?';
}

bool Syncs(const TStep &Step) {
  return Step.Name == "fsync" || Step.Name == "fdatasync";
}

bool WritesInto(const TStep &Step, const std::string &Path) {
  static const std::set<std::string> First = {"write",    "pwrite64",  "writev",  "pwritev",
                                              "pwritev2", "ftruncate", "sendfile"};
  if (First.count(Step.Name))
    return PathOfArgument(Step, 0) == Path;
  // These calls take the descriptor they write into third.
  if (Step.Name == "copy_file_range" || Step.Name == "splice")
    return PathOfArgument(Step, 2) == Path;
  return false;
}

std::string KeptName(const struct stat &St) {
  char Buf[48];
  // Two 16-digit hex numbers, a dash and a NUL need 34 bytes, well within 48.
  snprintf(Buf, sizeof Buf, "%llx-%llx", static_cast<unsigned long long>(St.st_dev),
           static_cast<unsigned long long>(St.st_ino));
  return Buf;
}

std::string RealPath(const std::string &Path) {
  char Buf[PATH_MAX];
  return realpath(Path.c_str(), Buf) ? std::string(Buf) : Path;
}

TScopedEnv::TScopedEnv(const char *Name, const std::string &Value) : FName(Name) {
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  if (const char *Old = std::getenv(Name))
    FOld = Old;
  setenv(Name, Value.c_str(), 1);
}

TScopedEnv::~TScopedEnv() {
  if (FOld)
    setenv(FName.c_str(), FOld->c_str(), 1);
  else
    unsetenv(FName.c_str());
}

}  // namespace kvtest
