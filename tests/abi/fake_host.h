// The host and engine that the ABI check hands to the library, built from
// the declarations of host_interfaces.h by the platform's own compiler: the
// API object, the engine factory with its console service, the hook service
// with its manager-info and hook-loop context, and a scripted receive entry
// for tier0's hook table.  Everything they are asked is noted in g_HostLog
// and everything the plugin prints goes to g_Console, for the checks to
// read.
//
// The hook service really hooks: AddHook asks the hook manager for its
// description and writes the hook function that SetInfo names into the
// console service's table (a writable copy, see InstallWritableCvarTable);
// RemoveHook writes the original back.
#ifndef QUELLGATE_TESTS_ABI_FAKE_HOST_H_
#define QUELLGATE_TESTS_ABI_FAKE_HOST_H_

#include "tests/abi/host_interfaces.h"

// The identifier that the console service hands the library.
enum { kModuleId = 42 };
// The number of operations of ICvar.
enum { kCvarSlots = 11 };

// What the host, the engine and the receive entry were asked since the last
// ResetHostLog.  Plain data, so that a reset is a clear.
struct HostLog {
  // API object.
  int m_nMetaFactory;
  bool m_bMetaFactoryArgsOk;  // "ISourceHook", both out-pointers null
  int m_nEngineFactory;
  bool m_bEngineFactorySyn;
  int m_nInterfaceMatch;
  bool m_bInterfaceMatchArgsOk;  // our factory, "VEngineCvar007", -1
  int m_nFormat;
  int m_nRegistered;
  ConCommandBase *m_apRegistered[16];
  SourceMM::ISmmPlugin *m_pRegisteringPlugin;

  // Console service.
  int m_nAllocateIdentifier;
  int m_nRegisterConCommand;
  int m_nFindCommandBase;        // a loading copy looks for another copy
  char m_szFindCommandBase[32];  // the name it looked for last
  int m_nOtherCvarCalls;
  int m_nBroadcasts;  // its own CallGlobalChangeCallbacks
  ConVar *m_pBroadcastVar;
  char m_szBroadcastOld[64];
  float m_flBroadcastOld;

  // Hook service.
  int m_nVersionQueries;
  int m_nAddHook;
  int m_nAddHookPlugin;
  int m_nAddHookMode;
  void *m_pAddHookIface;
  int m_nAddHookThisOffset;
  bool m_bAddHookPost;
  int m_nManagerAnswer;  // HookManagerEntry(true, info) in AddHook
  int m_nRemoveHook;
  int m_nRemoveHookPlugin;
  void *m_pRemoveHookIface;
  int m_nRemoveHookThisOffset;
  bool m_bRemoveHookSameManager;
  bool m_bRemoveHookPost;
  bool m_bRemoveHookMatched;
  int m_nReleaseAnswer;  // HookManagerEntry(true, null) in RemoveHook
  int m_nSetupHookLoop;
  SourceHook::IHookManagerInfo *m_pLoopInfo;
  void *m_pLoopEntry;
  void *m_pLoopThis;
  bool m_bLoopReturnPointersNull;
  int m_nEndContext;
  SourceHook::IHookContext *m_pEndedContext;
  int m_nShouldCallOrig;
  int m_nGetNext;

  // Manager-info.
  int m_nSetInfo;
  int m_nHookManagerVersion;
  int m_nTableOffset;
  int m_nSlot;
  SourceHook::ProtoInfo *m_pProto;
  void *m_pHookFunctionEntry;

  // Scripted receive entry.
  int m_nReceives;
  int m_nReceiveSocket;
  char *m_pReceiveBuffer;
  int m_nReceiveLength;
  int m_nReceiveFlags;
  sockaddr *m_pReceiveFrom;
  int *m_pReceiveFromLength;
};

extern HostLog g_HostLog;
// Everything that the plugin printed through ConPrint and ConPrintf.
extern CTextBuffer g_Console;

void ResetHostLog();

// Whether the engine factory answers "VEngineCvar007" with the console
// service (true) or with null.
void SetEngineHasCvar(bool bHasCvar);

SourceMM::ISmmAPI *FakeApi();
ICvar *FakeCvar();
SourceHook::IHookManagerInfo *FakeManagerInfo();
SourceHook::IHookContext *FakeHookContext();

// Gives the console service a table in writable memory, a copy of the one
// the compiler made, as an engine whose tables a hook service patches.
void InstallWritableCvarTable();
// The console service's table entry for `nSlot`, and the value it had
// before any hook (the compiler's own).
void **CvarTableEntry(int nSlot);
void *OriginalCvarSlot(int nSlot);

// Whether the hook service holds a handler now.
bool HookServiceHoldsHandler();

// The receive entry of the script: answers nResult; on 0 it writes an IPv4
// sender a.b.c.d into `from` when the caller gave room for it.
extern "C" int ScriptedRecvFrom(int s, char *buf, int len, int flags,
                                sockaddr *from, int *fromlen);
void ScriptReceive(int nResult, int a, int b, int c, int d);

#endif  // QUELLGATE_TESTS_ABI_FAKE_HOST_H_
