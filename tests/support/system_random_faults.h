// A system whose random source fails at every step, for the tests of what
// the plugin does without one.  Undone by g_SystemRandomCalls =
// kSystemRandomCalls.
#ifndef QUELLGATE_TESTS_SUPPORT_SYSTEM_RANDOM_FAULTS_H_
#define QUELLGATE_TESTS_SUPPORT_SYSTEM_RANDOM_FAULTS_H_

#include <errno.h>

#include "plugin/system_random.h"

#if QG_WINDOWS
inline bool FailingGenerate(void *, size_t) { return false; }
#else
inline long FailingGetRandom(void *, size_t, unsigned int) {
  errno = ENOSYS;
  return -1;
}
#endif

inline void FailSystemRandom() {
#if QG_WINDOWS
  g_SystemRandomCalls.m_pfnGenerate = &FailingGenerate;
#else
  g_SystemRandomCalls.m_pfnGetRandom = &FailingGetRandom;
  g_SystemRandomCalls.m_pszDevice = "/nonexistent";
#endif
}

#endif  // QUELLGATE_TESTS_SUPPORT_SYSTEM_RANDOM_FAULTS_H_
