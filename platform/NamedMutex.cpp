/*
 * Gives a named lock shared between processes, using flock on a private file in the runtime
 * folder. The constructor opens or creates the file. Wait polls for the exclusive lock until its
 * timeout, Release drops the lock, and the destructor releases it and closes the file. A flock
 * lock belongs to the open file, so two objects with one name contend even within one process.
 */
#include "platform/NamedMutex.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/OwnFolders.h"
#include "platform/SysUtils.h"

namespace kv {

// The folder holds locks and sockets that other users must not reach.
std::string RuntimeFolder() { return OwnFolder(TOwnBase::Runtime); }

// A file name for any mutex name: "\" (as in "Local\x") and other bytes
// outside a safe set are written as %HH.
static std::string FileNameFor(const std::string &Name) {
  std::string out;
  for (unsigned char c : Name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.')
      out += static_cast<char>(c);
    else
      out += Format("%%%02X", c);
  }
  // For example, "Local\x" becomes "mutex-Local%5Cx.lock".
  return "mutex-" + out + ".lock";
}

TNamedMutex::TNamedMutex(const std::string &Name) {
  FPath = RuntimeFolder() + "/" + FileNameFor(Name);
  // When the open fails, FFd stays negative and Wait returns false every time.
  FFd = open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

TNamedMutex::~TNamedMutex() {
  Release();
  if (FFd >= 0)
    close(FFd);
}

bool TNamedMutex::Wait(unsigned TimeoutMs) {
  if (FFd < 0)
    return false;
  // An object that already holds the lock returns at once and does not lock again.
  if (FHeld)
    return true;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (flock(FFd, LOCK_EX | LOCK_NB) == 0) {
      FHeld = true;
      return true;
    }
    // EINTR is retried like a busy lock; any other error ends the wait.
    if (errno != EWOULDBLOCK && errno != EINTR)
      return false;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds since start: a start of 5.900 s and a now of 6.050 s give (1e9 - 850e6) / 1e6 =
    // 150.
    long long elapsed = ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec)) / 1000000;
    // A TimeoutMs of 0 makes exactly one attempt.
    if (elapsed >= static_cast<long long>(TimeoutMs))
      return false;
    long long left = static_cast<long long>(TimeoutMs) - elapsed;
    // Sleeps at most 10 ms and never past the deadline: with 4 ms left, it sleeps 4 ms.
    struct timespec nap = {0, static_cast<long>((left < 10 ? left : 10) * 1000000)};
    nanosleep(&nap, nullptr);
  }
}

void TNamedMutex::Release() {
  if (FHeld && FFd >= 0)
    flock(FFd, LOCK_UN);
  FHeld = false;
}

}  // namespace kv
