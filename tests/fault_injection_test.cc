// Allocation failure at every allocation site of the library's heap paths
// and of the containers on the engine allocator.  Each test walks
// N = 1, 2, 3, ...: it makes the Nth allocation of one operation fail, runs
// the operation, and checks that it either succeeded or failed soundly
// (nothing lost, nothing half-changed, everything still usable), until an
// N past the operation's last allocation lets it run untouched.  Under the
// sanitize preset the same walk shows that no failure path touches freed or
// foreign memory or leaks.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/convar.h"
#include "console/growable.h"
#include "emu/tier0/tier0_stats.h"
#include "hooks/bound_callback.h"
#include "hooks/change_broadcast_hook.h"
#include "hooks/host_handles.h"
#include "host/sockaddr_in.h"
#include "plugin/attackers.h"
#include "plugin/filter.h"
#include "plugin/report.h"
#include "tests/support/console_texts.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/hook_services.h"
#include "tests/support/known_key.h"
#include "tests/support/plugin_fixture.h"

namespace {

// No operation here makes anywhere near this many allocations.
const int kMaxWalk = 64;

// Calls attempt(n) for n = 1, 2, ... while it answers that the injected
// failure was reached; attempt runs the operation with the nth allocation
// failing and checks the outcome.  Answers how many allocations the
// operation made when none failed.
int WalkFailures(const std::function<bool(int)> &attempt) {
  for (int n = 1; n <= kMaxWalk; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    if (!attempt(n) || testing::Test::HasFatalFailure()) return n - 1;
  }
  ADD_FAILURE() << "still reaching an injected failure after " << kMaxWalk
                << " allocations";
  return kMaxWalk;
}

// ---- The receive path ----------------------------------------------------

// Every datagram the table holds: its rows and the other-address total;
// also checks that the first-seen order and the index agree.
uint64_t CheckedTableTotal() {
  uint64_t nTotal = g_Attackers.Others();
  const int nRows = g_Attackers.Size();
  for (int i = 0; i < nRows; ++i) {
    const AttackerRecord *pRecord = g_Attackers.At(i);
    EXPECT_EQ(pRecord, g_Attackers.Find(pRecord->address));
    nTotal += pRecord->packets;
  }
  EXPECT_LE(nRows, static_cast<int>(AttackerTable::kMaxAddresses));
  return nTotal;
}

// The sender of datagram i of the fill: distinct addresses in 10.0.0.0/8.
std::string FillSender(int i) {
  return "10." + std::to_string((i >> 16) & 0xFF) + "." +
         std::to_string((i >> 8) & 0xFF) + "." + std::to_string(i & 0xFF);
}

// One datagram from each of the fill's senders nFirst .. nFirst + nSenders.
void FillSenders(int nSenders, int nFirst = 0) {
  for (int i = nFirst; i < nFirst + nSenders; ++i) {
    RecordAttacker(10, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
  }
}

// One empty datagram from pszSender through the filter; checks the report.
void ReceiveEmpty(const char *pszSender) {
  ScriptSender(pszSender, 0);
  char buf[64];
  memset(buf, 0x77, sizeof buf);
  sockaddr_in from{};
  int nFromLen = sizeof from;
  const int r = FilteredRecvFrom(
      5, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &nFromLen);
  EXPECT_EQ(kEmptyDatagramReportSize, r);
  for (int i = 0; i < kEmptyDatagramReportSize; ++i) ASSERT_EQ(0, buf[i]) << i;
  EXPECT_EQ(0x77, buf[kEmptyDatagramReportSize]);
}

class ReceivePathFaultTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pfnSaved = g_pfnSavedRecvFrom;
    g_pfnSavedRecvFrom = &ScriptedRecvFrom;
    g_bFilterEnabled = true;
    g_pHostApi = &m_Host;
    ClearAttackers();
  }
  void TearDown() override {
    FailNthAlloc(0);
    ObserveAllocations(nullptr);
    ClearAttackers();
    g_pfnSavedRecvFrom = m_pfnSaved;
    g_bFilterEnabled = false;
    g_pHostApi = nullptr;
  }

  RecvFromFn m_pfnSaved = nullptr;
  CaptureHost m_Host;
};

struct FillCase {
  const char *pszWhat;
  int nSenders;      // senders already in the table
  int nAllocations;  // what counting one more sender allocates
};

// The table allocates only when its index grows, one block each time: the
// first record takes the first index; the 513th grows it; the last address
// under the bound and any address past it allocate nothing.
const FillCase kFillCases[] = {
    {"empty table", 0, 1},
    {"index growth", 512, 1},
    {"last place under the bound", AttackerTable::kMaxAddresses - 1, 0},
    {"full table", AttackerTable::kMaxAddresses, 0},
};

TEST_F(ReceivePathFaultTest, ANewSenderIsCountedWhateverAllocationFails) {
  for (const FillCase &c : kFillCases) {
    SCOPED_TRACE(c.pszWhat);
    const int nAllocations = WalkFailures([&](int n) -> bool {
      ClearAttackers();
      FillSenders(c.nSenders);
      const uint64_t nBefore = CheckedTableTotal();
      const int nRowsBefore = g_Attackers.Size();

      // The datagram is applied at the next count or read of the table:
      // the read runs under the failure too.
      FailNthAlloc(n);
      ReceiveEmpty("127.0.0.9");
      g_Attackers.Size();
      const bool bHit = NthAllocFailed();
      FailNthAlloc(0);

      // The datagram is in the report: in its own row or in the total.
      EXPECT_EQ(nBefore + 1, CheckedTableTotal());
      const AttackerRecord *pRecord =
          g_Attackers.Find(PackAddress(127, 0, 0, 9));
      if (!bHit && c.nSenders < AttackerTable::kMaxAddresses) {
        EXPECT_NE(nullptr, pRecord);
        if (pRecord != nullptr) {
          EXPECT_EQ(1u, pRecord->packets);
        }
        EXPECT_EQ(0u, g_Attackers.Others());
      }
      if (pRecord == nullptr) {
        EXPECT_EQ(1u, g_Attackers.Others());
      }
      if (bHit) {
        // Nothing else changed: no row half made.
        EXPECT_EQ(nRowsBefore, g_Attackers.Size());
      }
      // The table goes on counting: the same sender again and a new one.
      ReceiveEmpty("127.0.0.9");
      ReceiveEmpty("127.0.0.10");
      EXPECT_EQ(nBefore + 3, CheckedTableTotal());
      if (bHit) {
        // The sender's next datagram has its own row, after every earlier
        // row and before the new sender's; the failed one stays in the
        // total, which the report prints last.
        const std::string strTail = ReportRow("127.0.0.9", 1) +
                                    ReportRow("127.0.0.10", 1) +
                                    ReportOthersRow(1) + kReportFooter;
        StatusCommand();
        EXPECT_EQ(strTail, TailOf(m_Host.TakeOutput(), strTail.size()));
      }
      return bHit;
    });
    EXPECT_EQ(c.nAllocations, nAllocations);
  }
}

// A walk past the probe bound rebuilds the index under a new key, in a new
// block.  Without that block the old index serves on: the datagram that
// walked is counted, and so is every later one.
TEST_F(ReceivePathFaultTest, ARebuildWithoutMemoryLeavesTheIndexServing) {
  std::vector<uint32_t> crowd = CrowdAtHome(0x0BEEF, AttackerTable::kProbeBound + 2);
  const int nAllocations = WalkFailures([&](int n) -> bool {
    ClearUnderTheKnownKey();
    for (int i = 0; i < AttackerTable::kProbeBound; ++i) g_Attackers.Count(crowd[i]);
    EXPECT_EQ(CheckedTableTotal(), uint64_t(AttackerTable::kProbeBound));

    // The next of the crowd walks past the bound.
    FailNthAlloc(n);
    g_Attackers.Count(crowd[AttackerTable::kProbeBound]);
    g_Attackers.Size();
    const bool bHit = NthAllocFailed();
    FailNthAlloc(0);
    EXPECT_EQ(g_Attackers.Rebuilds(), bHit ? 0u : 1u);
    g_Attackers.Count(crowd[AttackerTable::kProbeBound + 1]);
    g_Attackers.Count(crowd[0]);
    EXPECT_EQ(CheckedTableTotal(), uint64_t(AttackerTable::kProbeBound + 3));
    EXPECT_EQ(g_Attackers.Size(), AttackerTable::kProbeBound + 2);
    KeepSystemKeys();
    return bHit;
  });
  EXPECT_EQ(nAllocations, 1);
}

TEST_F(ReceivePathFaultTest, TheReportIsTheSameWhenItsCopyCannotBeHad) {
  ReceiveEmpty("127.0.0.1");
  ReceiveEmpty("127.0.0.2");
  ReceiveEmpty("127.0.0.1");
  StatusCommand();
  const std::string strExpected = m_Host.TakeOutput();
  ASSERT_NE(std::string::npos, strExpected.find(" 127.0.0.1\t|\t2\n"));

  const int nAllocations = WalkFailures([&](int n) -> bool {
    FailNthAlloc(n);
    StatusCommand();
    const bool bHit = NthAllocFailed();
    FailNthAlloc(0);
    EXPECT_EQ(strExpected, m_Host.TakeOutput());
    return bHit;
  });
  EXPECT_EQ(1, nAllocations);  // the copy of the rows
}

// ---- The status report, its lock and its pieces -------------------------

// What the watch below saw while the table's lock was held, and what it
// does when the lock is free: append senders at the report's allocation,
// as a receive thread may between the report's look at the table and its
// copy, or clear the table at a given print, as an unload may.
struct LockWatchState {
  int m_nPrintsUnderLock = 0;
  int m_nAllocationsUnderLock = 0;
  int m_nPrints = 0;
  int m_nAppendAtAllocation = 0;  // senders to append, from m_nAppendFrom on
  int m_nAppendFrom = 0;
  int m_nClearAtPrint = 0;        // the print (1 = the state line); 0: none
};
LockWatchState s_Watch;

bool TableLocked() { return g_Attackers.Lock()->IsLocked(); }

void WatchPrint() {
  ++s_Watch.m_nPrints;
  if (TableLocked()) {
    ++s_Watch.m_nPrintsUnderLock;
  } else if (s_Watch.m_nPrints == s_Watch.m_nClearAtPrint) {
    ClearAttackers();
  }
}

void WatchAllocation() {
  if (TableLocked()) {
    ++s_Watch.m_nAllocationsUnderLock;
  } else if (s_Watch.m_nAppendAtAllocation != 0) {
    const int nAppend = s_Watch.m_nAppendAtAllocation;
    s_Watch.m_nAppendAtAllocation = 0;
    FillSenders(nAppend, s_Watch.m_nAppendFrom);
  }
}

struct ReportCase {
  const char *pszWhat;
  int nSenders;   // the fill before the report; past the bound, (others)
  int nAppended;  // senders appended between the look and the copy
  int nClearAtRow;  // the row at whose print the table is cleared; 0: none
};

const int kPiece = kReportPieceRows;
const int kMax = AttackerTable::kMaxAddresses;

const ReportCase kReportCases[] = {
    {"empty table", 0, 0, 0},
    {"two senders", 2, 0, 0},
    {"a piece less one", kPiece - 1, 0, 0},
    {"one piece", kPiece, 0, 0},
    {"a piece and one", kPiece + 1, 0, 0},
    {"several pieces", 3 * kPiece + 5, 0, 0},
    {"full table and (others)", kMax + 3, 0, 0},
    {"grown after the look", 10, 5, 0},
    {"grown by pieces after the look", 10, 3 * kPiece, 0},
    {"grown from empty", 0, 2, 0},
    {"cleared in the first piece", 3 * kPiece + 5, 0, 1},
    {"cleared at the first piece's end", 3 * kPiece + 5, 0, kPiece},
    {"cleared in the last piece", 3 * kPiece + 5, 0, 3 * kPiece + 1},
};

// The report, with and without memory for its copy, is the one that the
// table's rows make, byte for byte; it prints and allocates only while the
// lock is free, so a receive waits at most for one piece's copy.
TEST_F(ReceivePathFaultTest, TheReportHoldsTheLockOnlyToCopyAPiece) {
  m_Host.m_pfnOnPrint = &WatchPrint;
  ObserveAllocations(&WatchAllocation);
  for (const ReportCase &c : kReportCases) {
    for (bool bCopyFails : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.pszWhat << (bCopyFails ? ", no memory for the copy" : ""));
      ClearAttackers();
      FillSenders(c.nSenders);
      s_Watch = LockWatchState();
      s_Watch.m_nAppendAtAllocation = c.nAppended;
      s_Watch.m_nAppendFrom = c.nSenders;
      // The state line and the header come first.
      s_Watch.m_nClearAtPrint = c.nClearAtRow != 0 ? 2 + c.nClearAtRow : 0;

      m_Host.TakeOutput();
      FailNthAlloc(bCopyFails ? 1 : 0);
      StatusCommand();
      EXPECT_EQ(bCopyFails, NthAllocFailed());
      FailNthAlloc(0);

      // A clear ends the rows after the piece that was copied before it;
      // the copy, when it could be had, holds every row in one piece.
      int nRows = std::min(c.nSenders + c.nAppended, kMax);
      if (c.nClearAtRow != 0 && bCopyFails) {
        nRows = std::min(nRows, (c.nClearAtRow + kPiece - 1) / kPiece * kPiece);
      }
      std::string strRows;
      for (int i = 0; i < nRows; ++i) strRows += ReportRow(FillSender(i), 1);
      const int nOthers = c.nSenders + c.nAppended - kMax;
      if (nOthers > 0) strRows += ReportOthersRow(nOthers);
      EXPECT_EQ(StatusReportText(true, strRows), m_Host.TakeOutput());
      EXPECT_EQ(0, s_Watch.m_nPrintsUnderLock);
      EXPECT_EQ(0, s_Watch.m_nAllocationsUnderLock);
    }
  }
}

// ---- Console value buffers ------------------------------------------------

int s_nChanges = 0;
std::string s_strOldSeen;

void CountChange(IConVar *var, const char *pszOld, float flOld) {
  ++s_nChanges;
  s_strOldSeen = pszOld;
}

// A variable with an optional upper bound and a counting callback, never
// listed for registration.
class BoundedVar : public ConVar {
 public:
  BoundedVar(const char *pszDefault, bool bHasMax, float flMax)
      : ConVar("fault_var", pszDefault, FCVAR_UNREGISTERED, "") {
    SetUpVariable("fault_var", pszDefault, FCVAR_UNREGISTERED, "", false, 0.0f,
                  bHasMax, flMax, &CountChange);
  }
};

enum SetterKind { kText, kInt, kFloat };

struct ValueCase {
  const char *pszWhat;
  std::string strDefault;
  bool bHasMax;
  float flMax;
  SetterKind kind;
  std::string strText;  // kText
  int nValue;           // kInt
  float flValue;        // kFloat
  std::string strExpected;
  int nAllocations;  // what the change allocates when nothing fails
};

const std::string kLongOld(300, 'x');
// The old text of a change that reuses the buffer is copied to the stack
// up to this length, and to the heap beyond it.
const size_t kLongestStackOld = 255;
const size_t kValueOfMegabytes = 4u << 20;

// A change that needs a buffer allocates once: the new buffer, or the
// copy of a long old text.
const ValueCase kValueCases[] = {
    {"longer text: a new buffer", "1", false, 0.0f, kText,
     "a value text longer than the first", 0, 0.0f,
     "a value text longer than the first", 1},
    {"shorter text over a long one: the old text goes to the heap", kLongOld,
     false, 0.0f, kText, "short", 0, 0.0f, "short", 1},
    {"longer text over a long one", kLongOld, false, 0.0f, kText,
     std::string(600, 'y'), 0, 0.0f, std::string(600, 'y'), 1},
    {"same length, short: the old text stays on the stack",
     std::string(10, 'a'), false, 0.0f, kText, std::string(10, 'b'), 0, 0.0f,
     std::string(10, 'b'), 0},
    {"same length, the longest old text on the stack",
     std::string(kLongestStackOld, 'a'), false, 0.0f, kText,
     std::string(kLongestStackOld, 'b'), 0, 0.0f,
     std::string(kLongestStackOld, 'b'), 0},
    {"same length, the shortest old text on the heap",
     std::string(kLongestStackOld + 1, 'a'), false, 0.0f, kText,
     std::string(kLongestStackOld + 1, 'b'), 0, 0.0f,
     std::string(kLongestStackOld + 1, 'b'), 1},
    {"same length, long", std::string(1000, 'a'), false, 0.0f, kText,
     std::string(1000, 'b'), 0, 0.0f, std::string(1000, 'b'), 1},
    {"same length, megabytes: never on the stack",
     std::string(kValueOfMegabytes, 'a'), false, 0.0f, kText,
     std::string(kValueOfMegabytes, 'b'), 0, 0.0f,
     std::string(kValueOfMegabytes, 'b'), 1},
    {"integer with more digits", "1", false, 0.0f, kInt, "", 123456789, 0.0f,
     "123456789", 1},
    {"float", "1", false, 0.0f, kFloat, "", 0, 2.5f, "2.500000", 1},
    {"text moved onto a bound", "1", true, 10.0f, kText, "1e9", 0, 0.0f,
     "10.000000", 1},
};

bool SameFloat(float a, float b) {
  return (isnan(a) && isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

void ApplyChange(const ValueCase &c, ConVar *pVar) {
  switch (c.kind) {
    case kText:
      pVar->SetValue(c.strText.c_str());
      break;
    case kInt:
      pVar->SetValue(c.nValue);
      break;
    case kFloat:
      pVar->SetValue(c.flValue);
      break;
  }
}

TEST(ConsoleValueFaultTest, AFailedBufferKeepsTheOldValueAndTheVariableUsable) {
  ICvar *pSavedCvar = g_pCVar;
  // The broadcast is counted, not recorded: it runs under the failure.
  RecordingCvar broadcasts;
  broadcasts.m_bRecord = false;
  g_pCVar = &broadcasts;
  for (const ValueCase &c : kValueCases) {
    SCOPED_TRACE(c.pszWhat);
    // Room for any old text, so that the own callback allocates nothing.
    s_strOldSeen.reserve(c.strDefault.size() + c.strExpected.size());
    const int nAllocations = WalkFailures([&](int n) -> bool {
      BoundedVar var(c.strDefault.c_str(), c.bHasMax, c.flMax);
      const std::string strOld = var.GetString();
      const float flOld = var.GetFloat();
      const int nOld = var.GetInt();
      s_nChanges = 0;
      broadcasts.m_nBroadcastCalls = 0;

      FailNthAlloc(n);
      ApplyChange(c, &var);
      const bool bHit = NthAllocFailed();
      FailNthAlloc(0);

      if (bHit) {
        // All or nothing: the three forms of the old value, nobody told.
        EXPECT_EQ(strOld, var.GetString());
        EXPECT_TRUE(SameFloat(flOld, var.GetFloat()));
        EXPECT_EQ(nOld, var.GetInt());
        EXPECT_EQ(0, s_nChanges);
        EXPECT_EQ(0, broadcasts.m_nBroadcastCalls);
        // The same change again takes: nothing of it was kept.
        ApplyChange(c, &var);
      }
      EXPECT_EQ(c.strExpected, var.GetString());
      EXPECT_EQ(1, s_nChanges);
      EXPECT_EQ(1, broadcasts.m_nBroadcastCalls);
      EXPECT_EQ(strOld, s_strOldSeen);
      // Still usable.
      var.SetValue("7");
      EXPECT_STREQ("7", var.GetString());
      EXPECT_EQ(7, var.GetInt());
      return bHit;
    });
    EXPECT_EQ(c.nAllocations, nAllocations);
  }
  g_pCVar = pSavedCvar;
}

struct CreationCase {
  const char *pszWhat;
  std::string strDefault;
  int nExpectedInt;
};

const CreationCase kCreationCases[] = {
    {"a number", "42", 42},
    {"a long text", kLongOld, 0},
};

// A variable whose first buffer cannot be had reads as the empty text with
// its default's numbers, and takes a buffer at its first change.
TEST(ConsoleValueFaultTest, AVariableMadeWithoutABufferIsUsable) {
  ICvar *pSavedCvar = g_pCVar;
  RecordingCvar broadcasts;
  g_pCVar = &broadcasts;
  for (const CreationCase &c : kCreationCases) {
    SCOPED_TRACE(c.pszWhat);
    const int nAllocations = WalkFailures([&](int n) -> bool {
      FailNthAlloc(n);
      ConVar var("fault_var", c.strDefault.c_str(), FCVAR_UNREGISTERED, "");
      const bool bHit = NthAllocFailed();
      FailNthAlloc(0);

      EXPECT_EQ(bHit ? "" : c.strDefault, var.GetString());
      EXPECT_EQ(c.nExpectedInt, var.GetInt());
      EXPECT_EQ(c.strDefault, var.GetDefault());
      broadcasts.m_Broadcasts.clear();
      var.SetValue("43");
      EXPECT_STREQ("43", var.GetString());
      EXPECT_EQ(43, var.GetInt());
      EXPECT_EQ(1u, broadcasts.m_Broadcasts.size());
      if (!broadcasts.m_Broadcasts.empty()) {
        EXPECT_EQ(bHit ? "" : c.strDefault,
                  broadcasts.m_Broadcasts[0].m_OldValue);
      }
      return bHit;
    });
    EXPECT_EQ(1, nAllocations);  // the first buffer
  }
  g_pCVar = pSavedCvar;
}

// ---- The delegate that the add makes -----------------------------------

void IgnoreChange(ConVar *var, const char *pszOld, float flOld) {}

TEST(DelegateFaultTest, AFailedDelegateAttachesNothing) {
  HoldingHookService service;
  SourceHook::ISourceHook *pSavedService = g_pHookService;
  g_pHookService = &service;
  int nServiceObject = 0;  // only its address is passed on

  const int nAllocations = WalkFailures([&](int n) -> bool {
    const int nAddCallsBefore = service.m_nAddCalls;
    FailNthAlloc(n);
    const int32_t nResult = AddChangeBroadcastHook(
        &nServiceObject, 0, false, BindFreeFunction(&IgnoreChange));
    const bool bHit = NthAllocFailed();
    FailNthAlloc(0);

    if (bHit) {
      // The service is not even asked.
      EXPECT_EQ(0, nResult);
      EXPECT_EQ(nAddCallsBefore, service.m_nAddCalls);
      EXPECT_EQ(0, service.Held());
    } else {
      EXPECT_EQ(42, nResult);
      EXPECT_EQ(1, service.Held());
    }
    // The removal matches what was attached, and only that.
    EXPECT_EQ(!bHit,
              RemoveChangeBroadcastHook(&nServiceObject, false,
                                        BindFreeFunction(&IgnoreChange)));
    EXPECT_EQ(0, service.Held());
    return bHit;
  });
  EXPECT_EQ(1, nAllocations);  // the delegate
  g_pHookService = pSavedService;
}

// ---- Containers on the engine allocator -----------------------------------

// Runs op with the engine allocator's nth allocation failing; answers
// whether that allocation was reached.
bool WithEngineFailure(int n, const std::function<void()> &op) {
  const int64_t nBefore = Tier0_GetMemStats().m_nAllocs;
  Tier0_FailNthAlloc(n);
  op();
  Tier0_FailNthAlloc(0);
  return Tier0_GetMemStats().m_nAllocs - nBefore >= n;
}

std::vector<int> Contents(const CGrowableVector<int> &v) {
  return std::vector<int>(v.Base(), v.Base() + v.Count());
}

std::vector<std::string> Contents(const CGrowableVector<CTextString> &v) {
  std::vector<std::string> result;
  for (int i = 0; i < v.Count(); ++i) result.push_back(v[i].Get());
  return result;
}

struct VectorCase {
  const char *pszWhat;
  int nGrowSize;
  int nFill;      // elements before the insertion
  int nIndex;     // where to insert
  bool bAliased;  // the value is an element of the vector itself
};

// Fills chosen so that the insertion needs a larger block: the first block,
// a doubling, a fixed step.
const VectorCase kVectorCases[] = {
    {"first block", 0, 0, 0, false},
    {"doubling, at the end", 0, 8, 8, false},
    {"doubling, in front, own element", 0, 8, 0, true},
    {"fixed step, in the middle", 5, 5, 2, false},
};

TEST(ContainerFaultTest, AFailedGrowthLeavesTheVectorAsItWas) {
  for (const VectorCase &c : kVectorCases) {
    SCOPED_TRACE(c.pszWhat);
    const int nAllocations = WalkFailures([&](int n) -> bool {
      CGrowableVector<int> v(c.nGrowSize);
      for (int i = 0; i < c.nFill; ++i) v.Append(100 + i);
      // Full, so that one more element needs growth.
      while (v.Count() < v.Capacity()) v.Append(100 + v.Count());
      const std::vector<int> before = Contents(v);
      const int nCapacity = v.Capacity();
      std::vector<int> expected = before;
      const int nValue = c.bAliased ? before.back() : 7;
      expected.insert(expected.begin() + c.nIndex, nValue);

      int nResult = 0;
      const bool bHit = WithEngineFailure(n, [&] {
        nResult = v.InsertAt(c.nIndex, c.bAliased ? v[v.Count() - 1] : nValue);
      });
      if (bHit) {
        EXPECT_EQ(-1, nResult);
        EXPECT_EQ(before, Contents(v));
        EXPECT_EQ(nCapacity, v.Capacity());
      } else {
        EXPECT_EQ(c.nIndex, nResult);
        EXPECT_EQ(expected, Contents(v));
      }
      // Still usable.
      v.Append(9);
      EXPECT_EQ(9, v[v.Count() - 1]);
      return bHit;
    });
    EXPECT_EQ(1, nAllocations);
  }
}

TEST(ContainerFaultTest, TextVectorKeepsWholeTextsOnly) {
  const int nAllocations = WalkFailures([&](int n) -> bool {
    CGrowableVector<CTextString> v;
    v.Append("first");
    while (v.Count() < v.Capacity()) v.Append("more");
    const std::vector<std::string> before = Contents(v);

    int nResult = 0;
    const bool bHit =
        WithEngineFailure(n, [&] { nResult = v.Append("a suggestion text"); });
    std::vector<std::string> after = Contents(v);
    if (nResult < 0) {
      EXPECT_TRUE(bHit);
      EXPECT_EQ(before, after);
    } else {
      // The element is there; its text is whole, or empty when the text's
      // own block could not be had (the text keeps only what fits).
      EXPECT_EQ(before.size() + 1, after.size());
      if (after.size() != before.size() + 1) return false;
      const std::string strAdded = after.back();
      after.pop_back();
      EXPECT_EQ(before, after);
      if (bHit) {
        EXPECT_TRUE(strAdded == "a suggestion text" || strAdded.empty())
            << strAdded;
      } else {
        EXPECT_EQ("a suggestion text", strAdded);
      }
    }
    v.Append("later");
    EXPECT_STREQ("later", v[v.Count() - 1].Get());
    return bHit;
  });
  // The text made from the argument, the vector's block, the element.
  EXPECT_EQ(3, nAllocations);
}

TEST(ContainerFaultTest, ByteBlockKeepsWhatFits) {
  const std::string strLong(100, 'b');
  const int nAllocations = WalkFailures([&](int n) -> bool {
    CByteBlock block;
    block.Set("abcd", 4);
    const int nCapacity = block.Capacity();
    const bool bHit = WithEngineFailure(n, [&] {
      block.Set(strLong.data(), static_cast<int>(strLong.size()));
    });
    if (bHit) {
      // The block could not grow: what fits, and never past its capacity.
      EXPECT_EQ(nCapacity, block.Capacity());
      EXPECT_EQ(std::min(nCapacity, 100), block.Length());
    } else {
      EXPECT_EQ(100, block.Length());
    }
    EXPECT_EQ(0, memcmp(block.Base(), strLong.data(),
                        static_cast<size_t>(block.Length())));
    block.Set("xy", 2);
    EXPECT_EQ(2, block.Length());
    EXPECT_EQ(0, memcmp(block.Base(), "xy", 2));
    return bHit;
  });
  EXPECT_EQ(1, nAllocations);
}

}  // namespace
