// The console controls in-process: the switch variable's transitions, the
// handler's indifference to other variables, and what Load and Unload leave
// behind, against a hook service that runs the attached handlers before
// the console service's own broadcast, as the real one does.
#include <limits.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/convar.h"
#include "hooks/change_broadcast_hook.h"
#include "hooks/host_handles.h"
#include "plugin/controls.h"
#include "plugin/filter.h"
#include "plugin/quellgate.h"
#include "tests/support/console_texts.h"
#include "tests/support/plugin_fixture.h"

namespace {

const char *const kEnable = kEnableMessage;
const char *const kDisable = kDisableMessage;

// The shared holding service; records what the filter was when a handler
// was detached.
class ScriptedHookService : public HoldingHookService {
 public:
  std::vector<bool> m_FilterOnAtRemove;

  bool RemoveHook(SourceHook::Plugin plug, void *iface, int thisptr_offs,
                  SourceHook::HookManagerPubFunc myHookMan,
                  SourceHook::ISHDelegate *handler, bool post) override {
    m_FilterOnAtRemove.push_back(g_bFilterEnabled);
    return HoldingHookService::RemoveHook(plug, iface, thisptr_offs,
                                          myHookMan, handler, post);
  }
};

class HookedCvar : public RecordingCvar {
 public:
  ScriptedHookService *m_pHooks = nullptr;
  void CallGlobalChangeCallbacks(ConVar *var, const char *pOldValue,
                                 float flOldValue) override {
    m_pHooks->Broadcast(var, pOldValue, flOldValue);
    RecordingCvar::CallGlobalChangeCallbacks(var, pOldValue, flOldValue);
  }
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pVCR->Hook_recvfrom = &ScriptedRecvFrom;
    g_pfnPinOwnModule = &ScriptedPinOwnModule;
    m_Cvar.m_pHooks = &m_Hooks;
    m_Host.m_pConsoleService = &m_Cvar;
    m_Host.m_pHookService = &m_Hooks;
  }
  void TearDown() override {
    if (g_pHostApi == nullptr) g_pHostApi = &m_Host;
    g_Quellgate.Unload(nullptr, 0);
    g_pfnPinOwnModule = &PinOwnModule;
  }
  void Set(ConVar *var, const char *text) {
    static_cast<IConVar *>(var)->SetValue(text);
  }

  CaptureHost m_Host;
  HookedCvar m_Cvar;
  ScriptedHookService m_Hooks;
};

TEST_F(ControlsTest, LoadMakesTheControlsAndAttachesTheHandler) {
  char error[64];
  ASSERT_TRUE(g_Quellgate.Load(1, &m_Host, error, sizeof error, false));
  ASSERT_NE(g_pEnableVar, nullptr);
  EXPECT_STREQ(g_pEnableVar->GetName(), "qgat_enable");
  EXPECT_STREQ(g_pEnableVar->GetString(), "1");
  EXPECT_EQ(g_pCVar, &m_Cvar);
  EXPECT_EQ(m_Hooks.Held(), 1);
  EXPECT_FALSE(m_Hooks.m_bAddPost);
  EXPECT_GE(m_Host.m_nRegistrations, 3);
}

// Each step sets "qgat_enable" from the text the step before left.
TEST_F(ControlsTest, SwitchVariableTurnsTheFilterOnlyOnRealChanges) {
  const std::string kOnIsZero = NotPlainNumberLine("on", 0);
  const std::string kBananaIsZero = NotPlainNumberLine("banana", 0);
  const std::string kLong(65, '7');
  struct Step {
    std::string text;
    std::string printed;
    bool filter_on;
  } steps[] = {
      {"1", "", true},         // the same text again
      {"0", kDisable, false},  {"1", kEnable, true},
      {"2", kDisable, false},  {"0", "", false},  // already off
      {"1", kEnable, true},    {"1.0", "", true},  // integer 1, already on
      {"1.5", "", true},       {"-1", kDisable, false},
      // A word reads as 0: the state stays, and the line says so, also for
      // the same text again.
      {"on", kOnIsZero, false},
      {"on", kOnIsZero, false},
      {"1", kEnable, true},
      // From on, the word switches the filter off: the state message, then
      // the line.
      {"banana", kDisable + kBananaIsZero, false},
      {"+1", kEnable, true},   {".5", kDisable, false},
      {"1.", kEnable, true},   {"1.000000", "", true},  // SetValue(float)'s
      {"true", kDisable + NotPlainNumberLine("true", 0), false},
      // Read as 1 by the console, but not as the operator may think.
      {" 1", kEnable + NotPlainNumberLine(" 1", 1), true},
      {"1e0", NotPlainNumberLine("1e0", 1), true},
      {"1 ", NotPlainNumberLine("1 ", 1), true},
      {"", kDisable + NotPlainNumberLine("", 0), false},
      {"-", NotPlainNumberLine("-", 0), false},
      {".", NotPlainNumberLine(".", 0), false},
      {"1.2.3", kEnable + NotPlainNumberLine("1.2.3", 1), true},
      {"--1", kDisable + NotPlainNumberLine("--1", 0), false},
      // A long text is cut in the line, not in the variable.
      {kLong + "x", NotPlainNumberLine(kLong.substr(0, 64) + "...", INT_MIN),
       false},
      {"1", kEnable, true},
  };
  char error[64];
  ASSERT_TRUE(g_Quellgate.Load(1, &m_Host, error, sizeof error, false));
  m_Host.TakeOutput();
  for (const Step &s : steps) {
    SCOPED_TRACE(s.text);
    Set(g_pEnableVar, s.text.c_str());
    EXPECT_EQ(g_pEnableVar->GetString(), s.text);
    EXPECT_EQ(m_Host.TakeOutput(), s.printed);
    EXPECT_EQ(g_bFilterEnabled, s.filter_on);
    EXPECT_EQ(g_pVCR->Hook_recvfrom == &FilteredRecvFrom, s.filter_on);
  }
}

TEST_F(ControlsTest, OtherVariablesAreIgnored) {
  char error[64];
  ASSERT_TRUE(g_Quellgate.Load(1, &m_Host, error, sizeof error, false));
  ConVar other("qgat_other", "1", 0, "");
  m_Host.TakeOutput();
  for (const char *text : {"0", "2", "1"}) {
    Set(&other, text);
    EXPECT_EQ(m_Host.TakeOutput(), "");
    EXPECT_TRUE(g_bFilterEnabled);
  }
  EXPECT_GE(m_Cvar.m_Broadcasts.size(), 3u) << "the service's own broadcast still runs";
}

// A switch that cannot take the pin before it puts the filter in the
// entry leaves the filter off and says why, rather than going quiet while
// the variable reads 1; the next switch that gets the pin turns it on.
TEST_F(ControlsTest, SwitchSaysSoWhenTheSystemWillNotPin) {
  char error[64];
  ASSERT_TRUE(g_Quellgate.Load(1, &m_Host, error, sizeof error, false));
  Set(g_pEnableVar, "0");
  m_Host.TakeOutput();
  g_bOwnModulePinned = false;
  g_ScriptedPin.m_bTaken = false;
  Set(g_pEnableVar, "1");
  EXPECT_EQ(m_Host.TakeOutput(),
            std::string("[-] Quellgate - ") + kUnpinnedLoadError + "\n");
  EXPECT_FALSE(g_bFilterEnabled);
  EXPECT_EQ(g_pVCR->Hook_recvfrom, &ScriptedRecvFrom);

  g_ScriptedPin.m_bTaken = true;
  Set(g_pEnableVar, "0");
  Set(g_pEnableVar, "1");
  EXPECT_EQ(m_Host.TakeOutput(), kEnable);
  EXPECT_TRUE(g_bFilterEnabled);
  EXPECT_EQ(g_pVCR->Hook_recvfrom, &FilteredRecvFrom);
}

TEST_F(ControlsTest, UnloadDetachesTheHandlerBeforeTheFilterGoesOff) {
  char error[64];
  ASSERT_TRUE(g_Quellgate.Load(1, &m_Host, error, sizeof error, false));
  ConVar *pSwitch = g_pEnableVar;
  ASSERT_TRUE(g_Quellgate.Unload(nullptr, 0));
  ASSERT_EQ(m_Hooks.m_FilterOnAtRemove.size(), 1u);
  EXPECT_TRUE(m_Hooks.m_FilterOnAtRemove[0]);
  EXPECT_TRUE(m_Hooks.Held() == 0);
  m_Host.TakeOutput();
  // The variable outlives the plugin's load; changing it does nothing now.
  Set(pSwitch, "0");
  Set(pSwitch, "1");
  EXPECT_EQ(m_Host.TakeOutput(), "");
  EXPECT_EQ(g_pVCR->Hook_recvfrom, &ScriptedRecvFrom);
}

// (That a failed first load registers nothing is shown in a fresh library
// by plugin_registration_test.)
TEST_F(ControlsTest, FailedLoadLeavesNoHookAndNoSwitch) {
  struct Case {
    bool has_cvar;
    bool has_hooks;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case &c : cases) {
    m_Host.m_pConsoleService = c.has_cvar ? &m_Cvar : nullptr;
    m_Host.m_pHookService = c.has_hooks ? &m_Hooks : nullptr;
    ConVar *pSwitchBefore = g_pEnableVar;
    char error[64];
    EXPECT_FALSE(g_Quellgate.Load(1, &m_Host, error, sizeof error, false));
    EXPECT_TRUE(m_Hooks.Held() == 0);
    EXPECT_EQ(g_pEnableVar, pSwitchBefore) << "no switch variable is made";
  }
}

}  // namespace
