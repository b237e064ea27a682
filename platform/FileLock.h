#pragma once
// The locks readers and writers of a saved file take (see SavedFile.h).
#include <memory>
#include <string>
#include <sys/types.h>

namespace kv {

// An advisory lock on an open file (flock, which every process of the
// program takes too). A lock this thread takes on a file it already holds
// exclusively is held through that outer lock, in whichever module of the
// process either was taken; a file it holds shared it cannot take
// exclusively inside (EDEADLK). Other threads wait as other processes do.
class TFileLock {
public:
  TFileLock(int Fd, bool Exclusive);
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
// through the writer: found (and made, with CreateMode >= 0) as a save finds
// it, locked exclusively against every other reader and writer (waiting
// while one is at work), and found anew when a save replaced it meanwhile.
class TRewriteLock {
public:
  explicit TRewriteLock(const std::string &Path, int CreateMode = -1);
  ~TRewriteLock();
  TRewriteLock(const TRewriteLock &) = delete;
  TRewriteLock &operator=(const TRewriteLock &) = delete;
  // The file, open to read; -1 with errno when it is not held (ENOENT:
  // missing and not made).
  int Fd() const { return FFd; }
  // The whole file, as every saved file is read (SavedFile.h).
  bool Read(std::string &Data) const;

private:
  int FFd = -1;
  std::unique_ptr<TFileLock> FLock;
};

}  // namespace kv
