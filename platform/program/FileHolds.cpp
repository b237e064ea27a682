// Compiled into every program that links the platform layer, and into no
// library: the program's table of held files is the process's (FileHolds.h).
#include "platform/FileHolds.h"

extern "C" {

__attribute__((visibility("default"))) int KvPlatform_EnterFileHold(unsigned long long Dev, unsigned long long Ino,
                                                                    int Exclusive) {
  return kv::EnterOwnFileHold(Dev, Ino, Exclusive);
}

__attribute__((visibility("default"))) void KvPlatform_LeaveFileHold(unsigned long long Dev, unsigned long long Ino) {
  kv::LeaveOwnFileHold(Dev, Ino);
}

}  // extern "C"
