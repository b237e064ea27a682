// A library carrying the platform layer, hidden, as the program's libraries
// do: it locks a file through its own copy of the layer.
#include <fcntl.h>
#include <unistd.h>

#include "platform/FileLock.h"

// Locks Path (exclusively or shared) and, while it holds it, runs Inside.
// -1 when the file cannot be opened; 0 when the lock is not held; else what
// Inside returns, or 1 without one.
extern "C" __attribute__((visibility("default"))) int LockProbe_Lock(const char *Path, int Exclusive,
                                                                    int (*Inside)(void *), void *Arg) {
  const int Fd = open(Path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    return -1;
  int Result = 0;
  {
    const kv::TFileLock Lock(Fd, Exclusive != 0);
    if (Lock.Held())
      Result = Inside ? Inside(Arg) : 1;
  }
  close(Fd);
  return Result;
}
