// The emulated hook service with the change-broadcast hook glue: real
// virtual tables patched and restored, per-object dispatch on a shared
// table, delegate ownership, handler results and nested hook loops.
#include "emu/host/hook_service.h"

#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "emu/platform/memory_protection.h"
#include "gtest/gtest.h"
#include "hooks/bound_callback.h"
#include "hooks/change_broadcast_hook.h"
#include "hooks/host_handles.h"
#include "host/ICvar.h"
#include "tests/support/hook_services.h"
#include "tests/support/null_cvar.h"

namespace {

std::vector<std::string> g_Events;

// A console service whose own broadcast only records that it ran.
class TestCvar : public NullCvar {
 public:
  explicit TestCvar(std::string name) : m_Name(std::move(name)) {}
  void CallGlobalChangeCallbacks(ConVar *, const char *pOldValue,
                                 float) override {
    g_Events.push_back(m_Name + ":own:" + pOldValue);
  }

  std::string m_Name;
};

// Calls through the table as the engine does; the volatile read keeps the
// compiler from calling the implementation directly.
void Broadcast(ICvar *cvar, const char *pOldValue) {
  // The value is held in a volatile pointer so the call has to go through whatever the object's
  // table holds at that moment, patched or not.
  ICvar *volatile target = cvar;
  target->CallGlobalChangeCallbacks(nullptr, pOldValue, 0.0f);
}

// Reads the table pointer stored at the start of the object and returns the address of entry slot.
// The tests use slot 10 because it is the slot the glue's manager reports for the change
// broadcast.
void **TableEntry(ICvar *cvar, int slot) {
  return *reinterpret_cast<void ***>(cvar) + slot;
}

// This is the first entry of the glue instance's own table, which is the glue's hook function. A
// patched entry holds exactly this address while the glue is installed there.
void *HookFunction() {
  return (*reinterpret_cast<void ***>(&HookClass::s_Instance))[0];
}


// The two free functions differ only in their tag, so their bindings compare unequal and a removal
// with the wrong one finds no match.
void PreHandler(ConVar *, const char *pOldValue, float) {
  g_Events.push_back(std::string("pre:") + pOldValue);
}
void PostHandler(ConVar *, const char *pOldValue, float) {
  g_Events.push_back(std::string("post:") + pOldValue);
}

// How often each scripted delegate was ended, by key.
std::map<int, int> g_Deletions;

// A delegate that runs a script and counts its own end.
class ScriptDelegate final : public HookClass::IMyDelegate {
 public:
  // An empty body is allowed. Call then does nothing, which suits delegates that only need to be
  // counted when they are ended.
  typedef std::function<void(const char *pOldValue)> Body;
  // The key alone is the delegate's identity, so a stack probe with the same key and no body
  // matches a stored delegate on removal.
  ScriptDelegate(int key, Body body) : m_nKey(key), m_Body(std::move(body)) {}
  // Only keys are compared, and the other delegate is read as a ScriptDelegate.
  bool IsEqual(SourceHook::ISHDelegate *other) override {
    return m_nKey == static_cast<ScriptDelegate *>(other)->m_nKey;
  }
  // The key is counted before the object is freed, so g_Deletions still shows how many times each
  // delegate was ended after it is gone.
  void DeleteThis() override {
    ++g_Deletions[m_nKey];
    delete this;
  }
  void Call(ConVar *, const char *pOldValue, float) override {
    if (m_Body) m_Body(pOldValue);
  }

 private:
  int m_nKey;
  Body m_Body;
};

// A nonzero answer is a refusal. The add then fails with 0, and the delegate must be ended at
// once.
int RefusingManager(bool, SourceHook::IHookManagerInfo *) { return 1; }

int g_nSilentManagerCalls = 0;
// The manager accepts but never calls SetInfo. The count shows the service asks it once and then
// calls it again to let it go.
int SilentManager(bool, SourceHook::IHookManagerInfo *) {
  ++g_nSilentManagerCalls;
  return 0;  // accepts, but describes nothing
}

// A second hook manager for the same operation, as another module's copy
// of the glue would be: its own manager-info object and hook function.
SourceHook::IHookManagerInfo *g_pSecondInfo = nullptr;

// Entered from the table, so with the member convention.
void QG_THISCALL SecondHookFunc(void *receiver, ConVar *var,
                                const char *pOldValue, float flOldValue) {
  // This is the same table slot that SecondManager reports, found through the receiver's own table
  // pointer.
  void *entry = *static_cast<void ***>(receiver) + 10;
  // The three result words live in this frame and start at IGNORED. The service writes through
  // pointers to them while handlers run.
  META_RES status = MRES_IGNORED, prev = MRES_IGNORED, cur = MRES_IGNORED;
  void *original = nullptr;
  // The service fills original with what the entry held before this manager was linked. When the
  // first glue is also hooked there, that is the glue's hook function, so the events read second,
  // first, then the object's own broadcast.
  SourceHook::IHookContext *context = g_pHookService->SetupHookLoop(
      g_pSecondInfo, entry, receiver, &original, &status, &prev, &cur,
      nullptr, nullptr);
  // Pre-handlers are called until the first null from GetNext.
  while (SourceHook::ISHDelegate *next = context->GetNext()) {
    static_cast<HookClass::IMyDelegate *>(next)->Call(var, pOldValue,
                                                      flOldValue);
  }
  // When a pre-handler superseded the call, the original is skipped.
  if (context->ShouldCallOrig()) {
    reinterpret_cast<void(QG_THISCALL *)(void *, ConVar *, const char *,
                                         float)>(original)(receiver, var,
                                                           pOldValue,
                                                           flOldValue);
  }
  // Anything after the first null is fetched and never called, so this manager runs no
  // post-handlers.
  while (context->GetNext() != nullptr) {
  }
  // Each SetupHookLoop is paired with one EndContext on the same context.
  g_pHookService->EndContext(context);
}

// This one-entry table is handed over as the hook function's entry, in the same form as the glue's
// table.
void *g_SecondHookTable[1] = {reinterpret_cast<void *>(&SecondHookFunc)};

// The info is kept only when store is set. Because g_pSecondInfo is null after each removal,
// letting go must come as a store with a null info.
int SecondManager(bool store, SourceHook::IHookManagerInfo *info) {
  if (store) g_pSecondInfo = info;
  if (info != nullptr) {
    // Version 1, offset 0, slot 10 and the glue's own prototype make this manager describe the
    // same operation as the glue.
    info->SetInfo(1, 0, 10, const_cast<SourceHook::ProtoInfo *>(
                                &HookClass::s_Proto),
                  g_SecondHookTable);
  }
  return 0;
}

class HookServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both globals are read by the glue at call time: the service pointer by its hook manager and
    // hook function, and the plugin id by its add and remove.
    g_pHookService = &m_Service;
    g_PluginId = 1;
    g_Events.clear();
    g_Deletions.clear();
  }
  // g_pHookService stays set: the service's destructor still talks to the
  // glue's hook manager, which asks the service for its versions.

  // Attaches a scripted delegate through the glue's hook manager.
  int Attach(SourceHook::Plugin plug, ICvar *cvar, int key, bool post,
             ScriptDelegate::Body body) {
    // The glue's add function is bypassed so a ScriptDelegate can be stored directly. The service
    // owns it from here, and a return of 0 means it was refused.
    return m_Service.AddHook(plug, SourceHook::Hook_Normal, cvar, 0,
                             &HookClass::HookManagerEntry,
                             new ScriptDelegate(key, std::move(body)), post);
  }
  bool Detach(SourceHook::Plugin plug, ICvar *cvar, int key, bool post) {
    // The probe lives on the stack. It is only compared and must never be ended, so its key never
    // shows up in g_Deletions from a Detach.
    ScriptDelegate probe(key, nullptr);
    return m_Service.RemoveHook(plug, cvar, 0, &HookClass::HookManagerEntry,
                                &probe, post);
  }
  ScriptDelegate::Body Log(std::string name) {
    // The event has the form "name:old", for example Log("a-pre") called with "y" gives "a-pre:y".
    return [name](const char *old) { g_Events.push_back(name + ":" + old); };
  }

  CHookService m_Service;
  // m_A and m_B are objects of one class, so they share a single table and one patched entry
  // serves both.
  TestCvar m_A{"a"};
  TestCvar m_B{"b"};
};

TEST_F(HookServiceTest, ReportsVersionFive) {
  EXPECT_EQ(5, m_Service.GetIfaceVersion());
  EXPECT_EQ(5, m_Service.GetImplVersion());
}

TEST_F(HookServiceTest, PatchesTheRealTableAndRestoresIt) {
  void **entry = TableEntry(&m_A, 10);
  void *original = *entry;
  int nAccess = QgPageAccess(entry);
  // The page must be readable but not writable before and after patching, so the service has to
  // lift the protection and put the same access back.
  ASSERT_NE(-1, nAccess);
  ASSERT_EQ(0, nAccess & kQgPageWrite)
      << "tables are read-only after relocation";

  ASSERT_NE(0, AddChangeBroadcastHook(&m_A, 0, false,
                                      BindFreeFunction(&PreHandler)));
  // After the add the real entry points at the glue's hook function, and the page protection is
  // unchanged.
  EXPECT_EQ(HookFunction(), *entry);
  EXPECT_EQ(nAccess, QgPageAccess(entry));
  EXPECT_NE(nullptr, HookClass::s_pManagerInfo);

  Broadcast(&m_A, "1");
  // The pre-handler runs before the object's own broadcast.
  EXPECT_EQ((std::vector<std::string>{"pre:1", "a:own:1"}), g_Events);

  EXPECT_TRUE(RemoveChangeBroadcastHook(&m_A, false,
                                        BindFreeFunction(&PreHandler)));
  EXPECT_EQ(original, *entry);
  EXPECT_EQ(nAccess, QgPageAccess(entry));
  EXPECT_EQ(nullptr, HookClass::s_pManagerInfo);  // the manager was told
  // Removing the only hook also empties the service.
  EXPECT_EQ(0u, m_Service.CountHooks());

  g_Events.clear();
  Broadcast(&m_A, "2");
  // Once the entry is restored, only the object's own broadcast runs.
  EXPECT_EQ((std::vector<std::string>{"a:own:2"}), g_Events);
}

TEST_F(HookServiceTest, RemoveMatchesPluginSideAndEquality) {
  ASSERT_NE(0, AddChangeBroadcastHook(&m_A, 0, false,
                                      BindFreeFunction(&PreHandler)));
  // Each mismatch, whether in handler, side, object or plugin, makes the removal fail and leaves
  // the one hook in place.
  EXPECT_FALSE(RemoveChangeBroadcastHook(&m_A, false,
                                         BindFreeFunction(&PostHandler)));
  EXPECT_FALSE(RemoveChangeBroadcastHook(&m_A, true,
                                         BindFreeFunction(&PreHandler)));
  EXPECT_FALSE(RemoveChangeBroadcastHook(&m_B, false,
                                         BindFreeFunction(&PreHandler)));
  // The plugin id is read when the glue's remove runs, so switching it here is enough to make that
  // removal come from another plugin.
  g_PluginId = 2;
  EXPECT_FALSE(RemoveChangeBroadcastHook(&m_A, false,
                                         BindFreeFunction(&PreHandler)));
  g_PluginId = 1;
  EXPECT_EQ(1u, m_Service.CountHooks());
  EXPECT_TRUE(RemoveChangeBroadcastHook(&m_A, false,
                                        BindFreeFunction(&PreHandler)));
  EXPECT_FALSE(RemoveChangeBroadcastHook(&m_A, false,
                                         BindFreeFunction(&PreHandler)));
}

TEST_F(HookServiceTest, SharedTableDispatchesOnlyTheReceiversHandlers) {
  void **entry = TableEntry(&m_A, 10);
  ASSERT_EQ(entry, TableEntry(&m_B, 10));  // one class, one table
  void *original = *entry;

  ASSERT_NE(0, Attach(1, &m_A, 1, false, Log("a-pre")));
  // m_B goes through the patched shared entry but has no handlers, so only its own broadcast runs.
  Broadcast(&m_B, "x");
  EXPECT_EQ((std::vector<std::string>{"b:own:x"}), g_Events);

  ASSERT_NE(0, Attach(1, &m_B, 2, true, Log("b-post")));
  g_Events.clear();
  Broadcast(&m_A, "y");
  Broadcast(&m_B, "z");
  // Trace: for m_A the pre-handler runs, then its own broadcast. For m_B its own broadcast runs,
  // then its post-handler. Neither object sees the other's handlers.
  EXPECT_EQ((std::vector<std::string>{"a-pre:y", "a:own:y", "b:own:z",
                                      "b-post:z"}),
            g_Events);

  // The table stays patched while any object of the class is hooked.
  ASSERT_TRUE(Detach(1, &m_A, 1, false));
  EXPECT_EQ(HookFunction(), *entry);
  g_Events.clear();
  Broadcast(&m_A, "w");
  // m_A still enters through the patched entry, but nothing is left for it except its own
  // broadcast.
  EXPECT_EQ((std::vector<std::string>{"a:own:w"}), g_Events);

  ASSERT_TRUE(Detach(1, &m_B, 2, true));
  // With the last hook on the class gone, the entry gets its original value back.
  EXPECT_EQ(original, *entry);
}

TEST_F(HookServiceTest, EachDelegateIsEndedExactlyOnce) {
  // Added and removed by an equal probe; the probe is never ended.
  ASSERT_NE(0, Attach(1, &m_A, 1, false, nullptr));
  ASSERT_TRUE(Detach(1, &m_A, 1, false));
  // The stored delegate is ended once by the removal, and the probe never is.
  EXPECT_EQ(1, g_Deletions[1]);

  // Refused adds end the delegate at once.
  EXPECT_EQ(0, m_Service.AddHook(1, static_cast<SourceHook::AddHookMode>(1),
                                 &m_A, 0, &HookClass::HookManagerEntry,
                                 new ScriptDelegate(2, nullptr), false));
  // A null interface is refused.
  EXPECT_EQ(0, m_Service.AddHook(1, SourceHook::Hook_Normal, nullptr, 0,
                                 &HookClass::HookManagerEntry,
                                 new ScriptDelegate(3, nullptr), false));
  // A manager that refuses is refused in turn.
  EXPECT_EQ(0, m_Service.AddHook(1, SourceHook::Hook_Normal, &m_A, 0,
                                 &RefusingManager,
                                 new ScriptDelegate(4, nullptr), false));
  g_nSilentManagerCalls = 0;
  // A manager that describes nothing is refused as well.
  EXPECT_EQ(0, m_Service.AddHook(1, SourceHook::Hook_Normal, &m_A, 0,
                                 &SilentManager,
                                 new ScriptDelegate(5, nullptr), false));
  EXPECT_EQ(2, g_nSilentManagerCalls);  // asked, then told to let go
  // Every refused delegate, keys 2 to 5, was ended exactly once.
  for (int key = 2; key <= 5; ++key) EXPECT_EQ(1, g_Deletions[key]) << key;

  // The service ends what is left when it goes.
  {
    CHookService service;
    // The global pointer is switched because the glue's manager asks the global service for its
    // versions, including while this service is being destroyed.
    g_pHookService = &service;
    ASSERT_NE(0, service.AddHook(1, SourceHook::Hook_Normal, &m_A, 0,
                                 &HookClass::HookManagerEntry,
                                 new ScriptDelegate(6, nullptr), false));
    // A hook that is still held is not ended while its service lives.
    EXPECT_EQ(0, g_Deletions[6]);
  }
  // The pointer must be restored before m_Service is used again or destroyed.
  g_pHookService = &m_Service;
  // Destroying the second service ended the delegate it still held.
  EXPECT_EQ(1, g_Deletions[6]);
  EXPECT_EQ(0u, m_Service.CountHooks());
}

TEST_F(HookServiceTest, RemovePluginHooksDropsOnlyThatPlugin) {
  void *original = *TableEntry(&m_A, 10);
  ASSERT_NE(0, Attach(1, &m_A, 1, false, Log("p1-a")));
  ASSERT_NE(0, Attach(1, &m_B, 2, true, Log("p1-b")));
  ASSERT_NE(0, Attach(2, &m_A, 3, false, Log("p2-a")));

  // Plugin 1's two delegates are ended, and plugin 2's delegate on the same object is kept.
  m_Service.RemovePluginHooks(1);
  EXPECT_EQ(1, g_Deletions[1]);
  EXPECT_EQ(1, g_Deletions[2]);
  EXPECT_EQ(0, g_Deletions[3]);
  EXPECT_EQ(1u, m_Service.CountHooks());
  Broadcast(&m_A, "1");
  Broadcast(&m_B, "2");
  // Only plugin 2's pre-handler is left, on m_A. m_B's post-handler is gone with plugin 1.
  EXPECT_EQ((std::vector<std::string>{"p2-a:1", "a:own:1", "b:own:2"}),
            g_Events);

  m_Service.RemovePluginHooks(2);
  EXPECT_EQ(1, g_Deletions[3]);
  // Dropping the last plugin also unpatches the entry and clears the glue's manager info.
  EXPECT_EQ(original, *TableEntry(&m_A, 10));
  EXPECT_EQ(nullptr, HookClass::s_pManagerInfo);
}

TEST_F(HookServiceTest, HandlerMayRemoveHooksWhileTheLoopRuns) {
  void *original = *TableEntry(&m_A, 10);
  ASSERT_NE(0, Attach(1, &m_A, 1, false, [this](const char *old) {
    // The handler detaches the delegate that is running and the one queued after it.
    g_Events.push_back(std::string("first:") + old);
    // Removes itself and the handler after it, the last hooks there are.
    EXPECT_TRUE(Detach(1, &m_A, 1, false));
    EXPECT_TRUE(Detach(1, &m_A, 2, false));
    EXPECT_EQ(0, g_Deletions[1]);  // still running: not ended yet
  }));
  ASSERT_NE(0, Attach(1, &m_A, 2, false, Log("second")));

  Broadcast(&m_A, "1");
  // Handler 2 was removed before its turn, so it never runs, but the own broadcast still does.
  EXPECT_EQ((std::vector<std::string>{"first:1", "a:own:1"}), g_Events);
  // Both delegates are ended only after the loop has finished.
  EXPECT_EQ(1, g_Deletions[1]);
  EXPECT_EQ(1, g_Deletions[2]);
  EXPECT_EQ(original, *TableEntry(&m_A, 10));
}

TEST_F(HookServiceTest, HandlersReportResultsThroughTheService) {
  EXPECT_FALSE(m_Service.SetResult(MRES_HANDLED));  // no loop runs

  std::vector<META_RES> seenPrev, seenStatus;
  // Each body records the previous result and the status, then reports its own result. With
  // SetResult outside a loop returning false, the EXPECT also shows a loop is running.
  auto observe = [&](META_RES result) {
    return [&, result](const char *) {
      seenPrev.push_back(m_Service.GetPrevResult());
      seenStatus.push_back(m_Service.GetStatus());
      EXPECT_TRUE(m_Service.SetResult(result));
    };
  };
  ASSERT_NE(0, Attach(1, &m_A, 1, false, observe(MRES_OVERRIDE)));
  ASSERT_NE(0, Attach(1, &m_A, 2, false, observe(MRES_SUPERCEDE)));
  ASSERT_NE(0, Attach(1, &m_A, 3, false, observe(MRES_HANDLED)));
  // Keys 1 to 3 are pre-handlers in order, and key 4 is the only post-handler.
  ASSERT_NE(0, Attach(1, &m_A, 4, true, observe(MRES_IGNORED)));

  Broadcast(&m_A, "1");
  EXPECT_TRUE(g_Events.empty()) << "superseded: the own broadcast is skipped";
  // Trace: the previous results go OVERRIDE, then SUPERCEDE. The post side starts again from
  // IGNORED. The status only rises: after OVERRIDE comes SUPERCEDE, the later HANDLED does not
  // lower it, and the post-handler sees SUPERCEDE.
  EXPECT_EQ((std::vector<META_RES>{MRES_IGNORED, MRES_OVERRIDE,
                                   MRES_SUPERCEDE, MRES_IGNORED}),
            seenPrev);
  EXPECT_EQ((std::vector<META_RES>{MRES_IGNORED, MRES_OVERRIDE,
                                   MRES_SUPERCEDE, MRES_SUPERCEDE}),
            seenStatus);
}

TEST_F(HookServiceTest, NestedLoopsKeepTheirOwnResults) {
  ASSERT_NE(0, Attach(1, &m_A, 1, false, [this](const char *old) {
    g_Events.push_back(std::string("h1:") + old);
    // The inner broadcast runs a complete nested loop before this handler reports HANDLED for the
    // outer one.
    if (strcmp(old, "outer") == 0) Broadcast(&m_A, "inner");
    m_Service.SetResult(MRES_HANDLED);
  }));
  ASSERT_NE(0, Attach(1, &m_A, 2, false, [this](const char *old) {
    g_Events.push_back(std::string("h2:") + old + ":prev" +
                       std::to_string(m_Service.GetPrevResult()));
    // Trace: in the inner loop h2 sees prev 1, the value of HANDLED, then supersedes, so the inner
    // own broadcast is skipped. In the outer loop h2 also sees prev 1 and does not supersede, so
    // only "a:own:outer" appears.
    if (strcmp(old, "inner") == 0) m_Service.SetResult(MRES_SUPERCEDE);
  }));

  Broadcast(&m_A, "outer");
  EXPECT_EQ((std::vector<std::string>{"h1:outer", "h1:inner", "h2:inner:prev1",
                                      "h2:outer:prev1", "a:own:outer"}),
            g_Events);
}

TEST_F(HookServiceTest, TwoManagersOnOneEntryUnlinkInEitherOrder) {
  void **entry = TableEntry(&m_A, 10);
  void *original = *entry;
  // Both removal orders run on the same object, so after the first pass everything must be fully
  // restored or the second pass fails.
  for (bool bFirstGoesFirst : {true, false}) {
    ASSERT_NE(0, Attach(1, &m_A, 1, false, Log("first")));
    ASSERT_NE(0, m_Service.AddHook(1, SourceHook::Hook_Normal, &m_A, 0,
                                   &SecondManager,
                                   new ScriptDelegate(2, Log("second")),
                                   false));
    // The second manager's hook function now sits in the entry, in front of the glue's hook
    // function.
    EXPECT_EQ(reinterpret_cast<void *>(&SecondHookFunc), *entry);
    g_Events.clear();
    Broadcast(&m_A, "x");
    // The second manager's loop runs first. Its original is the glue's hook function, which runs
    // "first" and then the own broadcast.
    EXPECT_EQ((std::vector<std::string>{"second:x", "first:x", "a:own:x"}),
              g_Events);

    // Removals through SecondManager match the stored delegate by key 2.
    ScriptDelegate probe(2, nullptr);
    if (bFirstGoesFirst) {
      ASSERT_TRUE(Detach(1, &m_A, 1, false));
    } else {
      ASSERT_TRUE(m_Service.RemoveHook(1, &m_A, 0, &SecondManager, &probe,
                                       false));
    }
    g_Events.clear();
    Broadcast(&m_A, "y");
    // Whichever manager is removed, the other still chains to the own broadcast.
    EXPECT_EQ((std::vector<std::string>{
                  bFirstGoesFirst ? "second:y" : "first:y", "a:own:y"}),
              g_Events);

    if (bFirstGoesFirst) {
      ASSERT_TRUE(m_Service.RemoveHook(1, &m_A, 0, &SecondManager, &probe,
                                       false));
    } else {
      ASSERT_TRUE(Detach(1, &m_A, 1, false));
    }
    // After both removals the entry holds its starting value, and both managers have been told to
    // let go.
    EXPECT_EQ(original, *entry);
    EXPECT_EQ(nullptr, g_pSecondInfo);
    EXPECT_EQ(nullptr, HookClass::s_pManagerInfo);
  }
}

}  // namespace
