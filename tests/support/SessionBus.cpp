/*
 * Starts a private dbus-daemon and a private Xvfb as child processes through one fork-and-exec
 * helper. Each program prints its bus address or display number on a pipe, and the helper reads
 * that line. The result is then exported as DBUS_SESSION_BUS_ADDRESS or DISPLAY, so later
 * connections in this process and its children use the private server. Bus queries go through
 * kv::SessionBus and poll every 20 ms up to a limit. Teardown kills the other name owners before
 * ending the daemon. Introspect asks from a separate dbus-send process and parses its XML.
 */
#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QXmlStreamReader>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/automation/Automation.h"
#include "platform/automation/Bus.h"

namespace kvtest {

namespace {

// Runs Argv with its output on a pipe, tied to our life; returns the first
// line it writes there (empty on failure).
pid_t SpawnReadingLine(std::vector<std::string> Argv, std::string &Line, const std::string &FdArg) {
  // The write end stays open in the child across exec, and the child reports on it; the parent
  // reads only up to the first newline.
  int P[2];
  if (pipe(P) != 0)
    return -1;
  // Each "{fd}" becomes FdArg plus the write end's number: with fd 7, dbus-daemon gets
  // "--print-address=7", while Xvfb, with an empty FdArg, gets "-displayfd" "7".
  for (auto &A : Argv)
    if (A == "{fd}")
      A = FdArg + std::to_string(P[1]);
  const pid_t Pid = fork();
  if (Pid == 0) {
    // The child is sent SIGKILL when the parent dies, so an aborted test leaves no server running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(P[0]);
    std::vector<char *> Args;
    for (auto &A : Argv)
      Args.push_back(A.data());
    Args.push_back(nullptr);
    execvp(Args[0], Args.data());
    _exit(127);
  }
  // The parent drops its copy of the write end, so the read loop sees end-of-file if exec fails
  // and the child exits at once.
  close(P[1]);
  Line.clear();
  char C;
  while (read(P[0], &C, 1) == 1 && C != '\n')
    Line += C;
  close(P[0]);
  // Nothing read means the program was missing or silent: the child is killed and reaped and -1
  // returned, so Started() is false. A failed fork also returns -1 here.
  if (Pid > 0 && Line.empty()) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    return -1;
  }
  return Pid;
}

}  // namespace

PrivateBus::PrivateBus() {
  std::string Line;
  FPid = SpawnReadingLine({"dbus-daemon", "--session", "--nofork", "--nopidfile", "{fd}"}, Line, "--print-address=");
  if (FPid > 0) {
    FAddress = Line;
    setenv("DBUS_SESSION_BUS_ADDRESS", FAddress.c_str(), 1);
  }
}

PrivateBus::~PrivateBus() {
  if (FPid <= 0)
    return;
  // Every name owner other than this process and the daemon itself is killed first, so servers the
  // test started do not outlive their bus.
  QDBusConnection Bus = kv::SessionBus();
  if (Bus.isConnected() && Bus.interface()) {
    const QStringList Names = Bus.interface()->registeredServiceNames().value();
    for (const QString &N : Names) {
      const uint Pid = Bus.interface()->servicePid(N).value();
      if (Pid > 0 && pid_t(Pid) != getpid() && pid_t(Pid) != FPid)
        kill(pid_t(Pid), SIGKILL);
    }
  }
  Stop();
}

// FPid is reset so that a second Stop, or the destructor after Stop, does nothing.
void PrivateBus::Stop() {
  if (FPid <= 0)
    return;
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

pid_t PrivateBus::OwnerPid(const std::string &Name) {
  QDBusConnection Bus = kv::SessionBus();
  if (!Bus.isConnected() || !Bus.interface())
    return 0;
  // A name without an owner gives an invalid reply, reported as 0.
  const QDBusReply<uint> R = Bus.interface()->servicePid(QString::fromStdString(Name));
  return R.isValid() ? pid_t(R.value()) : 0;
}

// A LimitMs of 0 or less returns false without asking the bus.
bool PrivateBus::WaitNameGone(const std::string &Name, int LimitMs) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
  while (std::chrono::steady_clock::now() < End) {
    if (OwnerPid(Name) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// For example, 2 screens with "1024x768" give "-screen 0 1024x768x24 -screen 1 320x200x24"; a
// display number 5 read back becomes the name ":5".
VirtualDisplay::VirtualDisplay(int Screens, const std::string &FirstScreen) {
  std::vector<std::string> Argv = {"Xvfb", "-displayfd", "{fd}", "-screen", "0", FirstScreen + "x24"};
  for (int I = 1; I < Screens; ++I)
    Argv.insert(Argv.end(), {"-screen", std::to_string(I), "320x200x24"});
  Argv.insert(Argv.end(), {"-nolisten", "tcp"});
  std::string Line;
  FPid = SpawnReadingLine(Argv, Line, "");
  if (FPid > 0) {
    FName = ":" + Line;
    setenv("DISPLAY", FName.c_str(), 1);
  }
}

VirtualDisplay::~VirtualDisplay() {
  if (FPid <= 0)
    return;
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
}

std::string Missing(const VirtualDisplay &Display, const PrivateBus &Bus) {
  // The display is checked first, so with neither started the text is "no Xvfb".
  return !Display.Started() ? "no Xvfb" : !Bus.Started() ? "no dbus-daemon" : "";
}

bool ProcessGone(pid_t Pid) { return kv::ProcessEnded(long(Pid)); }

// Unlike WaitNameGone, the process is checked before the deadline is, so a process already gone
// gives true even with a limit of 0.
bool WaitProcessGone(pid_t Pid, int LimitMs) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
  while (!ProcessGone(Pid)) {
    if (std::chrono::steady_clock::now() >= End)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The default Pid of 0 does nothing; a process already ended is not signalled.
KillAtEnd::~KillAtEnd() {
  if (FPid > 0 && !ProcessGone(FPid))
    kill(FPid, SIGKILL);
}

Introspection Introspect(const std::string &Dest, const std::string &Path) {
  Introspection Out;
  QProcess P;
  P.start("dbus-send", {"--session", "--print-reply=literal", QString::fromStdString("--dest=" + Dest),
                        QString::fromStdString(Path), "org.freedesktop.DBus.Introspectable.Introspect"});
  // A time-out after 20 s or a non-zero exit leaves Answered false and both lists empty.
  if (!P.waitForFinished(20000) || P.exitCode() != 0)
    return Out;
  Out.Answered = true;
  QXmlStreamReader X(P.readAllStandardOutput());
  bool Ours = false;
  std::string Method;
  int Depth = 0;
  // Depth counts open elements: the root node is depth 1, so only its direct child nodes, at depth
  // 2, are listed. Arguments count only inside a method of the automation interface; for example,
  // <arg direction="out" name="r" type="s"/> is stored as "out:r:s". operator[] records a method
  // even when it has no arguments.
  while (!X.atEnd()) {
    const auto T = X.readNext();
    if (T == QXmlStreamReader::StartElement) {
      ++Depth;
      const auto Name = X.name();
      const auto A = X.attributes();
      if (Name == QLatin1String("interface"))
        Ours = A.value("name") == QLatin1String("org.korvandel.Automation");
      else if (Name == QLatin1String("method") && Ours)
        Out.Methods[Method = A.value("name").toString().toStdString()];
      else if (Name == QLatin1String("arg") && Ours && !Method.empty())
        Out.Methods[Method].push_back((A.value("direction") == QLatin1String("out") ? "out:" : "") +
                                      A.value("name").toString().toStdString() + ":" +
                                      A.value("type").toString().toStdString());
      else if (Name == QLatin1String("node") && Depth == 2)
        Out.Nodes.push_back(A.value("name").toString().toStdString());
    } else if (T == QXmlStreamReader::EndElement) {
      --Depth;
      if (X.name() == QLatin1String("interface"))
        Ours = false;
      if (X.name() == QLatin1String("method"))
        Method.clear();
    }
  }
  return Out;
}

}  // namespace kvtest
