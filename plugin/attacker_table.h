// The attacker table: one record per IPv4 address that sent empty
// datagrams, each the address and its count, kept so that counting a sender
// already seen touches as few cache lines as possible, and listed in the
// order the addresses were first seen.
//
// Layout, for a server whose caches the kernel and the game evict between
// two datagrams:
//  - The table object's first cache line holds the lock that its callers
//    take, then every field a count reads, the queue of datagrams among
//    them.  Taking the lock brings them in.  Its second line holds what
//    only the report, growth and the address 0.0.0.0 read.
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
// Count() does not wait for that line.  It asks the processor to fetch the
// sender's line and queues the datagram in the table's own line; when the
// queue is full, the next Count() applies the whole queue at once, as does
// any read of the table.  By then the lines have arrived, and the misses
// that remain (a server whose caches were evicted meanwhile) are taken
// together rather than one per datagram: the misses of one batch overlap,
// so a batch costs about one miss, not one for each datagram.  Every
// reader applies the queue first, in arrival order, so what a reader sees
// is every datagram counted, in order.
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
  // Datagrams queued before a count applies them; the queue fills the rest
  // of the table's line.
  enum { kPendingDatagrams = 8 };
  // The hash's multiplier (see HomeOf); tests build colliding addresses
  // from its inverse.
  static constexpr uint32_t kHashMultiplier = 2654435769u;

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

  // The readers.  Each first applies the datagrams that Count() queued.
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
    uint32_t nSlot = m_pOrder[i];
    return nSlot == kZeroSlot ? &m_ZeroRecord : &m_pSlots[nSlot];
  }

  // Frees every record and zeroes the other-address total; the queued
  // datagrams go with them.
  void RemoveAll();

 private:
  // The order's mark for the address 0.0.0.0: a free slot holds the
  // address 0, so that address is kept aside in m_ZeroRecord.
  static const uint32_t kZeroSlot = 0xFFFFFFFFu;

  // The slot that `address` hashes to (Fibonacci hashing: the top bits of
  // the product, which every bit of the address reaches).
  uint32_t HomeOf(uint32_t address) const {
    return (address * kHashMultiplier) >> m_nShift;
  }
  // The record of `address` in the index as it stands, or null.
  AttackerRecord *Lookup(uint32_t address);
  // Counts the queued datagrams, if any.
  void Settle() {
    if (m_nPending != 0) ApplyPending();
  }
  void ApplyPending();
  void ApplyNew(uint32_t address);
  // Adds a record of `address` with a count of 1 after every other; the
  // address must not be in the table.  Answers false, leaving the table
  // unchanged, when the table is full or memory for a larger index runs
  // out.
  bool Append(uint32_t address);
  uint32_t Capacity() const;
  bool Grow();
  uint32_t Place(uint32_t address, uint32_t packets);

  // The line every count reads: keep it to the fields below.
  SpinLock m_Lock;
  uint8_t m_nPending;  // datagrams in m_Pending, oldest first
  uint8_t m_nShift;    // 32 - log2(slots)
  bool m_bHoldsZero;
  uint32_t m_nMask;    // slots - 1; slots is a power of two, at least 8
  int m_nSize;
  uint32_t m_nOthers;
  AttackerRecord *m_pSlots;  // a line of empty slots until the first Append
  uint32_t m_Pending[kPendingDatagrams];
  // The next line: what only the report, growth and 0.0.0.0 read.
  uint32_t *m_pOrder;  // the slot of each record, first seen first
  void *m_pBlock;      // what holds both, as allocated; null at first
  AttackerRecord m_ZeroRecord;
};

static_assert(sizeof(AttackerTable) == 128, "the table is two lines");

// The datagram is queued and its record's line fetched, for when the queue
// is applied.  The prefetch is only a hint: when it misses (the record lies
// a line further on, or the table is cleared meanwhile) the count reads
// the line itself.  A full queue is applied first, out of line.
inline void AttackerTable::Count(uint32_t address) {
  if (__builtin_expect(m_nPending == kPendingDatagrams, 0)) ApplyPending();
  m_Pending[m_nPending++] = address;
  __builtin_prefetch(&m_pSlots[HomeOf(address)], 1);
}

inline AttackerRecord *AttackerTable::Lookup(uint32_t address) {
  if (__builtin_expect(address == 0, 0)) {
    return m_bHoldsZero ? &m_ZeroRecord : nullptr;
  }
  for (uint32_t i = HomeOf(address);; i = (i + 1) & m_nMask) {
    uint32_t key = m_pSlots[i].address;
    if (key == address) return &m_pSlots[i];
    if (key == 0) return nullptr;
  }
}

inline AttackerRecord *AttackerTable::Find(uint32_t address) {
  Settle();
  return Lookup(address);
}

#endif  // QUELLGATE_PLUGIN_ATTACKER_TABLE_H_
