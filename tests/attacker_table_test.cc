// The attacker table at scale: the index against the insertion order, the
// bound on tracked addresses, and counting on one thread while the console
// reports on another.
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "hooks/host_handles.h"
#include "plugin/attackers.h"
#include "plugin/report.h"
#include "tests/support/case_name.h"
#include "tests/support/console_texts.h"
#include "tests/support/known_key.h"
#include "tests/support/plugin_fixture.h"

namespace {

// The report's head while the filter is off.
const std::string kHeader = std::string(kDisableMessage) + kReportHeader;

void RecordIndex(uint32_t i) {
  // Distinct addresses inside 10.0.0.0/8, first octet first.
  RecordAttacker(10, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
}

// Sums every row of the table and the other-address total.
uint64_t TotalCounted() {
  uint64_t nTotal = g_Attackers.Others();
  for (int i = 0; i < g_Attackers.Size(); ++i) nTotal += g_Attackers.At(i)->packets;
  return nTotal;
}

class AttackerTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pHostApi = &m_Host;
    ClearAttackers();
  }
  void TearDown() override { ClearAttackers(); }
  std::string Status() {
    m_Host.TakeOutput();
    StatusCommand();
    return m_Host.TakeOutput();
  }
  CaptureHost m_Host;
};

// Addresses counted in rounds: every address once per round, so the index
// must find every earlier address after each growth.
TEST_F(AttackerTableTest, IndexFindsEveryAddressAcrossGrowth) {
  const uint32_t kAddresses = 5000;
  for (int round = 1; round <= 3; ++round) {
    for (uint32_t i = 0; i < kAddresses; ++i) RecordIndex(i);
    ASSERT_EQ(g_Attackers.Size(), static_cast<int>(kAddresses));
  }
  for (uint32_t i = 0; i < kAddresses; ++i) {
    const AttackerRecord *pRecord = g_Attackers.At(static_cast<int>(i));
    EXPECT_EQ(AddressOctet(pRecord->address, 4), static_cast<int>(i & 0xFF));
    EXPECT_EQ(AddressOctet(pRecord->address, 3), static_cast<int>((i >> 8) & 0xFF));
    ASSERT_EQ(pRecord->packets, 3u) << i;
  }
  EXPECT_EQ(g_Attackers.Others(), 0u);
}

TEST_F(AttackerTableTest, AddressesPastTheBoundGoIntoOneTotal) {
  const uint32_t kMax = AttackerTable::kMaxAddresses;
  struct Case {
    uint32_t addresses;  // distinct senders, each sending once
    uint32_t repeats;    // then every sender once more
    int rows;
    uint32_t others;
  } cases[] = {
      {kMax - 1, 0, static_cast<int>(kMax - 1), 0},
      {kMax, 1, static_cast<int>(kMax), 0},
      {kMax + 1, 0, static_cast<int>(kMax), 1},
      {kMax + 100, 1, static_cast<int>(kMax), 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.addresses);
    ClearAttackers();
    for (uint32_t r = 0; r <= c.repeats; ++r)
      for (uint32_t i = 0; i < c.addresses; ++i) RecordIndex(i);
    EXPECT_EQ(g_Attackers.Size(), c.rows);
    EXPECT_EQ(g_Attackers.Others(), c.others);
    EXPECT_EQ(TotalCounted(), uint64_t(c.addresses) * (c.repeats + 1));
  }
}

TEST_F(AttackerTableTest, ReportEndsWithTheOtherAddressTotal) {
  for (uint32_t i = 0; i < AttackerTable::kMaxAddresses + 2; ++i) RecordIndex(i);
  std::string report = Status();
  ASSERT_EQ(report.compare(0, kHeader.size(), kHeader), 0);
  std::string tail =
      ReportRow("10.0.255.255", 1) + ReportOthersRow(2) + kReportFooter;
  ASSERT_GE(report.size(), tail.size());
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

TEST_F(AttackerTableTest, ClearForgetsTheOtherAddressTotal) {
  for (uint32_t i = 0; i < AttackerTable::kMaxAddresses + 1; ++i) RecordIndex(i);
  ClearAttackers();
  EXPECT_EQ(Status(), kHeader + kReportFooter);
}

void RecordPacked(uint32_t address) {
  RecordAttacker(AddressOctet(address, 1), AddressOctet(address, 2),
                 AddressOctet(address, 3), AddressOctet(address, 4));
}

// ---- The datagram a count leaves pending --------------------------------

// A count is applied at the next count or read of the table.  Each reader
// must see the last datagram at once, as a new row (below the bound) or in
// the total (past it), and a datagram must never be counted twice.
struct ReaderCase {
  const char *pszName;
  uint32_t nBefore;  // senders counted before the last datagram
  // Reads what the table says of the last datagram, from 192.0.2.9: 1 when
  // it is counted once.
  uint64_t (*pfnRead)();
};

const uint32_t kLastSender = 0xC0000209u;  // 192.0.2.9

uint64_t ReadFind() {
  const AttackerRecord *pRecord = g_Attackers.Find(kLastSender);
  return pRecord != nullptr ? pRecord->packets : 0;
}
uint64_t ReadSize() { return static_cast<uint64_t>(g_Attackers.Size()); }
uint64_t ReadLastRow() {
  const AttackerRecord *pRecord = g_Attackers.At(0);
  return pRecord->address == kLastSender ? pRecord->packets : 0;
}
uint64_t ReadOthers() { return g_Attackers.Others(); }

void PrintTo(const ReaderCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class PendingDatagramTest : public AttackerTableTest,
                            public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(PendingDatagramTest, EveryReaderSeesTheLastDatagramOnce) {
  const ReaderCase &c = GetParam();
  for (uint32_t i = 0; i < c.nBefore; ++i) RecordIndex(i);
  RecordPacked(kLastSender);
  EXPECT_EQ(c.pfnRead(), 1u);
  EXPECT_EQ(TotalCounted(), c.nBefore + 1u)
      << "a later read counted it again";
}

INSTANTIATE_TEST_SUITE_P(
    Readers, PendingDatagramTest,
    ::testing::Values(ReaderCase{"Find", 0, ReadFind},
                      ReaderCase{"Size", 0, ReadSize},
                      ReaderCase{"At", 0, ReadLastRow},
                      ReaderCase{"OthersPastTheBound", AttackerTable::kMaxAddresses,
                                 ReadOthers}),
    CaseName());

// A clear takes the pending datagram with everything else: it must not
// come back as a row of the emptied table at the next count.
TEST_F(AttackerTableTest, ClearDropsThePendingDatagram) {
  RecordAttacker(192, 0, 2, 1);
  ClearAttackers();
  RecordAttacker(192, 0, 2, 2);
  EXPECT_EQ(Status(), StatusReportText(false, ReportRow("192.0.2.2", 1)));
}

// ---- The index's layout --------------------------------------------------

// The layout cases end in an index of at most 2^13 slots; addresses whose
// homes agree in the hash's low 13 bits share a home at every size up to
// that.
const uint32_t kLayoutBits = 13;
const uint32_t kLastSlot = (1u << kLayoutBits) - 1;

// The first n addresses, from 10.0.0.0 on, whose home is nSlot.
std::vector<uint32_t> AddressesAtHome(uint32_t nSlot, size_t n) {
  return qgflood::AimedAddresses(kKnownKey, {kLayoutBits, nSlot, 1},
                                 0x0A000000u, 0x0AFFFFFFu, n);
}

struct LayoutCase {
  const char *pszName;
  uint32_t nHome;       // the home slot the colliding addresses share
  int nColliding;       // addresses with that home
  int nOtherHome;       // a second home with as many, interleaved, or -1
  int nZeroAt;          // where 0.0.0.0 comes among them, or -1
  uint32_t nFillAfter;  // other addresses after them, growing the index
};

void PrintTo(const LayoutCase &c, std::ostream *pOut) { *pOut << c.pszName; }

// The table under keys that the test sets.
class KnownKeyTableTest : public AttackerTableTest {
 protected:
  void TearDown() override {
    KeepSystemKeys();
    AttackerTableTest::TearDown();
  }
};

class AttackerLayoutTest : public KnownKeyTableTest,
                           public ::testing::WithParamInterface<LayoutCase> {};

// Addresses that share a home slot spill into the slots and lines after
// it, the last slot's into the first; each is found and counted on its own,
// across growth, and the rows keep the order first seen.
TEST_P(AttackerLayoutTest, CollidingAddressesKeepTheirCountsAndOrder) {
  const LayoutCase &c = GetParam();
  ClearUnderTheKnownKey();
  std::vector<uint32_t> home = AddressesAtHome(c.nHome, c.nColliding + 1);
  std::vector<uint32_t> other;
  if (c.nOtherHome >= 0) {
    other = AddressesAtHome(static_cast<uint32_t>(c.nOtherHome), c.nColliding);
  }
  std::vector<uint32_t> order;
  for (int i = 0; i < c.nColliding; ++i) {
    if (i == c.nZeroAt) order.push_back(0);
    order.push_back(home[i]);
    if (!other.empty()) order.push_back(other[i]);
  }
  const size_t nColliding = order.size();
  for (uint32_t i = 0; i < c.nFillAfter; ++i) order.push_back(0x0B000000u + i);

  for (uint32_t address : order) RecordPacked(address);
  // Then colliding address k once per earlier one, so every count differs.
  for (size_t k = 0; k < nColliding; ++k)
    for (size_t r = 0; r < k; ++r) RecordPacked(order[k]);

  ASSERT_EQ(g_Attackers.Size(), static_cast<int>(order.size()));
  EXPECT_EQ(g_Attackers.Others(), 0u);
  // The crowd alone stays within the probe bound; filled around, at half
  // full, its run may grow past it and be rebuilt under a new key, which
  // must change nothing that is seen.
  if (c.nFillAfter == 0) {
    EXPECT_EQ(g_Attackers.Rebuilds(), 0u) << "a walk within the bound rebuilt";
  }
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    const AttackerRecord *pRecord = g_Attackers.At(static_cast<int>(i));
    ASSERT_EQ(pRecord->address, order[i]);
    EXPECT_EQ(pRecord->packets, i < nColliding ? i + 1 : 1u);
    EXPECT_EQ(g_Attackers.Find(order[i]), pRecord);
  }
  // An address of the same home never seen is not found.
  EXPECT_EQ(g_Attackers.Find(home[c.nColliding]), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, AttackerLayoutTest,
    ::testing::Values(
        LayoutCase{"OneHomeOverfull", 0x0345, 20, -1, -1, 0},
        LayoutCase{"LastSlotWrapsToTheFirst", kLastSlot, 20, -1, -1, 0},
        LayoutCase{"LastSlotSpillsAmongTheFirst", kLastSlot, 20, 0, -1, 0},
        // Homes two lines apart.
        LayoutCase{"NeighbourHomesOverfull", 0x0345, 20, 0x0345 + 16, -1, 0},
        LayoutCase{"OneHomeOverfullThenGrown", 0x0345, 20, -1, -1, 3000},
        LayoutCase{"LastSlotWrapsThenGrown", kLastSlot, 20, 0, -1, 3000},
        LayoutCase{"ZeroAddressAmongThem", kLastSlot, 12, -1, 5, 1000}),
    CaseName());

// ---- The probe bound -----------------------------------------------------

// Addresses aimed at one home of the largest index under the known key:
// they share a home at every size.
std::vector<uint32_t> Crowd(size_t n) { return CrowdAtHome(0x0BEEF, n); }

struct GuardCase {
  const char *pszName;
  uint32_t nBefore;  // scattered senders first
  size_t nCrowd;     // then addresses aimed at one home
  int nRepeats;      // rebuild draws that give the known key again
  int nRebuilds;     // rebuilds expected, the last under a key the test
                     // does not know
};

void PrintTo(const GuardCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class ProbeGuardCases : public KnownKeyTableTest,
                        public ::testing::WithParamInterface<GuardCase> {};

// Every sender sends twice, in the same order: the first pass builds the
// crowd's run under the known key, and its walk past the bound rebuilds
// the index.  A source that gives the known key again makes every try of
// that rebuild fail; the allowance then holds off the next until the
// table has counted as many datagrams as it holds records, in the second
// pass, whose rebuild gets a key from the system.  Through all of it,
// nothing seen changes: the rows, their order, the counts and (others).
TEST_P(ProbeGuardCases, ALongWalkRebuildsUnderANewKeyAndLosesNothing) {
  const GuardCase &c = GetParam();
  ClearUnderTheKnownKey(c.nRepeats);
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < c.nBefore; ++i) order.push_back((i + 1) * 0x2545F491u);
  std::vector<uint32_t> crowd = Crowd(c.nCrowd);
  ASSERT_EQ(crowd.size(), c.nCrowd);
  order.insert(order.end(), crowd.begin(), crowd.end());

  for (int nPass = 0; nPass < 2; ++nPass)
    for (uint32_t address : order) RecordPacked(address);

  const size_t nRows = std::min<size_t>(order.size(), AttackerTable::kMaxAddresses);
  ASSERT_EQ(g_Attackers.Size(), static_cast<int>(nRows));
  for (size_t i = 0; i < nRows; ++i) {
    const AttackerRecord *pRecord = g_Attackers.At(static_cast<int>(i));
    ASSERT_EQ(pRecord->address, order[i]) << i;
    ASSERT_EQ(pRecord->packets, 2u) << i;
  }
  EXPECT_EQ(g_Attackers.Others(), 2u * (order.size() - nRows));
  // A rebuild's key may itself draw a long walk, rarely: one more try.
  EXPECT_GE(g_Attackers.Rebuilds(), static_cast<uint32_t>(c.nRebuilds));
  EXPECT_LE(g_Attackers.Rebuilds(), static_cast<uint32_t>(c.nRebuilds + 1));
  EXPECT_LE(g_Attackers.LongestProbe(), static_cast<uint32_t>(AttackerTable::kProbeBound));
}

const uint32_t kFullButEighty = AttackerTable::kMaxAddresses - 80;

INSTANTIATE_TEST_SUITE_P(
    Crowds, ProbeGuardCases,
    ::testing::Values(
        GuardCase{"InAnEmptyTable", 0, 100, 0, 1},
        GuardCase{"AmongManySenders", 20000, 100, 0, 1},
        // Four tries of the first rebuild, then one in the second pass.
        GuardCase{"KeySourceRepeatsItself", 0, 100, AttackerTable::kRekeyTries,
                  AttackerTable::kRekeyTries + 1},
        // 80 of the crowd get rows; the other 70 walk the run to its end on
        // their way into (others).
        GuardCase{"PastTheBound", kFullButEighty, 150, AttackerTable::kRekeyTries,
                  AttackerTable::kRekeyTries + 1}),
    CaseName());

// Keys differ between tables and between fillings, so what one load's
// placement teaches does not carry to the next.
TEST_F(AttackerTableTest, EachFillingPlacesTheSameAddressesAnew) {
  const uint32_t kAddresses = 1000;
  auto homes = [](AttackerTable *pTable) {
    SpinLockHolder lock(pTable->Lock());
    pTable->RemoveAll();
    for (uint32_t i = 0; i < kAddresses; ++i) pTable->Count(0x0A000001u + i);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < kAddresses; ++i) out.push_back(pTable->HomeOf(0x0A000001u + i));
    return out;
  };
  auto same = [](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] == b[i];
    return n;
  };
  AttackerTable first, second;
  std::vector<uint32_t> firstHomes = homes(&first);
  ASSERT_EQ(first.Slots(), 2048u);
  EXPECT_TRUE(first.KeyFromSystem());
  // By chance, 1 in 2,048 addresses keeps its home.
  EXPECT_LT(same(firstHomes, homes(&second)), 10u);
  EXPECT_LT(same(firstHomes, homes(&first)), 10u);
}

// The home is a keyed hash: flipping any one bit of the address or of the
// key flips each bit of the hash about half the time.  A multiplicative
// hash fails this (its low bits never see the address's high bits).
TEST(KeyedHashTest, EveryBitDependsOnEveryBitOfTheKeyAndTheAddress) {
  const int kSamples = 2000;
  uint32_t nState = 12345;
  auto next = [&nState] {
    nState = nState * 1664525u + 1013904223u;
    return nState ^ (nState >> 16);
  };
  for (int nInput = 0; nInput < 96; ++nInput) {
    int nFlips[32] = {};
    for (int n = 0; n < kSamples; ++n) {
      HashKey key = {{next(), next()}};
      uint32_t address = next();
      uint32_t nBefore = KeyedHash(key, address);
      if (nInput < 32) {
        address ^= 1u << nInput;
      } else {
        key.m_nWords[(nInput - 32) / 32] ^= 1u << (nInput % 32);
      }
      uint32_t nDiff = nBefore ^ KeyedHash(key, address);
      for (int b = 0; b < 32; ++b) nFlips[b] += (nDiff >> b) & 1;
    }
    for (int b = 0; b < 32; ++b) {
      ASSERT_NEAR(nFlips[b], kSamples / 2, kSamples / 10)
          << "input bit " << nInput << " (key from 32 on), hash bit " << b;
    }
  }
}

// Scattered addresses up to the bound and past it, every third one sent
// again: the rows are the first kMaxAddresses addresses in the order first
// seen, with their counts, and the rest is in the total.
TEST_F(AttackerTableTest, FirstSeenOrderHoldsUpToTheBound) {
  const uint32_t kMax = AttackerTable::kMaxAddresses;
  const uint32_t kAddresses = kMax + 100;
  // Distinct, as multiplying by an odd number is a bijection.
  auto address = [](uint32_t i) { return (i + 1) * 0x2545F491u; };
  for (uint32_t i = 0; i < kAddresses; ++i) RecordPacked(address(i));
  for (uint32_t i = 0; i < kAddresses; i += 3) RecordPacked(address(i));

  ASSERT_EQ(g_Attackers.Size(), static_cast<int>(kMax));
  for (uint32_t i = 0; i < kMax; ++i) {
    const AttackerRecord *pRecord = g_Attackers.At(static_cast<int>(i));
    ASSERT_EQ(pRecord->address, address(i)) << i;
    ASSERT_EQ(pRecord->packets, i % 3 == 0 ? 2u : 1u) << i;
  }
  EXPECT_EQ(g_Attackers.Others(), 100u + 33u);  // again: kMax + 1, + 4, .., + 97
  EXPECT_EQ(TotalCounted(), uint64_t(kAddresses) + (kAddresses + 2) / 3);
}

struct ZeroCase {
  const char *pszName;
  uint32_t nBefore;  // other addresses first
  bool bRow;         // whether 0.0.0.0 gets a row
};

void PrintTo(const ZeroCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class ZeroAddressTest : public AttackerTableTest,
                        public ::testing::WithParamInterface<ZeroCase> {};

// 0.0.0.0 marks nothing in the table: it is a sender like any other, with
// its row in its place, or in the total past the bound; a cleared table
// forgets it.
TEST_P(ZeroAddressTest, ZeroAddressIsCountedLikeAnyOther) {
  const ZeroCase &c = GetParam();
  for (uint32_t i = 0; i < c.nBefore; ++i) RecordIndex(i);
  RecordAttacker(0, 0, 0, 0);
  RecordAttacker(0, 0, 0, 0);
  RecordIndex(c.nBefore);
  const AttackerRecord *pZero = g_Attackers.Find(0);
  if (c.bRow) {
    ASSERT_NE(pZero, nullptr);
    EXPECT_EQ(pZero->packets, 2u);
    EXPECT_EQ(g_Attackers.At(static_cast<int>(c.nBefore)), pZero);
    // The address after it finds the table full when 0.0.0.0 took the last
    // place.
    EXPECT_EQ(g_Attackers.Others(),
              c.nBefore + 1 < AttackerTable::kMaxAddresses ? 0u : 1u);
  } else {
    EXPECT_EQ(pZero, nullptr);
    EXPECT_EQ(g_Attackers.Others(), 3u);
  }
  ClearAttackers();
  EXPECT_EQ(g_Attackers.Find(0), nullptr);
  RecordAttacker(0, 0, 0, 0);
  ASSERT_NE(g_Attackers.Find(0), nullptr);
  EXPECT_EQ(g_Attackers.Find(0)->packets, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ZeroAddressTest,
    ::testing::Values(ZeroCase{"First", 0, true},
                      ZeroCase{"AtGrowth", 512, true},
                      ZeroCase{"LastPlace", AttackerTable::kMaxAddresses - 1, true},
                      ZeroCase{"PastTheBound", AttackerTable::kMaxAddresses, false}),
    CaseName());

// Two receive threads count over the same addresses while the console
// reports: no count is lost, so the lock really serialises the table.
TEST_F(AttackerTableTest, CountsExactlyWhileTheConsoleReports) {
  const int kPerThread = 200000;
  std::atomic<bool> bDone{false};
  std::thread console([&] {
    while (!bDone.load()) {
      StatusCommand();
      m_Host.TakeOutput();
    }
  });
  auto receive = [] {
    for (int i = 0; i < kPerThread; ++i) RecordIndex(static_cast<uint32_t>(i % 3000));
  };
  std::thread second(receive);
  receive();
  second.join();
  bDone = true;
  console.join();
  EXPECT_EQ(g_Attackers.Size(), 3000);
  EXPECT_EQ(TotalCounted(), 2u * kPerThread);
}

// The console clears the table while a receive thread counts into it: the
// table stays whole (every record in its order is the one its index finds,
// counted at least once), and nothing is counted twice.  Under the address sanitizer a
// record used after its free would show here.
TEST_F(AttackerTableTest, ClearWhileCountingLeavesAWholeTable) {
  const int kDatagrams = 200000;
  std::atomic<bool> bDone{false};
  std::thread console([&] {
    while (!bDone.load()) {
      ClearAttackers();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < kDatagrams; ++i) RecordIndex(static_cast<uint32_t>(i % 3000));
  bDone = true;
  console.join();
  for (int i = 0; i < g_Attackers.Size(); ++i) {
    const AttackerRecord *pRecord = g_Attackers.At(i);
    EXPECT_GE(pRecord->packets, 1u);
    EXPECT_EQ(pRecord, g_Attackers.Find(pRecord->address));
  }
  EXPECT_LE(TotalCounted(), static_cast<uint64_t>(kDatagrams));
}

}  // namespace
