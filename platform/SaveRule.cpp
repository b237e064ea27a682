#include "platform/SaveRule.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace kv {

// Formatted here, as std::to_string's tables would keep a site library that
// links this mapped after its last user goes.
std::string FdPath(int Fd) {
  char Buf[32];
  snprintf(Buf, sizeof Buf, "/proc/self/fd/%d", Fd);
  return Buf;
}

bool SameFile(const struct stat &A, const struct stat &B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

bool WriteProtected(int Dir, const std::string &Name, const struct stat &St, int Flags) {
  if (!(St.st_mode & S_IWUSR))
    return true;
  if (faccessat(Dir, Name.c_str(), W_OK, Flags) == 0)
    return false;
  // A kernel that takes no AT_EMPTY_PATH here still finds the file by /proc.
  return !(Flags & AT_EMPTY_PATH) || (errno != EINVAL && errno != ENOSYS) ||
         access(FdPath(Dir).c_str(), W_OK) != 0;
}

void TSaveEntry::Reset() {
  if (Dir >= 0)
    close(Dir);
  Dir = -1;
}

// The kernel's rule for shared folders (protected symbolic links): in a
// folder anyone may write and only owners may delete from, a link is
// followed only when it belongs to the one following it or to the folder's
// owner, else another user could point a save at any file of the saver's.
// Kept here too, for systems that do not enforce it.
static bool MayFollow(int Dir, const struct stat &Link) {
  struct stat Folder;
  if (fstat(Dir, &Folder) != 0)
    return false;
  const bool Shared = (Folder.st_mode & S_ISVTX) && (Folder.st_mode & S_IWOTH);
  return !Shared || Link.st_uid == geteuid() || Link.st_uid == Folder.st_uid;
}

// Follows a chain of links from Dir/Name, each checked by the rule above,
// to the entry that is no link (which need not exist yet). Only the rule is
// judged here: what is opened is checked against what was found. False, with
// errno, for a link not to be followed, a loop, or a folder that cannot be
// opened.
static bool FindSaveEntry(int Dir, std::string Name, TSaveEntry &Out) {
  Out.Reset();
  int Cur = fcntl(Dir, F_DUPFD_CLOEXEC, 0);
  bool Linked = false;
  int Why = ELOOP;
  for (int Hops = 0; Cur >= 0 && Hops <= 40; ++Hops) {
    struct stat st;
    const bool Exists = fstatat(Cur, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!Exists && errno != ENOENT) {
      Why = errno;
      break;
    }
    if (!Exists || !S_ISLNK(st.st_mode)) {
      Out.Dir = Cur;
      Out.Name = Name;
      Out.Exists = Exists;
      Out.Linked = Linked;
      if (Exists)
        Out.St = st;
      else
        Out.St = {};
      return true;
    }
    Why = EACCES;
    if (!MayFollow(Cur, st))
      break;
    char Buf[PATH_MAX];
    const ssize_t n = readlinkat(Cur, Name.c_str(), Buf, sizeof Buf - 1);
    if (n <= 0)
      break;
    const std::string To(Buf, static_cast<size_t>(n));
    const auto Slash = To.rfind('/');
    Name = Slash == std::string::npos ? To : To.substr(Slash + 1);
    Why = EISDIR;
    if (Name.empty() || Name == "." || Name == "..")
      break;  // names a folder
    if (Slash != std::string::npos) {
      const std::string Folder = Slash == 0 ? "/" : To.substr(0, Slash);
      const int Next = openat(Cur, Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      Why = errno;
      close(Cur);
      Cur = Next;
      // A missing folder is a missing file, however it was reached.
      if (Cur < 0)
        break;
    }
    Linked = true;
    Why = ELOOP;
  }
  if (Cur >= 0)
    close(Cur);
  errno = Why;
  return false;
}

// The entry Dir/Name opened to be looked at, following nothing, when it is
// still the regular file St describes; ESTALE when it changed since.
static int OpenLookedAt(int Dir, const std::string &Name, const struct stat &St, int Access = O_PATH) {
  const int Fd = openat(Dir, Name.c_str(), Access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat Now;
  if (Fd >= 0 && fstat(Fd, &Now) == 0 && S_ISREG(Now.st_mode) && SameFile(Now, St))
    return Fd;
  if (Fd >= 0)
    close(Fd);
  if (Fd >= 0 || errno == ELOOP || errno == ENOENT)
    errno = ESTALE;
  return -1;
}

int Reopen(int Fd, int Dir, const std::string &Name, const struct stat &St, int Access) {
  const int Out = open(FdPath(Fd).c_str(), Access | O_NOCTTY | O_CLOEXEC);
  if (Out >= 0 || errno != ENOENT)
    return Out;
  return OpenLookedAt(Dir, Name, St, Access);
}

bool NarrowMode(int Fd, int Dir, const std::string &Name, const struct stat &St, int Mode) {
  const mode_t Bits = St.st_mode & 07777 & static_cast<mode_t>(Mode);
  if (Bits == (St.st_mode & 07777))
    return true;
  if (chmod(FdPath(Fd).c_str(), Bits) == 0)
    return true;
  if (errno != ENOENT)
    return false;
  const int Rd = Reopen(Fd, Dir, Name, St, O_RDONLY);
  const bool Narrowed = Rd >= 0 && fchmod(Rd, Bits) == 0;
  if (Rd >= 0)
    close(Rd);
  return Narrowed;
}

bool KernelReaches(int Top, const std::string &Name, int Fd) {
  const int Walk = openat(Top, Name.c_str(), O_PATH | O_CLOEXEC);
  struct stat A, B;
  const bool Same = Walk >= 0 && fstat(Walk, &A) == 0 && fstat(Fd, &B) == 0 && SameFile(A, B);
  if (Walk >= 0)
    close(Walk);
  return Same;
}

int OpenByRule(const std::string &Real, int Access, TCreate Create, mode_t CreateMode, TSaveEntry &E,
               bool &Made) {
  Made = false;
  E.Reset();
  const auto Slash = Real.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : (Slash == 0 ? "/" : Real.substr(0, Slash));
  const std::string Name = Slash == std::string::npos ? Real : Real.substr(Slash + 1);
  if (Name.empty() || Name == "." || Name == "..") {
    errno = EISDIR;
    return -1;
  }
  const int Top = open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Top < 0)
    return -1;
  int Fd = -1;
  // Another writer may make or change the entry between the look and the
  // open: a few more looks, then it is given up.
  for (int Try = 0; Fd < 0 && Try < 8; ++Try) {
    if (!FindSaveEntry(Top, Name, E))
      break;
    if (E.Exists && !S_ISREG(E.St.st_mode)) {
      errno = S_ISDIR(E.St.st_mode) ? EISDIR : EACCES;
      break;
    }
    if (E.Exists) {
      Fd = OpenLookedAt(E.Dir, E.Name, E.St);
    } else if (Create == TCreate::Always) {
      const int Flags = Access == O_PATH ? O_RDONLY : Access;
      Fd = openat(E.Dir, E.Name.c_str(),
                  Flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, CreateMode);
      Made = Fd >= 0 && fstat(Fd, &E.St) == 0;
    } else {
      close(Top);
      errno = ENOENT;
      return -1;
    }
    if (Fd < 0 && errno != EEXIST && errno != ESTALE)
      break;
    if (Fd < 0)
      continue;
    if (E.Linked && !KernelReaches(Top, Name, Fd)) {
      // Only the file this call made goes, and only while it is still there.
      struct stat Now;
      if (Made && fstatat(E.Dir, E.Name.c_str(), &Now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Now, E.St))
        unlinkat(E.Dir, E.Name.c_str(), 0);
      close(Fd);
      Fd = -1;
      Made = false;
      errno = EACCES;
      break;
    }
    if (!Made && Access != O_PATH) {
      const int Opened = Reopen(Fd, E.Dir, E.Name, E.St, Access);
      close(Fd);
      Fd = Opened;
      if (Fd < 0 && errno != ESTALE)
        break;
    }
  }
  const int Why = errno;
  close(Top);
  if (Fd < 0) {
    E.Reset();
    errno = Why == EEXIST ? EAGAIN : Why;
  } else {
    E.Exists = true;
  }
  return Fd;
}

int OpenForSave(const std::string &Path, int Access, int CreateMode) {
  TSaveEntry E;
  bool Made;
  return OpenByRule(ResolvePath(Path), Access, CreateMode >= 0 ? TCreate::Always : TCreate::Never,
                    static_cast<mode_t>(CreateMode >= 0 ? CreateMode : 0), E, Made);
}

// The random letters that end a temporary's name.
static constexpr size_t TemporaryTail = 6;

// The longest name the folder Dir takes; the common limit where it does not
// say.
static size_t NameMax(int Dir) {
  const long Max = fpathconf(Dir, _PC_NAME_MAX);
  return Max > 0 ? static_cast<size_t>(Max) : 255;
}

// The start of the names of a target's temporary files: the target's own
// name, or a digest of it where the whole name would pass the folder's
// limit (some file systems take 143 bytes, not 255).
static std::string TemporaryPrefix(int Dir, const std::string &Target) {
  // "<process id>.<letters>" follows: the largest process id has 10 digits.
  const size_t Rest = 10 + 1 + TemporaryTail;
  std::string Tag = Target;
  if (7 + Tag.size() + 1 + Rest > NameMax(Dir)) {
    uint64_t Hash = 14695981039346656037ull;
    for (unsigned char c : Target)
      Hash = (Hash ^ c) * 1099511628211ull;
    char Buf[20];
    snprintf(Buf, sizeof Buf, "%016llx", static_cast<unsigned long long>(Hash));
    Tag = Buf;
  }
  return ".kvtmp-" + Tag + ".";
}

int MakeTemporary(int Dir, const std::string &Target, std::string &Name, mode_t Mode) {
  static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  char Pid[24];
  snprintf(Pid, sizeof Pid, "%d.", static_cast<int>(getpid()));
  const std::string Prefix = TemporaryPrefix(Dir, Target) + Pid;
  for (int Try = 0; Try < 100; ++Try) {
    unsigned char Bytes[TemporaryTail];
    if (getrandom(Bytes, sizeof Bytes, 0) != static_cast<ssize_t>(sizeof Bytes))
      return -1;
    Name = Prefix;
    for (unsigned char b : Bytes)
      Name += Letters[b % (sizeof Letters - 1)];
    const int Fd = openat(Dir, Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (Fd >= 0)
      (void)!flock(Fd, LOCK_EX | LOCK_NB);
    if (Fd >= 0 || errno != EEXIST)
      return Fd;
  }
  return -1;
}

// Whether Name is a temporary of a process no longer running:
// ".kvtmp-<target>.<process id>.<six letters>", read from its end, as the
// target's name may hold dots and digits of its own.
static bool LeftByTheDead(const std::string &Name) {
  if (Name.compare(0, 7, ".kvtmp-") != 0 || Name.size() < 7 + 1 + 1 + 1 + TemporaryTail)
    return false;
  const size_t Tail = Name.size() - TemporaryTail;
  if (Name[Tail - 1] != '.' || Name.find('.', Tail) != std::string::npos)
    return false;
  size_t Start = Tail - 1;
  while (Start > 7 && Name[Start - 1] >= '0' && Name[Start - 1] <= '9')
    --Start;
  if (Start == Tail - 1 || Name[Start - 1] != '.' || Tail - 1 - Start > 10)
    return false;
  const long long Pid = std::strtoll(Name.c_str() + Start, nullptr, 10);
  return Pid > 0 && Pid <= INT_MAX && kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH;
}

// Removes the temporaries in the folder Dir that saves killed before their
// commit left: only regular files of this user, named for a process no
// longer running and locked by nobody, found without following a link.
static void RemoveLeftovers(int Dir) {
  const int List = openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (List < 0)
    return;
  DIR *D = fdopendir(List);
  if (!D) {
    close(List);
    return;
  }
  while (const dirent *E = readdir(D)) {
    const std::string Name = E->d_name;
    if (!LeftByTheDead(Name))
      continue;
    const int Fd = openat(List, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0)
      continue;
    struct stat St, Now;
    if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == geteuid() &&
        flock(Fd, LOCK_EX | LOCK_NB) == 0 && fstatat(List, Name.c_str(), &Now, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(St, Now))
      unlinkat(List, Name.c_str(), 0);
    close(Fd);
  }
  closedir(D);
}

void RemoveLeftoversOnce(int Dir) {
  // Keyed by the folder's place as well as its number: a folder removed and
  // another made may get the same number. A string, as comparing tuples would
  // bring in a unique symbol that keeps a site library linking this mapped.
  struct stat Folder;
  char Place[PATH_MAX];
  const ssize_t n = readlink(FdPath(Dir).c_str(), Place, sizeof Place);
  if (fstat(Dir, &Folder) != 0 || n <= 0)
    return RemoveLeftovers(Dir);
  char Number[48];
  snprintf(Number, sizeof Number, "%llx:%llx:", static_cast<unsigned long long>(Folder.st_dev),
           static_cast<unsigned long long>(Folder.st_ino));
  static std::mutex Lock;
  static std::set<std::string> Done;
  {
    std::lock_guard<std::mutex> G(Lock);
    if (!Done.insert(Number + std::string(Place, static_cast<size_t>(n))).second)
      return;
  }
  RemoveLeftovers(Dir);
}

bool SyncFolder(int Dir) {
  const int D = openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (D < 0)
    return false;
  const bool Ok = fsync(D) == 0 || errno == EINVAL;
  close(D);
  return Ok;
}

bool RenameNoReplace(int Dir, const std::string &From, const std::string &To) {
  if (renameat2(Dir, From.c_str(), Dir, To.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // A file system that cannot rename so still links without replacing.
  if ((errno != EINVAL && errno != ENOSYS) || linkat(Dir, From.c_str(), Dir, To.c_str(), 0) != 0)
    return false;
  unlinkat(Dir, From.c_str(), 0);
  return true;
}

}  // namespace kv
