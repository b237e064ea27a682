#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/Paths.h"
#include "platform/SaveRule.h"
#include "platform/SavedFile.h"

namespace kv {

// What a save finds where it writes, and what it could give a new file.
struct TSaveFacts {
  // The folder is there, the links to it may be followed, and what is at
  // the name, if anything, is a regular file.
  bool Reachable = false;
  bool Exists = false;
  bool LinkedToMissing = false;  // links lead to a name not there yet
  bool WriteProtected = false;   // marked read-only, or not the saver's to write
  bool ModeApplies = true;       // a given mode can be given to the file
  bool TemporaryBeside = false;  // the folder took a temporary
  bool FolderTakesNoName = false;
  bool SecondName = false;
  // What the temporary could be given of the old file: its owner and group,
  // its ACL and every extended attribute (and none more).
  bool OwnerAndGroupGiven = false;
  bool AttributesGiven = false;
  bool OnlyItsOwnerReplacesIt = false;  // another's entry in a shared folder
  // What a killed save kept of the file cannot be read or settled.
  bool KeptCopyUnsettled = false;
};

namespace {

// The one place a save's way is decided.
TSaveWay ChooseWay(const TSaveFacts &F) {
  if (!F.Reachable || F.WriteProtected || !F.ModeApplies || F.KeptCopyUnsettled)
    return TSaveWay::Refused;
  if (!F.Exists) {
    if (!F.TemporaryBeside)
      return TSaveWay::Refused;
    return F.LinkedToMissing ? TSaveWay::ThroughLink : TSaveWay::Rename;
  }
  if (!F.TemporaryBeside)
    return F.FolderTakesNoName ? TSaveWay::Staged : TSaveWay::Refused;
  if (F.SecondName || !F.OwnerAndGroupGiven || !F.AttributesGiven || F.OnlyItsOwnerReplacesIt)
    return TSaveWay::InPlace;
  return TSaveWay::Rename;
}

using TAttributes = std::vector<std::pair<std::string, std::string>>;

// The extended attributes (an ACL among them) of the file at Path, by name;
// false when they cannot be read.
bool ReadAttributes(const std::string &Path, TAttributes &Out) {
  Out.clear();
  std::string Names(1024, '\0');
  ssize_t n;
  while ((n = listxattr(Path.c_str(), Names.data(), Names.size())) < 0 && errno == ERANGE)
    Names.resize(Names.size() * 4);
  if (n < 0)
    return errno == ENOTSUP;
  for (size_t At = 0; At < static_cast<size_t>(n);) {
    const std::string Name(Names.c_str() + At);
    At += Name.size() + 1;
    std::string Value(256, '\0');
    ssize_t v;
    while ((v = getxattr(Path.c_str(), Name.c_str(), Value.data(), Value.size())) < 0 && errno == ERANGE)
      Value.resize(Value.size() * 4);
    if (v < 0 && errno != ENODATA)
      return false;
    if (v >= 0)
      Out.emplace_back(Name, Value.substr(0, static_cast<size_t>(v)));
  }
  std::sort(Out.begin(), Out.end());
  return true;
}

// Gives the temporary Temp every extended attribute of the file Old (O_PATH)
// it may set, the ACL among them, and takes from it those Old lacks (a
// folder's default ACL gives a new file one). True when both then hold the
// same.
bool GiveAttributes(int Old, int Temp) {
  TAttributes Want, Have;
  if (!ReadAttributes(FdPath(Old), Want) || !ReadAttributes(FdPath(Temp), Have))
    return false;
  if (Want == Have)
    return true;
  for (const auto &[Name, Value] : Want)
    (void)!fsetxattr(Temp, Name.c_str(), Value.data(), Value.size(), 0);
  for (const auto &Extra : Have)
    if (std::none_of(Want.begin(), Want.end(), [&](const auto &A) { return A.first == Extra.first; }))
      (void)!fremovexattr(Temp, Extra.first.c_str());
  return ReadAttributes(FdPath(Temp), Have) && Want == Have;
}

bool HasCapability(int Cap) {
  __user_cap_header_struct Head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[2]{};
  return syscall(SYS_capget, &Head, Data) == 0 && (Data[Cap / 32].effective & (1u << (Cap % 32)));
}

// In a folder anyone may write and only owners may delete from, the kernel
// lets only the entry's owner, the folder's, or one who may act as any owner
// replace it.
bool OnlyItsOwnerReplaces(int Dir, const struct stat &File) {
  struct stat Folder;
  return fstat(Dir, &Folder) == 0 && (Folder.st_mode & S_ISVTX) && File.st_uid != geteuid() &&
         Folder.st_uid != geteuid() && !HasCapability(CAP_FOWNER);
}

}  // namespace

// Looks at what is where the save writes, and makes the temporary beside it,
// given all a new file there can be given of the old one: what the way is
// chosen from.
TSaveFacts TAtomicFile::LookAndPrepare() {
  const int Mode = FMode;
  TSaveFacts F;
  TSaveEntry E;
  bool Made;
  // A link to a name not there yet makes that name only on Commit, so that
  // a save given up or killed leaves nothing where it points.
  const int Old = OpenByRule(FReal, O_PATH, TCreate::Never, 0, E, Made);
  FDir = E.TakeDir();
  FName = E.Name;
  F.Reachable = FDir >= 0;
  F.Exists = Old >= 0;
  F.LinkedToMissing = !F.Exists && E.Linked;
  struct stat St = E.St;
  if (F.Exists) {
    FDev = static_cast<uint64_t>(St.st_dev);
    FIno = static_cast<uint64_t>(St.st_ino);
    // A given mode holds from here on, also when the content never arrives;
    // the owner's write bit goes only with the content in place.
    F.WriteProtected = WriteProtected(Old, "", St, AT_EMPTY_PATH);
    // Only the file's owner (or one who may act as any) gives it a mode
    // other than the one it has.
    if (Mode >= 0)
      F.ModeApplies = NarrowMode(Old, FDir, FName, St, F.WriteProtected ? Mode : Mode | S_IWUSR) &&
                      (St.st_uid == geteuid() || HasCapability(CAP_FOWNER) ||
                       (St.st_mode & 07777) == static_cast<mode_t>(Mode));
    (void)!fstat(Old, &St);
    F.SecondName = St.st_nlink > 1;
    F.OnlyItsOwnerReplacesIt = OnlyItsOwnerReplaces(FDir, St);
    if (!F.WriteProtected && F.ModeApplies) {
      // What a save killed while it wrote this file in place kept of it is
      // settled first, whichever way this one goes; a copy that cannot be
      // read refuses the save rather than leave the file as the kill did.
      switch (LookForKeptCopy(Old)) {
      case TKeptLook::None:
        break;
      case TKeptLook::Failed:
        F.KeptCopyUnsettled = true;
        break;
      case TKeptLook::Kept: {
        const int Rw = Reopen(Old, FDir, FName, St, O_RDWR);
        if (Rw >= 0) {
          TFileLock Lock(Rw, true);
          F.KeptCopyUnsettled = !Lock.Held() || SettleKeptCopy(Rw, true) != TSettled::Clear;
          const int Why = errno;
          close(Rw);
          errno = Why;
        } else {
          F.KeptCopyUnsettled = true;
        }
        break;
      }
      }
    }
  }
  if (F.Reachable && !F.WriteProtected && F.ModeApplies && !F.KeptCopyUnsettled) {
    RemoveLeftoversOnce(FDir);
    // A new file without a mode is made as any new file is: the umask, or
    // the folder's default ACL, says what it gets.
    FFd = MakeTemporary(FDir, FName, FTemp, F.Exists || Mode >= 0 ? 0600 : 0666);
    F.TemporaryBeside = FFd >= 0;
    F.FolderTakesNoName = FFd < 0 && (errno == EACCES || errno == EPERM);
  }
  if (F.TemporaryBeside && F.Exists) {
    // All a new file can be given of what the old one is, the mode first;
    // a change of owner clears the set-id bits, which the mode gives back.
    const mode_t Bits = static_cast<mode_t>(Mode >= 0 ? Mode : St.st_mode & 07777);
    (void)!fchmod(FFd, Bits);
    if (fchown(FFd, St.st_uid, St.st_gid) != 0)
      (void)!fchown(FFd, static_cast<uid_t>(-1), St.st_gid);
    F.AttributesGiven = GiveAttributes(Old, FFd);
    (void)!fchmod(FFd, Bits);
    struct stat Temp;
    F.OwnerAndGroupGiven = fstat(FFd, &Temp) == 0 && Temp.st_uid == St.st_uid && Temp.st_gid == St.st_gid;
  } else if (F.TemporaryBeside && Mode >= 0) {
    (void)!fchmod(FFd, static_cast<mode_t>(Mode));
  }
  if (Old >= 0)
    close(Old);
  return F;
}

TAtomicFile::TAtomicFile(const std::string &Path, int Mode, TSyncs Syncs)
    : FReal(ResolvePath(Path)), FSyncs(Syncs), FMode(Mode) {
  FWay = ChooseWay(LookAndPrepare());
  switch (FWay) {
  case TSaveWay::Rename:
  case TSaveWay::ThroughLink:
    break;
  case TSaveWay::InPlace:
    // Gathered in the temporary, which needs no name to be read back.
    unlinkat(FDir, FTemp.c_str(), 0);
    FTemp.clear();
    break;
  case TSaveWay::Staged: {
    // A file with no name at all, so that a save killed leaves nothing there.
    const char *Tmp = std::getenv("TMPDIR");
    const std::string Staging = Tmp && *Tmp ? Tmp : "/tmp";
    FFd = open(Staging.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FFd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
      std::string Named = Staging + "/.kvtmp-XXXXXX";
      FFd = mkostemp(Named.data(), O_CLOEXEC);
      if (FFd >= 0)
        unlink(Named.c_str());
    }
    break;
  }
  case TSaveWay::Refused:
    Discard();
    break;
  }
}

TAtomicFile::~TAtomicFile() {
  Discard();
  if (FDir >= 0)
    close(FDir);
}

void TAtomicFile::Discard() {
  if (FFd >= 0)
    close(FFd);
  FFd = -1;
  if (!FTemp.empty())
    unlinkat(FDir, FTemp.c_str(), 0);
  FTemp.clear();
}

bool TAtomicFile::Write(const void *Data, size_t Len) {
  if (FFd < 0)
    return false;
  const char *p = static_cast<const char *>(Data);
  while (Len > 0) {
    ssize_t n = write(FFd, p, Len);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      Discard();
      return false;
    }
    p += n;
    Len -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the gathered content into the target itself, opened without
// following a link and only when it is still the file looked at, under its
// lock. The old content stays kept aside, synced, until the new is whole
// and synced in the file; a write that fails puts it back.
bool TAtomicFile::WriteInPlace() {
  const int Out = openat(FDir, FName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Out < 0)
    return false;
  struct TClose {
    int Fd;
    ~TClose() { close(Fd); }
  } Closer{Out};
  struct stat St;
  if (fstat(Out, &St) != 0 || !S_ISREG(St.st_mode) || static_cast<uint64_t>(St.st_dev) != FDev ||
      static_cast<uint64_t>(St.st_ino) != FIno)
    return false;
  TFileLock Lock(Out, true);
  // A writer that died since this save began may have left its copy.
  if (!Lock.Held() || SettleKeptCopy(Out, true) != TSettled::Clear)
    return false;
  const off_t Size = lseek(FFd, 0, SEEK_END);
  TKeptCopy Kept;
  if (Size < 0 || !Kept.Make(Out, FFd, Size))
    return false;
  const bool SyncFolder = FSyncs == TSyncs::FileAndFolder;
  // Room first where the file system reserves it: a full disk then refuses
  // before any of the old content is overwritten.
  bool Ok = (Size == 0 || fallocate(Out, FALLOC_FL_KEEP_SIZE, 0, Size) == 0 ||
                          errno == EOPNOTSUPP || errno == ENOSYS);
  if (!Ok) {
    const int Why = errno;
    Kept.Remove(SyncFolder);
    errno = Why;
    return false;
  }
  Ok = CopyRange(FFd, 0, Out, 0, Size) && ftruncate(Out, Size) == 0 && fsync(Out) == 0;
  if (!Ok) {
    const int Why = errno;
    // Where the old content cannot go back either, the copy stays for the
    // next reader, who reads it instead.
    if (Kept.PutBack(Out))
      Kept.Remove(SyncFolder);
    errno = Why;
    return false;
  }
  if (!Kept.Remove(SyncFolder))
    return false;
  return FMode < 0 || (St.st_mode & 07777) == static_cast<mode_t>(FMode) ||
         fchmod(Out, static_cast<mode_t>(FMode)) == 0;
}

// Gives the temporary the name a link to a missing name leads to, where no
// file has come meanwhile, and keeps it there only when the kernel's own
// walk of the path reaches it.
bool TAtomicFile::PlaceThroughLinks() {
  if (!RenameNoReplace(FDir, FTemp, FName))
    return false;
  FTemp.clear();
  const auto Slash = FReal.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : (Slash == 0 ? "/" : FReal.substr(0, Slash));
  const int Top = open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const bool Reached = Top >= 0 && KernelReaches(Top, FReal.substr(Slash + 1), FFd);
  if (Top >= 0)
    close(Top);
  struct stat Mine, Now;
  if (!Reached && fstat(FFd, &Mine) == 0 && fstatat(FDir, FName.c_str(), &Now, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(Mine, Now))
    unlinkat(FDir, FName.c_str(), 0);
  return Reached;
}

bool TAtomicFile::Commit() {
  if (FFd < 0)
    return false;
  bool Ok = false;
  switch (FWay) {
  case TSaveWay::Rename:
  case TSaveWay::ThroughLink:
    // The content on the disk before the name, so a crash leaves the old
    // file or the new one, whole.
    Ok = fsync(FFd) == 0;
    if (Ok && FWay == TSaveWay::ThroughLink) {
      Ok = PlaceThroughLinks();
    } else if (Ok) {
      Ok = renameat(FDir, FTemp.c_str(), FDir, FName.c_str()) == 0;
      if (Ok)
        FTemp.clear();
    }
    if (Ok && FSyncs == TSyncs::FileAndFolder)
      Ok = SyncFolder(FDir);
    break;
  case TSaveWay::InPlace:
  case TSaveWay::Staged:
    Ok = WriteInPlace();
    break;
  case TSaveWay::Refused:
    break;
  }
  Discard();
  return Ok;
}

bool WriteFileAtomic(const std::string &Path, const std::string &Data, int Mode, TSyncs Syncs) {
  TAtomicFile f(Path, Mode, Syncs);
  return f.Write(Data.data(), Data.size()) && f.Commit();
}

bool CopyFile(const std::string &From, const std::string &To, bool FailIfExists) {
  std::string src = ResolvePath(From), dst = ResolvePath(To);
  struct stat st;
  if (FailIfExists && lstat(dst.c_str(), &st) == 0)
    return false;
  std::string data;
  if (!ReadFileToString(src, data))
    return false;
  int mode = stat(src.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : 0644;
  return WriteFileAtomic(dst, data, mode);
}

}  // namespace kv
