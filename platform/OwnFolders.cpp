#include "platform/OwnFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/SaveRule.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

std::string Env(const char *Name) {
  const char *V = std::getenv(Name);
  return V && *V ? std::string(V) : std::string();
}

// The folder for Base's own, and the name of the program's folder in it.
void Place(TOwnBase Base, std::string &Parent, std::string &Name) {
  // The base directory variables, and their defaults below the home.
  static const struct {
    const char *Variable, *BelowHome;
  } Bases[] = {{"XDG_CONFIG_HOME", "/.config"},
               {"XDG_DATA_HOME", "/.local/share"},
               {"XDG_STATE_HOME", "/.local/state"},
               {"XDG_RUNTIME_DIR", nullptr}};
  const auto &B = Bases[static_cast<int>(Base)];
  Name = "korvandel";
  Parent = Env(B.Variable);
  if (!Parent.empty())
    return;
  if (B.BelowHome) {
    Parent = HomeFolder() + B.BelowHome;
  } else {
    // No runtime folder of the session's: one of the user's own in /tmp.
    Parent = "/tmp";
    Name = Format("korvandel-%u", static_cast<unsigned>(geteuid()));
  }
}

// Makes the folders of Path that are missing, as private as the base
// directory rules of the desktop ask of the ones they name. The first that
// cannot be made (one already there is fine) goes in Unmade, with its errno
// returned: what fails after it only follows from it.
int MakeParents(const std::string &Path, std::string &Unmade) {
  for (size_t At = 1; At <= Path.size(); ++At)
    if (At == Path.size() || Path[At] == '/') {
      const std::string Folder = Path.substr(0, At);
      if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Unmade = Folder;
        return errno;
      }
    }
  return 0;
}

std::string Describe(TOwnBase Base, const std::string &Path) {
  return (Base == TOwnBase::Runtime ? "The runtime folder " : "The folder ") + Path;
}

// Opens Dir/Name, a folder of the user's own that nobody else may write,
// following no link; made where missing with Make.
int OpenPrivate(int Dir, const std::string &Name, bool Make, TOwnBase Base, const std::string &Path,
                std::string &Why) {
  for (int Try = 0; Try < 2; ++Try) {
    const int Fd = openat(Dir, Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat St;
    if (Fd >= 0 && fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
      if (St.st_uid != geteuid()) {
        close(Fd);
        Why = Describe(Base, Path) + " is not a private folder of this user: it belongs to user " +
              Format("%u", static_cast<unsigned>(St.st_uid));
        errno = EPERM;
        return -1;
      }
      if (St.st_mode & (S_IWGRP | S_IWOTH)) {
        close(Fd);
        Why = Describe(Base, Path) + " is not a private folder of this user: others may write to it";
        errno = EPERM;
        return -1;
      }
      // Locks and sockets are not even to be listed by others.
      if (Base == TOwnBase::Runtime && (St.st_mode & 077))
        (void)!chmod(FdPath(Fd).c_str(), 0700);
      return Fd;
    }
    const int Err = errno;
    if (Fd >= 0)
      close(Fd);
    if (Fd < 0 && Err == ENOENT) {
      if (!Make) {
        Why = Describe(Base, Path) + " does not exist";
        errno = ENOENT;
        return -1;
      }
      if (mkdirat(Dir, Name.c_str(), 0700) != 0 && errno != EEXIST) {
        const int MakeErr = errno;
        Why = "Cannot make the folder " + Path + ": " + strerror(MakeErr);
        errno = MakeErr;
        return -1;
      }
      continue;
    }
    if (Fd >= 0 || Err == ENOTDIR || Err == ELOOP) {
      struct stat L;
      const bool Link = fstatat(Dir, Name.c_str(), &L, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(L.st_mode);
      Why = Describe(Base, Path) + " is not a private folder of this user: " +
            (Link ? "it is a symbolic link" : "it is not a folder");
      errno = EPERM;
      return -1;
    }
    Why = "Cannot open the folder " + Path + ": " + strerror(Err);
    errno = Err;
    return -1;
  }
  Why = Describe(Base, Path) + " keeps changing";
  errno = EAGAIN;
  return -1;
}

}  // namespace

std::string HomeFolder() {
  const std::string Home = Env("HOME");
  if (!Home.empty())
    return Home;
  // A cron job or a service has no HOME; the password database still knows.
  std::vector<char> Buf(16384);
  struct passwd Entry, *Found = nullptr;
  if (getpwuid_r(geteuid(), &Entry, Buf.data(), Buf.size(), &Found) == 0 && Found && Found->pw_dir &&
      *Found->pw_dir)
    return Found->pw_dir;
  throw EInOutError(Format("Cannot tell where to keep the program's files: HOME is not set and the "
                           "password database has no home folder for user %u",
                           static_cast<unsigned>(geteuid())));
}

std::string OwnFolderPath(TOwnBase Base) {
  std::string Parent, Name;
  Place(Base, Parent, Name);
  return Parent + "/" + Name;
}

int OpenOwnFolder(TOwnBase Base, const std::string &Sub, bool Make, std::string &Why) {
  std::string Parent, Name;
  try {
    Place(Base, Parent, Name);
  } catch (const std::exception &E) {
    Why = E.what();
    errno = ENOENT;
    return -1;
  }
  // The session's runtime folder is made by whoever set the variable, not
  // here; the others are made as the desktop's base directory rules ask.
  std::string Unmade;
  const int MakeErr = Make && Base != TOwnBase::Runtime ? MakeParents(Parent, Unmade) : 0;
  const int Top = open(Parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Top < 0) {
    const int Err = MakeErr ? MakeErr : errno;
    if (MakeErr)
      Why = "Cannot make the folder " + Unmade + ": " + strerror(Err);
    else if (Base == TOwnBase::Runtime && Err == ENOENT)
      Why = Describe(Base, Parent + "/" + Name) + " does not exist";
    else
      Why = "Cannot open the folder " + Parent + ": " + strerror(Err);
    errno = Err;
    return -1;
  }
  std::string Path = Parent + "/" + Name;
  int Fd = OpenPrivate(Top, Name, Make, Base, Path, Why);
  int Err = errno;
  close(Top);
  // Every folder below is the program's own too, checked the same way.
  for (size_t At = 0; Fd >= 0 && At < Sub.size();) {
    size_t End = Sub.find('/', At);
    if (End == std::string::npos)
      End = Sub.size();
    const std::string Part = Sub.substr(At, End - At);
    At = End + 1;
    if (Part.empty())
      continue;
    Path += "/" + Part;
    const int In = OpenPrivate(Fd, Part, Make, Base, Path, Why);
    Err = errno;
    close(Fd);
    Fd = In;
  }
  errno = Err;
  return Fd;
}

std::string OwnFolder(TOwnBase Base, const std::string &Sub) {
  std::string Why;
  const int Fd = OpenOwnFolder(Base, Sub, true, Why);
  if (Fd < 0)
    throw EInOutError(Why);
  close(Fd);
  return OwnFolderPath(Base) + (Sub.empty() ? "" : "/" + Sub);
}

void CheckOwnFolders() {
  if (Env("KORVANDEL_REGISTRY").empty())
    OwnFolder(TOwnBase::Config);
  if (Env("KORVANDEL_WINDIR").empty())
    OwnFolder(TOwnBase::Data, "windows");
  else if (Env("KORVANDEL_DRIVE_C").empty())
    OwnFolder(TOwnBase::Data);
  OwnFolder(TOwnBase::State, "kept");
  OwnFolder(TOwnBase::Runtime);
}

}  // namespace kv
