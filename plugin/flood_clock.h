// The two clocks that the flood log reads, behind one seam that tests
// drive: a coarse monotonic clock in milliseconds, read once per empty
// datagram, and the wall clock in seconds, read only when a flood begins.
// The monotonic clock is the system's cheapest (CLOCK_MONOTONIC_COARSE on
// Linux, GetTickCount64 on Windows): a few milliseconds of grain, no system
// call.  What differs between the platforms lives in flood_clock.cc alone.
#ifndef QUELLGATE_PLUGIN_FLOOD_CLOCK_H_
#define QUELLGATE_PLUGIN_FLOOD_CLOCK_H_

#include <stddef.h>
#include <stdint.h>

struct FloodClocks {
  // Meant never to go back, yet the Linux fallback may (the flood log
  // takes a reading behind its last as the last).
  uint64_t (*m_pfnMonotonicMs)();
  int64_t (*m_pfnWallSeconds)();   // seconds since 1970-01-01 UTC
};

// The clocks in use: the system's, unless a test replaced them.
extern FloodClocks g_FloodClocks;
// The system's clocks, for a test to put back.
extern const FloodClocks kSystemFloodClocks;

// The monotonic clock's time now.  Inline here, so that the line that it
// reads (g_FloodClocks) counts as the clock's wherever it is called from.
inline uint64_t FloodClockNowMs() { return g_FloodClocks.m_pfnMonotonicMs(); }

// `nWallSeconds` as the server's local time, "YYYY-MM-DD HH:MM:SS", into
// pszOut (at least 20 bytes).
void FormatLocalTime(int64_t nWallSeconds, char *pszOut, size_t nSize);
// `nMs` in its two largest units: "45 s", "3 min 12 s", "2 h 5 min",
// "3 d 4 h".
void FormatDuration(uint64_t nMs, char *pszOut, size_t nSize);

#endif  // QUELLGATE_PLUGIN_FLOOD_CLOCK_H_
