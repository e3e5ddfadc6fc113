#include "plugin/attacker_table.h"

#include <string.h>

#include <new>

#include "plugin/system_random.h"

namespace {

// The index starts with 1,024 slots (8 KiB and 2 KiB of order), so a quiet
// server pays little, and doubles while it would be more than half full, up
// to twice kMaxAddresses slots: at the bound it is half full, where a
// record lies on average half a slot past its home.
const uint32_t kFirstSlotBits = 10;
const uint32_t kLastSlotBits = 17;
static_assert((1u << kLastSlotBits) == 2u * AttackerTable::kMaxAddresses,
              "a full table must leave the index half full");

const size_t kLine = 64;
const uint32_t kSlotsPerLine = kLine / sizeof(AttackerRecord);
const uint32_t kSlotsPerLineBits = 3;
static_assert(kSlotsPerLine == 1u << kSlotsPerLineBits, "eight slots to a line");

// What a probe reads before the first Append: one line of free slots,
// never written.
alignas(64) AttackerRecord s_NoSlots[kSlotsPerLine];

}  // namespace

AttackerTable::AttackerTable()
    : m_bHoldsZero(false),
      m_bPending(false),
      m_nPendingAddress(0),
      m_nPendingHome(0),
      m_nSize(0),
      m_nOthers(0),
      m_nMask(kSlotsPerLine - 1),
      m_nSinceRebuild(0),
      m_Key(),
      m_pSlots(s_NoSlots),
      m_ZeroRecord{0, 0},
      m_Cold{nullptr, &DrawHashKey, 0, false} {
  // Start-up code may not ask the system's source (system_random.h).
  VaryingHashKey(&m_Key);
}

AttackerTable::~AttackerTable() {
  ::operator delete(m_Cold.m_pBlock);
}

uint32_t AttackerTable::Capacity() const {
  return m_Cold.m_pBlock != nullptr ? (m_nMask + 1) / 2 : 0;
}

uint32_t AttackerTable::SlotBits() const {
  return static_cast<uint32_t>(__builtin_ctz(m_nMask + 1));
}

AttackerRecord *AttackerTable::Walk(uint32_t address, uint32_t nHome,
                                    uint32_t *pnSlots) {
  if (address == 0) return m_bHoldsZero ? &m_ZeroRecord : nullptr;
  for (uint32_t i = nHome;; i = (i + 1) & m_nMask) {
    ++*pnSlots;
    uint32_t key = m_pSlots[i].address;
    if (key == address) return &m_pSlots[i];
    if (key == 0) return nullptr;
  }
}

// A new sender, its absence shown by a free slot within the bound, out of
// line: a record when the table has room for it, else the other-address
// total.  A full table refuses at once, without allocating.
void AttackerTable::ApplyNew(uint32_t address) {
  if (!Append(address)) ++m_nOthers;
}

// A sender, new or known, whose walk passed kProbeBound slots, out
// of line.  The datagram is counted first, then a long walk rebuilds the
// index: the rebuild moves the records, not their counts.  A full table
// refuses a new sender at once, without allocating.  The home comes with
// the datagram, so that the hash is computed once per datagram.
void AttackerTable::ApplyFar(uint32_t address, uint32_t nHome) {
  uint32_t nSlots = 0;
  AttackerRecord *pRecord = Walk(address, nHome, &nSlots);
  if (pRecord != nullptr) {
    ++pRecord->packets;
  } else if (!Append(address)) {
    ++m_nOthers;
  }
  if (nSlots > static_cast<uint32_t>(kProbeBound)) RebuildUnderNewKey();
}

bool AttackerTable::Append(uint32_t address) {
  if (m_nSize >= kMaxAddresses) return false;
  if (static_cast<uint32_t>(m_nSize) >= Capacity() && !Grow()) return false;
  uint32_t nSlot;
  if (address == 0) {
    m_ZeroRecord.packets = 1;
    m_bHoldsZero = true;
    nSlot = kZeroSlot;
  } else {
    uint32_t nSlots = 0;
    nSlot = Place(address, 1, &nSlots);
  }
  Order()[m_nSize++] = nSlot;
  return true;
}

void AttackerTable::RemoveAll() {
  ::operator delete(m_Cold.m_pBlock);
  m_Cold.m_pBlock = nullptr;
  m_pSlots = s_NoSlots;
  m_nMask = kSlotsPerLine - 1;
  m_nSize = 0;
  m_nOthers = 0;
  m_nSinceRebuild = 0;
  m_bHoldsZero = false;
  m_bPending = false;
  m_ZeroRecord.packets = 0;
  m_Cold.m_nRebuilds = 0;
  m_Cold.m_bKeyFromSystem = m_Cold.m_pfnKeySource(&m_Key);
}

// The index doubles under the same key.  Growth places every record
// again, so it is where a crowd of records under a known key would first
// show: a placement past the bound rebuilds under a new key at once.
bool AttackerTable::Grow() {
  uint32_t nBits = m_Cold.m_pBlock != nullptr ? SlotBits() + 1 : kFirstSlotBits;
  if (nBits > kLastSlotBits) return false;
  uint32_t nLongest = Rebuild(nBits, m_Key);
  if (nLongest == 0) return false;
  if (nLongest > static_cast<uint32_t>(kProbeBound)) RebuildUnderNewKey();
  return true;
}

// Each try places every record under a fresh key, so a try costs one pass
// over the records; the allowance keeps those passes to one record per
// datagram counted.  A key whose own walks are long (a rare draw, or a
// source that repeats itself) gets another try, up to kRekeyTries.
void AttackerTable::RebuildUnderNewKey() {
  if (m_nSinceRebuild < static_cast<uint32_t>(m_nSize)) return;
  m_nSinceRebuild = 0;
  for (int nTry = 0; nTry < kRekeyTries; ++nTry) {
    HashKey key;
    bool bFromSystem = m_Cold.m_pfnKeySource(&key);
    uint32_t nLongest = Rebuild(SlotBits(), key);
    if (nLongest == 0) return;  // no memory: the old index serves on
    m_Cold.m_bKeyFromSystem = bFromSystem;
    ++m_Cold.m_nRebuilds;
    if (nLongest <= static_cast<uint32_t>(kProbeBound)) return;
  }
}

// The new index is built whole in a new block before the old one is let
// go, so that a failed allocation leaves the table as it was.  The block
// comes from the nothrow operator new: on failure the caller counts the
// datagram elsewhere.  The order is rebuilt with the slots.
uint32_t AttackerTable::Rebuild(uint32_t nBits, const HashKey &key) {
  size_t nSlots = size_t(1) << nBits;
  size_t nSlotBytes = nSlots * sizeof(AttackerRecord);
  size_t nOrderBytes = nSlots / 2 * sizeof(uint32_t);
  void *pBlock = ::operator new(nSlotBytes + nOrderBytes + kLine - 1, std::nothrow);
  if (pBlock == nullptr) return 0;
  // The slots start on a line boundary, so that a line holds eight whole
  // records.
  uintptr_t nAligned =
      (reinterpret_cast<uintptr_t>(pBlock) + kLine - 1) & ~uintptr_t(kLine - 1);
  AttackerRecord *pOldSlots = m_pSlots;
  uint32_t *pOldOrder = m_Cold.m_pBlock != nullptr ? Order() : nullptr;
  void *pOldBlock = m_Cold.m_pBlock;

  m_Cold.m_pBlock = pBlock;
  m_pSlots = reinterpret_cast<AttackerRecord *>(nAligned);
  m_nMask = static_cast<uint32_t>(nSlots - 1);
  m_Key = key;
  memset(m_pSlots, 0, nSlotBytes);
  uint32_t *pOrder = Order();
  uint32_t nLongest = 1;
  for (int i = 0; i < m_nSize; ++i) {
    uint32_t nOld = pOldOrder[i];
    if (nOld == kZeroSlot) {
      pOrder[i] = kZeroSlot;
      continue;
    }
    uint32_t nWalk = 0;
    pOrder[i] = Place(pOldSlots[nOld].address, pOldSlots[nOld].packets, &nWalk);
    if (nWalk > nLongest) nLongest = nWalk;
  }
  ::operator delete(pOldBlock);
  return nLongest;
}

// Puts a record of an address not in the index into the first free slot
// from its home on; there is one, as the index is at most half full.
uint32_t AttackerTable::Place(uint32_t address, uint32_t packets,
                              uint32_t *pnSlots) {
  uint32_t i = HomeOf(address);
  for (++*pnSlots; m_pSlots[i].address != 0; ++*pnSlots) i = (i + 1) & m_nMask;
  m_pSlots[i].address = address;
  m_pSlots[i].packets = packets;
  return i;
}

uint32_t AttackerTable::LongestProbe() {
  Settle();
  uint32_t nLongest = 0;
  for (int i = 0; i < m_nSize; ++i) {
    uint32_t nSlots = 0;
    uint32_t address = At(i)->address;
    Walk(address, HomeOf(address), &nSlots);
    if (nSlots > nLongest) nLongest = nSlots;
  }
  return nLongest;
}
