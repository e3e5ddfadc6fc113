// The operating system's random source, for the attacker table's secret
// hash keys: the one place where it differs between the platforms.
//
// - Linux: the getrandom system call, made through syscall() so that the
//   library asks the server for no C library newer than 2.3, and told not
//   to block; where the kernel lacks it (ENOSYS), forbids it, or has not
//   yet gathered its first entropy (EAGAIN), /dev/urandom.
// - Windows: BCryptGenRandom with the system's preferred generator, looked
//   up in bcrypt.dll at its first use, so that the library imports no
//   module beyond the system's KERNEL32.dll and msvcrt.dll and tier0.
//
// Safe to call on any thread, but not from a library's start-up code (on
// Windows the first call loads bcrypt.dll).
#ifndef QUELLGATE_PLUGIN_SYSTEM_RANDOM_H_
#define QUELLGATE_PLUGIN_SYSTEM_RANDOM_H_

#include <stddef.h>

#include "host/platform.h"
#include "plugin/keyed_hash.h"

// Fills pOut with nBytes from the system's source.  Answers false, with
// pOut's contents unspecified, when no source gave them all.
bool ReadSystemRandom(void *pOut, size_t nBytes);

// A new secret key: from ReadSystemRandom, answering true; or, when that
// fails, answering false, from what varies between calls and processes
// (the clocks, the addresses that the system laid the process out at, the
// process and a counter), mixed so that no two draws in a process give
// the same key.  Such a key is unknown to an attacker who cannot see the
// server's clock and memory, but weaker than the system's.
bool DrawHashKey(HashKey *pKey);

// A key from what varies between calls and processes alone, as
// DrawHashKey makes when the system's source fails.  Safe in a library's
// start-up code: it calls nothing that loads or waits.
void VaryingHashKey(HashKey *pKey);

// What the source calls, which tests replace to make each failure happen.
struct SystemRandomCalls {
#if QG_WINDOWS
  // Fills the buffer from the system's generator; answers false on
  // failure.
  bool (*m_pfnGenerate)(void *pOut, size_t nBytes);
#else
  // getrandom(2): the bytes written, or -1 with errno set.
  long (*m_pfnGetRandom)(void *pOut, size_t nBytes, unsigned int nFlags);
  // The device read when getrandom cannot serve.
  const char *m_pszDevice;
#endif
};

extern SystemRandomCalls g_SystemRandomCalls;
// The system's own, for a test to put back.
extern const SystemRandomCalls kSystemRandomCalls;

#endif  // QUELLGATE_PLUGIN_SYSTEM_RANDOM_H_
