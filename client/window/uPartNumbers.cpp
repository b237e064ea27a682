#include "client/window/uPartNumbers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/uTextUtils.h"
#include "platform/Limits.h"
#include "platform/SavedFile.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"
#include "platform/qt/Messages.h"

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

enum class TRead { More, End, Failed, TooLarge };

// Takes what the stream holds now, never waiting. A FIFO opened non-blocking
// reads as ended until its first writer comes, so only data or a hang-up that
// poll reports leads to a read.
TRead ReadAvailable(int Fd, std::string &Data, size_t Max) {
  pollfd Poll{Fd, POLLIN, 0};
  const int Ready = poll(&Poll, 1, 0);
  if (Ready < 0)
    return errno == EINTR ? TRead::More : TRead::Failed;
  if (Ready == 0)
    return TRead::More;
  char Buf[65536];
  for (;;) {
    // One byte past the cap tells enough.
    const ssize_t n = read(Fd, Buf, std::min(sizeof Buf, Max + 1 - Data.size()));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return TRead::More;
    if (n < 0)
      return TRead::Failed;
    if (n == 0)
      return TRead::End;
    Data.append(Buf, static_cast<size_t>(n));
    if (Data.size() > Max)
      return TRead::TooLarge;
  }
}

// A pipe or device has no saved content: it is read as it comes, to its end,
// while the window goes on, so a writer may still be started.
TPartNumbersLoad ReadStream(int Fd, std::string &Data, const std::function<bool()> &GiveUp) {
  const TConversationLimits &Limits = limits::PartNumberList;
  const auto Start = std::chrono::steady_clock::now();
  TRead State = TRead::More;
  WaitUntil(
      [&] {
        State = ReadAvailable(Fd, Data, Limits.MaxReply);
        if (State != TRead::More || (GiveUp && GiveUp()))
          return true;
        const auto Ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
        return PastLimits(Limits.Time, Ms.count(), !Data.empty());
      },
      -1);
  switch (State) {
  case TRead::End:
    return TPartNumbersLoad::Loaded;
  case TRead::TooLarge:
    return TPartNumbersLoad::TooLarge;
  case TRead::Failed:
    return TPartNumbersLoad::Failed;
  case TRead::More:
    break;
  }
  return TPartNumbersLoad::NoEnd;
}

TPartNumbersLoad ReadListFile(int Fd, std::string &Text, const std::function<bool()> &GiveUp) {
  const size_t Max = limits::PartNumberList.MaxReply;
  struct stat St;
  if (fstat(Fd, &St) != 0 || S_ISDIR(St.st_mode))
    return TPartNumbersLoad::Failed;
  if (!S_ISREG(St.st_mode))
    return ReadStream(Fd, Text, GiveUp);
  if (static_cast<unsigned long long>(St.st_size) > Max)
    return TPartNumbersLoad::TooLarge;
  // It may grow meanwhile (a file system may serve one that never ends), or
  // a killed save's longer content come back: one byte past the cap tells.
  if (!ReadSavedFile(Fd, Text, nullptr, static_cast<off_t>(Max) + 1))
    return TPartNumbersLoad::Failed;
  return Text.size() > Max ? TPartNumbersLoad::TooLarge : TPartNumbersLoad::Loaded;
}

}  // namespace

// The very name the file dialog gave, not a Windows path: a "\" in it is
// part of the name. Often a list the program exported, so a regular file is
// read as every saved file is. Opened non-blocking: a FIFO with no writer
// would hold the window in open.
TPartNumbersLoad LoadPartNumbersFile(const std::string &FileName, std::string &PartNumbers,
                                     const std::function<bool()> &GiveUp) {
  const int Fd = open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0)
    return TPartNumbersLoad::Failed;
  std::string Text;
  const TPartNumbersLoad Result = ReadListFile(Fd, Text, GiveUp);
  close(Fd);
  if (Result == TPartNumbersLoad::Loaded)
    PartNumbers = ReadPartNumbers(Text);
  return Result;
}
