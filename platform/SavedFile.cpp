#include "platform/SavedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

#include "platform/OwnFolders.h"
#include "platform/Paths.h"
#include "platform/SaveRule.h"

namespace kv {

namespace {

// A write is cut, by a kill or a crash, at a page at the finest.
constexpr off_t PieceSize = 4096;
// The names a copy of one file may take: its own, and a few more where
// something that is no copy sits at it.
constexpr int CopyNames = 8;
constexpr char Magic[] = "KVKEPT2\n";
// The previous release's one line, which a copy it left still begins with.
constexpr char MagicV1[] = "KVKEPT1 ";

uint64_t Rotl(uint64_t X, int B) { return (X << B) | (X >> (64 - B)); }

uint64_t LoadLe(const unsigned char *P, size_t N) {
  uint64_t V = 0;
  for (size_t I = 0; I < N; ++I)
    V |= static_cast<uint64_t>(P[I]) << (8 * I);
  return V;
}

// SipHash-2-4: a digest keyed by the copy's own salt, so that content
// written for another copy, or by chance, does not pass for this one's.
uint64_t SipHash(const uint64_t Key[2], const void *Data, size_t Len) {
  const auto *In = static_cast<const unsigned char *>(Data);
  uint64_t V0 = 0x736f6d6570736575ULL ^ Key[0], V1 = 0x646f72616e646f6dULL ^ Key[1],
           V2 = 0x6c7967656e657261ULL ^ Key[0], V3 = 0x7465646279746573ULL ^ Key[1];
  auto Round = [&] {
    V0 += V1;
    V1 = Rotl(V1, 13);
    V1 ^= V0;
    V0 = Rotl(V0, 32);
    V2 += V3;
    V3 = Rotl(V3, 16);
    V3 ^= V2;
    V0 += V3;
    V3 = Rotl(V3, 21);
    V3 ^= V0;
    V2 += V1;
    V1 = Rotl(V1, 17);
    V1 ^= V2;
    V2 = Rotl(V2, 32);
  };
  const size_t Whole = Len - Len % 8;
  for (size_t I = 0; I < Whole; I += 8) {
    const uint64_t M = LoadLe(In + I, 8);
    V3 ^= M;
    Round();
    Round();
    V0 ^= M;
  }
  const uint64_t Last = (static_cast<uint64_t>(Len) << 56) | LoadLe(In + Whole, Len % 8);
  V3 ^= Last;
  Round();
  Round();
  V0 ^= Last;
  V2 ^= 0xff;
  for (int I = 0; I < 4; ++I)
    Round();
  return V0 ^ V1 ^ V2 ^ V3;
}

// Where the pieces of a save begin and end: every page, and where the old
// and the new content end, so that no piece is part old and part beyond.
std::vector<off_t> Cuts(off_t Old, off_t New) {
  // Merged in order by hand: sorting would bring in a unique symbol that
  // keeps a library linking this mapped in a debug build.
  const off_t Ends[2] = {std::min(Old, New), std::max(Old, New)};
  std::vector<off_t> C;
  off_t Page = 0;
  for (size_t E = 0;;) {
    off_t Next;
    if (E < 2 && (Page >= Ends[1] || Ends[E] <= Page)) {
      Next = Ends[E++];
    } else if (Page < Ends[1]) {
      Next = Page;
      Page += PieceSize;
    } else {
      break;
    }
    if (C.empty() || C.back() != Next)
      C.push_back(Next);
  }
  return C;
}

// How many pieces of the new content Cuts(Old, New) gives, counted without
// making them: lengths read from a header may be anything.
uint64_t PieceCount(off_t Old, off_t New) {
  const off_t Max = std::max(Old, New), Min = std::min(Old, New);
  // The pages from the first on below Max, up to New; then Min and Max
  // where they are not such a page.
  uint64_t N = Max > 0 ? static_cast<uint64_t>(std::min((Max - 1) / PieceSize, New / PieceSize)) : 0;
  const off_t Ends[2] = {Min, Max};
  for (int I = 0; I < (Min == Max ? 1 : 2); ++I)
    if (Ends[I] > 0 && Ends[I] <= New && !(Ends[I] % PieceSize == 0 && Ends[I] < Max))
      ++N;
  return N;
}

using THeader = TKeptCopy::THeader;

// What identifies a file beyond its number, where its file system says:
// its birth, or its inode's generation.
void IdentityOf(int Fd, THeader &H) {
  struct statx X {};
  if (statx(Fd, "", AT_EMPTY_PATH, STATX_BTIME, &X) == 0 && (X.stx_mask & STATX_BTIME)) {
    H.HasBirth = true;
    H.BirthSec = X.stx_btime.tv_sec;
    H.BirthNsec = X.stx_btime.tv_nsec;
  }
  int Generation = 0;
  if (ioctl(Fd, FS_IOC_GETVERSION, &Generation) == 0) {
    H.HasGeneration = true;
    H.Generation = static_cast<uint32_t>(Generation);
  }
}

// Numbers are formatted here, as std::to_string's tables would keep a site
// library that links this mapped after its last user goes.
std::string Dec(long long V) {
  char Buf[24];
  snprintf(Buf, sizeof Buf, "%lld", V);
  return Buf;
}

std::string Hex(uint64_t V, bool Padded) {
  char Buf[24];
  snprintf(Buf, sizeof Buf, Padded ? "%016llx" : "%llx", static_cast<unsigned long long>(V));
  return Buf;
}

std::string Encode(const THeader &H) {
  std::string Out = Magic;
  Out += "file ";
  for (unsigned char C : H.Path) {
    if (C <= ' ' || C == '%' || C == 0x7f) {
      char Buf[4];
      snprintf(Buf, sizeof Buf, "%%%02X", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  Out += "\ndevice " + Hex(H.Dev, false) + "\ninode " + Hex(H.Ino, false) + "\nborn ";
  if (H.HasBirth) {
    char Buf[48];
    snprintf(Buf, sizeof Buf, "%lld.%09u", static_cast<long long>(H.BirthSec), H.BirthNsec);
    Out += Buf;
  } else {
    Out += "-";
  }
  Out += "\ngeneration " + (H.HasGeneration ? Dec(static_cast<long long>(H.Generation)) : std::string("-"));
  Out += "\nold " + Dec(H.Old) + "\nnew " + Dec(H.New) + "\npiece " +
         Dec(PieceSize) + "\nsalt " + Hex(H.Salt[0], true) + Hex(H.Salt[1], true) + "\ndigests " +
         Dec(static_cast<long long>(H.Digests.size())) + "\n";
  for (uint64_t D : H.Digests)
    Out += Hex(D, true) + "\n";
  Out += "check " + Hex(SipHash(H.Salt, Out.data(), Out.size()), true) + "\n";
  return Out;
}

// Reads a header byte for byte: every field in its place, every number
// plain digits, every line ended by exactly one line break.
class TReader {
public:
  explicit TReader(const std::string &Text) : FText(Text) {}
  size_t At() const { return FAt; }
  bool Word(const char *W) {
    const size_t N = strlen(W);
    if (FText.compare(FAt, N, W) != 0)
      return false;
    FAt += N;
    return true;
  }
  // Plain digits, at most MaxDigits of them (exactly ExactDigits where
  // given, what follows then being the caller's to read).
  bool Number(uint64_t &V, int Base, size_t MaxDigits, size_t ExactDigits = 0) {
    size_t N = 0;
    V = 0;
    int D;
    for (; N < MaxDigits && Digit(FAt + N, Base, D); ++N)
      V = V * static_cast<uint64_t>(Base) + static_cast<uint64_t>(D);
    if (N == 0 || (ExactDigits ? N != ExactDigits : Digit(FAt + N, Base, D)))
      return false;
    FAt += N;
    return true;
  }
  bool Line(const char *Key, uint64_t &V, int Base, size_t MaxDigits) {
    return Word(Key) && Number(V, Base, MaxDigits) && Word("\n");
  }
  bool Path(std::string &Out) {
    Out.clear();
    while (FAt < FText.size() && FText[FAt] != '\n') {
      const unsigned char C = static_cast<unsigned char>(FText[FAt]);
      if (C <= ' ' || C == 0x7f)
        return false;
      if (C == '%') {
        uint64_t V;
        ++FAt;
        if (!Number(V, 16, 2, 2))
          return false;
        Out += static_cast<char>(V);
      } else {
        Out += static_cast<char>(C);
        ++FAt;
      }
    }
    return !Out.empty() && Word("\n");
  }

private:
  bool Digit(size_t At, int Base, int &D) const {
    if (At >= FText.size())
      return false;
    const char C = FText[At];
    if (C >= '0' && C <= '9')
      D = C - '0';
    else if (Base == 16 && C >= 'a' && C <= 'f')
      D = C - 'a' + 10;
    else
      return false;
    return true;
  }
  const std::string &FText;
  size_t FAt = 0;
};

// Seconds before or after 1970, as far as they go.
bool Seconds(TReader &R, int64_t &Out) {
  const bool Before = R.Word("-");
  uint64_t Sec;
  if (!R.Number(Sec, 10, 19) || Sec > static_cast<uint64_t>(INT64_MAX))
    return false;
  Out = Before ? -static_cast<int64_t>(Sec) : static_cast<int64_t>(Sec);
  return true;
}

// The previous release's header: "KVKEPT1 <device> <inode> <birth> <old
// length>", its birth 0.000000000 where the file system told none.
bool DecodeV1(TReader &R, THeader &H, size_t &Length) {
  uint64_t Nsec, Old;
  if (!R.Number(H.Dev, 16, 16) || !R.Word(" ") || !R.Number(H.Ino, 16, 16) || !R.Word(" ") ||
      !Seconds(R, H.BirthSec) || !R.Word(".") || !R.Number(Nsec, 10, 9, 9) || !R.Word(" ") ||
      !R.Number(Old, 10, 18) || !R.Word("\n"))
    return false;
  H.Version = 1;
  H.BirthNsec = static_cast<uint32_t>(Nsec);
  H.HasBirth = H.BirthSec != 0 || H.BirthNsec != 0;
  H.Old = H.New = static_cast<off_t>(Old);
  Length = R.At();
  return true;
}

// The header at the start of Head, and its length; false where it is not
// one whole, as this program or the previous release writes it. Need: the
// bytes wanted to go on.
bool Decode(const std::string &Head, THeader &H, size_t &Length, size_t &Need) {
  Need = 0;
  H = THeader();
  TReader R(Head);
  if (R.Word(MagicV1))
    return DecodeV1(R, H, Length);
  uint64_t V = 0, Count = 0;
  if (!R.Word(Magic) || !R.Word("file ") || !R.Path(H.Path) || !R.Line("device ", H.Dev, 16, 16) ||
      !R.Line("inode ", H.Ino, 16, 16) || !R.Word("born "))
    return false;
  H.HasBirth = !R.Word("-\n");
  if (H.HasBirth) {
    uint64_t Nsec;
    if (!Seconds(R, H.BirthSec) || !R.Word(".") || !R.Number(Nsec, 10, 9, 9) || !R.Word("\n"))
      return false;
    H.BirthNsec = static_cast<uint32_t>(Nsec);
  }
  if (!R.Word("generation "))
    return false;
  H.HasGeneration = !R.Word("-\n");
  if (H.HasGeneration && (!R.Number(H.Generation, 10, 10) || !R.Word("\n")))
    return false;
  uint64_t Old, New, Piece;
  if (!R.Line("old ", Old, 10, 18) || !R.Line("new ", New, 10, 18) || !R.Line("piece ", Piece, 10, 9) ||
      Piece != static_cast<uint64_t>(PieceSize) || !R.Word("salt ") || !R.Number(H.Salt[0], 16, 16, 16) ||
      !R.Number(H.Salt[1], 16, 16, 16) || !R.Word("\n") || !R.Line("digests ", Count, 10, 18))
    return false;
  H.Old = static_cast<off_t>(Old);
  H.New = static_cast<off_t>(New);
  const uint64_t Pieces = PieceCount(H.Old, H.New);
  if (Count != Pieces)
    return false;
  // One line of 17 bytes a digest, then the check line of 23.
  const size_t Whole = R.At() + 17 * Pieces + 23;
  if (Head.size() < Whole) {
    Need = Whole;
    return false;
  }
  H.Digests.resize(Pieces);
  for (uint64_t &D : H.Digests)
    if (!R.Number(D, 16, 16, 16) || !R.Word("\n"))
      return false;
  const size_t Checked = R.At();
  if (!R.Word("check ") || !R.Number(V, 16, 16, 16) || !R.Word("\n") || V != SipHash(H.Salt, Head.data(), Checked))
    return false;
  Length = R.At();
  return true;
}

// Size bytes of Fd from At on, or all there is with Size -1, up to Most.
bool ReadRange(int Fd, off_t At, off_t Size, std::string &Data, off_t Most = std::numeric_limits<off_t>::max()) {
  std::string Out;
  char Buf[65536];
  for (off_t Done = 0; Done < (Size < 0 ? Most : Size); Done = static_cast<off_t>(Out.size())) {
    const off_t Left = (Size < 0 ? Most : Size) - Done;
    const ssize_t n = pread(Fd, Buf, static_cast<size_t>(std::min<off_t>(sizeof Buf, Left)), At + Done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 && Size >= 0)
      errno = EIO;  // shorter than it says
    if (n < 0 || (n == 0 && Size >= 0))
      return false;
    if (n == 0)
      break;
    Out.append(Buf, static_cast<size_t>(n));
  }
  Data.swap(Out);
  return true;
}


std::string CopyName(const struct stat &St, int I) {
  std::string Name = Hex(static_cast<uint64_t>(St.st_dev), false) + "-" + Hex(static_cast<uint64_t>(St.st_ino), false);
  return I == 0 ? Name : Name + "." + Dec(I);
}

// The kept folder, to look in (O_PATH), as OpenOwnFolder checks it: every
// read of a saved file looks, so a folder checked once is known again by
// its number in one open, and walked and checked anew only when that fails.
int OpenKeptFolder(std::string &Why) {
  static std::mutex Lock;
  static std::string CheckedPath;
  static dev_t CheckedDev = 0;
  static ino_t CheckedIno = 0;
  std::string Own;
  try {
    Own = OwnFolderPath(TOwnBase::State);
  } catch (const std::exception &) {
    errno = ENOENT;  // no home: nothing can have been kept
    return -1;
  }
  const std::string Path = Own + "/kept";
  auto Private = [](const struct stat &St) {
    return St.st_uid == geteuid() && !(St.st_mode & (S_IWGRP | S_IWOTH));
  };
  struct stat Now;
  int Fd = open(Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0 && errno == ENOENT) {
    // Nothing kept, unless the folder above is not the user's own to say so.
    const int Above = open(Own.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Above < 0 && errno == ENOENT)
      return -1;
    const bool Ours = Above >= 0 && fstat(Above, &Now) == 0 && Private(Now);
    if (Above >= 0)
      close(Above);
    if (Ours) {
      errno = ENOENT;
      return -1;
    }
  }
  if (Fd >= 0 && fstat(Fd, &Now) == 0 && Private(Now)) {
    std::lock_guard<std::mutex> G(Lock);
    if (Path == CheckedPath && Now.st_dev == CheckedDev && Now.st_ino == CheckedIno)
      return Fd;
  }
  if (Fd >= 0)
    close(Fd);
  const int Checked = OpenOwnFolder(TOwnBase::State, "kept", false, Why);
  if (Checked >= 0 && fstat(Checked, &Now) == 0) {
    std::lock_guard<std::mutex> G(Lock);
    CheckedPath = Path;
    CheckedDev = Now.st_dev;
    CheckedIno = Now.st_ino;
  }
  return Checked;
}

bool AllZero(const std::string &S) {
  return std::all_of(S.begin(), S.end(), [](char C) { return C == 0; });
}

// Where the kept folder is, for messages.
std::string KeptFolderPath() {
  try {
    return OwnFolderPath(TOwnBase::State) + "/kept";
  } catch (const std::exception &) {
    return "kept";
  }
}

// The reason for a failure: what the copy says, else the system's word.
void SayWhy(const TKeptCopy &K, std::string *Why) {
  if (Why)
    *Why = K.Why().empty() ? std::string(strerror(errno)) : K.Why();
}

}  // namespace

TKeptLook LookForKeptCopy(int File, std::string *Why) {
  struct stat St;
  TKeptCopy K;
  const TKeptLook Look = fstat(File, &St) != 0 ? TKeptLook::Failed : K.Find(St);
  if (Look == TKeptLook::Failed)
    SayWhy(K, Why);
  return Look;
}

TSettled SettleKeptCopy(int File, bool Writable, std::string *Old, std::string *Why) {
  struct stat St;
  TKeptCopy K;
  TSettled Settled = TSettled::Failed;
  if (fstat(File, &St) == 0) {
    switch (K.Find(St)) {
    case TKeptLook::None:
      return TSettled::Clear;
    case TKeptLook::Failed:
      break;
    case TKeptLook::Kept:
      Settled = K.Settle(File, Writable, Old);
      break;
    }
  }
  if (Settled == TSettled::Failed)
    SayWhy(K, Why);
  return Settled;
}

void SettleKeptCopies() { TKeptCopy::SettleAll(); }

void TKeptCopy::SettleAll() {
  std::string Why;
  const int Dir = OpenOwnFolder(TOwnBase::State, "kept", false, Why);
  if (Dir < 0)
    return;
  std::vector<std::string> Names;
  const int List = openat(Dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR *D = List >= 0 ? fdopendir(List) : nullptr) {
    while (const dirent *E = readdir(D)) {
      const std::string Name = E->d_name;
      if (Name != "." && Name != ".." && Name != "aside" && Name.compare(0, 7, ".kvtmp-") != 0)
        Names.push_back(Name);
    }
    closedir(D);
  } else if (List >= 0) {
    close(List);
  }
  for (const std::string &Name : Names) {
    TKeptCopy K;
    K.FDir = fcntl(Dir, F_DUPFD_CLOEXEC, 0);
    // The previous release's copies record no name to look at.
    if (K.FDir < 0 || K.Open(K.FDir, Name) != TOpen::Copy || K.FHeader.Version < 2)
      continue;
    // The file at the name the copy records, when it is still that file:
    // looked at before it is opened, so nothing else there is ever opened.
    // A copy belongs to its file's device and inode, not to a name: one
    // whose file was renamed, moved or kept only its other name, or lies
    // where nothing is mounted yet, stays for the file's next reader.
    const int Seen = open(K.FHeader.Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat St;
    const bool Same = Seen >= 0 && fstat(Seen, &St) == 0 && S_ISREG(St.st_mode) &&
                      static_cast<uint64_t>(St.st_dev) == K.FHeader.Dev && static_cast<uint64_t>(St.st_ino) == K.FHeader.Ino;
    int File = -1;
    bool Writable = false;
    if (Same) {
      File = open(FdPath(Seen).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      Writable = File >= 0;
      if (File < 0)
        File = open(FdPath(Seen).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (Seen >= 0)
      close(Seen);
    if (File >= 0) {
      TFileLock Lock(File, true);
      // Settled meanwhile by another, if the name no longer holds this copy.
      struct stat Copy, There;
      if (Lock.Held() && fstat(K.FFd, &Copy) == 0 && fstatat(K.FDir, Name.c_str(), &There, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(Copy, There)) {
        K.Settle(File, Writable, nullptr);
      }
    }
    if (File >= 0)
      close(File);
  }
  close(Dir);
}

// Opens Dir/Name as a copy: a regular file of the user's, private, with one
// name, reached without following a link, with a whole header. Anything else
// there is no copy and is never read; one that passes for a copy but does
// not read as one is damaged; only an error reading one fails.
TKeptCopy::TOpen TKeptCopy::Open(int Dir, const std::string &Name) {
  struct stat St;
  if (fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? TOpen::Missing : TOpen::Failed;
  if (!S_ISREG(St.st_mode) || St.st_uid != geteuid() || (St.st_mode & 077) || St.st_nlink != 1)
    return TOpen::NoCopy;
  const int Fd = openat(Dir, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0)
    return errno == ENOENT || errno == ELOOP ? TOpen::NoCopy : TOpen::Failed;
  struct stat Now;
  if (fstat(Fd, &Now) != 0 || !SameFile(St, Now) || !S_ISREG(Now.st_mode) || Now.st_nlink != 1) {
    close(Fd);
    return TOpen::NoCopy;
  }
  std::string Head;
  THeader H;
  size_t Length = 0, Need = 0;
  off_t Want = std::min<off_t>(Now.st_size, 65536);
  for (;;) {
    if (!ReadRange(Fd, 0, Want, Head)) {
      const int Why = errno;
      close(Fd);
      errno = Why;
      return TOpen::Failed;
    }
    if (Decode(Head, H, Length, Need))
      break;
    // Written whole before it took its name: one that does not read as a
    // copy was damaged since, and fails its file rather than pass as none.
    if (Need == 0 || static_cast<off_t>(Need) > Now.st_size) {
      close(Fd);
      return TOpen::Damaged;
    }
    Want = static_cast<off_t>(Need);
  }
  if (Now.st_size != static_cast<off_t>(Length) + H.Old) {
    close(Fd);
    return TOpen::Damaged;
  }
  if (FFd >= 0)
    close(FFd);
  FFd = Fd;
  FName = Name;
  FHeader = std::move(H);
  FStart = static_cast<off_t>(Length);
  return TOpen::Copy;
}

// Finds the copy kept of the file St describes. Failed, with errno and
// FWhy, when the kept folder or a copy in it cannot be read, or a copy is
// damaged.
TKeptLook TKeptCopy::Find(const struct stat &St) {
  std::string Why;
  FDir = OpenKeptFolder(Why);
  if (FDir < 0) {
    if (errno == ENOENT)
      return TKeptLook::None;
    Fail(errno, Why.empty() ? "Cannot open the folder " + KeptFolderPath() + ": " + strerror(errno) : Why);
    return TKeptLook::Failed;
  }
  for (int I = 0; I < CopyNames; ++I) {
    const std::string Name = CopyName(St, I);
    switch (Open(FDir, Name)) {
    case TOpen::Copy:
      if (FHeader.Dev == static_cast<uint64_t>(St.st_dev) && FHeader.Ino == static_cast<uint64_t>(St.st_ino))
        return TKeptLook::Kept;
      // Another file's copy under this one's name is none of this file's.
      close(FFd);
      FFd = -1;
      break;
    case TOpen::Missing:
      // Copies take the names in turn: a free name ends the search.
      return TKeptLook::None;
    case TOpen::NoCopy:
      break;
    case TOpen::Damaged:
      Fail(EIO, "The kept copy " + KeptFolderPath() + "/" + Name +
                    " of the file's old content is damaged: move it away once the file is as it should be");
      return TKeptLook::Failed;
    case TOpen::Failed:
      Fail(errno, "Cannot read the kept copy " + KeptFolderPath() + "/" + Name + ": " + strerror(errno));
      return TKeptLook::Failed;
    }
  }
  return TKeptLook::None;
}

void TKeptCopy::Fail(int Err, std::string Why) {
  FWhy = std::move(Why);
  errno = Err;
}


// Whether File holds only what the save that kept this copy can have left:
// each piece old content, the new content it recorded, or room reserved for
// it, at a length its writes and truncations pass through.
TKeptCopy::TVerdict TKeptCopy::Judge(int File) const {
  const THeader &H = FHeader;
  struct stat St;
  if (fstat(File, &St) != 0)
    return TVerdict::Failed;
  THeader Now;
  IdentityOf(File, Now);
  if (static_cast<uint64_t>(St.st_dev) != H.Dev || static_cast<uint64_t>(St.st_ino) != H.Ino ||
      (H.HasBirth && Now.HasBirth && (H.BirthSec != Now.BirthSec || H.BirthNsec != Now.BirthNsec)) ||
      (H.HasGeneration && Now.HasGeneration && H.Generation != Now.Generation))
    return TVerdict::NotTore;
  // The previous release recorded nothing more to judge by: its rule was
  // the file's identity alone.
  if (H.Version == 1)
    return TVerdict::Tore;
  const off_t L = St.st_size;
  // A length between the old and the new is where a write that made the
  // file longer stopped, at a page.
  const bool Between = L != H.Old && L != H.New;
  if (L < std::min(H.Old, H.New) || L > std::max(H.Old, H.New) || (Between && L % PieceSize != 0))
    return TVerdict::NotTore;
  const std::vector<off_t> C = Cuts(H.Old, H.New);
  std::string Piece, Old;
  size_t Digest = 0;
  bool LastPageNew = true, LastPageOld = true;
  for (size_t I = 1; I < C.size() && C[I] <= L; ++I) {
    const off_t A = C[I - 1], B = C[I];
    if (!ReadRange(File, A, B - A, Piece))
      return TVerdict::Failed;
    bool IsOld = false, IsNew = false;
    if (B <= H.Old) {
      if (!ReadRange(FFd, FStart + A, B - A, Old))
        return TVerdict::Failed;
      IsOld = Piece == Old;
    }
    if (B <= H.New)
      IsNew = SipHash(H.Salt, Piece.data(), Piece.size()) == H.Digests[Digest++];
    // Room reserved for the new content beyond the old.
    if (!IsNew && A >= H.Old)
      IsNew = AllZero(Piece);
    if (!IsOld && !IsNew)
      return TVerdict::NotTore;
    if (B > L - PieceSize) {
      LastPageNew = LastPageNew && IsNew;
      LastPageOld = LastPageOld && IsOld;
    }
  }
  // Only two writes make the file longer: the save's, writing new content
  // past the old length, and a put back's, writing old content past the
  // new. Any other length between is the user's doing.
  if (Between && !((L > H.Old && LastPageNew) || (L > H.New && LastPageOld)))
    return TVerdict::NotTore;
  return TVerdict::Tore;
}

// Moves a copy that is not to go back where no read finds it again:
// kept/aside, under its name, the time and a few letters.
bool TKeptCopy::SetAside() {
  std::string Why;
  const int Aside = OpenOwnFolder(TOwnBase::State, "kept/aside", true, Why);
  if (Aside < 0)
    return false;
  unsigned char Bytes[4] = {};
  (void)!getrandom(Bytes, sizeof Bytes, 0);
  const std::string To = FName + "." + Dec(static_cast<long long>(time(nullptr))) + "." +
                         Hex(LoadLe(Bytes, sizeof Bytes), false);
  bool Ok = renameat2(FDir, FName.c_str(), Aside, To.c_str(), RENAME_NOREPLACE) == 0;
  if (!Ok && (errno == EINVAL || errno == ENOSYS))
    Ok = linkat(FDir, FName.c_str(), Aside, To.c_str(), 0) == 0 && unlinkat(FDir, FName.c_str(), 0) == 0;
  Ok = Ok && SyncFolder(Aside) && SyncFolder(FDir);
  const int Err = errno;
  close(Aside);
  if (!Ok) {
    errno = Err;
    return false;
  }
  // Gone from its name: never put back, never removed from here on.
  close(FFd);
  FFd = -1;
  return true;
}

TSettled TKeptCopy::Settle(int File, bool Writable, std::string *Old) {
  switch (Judge(File)) {
  case TVerdict::Failed:
    return TSettled::Failed;
  case TVerdict::NotTore:
    return SetAside() ? TSettled::Clear : TSettled::Failed;
  case TVerdict::Tore:
    break;
  }
  if (!Writable) {
    if (!Old || !ReadRange(FFd, FStart, FHeader.Old, *Old))
      return TSettled::Failed;
    return TSettled::OldForReader;
  }
  // Back, synced, before the copy goes, so a kill in between finds the
  // old content in both.
  return PutBack(File) && Remove(true) ? TSettled::Clear : TSettled::Failed;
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

bool TKeptCopy::Make(int File, int New, off_t NewSize) {
  struct stat St;
  if (FFd >= 0 || fstat(File, &St) != 0)
    return false;
  std::string Why;
  FDir = OpenOwnFolder(TOwnBase::State, "kept", true, Why);
  if (FDir < 0)
    return false;
  RemoveLeftoversOnce(FDir);
  THeader &H = FHeader;
  char Place[4096];
  const ssize_t n = readlink(FdPath(File).c_str(), Place, sizeof Place);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof Place)
    return false;
  H.Path.assign(Place, static_cast<size_t>(n));
  H.Dev = static_cast<uint64_t>(St.st_dev);
  H.Ino = static_cast<uint64_t>(St.st_ino);
  IdentityOf(File, H);
  H.Old = St.st_size;
  H.New = NewSize;
  if (getrandom(H.Salt, sizeof H.Salt, 0) != static_cast<ssize_t>(sizeof H.Salt))
    return false;
  // What the save is about to write, piece by piece: all that a later look
  // may find in the file besides the old content.
  const std::vector<off_t> C = Cuts(H.Old, H.New);
  std::string Piece;
  for (size_t I = 1; I < C.size() && C[I] <= H.New; ++I) {
    if (!ReadRange(New, C[I - 1], C[I] - C[I - 1], Piece))
      return false;
    H.Digests.push_back(SipHash(H.Salt, Piece.data(), Piece.size()));
  }
  const std::string Head = Encode(H);
  for (int I = 0; I < CopyNames; ++I) {
    FName = CopyName(St, I);
    struct stat There;
    if (fstatat(FDir, FName.c_str(), &There, AT_SYMLINK_NOFOLLOW) == 0)
      continue;  // something that is no copy of this file's
    if (errno != ENOENT)
      return false;
    std::string Temp;
    const int Fd = MakeTemporary(FDir, FName, Temp, 0600);
    if (Fd < 0)
      return false;
    bool Ok = pwrite(Fd, Head.data(), Head.size(), 0) == static_cast<ssize_t>(Head.size()) &&
              CopyRange(File, 0, Fd, static_cast<off_t>(Head.size()), St.st_size) && fsync(Fd) == 0;
    // Whole before it takes its name, and never over what is there.
    Ok = Ok && RenameNoReplace(FDir, Temp, FName);
    int Err = errno;
    unlinkat(FDir, Temp.c_str(), 0);
    if (!Ok) {
      close(Fd);
      if (Err == EEXIST)
        continue;
      errno = Err;
      return false;
    }
    // The name on the disk before the file changes, or a power cut could
    // take both.
    if (!SyncFolder(FDir)) {
      Err = errno;
      unlinkat(FDir, FName.c_str(), 0);
      close(Fd);
      errno = Err;
      return false;
    }
    FFd = Fd;
    FStart = static_cast<off_t>(Head.size());
    return true;
  }
  errno = EEXIST;
  return false;
}

// Passes only through states the save's own writes pass through, so a put
// back cut short anywhere is judged and finished as a save cut short is: a
// file longer than the old content is cut to the old length first (where
// the save leaves old and new pieces), one shorter grows by old content from
// its start, page by page, as a save that shortened it never does.
bool TKeptCopy::PutBack(int File) const {
  struct stat St;
  if (FFd < 0 || fstat(File, &St) != 0)
    return false;
  if (St.st_size > FHeader.Old && ftruncate(File, FHeader.Old) != 0)
    return false;
  return CopyRange(FFd, FStart, File, 0, FHeader.Old) && ftruncate(File, FHeader.Old) == 0 && fsync(File) == 0;
}

bool TKeptCopy::Remove(bool SyncFolderToo) {
  if (FFd < 0)
    return true;
  close(FFd);
  FFd = -1;
  return unlinkat(FDir, FName.c_str(), 0) == 0 && (!SyncFolderToo || SyncFolder(FDir));
}

bool TKeptCopy::DecodeHeader(const std::string &Head, THeader &H, size_t &Length, size_t &Need) {
  return Decode(Head, H, Length, Need);
}

std::string TKeptCopy::EncodeHeader(const THeader &H) { return Encode(H); }

namespace {

// The system's word for errno, where no reason was said.
bool Failing(std::string *Why) {
  if (Why && Why->empty())
    *Why = strerror(errno);
  return false;
}

}  // namespace

bool ReadSavedFile(int Fd, std::string &Data, std::string *Why, off_t Most) {
  if (Why)
    Why->clear();
  {
    TFileLock Shared(Fd, false);
    if (!Shared.Held())
      return Failing(Why);
    switch (LookForKeptCopy(Fd, Why)) {
    case TKeptLook::None:
      return ReadRange(Fd, 0, -1, Data, Most) || Failing(Why);
    case TKeptLook::Failed:
      return false;
    case TKeptLook::Kept:
      break;
    }
  }
  // A kept copy is settled only under the exclusive lock, through a
  // descriptor that may write, where this reader may.
  const int Writable = open(FdPath(Fd).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int Use = Writable >= 0 ? Writable : Fd;
  bool Ok = false;
  {
    TFileLock Exclusive(Use, true);
    if (Exclusive.Held()) {
      std::string Old;
      switch (SettleKeptCopy(Use, Writable >= 0, &Old, Why)) {
      case TSettled::Clear:
        Ok = ReadRange(Fd, 0, -1, Data, Most);
        break;
      case TSettled::OldForReader:
        if (static_cast<off_t>(Old.size()) > Most)
          Old.resize(static_cast<size_t>(Most));
        Data.swap(Old);
        Ok = true;
        break;
      case TSettled::Failed:
        break;
      }
    }
  }
  const int Err = errno;
  if (Writable >= 0)
    close(Writable);
  errno = Err;
  return Ok || Failing(Why);
}

bool ReadSavedFile(const std::string &Real, std::string &Data, std::string *Why) {
  if (Why)
    Why->clear();
  const int Fd = open(Real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0)
    return Failing(Why);
  struct stat St;
  bool Ok = fstat(Fd, &St) == 0;
  if (Ok && !S_ISREG(St.st_mode)) {
    // A FIFO in its place would hold the reader until someone wrote to it.
    errno = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
    Ok = false;
  }
  Ok = Ok && ReadSavedFile(Fd, Data, Why);
  const int Err = errno;
  close(Fd);
  errno = Err;
  return Ok || Failing(Why);
}

bool ReadFileToString(const std::string &Path, std::string &Data, std::string *Why) {
  return ReadSavedFile(ResolvePath(Path), Data, Why);
}

}  // namespace kv
