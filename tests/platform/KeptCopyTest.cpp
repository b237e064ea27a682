// What a save killed while it wrote a file in place leaves, and how the next
// reader, the next save and the start of the program settle it. A kill is
// played cheaply: the copy made, part of the new content written, and the
// copy never removed, as the writer itself does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <linux/capability.h>
#include <sys/mman.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/OwnFolders.h"
#include "platform/SavedFile.h"
#include "tests/support/SaveTargets.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// The table lengths are built from multiples of Page, so each cut falls on, or just beside, a page
// edge.
constexpr size_t Page = 4096;

// Size bytes beginning with First, the rest drawn from Seed.
std::string Content(const std::string &First, size_t Size, unsigned Seed) {
  // First is clipped to Size, then filled with the low byte of each draw. Content("\r\n", 3 * Page
  // + 100, 1) gives 12388 bytes starting with CR LF. A fixed seed makes every run produce the same
  // bytes, and distinct seeds keep old and new content apart.
  std::string S = First.substr(0, std::min(First.size(), Size));
  std::mt19937 Draw(Seed);
  while (S.size() < Size)
    S += static_cast<char>(Draw() & 0xff);
  return S;
}

// Equal, or where the two part; no megabytes of bytes in a failure.
testing::AssertionResult Same(const std::string &Got, const std::string &Want) {
  if (Got == Want)
    return testing::AssertionSuccess();
  // The four-iterator mismatch stops at the shorter end. Where one string is a prefix of the
  // other, the reported index is therefore the shorter length.
  const auto Diff = std::mismatch(Got.begin(), Got.end(), Want.begin(), Want.end());
  return testing::AssertionFailure() << Got.size() << " bytes where " << Want.size()
                                     << " were wanted, first difference at " << (Diff.first - Got.begin());
}

// TFd closes its descriptor on every way out of a scope, including an ASSERT that returns early. A
// negative Fd from a failed open is never closed.
struct TFd {
  int Fd;
  ~TFd() {
    if (Fd >= 0)
      close(Fd);
  }
};

// Leaves Path as a save of New in place killed after it wrote the first
// Written bytes of New (and, with Truncated, cut the file to New's length).
void KillSaveInPlace(const std::string &Path, const std::string &New, size_t Written, bool Truncated) {
  // The order matches a real save. First the new content is gathered, then the exclusive lock is
  // taken and the copy is made. Only after that are the file's bytes overwritten and, optionally,
  // its length cut.
  TFd File{open(Path.c_str(), O_RDWR | O_CLOEXEC)};
  ASSERT_GE(File.Fd, 0) << strerror(errno);
  // The new content sits in a memory file, so Make is given a descriptor for it alongside the
  // file's own.
  TFd Gathered{memfd_create("new", MFD_CLOEXEC)};
  ASSERT_GE(Gathered.Fd, 0);
  ASSERT_EQ(pwrite(Gathered.Fd, New.data(), New.size(), 0), static_cast<ssize_t>(New.size()));
  kv::TFileLock Lock(File.Fd, true);
  ASSERT_TRUE(Lock.Held());
  kv::TKeptCopy Copy;
  // Make receives the new length as well as both descriptors. On failure, errno explains the
  // reason.
  ASSERT_TRUE(Copy.Make(File.Fd, Gathered.Fd, static_cast<off_t>(New.size()))) << strerror(errno);
  // The write starts at offset 0 and does not truncate. Written 4096 over a 12388-byte old file
  // leaves bytes 4096 to 12387 still old, which makes the file torn.
  ASSERT_EQ(pwrite(File.Fd, New.data(), Written, 0), static_cast<ssize_t>(Written));
  if (Truncated) {
    // ftruncate either shortens the file to the new length or lengthens it with zero bytes.
    ASSERT_EQ(ftruncate(File.Fd, static_cast<off_t>(New.size())), 0);
  }
  // Copy goes without Remove: it stays, as a killed save leaves it.
}

// Root still reads and searches every folder without its other powers over
// files; this takes that too, from this thread, while it lives.
class TNoReadSearch {
public:
  // capget fills both words of the capability sets. When the call fails, or the capability is not
  // effective, nothing is dropped and the destructor does nothing.
  TNoReadSearch() {
    if (syscall(SYS_capget, &FHead, FData) != 0 || !(FData[0].effective & Bit))
      return;
    // Only the effective bit is cleared. The permitted set keeps it, so the destructor can raise
    // it again.
    FData[0].effective &= ~Bit;
    FDropped = syscall(SYS_capset, &FHead, FData) == 0;
  }
  // Restores the bit only if this object dropped it. The result of capset is ignored, because a
  // destructor has no way to report it.
  ~TNoReadSearch() {
    if (FDropped) {
      FData[0].effective |= Bit;
      (void)!syscall(SYS_capset, &FHead, FData);
    }
  }
  TNoReadSearch(const TNoReadSearch &) = delete;
  TNoReadSearch &operator=(const TNoReadSearch &) = delete;

private:
  // CAP_DAC_READ_SEARCH is below 32, so it lives in the first of the two 32-bit words that version
  // 3 uses.
  static constexpr uint32_t Bit = 1u << CAP_DAC_READ_SEARCH;
  // Pid 0 in the header makes capget and capset act on the calling thread alone.
  __user_cap_header_struct FHead{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FData[2]{};
  bool FDropped = false;
};

// The names in Folder, sorted; none when it is missing.
std::vector<std::string> Names(const std::string &Folder) {
  std::vector<std::string> Out;
  // The error_code overload turns a missing folder into an empty list instead of an exception.
  std::error_code Ec;
  for (const auto &E : fs::directory_iterator(Folder, Ec))
    Out.push_back(E.path().filename().string());
  // Sorting makes the list independent of directory order, so two listings can be compared with
  // EXPECT_EQ.
  std::sort(Out.begin(), Out.end());
  return Out;
}

std::string Kept(const kvtest::IsolatedEnv &Env) { return Env / "state/korvandel/kept"; }
std::string Aside(const kvtest::IsolatedEnv &Env) { return Kept(Env) + "/aside"; }

// What kept/ holds besides the aside folder.
std::vector<std::string> Copies(const kvtest::IsolatedEnv &Env) {
  // Removing the aside folder's entry leaves only the copies waiting in kept/, so size 1 means
  // exactly one copy.
  std::vector<std::string> Out = Names(Kept(Env));
  Out.erase(std::remove(Out.begin(), Out.end(), "aside"), Out.end());
  return Out;
}

ino_t InodeOf(const std::string &Path) {
  struct stat St {};
  // lstat reports a symbolic link's own inode rather than its target's. The planted-link case
  // relies on this. The result is 0 when nothing is at Path.
  return lstat(Path.c_str(), &St) == 0 ? St.st_ino : 0;
}

bool EndsWith(const std::string &S, const std::string &Tail) {
  // The size check comes first, so the compare position never wraps below zero.
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// ---- A torn file goes back to its old content.

struct TContents {
  const char *Name;
  std::string Old, New;
};

const std::vector<TContents> &ContentRows() {
  // Rows is a function-local static, built on first use. The instantiation below calls
  // ContentRows() while tests are registered, before main runs. The rows cover a new content that
  // is longer, shorter, the same length or whole pages, a tiny old content, and an empty old or
  // new one.
  static const std::vector<TContents> Rows = {
      {"CrLfFirstNewLonger", Content("\r\n", 3 * Page + 100, 1), Content("\r\nnew", 5 * Page + 7, 2)},
      {"LfFirstNewShorter", Content("\n", 3 * Page + 100, 3), Content("\n\n", Page + 33, 4)},
      {"SpaceFirstSameLength", Content(" ", 2 * Page + 5, 5), Content("  ", 2 * Page + 5, 6)},
      {"BinaryFirstWholePages", Content(std::string("\0\x01\xff", 3), 4 * Page, 7),
       Content(std::string("\0\0", 2), 6 * Page, 8)},
      {"TinyOldNewLonger", Content("\n", 10, 9), Content(" ", 3 * Page + 1, 10)},
      {"EmptyOld", std::string(), Content("n", 2 * Page + 9, 11)},
      {"EmptyNew", Content("o", 2 * Page + 9, 12), std::string()},
  };
  return Rows;
}

struct TCut {
  const char *Name;
  // Pages is read only when All is false. It is then clipped to the new content's length.
  size_t Pages;  // written, at most all of the new content
  bool All, Truncated;
  size_t PutBackPages = 0;  // of the old content, by a put back killed in turn
};

// AfterTruncate writes all of the new content and cuts the file to its length. The PutBack rows
// then also write the first one or three pages of the old content over that.
constexpr TCut CutRows[] = {
    {"NothingWritten", 0, false, false},
    {"OnePage", 1, false, false},
    {"TwoPages", 2, false, false},
    {"AllBeforeTruncate", 0, true, false},
    {"AfterTruncate", 0, true, true},
    // A put back lengthens a file the save shortened, page by page.
    {"PutBackStoppedAfterOnePage", 0, true, true, 1},
    {"PutBackStoppedAfterThreePages", 0, true, true, 3},
};

class TornSave : public testing::TestWithParam<std::tuple<size_t, size_t>> {
protected:
  const TContents &C() const { return ContentRows()[std::get<0>(GetParam())]; }
  const TCut &Cut() const { return CutRows[std::get<1>(GetParam())]; }
  // The file torn by a killed save.
  void Tear(const kvtest::IsolatedEnv &Env) {
    kvtest::WriteFile(File(Env), C().Old);
    const size_t Written = Cut().All ? C().New.size() : std::min(Cut().Pages * Page, C().New.size());
    ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File(Env), C().New, Written, Cut().Truncated));
    if (Cut().PutBackPages) {
      TFd Fd{open(File(Env).c_str(), O_RDWR | O_CLOEXEC)};
      // Back is clipped to the old length. For TinyOldNewLonger, PutBackStoppedAfterThreePages
      // writes only its 10 old bytes.
      const size_t Back = std::min(Cut().PutBackPages * Page, C().Old.size());
      ASSERT_EQ(pwrite(Fd.Fd, C().Old.data(), Back, 0), static_cast<ssize_t>(Back));
    }
    // Every torn case starts from exactly one copy left behind.
    ASSERT_EQ(Copies(Env).size(), 1u) << "the kill left its copy";
  }
  static std::string File(const kvtest::IsolatedEnv &Env) { return Env / "files/f.txt"; }
};

TEST_P(TornSave, ReadPutsTheOldContentBack) {
  kvtest::IsolatedEnv Env;
  ASSERT_NO_FATAL_FAILURE(Tear(Env));
  const ino_t Before = InodeOf(File(Env));
  std::string Data;
  ASSERT_TRUE(kv::ReadFileToString(File(Env), Data)) << strerror(errno);
  EXPECT_TRUE(Same(Data, C().Old)) << "what the read gave";
  EXPECT_TRUE(Same(kvtest::ReadFile(File(Env)), C().Old)) << "the file afterwards";
  // An unchanged inode shows the old content was rewritten into the same file, not into a
  // replacement renamed over it.
  EXPECT_EQ(InodeOf(File(Env)), Before) << "put back into the file itself";
  EXPECT_TRUE(Copies(Env).empty());
  EXPECT_TRUE(Names(Aside(Env)).empty());
}

TEST_P(TornSave, NextSaveSettlesAndWrites) {
  kvtest::IsolatedEnv Env;
  ASSERT_NO_FATAL_FAILURE(Tear(Env));
  const std::string Saved = Content("saved", 2 * Page + 3, 99);
  // The save must first settle the leftover copy, then write. Afterwards no copy remains in kept/
  // and nothing has been set aside.
  ASSERT_TRUE(kv::WriteFileAtomic(File(Env), Saved)) << strerror(errno);
  EXPECT_TRUE(Same(kvtest::ReadFile(File(Env)), Saved));
  EXPECT_TRUE(Copies(Env).empty());
  EXPECT_TRUE(Names(Aside(Env)).empty());
}

// Every content row is paired with every cut, 7 × 7 = 49 cases, each named content_cut.
INSTANTIATE_TEST_SUITE_P(Cases, TornSave,
                         testing::Combine(testing::Range<size_t>(0, ContentRows().size()), testing::Range<size_t>(0, std::size(CutRows))),
                         [](const testing::TestParamInfo<std::tuple<size_t, size_t>> &I) {
                           return std::string(ContentRows()[std::get<0>(I.param)].Name) + "_" +
                                  CutRows[std::get<1>(I.param)].Name;
                         });

TEST(TornSaveRoom, ZerosBeyondTheOldLengthAreRoomTheSaveReserved) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt";
  const std::string Old = Content("\r\n", Page + 100, 13);
  kvtest::WriteFile(File, Old);
  // The file grew to whole pages while the new content did not reach them.
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, Content("new", 5 * Page + 7, 14), 0, false));
  // Extends the file from the old length, 4196 bytes, to 12288. Bytes 4196 to 12287 read as zeros.
  // The read must still give the old 4196 bytes and cut the file back to them.
  ASSERT_EQ(truncate(File.c_str(), 3 * Page), 0);
  std::string Data;
  ASSERT_TRUE(kv::ReadFileToString(File, Data)) << strerror(errno);
  EXPECT_TRUE(Same(Data, Old));
  EXPECT_TRUE(Same(kvtest::ReadFile(File), Old));
  EXPECT_TRUE(Copies(Env).empty());
  EXPECT_TRUE(Names(Aside(Env)).empty());
}

// ---- A file changed after the kill is the user's, and the copy goes aside.

enum class TChange { OtherBytes, OneOldByte, ZeroedOldPage, LongerThanEither, ShorterThanEither, CutToAPageBetween };

struct TChangeRow {
  const char *Name;
  TChange Change;
  size_t Old, New, Written;
};

// In CutToAPageTheSaveNeverReaches, the old content is 16484 bytes and the new one 4146. All 4146
// new bytes are written and the file keeps 16484 bytes. The user then cuts it to 8192, a length
// matching neither side.
constexpr TChangeRow ChangeRows[] = {
    {"OtherBytesSameLength", TChange::OtherBytes, 3 * Page + 100, 5 * Page + 7, Page},
    {"OneByteOfTheOldContent", TChange::OneOldByte, 3 * Page + 100, 5 * Page + 7, Page},
    // Zeros are room the save reserved only beyond the old length.
    {"AnOldPageZeroed", TChange::ZeroedOldPage, 3 * Page + 100, 5 * Page + 7, Page},
    {"LongerThanEither", TChange::LongerThanEither, 3 * Page + 100, 5 * Page + 7, Page},
    {"ShorterThanEither", TChange::ShorterThanEither, 3 * Page + 100, 5 * Page + 7, Page},
    // A save to a shorter length passes only through the old and the new one.
    {"CutToAPageTheSaveNeverReaches", TChange::CutToAPageBetween, 4 * Page + 100, Page + 50, Page + 50},
};

class ChangedAfterKill : public testing::TestWithParam<TChangeRow> {};

TEST_P(ChangedAfterKill, ReadGivesTheUsersContentAndSetsTheCopyAside) {
  const TChangeRow &R = GetParam();
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt";
  const std::string Old = Content("\r\n", R.Old, 21), New = Content("new", R.New, 22);
  kvtest::WriteFile(File, Old);
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, New, R.Written, false));
  // The user's content starts from the bytes the kill left, so each change is made relative to the
  // torn file.
  std::string User = kvtest::ReadFile(File);
  switch (R.Change) {
  case TChange::OtherBytes:
    User = Content("user", User.size(), 23);
    break;
  case TChange::OneOldByte:
    // Flips the lowest bit of byte 8202. That byte lies past the 4096 bytes written and within the
    // 12388 old ones.
    User[2 * Page + 10] = static_cast<char>(User[2 * Page + 10] ^ 1);
    break;
  case TChange::ZeroedOldPage:
    // Zeroes bytes 8192 to 12287. These lie inside the old length, where zeros cannot be room the
    // save reserved.
    std::fill(User.begin() + 2 * Page, User.begin() + 3 * Page, '\0');
    break;
  case TChange::LongerThanEither:
    User = Content("user", 7 * Page + 1, 24);
    break;
  case TChange::ShorterThanEither:
    User = Content("user", 100, 25);
    break;
  case TChange::CutToAPageBetween:
    User.resize(2 * Page);
    break;
  }
  {
    // The same file, changed where it is.
    TFd Fd{open(File.c_str(), O_RDWR | O_CLOEXEC)};
    // pwrite followed by ftruncate on the same descriptor keeps the inode. The read must therefore
    // recognise the change by the content, not by a new file.
    ASSERT_EQ(pwrite(Fd.Fd, User.data(), User.size(), 0), static_cast<ssize_t>(User.size()));
    ASSERT_EQ(ftruncate(Fd.Fd, static_cast<off_t>(User.size())), 0);
  }
  const ino_t Inode = InodeOf(File);
  std::string Data;
  ASSERT_TRUE(kv::ReadFileToString(File, Data)) << strerror(errno);
  EXPECT_TRUE(Same(Data, User)) << "what the read gave";
  EXPECT_TRUE(Same(kvtest::ReadFile(File), User)) << "the file afterwards";
  EXPECT_EQ(InodeOf(File), Inode);
  EXPECT_TRUE(Copies(Env).empty());
  const std::vector<std::string> Set = Names(Aside(Env));
  ASSERT_EQ(Set.size(), 1u) << "the copy set aside";
  const std::string AsideCopy = Aside(Env) + "/" + Set[0];
  const std::string Kept = kvtest::ReadFile(AsideCopy);
  // The first 8 bytes of the aside copy must be this header line, with the old content making up
  // the tail.
  EXPECT_EQ(Kept.compare(0, 8, "KVKEPT2\n"), 0);
  EXPECT_TRUE(EndsWith(Kept, Old)) << "the old content whole after the header";
  struct stat Before {}, After {};
  // The aside copy's inode, mtime and size are recorded, so the second read can be shown to leave
  // it untouched.
  ASSERT_EQ(stat(AsideCopy.c_str(), &Before), 0);

  // Once aside, it is none of the file's business any more.
  ASSERT_TRUE(kv::ReadFileToString(File, Data)) << strerror(errno);
  EXPECT_TRUE(Same(Data, User));
  EXPECT_TRUE(Same(kvtest::ReadFile(File), User));
  EXPECT_EQ(Names(Aside(Env)), Set);
  ASSERT_EQ(stat(AsideCopy.c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
  EXPECT_EQ(After.st_size, Before.st_size);
  EXPECT_TRUE(Copies(Env).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedAfterKill, testing::ValuesIn(ChangeRows),
                         [](const testing::TestParamInfo<TChangeRow> &I) { return std::string(I.param.Name); });

// ---- Another file took the torn file's number.

struct TReuseRow {
  const char *Name;
  bool TornBytes;  // the new file holds exactly what the torn one held
};

constexpr TReuseRow ReuseRows[] = {{"UnrelatedContent", false}, {"TheBytesTheTornFileHeld", true}};

class InodeTaken : public testing::TestWithParam<TReuseRow> {};

TEST_P(InodeTaken, NewFileIsLeftAloneAndTheCopySetAside) {
  kvtest::IsolatedEnv Env;
  const std::string A = Env / "files/a";
  kvtest::WriteFile(A, Content("old", 3 * Page + 100, 31));
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(A, Content("new", 5 * Page + 7, 32), Page, false));
  const std::string Torn = kvtest::ReadFile(A);
  const ino_t Number = InodeOf(A);
  ASSERT_EQ(unlink(A.c_str()), 0);
  std::string B;
  // After the unlink, up to 2000 empty files are made, in search of one that is given the freed
  // inode number.
  for (int I = 0; I < 2000 && B.empty(); ++I) {
    const std::string Name = Env / ("files/n" + std::to_string(I));
    kvtest::WriteFile(Name, "");
    if (InodeOf(Name) == Number)
      B = Name;
  }
  if (B.empty())
    GTEST_SKIP() << "no new file took the number here";
  // With TornBytes, B holds exactly what the torn file held, so its content alone cannot tell it
  // apart. The read must still leave it as written and set the copy aside.
  const std::string Its = GetParam().TornBytes ? Torn : Content("other", 1234, 33);
  kvtest::WriteFile(B, Its);
  std::string Data;
  ASSERT_TRUE(kv::ReadFileToString(B, Data)) << strerror(errno);
  EXPECT_TRUE(Same(Data, Its));
  EXPECT_TRUE(Same(kvtest::ReadFile(B), Its));
  EXPECT_TRUE(Copies(Env).empty());
  EXPECT_EQ(Names(Aside(Env)).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, InodeTaken, testing::ValuesIn(ReuseRows),
                         [](const testing::TestParamInfo<TReuseRow> &I) { return std::string(I.param.Name); });

// ---- A reader that may not write the file reads the kept content.

struct TReaderRow {
  const char *Name;
  bool OthersFile;  // else read-only by its mode
};

constexpr TReaderRow ReaderRows[] = {{"ReadOnlyFile", false}, {"AnotherUsersFile", true}};

class ReaderWithoutWrite : public testing::TestWithParam<TReaderRow> {};

TEST_P(ReaderWithoutWrite, ReadsTheKeptContentAndLeavesAllAsItIs) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt";
  const std::string Old = Content("\n", 3 * Page + 100, 41);
  kvtest::WriteFile(File, Old);
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, Content("new", 5 * Page + 7, 42), Page, false));
  // The torn bytes and the copy list are recorded before the reader runs. Afterwards they show
  // that nothing was changed.
  const std::string Torn = kvtest::ReadFile(File);
  const std::vector<std::string> Left = Copies(Env);
  if (GetParam().OthersFile) {
    ASSERT_EQ(chown(File.c_str(), 65534, 65534), 0) << strerror(errno);
  }
  // Mode 0644 on another owner's file, or 0444 on one's own: either way, the plain user may read
  // but not write.
  ASSERT_EQ(chmod(File.c_str(), GetParam().OthersFile ? 0644 : 0444), 0);
  {
    kvtest::TPlainUser User;
    TFd Probe{open(File.c_str(), O_RDWR | O_CLOEXEC)};
    // If the user could not be taken on, or the file still opens for writing, permissions do not
    // bind here and the case is skipped.
    if (!User.Holds() || Probe.Fd >= 0)
      GTEST_SKIP() << "a file's permissions do not bind this user";
    std::string Data;
    ASSERT_TRUE(kv::ReadFileToString(File, Data)) << strerror(errno);
    EXPECT_TRUE(Same(Data, Old));
  }
  // Checked after User's scope ends: the reader got the old content while the file keeps its torn
  // bytes.
  EXPECT_TRUE(Same(kvtest::ReadFile(File), Torn)) << "the file is not the reader's to change";
  EXPECT_EQ(Copies(Env), Left) << "the copy stays for one who may write";
  EXPECT_TRUE(Names(Aside(Env)).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderWithoutWrite, testing::ValuesIn(ReaderRows),
                         [](const testing::TestParamInfo<TReaderRow> &I) { return std::string(I.param.Name); });

// ---- A copy that cannot be read, or a kept folder that cannot be made,
// fails what needs it rather than pass it by.

TEST(KeptCopyFailsClosed, UnreadableKeptFolderFailsReadAndSave) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt";
  kvtest::WriteFile(File, Content("old", 2 * Page + 1, 51));
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, Content("new", 3 * Page, 52), Page, false));
  const std::string Torn = kvtest::ReadFile(File);
  // Mode 0 on the kept folder. Together with TNoReadSearch below, this leaves the reader unable to
  // look inside.
  ASSERT_EQ(chmod(Kept(Env).c_str(), 0), 0);
  bool Read = false, Saved = false;
  int ReadErr = 0;
  std::string Why;
  {
    kvtest::TPlainUser User;
    TNoReadSearch Blind;
    if (!User.Holds()) {
      // The folder is put back to 0700 before skipping, because GTEST_SKIP leaves the test at
      // once.
      chmod(Kept(Env).c_str(), 0700);
      GTEST_SKIP() << "a folder's permissions do not bind this user";
    }
    std::string Data;
    // errno is cleared before the read and captured right after it, before WriteFileAtomic can
    // overwrite it.
    errno = 0;
    Read = kv::ReadFileToString(File, Data, &Why);
    ReadErr = errno;
    Saved = kv::WriteFileAtomic(File, "saved");
  }
  ASSERT_EQ(chmod(Kept(Env).c_str(), 0700), 0);
  EXPECT_FALSE(Read);
  EXPECT_EQ(ReadErr, EACCES) << strerror(ReadErr);
  // The message must name both the kept folder's path and the text strerror gives for EACCES.
  EXPECT_NE(Why.find(Kept(Env)), std::string::npos) << Why;
  EXPECT_NE(Why.find(strerror(EACCES)), std::string::npos) << Why;
  EXPECT_FALSE(Saved);
  EXPECT_TRUE(Same(kvtest::ReadFile(File), Torn));
  EXPECT_EQ(Copies(Env).size(), 1u);
}

TEST(KeptCopyFailsClosed, KeptFolderThatCannotBeMadeFailsASaveInPlace) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt", Second = Env / "files/second";
  const std::string Old = Content("old", 2 * Page + 1, 53);
  kvtest::WriteFile(File, Old);
  // A second name: the save goes in place, and needs the kept folder.
  ASSERT_EQ(link(File.c_str(), Second.c_str()), 0);
  const std::string Own = Env / "state/korvandel";
  // The own state folder is made in advance and then set to 0500, so the kept folder cannot be
  // created inside it.
  ASSERT_EQ(mkdir(Own.c_str(), 0700), 0);
  ASSERT_EQ(chmod(Own.c_str(), 0500), 0);
  bool Saved = true;
  int Err = 0;
  {
    kvtest::TPlainUser User;
    if (!User.Holds()) {
      chmod(Own.c_str(), 0700);
      GTEST_SKIP() << "a folder's permissions do not bind this user";
    }
    errno = 0;
    Saved = kv::WriteFileAtomic(File, "saved");
    Err = errno;
  }
  ASSERT_EQ(chmod(Own.c_str(), 0700), 0);
  EXPECT_FALSE(Saved);
  EXPECT_EQ(Err, EACCES) << strerror(Err);
  // The failed save wrote nothing: the file still holds its old content.
  EXPECT_TRUE(Same(kvtest::ReadFile(File), Old));
}

// ---- At start-up a copy is settled where its file is still at the name it
// records; every other copy waits for its file's next reader, who finds it
// by device and inode whatever the name.

enum class TAfterKill { StaysAtItsName, Renamed, OnlyItsSecondName, MovedToAnotherFolder, Deleted, NameTakenByAnother };

struct TStartRow {
  const char *Name;
  TAfterKill What;
};

constexpr TStartRow StartRows[] = {{"StaysAtItsName", TAfterKill::StaysAtItsName},
                                   {"Renamed", TAfterKill::Renamed},
                                   {"OnlyItsSecondNameLeft", TAfterKill::OnlyItsSecondName},
                                   {"MovedToAnotherFolder", TAfterKill::MovedToAnotherFolder},
                                   {"Deleted", TAfterKill::Deleted},
                                   {"NameTakenByAnotherFile", TAfterKill::NameTakenByAnother}};

class StartUp : public testing::TestWithParam<TStartRow> {};

TEST_P(StartUp, SettlesWhatIsAtItsNameAndLeavesTheRestForTheFilesReader) {
  const TAfterKill What = GetParam().What;
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt", Second = Env / "files/second", Other = Env / "files/other";
  const std::string Old = Content("\r\n", 3 * Page + 5, 61), Another = Content("another", 700, 64);
  kvtest::WriteFile(File, Old);
  ASSERT_EQ(link(File.c_str(), Second.c_str()), 0);
  // Two pages of the new content are written. The file keeps two names, so it can still be reached
  // after its first name goes.
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, Content("n", 4 * Page, 65), 2 * Page, false));
  const std::string Torn = kvtest::ReadFile(File);
  ASSERT_EQ(Copies(Env).size(), 1u);
  std::string Now = File;  // where the torn file is found afterwards
  switch (What) {
  case TAfterKill::StaysAtItsName:
    break;
  case TAfterKill::Renamed:
    Now = Env / "files/renamed.txt";
    ASSERT_EQ(rename(File.c_str(), Now.c_str()), 0);
    break;
  case TAfterKill::OnlyItsSecondName:
    Now = Second;
    ASSERT_EQ(unlink(File.c_str()), 0);
    break;
  case TAfterKill::MovedToAnotherFolder:
    ASSERT_EQ(mkdir((Env / "moved").c_str(), 0700), 0);
    Now = Env / "moved/f.txt";
    ASSERT_EQ(rename(File.c_str(), Now.c_str()), 0);
    break;
  case TAfterKill::Deleted:
    Now.clear();
    ASSERT_EQ(unlink(File.c_str()), 0);
    ASSERT_EQ(unlink(Second.c_str()), 0);
    break;
  case TAfterKill::NameTakenByAnother:
    Now.clear();
    // The second name goes first. Once Other is renamed over File, the torn inode has no name
    // left, which is why Now is cleared.
    ASSERT_EQ(unlink(Second.c_str()), 0);
    // Made while the old file still holds its number, so it has another.
    kvtest::WriteFile(Other, Another);
    ASSERT_EQ(rename(Other.c_str(), File.c_str()), 0);
    break;
  }

  // Run once, as at start-up. It should settle only the StaysAtItsName row.
  kv::SettleKeptCopies();

  EXPECT_TRUE(Names(Aside(Env)).empty()) << "start-up sets nothing aside";
  if (What == TAfterKill::StaysAtItsName) {
    EXPECT_TRUE(Copies(Env).empty()) << "settled at start-up";
    EXPECT_TRUE(Same(kvtest::ReadFile(File), Old));
    return;
  }
  EXPECT_EQ(Copies(Env).size(), 1u) << "left for the file's next reader";
  if (What == TAfterKill::NameTakenByAnother) {
    EXPECT_TRUE(Same(kvtest::ReadFile(File), Another)) << "the file now at the name untouched";
  }
  if (Now.empty())
    return;
  // For rows where the file still has a name, the file is first shown untouched. A read by its
  // current name must then put the old content back and clear the copy.
  EXPECT_TRUE(Same(kvtest::ReadFile(Now), Torn)) << "nothing done to the file yet";
  std::string Data;
  ASSERT_TRUE(kv::ReadFileToString(Now, Data)) << strerror(errno);
  EXPECT_TRUE(Same(Data, Old)) << "the read by its name now";
  EXPECT_TRUE(Same(kvtest::ReadFile(Now), Old));
  EXPECT_TRUE(Copies(Env).empty());
  EXPECT_TRUE(Names(Aside(Env)).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUp, testing::ValuesIn(StartRows),
                         [](const testing::TestParamInfo<TStartRow> &I) { return std::string(I.param.Name); });

// ---- Something that is no copy at a copy's name is never read and never
// blocks a save.

enum class TPlanted { Link, Folder, OpenToOthers, SecondName };

struct TPlantedRow {
  const char *Name;
  TPlanted What;
};

constexpr TPlantedRow PlantedRows[] = {{"SymbolicLinkToACopy", TPlanted::Link},
                                       {"Folder", TPlanted::Folder},
                                       {"CopyOthersMayRead", TPlanted::OpenToOthers},
                                       {"CopyWithASecondName", TPlanted::SecondName}};

class PlantedAtCopyName : public testing::TestWithParam<TPlantedRow> {};

TEST_P(PlantedAtCopyName, ReadAndSaveInPlaceGoOn) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt", Second = Env / "files/second";
  const std::string Old = Content("old", 2 * Page + 10, 71), New = Content("new", 3 * Page + 1, 72);
  kvtest::WriteFile(File, Old);
  ASSERT_EQ(link(File.c_str(), Second.c_str()), 0);
  // A real copy, whose old content would go back were it trusted.
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, New, New.size(), true));
  const std::vector<std::string> Left = Copies(Env);
  ASSERT_EQ(Left.size(), 1u);
  // At is the copy's path inside kept/. Elsewhere lies outside it.
  const std::string At = Kept(Env) + "/" + Left[0], Elsewhere = Env / "elsewhere";
  switch (GetParam().What) {
  case TPlanted::Link:
    // The real copy is moved out and a symbolic link to it is put at its name, so its content
    // could still be reached through the link.
    ASSERT_EQ(rename(At.c_str(), Elsewhere.c_str()), 0);
    ASSERT_EQ(symlink(Elsewhere.c_str(), At.c_str()), 0);
    break;
  case TPlanted::Folder:
    ASSERT_EQ(unlink(At.c_str()), 0);
    ASSERT_EQ(mkdir(At.c_str(), 0700), 0);
    break;
  case TPlanted::OpenToOthers:
    ASSERT_EQ(chmod(At.c_str(), 0644), 0);
    break;
  case TPlanted::SecondName:
    ASSERT_EQ(link(At.c_str(), Elsewhere.c_str()), 0);
    break;
  }
  // Recorded with lstat, so for a planted link this is the link's own inode.
  const ino_t Planted = InodeOf(At);
  std::string Data;
  ASSERT_TRUE(kv::ReadFileToString(File, Data)) << strerror(errno);
  // Cut with Truncated and fully written, the file holds exactly New, so any put-back would show.
  EXPECT_TRUE(Same(Data, New)) << "nothing put back from what is no copy";
  EXPECT_TRUE(Same(kvtest::ReadFile(File), New));

  const std::string Saved = Content("saved", Page + 3, 73);
  ASSERT_TRUE(kv::WriteFileAtomic(File, Saved)) << strerror(errno);
  // Checked through Second, because only a write in place shows under the other name.
  EXPECT_TRUE(Same(kvtest::ReadFile(Second), Saved)) << "written in place";
  EXPECT_EQ(InodeOf(At), Planted) << "what was planted stays";
  // The save makes and removes a copy of its own. Only the single planted name remains in kept/.
  EXPECT_EQ(Copies(Env), Left) << "the save's own copy gone";
  EXPECT_TRUE(Names(Aside(Env)).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedAtCopyName, testing::ValuesIn(PlantedRows),
                         [](const testing::TestParamInfo<TPlantedRow> &I) { return std::string(I.param.Name); });

// ---- A copy the previous release kept goes back under its own rule: while
// the file is still the recorded device, inode and birth.

std::string Hex(unsigned long long V) {
  // 24 bytes hold the 16 hex digits of a 64-bit value plus the terminating NUL. Digits are
  // lowercase with no prefix.
  char Buf[24];
  snprintf(Buf, sizeof Buf, "%llx", V);
  return Buf;
}

// A copy's name is the device and inode in hex, joined by "-": device 0x803 and inode 0x1a2b give
// "803-1a2b". EXPECT is used because the function returns a value.
std::string CopyNameOf(const std::string &Path) {
  struct stat St {};
  EXPECT_EQ(stat(Path.c_str(), &St), 0);
  return Hex(St.st_dev) + "-" + Hex(St.st_ino);
}

// The file's birth as that release wrote it; empty where none is told.
std::string BirthOf(const std::string &Path, long long AddSeconds = 0) {
  struct statx X {};
  // Empty when statx fails or the file system reports no birth time.
  if (statx(AT_FDCWD, Path.c_str(), 0, STATX_BTIME, &X) != 0 || !(X.stx_mask & STATX_BTIME))
    return std::string();
  char Buf[48];
  // Seconds, then nanoseconds padded to nine digits, with AddSeconds added to the seconds: a birth
  // of 100 s and 5 ns gives "100.000000005", or "101.000000005" with 1 added.
  snprintf(Buf, sizeof Buf, "%lld.%09u", static_cast<long long>(X.stx_btime.tv_sec) + AddSeconds, X.stx_btime.tv_nsec);
  return Buf;
}

void Replace(std::string &S, const std::string &What, const std::string &With) {
  // Only the first occurrence is replaced. A missing What fails the test rather than silently
  // leaving the text unchanged.
  const size_t At = S.find(What);
  ASSERT_NE(At, std::string::npos) << What;
  S.replace(At, What.size(), With);
}

// Writes Text as the copy of File in the kept folder, as a copy is written.
std::string PlantCopy(const std::string &File, const std::string &Text) {
  const std::string At = kv::OwnFolder(kv::TOwnBase::State, "kept") + "/" + CopyNameOf(File);
  // O_EXCL makes this fail rather than overwrite something already at the copy's name. Mode 0600
  // keeps the file private.
  TFd Fd{open(At.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  EXPECT_GE(Fd.Fd, 0) << strerror(errno);
  EXPECT_EQ(write(Fd.Fd, Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
  return At;
}

enum class TPrevious { SameFile, BirthNotKnown, BornAnotherTime, LengthNotItsContent };
enum class TSettleBy { Read, Save };

struct TPreviousRow {
  const char *Name;
  TPrevious What;
};

constexpr TPreviousRow PreviousRows[] = {{"SameFile", TPrevious::SameFile},
                                         {"BirthNotKnown", TPrevious::BirthNotKnown},
                                         {"BornAnotherTime", TPrevious::BornAnotherTime},
                                         {"LengthNotItsContent", TPrevious::LengthNotItsContent}};

class PreviousReleaseCopy : public testing::TestWithParam<std::tuple<TPreviousRow, TSettleBy>> {};

TEST_P(PreviousReleaseCopy, GoesBackOnlyToItsOwnFile) {
  const TPrevious What = std::get<0>(GetParam()).What;
  const bool ByRead = std::get<1>(GetParam()) == TSettleBy::Read;
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/parts.txt";
  const std::string Torn = "\r\nTorn by a save the previous release had killed";
  kvtest::WriteFile(File, Torn);
  std::string Copy = kvtest::ReadFile(kvtest::DataPath("platform", "kept-previous-release.copy"));
  // Old is everything after the first newline of the data file, taken before any placeholders are
  // replaced.
  const std::string Old = Copy.substr(Copy.find('\n') + 1);
  struct stat St {};
  ASSERT_EQ(stat(File.c_str(), &St), 0);
  // BornAnotherTime shifts the recorded birth by one second. Without a reported birth that case
  // cannot be played, while the other rows record zeros.
  std::string Birth = BirthOf(File, What == TPrevious::BornAnotherTime ? 1 : 0);
  if (Birth.empty()) {
    if (What == TPrevious::BornAnotherTime)
      GTEST_SKIP() << "this file system tells no birth";
    Birth = "0.000000000";
  }
  Replace(Copy, "@DEVICE@", Hex(St.st_dev));
  Replace(Copy, "@INODE@", Hex(St.st_ino));
  Replace(Copy, "@BIRTH@", What == TPrevious::BirthNotKnown ? "0.000000000" : Birth);
  // Replaces the first " 61" line ending with " 60". This row expects EIO, with both the file and
  // the copy left as they were.
  if (What == TPrevious::LengthNotItsContent)
    Replace(Copy, " 61\n", " 60\n");
  const std::string At = PlantCopy(File, Copy);

  const std::string Saved = "saved";
  std::string Data, Why;
  errno = 0;
  // The same copy is settled either by a read or by a save. errno is captured at once for the
  // failure rows.
  const bool Done = ByRead ? kv::ReadFileToString(File, Data, &Why) : kv::WriteFileAtomic(File, Saved);
  const int Err = errno;
  switch (What) {
  case TPrevious::SameFile:
  case TPrevious::BirthNotKnown:
    ASSERT_TRUE(Done) << strerror(Err);
    if (ByRead) {
      EXPECT_EQ(Data, Old);
    }
    EXPECT_EQ(kvtest::ReadFile(File), ByRead ? Old : Saved);
    EXPECT_TRUE(Copies(Env).empty());
    EXPECT_TRUE(Names(Aside(Env)).empty());
    break;
  case TPrevious::BornAnotherTime:
    ASSERT_TRUE(Done) << strerror(Err);
    if (ByRead) {
      EXPECT_EQ(Data, Torn) << "another file's copy is not put into this one";
    }
    EXPECT_EQ(kvtest::ReadFile(File), ByRead ? Torn : Saved);
    EXPECT_TRUE(Copies(Env).empty());
    ASSERT_EQ(Names(Aside(Env)).size(), 1u);
    // The set-aside copy is byte for byte the planted one, placeholders already filled.
    EXPECT_EQ(kvtest::ReadFile(Aside(Env) + "/" + Names(Aside(Env))[0]), Copy);
    break;
  case TPrevious::LengthNotItsContent:
    EXPECT_FALSE(Done) << "a damaged copy fails its file";
    EXPECT_EQ(Err, EIO);
    if (ByRead) {
      EXPECT_NE(Why.find(At), std::string::npos) << Why;
    }
    EXPECT_EQ(kvtest::ReadFile(File), Torn);
    EXPECT_EQ(kvtest::ReadFile(At), Copy);
    break;
  }
}

// Each previous-release row is tried by read and by save, 4 × 2 = 8 cases.
INSTANTIATE_TEST_SUITE_P(Cases, PreviousReleaseCopy,
                         testing::Combine(testing::ValuesIn(PreviousRows), testing::Values(TSettleBy::Read, TSettleBy::Save)),
                         [](const testing::TestParamInfo<std::tuple<TPreviousRow, TSettleBy>> &I) {
                           return std::string(std::get<0>(I.param).Name) +
                                  (std::get<1>(I.param) == TSettleBy::Read ? "_Read" : "_Save");
                         });

// ---- A copy of the user's own that does not read as one is damaged, not
// absent: the file's reads and saves fail naming it, and nothing changes.

enum class TDamage { Empty, NoHeader, HeaderCut, CheckAltered, ContentCut, ContentLonger, UnknownVersion };

struct TDamageRow {
  const char *Name;
  TDamage What;
};

constexpr TDamageRow DamageRows[] = {{"Empty", TDamage::Empty},
                                     {"NoHeader", TDamage::NoHeader},
                                     {"HeaderCut", TDamage::HeaderCut},
                                     {"OneHeaderDigitAltered", TDamage::CheckAltered},
                                     {"ContentCut", TDamage::ContentCut},
                                     {"ContentLonger", TDamage::ContentLonger},
                                     {"UnknownVersion", TDamage::UnknownVersion}};

class DamagedCopy : public testing::TestWithParam<TDamageRow> {};

TEST_P(DamagedCopy, FailsReadAndSaveNamingTheCopy) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt";
  kvtest::WriteFile(File, Content("\n", 2 * Page + 1, 81));
  ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, Content("new", 3 * Page, 82), Page, false));
  const std::string Torn = kvtest::ReadFile(File);
  ASSERT_EQ(Copies(Env).size(), 1u);
  const std::string At = Kept(Env) + "/" + Copies(Env)[0];
  std::string Copy = kvtest::ReadFile(At);
  // Several of the damages below are placed relative to the first "\ncheck " in the copy.
  const size_t Check = Copy.find("\ncheck ");
  ASSERT_NE(Check, std::string::npos);
  switch (GetParam().What) {
  case TDamage::Empty:
    Copy.clear();
    break;
  case TDamage::NoHeader:
    Copy = Content("junk", 300, 83);
    break;
  case TDamage::HeaderCut:
    Copy.resize(Check);
    break;
  case TDamage::CheckAltered:
    // If the character just before "\ncheck " is '0', it becomes '1'; anything else becomes '0'.
    // Either way it always changes.
    Copy[Check - 1] = Copy[Check - 1] == '0' ? '1' : '0';
    break;
  case TDamage::ContentCut:
    // Drops the last byte, so the content is one byte shorter than the header allows.
    Copy.pop_back();
    break;
  case TDamage::ContentLonger:
    Copy += '\n';
    break;
  case TDamage::UnknownVersion:
    Copy[6] = '9';
    break;
  }
  {
    // Rewritten where it is: still the user's, private, one name.
    std::ofstream Out(At, std::ios::binary | std::ios::trunc);
    Out << Copy;
  }
  std::string Data, Why;
  errno = 0;
  EXPECT_FALSE(kv::ReadFileToString(File, Data, &Why));
  EXPECT_EQ(errno, EIO);
  EXPECT_NE(Why.find(At), std::string::npos) << Why;
  EXPECT_NE(Why.find("damaged"), std::string::npos) << Why;
  EXPECT_FALSE(kv::WriteFileAtomic(File, "saved"));
  // Start-up settling must leave a damaged copy alone too: the file and the copy are checked
  // unchanged after it.
  kv::SettleKeptCopies();
  EXPECT_TRUE(Same(kvtest::ReadFile(File), Torn)) << "the file as the kill left it";
  EXPECT_EQ(kvtest::ReadFile(At), Copy) << "the copy where it was";
  EXPECT_TRUE(Names(Aside(Env)).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCopy, testing::ValuesIn(DamageRows),
                         [](const testing::TestParamInfo<TDamageRow> &I) { return std::string(I.param.Name); });

// ---- Every pair of lengths a save can go between records as many pieces as
// its header then reads back.

TEST(KeptCopyHeader, ReadsBackForEveryPairOfLengths) {
  // The lengths sit around the 4096 and 65536 boundaries, plus zero and a few larger sizes. That
  // makes 11 × 11 = 121 pairs, each in a fresh environment.
  const size_t Lengths[] = {0, 1, 4095, 4096, 4097, 8192, 62000, 65536, 65537, 100000, 140000};
  for (size_t Old : Lengths)
    for (size_t New : Lengths) {
      SCOPED_TRACE(testing::Message() << "old " << Old << ", new " << New);
      kvtest::IsolatedEnv Env;
      const std::string File = Env / "files/f.txt";
      kvtest::WriteFile(File, Content("o", Old, static_cast<unsigned>(Old)));
      // Nothing is written, because only the copy's header and content matter here.
      ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, Content("n", New, static_cast<unsigned>(New) + 1), 0, false));
      ASSERT_EQ(Copies(Env).size(), 1u);
      const std::string Copy = kvtest::ReadFile(Kept(Env) + "/" + Copies(Env)[0]);
      kv::TKeptCopy::THeader H;
      size_t Length = 0, Need = 0;
      // DecodeHeader fills H and gives the header's byte length in Length.
      ASSERT_TRUE(kv::TKeptCopy::DecodeHeader(Copy, H, Length, Need));
      EXPECT_EQ(H.Old, static_cast<off_t>(Old));
      EXPECT_EQ(H.New, static_cast<off_t>(New));
      // The copy is the header followed by all the old bytes. An old length of 4097 with a header
      // of L bytes gives L + 4097.
      EXPECT_EQ(Copy.size(), Length + Old);
      // Encoding the decoded header must give back the same bytes, a round trip for every pair.
      EXPECT_EQ(kv::TKeptCopy::EncodeHeader(H), Copy.substr(0, Length));
      // An O_PATH descriptor is enough for the lookup and needs no read permission on the file.
      TFd Look{open(File.c_str(), O_PATH | O_CLOEXEC)};
      EXPECT_EQ(kv::LookForKeptCopy(Look.Fd), kv::TKeptLook::Kept);
    }
}

// ---- A read of a file the user picked is bounded, also where what it reads
// is the kept content: past the bound it gives the first bytes only.

TEST(ReadSavedFileBound, GivesNoMoreThanItsBound) {
  kvtest::IsolatedEnv Env;
  const std::string File = Env / "files/f.txt";
  const std::string Old = Content("\r\n", 3 * Page + 5, 91), New = Content("new", 5 * Page, 92);
  for (const bool Torn : {false, true}) {
    SCOPED_TRACE(Torn ? "a torn file, its old content put back" : "a whole file");
    kvtest::WriteFile(File, Old);
    if (Torn) {
      ASSERT_NO_FATAL_FAILURE(KillSaveInPlace(File, New, Page, false));
    }
    // The bounds are 0, 1, 4103, exactly 12293 (the old length), and 40960. substr clamps, so
    // bounds past the length expect the whole old content.
    for (const off_t Most : {off_t(0), off_t(1), static_cast<off_t>(Page + 7), static_cast<off_t>(Old.size()),
                             static_cast<off_t>(10 * Page)}) {
      TFd Fd{open(File.c_str(), O_RDONLY | O_CLOEXEC)};
      std::string Data;
      // A null third argument means no reason text is asked for.
      ASSERT_TRUE(kv::ReadSavedFile(Fd.Fd, Data, nullptr, Most)) << strerror(errno);
      EXPECT_EQ(Data, Old.substr(0, static_cast<size_t>(Most))) << "at most " << Most;
    }
  }
}

}  // namespace
