// Fakes of the host's hook service, for tests of the code that attaches
// change-broadcast handlers through it.
//
//  - RefusingHookService refuses every hook, as a host without hooks would:
//    it ends each delegate it is given at once.
//  - HoldingHookService holds the delegates it is given, as the host's
//    service does: each stays until a removal names an equal one, or until
//    the service goes, and is ended with DeleteThis then.  It records the
//    arguments of the last add and of the last removal, and Broadcast calls
//    the held delegates in the order they came.  It allocates nothing (its
//    places are fixed), so that a test that counts or fails heap
//    allocations sees only the code under test.
#ifndef QUELLGATE_TESTS_SUPPORT_HOOK_SERVICES_H_
#define QUELLGATE_TESTS_SUPPORT_HOOK_SERVICES_H_

#include "hooks/change_broadcast_hook.h"
#include "host/ISourceHook.h"

// The names that a test of a change-broadcast handler writes: the results
// a handler answers, and the class that the hook's declaration made.
using SourceHook::META_RES;
using SourceHook::MRES_HANDLED;
using SourceHook::MRES_IGNORED;
using SourceHook::MRES_OVERRIDE;
using SourceHook::MRES_SUPERCEDE;

typedef __SourceHook_FHCls_ICvarCallGlobalChangeCallbacksfalse HookClass;

class RefusingHookService : public SourceHook::ISourceHook {
 public:
  int GetIfaceVersion() override { return SourceHook::SH_IFACE_VERSION; }
  int GetImplVersion() override { return SourceHook::SH_IMPL_VERSION; }
  int AddHook(SourceHook::Plugin, SourceHook::AddHookMode, void *, int,
              SourceHook::HookManagerPubFunc,
              SourceHook::ISHDelegate *handler, bool) override {
    handler->DeleteThis();
    return 0;
  }
  bool RemoveHook(SourceHook::Plugin, void *, int,
                  SourceHook::HookManagerPubFunc, SourceHook::ISHDelegate *,
                  bool) override {
    return false;
  }
  SourceHook::IHookContext *SetupHookLoop(
      SourceHook::IHookManagerInfo *, void *, void *, void **,
      SourceHook::META_RES *, SourceHook::META_RES *, SourceHook::META_RES *,
      const void *, void *) override {
    return nullptr;
  }
  void EndContext(SourceHook::IHookContext *) override {}
};

class HoldingHookService : public RefusingHookService {
 public:
  enum { kCapacity = 8 };

  HoldingHookService() = default;
  ~HoldingHookService() { DropAll(); }
  HoldingHookService(const HoldingHookService &) = delete;
  HoldingHookService &operator=(const HoldingHookService &) = delete;

  // Holds `handler` and answers m_nAddResult; when every place is taken,
  // ends it and answers 0.
  int AddHook(SourceHook::Plugin plug, SourceHook::AddHookMode mode,
              void *iface, int thisptr_offs,
              SourceHook::HookManagerPubFunc myHookMan,
              SourceHook::ISHDelegate *handler, bool post) override {
    ++m_nAddCalls;
    m_AddPlug = plug;
    m_AddMode = mode;
    m_pAddIface = iface;
    m_nAddOffset = thisptr_offs;
    m_pfnAddManager = myHookMan;
    m_bAddPost = post;
    if (m_nHeld == kCapacity) {
      handler->DeleteThis();
      return 0;
    }
    m_pHeld[m_nHeld++] = handler;
    return m_nAddResult;
  }
  // Ends the first held delegate equal to `handler`; false when none is.
  bool RemoveHook(SourceHook::Plugin plug, void *iface, int thisptr_offs,
                  SourceHook::HookManagerPubFunc myHookMan,
                  SourceHook::ISHDelegate *handler, bool post) override {
    ++m_nRemoveCalls;
    m_RemovePlug = plug;
    m_pRemoveIface = iface;
    m_nRemoveOffset = thisptr_offs;
    m_pfnRemoveManager = myHookMan;
    m_bRemovePost = post;
    for (int i = 0; i < m_nHeld; ++i) {
      if (m_pHeld[i]->IsEqual(handler)) {
        m_pHeld[i]->DeleteThis();
        for (int j = i + 1; j < m_nHeld; ++j) m_pHeld[j - 1] = m_pHeld[j];
        m_pHeld[--m_nHeld] = nullptr;
        return true;
      }
    }
    return false;
  }

  // Calls every held delegate of the change broadcast, in order.
  void Broadcast(ConVar *var, const char *pOldValue, float flOldValue) {
    typedef __SourceHook_FHCls_ICvarCallGlobalChangeCallbacksfalse HookClass;
    for (int i = 0; i < m_nHeld; ++i) {
      static_cast<HookClass::IMyDelegate *>(m_pHeld[i])
          ->Call(var, pOldValue, flOldValue);
    }
  }

  // Ends every held delegate.
  void DropAll() {
    while (m_nHeld > 0) {
      m_pHeld[--m_nHeld]->DeleteThis();
      m_pHeld[m_nHeld] = nullptr;
    }
  }
  int Held() const { return m_nHeld; }
  SourceHook::ISHDelegate *HeldAt(int i) const { return m_pHeld[i]; }

  int m_nAddResult = 42;

  int m_nAddCalls = 0;
  SourceHook::Plugin m_AddPlug = -1;
  SourceHook::AddHookMode m_AddMode = SourceHook::Hook_Normal;
  void *m_pAddIface = nullptr;
  int m_nAddOffset = -1;
  SourceHook::HookManagerPubFunc m_pfnAddManager = nullptr;
  bool m_bAddPost = true;

  int m_nRemoveCalls = 0;
  SourceHook::Plugin m_RemovePlug = -1;
  void *m_pRemoveIface = nullptr;
  int m_nRemoveOffset = -1;
  SourceHook::HookManagerPubFunc m_pfnRemoveManager = nullptr;
  bool m_bRemovePost = true;

 private:
  SourceHook::ISHDelegate *m_pHeld[kCapacity] = {};
  int m_nHeld = 0;
};

#endif  // QUELLGATE_TESTS_SUPPORT_HOOK_SERVICES_H_
