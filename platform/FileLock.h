#pragma once
// The locks readers and writers of a saved file take (see SavedFile.h).
#include <memory>
#include <string>
#include <sys/types.h>

namespace kv {

// Whether a file system that keeps no locks (ENOLCK: a network share without
// its lock service) counts as locked.
enum class TLockless { Counts, Fails };

// An advisory lock on an open file (flock, which every process of the
// program takes too). A lock this thread takes on a file it already holds
// exclusively is held through that outer lock, in whichever module of the
// process either was taken; a file it holds shared it cannot take
// exclusively inside (EDEADLK). Other threads wait as other processes do.
class TFileLock {
public:
  TFileLock(int Fd, bool Exclusive, TLockless Lockless = TLockless::Counts);
  ~TFileLock();
  TFileLock(const TFileLock &) = delete;
  TFileLock &operator=(const TFileLock &) = delete;
  bool Held() const { return FHeld; }

private:
  dev_t FDev = 0;
  ino_t FIno = 0;
  int FFd = -1;  // our own descriptor of the file, holding its lock; -1 when held through another
  bool FHeld = false;
};

// A file the program saves, held for a read, a change and a write back
// through the writer. Its rewriters take turns on a lock file in the runtime
// folder named for where a save of the file lands (the folder holding its
// last entry, and the entry's name), which no save replaces: so they wait for
// each other also while the file is missing, made or replaced. Then the file
// is found (and made, with CreateMode >= 0) as a save finds it and locked
// exclusively, against its readers and writers in place too.
class TRewriteLock {
public:
  explicit TRewriteLock(const std::string &Path, int CreateMode = -1);
  ~TRewriteLock();
  TRewriteLock(const TRewriteLock &) = delete;
  TRewriteLock &operator=(const TRewriteLock &) = delete;
  // The rewrite may go on: the file is held (Fd()), or it is missing, was not
  // to be made, and the turn is held for a save that makes it.
  bool Held() const { return FHeld; }
  // The file, open to read; -1 when it is not open (see Error()).
  int Fd() const { return FFd; }
  // Why Fd() is -1: ENOENT the file (or its folder) is missing; ENOLCK no
  // turn could be had (no usable runtime folder); any other errno, the file
  // cannot be opened or locked.
  int Error() const { return FError; }
  // The same as a text for a message: for ENOLCK what keeps the turn from
  // being had, naming the runtime folder or the lock file; else the
  // system's text of Error().
  const std::string &Why() const { return FWhy; }
  // The whole file, as every saved file is read (SavedFile.h).
  bool Read(std::string &Data, std::string *Why = nullptr) const;

private:
  void Fail(int Error);
  void Release();
  int FTurnFd = -1;  // the lock file
  std::unique_ptr<TFileLock> FTurn;
  int FFd = -1;
  std::unique_ptr<TFileLock> FLock;
  bool FHeld = false;
  int FError = 0;
  std::string FWhy;
};

}  // namespace kv
