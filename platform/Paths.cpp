/*
 * Maps Windows-style paths onto the file system. ResolvePath turns "\" into "/", maps "x:" to a
 * drive folder taken from the environment or the program's data folder, drops "." and empty
 * components, and matches missing components without regard to case. Every file operation here
 * resolves its path before calling the system. The Extract and Change helpers work on the string
 * alone and split at the last "\", "/" or ":".
 */
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/OwnFolders.h"
#include "platform/SaveRule.h"
#include "platform/SysUtils.h"

namespace kv {

// Uses lstat, so a link counts as existing even when its target is missing.
static bool Exists(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Creates each prefix in turn: "/a//b" makes "/a", then "/a/b", and skips the empty part. The
// result of mkdir is not checked, so callers look afterwards, as ForceDirectories does.
static void MakeDirs(const std::string &p) {
  std::string cur;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    cur = "/";
    i = 1;
  }
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos)
      j = p.size();
    std::string part = p.substr(i, j - i);
    if (!part.empty()) {
      if (!cur.empty() && cur.back() != '/')
        cur += '/';
      cur += part;
      mkdir(cur.c_str(), 0755);
    }
    i = j + 1;
  }
}

std::string DriveFolder(char Drive) {
  // Adding 32 lowers an ASCII capital, so "C" and "c" give the same folder. Only drive c can be
  // moved by the variable.
  char d = static_cast<char>(Drive >= 'A' && Drive <= 'Z' ? Drive + 32 : Drive);
  if (d == 'c') {
    const char *v = std::getenv("KORVANDEL_DRIVE_C");
    if (v && *v)
      return v;
  }
  return OwnFolderPath(TOwnBase::Data) + "/" + std::string(1, d);
}

std::string WindowsDirectory() {
  const char *v = std::getenv("KORVANDEL_WINDIR");
  if (!v || !*v)
    return OwnFolder(TOwnBase::Data, "windows");
  const std::string w = v;
  if (!Exists(w))
    MakeDirs(w);
  return w;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the length n builds the string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0)
    return GetCurrentDir();
  std::string p(buf, static_cast<size_t>(n));
  auto s = p.rfind('/');
  // "/usr/bin/x" gives "/usr/bin"; an executable directly in the root gives "/".
  return s == 0 ? "/" : p.substr(0, s);
}

std::string GetCurrentDir() {
  char buf[PATH_MAX];
  // When getcwd fails, for instance when the path is longer than the buffer, the result is ".".
  if (!getcwd(buf, sizeof buf))
    return ".";
  return buf;
}

bool SetCurrentDir(const std::string &Dir) { return chdir(ResolvePath(Dir).c_str()) == 0; }

// The entry of Dir whose name equals Name without regard to ASCII case; the
// first in directory order when several do.
static bool FindEntryNoCase(const std::string &Dir, const std::string &Name, std::string &Found) {
  DIR *d = opendir(Dir.empty() ? "." : Dir.c_str());
  if (!d)
    return false;
  std::vector<std::string> hits;
  while (dirent *e = readdir(d)) {
    if (SameText(e->d_name, Name))
      hits.emplace_back(e->d_name);
  }
  closedir(d);
  if (hits.empty())
    return false;
  // Stable choice when a folder holds names differing only in case.
  std::string best = hits[0];
  // Of several matches, the byte-wise smallest wins, whatever order readdir gives. For example,
  // "Lib" wins over "lib".
  for (auto &h : hits)
    if (h < best)
      best = h;
  Found = best;
  return true;
}

std::string ResolvePath(const std::string &Path) {
  std::string p = Path;
  for (char &c : p)
    if (c == '\\')
      c = '/';
  std::string root;
  // For "c:\temp\log.txt", root becomes DriveFolder('c') and p becomes "temp/log.txt".
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    root = DriveFolder(p[0]);
    p = p.substr(2);
    while (!p.empty() && p[0] == '/')
      p.erase(0, 1);
  } else if (!p.empty() && p[0] == '/') {
    root = "/";
    p.erase(0, 1);
  }
  std::vector<std::string> parts;
  for (size_t i = 0; i <= p.size();) {
    size_t j = p.find('/', i);
    if (j == std::string::npos)
      j = p.size();
    std::string part = p.substr(i, j - i);
    i = j + 1;
    // Empty parts from doubled separators and "." are dropped; ".." is kept and passed to the
    // system.
    if (!part.empty() && part != ".")
      parts.push_back(std::move(part));
  }
  auto join = [](const std::string &out, const std::string &part) {
    return (out.empty() || out.back() == '/' ? out : out + "/") + part;
  };
  // Walk the components, matching each without regard to case once the exact
  // name is missing; after the first component that is missing altogether the
  // rest is kept as written. Every step inside a part of the path that exists
  // as written finds its exact name, so only what follows the longer of the
  // whole path and its folder, when either exists, is walked.
  auto joinUpTo = [&](size_t n) {
    std::string s = root;
    for (size_t k = 0; k < n; ++k)
      s = join(s, parts[k]);
    return s;
  };
  // For "/home/u/Lib/x.twl", when the whole path is missing but "/home/u/Lib" exists, exact is 3
  // and only "x.twl" is walked.
  size_t exact = 0;
  if (!parts.empty() && Exists(joinUpTo(parts.size())))
    exact = parts.size();
  else if (parts.size() > 1 && Exists(joinUpTo(parts.size() - 1)))
    exact = parts.size() - 1;
  bool walking = true;
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string &part = parts[k];
    std::string next = join(out, part);
    // ".." and any component that exists as written are kept unchanged.
    if (walking && k >= exact && part != ".." && !Exists(next)) {
      std::string found;
      // An empty out means a relative path, which is searched in the current directory.
      if (FindEntryNoCase(out.empty() ? "." : out, part, found))
        next = join(out, found);
      else
        walking = false;
    }
    out = next;
  }
  if (out.empty())
    return ".";
  // A trailing separator in the input survives, so "a\" resolves with its "/".
  if (!p.empty() && p.back() == '/' && out.back() != '/')
    out += '/';
  return out;
}

bool FileExists(const std::string &Path) {
  struct stat st;
  return stat(ResolvePath(Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileIsReadOnly(const std::string &Path) {
  const std::string r = ResolvePath(Path);
  struct stat st;
  return stat(r.c_str(), &st) == 0 && WriteProtected(AT_FDCWD, r, st);
}

bool FileIsReadOnly(int Fd) {
  struct stat st;
  // AT_EMPTY_PATH with "" makes the check apply to Fd itself.
  return fstat(Fd, &st) == 0 && WriteProtected(Fd, "", st, AT_EMPTY_PATH);
}

bool DirectoryExists(const std::string &Path) {
  struct stat st;
  return stat(ResolvePath(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string &Path) {
  std::string r = ResolvePath(Path);
  MakeDirs(r);
  // Success means the folder exists afterwards, so a folder that was already there gives true.
  return DirectoryExists(r);
}

bool CreateDir(const std::string &Path) { return mkdir(ResolvePath(Path).c_str(), 0755) == 0; }

bool RemoveDir(const std::string &Path) { return rmdir(ResolvePath(Path).c_str()) == 0; }

bool DeleteFile(const std::string &Path) { return unlink(ResolvePath(Path).c_str()) == 0; }

// A target that already exists, even as a broken link, makes the rename fail.
bool RenameFile(const std::string &From, const std::string &To) {
  std::string t = ResolvePath(To);
  // Windows' MoveFile does not replace an existing file.
  if (Exists(t))
    return false;
  return rename(ResolvePath(From).c_str(), t.c_str()) == 0;
}


int32_t FileAge(const std::string &Path) {
  struct stat st;
  if (stat(ResolvePath(Path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  time_t t = st.st_mtime;
  struct tm lt;
  localtime_r(&t, &lt);
  // DOS layout: years since 1980 in bits 9-15, month 1-12 in bits 5-8, day in bits 0-4. The time
  // packs hour, minute and halved seconds the same way: 13:45:31 gives (13<<11)|(45<<5)|15 =
  // 28079.
  uint32_t date = static_cast<uint32_t>(((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
  uint32_t tim = static_cast<uint32_t>((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
  // The date goes in the high 16 bits and the time in the low 16 bits.
  return static_cast<int32_t>((date << 16) | tim);
}

int64_t FileSize(const std::string &Path) {
  struct stat st;
  if (stat(ResolvePath(Path).c_str(), &st) != 0)
    return -1;
  return static_cast<int64_t>(st.st_size);
}

static size_t LastDelimiter(const std::string &Path, const char *Delims) {
  auto p = Path.find_last_of(Delims);
  return p;
}

std::string ExtractFilePath(const std::string &Path) {
  auto p = LastDelimiter(Path, "\\/:");
  // "c:\temp\log.txt" gives "c:\temp\"; a name with no separator gives "".
  return p == std::string::npos ? std::string() : Path.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string &Path) {
  auto p = LastDelimiter(Path, "\\/:");
  if (p == std::string::npos)
    return std::string();
  // Keep "c:\" and "/" whole.
  if (p > 0 && Path[p] != ':' && Path[p - 1] != ':' && p != 0)
    return Path.substr(0, p);
  // This line is reached for a root: "c:\log.txt" gives "c:\", "/x" gives "/" and "c:x" gives
  // "c:".
  return Path.substr(0, p + 1);
}

std::string ExtractFileName(const std::string &Path) {
  auto p = LastDelimiter(Path, "\\/:");
  return p == std::string::npos ? Path : Path.substr(p + 1);
}

std::string ExtractFileExt(const std::string &Path) {
  // A dot counts only when no separator follows it, so "a.b\c" has no extension.
  auto p = LastDelimiter(Path, ".\\/:");
  return (p != std::string::npos && Path[p] == '.') ? Path.substr(p) : std::string();
}

std::string ChangeFileExt(const std::string &Path, const std::string &Ext) {
  auto p = LastDelimiter(Path, ".\\/:");
  if (p == std::string::npos || Path[p] != '.')
    return Path + Ext;
  return Path.substr(0, p) + Ext;
}

std::string IncludeTrailingBackslash(const std::string &Path) {
  if (!Path.empty() && (Path.back() == '\\' || Path.back() == '/'))
    return Path;
  // Appends a backslash; ResolvePath later turns it into "/".
  return Path + "\\";
}

}  // namespace kv
