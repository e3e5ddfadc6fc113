// The floods of empty datagrams since load, kept from the receive path's own
// datagrams: no thread, timer or queue of its own.
//
// A flood begins with an empty datagram that comes at least kQuietMs after
// the one before it (or is the first since load), and ends when kQuietMs
// pass without one; it lasted from its first datagram to its last.  Its
// peak rate is the count of its busiest one-second window, the windows
// laid from its first datagram on.  The log keeps the last kKeptFloods
// floods, the one going on or last ended among them, and the total of
// counted empty datagrams since load.
//
// The log's time never runs backwards: a reading behind the last datagram's
// counts as that datagram's time.  Two receive threads read the clock
// before they take the lock, so their readings may reach the log out of
// order, and the Linux fallback clock (the time of day) steps back when the
// system's clock is set.  So a flood's last datagram is never before its
// first, a duration or age is never negative, and a quiet period never ends
// before the datagram that began it.  After a step back the log's time
// stands at the last datagram's until the clock passes it again.
//
// Note() is the receive path's share: two comparisons, one store and one
// increment on one cache line.  A flood's start and each new window go out
// of line, and every other figure is derived from the total when read.  The
// times are the coarse monotonic clock's (flood_clock.h), which the caller
// reads, so that a test can drive them.
//
// Not thread-safe: the caller holds the attacker table's lock around every
// operation.
#ifndef QUELLGATE_PLUGIN_FLOOD_LOG_H_
#define QUELLGATE_PLUGIN_FLOOD_LOG_H_

#include <stdint.h>

class alignas(64) FloodLog {
 public:
  // The quiet period: this long without an empty datagram ends a flood,
  // and the next one begins another.
  static const uint32_t kQuietMs = 10000;
  static const uint32_t kWindowMs = 1000;
  enum { kKeptFloods = 5 };

  struct Flood {
    uint64_t m_nBeganMs;          // its first datagram, monotonic
    uint64_t m_nLastMs;           // its last datagram so far, monotonic
    int64_t m_nBeganWallSeconds;  // its first datagram, wall clock
    uint64_t m_nDatagrams;
    uint32_t m_nPeak;             // datagrams in its busiest window
    bool m_bGoingOn;              // fewer than kQuietMs since its last datagram
  };

  FloodLog() { Clear(); }
  FloodLog(const FloodLog &) = delete;
  FloodLog &operator=(const FloodLog &) = delete;

  // One counted empty datagram at nNowMs, or at the last one's time when
  // nNowMs is behind it.
  void Note(uint64_t nNowMs);
  // Forgets every flood and the total.
  void Clear();

  // Empty datagrams noted since the last Clear.
  uint64_t Total() const { return m_nTotal; }
  // Floods begun since the last Clear.
  uint32_t FloodsBegun() const { return m_nFloodsBegun; }
  // The clock's reading nNowMs as the log takes it: the last datagram's
  // time when nNowMs is behind it.  A reader measures ages from this.
  uint64_t Now(uint64_t nNowMs) const {
    // Compared through the sum that Note stores anyway; after Clear
    // m_nQuietEndMs is 0, and no reading is behind it.
    return __builtin_expect(nNowMs + kQuietMs < m_nQuietEndMs, 0) ? LastMs()
                                                                   : nNowMs;
  }
  // The last noted datagram's time; meaningful only while Total() is not 0.
  uint64_t LastMs() const { return m_nQuietEndMs - kQuietMs; }
  // The kept floods as they stand at Now(nNowMs), newest first, into
  // pOut[0 .. kKeptFloods); answers how many there are.
  int Floods(uint64_t nNowMs, Flood *pOut) const;

 private:
  // The datagram at nNowMs opens a new window, or begins a flood.
  void Roll(uint64_t nNowMs);
  // The count of the newest flood's window that ends at m_nWindowEndMs.
  uint32_t WindowCount() const {
    return static_cast<uint32_t>(m_nTotal - m_nWindowStartTotal);
  }

  // The line every Note reads and writes: the first three fields.  The
  // window that holds the last datagram ends before its quiet period does,
  // so a time before m_nWindowEndMs needs nothing more.
  uint64_t m_nWindowEndMs;   // 0 after Clear: the next datagram begins a flood
  uint64_t m_nQuietEndMs;    // the last datagram's time plus kQuietMs
  uint64_t m_nTotal;
  uint64_t m_nWindowStartTotal;  // m_nTotal when the current window opened
  uint64_t m_nFloodStartTotal;   // m_nTotal when the newest flood began
  uint32_t m_nPeak;          // the newest flood's busiest window before it
  uint32_t m_nFloodsBegun;
  int m_nNewest;             // the newest flood's place in m_Floods

  // The kept floods; the newest one's end, count and peak are derived from
  // the fields above when read.
  Flood m_Floods[kKeptFloods];
};

inline void FloodLog::Note(uint64_t nNowMs) {
  nNowMs = Now(nNowMs);
  if (__builtin_expect(nNowMs >= m_nWindowEndMs, 0)) Roll(nNowMs);
  m_nQuietEndMs = nNowMs + kQuietMs;
  ++m_nTotal;
}

#endif  // QUELLGATE_PLUGIN_FLOOD_LOG_H_
