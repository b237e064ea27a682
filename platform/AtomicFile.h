#pragma once
// The one writer every save goes through. A file is written whole or not at
// all, and stays what it was: its mode, owner and group, ACL, extended
// attributes and other names. Which way a save goes is decided once, when it
// starts, from what it finds where it writes (see ChooseWay):
//
//   Rename       A temporary file beside the target, given first everything
//                the old file has that belongs to the file and not its name,
//                replaces it by rename on commit. A new file is made so too.
//   ThroughLink  A symbolic link names a file not there yet: the temporary
//                takes that very name on commit, and keeps it only where the
//                kernel's walk of the link reaches it.
//   InPlace      A new file could not be this one: it has a second name, an
//                owner or group the saver cannot give, an ACL or attribute
//                the saver cannot set, or it is another user's in a shared
//                folder where only its owner may replace it. The content is
//                gathered in the temporary, then written into the file
//                itself while its old content is kept aside (SavedFile.h).
//   Staged       As InPlace, where the folder takes no new name: the content
//                is gathered in a private file elsewhere.
//   Refused      Nothing is written: a file marked read-only, anything but a
//                regular file, a link the system's rule for shared folders
//                does not follow, a missing folder, or a given mode that
//                cannot be applied (another user's file never takes a private
//                file's content while others may read it).
//
// Links are followed as SaveRule.h says. The temporary is named
// ".kvtmp-<target>.<process id>.<letters>"; the first save into a folder in
// a run removes those that processes no longer running left there.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

enum class TSaveWay { Rename, ThroughLink, InPlace, Staged, Refused };
struct TSaveFacts;

// How long a save waits for the disk. Every save syncs its content before it
// takes the name or changes the file, so a crash leaves the old or the new
// content whole. FileAndFolder also syncs the folder, so that the change
// outlasts a power cut once the save returns: a user's saves. FileOnly leaves
// that to the system: files rewritten often that the program can rebuild or
// does without (the cookie file at every request, the site caches at every
// scan).
enum class TSyncs { FileAndFolder, FileOnly };

// A file written piece by piece, replacing Path on Commit. Mode -1 keeps the
// mode of an existing file and gives a new one what the umask (or the
// folder's default ACL) allows; any other Mode sets the permission bits as
// given. With a Mode, an existing file loses the bits Mode lacks as soon as
// the save finds it, so also when the write then fails; the owner's write
// bit goes only with the new content. Anything that fails, or a file not
// committed, leaves Path as it was and nothing beside it.
class TAtomicFile {
public:
  explicit TAtomicFile(const std::string &Path, int Mode = -1, TSyncs Syncs = TSyncs::FileAndFolder);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile &) = delete;
  TAtomicFile &operator=(const TAtomicFile &) = delete;
  bool IsOpen() const { return FFd >= 0; }
  bool Write(const void *Data, size_t Len);
  // True once the new content is the file's; false, with the old content
  // whole, when it cannot be. A sync that fails fails the save.
  bool Commit();

private:
  TSaveFacts LookAndPrepare();
  void Discard();
  bool WriteInPlace();
  bool PlaceThroughLinks();
  std::string FReal;        // the path as resolved
  int FDir = -1;            // the folder holding the target's name
  std::string FName, FTemp;  // FTemp: the temporary's name beside it, if it has one
  TSaveWay FWay = TSaveWay::Refused;
  TSyncs FSyncs;
  int FMode = -1;  // the mode to give, when one was given
  int FFd = -1;
  uint64_t FDev = 0, FIno = 0;  // the file looked at, when it exists
};

// Writes a whole file through a TAtomicFile.
bool WriteFileAtomic(const std::string &Path, const std::string &Data, int Mode = -1,
                     TSyncs Syncs = TSyncs::FileAndFolder);

// Copies a file; with FailIfExists false an existing target is replaced as
// a save replaces it, taking the source's mode bits.
bool CopyFile(const std::string &From, const std::string &To, bool FailIfExists);

}  // namespace kv
