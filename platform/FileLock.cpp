#include "platform/FileLock.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/SaveRule.h"
#include "platform/SavedFile.h"

namespace kv {

namespace {

// The files this process holds locked, by thread: flock locks of two
// descriptors of one file exclude each other even in one process, so a lock
// taken inside another of the same thread must not be asked of the system.
struct THold {
  std::thread::id Thread;
  bool Exclusive;
};
// Compared by hand: comparing pairs would bring in a unique symbol that keeps
// a site library linking this mapped.
struct TFileKey {
  dev_t Dev;
  ino_t Ino;
  bool operator<(const TFileKey &O) const { return Dev != O.Dev ? Dev < O.Dev : Ino < O.Ino; }
};
std::mutex HoldsLock;
std::condition_variable HoldsFreed;
std::map<TFileKey, THold> Holds;

}  // namespace

TFileLock::TFileLock(int Fd, bool Exclusive) {
  struct stat St;
  if (fstat(Fd, &St) != 0)
    return;
  FDev = St.st_dev;
  FIno = St.st_ino;
  const TFileKey Key{FDev, FIno};
  const auto Me = std::this_thread::get_id();
  std::unique_lock<std::mutex> G(HoldsLock);
  for (;;) {
    const auto I = Holds.find(Key);
    if (I == Holds.end())
      break;
    if (I->second.Thread == Me) {
      if (Exclusive && !I->second.Exclusive) {
        errno = EDEADLK;
        return;
      }
      // Held through the outer lock: nothing to take or give back here.
      FHeld = true;
      return;
    }
    HoldsFreed.wait(G);
  }
  Holds[Key] = THold{Me, Exclusive};
  G.unlock();
  FFd = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  int Got = -1;
  if (FFd >= 0)
    while ((Got = flock(FFd, Exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
    }
  if (Got == 0) {
    FHeld = true;
    return;
  }
  const int Why = errno;
  if (FFd >= 0)
    close(FFd);
  FFd = -1;
  G.lock();
  Holds.erase(Key);
  HoldsFreed.notify_all();
  // A file system that keeps no locks (ENOLCK: a network share without its
  // lock service) is read and written as before there were any.
  FHeld = Why == ENOLCK || Why == EOPNOTSUPP;
  errno = Why;
}

TFileLock::~TFileLock() {
  if (FFd < 0)
    return;
  std::lock_guard<std::mutex> G(HoldsLock);
  (void)!flock(FFd, LOCK_UN);
  close(FFd);
  Holds.erase(TFileKey{FDev, FIno});
  HoldsFreed.notify_all();
}

TRewriteLock::TRewriteLock(const std::string &Path, int CreateMode) {
  for (int Try = 0; Try < 64; ++Try) {
    const int Fd = OpenForSave(Path, O_RDONLY, CreateMode);
    if (Fd < 0)
      return;
    auto Lock = std::make_unique<TFileLock>(Fd, true);
    if (!Lock->Held()) {
      const int Why = errno;
      close(Fd);
      errno = Why;
      return;
    }
    // A save that replaced the file while this waited: the new one is locked.
    const int Now = OpenForSave(Path, O_PATH);
    struct stat A, B;
    const bool Same = Now >= 0 && fstat(Fd, &A) == 0 && fstat(Now, &B) == 0 && SameFile(A, B);
    if (Now >= 0)
      close(Now);
    if (Same) {
      FFd = Fd;
      FLock = std::move(Lock);
      return;
    }
    Lock.reset();
    close(Fd);
  }
  errno = EAGAIN;
}

bool TRewriteLock::Read(std::string &Data) const { return ReadSavedFile(FFd, Data); }

TRewriteLock::~TRewriteLock() {
  FLock.reset();
  if (FFd >= 0)
    close(FFd);
}

}  // namespace kv
