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
#include <vector>

#include <gtest/gtest.h>

#include "hooks/host_handles.h"
#include "plugin/attackers.h"
#include "tests/support/case_name.h"
#include "tests/support/console_texts.h"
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

// The index hashes an address by multiplying it with kHashMultiplier and
// taking the product's top bits as its home slot.  Multiplying by the inverse
// gives addresses with a chosen product, so addresses whose products share
// their top 17 bits share one home slot at every index size (at most 2^17
// slots).
constexpr uint32_t InverseOf(uint32_t a) {
  uint32_t x = a;  // Newton's iteration: each step doubles the correct bits
  for (int i = 0; i < 5; ++i) x *= 2u - a * x;
  return x;
}
constexpr uint32_t kHashInverse = InverseOf(AttackerTable::kHashMultiplier);
static_assert(AttackerTable::kHashMultiplier * kHashInverse == 1u,
              "inverse of the multiplier");

const uint32_t kLastSlot = 0x1FFFF;

// The nth address (n < 2^15 - 1) whose home is nSlot of the largest index.
uint32_t AddressAtHome(uint32_t nSlot, uint32_t n) {
  return ((nSlot << 15) | (n + 1)) * kHashInverse;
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

class AttackerLayoutTest : public AttackerTableTest,
                           public ::testing::WithParamInterface<LayoutCase> {};

// Addresses that share a home slot spill into the slots and lines after
// it, the last slot's into the first; each is found and counted on its own,
// across growth, and the rows keep the order first seen.
TEST_P(AttackerLayoutTest, CollidingAddressesKeepTheirCountsAndOrder) {
  const LayoutCase &c = GetParam();
  std::vector<uint32_t> order;
  for (int i = 0; i < c.nColliding; ++i) {
    if (i == c.nZeroAt) order.push_back(0);
    order.push_back(AddressAtHome(c.nHome, static_cast<uint32_t>(i)));
    if (c.nOtherHome >= 0) {
      order.push_back(AddressAtHome(static_cast<uint32_t>(c.nOtherHome),
                                    static_cast<uint32_t>(i)));
    }
  }
  const size_t nColliding = order.size();
  for (uint32_t i = 0; i < c.nFillAfter; ++i) order.push_back(0x0A000000u + i);

  for (uint32_t address : order) RecordPacked(address);
  // Then colliding address k once per earlier one, so every count differs.
  for (size_t k = 0; k < nColliding; ++k)
    for (size_t r = 0; r < k; ++r) RecordPacked(order[k]);

  ASSERT_EQ(g_Attackers.Size(), static_cast<int>(order.size()));
  EXPECT_EQ(g_Attackers.Others(), 0u);
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    const AttackerRecord *pRecord = g_Attackers.At(static_cast<int>(i));
    ASSERT_EQ(pRecord->address, order[i]);
    EXPECT_EQ(pRecord->packets, i < nColliding ? i + 1 : 1u);
    EXPECT_EQ(g_Attackers.Find(order[i]), pRecord);
  }
  // An address of the same home never seen is not found.
  EXPECT_EQ(g_Attackers.Find(AddressAtHome(c.nHome, 1000)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, AttackerLayoutTest,
    ::testing::Values(
        LayoutCase{"OneHomeOverfull", 0x12345, 20, -1, -1, 0},
        LayoutCase{"LastSlotWrapsToTheFirst", kLastSlot, 20, -1, -1, 0},
        LayoutCase{"LastSlotSpillsAmongTheFirst", kLastSlot, 20, 0, -1, 0},
        // Homes two lines apart in the first index.
        LayoutCase{"NeighbourHomesOverfull", 0x12345, 20, 0x12345 + (16 << 7), -1, 0},
        LayoutCase{"OneHomeOverfullThenGrown", 0x12345, 20, -1, -1, 3000},
        LayoutCase{"LastSlotWrapsThenGrown", kLastSlot, 20, 0, -1, 3000},
        LayoutCase{"ZeroAddressAmongThem", kLastSlot, 12, -1, 5, 1000}),
    CaseName());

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
