#pragma once
// The table of the files this process holds locked (see FileLock.cpp), as
// the program offers it to the libraries it loads. Each of them carries the
// platform layer, hidden, with a table of its own; they use the program's,
// found by these names, so that there is one per process. Only C names and
// values cross, as at every boundary between modules.

#ifdef __cplusplus
extern "C" {
#endif

// What entering a hold found.
enum {
  KvHoldTaken = 0,    // the file is this thread's now: lock it, and leave the hold when done
  KvHoldThrough = 1,  // this thread holds it already, as asked: nothing to lock or leave
  KvHoldRefused = 2   // this thread holds it shared and asked for it exclusively
};

// Waits while another thread holds the file (Dev, Ino); then as above.
typedef int (*TKvEnterFileHold)(unsigned long long Dev, unsigned long long Ino, int Exclusive);
// Gives back a hold that was taken (KvHoldTaken).
typedef void (*TKvLeaveFileHold)(unsigned long long Dev, unsigned long long Ino);

#ifdef __cplusplus
}

namespace kv {

// The names the program exports them under (KV_FILE_HOLD_EXPORTS in
// platform/CMakeLists.txt).
constexpr char EnterFileHoldName[] = "KvPlatform_EnterFileHold";
constexpr char LeaveFileHoldName[] = "KvPlatform_LeaveFileHold";

// This module's own table: the one it uses where the program offers none,
// and the one the program offers.
int EnterOwnFileHold(unsigned long long Dev, unsigned long long Ino, int Exclusive);
void LeaveOwnFileHold(unsigned long long Dev, unsigned long long Ino);

}  // namespace kv
#endif
