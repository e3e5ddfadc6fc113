// The attacker table: one record per IPv4 address that sent empty
// datagrams, each the address and its count, kept so that counting a sender
// already seen touches as few cache lines as possible, and listed in the
// order the addresses were first seen.
//
// Layout, for a server whose caches the kernel and the game evict between
// two datagrams:
//  - The table object is one cache line: the lock that its callers take,
//    then every field a lookup reads.  Taking the lock brings them in.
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
// The index starts small and doubles while more than half full, up to twice
// kMaxAddresses slots; the table then holds kMaxAddresses addresses, and
// datagrams from further addresses, or from a new address when memory runs
// out, go into one total (Others), so that the sum of all counts is every
// datagram counted.  A new sender past the bound costs the same two lines
// and no allocation.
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

  // The record of `address`, or null.
  AttackerRecord *Find(uint32_t address) const;
  // Adds a record of `address` with a count of 1 after every other; the
  // address must not be in the table.  Answers false, leaving the table
  // unchanged, when the table is full or memory for a larger index runs
  // out.
  bool Append(uint32_t address);
  // Frees every record and zeroes the other-address total.
  void RemoveAll();

  // The datagrams that no record holds.
  void CountOther() { ++m_nOthers; }
  uint32_t Others() const { return m_nOthers; }

  int Size() const { return m_nSize; }
  // The record of the ith address first seen, 0 <= i < Size().
  AttackerRecord *At(int i) const {
    uint32_t nSlot = m_pOrder[i];
    return nSlot == kZeroSlot ? &m_ZeroRecord : &m_pSlots[nSlot];
  }

 private:
  // The order's mark for the address 0.0.0.0: a free slot holds the
  // address 0, so that address is kept aside in m_ZeroRecord.
  static const uint32_t kZeroSlot = 0xFFFFFFFFu;

  // The slot that `address` hashes to (Fibonacci hashing: the top bits of
  // the product, which every bit of the address reaches).
  uint32_t HomeOf(uint32_t address) const {
    return (address * kHashMultiplier) >> m_nShift;
  }
  uint32_t Capacity() const;
  bool Grow();
  uint32_t Place(uint32_t address, uint32_t packets);

  // The line every operation reads: keep it to the fields below.
  SpinLock m_Lock;
  bool m_bHoldsZero;
  int m_nSize;
  uint32_t m_nOthers;
  uint32_t m_nMask;   // slots - 1; slots is a power of two, at least 8
  uint32_t m_nShift;  // 32 - log2(slots)
  AttackerRecord *m_pSlots;  // a line of empty slots until the first Append
  uint32_t *m_pOrder;        // the slot of each record, first seen first
  void *m_pBlock;            // what holds both, as allocated; null at first
  mutable AttackerRecord m_ZeroRecord;
};

static_assert(sizeof(AttackerTable) == 64, "the table's fields fill one line");

inline AttackerRecord *AttackerTable::Find(uint32_t address) const {
  if (__builtin_expect(address == 0, 0)) {
    return m_bHoldsZero ? &m_ZeroRecord : nullptr;
  }
  for (uint32_t i = HomeOf(address);; i = (i + 1) & m_nMask) {
    uint32_t key = m_pSlots[i].address;
    if (key == address) return &m_pSlots[i];
    if (key == 0) return nullptr;
  }
}

#endif  // QUELLGATE_PLUGIN_ATTACKER_TABLE_H_
