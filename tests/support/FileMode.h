#pragma once
// The mode a test expects of a file the program writes.
#include <string>
#include <sys/stat.h>

namespace kvtest {

// The permission bits (07777) of what Path names, through links; -1 when
// nothing is there.
inline int ModeOf(const std::string &Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0 ? static_cast<int>(St.st_mode & 07777) : -1;
}

}  // namespace kvtest
