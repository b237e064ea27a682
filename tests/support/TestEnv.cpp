/*
 * Gives each test its own mkdtemp folder, removed with its contents at the end. It points the XDG
 * and KORVANDEL variables into subfolders and makes one of them the working directory. It can also
 * move TMPDIR to /dev/shm for as long as an object lives. Small file helpers and a program-folder
 * builder complete it.
 */
#include "TestEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kvtest {

TempDir::TempDir() {
  // temp_directory_path honours TMPDIR, so an InMemoryTemp alive now puts the folder in /dev/shm.
  // mkdtemp replaces the Xs in place and creates the folder.
  std::string tmpl = (fs::temp_directory_path() / "kvtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing; a failed removal is ignored.
  fs::remove_all(FPath, ec);
}

IsolatedEnv::IsolatedEnv() {
  FOldCwd = fs::current_path().string();
  const std::string r = FDir.Path();
  for (const char *sub : {"config", "data", "state", "runtime", "windows", "c", "cwd"})
    fs::create_directories(r + "/" + sub);
  // The runtime folder is owner-only, as the XDG base directory rules require of XDG_RUNTIME_DIR.
  fs::permissions(r + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (r + "/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (r + "/runtime").c_str(), 1);
  setenv("KORVANDEL_REGISTRY", (r + "/config/registry").c_str(), 1);
  setenv("KORVANDEL_WINDIR", (r + "/windows").c_str(), 1);
  setenv("KORVANDEL_DRIVE_C", (r + "/c").c_str(), 1);
  // These are cleared so that values from the outer environment cannot reach the code under test.
  unsetenv("KORVANDEL_SERVER");
  unsetenv("KORVANDEL_HOSTS");
  unsetenv("KORVANDEL_PRINT_PDF");
  // Only the working directory is restored at destruction; the variables set above stay set.
  fs::current_path(r + "/cwd");
}

IsolatedEnv::~IsolatedEnv() {
  std::error_code ec;
  fs::current_path(FOldCwd, ec);
}

InMemoryTemp::InMemoryTemp() {
  if (const char *Old = std::getenv("TMPDIR")) {
    FHadOld = true;
    FOld = Old;
  }
  struct statfs Fs;
  // TMPDIR changes only when /dev/shm is a writable tmpfs; the earlier value is kept above so that
  // the destructor can restore it or unset it.
  if (statfs("/dev/shm", &Fs) == 0 && Fs.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0)
    setenv("TMPDIR", "/dev/shm", 1);
}

InMemoryTemp::~InMemoryTemp() {
  if (FHadOld)
    setenv("TMPDIR", FOld.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string.
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string &path, const std::string &data) {
  fs::path p(path);
  if (p.has_parent_path())
    fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

bool FileExists(const std::string &path) { return fs::exists(path); }

std::string DataPath(const std::string &area, const std::string &name) {
  return std::string(KV_SOURCE_DIR) + "/tests/" + area + "/data/" + name;
}

std::string ProgramFolderCopy(const std::string &BinDir, const std::string &Root) {
  namespace fs = std::filesystem;
  const fs::path Folder = fs::path(Root) / "program";
  fs::create_directories(Folder);
  for (const fs::directory_entry &E : fs::directory_iterator(BinDir)) {
    if (!E.is_regular_file())
      continue;
    const fs::path Target = Folder / E.path().filename();
    // Executables and .so files are linked and every other regular file is copied. Subfolders of
    // BinDir are skipped.
    const bool Program = (E.status().permissions() & fs::perms::owner_exec) != fs::perms::none ||
                         E.path().extension() == ".so";
    if (Program)
      fs::create_symlink(E.path(), Target);
    else
      fs::copy_file(E.path(), Target, fs::copy_options::overwrite_existing);
  }
  return Folder.string();
}

}  // namespace kvtest
