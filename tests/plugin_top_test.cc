// The flood view "qgat_top" in-process: its exact output, the heaviest
// senders and their ties, the floods as a driven clock makes and ends them,
// the counts it refuses, and what unload and load leave of it, against a
// capture host and a scripted receive entry.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/attackers.h"
#include "plugin/flood_clock.h"
#include "plugin/flood_log.h"
#include "plugin/top_command.h"
#include "tests/support/case_name.h"
#include "tests/support/console_texts.h"
#include "tests/support/driven_flood_clock.h"
#include "tests/support/plugin_fixture.h"

namespace {


// The monotonic clock starts far from zero, as a server's uptime does.
const uint64_t kStartMs = 5000000;
const int64_t kStartWall = 1797000000;

class TopTest : public LoadedPluginTest {
 protected:
  void SetUp() override {
    LoadedPluginTest::SetUp();
    g_nDrivenNowMs = kStartMs;
    g_nDrivenWallSeconds = kStartWall;
    g_FloodClocks = kDrivenFloodClocks;
    ASSERT_TRUE(Load());
    m_Host.TakeOutput();
  }
  void TearDown() override {
    LoadedPluginTest::TearDown();
    g_FloodClocks = kSystemFloodClocks;
  }

  // Both clocks move on together.
  void Advance(uint64_t nMs) {
    g_nDrivenNowMs += nMs;
    g_nDrivenWallSeconds =
        kStartWall + static_cast<int64_t>((g_nDrivenNowMs - kStartMs) / 1000);
  }

  std::string Top(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "qgat_top");
    ConsoleInvocation invocation(args);
    return Top(invocation.Args());
  }
  std::string Top(const CCommandArgs &args) {
    m_Host.TakeOutput();
    TopCommand(args);
    return m_Host.TakeOutput();
  }
};

// The local time as the command prints it: the real formatting, so that
// the server's time zone does not matter to the test.
std::string LocalTime(int64_t nWallSeconds) {
  char sz[32];
  FormatLocalTime(nWallSeconds, sz, sizeof sz);
  return sz;
}

// A flood's line: which one, when it began, how long ago, and the rest.
std::string Flood(const char *pszWhich, int64_t nBeganWall, const char *pszAgo,
                  const char *pszRest) {
  return std::string(" ") + pszWhich + ": began " + LocalTime(nBeganWall) +
         " (" + pszAgo + " ago), " + pszRest + "\n";
}

std::vector<std::string> Lines(const std::string &strText) {
  std::vector<std::string> lines;
  size_t nStart = 0;
  for (size_t nEnd; (nEnd = strText.find('\n', nStart)) != std::string::npos;
       nStart = nEnd + 1) {
    lines.push_back(strText.substr(nStart, nEnd - nStart));
  }
  return lines;
}

TEST_F(TopTest, PrintsTheWholeViewOfASmallTable) {
  // Four datagrams in the first second, three in the third.
  for (const char *pszSender : {"192.0.2.7", "192.0.2.8", "192.0.2.9", "192.0.2.7"}) {
    ReceiveEmptyFrom(pszSender);
    Advance(100);
  }
  Advance(1700);
  for (const char *pszSender : {"192.0.2.9", "192.0.2.7", "192.0.2.9"}) {
    ReceiveEmptyFrom(pszSender);
    Advance(100);
  }
  EXPECT_EQ(std::string(kEnableMessage) +
                TopTotalsLine(7, 3, 0, 1) + "\n" +
                Flood("Flood going on", kStartWall, "2 s",
                      "still going on, 7 datagrams, peak 4/s") +
                kReportHeader + " 192.0.2.7\t|\t3\n 192.0.2.9\t|\t3\n"
                " 192.0.2.8\t|\t1\n" + kReportFooter,
            Top());

  // The same flood, ended: the quiet period has passed since its last
  // datagram, which came 2.3 s after its first.
  Advance(FloodLog::kQuietMs);
  EXPECT_EQ(std::string(kEnableMessage) +
                TopTotalsLine(7, 3, 0, 1) + "\n" +
                Flood("Last flood", kStartWall, "12 s",
                      "lasted 2 s, 7 datagrams, peak 4/s") +
                kReportHeader + " 192.0.2.7\t|\t3\n" + kReportFooter,
            Top({"1"}));
}

// When the entry does not hold the filter, one line after the state line
// says where it stands, and when it last counted; the view's own lines stay
// as they are.
TEST_F(TopTest, SaysSoWhenTheEntryDoesNotHoldTheFilter) {
  ReceiveEmptyFrom("192.0.2.7");
  Advance(12000);
  const std::string strView =
      TopTotalsLine(1, 1, 0, 1) + "\n" +
      Flood("Last flood", kStartWall, "12 s",
            "lasted 0 s, 1 datagrams, peak 1/s") +
      kReportHeader + " 192.0.2.7\t|\t1\n" + kReportFooter;
  struct Case {
    const char *pszWhat;
    RecvFromFn pfnEntry;
    std::string strLine;
  } cases[] = {
      {"in the entry", &FilteredRecvFrom, ""},
      // Neither the filter nor what it wrapped: another module's hook.
      {"under another hook", &SystemLikeRecvFrom, AnotherHookLine("12 s")},
      // What the filter wrapped: everyone above it unhooked.
      {"cut out", &ScriptedRecvFrom, kFilterCutOutLine},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pszWhat);
    g_pVCR->Hook_recvfrom = c.pfnEntry;
    EXPECT_EQ(kEnableMessage + c.strLine + strView, Top());
  }
}

TEST_F(TopTest, AnEmptyTableHasNoFlood) {
  EXPECT_EQ(kEnableMessage + TopTotalsLine(0, 0, 0, 0) + "\n No flood since load\n" +
                kReportHeader + kReportFooter,
            Top());
}

struct HeaviestCase {
  const char *pszName;
  std::vector<int> counts;  // datagrams from 10.0.0.1, 10.0.0.2, ... in turn
  const char *pszCount;     // the argument; null for none
  std::vector<int> expected;  // the rows: the senders' last octets
};

void PrintTo(const HeaviestCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class TopHeaviestTest : public TopTest,
                        public ::testing::WithParamInterface<HeaviestCase> {};

TEST_P(TopHeaviestTest, ListsTheHeaviestFirstAndTiesInTheOrderFirstSeen) {
  const HeaviestCase &c = GetParam();
  // Round-robin, so that the order first seen is the senders' order.
  for (int nRound = 0;; ++nRound) {
    bool bAny = false;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      if (nRound >= c.counts[i]) continue;
      bAny = true;
      ReceiveEmptyFrom(("10.0.0." + std::to_string(i + 1)).c_str());
    }
    if (!bAny) break;
  }
  std::vector<std::string> args;
  if (c.pszCount != nullptr) args.push_back(c.pszCount);
  std::vector<std::string> lines = Lines(Top(args));
  std::string strRows;
  for (int nSender : c.expected) {
    strRows += " 10.0.0." + std::to_string(nSender) + "\t|\t" +
               std::to_string(c.counts[nSender - 1]) + "\n";
  }
  std::string strPrinted;
  size_t nRule = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == std::string(32, '-')) {
      if (nRule++ == 0) continue;
      break;
    }
    if (nRule == 1) strPrinted += lines[i] + "\n";
  }
  EXPECT_EQ(strRows, strPrinted);
}

const HeaviestCase kHeaviestCases[] = {
    {"HeaviestFirst", {1, 5, 3}, nullptr, {2, 3, 1}},
    {"TiesInTheOrderFirstSeen", {2, 4, 2, 4, 2}, nullptr, {2, 4, 1, 3, 5}},
    {"TiesCutAtTheCount", {2, 4, 2, 4, 2}, "3", {2, 4, 1}},
    {"LaterTieNeverDisplacesAnEarlier", {3, 1, 3, 3}, "2", {1, 3}},
    {"OneSender", {7, 9}, "1", {2}},
    {"CountLargerThanTheTable", {1, 2}, "1000", {2, 1}},
    {"DefaultIsTen", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, nullptr,
     {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
    {"LeadingZeros", {1, 2, 3}, "002", {3, 2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TopHeaviestTest,
                         ::testing::ValuesIn(kHeaviestCases), CaseName());

TEST_F(TopTest, OthersRowFollowsTheHeaviestWhenTheTableIsFull) {
  // Every address once, then three past the bound, one of them twice.
  for (uint32_t i = 0; i < AttackerTable::kMaxAddresses + 3; ++i) {
    RecordAttacker(10, static_cast<int>(i >> 16), static_cast<int>((i >> 8) & 0xFF),
                   static_cast<int>(i & 0xFF));
  }
  RecordAttacker(10, 1, 0, 1);
  RecordAttacker(10, 0, 0, 9);
  std::vector<std::string> lines = Lines(Top({"2"}));
  ASSERT_EQ(9u, lines.size());
  EXPECT_EQ(TopTotalsLine(65541, 65536, 4, 1), lines[1]);
  EXPECT_EQ(" 10.0.0.9\t|\t2", lines[5]);
  EXPECT_EQ(" 10.0.0.0\t|\t1", lines[6]);
  EXPECT_EQ(" (others)\t|\t4", lines[7]);
  EXPECT_EQ(kReportFooter, lines[8] + "\n");
}

struct BadCountCase {
  const char *pszName;
  std::vector<std::string> args;
};

void PrintTo(const BadCountCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class TopBadCountTest : public TopTest,
                        public ::testing::WithParamInterface<BadCountCase> {};

TEST_P(TopBadCountTest, PrintsTheUsageLineAlone) {
  ReceiveEmptyFrom("192.0.2.7");
  EXPECT_EQ(kTopUsageMessage, Top(GetParam().args));
}

const BadCountCase kBadCountCases[] = {
    {"Word", {"ten"}},
    {"NumberThenWord", {"5x"}},
    {"Empty", {""}},
    {"Zero", {"0"}},
    {"Negative", {"-3"}},
    {"Plus", {"+3"}},
    {"Fraction", {"2.5"}},
    {"OverTheBound", {"1001"}},
    {"FarOverTheBound", {"99999999999999999999"}},
    {"TwoArguments", {"5", "5"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TopBadCountTest,
                         ::testing::ValuesIn(kBadCountCases), CaseName());

// An argument record that a careless console service might hand over:
// its count, and whether its texts, or the second of them, are missing.
struct MalformedArgsCase {
  const char *pszName;
  int nArgC;
  bool bNullArgV;
  const char *pszArg1;  // null: the record's second text is missing
};

void PrintTo(const MalformedArgsCase &c, std::ostream *pOut) {
  *pOut << c.pszName;
}

class TopMalformedArgsTest
    : public TopTest,
      public ::testing::WithParamInterface<MalformedArgsCase> {};

TEST_P(TopMalformedArgsTest, IsReadAsNoArgument) {
  const MalformedArgsCase &c = GetParam();
  for (int i = 1; i <= 12; ++i) {
    ReceiveEmptyFrom(("10.0.0." + std::to_string(i)).c_str());
  }
  const char *argv[] = {"qgat_top", c.pszArg1, "5"};
  CommandArgsHead head{c.nArgC, c.bNullArgV ? nullptr : argv};
  EXPECT_EQ(Top(), Top(ArgsOf(head)));
}

const MalformedArgsCase kMalformedArgsCases[] = {
    {"NullTextsCountTwo", 2, true, "3"},
    {"NullTextsCountThree", 3, true, "3"},
    {"NullSecondText", 2, false, nullptr},
    {"NullSecondTextCountThree", 3, false, nullptr},
    {"CountZero", 0, false, "3"},
    {"CountZeroNullTexts", 0, true, "3"},
    {"CountNegative", -1, false, "3"},
    {"CountNegativeNullTexts", -7, true, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, TopMalformedArgsTest,
                         ::testing::ValuesIn(kMalformedArgsCases), CaseName());

// Datagrams at given times (ms after the start), and what the log holds
// when read at a given time.
struct FloodCase {
  const char *pszName;
  std::vector<uint64_t> times;
  uint64_t nReadAt;
  struct Expected {
    uint64_t nBeganAt;  // ms after the start
    uint64_t nLastAt;
    uint64_t nDatagrams;
    uint32_t nPeak;
    bool bGoingOn;
  };
  std::vector<Expected> floods;  // newest first
  uint32_t nBegun;
  // The clock's reading that the times count from.
  uint64_t nBaseMs = kStartMs;
};

void PrintTo(const FloodCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class FloodLogTest : public TopTest,
                     public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodLogTest, BeginsAndEndsFloodsByTheQuietPeriod) {
  const FloodCase &c = GetParam();
  for (uint64_t nAt : c.times) {
    g_nDrivenNowMs = c.nBaseMs + nAt;
    RecordAttacker(192, 0, 2, 7);
  }
  g_nDrivenNowMs = c.nBaseMs + c.nReadAt;
  FloodLog::Flood floods[FloodLog::kKeptFloods];
  SpinLockHolder lock(g_Attackers.Lock());
  ASSERT_EQ(c.floods.size(), static_cast<size_t>(g_Floods.Floods(g_nDrivenNowMs, floods)));
  EXPECT_EQ(c.nBegun, g_Floods.FloodsBegun());
  EXPECT_EQ(c.times.size(), g_Floods.Total());
  for (size_t i = 0; i < c.floods.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.nBaseMs + c.floods[i].nBeganAt, floods[i].m_nBeganMs);
    EXPECT_EQ(c.nBaseMs + c.floods[i].nLastAt, floods[i].m_nLastMs);
    EXPECT_EQ(c.floods[i].nDatagrams, floods[i].m_nDatagrams);
    EXPECT_EQ(c.floods[i].nPeak, floods[i].m_nPeak);
    EXPECT_EQ(c.floods[i].bGoingOn, floods[i].m_bGoingOn);
  }
}

const uint64_t kQuiet = FloodLog::kQuietMs;
const uint64_t kHour = 3600000;
// The Linux fallback clock reads the time of day: milliseconds since 1970.
const uint64_t kTimeOfDayMs = static_cast<uint64_t>(kStartWall) * 1000;

const FloodCase kFloodCases[] = {
    {"OneDatagram", {0}, 0, {{0, 0, 1, 1, true}}, 1},
    {"GoingOnJustInsideTheQuietPeriod", {0, 500}, 500 + kQuiet - 1,
     {{0, 500, 2, 2, true}}, 1},
    {"EndedAtTheQuietPeriod", {0, 500}, 500 + kQuiet, {{0, 500, 2, 2, false}}, 1},
    {"GapJustShortOfTheQuietPeriodContinues", {0, kQuiet - 1}, kQuiet - 1,
     {{0, kQuiet - 1, 2, 1, true}}, 1},
    {"GapOfTheQuietPeriodBeginsAnother", {0, kQuiet}, kQuiet,
     {{kQuiet, kQuiet, 1, 1, true}, {0, 0, 1, 1, false}}, 2},
    // Windows from the first datagram: [0,1000) holds 2, [1000,2000) holds
    // 3, [2000,3000) holds 1; the busiest is the second.
    {"PeakIsTheBusiestWindow", {0, 999, 1000, 1500, 1999, 2000}, 2000,
     {{0, 2000, 6, 3, true}}, 1},
    // Four in the first window, then one after empty windows.
    {"PeakKeptAcrossEmptyWindows", {0, 1, 2, 3, 7500}, 7500,
     {{0, 7500, 5, 4, true}}, 1},
    // A later busier window of an ended flood counts at its close.
    {"PeakOfTheLastWindowCountsWhenTheFloodEnds",
     {0, 1000, 1001, 1002, 1000 + kQuiet + 5}, 1000 + kQuiet + 5,
     {{1000 + kQuiet + 5, 1000 + kQuiet + 5, 1, 1, true}, {0, 1002, 4, 3, false}},
     2},
    // Seven floods, each of i + 1 datagrams: the five newest are kept.
    {"FiveNewestOfSeven",
     {0, 20000, 20001, 40000, 40001, 40002, 60000, 60001, 60002, 60003,
      80000, 80001, 80002, 80003, 80004, 100000, 100001, 100002, 100003,
      100004, 100005, 120000, 120001, 120002, 120003, 120004, 120005, 120006},
     200000,
     {{120000, 120006, 7, 7, false},
      {100000, 100005, 6, 6, false},
      {80000, 80004, 5, 5, false},
      {60000, 60003, 4, 4, false},
      {40000, 40002, 3, 3, false}},
     7},
    // The clock behind the last datagram's time: the datagram counts at
    // that time, in its window, and the quiet period runs from there.
    {"SmallStepBackCountsAsTheLast", {0, 1000, 400}, 400,
     {{0, 1000, 3, 2, true}}, 1},
    // Two receive threads read the clock before the lock: the later reading
    // came first.  The flood goes on a quiet period after the latest.
    {"ReadingsOutOfOrderKeepTheQuietPeriod", {0, 5, 3}, 5 + kQuiet - 1,
     {{0, 5, 3, 3, true}}, 1},
    {"ReadingsOutOfOrderThenAGapJustShort", {0, 5, 3, 5 + kQuiet - 1},
     5 + kQuiet - 1, {{0, 5 + kQuiet - 1, 4, 3, true}}, 1},
    // Set back an hour: the log's time stands at the last datagram's until
    // the clock passes it; a quiet period after that begins a flood.
    {"StepBackAnHourThenAQuietPeriod", {kHour, kHour + 500, 600, kHour + 700,
                                        kHour + 700 + kQuiet},
     kHour + 700 + kQuiet + 1,
     {{kHour + 700 + kQuiet, kHour + 700 + kQuiet, 1, 1, true},
      {kHour, kHour + 700, 4, 4, false}},
     2},
    {"StepBackAnHourEndsNoFloodEarly", {kHour, kHour + 500, 600}, 600 + kQuiet,
     {{kHour, kHour + 500, 3, 3, true}}, 1},
    // A time of day set back an hour by the operator or a time service in
    // the middle of a flood, reaching the log as it is (the Linux fallback
    // clock steadies it first: SteadiedTimeOfDayTest).
    {"FallbackClockSetBackAnHour",
     {kHour, kHour + 2000, 2100, 2200 + kQuiet, kHour + 2000 + kQuiet},
     kHour + 2000 + kQuiet,
     {{kHour + 2000 + kQuiet, kHour + 2000 + kQuiet, 1, 1, true},
      {kHour, kHour + 2000, 4, 3, false}},
     2, kTimeOfDayMs},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloodLogTest, ::testing::ValuesIn(kFloodCases),
                         CaseName());

// The Linux fallback clock: the time of day, kept from stepping back.
struct TimeOfDayCase {
  const char *pszName;
  std::vector<uint64_t> readings;  // the time of day, ms
  std::vector<uint64_t> taken;     // what the clock gives for each
};

const TimeOfDayCase kTimeOfDayCases[] = {
    {"Forward", {1000, 1000, 2500}, {1000, 1000, 2500}},
    // Set back an hour: the clock goes on from where it stood.
    {"SetBackAnHour", {kHour, kHour + 2000, 2100, 2200, 2200 + kQuiet},
     {kHour, kHour + 2000, kHour + 2000, kHour + 2100, kHour + 2100 + kQuiet}},
    {"SetBackTwiceAddsBoth", {kHour, 1000, 2000, 500},
     {kHour, kHour, kHour + 1000, kHour + 1000}},
    // Within the bound: two threads' readings out of order, left as they
    // are for the log to take as its last.
    {"OutOfOrderLeft", {5000, 4500, 5100, 4200}, {5000, 4500, 5100, 4200}},
    {"BackByTheBoundExactlyLeft",
     {5000, 5000 - SteadiedTimeOfDay::kSetBackMs, 5001},
     {5000, 5000 - SteadiedTimeOfDay::kSetBackMs, 5001}},
    {"BackJustPastTheBound",
     {5000, 4999 - SteadiedTimeOfDay::kSetBackMs, 4999},
     {5000, 5000, 5000 + SteadiedTimeOfDay::kSetBackMs}},
};

class SteadiedTimeOfDayTest : public ::testing::TestWithParam<TimeOfDayCase> {};

TEST_P(SteadiedTimeOfDayTest, GoesOnFromWhereItStoodWhenSetBack) {
  const TimeOfDayCase &c = GetParam();
  SteadiedTimeOfDay clock;
  for (size_t i = 0; i < c.readings.size(); ++i) {
    EXPECT_EQ(c.taken[i], clock.Take(c.readings[i])) << "reading " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SteadiedTimeOfDayTest,
                         ::testing::ValuesIn(kTimeOfDayCases), CaseName());

// Receive threads that all read the clock as it is set back add the step
// once, not once each.
TEST(SteadiedTimeOfDayThreads, ASetBackSeenByEveryThreadCountsOnce) {
  SteadiedTimeOfDay clock;
  clock.Take(kHour);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&clock] {
      for (int j = 0; j < 1000; ++j) clock.Take(100);
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(kHour + 500, clock.Take(600));
}

// What the operator sees through that clock: a quiet period while the
// time of day is an hour behind still ends the flood, and the next
// datagram begins another.
uint64_t g_nDrivenTimeOfDayMs = 0;
SteadiedTimeOfDay *g_pSteadied = nullptr;
uint64_t SteadiedDrivenMs() { return g_pSteadied->Take(g_nDrivenTimeOfDayMs); }

TEST_F(TopTest, FallbackClockSetBackAnHourStillSeesAQuietPeriod) {
  SteadiedTimeOfDay steadied;
  g_pSteadied = &steadied;
  g_FloodClocks.m_pfnMonotonicMs = &SteadiedDrivenMs;
  const uint64_t kAt[] = {kTimeOfDayMs + kHour, kTimeOfDayMs + kHour + 2000,
                          kTimeOfDayMs + 2100, kTimeOfDayMs + 2100 + kQuiet};
  for (uint64_t nAt : kAt) {
    g_nDrivenTimeOfDayMs = nAt;
    RecordAttacker(192, 0, 2, 7);
  }
  FloodLog::Flood floods[FloodLog::kKeptFloods];
  SpinLockHolder lock(g_Attackers.Lock());
  ASSERT_EQ(2, g_Floods.Floods(SteadiedDrivenMs(), floods));
  EXPECT_EQ(3u, floods[1].m_nDatagrams);
  EXPECT_EQ(kTimeOfDayMs + kHour + 2000, floods[1].m_nLastMs);
  EXPECT_FALSE(floods[1].m_bGoingOn);
  EXPECT_EQ(kTimeOfDayMs + kHour + 2000 + kQuiet, floods[0].m_nBeganMs);
  EXPECT_TRUE(floods[0].m_bGoingOn);
}

TEST_F(TopTest, PrintsTheNewestFloodAndFourBeforeIt) {
  // Six floods a minute apart, the last still going on when read.
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j <= i; ++j) ReceiveEmptyFrom("192.0.2.7");
    Advance(60000);
  }
  g_nDrivenNowMs -= 59000;  // read a second after the last flood's datagrams
  std::vector<std::string> lines = Lines(Top());
  ASSERT_EQ(11u, lines.size());
  EXPECT_EQ(TopTotalsLine(21, 1, 0, 6), lines[1]);
  EXPECT_EQ(Flood("Flood going on", kStartWall + 300, "1 s",
                  "still going on, 6 datagrams, peak 6/s"),
            lines[2] + "\n");
  EXPECT_EQ(Flood("Flood before", kStartWall + 240, "1 min 1 s",
                  "lasted 0 s, 5 datagrams, peak 5/s"),
            lines[3] + "\n");
  EXPECT_EQ(Flood("Flood before", kStartWall + 60, "4 min 1 s",
                  "lasted 0 s, 2 datagrams, peak 2/s"),
            lines[6] + "\n");
  EXPECT_EQ(kReportTitleLine, lines[7]);
  EXPECT_EQ(" 192.0.2.7\t|\t21", lines[9]);
}

// The clock moves before each datagram, and once more before qgat_top
// reads it; both clocks move together, as the fallback clock and the
// wall clock do when the system's clock is set.
struct ClockEdgeCase {
  const char *pszName;
  std::vector<int64_t> moves;
  std::vector<std::string> floods;  // the flood lines, newest first
};

void PrintTo(const ClockEdgeCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class TopClockEdgeTest : public TopTest,
                         public ::testing::WithParamInterface<ClockEdgeCase> {};

TEST_P(TopClockEdgeTest, AgesAndDurationsCountFromTheLastDatagramAtLeast) {
  const ClockEdgeCase &c = GetParam();
  for (size_t i = 0; i < c.moves.size(); ++i) {
    g_nDrivenNowMs += static_cast<uint64_t>(c.moves[i]);
    g_nDrivenWallSeconds += c.moves[i] / 1000;
    if (i + 1 < c.moves.size()) ReceiveEmptyFrom("192.0.2.7");
  }
  std::vector<std::string> lines = Lines(Top());
  ASSERT_LE(2 + c.floods.size(), lines.size());
  for (size_t i = 0; i < c.floods.size(); ++i) {
    EXPECT_EQ(c.floods[i], lines[2 + i] + "\n");
  }
}

const int64_t kSignedHour = static_cast<int64_t>(kHour);
const int64_t kSignedQuiet = static_cast<int64_t>(kQuiet);

const ClockEdgeCase kClockEdgeCases[] = {
    {"SetBackAnHourInAFlood",
     {0, 2000, -kSignedHour, kSignedQuiet},
     {Flood("Flood going on", kStartWall, "2 s",
            "still going on, 3 datagrams, peak 2/s")}},
    {"ReadingsOutOfOrder",
     {0, 5, -2, kSignedQuiet},
     {Flood("Flood going on", kStartWall, "10 s",
            "still going on, 3 datagrams, peak 3/s")}},
    {"ReadBehindTheLastDatagram",
     {0, 60000, -kSignedHour},
     {Flood("Flood going on", kStartWall + 60, "0 s",
            "still going on, 1 datagrams, peak 1/s"),
      Flood("Flood before", kStartWall, "1 min 0 s",
            "lasted 0 s, 1 datagrams, peak 1/s")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TopClockEdgeTest,
                         ::testing::ValuesIn(kClockEdgeCases), CaseName());

TEST_F(TopTest, UnloadAndLoadStartTheTotalsAndFloodsAgain) {
  ReceiveEmptyFrom("192.0.2.7");
  Advance(2000);
  ReceiveEmptyFrom("192.0.2.8");
  g_Quellgate.Unload(nullptr, 0);
  char error[128];
  ASSERT_TRUE(g_Quellgate.Load(4, &m_Host, error, sizeof error, false));
  EXPECT_EQ(kEnableMessage + TopTotalsLine(0, 0, 0, 0) + "\n No flood since load\n" +
                kReportHeader + kReportFooter,
            Top());
  // Only a second later: still within the old flood's quiet period, yet a
  // new flood, as the old one went with the unload.
  Advance(1000);
  ReceiveEmptyFrom("192.0.2.9");
  std::vector<std::string> lines = Lines(Top());
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ(TopTotalsLine(1, 1, 0, 1), lines[1]);
  EXPECT_EQ(Flood("Flood going on", kStartWall + 3, "0 s",
                  "still going on, 1 datagrams, peak 1/s"),
            lines[2] + "\n");
}

}  // namespace
