// The attacker table: one record per IPv4 address that sent empty
// datagrams, each the address and its count, kept so that counting a sender
// already seen touches as few cache lines as possible, and listed in the
// order the addresses were first seen.
//
// Layout, for a server whose caches the kernel and the game evict between
// two datagrams:
//  - The table object is one cache line: the lock that its callers take,
//    then every field a count reads.  Taking the lock brings them in.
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
// sender's line and leaves the datagram pending; the next Count(), or the
// next read of the table, applies it.  By then the line has arrived, so the
// miss overlaps the engine's own work between two datagrams instead of
// stalling the receive path.  Every reader applies the pending datagram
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
    uint32_t nSlot = m_pOrder[i];
    return nSlot == kZeroSlot ? &m_ZeroRecord : &m_pSlots[nSlot];
  }

  // Frees every record and zeroes the other-address total; the pending
  // datagram goes with them.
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
  // Counts the pending datagram, if any.
  void Settle() {
    if (__builtin_expect(m_bPending, 1)) {
      m_bPending = false;
      Apply(m_nPendingAddress);
    }
  }
  void Apply(uint32_t address) {
    AttackerRecord *pRecord = Lookup(address);
    if (__builtin_expect(pRecord != nullptr, 1)) {
      ++pRecord->packets;
      return;
    }
    ApplyNew(address);
  }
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
  bool m_bHoldsZero;
  bool m_bPending;             // m_nPendingAddress awaits its count
  uint32_t m_nPendingAddress;
  int m_nSize;
  uint32_t m_nOthers;
  uint32_t m_nMask;   // slots - 1; slots is a power of two, at least 8
  uint32_t m_nShift;  // 32 - log2(slots)
  AttackerRecord *m_pSlots;  // a line of empty slots until the first Append
  uint32_t *m_pOrder;        // the slot of each record, first seen first
  void *m_pBlock;            // what holds both, as allocated; null at first
  AttackerRecord m_ZeroRecord;
};

static_assert(sizeof(AttackerTable) == 64, "the table's fields fill one line");

// The datagram before this one is applied first: the processor fetched its
// record's line when it arrived.  This one's line is fetched now, for the
// next call.  The prefetch is only a hint: when it misses (the record lies
// a line further on, or the table is cleared meanwhile) the count reads
// the line itself.
inline void AttackerTable::Count(uint32_t address) {
  Settle();
  m_nPendingAddress = address;
  m_bPending = true;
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
