#pragma once
// Files the program saves, as their readers and their writer share them.
//
// A save that must write a file in place (a new file could not take its
// place: see AtomicFile.h) first keeps the old content aside in the kept
// folder ($XDG_STATE_HOME/korvandel/kept, a private folder: OwnFolders.h),
// whole and synced, together with what it is about to write, and takes the
// copy away only once the new content is whole and synced in the file. A
// save killed in between leaves the copy. Whoever next reads or saves the
// file settles it first: the old content goes back only where every piece
// of the file is still old content, the new content the save recorded, or
// room reserved for it, which is all that save can have done; anything else
// (the user changed the file since, or another file took its number) is not
// that save's doing, so the file stays as it is and the copy is set aside in
// kept/aside, never put back by itself and never deleted. A reader that may
// not write the file reads the kept content instead. A put back passes only
// through states the save passes through, so one cut short is settled as a
// cut save is. At start-up every copy whose file is still at the name it
// records is settled once (SettleKeptCopies); the others wait for their
// file's next reader, who finds them by device and inode, whatever the name.
//
// A copy is a regular file of the user's, private, with one name, named
// "<device>-<inode>" of its file in hexadecimal (".1" to ".7" appended where
// something else has that name). It begins with a header of text lines:
//
//   KVKEPT2
//   file <path, bytes below "!", "%" and 0x7F as %XX>
//   device <hex>
//   inode <hex>
//   born <seconds>.<nanoseconds> | born -
//   generation <decimal> | generation -
//   old <length of the old content>
//   new <length of the new content>
//   piece <bytes>
//   salt <32 hex digits>
//   digests <count>
//   <16 hex digits>                  one line a piece of the new content
//   check <16 hex digits>            the header's own digest
//
// and the old content follows the check line's line break, whatever its
// first bytes are. Pieces are the pages of the file, cut also where the old
// and the new content end; digests are SipHash-2-4 under the salt.
//
// The release before this one kept a copy under the same name with a header
// of one line, "KVKEPT1 <device hex> <inode hex> <birth s>.<ns> <old
// length>" (a birth of 0.000000000: not known), then the old content. Such
// a copy goes back under that release's rule: while the file is still the
// recorded device, inode and birth.
//
// A copy is written whole before it takes its name, so a file of the user's
// at a copy's name that passes for a copy (regular, private, one name) but
// does not read as one is damaged, not absent: the file's reads and saves
// fail, naming it, and nothing reads the file past it.
//
// Readers hold a file's lock shared; a write in place and a read-change-write
// hold it exclusively. So no reader sees a write in place half done, and two
// writers never interleave.
#include <cstdint>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <sys/types.h>

#include "platform/FileLock.h"

namespace kv {

enum class TKeptLook { None, Kept, Failed };
enum class TSettled { Clear, OldForReader, Failed };

// The old content of a file being written in place, kept aside with what
// the save is about to write: the one place that makes, finds, judges, puts
// back, sets aside and drops a copy, and reads and writes its header.
class TKeptCopy {
public:
  // What a copy's header says.
  struct THeader {
    int Version = 2;    // 1: the previous release's, which recorded no path nor pieces
    std::string Path;  // where the file was
    uint64_t Dev = 0, Ino = 0;
    bool HasBirth = false, HasGeneration = false;
    int64_t BirthSec = 0;
    uint32_t BirthNsec = 0;
    uint64_t Generation = 0;
    off_t Old = 0, New = 0;  // the lengths of the old and the new content
    uint64_t Salt[2] = {0, 0};
    std::vector<uint64_t> Digests;  // of each piece of the new content
  };

  TKeptCopy() = default;
  // A copy not removed stays for the file's next reader or writer.
  ~TKeptCopy();
  TKeptCopy(const TKeptCopy &) = delete;
  TKeptCopy &operator=(const TKeptCopy &) = delete;

  // Keeps the content of File (open to read and write, held exclusively,
  // settled), and what the save will write into it, NewSize bytes of New
  // from its start, synced under its name before any of File changes.
  // False, with errno and nothing kept, when it cannot be.
  bool Make(int File, int New, off_t NewSize);
  // Writes the kept content into File again, synced.
  bool PutBack(int File) const;
  // Removes the copy once the file is whole, only after the file's sync.
  // With SyncFolder the removal reaches the disk before this returns, so the
  // copy cannot come back after a power cut and undo the save.
  bool Remove(bool SyncFolder);

  // Finds the copy kept of the file St describes. Only a missing copy is
  // None; Failed (errno, and Why()) when the kept folder or a copy cannot be
  // read, or a copy is damaged.
  TKeptLook Find(const struct stat &St);
  // Settles the copy found of File (held exclusively, open to write where
  // Writable): put back where it may go back, set aside where not.
  TSettled Settle(int File, bool Writable, std::string *Old);
  // Settles every copy in the kept folder: see SettleKeptCopies.
  static void SettleAll();
  // What failed, naming the folder or the copy, after Failed.
  const std::string &Why() const { return FWhy; }

  // Reads the header at the start of Head: Length its bytes; false where it
  // is not one whole, Need then the bytes wanted to go on (0: none will do).
  static bool DecodeHeader(const std::string &Head, THeader &H, size_t &Length, size_t &Need);
  // The header of a copy of this release.
  static std::string EncodeHeader(const THeader &H);

private:
  enum class TOpen { Copy, Missing, NoCopy, Damaged, Failed };
  enum class TVerdict { Tore, NotTore, Failed };
  // Opens Dir/Name as a copy, its header read.
  TOpen Open(int Dir, const std::string &Name);
  // Whether File holds only what this copy's save can have left there.
  TVerdict Judge(int File) const;
  // Moves the copy where no read finds it again.
  bool SetAside();
  // Fails with Err, saying Why.
  void Fail(int Err, std::string Why);

  int FDir = -1, FFd = -1;  // the kept folder (O_PATH), the copy
  std::string FName;
  THeader FHeader;
  off_t FStart = 0;  // where the old content begins
  std::string FWhy;
};

// Whether a copy of File (any descriptor, O_PATH too) is kept: looked at
// without its lock, so only as a first, cheap look. Why, where given, says
// what failed.
TKeptLook LookForKeptCopy(int File, std::string *Why = nullptr);

// Settles what a save killed while it wrote File in place kept of it (File
// held exclusively, open to write where Writable): put back where it may go
// back, set aside where not. Clear when nothing is kept of File any more;
// OldForReader, with the kept content in Old, where it should go back but
// File is not writable; Failed with errno.
TSettled SettleKeptCopy(int File, bool Writable, std::string *Old = nullptr, std::string *Why = nullptr);

// Settles every copy in the kept folder once, by the same rule, whose file
// is still at its recorded name, as that file's reader would. A copy whose
// file has moved, lost that name or is out of reach stays for the file's
// next reader. For the start of the program.
void SettleKeptCopies();

// Copies Size bytes of From at FromAt into To at ToAt.
bool CopyRange(int From, off_t FromAt, int To, off_t ToAt, off_t Size);

// Reads the whole of a saved file (Fd, open to read, a regular file) under
// its lock, what a killed save kept of it put back first. False, with errno
// and, where Why is given, the reason in words (naming the kept folder or
// copy where one of them is why), when it cannot be read. Most bounds what
// is read of a file the user picked, which may never end.
bool ReadSavedFile(int Fd, std::string &Data, std::string *Why = nullptr, off_t Most = std::numeric_limits<off_t>::max());
// The same for the file at Real, a path already resolved: only a regular
// file is read.
bool ReadSavedFile(const std::string &Real, std::string &Data, std::string *Why = nullptr);
// Every file the program reads whole is read so, by its Windows path.
bool ReadFileToString(const std::string &Path, std::string &Data, std::string *Why = nullptr);

}  // namespace kv
