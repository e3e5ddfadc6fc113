#include "plugin/attacker_table.h"

#include <string.h>

#include <new>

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

// What Find probes before the first Append: one line of free slots, never
// written.
alignas(64) AttackerRecord s_NoSlots[kSlotsPerLine];

}  // namespace

AttackerTable::AttackerTable()
    : m_bHoldsZero(false),
      m_bPending(false),
      m_nPendingAddress(0),
      m_nSize(0),
      m_nOthers(0),
      m_nMask(kSlotsPerLine - 1),
      m_nShift(32 - kSlotsPerLineBits),
      m_pSlots(s_NoSlots),
      m_pOrder(nullptr),
      m_pBlock(nullptr),
      m_ZeroRecord{0, 0} {}

AttackerTable::~AttackerTable() { RemoveAll(); }

uint32_t AttackerTable::Capacity() const {
  return m_pBlock != nullptr ? (m_nMask + 1) / 2 : 0;
}

// A new sender, out of line: a record when the table has room for it, else
// the other-address total.  A full table refuses at once, without
// allocating.
void AttackerTable::ApplyNew(uint32_t address) {
  if (!Append(address)) ++m_nOthers;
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
    nSlot = Place(address, 1);
  }
  m_pOrder[m_nSize++] = nSlot;
  return true;
}

void AttackerTable::RemoveAll() {
  ::operator delete(m_pBlock);
  m_pBlock = nullptr;
  m_pSlots = s_NoSlots;
  m_pOrder = nullptr;
  m_nMask = kSlotsPerLine - 1;
  m_nShift = 32 - kSlotsPerLineBits;
  m_nSize = 0;
  m_nOthers = 0;
  m_bHoldsZero = false;
  m_bPending = false;
  m_ZeroRecord.packets = 0;
}

// Doubles the index into a new block and places every record again, in
// first-seen order, so that the order is rebuilt with the slots.  The
// block comes from the nothrow operator new: on failure the table stays
// as it was and the caller counts the datagram elsewhere.
bool AttackerTable::Grow() {
  uint32_t nBits = m_pBlock != nullptr ? 32 - m_nShift + 1 : kFirstSlotBits;
  if (nBits > kLastSlotBits) return false;
  size_t nSlots = size_t(1) << nBits;
  size_t nSlotBytes = nSlots * sizeof(AttackerRecord);
  size_t nOrderBytes = nSlots / 2 * sizeof(uint32_t);
  void *pBlock = ::operator new(nSlotBytes + nOrderBytes + kLine - 1, std::nothrow);
  if (pBlock == nullptr) return false;
  // The slots start on a line boundary, so that a line holds eight whole
  // records.
  uintptr_t nAligned =
      (reinterpret_cast<uintptr_t>(pBlock) + kLine - 1) & ~uintptr_t(kLine - 1);
  AttackerRecord *pOldSlots = m_pSlots;
  uint32_t *pOldOrder = m_pOrder;
  void *pOldBlock = m_pBlock;

  m_pBlock = pBlock;
  m_pSlots = reinterpret_cast<AttackerRecord *>(nAligned);
  m_pOrder = reinterpret_cast<uint32_t *>(nAligned + nSlotBytes);
  m_nMask = static_cast<uint32_t>(nSlots - 1);
  m_nShift = 32 - nBits;
  memset(m_pSlots, 0, nSlotBytes);
  for (int i = 0; i < m_nSize; ++i) {
    uint32_t nOld = pOldOrder[i];
    m_pOrder[i] = nOld == kZeroSlot
                      ? kZeroSlot
                      : Place(pOldSlots[nOld].address, pOldSlots[nOld].packets);
  }
  ::operator delete(pOldBlock);
  return true;
}

// Puts a record of an address not in the index into the first free slot
// from its home on; there is one, as the index is at most half full.
uint32_t AttackerTable::Place(uint32_t address, uint32_t packets) {
  uint32_t i = HomeOf(address);
  while (m_pSlots[i].address != 0) i = (i + 1) & m_nMask;
  m_pSlots[i].address = address;
  m_pSlots[i].packets = packets;
  return i;
}
