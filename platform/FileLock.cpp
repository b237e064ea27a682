#include "platform/FileLock.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include "platform/OwnFolders.h"
#include "platform/Paths.h"
#include "platform/SaveRule.h"
#include "platform/SavedFile.h"
#include "platform/SysUtils.h"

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
  // Not operator[]: its piecewise construction brings in a unique symbol
  // that keeps a library linking this mapped.
  T.Holds.emplace(Key, THold{Me, Exclusive != 0});
  return KvHoldTaken;
}

void LeaveOwnFileHold(unsigned long long Dev, unsigned long long Ino) {
  THoldTable &T = OwnTable();
  std::lock_guard<std::mutex> G(T.Lock);
  T.Holds.erase(TFileKey{Dev, Ino});
  T.Freed.notify_all();
}

TFileLock::TFileLock(int Fd, bool Exclusive, TLockless Lockless) {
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
  FHeld = Lockless == TLockless::Counts && (Why == ENOLCK || Why == EOPNOTSUPP);
  errno = Why;
}

TFileLock::~TFileLock() {
  if (FFd < 0)
    return;
  (void)!flock(FFd, LOCK_UN);
  close(FFd);
  ProcessTable().Leave(FDev, FIno);
}

namespace {

// Where a save of a file lands: the folder holding its last entry, and the
// entry's name.
struct TPlace {
  unsigned long long Dev = 0, Ino = 0;
  std::string Name;
  bool operator==(const TPlace &O) const { return Dev == O.Dev && Ino == O.Ino && Name == O.Name; }
};

bool PlaceOf(const TSaveEntry &E, TPlace &Place) {
  struct stat Folder;
  if (E.Dir < 0 || fstat(E.Dir, &Folder) != 0)
    return false;
  Place.Dev = Folder.st_dev;
  Place.Ino = Folder.st_ino;
  Place.Name = E.Name;
  return true;
}

// The lock file of a place: every path that reaches it by the save's rules
// names the same one. The entry's name goes in as a digest, so that the
// lock file's name fits any folder; two names with one digest only share
// their turns.
std::string TurnFileName(const TPlace &Place) {
  uint64_t Hash = 14695981039346656037ull;
  for (unsigned char c : Place.Name)
    Hash = (Hash ^ c) * 1099511628211ull;
  char Buf[80];
  snprintf(Buf, sizeof Buf, "rewrite-%llx-%llx-%016llx.lock", Place.Dev, Place.Ino,
           static_cast<unsigned long long>(Hash));
  return Buf;
}

// The lock file of Place in the runtime folder, made where missing; never
// removed, as a process may be waiting on it. -1 when it cannot be had, with
// the reason in Why; its path in File.
int OpenTurnFile(const TPlace &Place, std::string &File, std::string &Why) {
  const int Folder = OpenOwnFolder(TOwnBase::Runtime, "", true, Why);
  if (Folder < 0)
    return -1;
  const std::string Name = TurnFileName(Place);
  File = OwnFolderPath(TOwnBase::Runtime) + "/" + Name;
  const int Fd =
      openat(Folder, Name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  const int Err = errno;
  close(Folder);
  if (Fd < 0) {
    Why = "Cannot open the lock file " + File + ": " + strerror(Err);
    return -1;
  }
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    close(Fd);
    Why = "The lock file " + File + " is not a regular file";
    return -1;
  }
  return Fd;
}

// Whether the entry a save of Real finds now is the file Fd.
bool StillThere(const std::string &Real, int Fd) {
  TSaveEntry E;
  bool Made;
  const int Now = OpenByRule(Real, O_PATH, TCreate::Never, 0, E, Made);
  struct stat A, B;
  const bool Same = Now >= 0 && fstat(Fd, &A) == 0 && fstat(Now, &B) == 0 && SameFile(A, B);
  if (Now >= 0)
    close(Now);
  return Same;
}

}  // namespace

TRewriteLock::TRewriteLock(const std::string &Path, int CreateMode) {
  const TCreate Create = CreateMode >= 0 ? TCreate::Always : TCreate::Never;
  const mode_t Mode = static_cast<mode_t>(CreateMode >= 0 ? CreateMode : 0);
  // Each round ends with the turn and the file held, or gives both up when
  // the place moved meanwhile (a link or folder changed, a save not taking
  // its turn replaced the file) and looks again.
  for (;;) {
    TSaveEntry E;
    bool Made;
    TPlace Place;
    const int Seen = OpenByRule(ResolvePath(Path), O_PATH, TCreate::Never, 0, E, Made);
    if (Seen >= 0)
      close(Seen);
    if (!PlaceOf(E, Place)) {
      Fail(errno);
      return;
    }
    std::string TurnFile, NoTurn;
    FTurnFd = OpenTurnFile(Place, TurnFile, NoTurn);
    if (FTurnFd >= 0) {
      FTurn = std::make_unique<TFileLock>(FTurnFd, true, TLockless::Fails);
      if (!FTurn->Held())
        NoTurn = "Cannot lock " + TurnFile + ": " + strerror(errno);
    }
    if (!FTurn || !FTurn->Held()) {
      Release();
      FError = ENOLCK;
      FWhy = NoTurn;
      return;
    }
    const std::string Real = ResolvePath(Path);
    const int Fd = OpenByRule(Real, O_RDONLY, Create, Mode, E, Made);
    const int Why = errno;
    TPlace Now;
    const bool Moved = PlaceOf(E, Now) && !(Now == Place);
    if (Fd < 0 && !Moved) {
      // Missing and not to be made: the turn is held for the save that makes
      // it; anything else fails the rewrite.
      FHeld = Why == ENOENT && E.Dir >= 0;
      Fail(Why);
      if (!FHeld)
        Release();
      return;
    }
    if (Fd >= 0 && !Moved) {
      auto Lock = std::make_unique<TFileLock>(Fd, true);
      if (!Lock->Held()) {
        Fail(errno);
        close(Fd);
        Release();
        return;
      }
      if (StillThere(Real, Fd)) {
        FFd = Fd;
        FLock = std::move(Lock);
        FHeld = true;
        return;
      }
    }
    if (Fd >= 0)
      close(Fd);
    Release();
  }
}

void TRewriteLock::Fail(int Error) {
  FError = Error;
  FWhy = strerror(Error);
}

void TRewriteLock::Release() {
  FLock.reset();
  if (FFd >= 0)
    close(FFd);
  FFd = -1;
  FTurn.reset();
  if (FTurnFd >= 0)
    close(FTurnFd);
  FTurnFd = -1;
  FHeld = false;
}

bool TRewriteLock::Read(std::string &Data, std::string *Why) const { return ReadSavedFile(FFd, Data, Why); }

TRewriteLock::~TRewriteLock() { Release(); }

}  // namespace kv
