// One save, run alone, for the tests that fault it at the system-call layer
// (strace): it saves one file, marked off in the trace by a write of
// "kv-save-begin" and one of "kv-save-end" to no file, and exits 0 when the
// save reported success, 1 when it did not.
//
//   save_probe --file PATH --content FILE [--mode OCTAL] [--plain]
//              [--syncs file] [--times N] [--as whole|pieces|registry|profile|list]
//   save_probe --read --file PATH [--content FILE]
//
// --plain sets aside root's powers over files first (an ordinary user's
// save); --times saves N times in a row; --as says which writer saves: the
// content is then the registry's, the profile's or the list's value.
// --read reads the file instead, as the program reads a file whole (which
// settles what a killed save kept), between the same marks, and exits 0 when
// it read it, and, with --content, read exactly that.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SavedFile.h"
#include "platform/StringList.h"
#include "tests/support/SaveTargets.h"

namespace {

void Mark(const char *Text) {
  (void)!syscall(SYS_write, -1, Text, strlen(Text));
}

bool ReadPlain(const std::string &Path, std::string &Data) {
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    return false;
  char Buf[65536];
  ssize_t n;
  while ((n = read(Fd, Buf, sizeof Buf)) > 0)
    Data.append(Buf, static_cast<size_t>(n));
  close(Fd);
  return n == 0;
}

bool Save(const std::string &As, const std::string &File, const std::string &Content, int Mode,
          kv::TSyncs Syncs) {
  if (As == "whole")
    return kv::WriteFileAtomic(File, Content, Mode, Syncs);
  if (As == "pieces") {
    kv::TAtomicFile F(File, Mode, Syncs);
    bool Ok = true;
    for (size_t At = 0; Ok && At < Content.size(); At += 65536)
      Ok = F.Write(Content.data() + At, std::min<size_t>(65536, Content.size() - At));
    return Ok && F.Commit();
  }
  try {
    if (As == "registry") {
      kv::TRegistry R;
      return R.OpenKey("Software\\Probe", true) && (R.WriteString("Value", Content), true);
    }
    if (As == "profile") {
      kv::TIniFile(File, Mode).WriteString("Probe", "Value", Content);
      return true;
    }
    if (As == "list") {
      kv::TStringList L;
      L.Add(Content);
      L.SaveToFile(File);
      return true;
    }
  } catch (const std::exception &) {
    return false;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  std::string File, ContentFile, As = "pieces";
  int Mode = -1, Times = 1;
  bool Plain = false, ReadOnly = false;
  kv::TSyncs Syncs = kv::TSyncs::FileAndFolder;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    const bool HasValue = I + 1 < argc;
    if (A == "--file" && HasValue)
      File = argv[++I];
    else if (A == "--content" && HasValue)
      ContentFile = argv[++I];
    else if (A == "--mode" && HasValue)
      Mode = static_cast<int>(std::strtol(argv[++I], nullptr, 8));
    else if (A == "--syncs" && HasValue)
      Syncs = std::string(argv[++I]) == "file" ? kv::TSyncs::FileOnly : kv::TSyncs::FileAndFolder;
    else if (A == "--times" && HasValue)
      Times = std::atoi(argv[++I]);
    else if (A == "--as" && HasValue)
      As = argv[++I];
    else if (A == "--plain")
      Plain = true;
    else if (A == "--read")
      ReadOnly = true;
    else
      return 2;
  }
  std::string Content;
  if (ReadOnly && !File.empty() && (ContentFile.empty() || ReadPlain(ContentFile, Content))) {
    std::string Data;
    Mark("kv-save-begin");
    const bool Read = kv::ReadFileToString(File, Data);
    Mark("kv-save-end");
    return Read && (ContentFile.empty() || Data == Content) ? 0 : 1;
  }
  if (ReadOnly || File.empty() || !ReadPlain(ContentFile, Content))
    return 2;
  std::unique_ptr<kvtest::TPlainUser> User;
  if (Plain) {
    User = std::make_unique<kvtest::TPlainUser>();
    if (!User->Holds())
      return 3;
  }
  bool Saved = true;
  Mark("kv-save-begin");
  for (int I = 0; I < Times; ++I)
    Saved = Save(As, File, Content, Mode, Syncs) && Saved;
  Mark("kv-save-end");
  return Saved ? 0 : 1;
}
