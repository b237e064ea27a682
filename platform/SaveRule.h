#pragma once
// Where a save of a path lands, found as the kernel would and no further:
// the folder opened, the entry looked at without following, a symbolic link
// followed only where the system's rule for shared folders allows, only a
// regular file opened, and that the very file looked at. The writer, the
// readers of saved files and the steps beside a save (lock files, logs) all
// find their file here.
#include <string>
#include <sys/stat.h>

namespace kv {

// "/proc/self/fd/<Fd>": the open file itself, whatever its name names now.
std::string FdPath(int Fd);

bool SameFile(const struct stat &A, const struct stat &B);

// The owner's write bit plays the read-only attribute (the file search
// reports it the same way); it counts for root too, whom the bits never stop.
// Dir/Name as for faccessat; Flags AT_EMPTY_PATH with Dir the file itself.
bool WriteProtected(int Dir, const std::string &Name, const struct stat &St, int Flags = 0);

// Where a save of Name in the folder Dir lands, and what is there now.
struct TSaveEntry {
  TSaveEntry() = default;
  ~TSaveEntry() { Reset(); }
  TSaveEntry(const TSaveEntry &) = delete;
  TSaveEntry &operator=(const TSaveEntry &) = delete;
  void Reset();
  int TakeDir() {
    const int D = Dir;
    Dir = -1;
    return D;
  }
  int Dir = -1;  // the folder holding the entry (O_PATH)
  std::string Name;
  bool Exists = false, Linked = false;
  struct stat St {};
};

enum class TCreate { Never, Always };

// Opens the file a save of Real (a resolved path) goes to by the rule above;
// where links led there, the kernel's walk of Real must reach it too. A
// missing entry is made (as Create says, with CreateMode less the umask)
// exactly where it was looked for, following nothing, and goes again when
// the kernel's walk does not reach it. Access is O_PATH or an open mode. On
// success E is the entry and Made tells whether this call made it. On
// failure E.Dir is open only when the entry is missing and was not to be
// made (errno ENOENT).
int OpenByRule(const std::string &Real, int Access, TCreate Create, mode_t CreateMode, TSaveEntry &E,
               bool &Made);

// The file looked at (Fd, O_PATH, found as Dir/Name) opened for Access.
// Through /proc it is that very file whatever its name names by now; without
// /proc the name is opened again, following nothing, and must still be it.
int Reopen(int Fd, int Dir, const std::string &Name, const struct stat &St, int Access);

// Gives the file looked at no permission bit beyond Mode's, following
// nothing. False when it keeps a bit Mode lacks: another user's file, whose
// mode is not the saver's to change.
bool NarrowMode(int Fd, int Dir, const std::string &Name, const struct stat &St, int Mode);

// Whether the kernel's own walk of Top/Name, by its rules for links, reaches
// the file Fd.
bool KernelReaches(int Top, const std::string &Name, int Fd);

// Opens Path for Access (O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND if
// wanted; O_PATH just to look) as a save of it would find it. CreateMode >= 0
// makes a missing file, with those bits less the umask, where the links lead
// and following nothing more. -1 with errno ENOENT when the file is missing
// and not made; any other errno when it is refused, and nothing is then made,
// opened or changed. For the steps beside a save: a lock file, a log, the
// file read and locked before it is rewritten.
int OpenForSave(const std::string &Path, int Access, int CreateMode = -1);

// A private temporary file (Mode less the umask) beside Target in the folder
// Dir, named ".kvtmp-<target>.<process id>.<letters>" (a digest for the
// target where its name would pass the folder's limit); its name in Name.
// It is held locked while this process has it open, so that no later save
// takes it for a leftover.
int MakeTemporary(int Dir, const std::string &Target, std::string &Name, mode_t Mode = 0600);

// Removes the temporaries in the folder Dir that processes no longer running
// left, once per folder in a run: a save costs nothing that grows with the
// folder after the first in its folder.
void RemoveLeftoversOnce(int Dir);

// Syncs the folder Dir, so that a name changed in it outlasts a power cut.
// A file system that syncs no folder (EINVAL) counts as synced: its files are.
bool SyncFolder(int Dir);

// Renames From to To in the folder Dir where nothing is at To yet.
bool RenameNoReplace(int Dir, const std::string &From, const std::string &To);

}  // namespace kv
