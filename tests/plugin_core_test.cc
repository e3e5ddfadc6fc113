// The plugin core in-process: the exported factory, the lifecycle, the
// receive filter and the attacker table with its report, against a capture
// host and a scripted receive entry.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hooks/host_handles.h"
#include "console/concommandbase.h"
#include "console/convar.h"
#include "plugin/attackers.h"
#include "plugin/controls.h"
#include "plugin/filter.h"
#include "plugin/quellgate.h"
#include "plugin/report.h"
#include "tests/support/case_name.h"
#include "tests/support/console_texts.h"
#include "tests/support/driven_flood_clock.h"
#include "tests/support/hook_services.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/system_random_faults.h"
#include "tests/support/watched_page.h"

extern "C" void *CreateInterface(const char *name, int *returnCode);

namespace {

const char *const kEnable = kEnableMessage;
const char *const kDisable = kDisableMessage;
const char *const kHeader = kReportHeader;
const char *const kFooter = kReportFooter;
const std::string kFromMemory = LoadedFromMemoryLine(QG_PLUGIN_VERSION);
const char *const kStays = kStaysInMemoryLine;

class PluginTest : public LoadedPluginTest {
 protected:
  // The flood log's clock stands still: an age that the report prints is
  // the same on every run.
  void SetUp() override {
    LoadedPluginTest::SetUp();
    g_nDrivenNowMs = 5000000;
    g_FloodClocks = kDrivenFloodClocks;
  }
  void TearDown() override {
    LoadedPluginTest::TearDown();
    g_FloodClocks = kSystemFloodClocks;
  }

  std::string Status() {
    m_Host.TakeOutput();
    StatusCommand();
    return m_Host.TakeOutput();
  }
};

TEST(CreateInterfaceTest, AnswersOnlyTheExactName) {
  struct Case {
    const char *name;
    bool answers;
  } cases[] = {
      {nullptr, false},       {"ISmmPlugin", true},   {"ismmplugin", false},
      {"ISMMPLUGIN", false},  {"ISmmPlugin2", false}, {"ISmmPlugi", false},
      {"", false},
  };
  for (const Case &c : cases) {
    int returnCode = 0x5a5a;
    void *p = CreateInterface(c.name, &returnCode);
    EXPECT_EQ(p != nullptr, c.answers) << (c.name ? c.name : "(null)");
    EXPECT_EQ(returnCode, 0x5a5a) << "return code must stay untouched";
    if (c.answers) {
      EXPECT_EQ(p, static_cast<SourceMM::ISmmPlugin *>(&g_Quellgate));
      EXPECT_EQ(CreateInterface(c.name, nullptr), p);
    }
  }
}

TEST(MetadataTest, ReportsTheFixedTexts) {
  SourceMM::ISmmPlugin *p = &g_Quellgate;
  EXPECT_EQ(p->GetApiVersion(), 15);
  EXPECT_STREQ(p->GetName(), "Quellgate");
  EXPECT_STREQ(p->GetDescription(), "Prevent DoS attack cause server lag");
  EXPECT_STREQ(p->GetVersion(), QG_PLUGIN_VERSION);
  EXPECT_STREQ(p->GetDate(), "Jan 29 2010");
  EXPECT_STREQ(p->GetLogTag(), "QGAT");
  for (const char *text : {p->GetAuthor(), p->GetURL(), p->GetLicense()}) {
    ASSERT_NE(text, nullptr);
    EXPECT_GT(strlen(text), 0u);
  }
  char error[8] = "keep";
  EXPECT_TRUE(p->QueryRunning(error, sizeof error));
  EXPECT_TRUE(p->Pause(error, sizeof error));
  EXPECT_TRUE(p->Unpause(error, sizeof error));
  EXPECT_STREQ(error, "keep");
}

// The first load pins the module before it installs the filter; every
// unload then says that the library stays, and the next load that it runs
// the same module again.
TEST_F(PluginTest, LoadInstallsTheFilterAndUnloadRestoresTheEntry) {
  for (bool late : {false, true}) {
    ASSERT_TRUE(Load(late));
    EXPECT_EQ(m_Host.TakeOutput(), (late ? kFromMemory : "") + kEnable);
    EXPECT_EQ(1, g_ScriptedPin.m_nCalls) << "pinned once, at the first install";
    EXPECT_TRUE(g_bFilterEnabled);
    EXPECT_EQ(g_pVCR->Hook_recvfrom, &FilteredRecvFrom);
    EXPECT_EQ(g_pfnSavedRecvFrom, &ScriptedRecvFrom);
    EXPECT_EQ(g_pHostApi, &m_Host);
    EXPECT_EQ(g_pEngineCvar, &m_Cvar);
    EXPECT_EQ(g_PluginId, 3);

    EXPECT_EQ(ReceiveEmptyFrom("192.0.2.7"), 25);
    EXPECT_TRUE(g_Quellgate.Unload(nullptr, 0));
    EXPECT_EQ(m_Host.TakeOutput(), std::string(kDisable) + kStays);
    EXPECT_EQ(g_pVCR->Hook_recvfrom, &ScriptedRecvFrom);
    EXPECT_EQ(g_Attackers.Size(), 0);
  }
}

// Without the system's random source the plugin loads and filters all the
// same, under a key from what varies, and says so once, after the state
// line; with the source back, the next load says nothing.
TEST_F(PluginTest, LoadWithoutARandomSourceSaysSoOnceAndFilters) {
  FailSystemRandom();
  ASSERT_TRUE(Load());
  g_SystemRandomCalls = kSystemRandomCalls;
  EXPECT_EQ(m_Host.TakeOutput(), std::string(kEnable) + kWeakKeyLine);
  EXPECT_FALSE(g_Attackers.KeyFromSystem());
  EXPECT_EQ(ReceiveEmptyFrom("192.0.2.7"), 25);
  EXPECT_EQ(g_Attackers.Find(PackAddress(192, 0, 2, 7))->packets, 1u);
  ASSERT_TRUE(g_Quellgate.Unload(nullptr, 0));
  m_Host.TakeOutput();
  ASSERT_TRUE(Load());
  EXPECT_EQ(m_Host.TakeOutput(), kFromMemory + kEnable);
  EXPECT_TRUE(g_Attackers.KeyFromSystem());
}

TEST_F(PluginTest, UnloadAfterTheFilterWasSwitchedOffSaysOnlyThatTheLibraryStays) {
  ASSERT_TRUE(Load());
  DisableFilter();
  m_Host.TakeOutput();
  EXPECT_TRUE(g_Quellgate.Unload(nullptr, 0));
  EXPECT_EQ(m_Host.TakeOutput(), kStays);
}

TEST_F(PluginTest, FailedLoadReportsTheMissingInterfaceAndRemovesTheFilter) {
  struct Case {
    bool has_cvar;
    bool has_hooks;
    bool error_buffer;
    size_t maxlength;
    const char *expected_error;  // null: the buffer stays untouched
  } cases[] = {
      {false, true, true, 128, "Could not find interface: VEngineCvar007"},
      {false, true, true, 0, nullptr},
      {false, true, false, 128, nullptr},
      {false, true, true, 12, "Could not f"},
      {true, false, true, 128, "Could not find interface: ISourceHook"},
      {false, false, true, 128, "Could not find interface: VEngineCvar007"},
  };
  bool bPinned = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected_error ? c.expected_error : "(untouched)");
    ConCommandBase *pPendingBefore = s_pPendingList;
    m_Host.m_nRegistrations = 0;
    m_Host.m_pConsoleService = c.has_cvar ? &m_Cvar : nullptr;
    m_Host.m_pHookService = c.has_hooks ? &m_Hooks : nullptr;
    char error[128] = "untouched";
    bool ok = g_Quellgate.Load(4, &m_Host, c.error_buffer ? error : nullptr,
                               c.maxlength, false);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(error, c.expected_error ? c.expected_error : "untouched");
    EXPECT_EQ(m_Host.TakeOutput(),
              (bPinned ? kFromMemory : "") + kEnable + kDisable);
    EXPECT_FALSE(g_bFilterEnabled);
    EXPECT_EQ(g_pVCR->Hook_recvfrom, &ScriptedRecvFrom);
    // No console object was built: none registered, none pending.
    EXPECT_EQ(0, m_Host.m_nRegistrations);
    EXPECT_EQ(pPendingBefore, s_pPendingList);
    bPinned = true;  // by the first install, for good
  }
}

// Another copy of the library holds "qgat_enable" in the console service:
// this one refuses before it switches anything on or makes any console
// object, with one line that names the other copy's file when the system
// knows the module that built the object.
TEST_F(PluginTest, ASecondCopyRefusesToLoadAndNamesTheFirst) {
  // Any object will do as the other copy's: only the module of its
  // virtual table is read.  One of this program's, or one whose first word
  // is in no module at all.
  void *pNoModule[1] = {&pNoModule};
  struct Case {
    const char *pszWhat;
    ConCommandBase *pHeld;
    size_t nMaxLength;
    std::string strStart;  // the error's start
    bool bNamesThisProgram;
  } cases[] = {
      {"named", reinterpret_cast<ConCommandBase *>(&m_Hooks), 256,
       std::string(kSecondCopyError) + kSecondCopyFileBefore, true},
      {"unknown module", reinterpret_cast<ConCommandBase *>(pNoModule), 256,
       kSecondCopyError, false},
      {"short buffer", reinterpret_cast<ConCommandBase *>(&m_Hooks), 8,
       "another", false},
      {"no buffer", reinterpret_cast<ConCommandBase *>(&m_Hooks), 0,
       "untouched", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pszWhat);
    m_Cvar.m_Held["qgat_enable"] = c.pHeld;
    char error[256] = "untouched";
    EXPECT_FALSE(g_Quellgate.Load(4, &m_Host, error, c.nMaxLength, false));
    const std::string strError = error;
    if (c.bNamesThisProgram) {
      ASSERT_EQ(c.strStart, strError.substr(0, c.strStart.size()));
      const std::string strFile = strError.substr(c.strStart.size());
      EXPECT_NE(std::string::npos, strFile.find("plugin_core_test")) << strFile;
    } else {
      EXPECT_EQ(c.strStart, strError);
    }
    EXPECT_EQ("", m_Host.TakeOutput());
    EXPECT_FALSE(g_bFilterEnabled);
    EXPECT_EQ(&ScriptedRecvFrom, g_pVCR->Hook_recvfrom);
    EXPECT_EQ(0, m_Host.m_nRegistrations);
    EXPECT_EQ(0, m_Cvar.m_nIdentifierCalls);
  }
  // The other copy gone, this one loads.  Its own switch, if a host kept it
  // registered past Unload, is no other copy.
  m_Cvar.m_Held.clear();
  ASSERT_TRUE(Load());
  ASSERT_TRUE(g_Quellgate.Unload(nullptr, 0));
  m_Cvar.m_Held["qgat_enable"] = g_pEnableVar;
  EXPECT_TRUE(Load());
}

TEST_F(PluginTest, SwitchPrintsOnlyOnARealChange) {
  g_pHostApi = &m_Host;
  EXPECT_TRUE(EnableFilter());
  EXPECT_TRUE(EnableFilter());
  EXPECT_EQ(m_Host.TakeOutput(), kEnable);
  EXPECT_EQ(g_pfnSavedRecvFrom, &ScriptedRecvFrom)
      << "a second EnableFilter must not save the filter itself";
  DisableFilter();
  DisableFilter();
  EXPECT_EQ(m_Host.TakeOutput(), kDisable);
  EXPECT_EQ(g_pVCR->Hook_recvfrom, &ScriptedRecvFrom);
}

// Other modules' receive hooks, written as most are: each keeps what the
// entry held, passes every call on to it, and on unhooking writes it back,
// whatever the entry holds then.  A chain that reaches the same hook again
// within one receive is a loop, answered with kLoop instead of recursing
// forever.
const int kLoop = -99;
struct ForeignHook {
  RecvFromFn m_pfnSaved = nullptr;
  int m_nDepth = 0;
};
ForeignHook s_Foreign[2];

int PassThrough(ForeignHook *pHook, int s, char *buf, int len, int flags,
                struct sockaddr *from, int *fromlen) {
  if (pHook->m_nDepth > 0) return kLoop;
  ++pHook->m_nDepth;
  int r = pHook->m_pfnSaved(s, buf, len, flags, from, fromlen);
  --pHook->m_nDepth;
  return r;
}
int ForeignRecvFrom(int s, char *buf, int len, int flags, struct sockaddr *from,
                    int *fromlen) {
  return PassThrough(&s_Foreign[0], s, buf, len, flags, from, fromlen);
}
int SecondForeignRecvFrom(int s, char *buf, int len, int flags,
                          struct sockaddr *from, int *fromlen) {
  return PassThrough(&s_Foreign[1], s, buf, len, flags, from, fromlen);
}

// One step of an order: "Q+" switches the filter on, "Q-" off (as
// qgat_enable 1 and 0 do); "F+" hooks the foreign hook F, "F-" unhooks it;
// "G+" and "G-" the same for a second one, G.
void RunChainStep(const std::string &strStep) {
  if (strStep == "Q+") {
    EXPECT_TRUE(EnableFilter());
  }
  if (strStep == "Q-") DisableFilter();
  if (strStep[0] != 'F' && strStep[0] != 'G') return;
  ForeignHook *pHook = &s_Foreign[strStep[0] == 'F' ? 0 : 1];
  if (strStep[1] == '+') {
    pHook->m_pfnSaved = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom =
        strStep[0] == 'F' ? &ForeignRecvFrom : &SecondForeignRecvFrom;
  } else {
    g_pVCR->Hook_recvfrom = pHook->m_pfnSaved;
  }
}

// The line that the reports print after the state line.
enum ExtraLine { kNoLine, kCutOut, kAnotherHook };

// A sequence of switches and foreign hooks, then the report and one empty
// datagram through the engine's entry.
struct ChainCase {
  const char *pszName;
  std::vector<const char *> steps;
  int nExpected;  // what the engine receives
  bool bCounted;  // whether the filter counted the sender
  ExtraLine eLine;
};

void PrintTo(const ChainCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class FilterChainTest : public PluginTest,
                        public ::testing::WithParamInterface<ChainCase> {};

// The report tells the truth before the datagram: the state line as ever,
// then what the filter can tell of its place.  Nothing was counted yet.
TEST_P(FilterChainTest, EveryOrderOfSwitchesLeavesOneSoundChain) {
  const ChainCase &c = GetParam();
  g_pHostApi = &m_Host;
  for (const char *pszStep : c.steps) RunChainStep(pszStep);
  EXPECT_NE(g_pfnSavedRecvFrom, &FilteredRecvFrom);
  const std::string strExtra = c.eLine == kCutOut        ? kFilterCutOutLine
                               : c.eLine == kAnotherHook ? AnotherHookLine(nullptr)
                                                         : "";
  // On when the last switch was.
  bool bOn = false;
  for (const char *pszStep : c.steps) {
    if (pszStep[0] == 'Q') bOn = pszStep[1] == '+';
  }
  EXPECT_EQ(StateMessage(bOn) + strExtra + kHeader + kFooter, Status());
  EXPECT_EQ(ReceiveEmptyFrom("192.0.2.20"), c.nExpected);
  EXPECT_EQ(g_Scripted.m_nCalls, 1) << "the engine's own entry runs once";
  EXPECT_EQ(g_Attackers.Size(), c.bCounted ? 1 : 0);
}

const ChainCase kChainCases[] = {
    {"on", {"Q+"}, 25, true, kNoLine},
    {"on_twice_under_a_foreign_hook", {"Q+", "F+", "Q+"}, 25, true,
     kAnotherHook},
    // The foreign hook calls the filter: switching off leaves the entry to
    // it and only stops counting.
    {"foreign_above_then_off", {"Q+", "F+", "Q-"}, 0, false, kAnotherHook},
    {"foreign_above_off_and_on", {"Q+", "F+", "Q-", "Q+"}, 25, true,
     kAnotherHook},
    {"foreign_above_unhooks_after_off", {"Q+", "F+", "Q-", "F-"}, 0, false,
     kNoLine},
    {"foreign_above_unhooks_after_off_then_on",
     {"Q+", "F+", "Q-", "F-", "Q+"}, 25, true, kNoLine},
    {"foreign_above_unhooks_first", {"Q+", "F+", "F-", "Q-"}, 0, false,
     kNoLine},
    {"foreign_above_unhooks_first_then_on",
     {"Q+", "F+", "F-", "Q-", "Q+"}, 25, true, kNoLine},
    {"foreign_below", {"F+", "Q+"}, 25, true, kNoLine},
    {"foreign_below_then_off", {"F+", "Q+", "Q-"}, 0, false, kNoLine},
    {"foreign_below_unhooks_last", {"F+", "Q+", "Q-", "F-"}, 0, false,
     kNoLine},
    // A foreign hook below that unhooks first writes the engine's entry
    // back over the filter: the filter cannot tell that from a hook that
    // calls it, so it never installs itself again (that could loop), and
    // says so.
    {"foreign_below_cuts_the_filter_out", {"F+", "Q+", "F-"}, 0, false,
     kAnotherHook},
    {"foreign_below_cuts_it_out_then_off_and_on",
     {"F+", "Q+", "F-", "Q-", "Q+"}, 0, false, kAnotherHook},
    // Hooked again, the foreign hook puts the very entry that the filter
    // wrapped back in the entry: the filter is provably out, says so, and
    // goes back on top when switched off and on.
    {"foreign_below_cuts_it_out_and_hooks_again",
     {"F+", "Q+", "F-", "F+"}, 0, false, kCutOut},
    {"foreign_below_hooks_again_then_off_and_on",
     {"F+", "Q+", "F-", "F+", "Q-", "Q+"}, 25, true, kNoLine},
    {"foreign_below_hooks_again_while_off", {"F+", "Q+", "F-", "Q-", "F+"}, 0,
     false, kCutOut},
    {"foreign_below_hooks_again_while_off_then_on",
     {"F+", "Q+", "F-", "Q-", "F+", "Q+"}, 25, true, kNoLine},
    // G hooked above the filter and was cut out with it: put back on top,
    // the filter still makes no loop when G unhooks and writes it back.
    {"cut_out_with_a_hook_above_it",
     {"F+", "Q+", "G+", "F-", "F+"}, 0, false, kCutOut},
    {"cut_out_with_a_hook_above_it_back_on_top",
     {"F+", "Q+", "G+", "F-", "F+", "Q-", "Q+", "G-"}, 25, true, kNoLine},
};

INSTANTIATE_TEST_SUITE_P(Cases, FilterChainTest, ::testing::ValuesIn(kChainCases),
                         CaseName());

// Unloaded while a foreign hook calls its filter, the plugin leaves the
// chain standing; loaded again, it counts in the same place, and its
// console objects register at once, under the identifier of the module's
// one walk.
TEST_F(PluginTest, LoadAgainTakesUpFilteringInTheSameChain) {
  ASSERT_TRUE(Load());
  RunChainStep("F+");
  ASSERT_TRUE(g_Quellgate.Unload(nullptr, 0));
  EXPECT_EQ(g_pVCR->Hook_recvfrom, &ForeignRecvFrom);
  EXPECT_TRUE(g_bFilterInChain);
  EXPECT_EQ(ReceiveEmptyFrom("192.0.2.20"), 0);

  m_Host.TakeOutput();
  m_Host.m_nRegistrations = 0;
  m_Cvar.m_nIdentifierCalls = 0;
  const int nModuleId = s_nModuleId;
  ASSERT_TRUE(Load());
  EXPECT_EQ(m_Host.TakeOutput(), kFromMemory + kEnable);
  // One by one as they are built, as every object after the walk: the
  // module is the one the console service knows by that identifier.
  EXPECT_EQ(m_Cvar.m_nIdentifierCalls, 0) << "no second walk";
  EXPECT_EQ(nModuleId, s_nModuleId);
  EXPECT_NE(-1, s_nModuleId);
  EXPECT_TRUE(s_bListRegistered);
  EXPECT_EQ(m_Host.m_nRegistrations, 4)
      << "qgat_top, qgat_enable, qgat_status, qgat_version";
  EXPECT_EQ(g_pVCR->Hook_recvfrom, &ForeignRecvFrom);
  g_Scripted.m_nCalls = 0;
  EXPECT_EQ(ReceiveEmptyFrom("192.0.2.20"), 25);
  EXPECT_EQ(g_Scripted.m_nCalls, 1);
  EXPECT_EQ(Status(), std::string(kEnable) + AnotherHookLine("0 s") + kHeader +
                          " 192.0.2.20\t|\t1\n" + kFooter);
}

// Unload after foreign hooks came and went: the filter stays linked only
// while another module's hook may still call it, and otherwise leaves the
// engine's own entry.  The module was pinned at the first install either
// way, and Unload asks for no other pin.
struct UnloadCase {
  const char *pszName;
  std::vector<const char *> steps;  // after Load: as in ChainCase
  bool bStaysLinked;
  RecvFromFn pfnEntryAfter;
};

void PrintTo(const UnloadCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class UnloadChainTest : public PluginTest,
                        public ::testing::WithParamInterface<UnloadCase> {
 protected:
  // A hook service that holds the switch's handler, for a test to see it
  // attached; it outlives TearDown's Unload.
  HoldingHookService m_HoldingHooks;
};

TEST_P(UnloadChainTest, StaysLinkedOnlyUnderALiveForeignHook) {
  const UnloadCase &c = GetParam();
  ASSERT_TRUE(Load());
  for (const char *pszStep : c.steps) RunChainStep(pszStep);
  EXPECT_TRUE(g_Quellgate.Unload(nullptr, 0));
  EXPECT_EQ(1, g_ScriptedPin.m_nCalls);
  EXPECT_EQ(c.pfnEntryAfter, g_pVCR->Hook_recvfrom);
  EXPECT_EQ(c.bStaysLinked, g_bFilterInChain || g_bFilterMayBeHeld);
  EXPECT_EQ(kStays, TailOf(m_Host.TakeOutput(), strlen(kStays)));
}

const UnloadCase kUnloadCases[] = {
    {"alone", {}, false, &ScriptedRecvFrom},
    {"foreign_above", {"F+"}, true, &ForeignRecvFrom},
    {"foreign_above_then_off", {"F+", "Q-"}, true, &ForeignRecvFrom},
    {"foreign_above_unhooked", {"F+", "F-"}, false, &ScriptedRecvFrom},
    // Switched off under the hook, then put back on top as the hook went:
    // nothing calls the filter any more, so it comes out of the entry.
    {"foreign_above_unhooked_after_off", {"F+", "Q-", "F-"}, false,
     &ScriptedRecvFrom},
    // Cut out by a foreign hook below it that hooked again: nothing calls
    // the filter now, yet a hook cut out with it (G) may write it back
    // when it unhooks, so the module stays in memory.
    {"cut_out_and_hooked_again", {"Q-", "F+", "Q+", "F-", "F+"}, true,
     &ForeignRecvFrom},
    {"cut_out_with_a_hook_above_it", {"Q-", "F+", "Q+", "G+", "F-", "F+"}, true,
     &ForeignRecvFrom},
    {"cut_out_then_back_on_top",
     {"Q-", "F+", "Q+", "F-", "F+", "Q-", "Q+"}, true, &ForeignRecvFrom},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnloadChainTest,
                         ::testing::ValuesIn(kUnloadCases), CaseName());

// A filter in the entry may have a receive inside it at any unload, so it
// is never installed without the pin: the Load fails with its one line,
// the entry and the console untouched, nothing printed, and the server
// runs as without the plugin.  The next Load asks again.
TEST_F(UnloadChainTest, LoadFailsWhenTheSystemWillNotPin) {
  g_ScriptedPin.m_bTaken = false;
  m_Cvar.m_nIdentifierCalls = 0;
  m_Host.m_nRegistrations = 0;
  EXPECT_FALSE(Load());
  EXPECT_EQ(kUnpinnedLoadError, m_Error);
  EXPECT_EQ("", m_Host.TakeOutput());
  EXPECT_FALSE(g_bFilterEnabled);
  EXPECT_FALSE(g_bFilterInChain);
  EXPECT_EQ(&ScriptedRecvFrom, g_pVCR->Hook_recvfrom);
  EXPECT_EQ(0, m_Host.m_nRegistrations);
  EXPECT_EQ(0, m_Cvar.m_nIdentifierCalls);
  EXPECT_EQ(0, ReceiveEmptyFrom("192.0.2.7"));

  g_ScriptedPin.m_bTaken = true;
  ASSERT_TRUE(Load());
  EXPECT_EQ(kEnable, m_Host.TakeOutput()) << "the module never ran a filter";
  EXPECT_EQ(2, g_ScriptedPin.m_nCalls);
  EXPECT_EQ(25, ReceiveEmptyFrom("192.0.2.7"));
}

// Unload checks the pin rather than assuming it.  Were it missing while a
// foreign hook calls the filter, closing the library would leave that hook
// calling unmapped code: Unload refuses, says why, and leaves the plugin as
// it was: filter on and counting, switch heard, counts kept.  A later
// Unload that gets the pin goes through.
TEST_F(UnloadChainTest, RefusesWhenThePinIsMissingUnderALiveHook) {
  m_Host.m_pHookService = &m_HoldingHooks;
  ASSERT_TRUE(Load());
  ReceiveEmptyFrom("192.0.2.7");
  RunChainStep("F+");
  m_Host.TakeOutput();

  g_bOwnModulePinned = false;
  g_ScriptedPin.m_bTaken = false;
  char error[256] = "untouched";
  EXPECT_FALSE(g_Quellgate.Unload(error, sizeof error));
  EXPECT_STREQ(kUnpinnedUnloadError, error);
  EXPECT_EQ(2, g_ScriptedPin.m_nCalls);
  EXPECT_EQ(std::string(kDisable) + kEnable, m_Host.TakeOutput());
  EXPECT_TRUE(g_bFilterEnabled);
  EXPECT_EQ(1, m_HoldingHooks.Held()) << "the switch is heard again";
  EXPECT_EQ(&ForeignRecvFrom, g_pVCR->Hook_recvfrom);
  EXPECT_EQ(25, ReceiveEmptyFrom("192.0.2.7"));
  EXPECT_EQ(Status(), std::string(kEnable) + AnotherHookLine("0 s") + kHeader +
                          " 192.0.2.7\t|\t2\n" + kFooter);

  char small[8] = "xxxxxxx";
  EXPECT_FALSE(g_Quellgate.Unload(small, sizeof small));
  EXPECT_STREQ("another", small);
  EXPECT_FALSE(g_Quellgate.Unload(nullptr, 0));

  m_Host.TakeOutput();
  g_ScriptedPin.m_bTaken = true;
  EXPECT_TRUE(g_Quellgate.Unload(error, sizeof error));
  EXPECT_EQ(std::string(kDisable) + kStays, m_Host.TakeOutput());
  EXPECT_EQ(0, m_HoldingHooks.Held());
  EXPECT_FALSE(g_bFilterEnabled);
  EXPECT_TRUE(g_bFilterInChain);
}

// Every life of a module that stays in memory follows one rule.  From a
// fresh module, each order of loads ("L"), failed loads ("X": no console
// service), unloads ("U") and a foreign hook coming and going ("F+", "F-")
// is run, and after each step the host's registrations, the walk, the
// lines, the state line, the table and one empty datagram are what the
// operator expects: the first successful load walks once; every later one
// registers its four objects at once under that walk's identifier; a failed
// load registers and leaves pending nothing; every load starts an empty
// table that counts each datagram once.
class ModuleLivesTest : public PluginTest {
 protected:
  // The module as the system loads it the first time.
  void StartFreshModule() {
    if (m_bLoaded) g_Quellgate.Unload(nullptr, 0);
    m_bLoaded = false;
    g_pVCR->Hook_recvfrom = &ScriptedRecvFrom;
    g_bFilterInChain = false;
    g_bFilterMayBeHeld = false;
    g_bOwnModulePinned = false;
    s_pPendingList = nullptr;
    s_pRegistrar = nullptr;
    s_nModuleId = -1;
    s_bListRegistered = false;
    m_Cvar.m_nIdentifierCalls = 0;
    m_Host.TakeOutput();
  }

  void Step(const std::string &strStep) {
    SCOPED_TRACE(strStep);
    const bool bPinned = g_bOwnModulePinned;
    const std::string strFromMemory = bPinned ? kFromMemory : "";
    const int nWalkedId = s_nModuleId;
    ConCommandBase *pPendingBefore = s_pPendingList;
    m_Host.m_nRegistrations = 0;
    const int nIdentifierCalls = m_Cvar.m_nIdentifierCalls;
    if (strStep == "L") {
      m_Host.m_pConsoleService = &m_Cvar;
      ASSERT_TRUE(Load()) << m_Error;
      m_bLoaded = true;
      EXPECT_EQ(strFromMemory + kEnable, m_Host.TakeOutput());
      EXPECT_EQ(4, m_Host.m_nRegistrations);
      EXPECT_EQ(nIdentifierCalls + (nWalkedId == -1 ? 1 : 0),
                m_Cvar.m_nIdentifierCalls)
          << "one walk per module";
      if (nWalkedId != -1) {
        EXPECT_EQ(nWalkedId, s_nModuleId);
      }
      EXPECT_EQ(1, m_Cvar.m_nIdentifierCalls);
      const std::string strStatus = Status();
      EXPECT_EQ(kEnable, strStatus.substr(0, strlen(kEnable)));
      EXPECT_EQ(std::string(kHeader) + kFooter,
                TailOf(strStatus, strlen(kHeader) + strlen(kFooter)))
          << "a fresh table";
    } else if (strStep == "X") {
      m_Host.m_pConsoleService = nullptr;
      EXPECT_FALSE(Load());
      m_Host.m_pConsoleService = &m_Cvar;
      EXPECT_EQ(strFromMemory + kEnable + kDisable, m_Host.TakeOutput());
      EXPECT_EQ(0, m_Host.m_nRegistrations);
      EXPECT_EQ(nIdentifierCalls, m_Cvar.m_nIdentifierCalls);
      EXPECT_EQ(pPendingBefore, s_pPendingList) << "nothing left pending";
    } else if (strStep == "U") {
      ASSERT_TRUE(g_Quellgate.Unload(nullptr, 0));
      m_bLoaded = false;
      EXPECT_EQ(std::string(kDisable) + kStays, m_Host.TakeOutput());
      EXPECT_EQ(0, m_Host.m_nRegistrations);
    } else {
      RunChainStep(strStep);
    }
    // One empty datagram: counted once while loaded, never otherwise.
    const int nCalls = g_Scripted.m_nCalls;
    const bool bCounting = m_bLoaded;
    EXPECT_EQ(bCounting ? 25 : 0, ReceiveEmptyFrom("192.0.2.30"));
    EXPECT_EQ(nCalls + 1, g_Scripted.m_nCalls) << "the engine's entry once";
    if (bCounting) {
      const auto *pRecord = g_Attackers.Find(PackAddress(192, 0, 2, 30));
      ASSERT_NE(nullptr, pRecord);
      EXPECT_EQ(1u, pRecord->packets);
      ClearAttackers();
    }
  }

  bool m_bLoaded = false;
};

TEST_F(ModuleLivesTest, EveryOrderOfLoadsUnloadsAndFailedLoads) {
  // Every sequence of up to five steps that a host can make: a load only
  // while unloaded, an unload only while loaded.
  std::vector<std::vector<std::string>> orders = {{}};
  for (size_t nFrom = 0, nLength = 0; nLength < 5; ++nLength) {
    const size_t nTo = orders.size();
    for (size_t i = nFrom; i < nTo; ++i) {
      bool bLoaded = false;
      for (const std::string &strStep : orders[i]) {
        if (strStep == "L") bLoaded = true;
        if (strStep == "U") bLoaded = false;
      }
      for (const char *pszStep : {"L", "X", "U"}) {
        if ((pszStep[0] == 'U') != bLoaded) continue;
        std::vector<std::string> next = orders[i];
        next.push_back(pszStep);
        orders.push_back(next);
      }
    }
    nFrom = nTo;
  }
  // The order of a foreign hook above the filter that leaves while the
  // plugin is unloaded, then more lives.
  orders.push_back({"L", "F+", "U", "F-", "L", "U", "L"});
  orders.push_back({"L", "F+", "U", "L", "F-", "U", "L"});
  for (const std::vector<std::string> &order : orders) {
    std::string strName;
    for (const std::string &strStep : order) strName += strStep + " ";
    SCOPED_TRACE(strName);
    StartFreshModule();
    for (const std::string &strStep : order) {
      ASSERT_NO_FATAL_FAILURE(Step(strStep));
    }
  }
  StartFreshModule();
}

// An empty read that finds the filter in the entry is counted, however
// soon after EnableFilter published it: the filter is on before then.  The
// entry sits in a watched page, so the test sees the filter's state at the
// very store that publishes it.
bool s_bOnAtPublish = false;
void NoteFilterStateAtPublish() {
  s_bOnAtPublish = __atomic_load_n(&g_bFilterEnabled, __ATOMIC_RELAXED);
}

TEST_F(PluginTest, TheFilterIsOnBeforeItIsPublished) {
  WatchedPage page;
  ASSERT_NE(nullptr, page.Memory());
  ASSERT_LE(sizeof(VCR_t), page.Size());
  VCR_t *pTable = static_cast<VCR_t *>(page.Memory());
  pTable->Hook_recvfrom = &ScriptedRecvFrom;
  VCR_t *pEngineTable = g_pVCR;
  g_pVCR = pTable;
  g_pHostApi = &m_Host;
  s_bOnAtPublish = false;
  page.Arm(&NoteFilterStateAtPublish);
  EXPECT_TRUE(EnableFilter());
  const bool bFired = page.Fired();
  EXPECT_EQ(&FilteredRecvFrom, pTable->Hook_recvfrom);
  DisableFilter();
  g_pVCR = pEngineTable;
  EXPECT_TRUE(bFired);
  EXPECT_TRUE(s_bOnAtPublish);
}

// Every receive shape that reaches the filter: what it answers, whether it
// counts the sender, and which bytes of the caller's buffer it clears.
TEST_F(PluginTest, FilterAnswersEachReceiveShape) {
  struct Case {
    const char *what;
    int result;       // the saved entry's answer
    int len;          // the caller's buffer length
    bool from;        // the caller passes an address buffer
    int fromlen;      // the address buffer's length
    int expected;     // the filter's answer
    bool counted;     // 192.0.2.20 is in the table afterwards
  } cases[] = {
      {"data passes", 100, 64, true, 16, 100, false},
      {"error passes", -1, 64, true, 16, -1, false},
      {"empty counts", 0, 64, true, 16, 25, true},
      {"exactly 25", 0, 25, true, 16, 25, true},
      {"short buffer gets len", 0, 10, true, 16, 10, true},
      {"zero-length buffer", 0, 0, true, 16, 0, true},
      {"no address buffer", 0, 64, false, 0, 25, false},
      {"address buffer too short", 0, 64, true, 8, 25, false},
      {"larger address buffer", 0, 64, true, 128, 25, true},
  };
  g_pHostApi = &m_Host;
  ASSERT_TRUE(EnableFilter());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClearAttackers();
    ScriptSender("192.0.2.20", c.result);
    char buf[64];
    memset(buf, 0xAB, sizeof buf);
    alignas(sockaddr_in) unsigned char addr[128];
    memset(addr, 0, sizeof addr);
    int nFromLen = c.fromlen;
    int r = g_pVCR->Hook_recvfrom(5, buf, c.len, 0,
                                  c.from ? reinterpret_cast<sockaddr *>(addr)
                                         : nullptr,
                                  c.from ? &nFromLen : nullptr);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(g_Attackers.Size(), c.counted ? 1 : 0);
    if (c.result == 0) {
      for (int i = 0; i < c.expected; ++i) ASSERT_EQ(buf[i], 0) << i;
      for (int i = c.expected; i < 64; ++i)
        ASSERT_EQ(buf[i], static_cast<char>(0xAB)) << i;
    } else {
      EXPECT_EQ(buf[0], static_cast<char>(0xAB)) << "data must pass untouched";
    }
  }
  EXPECT_EQ(g_Scripted.m_nCalls, static_cast<int>(std::size(cases)));
}

TEST_F(PluginTest, ReportListsAddressesInTheOrderFirstSeen) {
  struct Case {
    const char *what;
    std::vector<const char *> senders;
    const char *rows;
  } cases[] = {
      {"empty table", {}, ""},
      {"one sender twice", {"192.0.2.7", "192.0.2.7"}, " 192.0.2.7\t|\t2\n"},
      {"two senders",
       {"192.0.2.7", "192.0.2.8", "192.0.2.8", "192.0.2.8"},
       " 192.0.2.7\t|\t1\n 192.0.2.8\t|\t3\n"},
      {"first seen wins",
       {"192.0.2.8", "192.0.2.7", "192.0.2.8"},
       " 192.0.2.8\t|\t2\n 192.0.2.7\t|\t1\n"},
      {"any address", {"0.0.0.0", "255.255.255.255"},
       " 0.0.0.0\t|\t1\n 255.255.255.255\t|\t1\n"},
  };
  ASSERT_TRUE(Load());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClearAttackers();
    for (const char *sender : c.senders) ASSERT_EQ(ReceiveEmptyFrom(sender), 25);
    EXPECT_EQ(Status(), std::string(kEnable) + kHeader + c.rows + kFooter);
  }
}

TEST_F(PluginTest, ReportShowsTheFilterStateAndKeepsRowsWhileOff) {
  ASSERT_TRUE(Load());
  ReceiveEmptyFrom("192.0.2.7");
  DisableFilter();
  EXPECT_EQ(Status(), std::string(kDisable) + kHeader + " 192.0.2.7\t|\t1\n" +
                          kFooter);
  // The filter is out of the entry: empty reads reach the engine as 0.
  EXPECT_EQ(g_pVCR->Hook_recvfrom, &ScriptedRecvFrom);
  EXPECT_EQ(ReceiveEmptyFrom("192.0.2.7"), 0);
}

TEST_F(PluginTest, ReloadStartsWithAnEmptyTable) {
  ASSERT_TRUE(Load());
  ReceiveEmptyFrom("192.0.2.7");
  g_Quellgate.Unload(nullptr, 0);
  ASSERT_TRUE(Load());
  EXPECT_EQ(Status(), std::string(kEnable) + kHeader + kFooter);
  ReceiveEmptyFrom("192.0.2.7");
  EXPECT_EQ(Status(), std::string(kEnable) + kHeader + " 192.0.2.7\t|\t1\n" +
                          kFooter);
}

TEST_F(PluginTest, CountWrapsToNegativeInTheReport) {
  ASSERT_TRUE(Load());
  ReceiveEmptyFrom("192.0.2.7");
  g_Attackers.Find(PackAddress(192, 0, 2, 7))->packets = 2147483647u;
  ReceiveEmptyFrom("192.0.2.7");
  EXPECT_EQ(Status(), std::string(kEnable) + kHeader +
                          " 192.0.2.7\t|\t-2147483648\n" + kFooter);
}

}  // namespace
