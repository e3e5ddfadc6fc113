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
  // Meant never to go back; two threads' readings may still reach the log
  // out of order (it takes a reading behind its last as the last).
  uint64_t (*m_pfnMonotonicMs)();
  int64_t (*m_pfnWallSeconds)();   // seconds since 1970-01-01 UTC
};

// The time of day in milliseconds made into a clock that does not step
// back: the Linux fallback's monotonic clock, where clock_gettime is
// missing.  A reading more than kSetBackMs behind the latest is the
// system's clock set back (by an operator or a time service), and the
// step is added to that reading and every later one, so the clock goes on
// from where it stood: a quiet gap while the time of day is behind still
// reads as one.  A smaller step is two threads' readings out of order and
// is left to the flood log.  A step forward cannot be told from time
// passing, and reads as such.  Safe from any number of threads at once.
class SteadiedTimeOfDay {
 public:
  static constexpr uint64_t kSetBackMs = 1000;

  uint64_t Take(uint64_t nTimeOfDayMs);

 private:
  uint64_t m_nLatestMs = 0;  // the latest time of day taken
  uint64_t m_nOffsetMs = 0;  // every step back so far, added to each reading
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
