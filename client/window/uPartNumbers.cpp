#include "client/window/uPartNumbers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/uTextUtils.h"
#include "platform/SavedFile.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

using namespace kv;

std::string ReadPartNumbers(const std::string &FileText) {
  TStringList PartNumbers, Pieces;
  size_t Start = 0;
  const size_t N = FileText.size();
  while (Start < N) {
    size_t End = Start;
    while (End < N && FileText[End] != '\r' && FileText[End] != '\n')
      ++End;
    const std::string Line = Trim(FileText.substr(Start, End - Start));
    if (!Line.empty()) {
      SplitString(Line, ",", Pieces, false, false);
      for (int I = 0; I < Pieces.Count(); ++I)
        PartNumbers.Add(Pieces[I]);
    }
    if (End < N && FileText[End] == '\r' && End + 1 < N && FileText[End + 1] == '\n')
      ++End;
    Start = End + 1;
  }
  return JoinStrings(PartNumbers, ",");
}

namespace {

// A pipe or device has no saved content: it is read as it comes, to its end.
bool ReadToEnd(int Fd, std::string &Data) {
  char Buf[65536];
  for (;;) {
    const ssize_t n = read(Fd, Buf, sizeof Buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    Data.append(Buf, static_cast<size_t>(n));
  }
}

}  // namespace

// The very name the file dialog gave, not a Windows path: a "\" in it is
// part of the name. Often a list the program exported, so a regular file is
// read as every saved file is.
bool LoadPartNumbersFile(const std::string &FileName, std::string &PartNumbers) {
  const int Fd = open(FileName.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0)
    return false;
  std::string Text;
  struct stat St;
  const bool Ok = fstat(Fd, &St) == 0 && (S_ISREG(St.st_mode) ? ReadSavedFile(Fd, Text) : ReadToEnd(Fd, Text));
  close(Fd);
  if (!Ok)
    return false;
  PartNumbers = ReadPartNumbers(Text);
  return true;
}
