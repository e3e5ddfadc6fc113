// The clocks of the flood log on each platform.
#include "plugin/flood_clock.h"

#include <stdio.h>
#include <time.h>

#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/time.h>
#endif

namespace {

#if QG_WINDOWS
// The tick count that the system keeps in memory shared with every
// process: a read, no call into the kernel.
uint64_t SystemMonotonicMs() { return GetTickCount64(); }
#else
typedef int (*ClockGetTimeFn)(clockid_t, struct timespec *);

// clock_gettime moved from librt into the C library in glibc 2.17, and the
// library asks the server for no C library newer than 2.3 (a reference to
// it would either raise that or fail the load where librt is absent).  So
// it is found at run time, wherever the server has it; without it, the
// time of day stands in, kept from stepping back when the system's clock
// is set (SteadiedTimeOfDay).
ClockGetTimeFn FindClockGetTime() {
  return reinterpret_cast<ClockGetTimeFn>(dlsym(RTLD_DEFAULT, "clock_gettime"));
}

// Found once, when the library is loaded, so that the receive path's read
// of the clock carries no first-use check.
const ClockGetTimeFn s_pfnClockGetTime = FindClockGetTime();

// The coarse clock is the last tick's time, read from the vDSO's page
// without a system call.
uint64_t SystemMonotonicMs() {
  struct timespec now;
  if (s_pfnClockGetTime != nullptr &&
      s_pfnClockGetTime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  }
  static SteadiedTimeOfDay s_TimeOfDay;
  struct timeval day;
  gettimeofday(&day, nullptr);
  return s_TimeOfDay.Take(static_cast<uint64_t>(day.tv_sec) * 1000u +
                          static_cast<uint64_t>(day.tv_usec) / 1000u);
}
#endif

int64_t SystemWallSeconds() { return static_cast<int64_t>(time(nullptr)); }

}  // namespace

uint64_t SteadiedTimeOfDay::Take(uint64_t nTimeOfDayMs) {
  // One compare-and-swap moves the latest reading, forwards or (by a set
  // back) backwards, so a step back is added once however many threads
  // read it at the same time.  A reader between the swap and the addition
  // gets a reading behind the latest, which the flood log takes as its
  // last.
  uint64_t nLatest = __atomic_load_n(&m_nLatestMs, __ATOMIC_RELAXED);
  for (;;) {
    const bool bSetBack = nTimeOfDayMs + kSetBackMs < nLatest;
    if (!bSetBack && nTimeOfDayMs <= nLatest) break;
    if (__atomic_compare_exchange_n(&m_nLatestMs, &nLatest, nTimeOfDayMs,
                                    false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED)) {
      if (bSetBack) {
        __atomic_add_fetch(&m_nOffsetMs, nLatest - nTimeOfDayMs,
                           __ATOMIC_RELAXED);
      }
      break;
    }
  }
  return nTimeOfDayMs + __atomic_load_n(&m_nOffsetMs, __ATOMIC_RELAXED);
}

constexpr FloodClocks kSystemFloodClocks = {&SystemMonotonicMs,
                                        &SystemWallSeconds};
FloodClocks g_FloodClocks = kSystemFloodClocks;

void FormatLocalTime(int64_t nWallSeconds, char *pszOut, size_t nSize) {
  time_t when = static_cast<time_t>(nWallSeconds);
  struct tm local;
#if QG_WINDOWS
  // The C runtime's localtime keeps its result per thread there.
  const struct tm *pLocal = localtime(&when);
  if (pLocal == nullptr) {
    snprintf(pszOut, nSize, "?");
    return;
  }
  local = *pLocal;
#else
  if (localtime_r(&when, &local) == nullptr) {
    snprintf(pszOut, nSize, "?");
    return;
  }
#endif
  snprintf(pszOut, nSize, "%04d-%02d-%02d %02d:%02d:%02d",
           local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
}

void FormatDuration(uint64_t nMs, char *pszOut, size_t nSize) {
  uint64_t nSeconds = nMs / 1000;
  unsigned nDays = static_cast<unsigned>(nSeconds / 86400);
  unsigned nHours = static_cast<unsigned>(nSeconds / 3600 % 24);
  unsigned nMinutes = static_cast<unsigned>(nSeconds / 60 % 60);
  unsigned nSecs = static_cast<unsigned>(nSeconds % 60);
  if (nDays != 0) {
    snprintf(pszOut, nSize, "%u d %u h", nDays, nHours);
  } else if (nHours != 0) {
    snprintf(pszOut, nSize, "%u h %u min", nHours, nMinutes);
  } else if (nMinutes != 0) {
    snprintf(pszOut, nSize, "%u min %u s", nMinutes, nSecs);
  } else {
    snprintf(pszOut, nSize, "%u s", nSecs);
  }
}
