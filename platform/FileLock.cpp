#include "platform/FileLock.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/FileHolds.h"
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
  unsigned long long Dev, Ino;
  bool operator<(const TFileKey &O) const { return Dev != O.Dev ? Dev < O.Dev : Ino < O.Ino; }
};
struct THoldTable {
  std::mutex Lock;
  std::condition_variable Freed;
  std::map<TFileKey, THold> Holds;
};

// Never destroyed: a lock may still be given back by a destructor that runs
// after this module's own.
THoldTable &OwnTable() {
  alignas(THoldTable) static unsigned char Room[sizeof(THoldTable)];
  static THoldTable *const Table = new (Room) THoldTable;
  return *Table;
}

// The table this module uses: the program's where it offers one, so that a
// lock taken in one module is held through in another (every library the
// program loads carries its own copy of this layer).
struct TTableCalls {
  TKvEnterFileHold Enter;
  TKvLeaveFileHold Leave;
};
const TTableCalls &ProcessTable() {
  static const TTableCalls Calls = [] {
    const auto Enter = reinterpret_cast<TKvEnterFileHold>(dlsym(RTLD_DEFAULT, EnterFileHoldName));
    const auto Leave = reinterpret_cast<TKvLeaveFileHold>(dlsym(RTLD_DEFAULT, LeaveFileHoldName));
    return Enter && Leave ? TTableCalls{Enter, Leave} : TTableCalls{EnterOwnFileHold, LeaveOwnFileHold};
  }();
  return Calls;
}

}  // namespace

int EnterOwnFileHold(unsigned long long Dev, unsigned long long Ino, int Exclusive) {
  THoldTable &T = OwnTable();
  const TFileKey Key{Dev, Ino};
  const auto Me = std::this_thread::get_id();
  std::unique_lock<std::mutex> G(T.Lock);
  for (;;) {
    const auto I = T.Holds.find(Key);
    if (I == T.Holds.end())
      break;
    if (I->second.Thread == Me)
      return Exclusive && !I->second.Exclusive ? KvHoldRefused : KvHoldThrough;
    T.Freed.wait(G);
  }
  T.Holds[Key] = THold{Me, Exclusive != 0};
  return KvHoldTaken;
}

void LeaveOwnFileHold(unsigned long long Dev, unsigned long long Ino) {
  THoldTable &T = OwnTable();
  std::lock_guard<std::mutex> G(T.Lock);
  T.Holds.erase(TFileKey{Dev, Ino});
  T.Freed.notify_all();
}

TFileLock::TFileLock(int Fd, bool Exclusive) {
  struct stat St;
  if (fstat(Fd, &St) != 0)
    return;
  FDev = St.st_dev;
  FIno = St.st_ino;
  const TTableCalls &Table = ProcessTable();
  switch (Table.Enter(FDev, FIno, Exclusive)) {
  case KvHoldTaken:
    break;
  case KvHoldThrough:
    // Held through the outer lock: nothing to take or give back here.
    FHeld = true;
    return;
  default:
    errno = EDEADLK;
    return;
  }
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
  Table.Leave(FDev, FIno);
  // A file system that keeps no locks (ENOLCK: a network share without its
  // lock service) is read and written as before there were any.
  FHeld = Why == ENOLCK || Why == EOPNOTSUPP;
  errno = Why;
}

TFileLock::~TFileLock() {
  if (FFd < 0)
    return;
  (void)!flock(FFd, LOCK_UN);
  close(FFd);
  ProcessTable().Leave(FDev, FIno);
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
