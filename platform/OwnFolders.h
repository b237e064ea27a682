#pragma once
// The folders the program makes or finds for itself: "korvandel" below the
// user's settings, data, state and runtime folders. Each holds what no other
// user may read or plant (the registry, the cookie file, the old content of
// files being saved, locks), so each is used only when it is the user's own,
// writable by nobody else, and reached without following a link; one that
// is missing is made so (0700). A folder the user names by a variable
// (KORVANDEL_WINDIR, KORVANDEL_REGISTRY) is the user's choice, used as given.
#include <string>

namespace kv {

// In this order: OwnFolders.cpp reads a table by it.
enum class TOwnBase { Config, Data, State, Runtime };

// The user's home folder: $HOME, else the password database's entry.
// Throws EInOutError saying why when neither gives one.
std::string HomeFolder();

// Where Base's "korvandel" folder is: below $XDG_CONFIG_HOME, $XDG_DATA_HOME
// or $XDG_STATE_HOME (by default ~/.config, ~/.local/share, ~/.local/state),
// or $XDG_RUNTIME_DIR (else /tmp/korvandel-<uid>). Throws as HomeFolder.
std::string OwnFolderPath(TOwnBase Base);

// Opens (O_PATH) Base's folder, or Sub below it (names joined by "/"), each step
// checked as above and, with Make, made where missing. -1 with errno when it
// cannot be (ENOENT: missing and not to be made; EPERM: not the user's own
// private folder; else the system's, of the first folder that could not be
// made or opened) and the reason, naming the folder, in Why.
int OpenOwnFolder(TOwnBase Base, const std::string &Sub, bool Make, std::string &Why);

// The same, made where missing, as a path. Throws EInOutError with the reason.
std::string OwnFolder(TOwnBase Base, const std::string &Sub = std::string());

// Checks every folder the program keeps for itself where no variable names
// another, making those missing, so that the program stops at its start
// with the reason rather than later. Throws EInOutError.
void CheckOwnFolders();

}  // namespace kv
