#include "platform/SavedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/SaveRule.h"

namespace kv {

namespace {

void MakePrivateDirs(const std::string &Path) {
  for (size_t At = 1; At <= Path.size(); ++At)
    if (At == Path.size() || Path[At] == '/')
      mkdir(Path.substr(0, At).c_str(), 0700);
}

// A kept copy is named for the file's device and number, so that every name
// of the file finds it, and begins with a line saying whose it is: a copy
// whose file went, and whose number another file took, is not put into that
// one.
std::string KeptName(const struct stat &St) {
  char Buf[48];
  snprintf(Buf, sizeof Buf, "%llx-%llx", static_cast<unsigned long long>(St.st_dev),
           static_cast<unsigned long long>(St.st_ino));
  return Buf;
}

struct TBirth {
  long long Sec = 0;
  long Nsec = 0;  // 0.0: the file system does not tell
};

TBirth BirthOf(int Fd) {
  struct statx X {};
  TBirth B;
  if (statx(Fd, "", AT_EMPTY_PATH, STATX_BTIME, &X) == 0 && (X.stx_mask & STATX_BTIME)) {
    B.Sec = static_cast<long long>(X.stx_btime.tv_sec);
    B.Nsec = static_cast<long>(X.stx_btime.tv_nsec);
  }
  return B;
}

std::string KeptHeader(const struct stat &St, const TBirth &B) {
  char Buf[128];
  snprintf(Buf, sizeof Buf, "KVKEPT1 %llx %llx %lld.%09ld %lld\n", static_cast<unsigned long long>(St.st_dev),
           static_cast<unsigned long long>(St.st_ino), B.Sec, B.Nsec, static_cast<long long>(St.st_size));
  return Buf;
}

// The kept copy of the file File, open to read, with where its content starts.
struct TFound {
  TFound() = default;
  ~TFound() {
    if (Fd >= 0)
      close(Fd);
    if (Dir >= 0)
      close(Dir);
  }
  TFound(const TFound &) = delete;
  TFound &operator=(const TFound &) = delete;
  int Dir = -1, Fd = -1;
  std::string Name;
  off_t Start = 0, Size = 0;
};

// False when no copy of File is kept. A copy that is not File's (its file
// went and another took its number) is removed.
bool FindKeptCopy(int File, TFound &K) {
  struct stat St;
  if (fstat(File, &St) != 0)
    return false;
  K.Dir = open(KeptFolder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (K.Dir < 0)
    return false;
  K.Name = KeptName(St);
  K.Fd = openat(K.Dir, K.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (K.Fd < 0)
    return false;
  char Head[128];
  const ssize_t n = pread(K.Fd, Head, sizeof Head - 1, 0);
  struct stat Kept;
  unsigned long long Dev = 0, Ino = 0;
  TBirth Then;
  long long Size = -1;
  int Used = 0;
  bool Ours = n > 0 && fstat(K.Fd, &Kept) == 0 && S_ISREG(Kept.st_mode);
  if (Ours) {
    Head[n] = '\0';
    Ours = sscanf(Head, "KVKEPT1 %llx %llx %lld.%ld %lld\n%n", &Dev, &Ino, &Then.Sec, &Then.Nsec, &Size,
                  &Used) == 5 &&
           Used > 0 && Head[Used - 1] == '\n';
  }
  const TBirth Now = BirthOf(File);
  const bool Known = (Then.Sec || Then.Nsec) && (Now.Sec || Now.Nsec);
  if (Ours)
    Ours = Dev == static_cast<unsigned long long>(St.st_dev) &&
           Ino == static_cast<unsigned long long>(St.st_ino) &&
           (!Known || (Then.Sec == Now.Sec && Then.Nsec == Now.Nsec)) && Size >= 0 &&
           Kept.st_size == Used + Size;
  if (!Ours) {
    // Made whole before it took its name: what is not whole is no copy of ours.
    unlinkat(K.Dir, K.Name.c_str(), 0);
    return false;
  }
  K.Start = Used;
  K.Size = static_cast<off_t>(Size);
  return true;
}

// Size bytes of Fd from At on, or all there is with Size -1.
bool ReadRange(int Fd, off_t At, off_t Size, std::string &Data) {
  std::string Out;
  char Buf[65536];
  for (off_t Done = 0; Size < 0 || Done < Size; Done = static_cast<off_t>(Out.size())) {
    const off_t Left = Size < 0 ? static_cast<off_t>(sizeof Buf) : Size - Done;
    const ssize_t n = pread(Fd, Buf, static_cast<size_t>(std::min<off_t>(sizeof Buf, Left)), At + Done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || (n == 0 && Size >= 0))
      return false;
    if (n == 0)
      break;
    Out.append(Buf, static_cast<size_t>(n));
  }
  Data.swap(Out);
  return true;
}

}  // namespace

bool HasKeptCopy(int File) {
  TFound K;
  return FindKeptCopy(File, K);
}

bool CopyRange(int From, off_t FromAt, int To, off_t ToAt, off_t Size) {
  char Buf[65536];
  for (off_t Done = 0; Done < Size;) {
    const size_t Want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(sizeof Buf), Size - Done));
    const ssize_t n = pread(From, Buf, Want, FromAt + Done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;  // shorter than it was
      return false;
    }
    for (ssize_t Put = 0; Put < n;) {
      const ssize_t w = pwrite(To, Buf + Put, static_cast<size_t>(n - Put), ToAt + Done + Put);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        return false;
      Put += w;
    }
    Done += n;
  }
  return true;
}

TKeptCopy::~TKeptCopy() {
  if (FFd >= 0)
    close(FFd);
  if (FDir >= 0)
    close(FDir);
}

bool TKeptCopy::Make(int File) {
  struct stat St;
  if (FFd >= 0 || fstat(File, &St) != 0)
    return false;
  const std::string Folder = KeptFolder();
  MakePrivateDirs(Folder);
  FDir = open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FDir < 0)
    return false;
  FName = KeptName(St);
  RemoveLeftoversOnce(FDir);
  std::string Temp;
  const int Fd = MakeTemporary(FDir, FName, Temp, 0600);
  if (Fd < 0)
    return false;
  const std::string Head = KeptHeader(St, BirthOf(File));
  bool Ok = pwrite(Fd, Head.data(), Head.size(), 0) == static_cast<ssize_t>(Head.size()) &&
            CopyRange(File, 0, Fd, static_cast<off_t>(Head.size()), St.st_size) && fsync(Fd) == 0;
  // Whole before it takes its name, and never over a copy already there.
  Ok = Ok && RenameNoReplace(FDir, Temp, FName);
  const int Why = errno;
  unlinkat(FDir, Temp.c_str(), 0);
  // The name on the disk before the file changes, or a power cut could take
  // both.
  if (Ok && !SyncFolder(FDir)) {
    unlinkat(FDir, FName.c_str(), 0);
    Ok = false;
  }
  if (!Ok) {
    close(Fd);
    errno = Why;
    return false;
  }
  FFd = Fd;
  FStart = static_cast<off_t>(Head.size());
  FSize = St.st_size;
  return true;
}

bool TKeptCopy::PutBack(int File) const {
  return FFd >= 0 && CopyRange(FFd, FStart, File, 0, FSize) && ftruncate(File, FSize) == 0 &&
         fsync(File) == 0;
}

bool TKeptCopy::Remove(bool SyncFolderToo) {
  if (FFd < 0)
    return true;
  close(FFd);
  FFd = -1;
  return unlinkat(FDir, FName.c_str(), 0) == 0 && (!SyncFolderToo || SyncFolder(FDir));
}

bool PutBackKeptCopy(int File) {
  TFound K;
  if (!FindKeptCopy(File, K))
    return true;
  if (!CopyRange(K.Fd, K.Start, File, 0, K.Size) || ftruncate(File, K.Size) != 0 || fsync(File) != 0)
    return false;
  return unlinkat(K.Dir, K.Name.c_str(), 0) == 0 && SyncFolder(K.Dir);
}

bool ReadKeptCopy(int File, std::string &Old) {
  TFound K;
  return FindKeptCopy(File, K) && ReadRange(K.Fd, K.Start, K.Size, Old);
}

bool ReadSavedFile(int Fd, std::string &Data) {
  {
    TFileLock Shared(Fd, false);
    if (!Shared.Held())
      return false;
    if (!HasKeptCopy(Fd))
      return ReadRange(Fd, 0, -1, Data);
  }
  // A kept copy is put back only under the exclusive lock, through a
  // descriptor that may write, where this reader may.
  const int Writable = open(FdPath(Fd).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int Use = Writable >= 0 ? Writable : Fd;
  bool Ok = false;
  {
    TFileLock Exclusive(Use, true);
    if (Exclusive.Held())
      Ok = PutBackKeptCopy(Use) ? ReadRange(Fd, 0, -1, Data) : ReadKeptCopy(Use, Data);
  }
  if (Writable >= 0)
    close(Writable);
  return Ok;
}

bool ReadSavedFile(const std::string &Real, std::string &Data) {
  const int Fd = open(Real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0)
    return false;
  struct stat St;
  bool Ok = fstat(Fd, &St) == 0;
  if (Ok && !S_ISREG(St.st_mode)) {
    // A FIFO in its place would hold the reader until someone wrote to it.
    errno = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
    Ok = false;
  }
  Ok = Ok && ReadSavedFile(Fd, Data);
  const int Why = errno;
  close(Fd);
  errno = Why;
  return Ok;
}

bool ReadFileToString(const std::string &Path, std::string &Data) {
  return ReadSavedFile(ResolvePath(Path), Data);
}

}  // namespace kv
