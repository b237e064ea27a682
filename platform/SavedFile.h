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
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/FileLock.h"

namespace kv {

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

}  // namespace kv
