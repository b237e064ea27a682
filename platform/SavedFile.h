#pragma once
// Files the program saves, as their readers and their writer share them.
//
// A save that must write a file in place (a new file could not take its
// place: see AtomicFile.h) first keeps the old content aside in the kept
// folder, whole and synced, and takes it away only once the new content is
// whole and synced in the file. A save killed in between leaves the kept
// copy; the next reader or writer of the file puts it back before anything
// else, or, where it may not write the file, reads the copy instead.
//
// Readers hold a file's lock shared; a write in place and a read-change-write
// hold it exclusively. So no reader sees a write in place half done, and two
// writers never interleave.
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace kv {

// An advisory lock on an open file (flock, which every process of the
// program takes too). A lock this thread takes on a file it already holds
// exclusively is held through that outer lock; a file it holds shared it
// cannot take exclusively inside (EDEADLK). Other threads wait as other
// processes do.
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

// The old content of a file being written in place, kept aside.
class TKeptCopy {
public:
  TKeptCopy() = default;
  // A copy not removed stays for the file's next reader or writer.
  ~TKeptCopy();
  TKeptCopy(const TKeptCopy &) = delete;
  TKeptCopy &operator=(const TKeptCopy &) = delete;
  // Keeps the content of File (open to read and write, held exclusively,
  // with nothing kept of it before), synced, under its name, before any of
  // it changes. False, with nothing kept, when it cannot be.
  bool Make(int File);
  // Writes the kept content into File again, synced.
  bool PutBack(int File) const;
  // Removes the copy once the file is whole. With SyncFolder the removal
  // reaches the disk before this returns, so the copy cannot come back after
  // a power cut and undo the save.
  bool Remove(bool SyncFolder);

private:
  int FDir = -1, FFd = -1;
  std::string FName;
  off_t FStart = 0, FSize = 0;
};

// Whether a save killed while it wrote File in place kept a copy of it:
// looked at without its lock, so only as a first, cheap look.
bool HasKeptCopy(int File);
// Puts back what a save killed while it wrote File in place kept of it
// (File open to read and, where the caller may, to write; held
// exclusively). True when nothing is kept of File any more.
bool PutBackKeptCopy(int File);
// The content kept of File where it could not be put back; false when none
// is kept or it cannot be read.
bool ReadKeptCopy(int File, std::string &Old);

// Copies Size bytes of From at FromAt into To at ToAt.
bool CopyRange(int From, off_t FromAt, int To, off_t ToAt, off_t Size);

// Reads the whole of a saved file (Fd, open to read, a regular file) under
// its lock, what a killed save kept of it put back first.
bool ReadSavedFile(int Fd, std::string &Data);
// The same for the file at Real, a path already resolved: only a regular
// file is read. False, with errno, when it cannot be read.
bool ReadSavedFile(const std::string &Real, std::string &Data);
// Every file the program reads whole is read so, by its Windows path.
bool ReadFileToString(const std::string &Path, std::string &Data);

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
  bool Read(std::string &Data) const { return ReadSavedFile(FFd, Data); }

private:
  int FFd = -1;
  std::unique_ptr<TFileLock> FLock;
};

}  // namespace kv
