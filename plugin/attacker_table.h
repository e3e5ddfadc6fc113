// The attacker table: one record per IPv4 address that sent empty
// datagrams, each the address and its count, kept so that counting a sender
// already seen touches as few cache lines as possible, and listed in the
// order the addresses were first seen.
//
// Layout, for a server whose caches the kernel and the game evict between
// two datagrams:
//  - The table object's first cache line holds the lock that its callers
//    take, then every field a count reads.  Taking the lock brings them in.
//    Its second line holds what only growth, a rebuild and the tests read.
//  - The records live in an open-addressing index whose slots are the
//    records themselves (packed address, count: 8 bytes, eight to a line).
//    An address hashes to a slot and is placed in the first free slot from
//    there on.  The index is at most half full, so a record nearly always
//    lies in its home slot or just after it: a known sender's datagram reads
//    one further line, two when its probe crosses into the next line.
//  - Behind the slots, in the same block, the first-seen order: the slot of
//    each record, in the order the records were appended.  Only the report
//    and growth read it.
//
// The flood picks the addresses, so the home slot must be one that nobody
// outside the process can predict: it is the address's keyed hash
// (keyed_hash.h) under a secret key drawn from the operating system's
// random source (system_random.h) whenever the table is emptied, and made
// at construction from what varies (construction runs in the library's
// start-up code, where the system's source may not be asked).  Without the
// key, no set of addresses costs more than a random set.
//
// A probe is bounded all the same, for an attacker who learned the key
// (from timing, or from a core dump): a count whose walk looks at more
// than kProbeBound slots rebuilds the index under a new key, out of line,
// keeping every record, its count and the first-seen order; the datagram
// at hand is counted once.  kProbeBound is 64 slots, eight lines: with a
// random key, the longest walk over a whole table at its fullest (65,536
// records in 131,072 slots, misses included) is about 37 slots on the
// median and passed 64 in 1 of 400 simulated fills, so a rebuild under a
// key nobody knows is rare, and one under a known key comes at the first
// walk that the attacker stretches past eight lines.  A rebuild costs a
// pass over the records, so one is allowed only once the table has counted
// at least as many datagrams as it holds records since the last: the
// rebuilds' work never exceeds a record's placement per datagram.  Until
// the allowance returns, a long walk is walked to its end and counted
// exactly.  A rebuild tries at most kRekeyTries keys; past that it keeps
// the last, whose longest walk is as random keys make them.
//
// Count() does not wait for the record's line.  It asks the processor to
// fetch the sender's line and leaves the datagram pending; the next Count(),
// or the next read of the table, applies it.  By then the line has arrived,
// so the miss overlaps the engine's own work between two datagrams instead
// of stalling the receive path.  Every reader applies the pending datagram
// first, so what a reader sees is every datagram counted, in order.
//
// The index starts small and doubles while more than half full, up to twice
// kMaxAddresses slots; the table then holds kMaxAddresses addresses, and
// datagrams from further addresses, or from a new address when memory runs
// out, go into one total (Others), so that the sum of all counts is every
// datagram counted.  A new sender past the bound costs the same lines and
// no allocation.
//
// Not thread-safe: the caller holds Lock() around every operation.
#ifndef QUELLGATE_PLUGIN_ATTACKER_TABLE_H_
#define QUELLGATE_PLUGIN_ATTACKER_TABLE_H_

#include <stdint.h>

#include "plugin/keyed_hash.h"
#include "plugin/prefetch.h"
#include "plugin/spin_lock.h"

// The count of empty datagrams from one address.
struct AttackerRecord {
  uint32_t address;  // first octet in the high byte; see PackAddress
  uint32_t packets;  // wraps modulo 2^32; reported as a signed decimal
};

// The address as one word, first octet in the high byte.
inline uint32_t PackAddress(int octet1, int octet2, int octet3, int octet4) {
  return (static_cast<uint32_t>(octet1) << 24) |
         (static_cast<uint32_t>(octet2) << 16) |
         (static_cast<uint32_t>(octet3) << 8) | static_cast<uint32_t>(octet4);
}

// Octet n (1 = first, as written in dotted form) of a packed address.
inline int AddressOctet(uint32_t address, int n) {
  return static_cast<int>((address >> (8 * (4 - n))) & 0xFF);
}

class alignas(64) AttackerTable {
 public:
  enum { kMaxAddresses = 65536 };
  // The most slots that a count's walk looks at before the index is
  // rebuilt under a new key, and the most keys one rebuild tries.
  enum { kProbeBound = 64, kRekeyTries = 4 };
  // Where the table's keys come from: fills the key and answers whether it
  // came from the system's source (DrawHashKey, unless a test replaced it).
  typedef bool (*KeySourceFn)(HashKey *pKey);

  AttackerTable();
  ~AttackerTable();
  AttackerTable(const AttackerTable &) = delete;
  AttackerTable &operator=(const AttackerTable &) = delete;

  // Guards the table.
  SpinLock *Lock() { return &m_Lock; }

  // Counts one datagram from `address`: in its record; in a new record
  // after every other; or, when the table is full or memory for a larger
  // index runs out, in the other-address total.  A known sender allocates
  // nothing, nor does a new one unless the index grows.
  void Count(uint32_t address);

  // The readers.  Each first applies the datagram that Count() left
  // pending.
  //
  // The record of `address`, or null.
  AttackerRecord *Find(uint32_t address);
  // The datagrams that no record holds.
  uint32_t Others() {
    Settle();
    return m_nOthers;
  }
  int Size() {
    Settle();
    return m_nSize;
  }
  // The record of the ith address first seen, 0 <= i < Size().
  AttackerRecord *At(int i) {
    Settle();
    uint32_t nSlot = Order()[i];
    return nSlot == kZeroSlot ? &m_ZeroRecord : &m_pSlots[nSlot];
  }

  // Frees every record and zeroes the other-address total; the pending
  // datagram goes with them.  The next records are placed under a new key,
  // drawn here.
  void RemoveAll();

  // What a rebuild, the tests and the benchmarks look at.
  //
  // The slot that `address` hashes to under the current key, in an index
  // of the current size.
  uint32_t HomeOf(uint32_t address) const {
    return KeyedHash(m_Key, address) & m_nMask;
  }
  uint32_t Slots() const { return m_nMask + 1; }
  // The rebuilds under a new key since the table was last emptied.
  uint32_t Rebuilds() const { return m_Cold.m_nRebuilds; }
  // Whether the current key came from the system's random source.
  bool KeyFromSystem() const { return m_Cold.m_bKeyFromSystem; }
  // The most slots that finding any record now looks at.  Walks the whole
  // index.
  uint32_t LongestProbe();
  // Replaces the key source, for the draws from here on.
  void SetKeySource(KeySourceFn pfnSource) { m_Cold.m_pfnKeySource = pfnSource; }

 private:
  // The order's mark for the address 0.0.0.0: a free slot holds the
  // address 0, so that address is kept aside in m_ZeroRecord.
  static const uint32_t kZeroSlot = 0xFFFFFFFFu;

  // The record of `address`, looked for from its home slot nHome no further
  // than kProbeBound slots; null when it is not there, with *pbFar set when
  // the walk ended at the bound rather than at a free slot (Apply's slow
  // path then walks on).
  AttackerRecord *ProbeNear(uint32_t address, uint32_t nHome, bool *pbFar);
  // The record of `address`, whose home slot is nHome, in the index as it
  // stands, or null.  Walks as far as it must, and adds the slots it looked
  // at to *pnSlots.
  AttackerRecord *Walk(uint32_t address, uint32_t nHome, uint32_t *pnSlots);
  // Counts the pending datagram, if any.
  void Settle() {
    if (__builtin_expect(m_bPending, 1)) {
      m_bPending = false;
      Apply(m_nPendingAddress, m_nPendingHome);
    }
  }
  void Apply(uint32_t address, uint32_t nHome) {
    bool bFar = false;
    AttackerRecord *pRecord = ProbeNear(address, nHome, &bFar);
    if (__builtin_expect(pRecord != nullptr, 1)) {
      ++pRecord->packets;
      return;
    }
    if (bFar) {
      ApplyFar(address, nHome);
    } else {
      ApplyNew(address);
    }
  }
  void ApplyNew(uint32_t address);
  void ApplyFar(uint32_t address, uint32_t nHome);
  // Adds a record of `address` with a count of 1 after every other; the
  // address must not be in the table.  Answers false, leaving the table
  // unchanged, when the table is full or memory for a larger index runs
  // out.
  bool Append(uint32_t address);
  uint32_t Capacity() const;
  bool Grow();
  // Places every record again, in first-seen order, in a new index of
  // 2^nBits slots under `key`, and answers the longest walk that a
  // placement took; 0 when no memory was to be had, the table as it was.
  uint32_t Rebuild(uint32_t nBits, const HashKey &key);
  // A walk looked at more than kProbeBound slots: a new key, when the
  // allowance has it.
  void RebuildUnderNewKey();
  uint32_t Place(uint32_t address, uint32_t packets, uint32_t *pnSlots);
  uint32_t SlotBits() const;
  uint32_t *Order() const {
    return reinterpret_cast<uint32_t *>(m_pSlots + m_nMask + 1);
  }

  // The line every count reads: keep it to the fields below.
  SpinLock m_Lock;
  bool m_bHoldsZero;
  bool m_bPending;             // m_nPendingAddress awaits its count
  uint32_t m_nPendingAddress;
  uint32_t m_nPendingHome;     // its home slot, under the key and size now
  int m_nSize;
  uint32_t m_nOthers;
  uint32_t m_nMask;            // slots - 1; slots is a power of two, at least 8
  uint32_t m_nSinceRebuild;    // datagrams counted since the last rebuild
  HashKey m_Key;
  AttackerRecord *m_pSlots;    // a line of empty slots until the first Append;
                               // the first-seen order lies behind the slots
  AttackerRecord m_ZeroRecord;

  // The second line: what no count of a known sender reads.
  struct alignas(64) Cold {
    void *m_pBlock;            // what holds the slots and order; null at first
    KeySourceFn m_pfnKeySource;
    uint32_t m_nRebuilds;
    bool m_bKeyFromSystem;
  } m_Cold;
};

static_assert(sizeof(AttackerTable) == 128,
              "a count's fields fill one line, the rest a second");

// The datagram before this one is applied first: the processor fetched its
// record's line when it arrived.  This one's line is fetched now, for the
// next call.  The prefetch is only a hint: when it misses (the record lies
// a line further on, or the table is cleared meanwhile) the count reads
// the line itself.
inline void AttackerTable::Count(uint32_t address) {
  Settle();
  uint32_t nHome = HomeOf(address);
  m_nPendingAddress = address;
  m_nPendingHome = nHome;
  m_bPending = true;
  ++m_nSinceRebuild;
  PrefetchForWrite(&m_pSlots[nHome]);
}

inline AttackerRecord *AttackerTable::ProbeNear(uint32_t address,
                                               uint32_t nHome, bool *pbFar) {
  if (__builtin_expect(address == 0, 0)) {
    return m_bHoldsZero ? &m_ZeroRecord : nullptr;
  }
  uint32_t i = nHome;
  for (int n = 0; n < kProbeBound; ++n, i = (i + 1) & m_nMask) {
    uint32_t key = m_pSlots[i].address;
    if (key == address) return &m_pSlots[i];
    if (key == 0) return nullptr;
  }
  *pbFar = true;
  return nullptr;
}

inline AttackerRecord *AttackerTable::Find(uint32_t address) {
  Settle();
  uint32_t nSlots = 0;
  return Walk(address, HomeOf(address), &nSlots);
}

#endif  // QUELLGATE_PLUGIN_ATTACKER_TABLE_H_
