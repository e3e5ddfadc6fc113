// The fakes keep no state beyond what hooking needs; what they are asked
// goes to g_HostLog.  They are constant-initialised globals: no C runtime
// runs constructors here.
#include "tests/abi/fake_host.h"

using SourceHook::IHookContext;
using SourceHook::IHookManagerInfo;
using SourceHook::ISHDelegate;
using SourceHook::ISourceHook;
using SourceHook::META_RES;
using SourceMM::ISmmAPI;
using SourceMM::ISmmPlugin;
using SourceMM::PluginId;

// Zero at start as a static, and brought back to zero by ResetHostLog; every fake below only adds
// to it or overwrites its fields.
HostLog g_HostLog;
CTextBuffer g_Console;

// A whole-struct clear is enough because HostLog is plain data; the console text is emptied
// through its own Clear. The receive script is not touched, so a scripted answer outlives a reset.
void ResetHostLog() {
  __builtin_memset(&g_HostLog, 0, sizeof(g_HostLog));
  g_Console.Clear();
}

namespace {

const char kCvarInterface[] = "VEngineCvar007";

// False until SetEngineHasCvar(true), so by default the engine factory answers null for the
// console service.
bool s_bEngineHasCvar;

// Copies at most nSize - 1 characters and always terminates, so nSize must be at least 1; a null
// source gives an empty text. For example, nSize 4 and "abcdef" give "abc".
void CopyText(char *pszDest, size_t nSize, const char *pszSrc) {
  size_t n = 0;
  for (; pszSrc != nullptr && pszSrc[n] != '\0' && n + 1 < nSize; ++n) {
    pszDest[n] = pszSrc[n];
  }
  pszDest[n] = '\0';
}

// Each operation only counts its call in g_HostLog. Every lookup answers null, so a loading copy
// of the library finds no other copy and no variable.
class CFakeCvar final : public ICvar {
 public:
  int AllocateDLLIdentifier() override {
    ++g_HostLog.m_nAllocateIdentifier;
    return kModuleId;
  }
  void RegisterConCommand(ConCommandBase *pCommandBase) override {
    ++g_HostLog.m_nRegisterConCommand;
  }
  void UnregisterConCommand(ConCommandBase *pCommandBase) override {
    ++g_HostLog.m_nOtherCvarCalls;
  }
  void UnregisterConCommands(int id) override { ++g_HostLog.m_nOtherCvarCalls; }
  // The name is kept truncated to 31 characters, the size of m_szFindCommandBase less its
  // terminator.
  ConCommandBase *FindCommandBase(const char *name) override {
    ++g_HostLog.m_nFindCommandBase;
    CopyText(g_HostLog.m_szFindCommandBase, sizeof(g_HostLog.m_szFindCommandBase),
             name);
    return nullptr;
  }
  ConVar *FindVar(const char *var_name) override {
    ++g_HostLog.m_nOtherCvarCalls;
    return nullptr;
  }
  ConCommand *FindCommand(const char *name) override {
    ++g_HostLog.m_nOtherCvarCalls;
    return nullptr;
  }
  ConCommandBase *GetCommand(int index) override {
    ++g_HostLog.m_nOtherCvarCalls;
    return nullptr;
  }
  void InstallGlobalChangeCallback(FnChangeCallback callback) override {
    ++g_HostLog.m_nOtherCvarCalls;
  }
  void RemoveGlobalChangeCallback(FnChangeCallback callback) override {
    ++g_HostLog.m_nOtherCvarCalls;
  }
  // The service's own broadcast: what the hook passes on after the
  // handlers.  The old text lives only for the call, so it is copied.
  void CallGlobalChangeCallbacks(ConVar *var, const char *pOldValue,
                                 float flOldValue) override {
    ++g_HostLog.m_nBroadcasts;
    g_HostLog.m_pBroadcastVar = var;
    CopyText(g_HostLog.m_szBroadcastOld, sizeof(g_HostLog.m_szBroadcastOld),
             pOldValue);
    g_HostLog.m_flBroadcastOld = flOldValue;
  }
};

// Initialised at compile time, so its table pointer is in place with no constructor run;
// InstallWritableCvarTable later points it at s_apCvarTable.
constinit CFakeCvar s_Cvar;
// The writable copy that the hook service patches, beside the entries as they were when copied,
// for checks after RemoveHook.
void *s_apCvarTable[kCvarSlots];
void *s_apCvarOriginalTable[kCvarSlots];

// pReturnCode is never written.
void *EngineFactory(const char *pszName, int *pReturnCode) {
  if (s_bEngineHasCvar && TextEquals(pszName, kCvarInterface)) {
    return static_cast<ICvar *>(&s_Cvar);
  }
  return nullptr;
}

// Only records the description; AddHook reads the table offset, slot and hook function entry back
// out of g_HostLog after asking the manager.
class CFakeManagerInfo final : public IHookManagerInfo {
 public:
  void SetInfo(int hookman_version, int vtbloffs, int vtblidx,
               SourceHook::ProtoInfo *proto, void *hookfunc_vfnptr) override {
    ++g_HostLog.m_nSetInfo;
    g_HostLog.m_nHookManagerVersion = hookman_version;
    g_HostLog.m_nTableOffset = vtbloffs;
    g_HostLog.m_nSlot = vtblidx;
    g_HostLog.m_pProto = proto;
    g_HostLog.m_pHookFunctionEntry = hookfunc_vfnptr;
  }
};

constinit CFakeManagerInfo s_ManagerInfo;

// One run of the handlers: the pre-handler (if one is attached), null, no
// post-handler, null.
class CFakeHookContext final : public IHookContext {
 public:
  // With a handler the items are handler, null, null; without one they are null, null. GetNext
  // then answers them in order and null past the end.
  void Begin(ISHDelegate *pHandler) {
    m_nItems = 0;
    m_nNext = 0;
    if (pHandler != nullptr) m_apItems[m_nItems++] = pHandler;
    m_apItems[m_nItems++] = nullptr;
    m_apItems[m_nItems++] = nullptr;
  }
  ISHDelegate *GetNext() override {
    ++g_HostLog.m_nGetNext;
    return m_nNext < m_nItems ? m_apItems[m_nNext++] : nullptr;
  }
  // Always true, so the hooked call always goes on to the original entry.
  bool ShouldCallOrig() override {
    ++g_HostLog.m_nShouldCallOrig;
    return true;
  }

 private:
  ISHDelegate *m_apItems[3] = {};
  int m_nItems = 0;
  int m_nNext = 0;
};

constinit CFakeHookContext s_HookContext;

class CFakeHookService final : public ISourceHook {
 public:
  int GetIfaceVersion() override {
    ++g_HostLog.m_nVersionQueries;
    return 5;
  }
  int GetImplVersion() override {
    ++g_HostLog.m_nVersionQueries;
    return 5;
  }

  // The arguments are recorded even when the hook is refused. The manager must answer 0 and must
  // have called SetInfo during this call, else nothing is hooked. The table pointer lies at iface
  // + thisptr_offs + the reported offset, and the entry at the reported slot is replaced by the
  // function that m_pHookFunctionEntry points to, so the writable table must be installed first.
  int AddHook(SourceHook::Plugin plug, SourceHook::AddHookMode mode,
              void *iface, int thisptr_offs,
              SourceHook::HookManagerPubFunc myHookMan, ISHDelegate *handler,
              bool post) override {
    ++g_HostLog.m_nAddHook;
    g_HostLog.m_nAddHookPlugin = plug;
    g_HostLog.m_nAddHookMode = mode;
    g_HostLog.m_pAddHookIface = iface;
    g_HostLog.m_nAddHookThisOffset = thisptr_offs;
    g_HostLog.m_bAddHookPost = post;
    // A second AddHook while a handler is held is refused before the manager is asked.
    if (m_pHandler != nullptr) return 0;  // one hook is all this host keeps
    int nSetInfoBefore = g_HostLog.m_nSetInfo;
    g_HostLog.m_nManagerAnswer = myHookMan(true, &s_ManagerInfo);
    if (g_HostLog.m_nManagerAnswer != 0 ||
        g_HostLog.m_nSetInfo == nSetInfoBefore) {
      return 0;
    }
    void **pTable = *reinterpret_cast<void ***>(
        static_cast<char *>(iface) + thisptr_offs + g_HostLog.m_nTableOffset);
    m_ppHookedEntry = &pTable[g_HostLog.m_nSlot];
    m_pOriginal = *m_ppHookedEntry;
    *m_ppHookedEntry = *static_cast<void **>(g_HostLog.m_pHookFunctionEntry);
    m_pfnManager = myHookMan;
    m_pIface = iface;
    m_pHandler = handler;
    return 1;
  }

  // A removal matches only the held handler with the same manager and interface; thisptr_offs and
  // post are recorded but not compared. On a match the original entry goes back, the handler
  // deletes itself, and the manager is called with (true, null).
  bool RemoveHook(SourceHook::Plugin plug, void *iface, int thisptr_offs,
                  SourceHook::HookManagerPubFunc myHookMan,
                  ISHDelegate *handler, bool post) override {
    ++g_HostLog.m_nRemoveHook;
    g_HostLog.m_nRemoveHookPlugin = plug;
    g_HostLog.m_pRemoveHookIface = iface;
    g_HostLog.m_nRemoveHookThisOffset = thisptr_offs;
    g_HostLog.m_bRemoveHookSameManager = myHookMan == m_pfnManager;
    g_HostLog.m_bRemoveHookPost = post;
    if (m_pHandler == nullptr || myHookMan != m_pfnManager ||
        iface != m_pIface || !m_pHandler->IsEqual(handler)) {
      return false;
    }
    g_HostLog.m_bRemoveHookMatched = true;
    *m_ppHookedEntry = m_pOriginal;
    m_pHandler->DeleteThis();
    m_pHandler = nullptr;
    g_HostLog.m_nReleaseAnswer = myHookMan(true, nullptr);
    return true;
  }

  // The original entry goes back through origCallAddr, so the hook function can call it after the
  // handlers, and the shared context starts a new run with whichever handler is held, possibly
  // none.
  IHookContext *SetupHookLoop(IHookManagerInfo *hi, void *vfnptr,
                              void *thisptr, void **origCallAddr,
                              META_RES *statusPtr, META_RES *prevResPtr,
                              META_RES *curResPtr, const void *origRetPtr,
                              void *overrideRetPtr) override {
    ++g_HostLog.m_nSetupHookLoop;
    g_HostLog.m_pLoopInfo = hi;
    g_HostLog.m_pLoopEntry = vfnptr;
    g_HostLog.m_pLoopThis = thisptr;
    g_HostLog.m_bLoopReturnPointersNull =
        origRetPtr == nullptr && overrideRetPtr == nullptr;
    *origCallAddr = m_pOriginal;
    s_HookContext.Begin(m_pHandler);
    return &s_HookContext;
  }

  // Only records which context ended; the shared context is reused by the next SetupHookLoop.
  void EndContext(IHookContext *ctx) override {
    ++g_HostLog.m_nEndContext;
    g_HostLog.m_pEndedContext = ctx;
  }

  bool HoldsHandler() const { return m_pHandler != nullptr; }

 private:
  ISHDelegate *m_pHandler = nullptr;
  SourceHook::HookManagerPubFunc m_pfnManager = nullptr;
  void *m_pIface = nullptr;
  void **m_ppHookedEntry = nullptr;
  void *m_pOriginal = nullptr;
};

constinit CFakeHookService s_HookService;

class CFakeApi final : public ISmmAPI {
 public:
  // The hook service is answered for "ISourceHook" whatever the out-pointers are; the flag only
  // notes whether both were null.
  void *MetaFactory(const char *iface, int *ret, PluginId *id) override {
    ++g_HostLog.m_nMetaFactory;
    g_HostLog.m_bMetaFactoryArgsOk =
        TextEquals(iface, "ISourceHook") && ret == nullptr && id == nullptr;
    if (TextEquals(iface, "ISourceHook")) {
      return static_cast<ISourceHook *>(&s_HookService);
    }
    return nullptr;
  }
  CreateInterfaceFn GetEngineFactory(bool syn) override {
    ++g_HostLog.m_nEngineFactory;
    g_HostLog.m_bEngineFactorySyn = syn;
    return &EngineFactory;
  }
  // min is only checked, never compared against a version; the factory is called directly with a
  // null return code.
  void *VInterfaceMatch(CreateInterfaceFn fn, const char *iface,
                        int min) override {
    ++g_HostLog.m_nInterfaceMatch;
    g_HostLog.m_bInterfaceMatchArgsOk =
        fn == &EngineFactory && TextEquals(iface, kCvarInterface) && min == -1;
    return fn != nullptr ? fn(iface, nullptr) : nullptr;
  }
  // Output is truncated to maxlength by FormatInto, which answers the length actually written.
  size_t Format(char *buffer, size_t maxlength, const char *fmt,
                ...) override {
    ++g_HostLog.m_nFormat;
    VaList ap;
    QG_VA_START(ap, fmt);
    size_t n = FormatInto(buffer, maxlength, fmt, ap);
    QG_VA_END(ap);
    return n;
  }
  // Only the first 16 commands are kept, but the count keeps growing, so a check can see more
  // registrations than were stored. It always answers true.
  bool RegisterConCommandBase(ISmmPlugin *plugin,
                              ConCommandBase *pCommand) override {
    if (g_HostLog.m_nRegistered < 16) {
      g_HostLog.m_apRegistered[g_HostLog.m_nRegistered] = pCommand;
    }
    ++g_HostLog.m_nRegistered;
    g_HostLog.m_pRegisteringPlugin = plugin;
    return true;
  }
  void ConPrint(const char *str) override { g_Console.Append(str); }
  void ConPrintf(const char *fmt, ...) override {
    VaList ap;
    QG_VA_START(ap, fmt);
    g_Console.AppendFormatV(fmt, ap);
    QG_VA_END(ap);
  }
};

constinit CFakeApi s_Api;

// Zero-initialised, so before any ScriptReceive the entry answers 0 with sender 0.0.0.0.
struct ReceiveScript {
  int m_nResult;
  unsigned char m_aSender[4];
};
ReceiveScript s_Script;

}  // namespace

void SetEngineHasCvar(bool bHasCvar) { s_bEngineHasCvar = bHasCvar; }

ISmmAPI *FakeApi() { return &s_Api; }
ICvar *FakeCvar() { return &s_Cvar; }
IHookManagerInfo *FakeManagerInfo() { return &s_ManagerInfo; }
IHookContext *FakeHookContext() { return &s_HookContext; }

void InstallWritableCvarTable() {
  void ***ppTable = reinterpret_cast<void ***>(static_cast<ICvar *>(&s_Cvar));
  if (*ppTable == s_apCvarTable) return;
  for (int i = 0; i < kCvarSlots; ++i) {
    s_apCvarOriginalTable[i] = (*ppTable)[i];
    s_apCvarTable[i] = (*ppTable)[i];
  }
  *ppTable = s_apCvarTable;
}

void **CvarTableEntry(int nSlot) { return &s_apCvarTable[nSlot]; }
void *OriginalCvarSlot(int nSlot) { return s_apCvarOriginalTable[nSlot]; }

bool HookServiceHoldsHandler() { return s_HookService.HoldsHandler(); }

// Each octet is cut to its low byte, so 256 becomes 0. The script stays in force for every receive
// until the next call.
void ScriptReceive(int nResult, int a, int b, int c, int d) {
  s_Script.m_nResult = nResult;
  s_Script.m_aSender[0] = static_cast<unsigned char>(a);
  s_Script.m_aSender[1] = static_cast<unsigned char>(b);
  s_Script.m_aSender[2] = static_cast<unsigned char>(c);
  s_Script.m_aSender[3] = static_cast<unsigned char>(d);
}

// Every call is recorded, whatever it answers. On any result other than 0, from and fromlen are
// left untouched.
extern "C" int ScriptedRecvFrom(int s, char *buf, int len, int flags,
                                sockaddr *from, int *fromlen) {
  ++g_HostLog.m_nReceives;
  g_HostLog.m_nReceiveSocket = s;
  g_HostLog.m_pReceiveBuffer = buf;
  g_HostLog.m_nReceiveLength = len;
  g_HostLog.m_nReceiveFlags = flags;
  g_HostLog.m_pReceiveFrom = from;
  g_HostLog.m_pReceiveFromLength = fromlen;
  // A sender is written only on success and when the caller's length has room for a whole
  // sockaddr_in; a shorter buffer gets the result alone.
  if (s_Script.m_nResult == 0 && from != nullptr && fromlen != nullptr &&
      *fromlen >= static_cast<int>(sizeof(sockaddr_in))) {
    sockaddr_in *pAddr = reinterpret_cast<sockaddr_in *>(from);
    pAddr->sin_family = 2;  // AF_INET
    // The port is stored as this fixed value with no byte-order conversion.
    pAddr->sin_port = 0x8769;
    for (int i = 0; i < 4; ++i) pAddr->sin_addr[i] = s_Script.m_aSender[i];
    *fromlen = static_cast<int>(sizeof(sockaddr_in));
  }
  return s_Script.m_nResult;
}
