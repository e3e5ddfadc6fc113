// The ABI check of quellgate_mm.dll: a host built by clang for the Windows
// platform's own C++ ABI, with no C runtime and nothing but KERNEL32.dll,
// that loads the library from its own folder (tier0.dll beside it) and
// drives it through the tables alone, the way the platform's host and
// engine do.  First it shows that its own declarations give the contract's
// table order (table_layout.cc); then it loads the library with its fake
// host (fake_host.cc) and checks every contract the tables carry: the
// plugin's operations, the registrations, the console objects' operations
// and fields, a change of "qgat_enable" through the hooked broadcast, the
// receive entry and the status report, Unload, the deleting destructors,
// and a Load that finds no console service.
//
// Prints one line per check and "N passed, M failed"; the exit code is
// non-zero on any failure.
#include "tests/abi/fake_host.h"
#include "tests/abi/freestanding.h"
#include "tests/abi/host_interfaces.h"
#include "tests/abi/table_layout.h"
#include "tests/support/console_texts.h"

using SourceMM::ISmmPlugin;

namespace {

// Copied into an error buffer before a call; finding it unchanged afterwards shows that the call
// wrote nothing there. The failed Load with a buffer of size 0 also expects this exact text back.
const char kErrorSentinel[] = "untouched";

// The plugin id given to the successful Load. The hook checks compare the id that AddHook and
// RemoveHook received against it, and the failed Loads use kPluginId + 2, which is 5.
constexpr int kPluginId = 3;
// CallGlobalChangeCallbacks: the eleventh operation of the console service.
constexpr int kHookedSlot = 10;

// The library's entry points, found by name.
struct Library {
  // The handle from LoadLibraryA; CloseLibrary hands it back to FreeLibrary.
  ModuleHandle m_hModule;
  CreateInterfaceFn m_pfnCreateInterface;
  // GetProcAddress on tier0's data export answers the address of the g_pVCR variable, so one
  // dereference gives the hook table's address and two give the table itself.
  VCR_t **m_ppVCR;
  // Also the address of a variable in the library, so *m_ppExportedCVar shows what Load stored
  // there. The two exports differ only in case and are looked up separately.
  ICvar **m_ppExportedCVar;  // g_pCVar
  ICvar **m_ppExportedCvar;  // cvar
};
// OpenLibrary zeroes this before each load, so an entry that it cannot find stays null instead of
// keeping a value from the previous opening.
Library s_Library;

// The console objects, as the host received them.
ConCommandBase *s_pEnable;
// Filled by CheckRegistrations only when exactly five registrations arrived; otherwise all five
// stay null, and CheckLoadedLibrary stops at its s_pEnable test.
ConCommandBase *s_pStatus;
ConCommandBase *s_pVersion;
ConCommandBase *s_pPlaceholder;
ConCommandBase *s_pTop;

// A downcast from the pointer the host received. ConCommandBase is ConVar's first base, so the
// address does not change; the IConVar view taken later points to the second base part instead.
ConVar *EnableVar() { return static_cast<ConVar *>(s_pEnable); }
ConVar *VersionVar() { return static_cast<ConVar *>(s_pVersion); }
ConVar *PlaceholderVar() { return static_cast<ConVar *>(s_pPlaceholder); }
ConCommand *StatusCommand() { return static_cast<ConCommand *>(s_pStatus); }
ConCommand *TopCommand() { return static_cast<ConCommand *>(s_pTop); }

// Both buffers are shared. A composed text stays valid only until the next Named call or Clear,
// which is long enough because each check prints its name at once.
CTextBuffer s_Name;    // a check's name, when it is composed
CTextBuffer s_Expect;  // an expected text, when it is composed

// Formats into s_Name and answers that buffer's text, cut to 4095 bytes. Every call overwrites the
// previous name, so only one answer is in use at a time.
const char *Named(const char *pszFormat, ...) {
  VaList ap;
  QG_VA_START(ap, pszFormat);
  s_Name.Clear();
  s_Name.AppendFormatV(pszFormat, ap);
  QG_VA_END(ap);
  return s_Name.Text();
}

// ---------------------------------------------------------------------------
// Loading.

bool OpenLibrary() {
  // GetModuleFileNameA gets at most 512 bytes, and the folder part is no longer than that. The 17
  // bytes of kFile, terminator included, therefore end by byte 529, inside the 600.
  static char szPath[600];
  // The answer is the path's length without its terminator, or 0 on failure; with 0 the backward
  // walk below does nothing and the path becomes the bare file name.
  unsigned long n = GetModuleFileNameA(nullptr, szPath, 512);
  while (n > 0 && szPath[n - 1] != '\\' && szPath[n - 1] != '/') --n;
  // The walk above stops just after the last separator. For "C:\t\host.exe" it stops at n = 5, so
  // the file name overwrites "host.exe".
  const char kFile[] = "quellgate_mm.dll";
  // sizeof(kFile) includes the terminator, so the composed path ends properly.
  for (size_t i = 0; i < sizeof(kFile); ++i) szPath[n + i] = kFile[i];

  // Leaves m_ppVCR null when tier0 is missing. The final check of this function tests that pointer
  // before dereferencing it.
  __builtin_memset(&s_Library, 0, sizeof(s_Library));
  s_Library.m_hModule = LoadLibraryA(szPath);
  // When the load fails, none of the lookups below run.
  if (!Check(s_Library.m_hModule != nullptr,
             "LoadLibraryA loads quellgate_mm.dll from the program's folder")) {
    return false;
  }
  // GetModuleHandleA only finds a module already in the process and loads nothing, so a handle
  // here shows that loading the library brought tier0.dll in.
  ModuleHandle hTier0 = GetModuleHandleA("tier0.dll");
  s_Library.m_pfnCreateInterface = reinterpret_cast<CreateInterfaceFn>(
      GetProcAddress(s_Library.m_hModule, "CreateInterface"));
  s_Library.m_ppExportedCVar = static_cast<ICvar **>(
      GetProcAddress(s_Library.m_hModule, "g_pCVar"));
  s_Library.m_ppExportedCvar =
      static_cast<ICvar **>(GetProcAddress(s_Library.m_hModule, "cvar"));
  // Only looked up when tier0 is present; otherwise m_ppVCR stays null from the memset.
  if (hTier0 != nullptr) {
    s_Library.m_ppVCR =
        static_cast<VCR_t **>(GetProcAddress(hTier0, "g_pVCR"));
  }
  // The && chain stops at the first failing check, so a later check is printed only when every
  // earlier one passed. The last check reads *m_ppVCR only after confirming that m_ppVCR is set.
  return Check(hTier0 != nullptr, "tier0.dll is loaded with it") &&
         Check(s_Library.m_pfnCreateInterface != nullptr,
               "GetProcAddress finds CreateInterface") &&
         Check(s_Library.m_ppExportedCVar != nullptr &&
                   s_Library.m_ppExportedCvar != nullptr,
               "GetProcAddress finds the exported data g_pCVar and cvar") &&
         Check(s_Library.m_ppVCR != nullptr && *s_Library.m_ppVCR != nullptr,
               "tier0 exports g_pVCR, pointing to the hook table");
}

// A non-zero answer means the handle's reference was dropped. As CheckFailedLoad relies on, the
// module may still stay in memory.
void CloseLibrary() {
  Check(FreeLibrary(s_Library.m_hModule) != 0, "FreeLibrary releases it");
}

// Reads the entry afresh on each call, so it sees whatever Load, the enable switch or Unload last
// wrote. It requires m_ppVCR to be set.
RecvFromFn ReceiveEntry() { return (*s_Library.m_ppVCR)->Hook_recvfrom; }

// One receive as the engine makes it: through the receive entry as the
// table holds it now.
char s_aReceiveBuffer[64];
// Reset before every receive; CheckReceives compares the addresses of s_From and s_nFromLength
// with what the scripted engine function recorded.
sockaddr_in s_From;
int s_nFromLength;

// Sets what the scripted engine function answers (nResult) and, as the check names read them, the
// sender's four address bytes a.b.c.d. It then calls through the current entry with socket 7, the
// 64-byte buffer and flags 0.
int Receive(int nResult, int a, int b, int c, int d) {
  ScriptReceive(nResult, a, b, c, d);
  __builtin_memset(&s_From, 0, sizeof(s_From));
  s_nFromLength = static_cast<int>(sizeof(s_From));
  return ReceiveEntry()(7, s_aReceiveBuffer, sizeof(s_aReceiveBuffer), 0,
                        reinterpret_cast<sockaddr *>(&s_From), &s_nFromLength);
}

// The deleting destructor through the table slot that the contract gives
// it (counted from 1), to see its answer.
typedef void *(QG_MEMBER *DeletingDestructorFn)(void *pThis,
                                                unsigned int nFlags);
// Reads the table pointer from the object's first word and converts the 1-based slot to an index.
// For ISmmPlugin, slot 2 is pTable[1], since GetApiVersion comes first. The entry is called with
// the member convention, receiver first, as the header describes.
void *CallDeletingDestructor(void *pObject, int nSlot, unsigned int nFlags) {
  void **pTable = *static_cast<void ***>(pObject);
  return reinterpret_cast<DeletingDestructorFn>(pTable[nSlot - 1])(pObject,
                                                                   nFlags);
}

// ---------------------------------------------------------------------------
// The plugin object.

ISmmPlugin *CheckCreateInterface() {
  // 77 is a marker: CreateInterface must leave the return code as it was.
  int nCode = 77;
  void *pPlugin = s_Library.m_pfnCreateInterface("ISmmPlugin", &nCode);
  Check(pPlugin != nullptr, "CreateInterface(\"ISmmPlugin\") answers the plugin");
  CheckInt(nCode, 77, "CreateInterface leaves the return code alone");
  // A second request must answer the identical pointer, so the plugin is one object and not built
  // anew on each request.
  CheckPointer(s_Library.m_pfnCreateInterface("ISmmPlugin", nullptr), pPlugin,
               "CreateInterface answers the same object again");
  CheckPointer(s_Library.m_pfnCreateInterface("ISMMPLUGIN", nullptr), nullptr,
               "CreateInterface compares the name case-sensitively");
  // A name that merely starts with "ISmmPlugin" must not match, so the comparison covers the whole
  // name.
  CheckPointer(s_Library.m_pfnCreateInterface("ISmmPlugin001", nullptr),
               nullptr, "CreateInterface answers null to a longer name");
  CheckPointer(s_Library.m_pfnCreateInterface(nullptr, nullptr), nullptr,
               "CreateInterface answers null to a null name");
  // Null when CreateInterface failed; CheckLoadedLibrary stops on null.
  return static_cast<ISmmPlugin *>(pPlugin);
}

// Each "#n" label is the operation's 1-based slot in the ISmmPlugin table. Calling through the
// table therefore also checks that the slot holds that operation; the destructor takes #2, so Load
// is #3.
void CheckMetadata(ISmmPlugin *pPlugin) {
  CheckInt(pPlugin->GetApiVersion(), 15, "ISmmPlugin #1 GetApiVersion is 15");
  CheckText(pPlugin->GetName(), "Quellgate", "ISmmPlugin #10 GetName");
  CheckText(pPlugin->GetDescription(), "Prevent DoS attack cause server lag",
            "ISmmPlugin #11 GetDescription");
  CheckText(pPlugin->GetVersion(), QG_PLUGIN_VERSION,
            "ISmmPlugin #14 GetVersion");
  CheckText(pPlugin->GetDate(), "Jan 29 2010", "ISmmPlugin #15 GetDate");
  CheckText(pPlugin->GetLogTag(), "QGAT", "ISmmPlugin #16 GetLogTag");
  // These three are only required to be non-null and non-empty; their contents are not compared.
  const char *apszFree[] = {pPlugin->GetAuthor(), pPlugin->GetURL(),
                            pPlugin->GetLicense()};
  bool bTexts = true;
  // The null test comes before *psz, so a null answer fails without being read.
  for (const char *psz : apszFree) bTexts = bTexts && psz != nullptr && *psz;
  Check(bTexts, "ISmmPlugin #9 GetAuthor, #12 GetURL, #13 GetLicense answer texts");

  // "untouched" takes 10 of the 16 bytes. Any write by the three calls would change the text
  // compared below.
  char szError[16] = "untouched";
  // The && chain skips Pause and Unpause once an earlier call answers false, and bAll is then
  // false.
  bool bAll = pPlugin->QueryRunning(szError, sizeof(szError)) &&
              pPlugin->Pause(szError, sizeof(szError)) &&
              pPlugin->Unpause(szError, sizeof(szError));
  // AllPluginsLoaded answers nothing; this only shows that the call through slot 4 returns.
  pPlugin->AllPluginsLoaded();
  Check(bAll && TextEquals(szError, "untouched"),
        "ISmmPlugin #5 QueryRunning, #7 Pause, #8 Unpause answer true, "
        "#4 AllPluginsLoaded returns, and none writes the buffer");
}

// ---------------------------------------------------------------------------
// Load and what it hands to the host.

bool CheckLoad(ISmmPlugin *pPlugin) {
  // Cleared so that every count and console text checked below comes from this Load alone.
  ResetHostLog();
  // The sentinel is copied with its terminator; on success the buffer must still read it.
  static char szError[256];
  for (size_t i = 0; i < sizeof(kErrorSentinel); ++i) {
    szError[i] = kErrorSentinel[i];
  }
  bool bLoaded =
      pPlugin->Load(kPluginId, FakeApi(), szError, sizeof(szError), false);
  Check(bLoaded, "ISmmPlugin #3 Load answers true");
  CheckText(g_Console.Text(), kEnableMessage,
            "Load prints the enable message, once");
  CheckText(szError, kErrorSentinel, "Load leaves the error buffer alone");
  Check(g_HostLog.m_nMetaFactory == 1 && g_HostLog.m_bMetaFactoryArgsOk,
        "Load asks MetaFactory once for \"ISourceHook\" with null out-pointers");
  Check(g_HostLog.m_nEngineFactory == 1 && g_HostLog.m_bEngineFactorySyn,
        "Load asks GetEngineFactory(true) once");
  Check(g_HostLog.m_nInterfaceMatch == 1 && g_HostLog.m_bInterfaceMatchArgsOk,
        "Load asks VInterfaceMatch(factory, \"VEngineCvar007\", -1) once");
  CheckInt(g_HostLog.m_nFormat, 0, "Load formats no error");
  // Of the two exported pointers, only g_pCVar gets the console service; cvar stays null.
  CheckPointer(*s_Library.m_ppExportedCVar, FakeCvar(),
               "the exported g_pCVar holds the console service");
  CheckPointer(*s_Library.m_ppExportedCvar, nullptr,
               "the exported cvar stays null");
  // ScriptedRecvFrom was put into the entry before Load, so any other value means Load replaced it
  // with its filter.
  Check(ReceiveEntry() != &ScriptedRecvFrom,
        "Load puts the filter into the receive entry of g_pVCR");
  return bLoaded;
}

// The fifth registration is the placeholder, which has an empty name.
void CheckRegistrations(ISmmPlugin *pPlugin) {
  const char *const apszOrder[] = {"qgat_top", "qgat_enable", "qgat_status",
                                   "qgat_version", ""};
  CheckInt(g_HostLog.m_nRegistered, 5,
           "Load registers five console objects through the host");
  // Capped at 5 so that the loop reads only the entries it has expected names for, even when more
  // registrations arrived.
  int n = g_HostLog.m_nRegistered < 5 ? g_HostLog.m_nRegistered : 5;
  for (int i = 0; i < n; ++i) {
    CheckText(g_HostLog.m_apRegistered[i]->GetName(), apszOrder[i],
              Named("registration %d is \"%s\"", i + 1, apszOrder[i]));
  }
  CheckPointer(g_HostLog.m_pRegisteringPlugin, pPlugin,
               "the registrations name the plugin object");
  CheckInt(g_HostLog.m_nAllocateIdentifier, 1,
           "the walk asks AllocateDLLIdentifier once");
  CheckInt(g_HostLog.m_nRegisterConCommand, 0,
           "nothing is registered with the console service directly");
  CheckInt(g_HostLog.m_nFindCommandBase, 1,
           "Load looks for another copy's switch once (FindCommandBase)");
  CheckText(g_HostLog.m_szFindCommandBase, "qgat_enable",
            "the switch it looks for is \"qgat_enable\"");
  CheckInt(g_HostLog.m_nOtherCvarCalls, 0,
           "Load calls no other operation of the console service");
  // The globals are set only when all five arrived in order. Otherwise they stay null, which ends
  // CheckLoadedLibrary after CheckHookAttach.
  if (n == 5) {
    s_pTop = g_HostLog.m_apRegistered[0];
    s_pEnable = g_HostLog.m_apRegistered[1];
    s_pStatus = g_HostLog.m_apRegistered[2];
    s_pVersion = g_HostLog.m_apRegistered[3];
    s_pPlaceholder = g_HostLog.m_apRegistered[4];
  }
}

// Reads what the scripted hook service recorded while Load attached the hook.
void CheckHookAttach() {
  Check(g_HostLog.m_nAddHook == 1 && g_HostLog.m_nAddHookPlugin == kPluginId &&
            g_HostLog.m_nAddHookMode == 0 &&
            g_HostLog.m_pAddHookIface == FakeCvar() &&
            g_HostLog.m_nAddHookThisOffset == 0 && !g_HostLog.m_bAddHookPost,
        "Load calls AddHook once (plugin id, mode 0, the console service, "
        "offset 0, pre-hook)");
  Check(g_HostLog.m_nVersionQueries == 2,
        "HookManagerEntry asks GetIfaceVersion and GetImplVersion");
  CheckInt(g_HostLog.m_nManagerAnswer, 0, "HookManagerEntry(true, info) answers 0");
  CheckInt(g_HostLog.m_nSetInfo, 1, "HookManagerEntry calls SetInfo once");
  CheckInt(g_HostLog.m_nHookManagerVersion, 1, "SetInfo: hook manager version 1");
  CheckInt(g_HostLog.m_nTableOffset, 0, "SetInfo: table pointer at byte 0");
  CheckInt(g_HostLog.m_nSlot, kHookedSlot,
           "SetInfo: CallGlobalChangeCallbacks in slot 10 of ICvar");
  // m_pHookFunctionEntry is the address of a table entry, so the entry itself is read to see that
  // a function stands there.
  Check(g_HostLog.m_pHookFunctionEntry != nullptr &&
            *static_cast<void **>(g_HostLog.m_pHookFunctionEntry) != nullptr,
        "SetInfo: the hook function's table entry holds a function");

  // The description of CallGlobalChangeCallbacks: three 4-byte arguments and no return value.
  const SourceHook::ProtoInfo *pProto = g_HostLog.m_pProto;
  // Stops here when no description came, since every later read goes through pProto.
  if (!Check(pProto != nullptr, "SetInfo: a prototype description")) return;
  CheckInt(pProto->numOfParams, 3, "prototype: 3 parameters");
  Check(pProto->retPassInfo.size == 0 && pProto->retPassInfo.type == 0 &&
            pProto->retPassInfo.flags == 0,
        "prototype: no return value (0, 0, 0)");
  // Entry 0 is not a parameter, so the parameters are entries 1 to 3 and the array has four
  // entries; paramsPassInfo2 has four as well.
  const SourceHook::PassInfo *pParams = pProto->paramsPassInfo;
  Check(pParams != nullptr && pParams[0].size == 1 && pParams[0].type == 0 &&
            pParams[0].flags == 0,
        "prototype: entry 0 is (1, 0, 0)");
  // Stops when pParams is null; the check above has already failed for that case.
  for (int i = 1; i <= 3 && pParams != nullptr; ++i) {
    Check(pParams[i].size == 4 && pParams[i].type == 0 &&
              pParams[i].flags == 1,
          Named("prototype: parameter %d is 4 bytes by value (4, 0, 1)", i));
  }
  CheckInt(pProto->convention, 0, "prototype: convention 0");
  // Requires paramsPassInfo2 to be non-null before the loop indexes it. The loop then stops at the
  // first entry that holds anything.
  bool bNull = pProto->retPassInfo2.pNormalCtor == nullptr &&
               pProto->retPassInfo2.pCopyCtor == nullptr &&
               pProto->retPassInfo2.pDtor == nullptr &&
               pProto->retPassInfo2.pAssignOperator == nullptr &&
               pProto->paramsPassInfo2 != nullptr;
  for (int i = 0; i < 4 && bNull; ++i) {
    const SourceHook::PassInfo::V2Info &info = pProto->paramsPassInfo2[i];
    bNull = info.pNormalCtor == nullptr && info.pCopyCtor == nullptr &&
            info.pDtor == nullptr && info.pAssignOperator == nullptr;
  }
  Check(bNull, "prototype: the extra descriptions are all null");
  // The slot's value must now differ from the function recorded there before Load, so the hook
  // service wrote into the table.
  Check(*CvarTableEntry(kHookedSlot) != OriginalCvarSlot(kHookedSlot),
        "the hook function now stands in the console service's table");
}

// ---------------------------------------------------------------------------
// The console objects through their tables.

struct ObjectCase {
  const char *m_pszLabel;
  // The global holding the object, read when the case runs.
  ConCommandBase **m_ppObject;
  const char *m_pszName;
  const char *m_pszHelpText;
  int m_nFlags;
  bool m_bIsCommand;
  // Paired with m_bHasProbeFlag, the answer that HasFlag must give for this bit.
  int m_nProbeFlag;     // a bit to ask HasFlag about
  bool m_bHasProbeFlag;
};

void CheckConsoleObjects() {
  // qgat_enable and qgat_version are probed with the same bit and expect opposite answers. The
  // placeholder is probed with -1, every bit set.
  const ObjectCase kCases[] = {
      {"qgat_enable", &s_pEnable, "qgat_enable", kEnableHelp, 0, false,
       0x2000, false},
      {"qgat_status", &s_pStatus, "qgat_status", "", 0, true, 1, false},
      {"qgat_version", &s_pVersion, "qgat_version", kVersionHelp, 8512,
       false, 0x2000, true},
      // The placeholder answers false to HasFlag for any bits.
      {"the placeholder", &s_pPlaceholder, "", "", 0, false, -1, false},
  };
  // Each value is read both through a table operation and directly from the field. This checks the
  // slot and the field's offset together: the name pointer must equal m_pszName, not merely match
  // its text.
  for (const ObjectCase &c : kCases) {
    ConCommandBase *p = *c.m_ppObject;
    const char *pszLabel = c.m_pszLabel;
    CheckText(p->GetName(), c.m_pszName, Named("%s: #7 GetName", pszLabel));
    CheckPointer(p->GetName(), p->m_pszName,
                 Named("%s: GetName answers m_pszName", pszLabel));
    CheckText(p->GetHelpText(), c.m_pszHelpText,
              Named("%s: #8 GetHelpText", pszLabel));
    CheckPointer(p->GetHelpText(), p->m_pszHelpText,
                 Named("%s: GetHelpText answers m_pszHelpText", pszLabel));
    CheckInt(p->GetFlags(), c.m_nFlags, Named("%s: #6 GetFlags", pszLabel));
    CheckInt(p->m_nFlags, c.m_nFlags, Named("%s: m_nFlags", pszLabel));
    Check(p->HasFlag(c.m_nProbeFlag) == c.m_bHasProbeFlag,
          Named("%s: #3 HasFlag(0x%x) answers %s", pszLabel, c.m_nProbeFlag,
                c.m_bHasProbeFlag ? "true" : "false"));
    Check(p->IsCommand() == c.m_bIsCommand,
          Named("%s: #2 IsCommand answers %s", pszLabel,
                c.m_bIsCommand ? "true" : "false"));
    // Both the operation and the field must read false even though the host received the
    // registration.
    Check(!p->IsRegistered() && !p->m_bRegistered,
          Named("%s: #9 IsRegistered and m_bRegistered are false", pszLabel));
    CheckInt(p->GetModuleId(), kModuleId,
             Named("%s: #10 GetModuleId answers the service's identifier",
                   pszLabel));
  }

  // Added and removed through the table and read back from the field. The flags end at 8512 again,
  // the value the later checks expect.
  ConCommandBase *pVersion = s_pVersion;
  pVersion->AddFlags(0x10);
  CheckInt(pVersion->m_nFlags, 8512 | 0x10, "qgat_version: #4 AddFlags(0x10)");
  pVersion->RemoveFlags(0x10);
  CheckInt(pVersion->m_nFlags, 8512, "qgat_version: #5 RemoveFlags(0x10)");

  // RegisterSelf must append the object to the host's list at the next index, making the count
  // nRegistered + 1.
  int nRegistered = g_HostLog.m_nRegistered;
  s_pStatus->RegisterSelf();
  Check(g_HostLog.m_nRegistered == nRegistered + 1 &&
            g_HostLog.m_apRegistered[nRegistered] == s_pStatus,
        "qgat_status: #12 RegisterSelf hands it to the host again");
}

// The inline accessors are compiled in the host, so every value here is read at the offsets that
// the host's own declaration of ConVar gives.
void CheckValues() {
  ConVar *pEnable = EnableVar();
  CheckText(pEnable->GetString(), "1", "qgat_enable reads \"1\"");
  CheckInt(pEnable->GetInt(), 1, "qgat_enable: m_nIntValue 1");
  Check(pEnable->GetFloat() == 1.0f, "qgat_enable: m_flValue 1.0");
  // GetString, GetInt and GetFloat all read through m_pRoot, so m_pRoot pointing to the object
  // itself is what makes the reads above refer to this variable.
  CheckPointer(pEnable->m_pRoot, pEnable, "qgat_enable: m_pRoot is itself");
  CheckText(pEnable->m_pszDefault, "1", "qgat_enable: m_pszDefault \"1\"");
  // "1" plus its terminator gives 2 bytes.
  CheckInt(pEnable->m_nValueSize, 2, "qgat_enable: m_nValueSize 2");
  Check(!pEnable->m_bHasMin && !pEnable->m_bHasMax &&
            pEnable->m_pfnOnChange == nullptr,
        "qgat_enable: no bounds, no change callback");

  ConVar *pVersion = VersionVar();
  CheckText(pVersion->GetString(), QG_PLUGIN_VERSION,
            "qgat_version reads \"" QG_PLUGIN_VERSION "\"");
  CheckInt(pVersion->GetInt(), 1, "qgat_version: m_nIntValue 1");
  CheckText(PlaceholderVar()->GetString(), "0", "the placeholder reads \"0\"");

  // The conversion moves the pointer to the IConVar part, so these calls use the second table.
  // There, #5 to #8 follow the four SetValue forms.
  IConVar *pView = pEnable;
  CheckText(pView->GetName(), "qgat_enable", "qgat_enable as IConVar: #5 GetName");
  CheckText(pView->GetRootName(), "qgat_enable",
            "qgat_enable as IConVar: #6 GetRootName");
  CheckInt(pView->GetIndex(), 0, "qgat_enable as IConVar: #8 GetIndex is 0");
  Check(static_cast<IConVar *>(pVersion)->HasFlag(0x2000),
        "qgat_version as IConVar: #7 HasFlag(0x2000)");
  CheckText(static_cast<IConVar *>(PlaceholderVar())->GetName(), "",
            "the placeholder as IConVar: #5 GetName is empty");

  ConCommand *pStatus = StatusCommand();
  Check(!pStatus->HasCompletion(), "qgat_status: #14 HasCompletion is false");
  // A zeroed area read as the vector type, which the host only names and never defines; only the
  // answer 0 is checked.
  static char aVector[32];
  CheckInt(pStatus->SuggestCompletions(
               "qgat", *reinterpret_cast<CGrowableVector<CTextString> *>(aVector)),
           0, "qgat_status: #13 SuggestCompletions answers 0");
  // The three one-bit fields are read in the host's bit-field layout, together with the two
  // pointers.
  Check(!pStatus->m_bHasCompletion && !pStatus->m_bHandlerTakesArgs &&
            !pStatus->m_bUsesObjects && pStatus->m_CommandHandler != nullptr &&
            pStatus->m_Completion != nullptr,
        "qgat_status: a plain handler, a completion function, no flag bits");
}

// The host's own call of the hooked operation, for another variable: it
// must reach the hook (so the slot the library named is the slot that this
// compiler calls), and the plugin must ignore it.
void CheckBroadcastOfOtherVariable() {
  // Calls slot 10 of the service's table as this compiler orders ICvar. Reaching SetupHookLoop
  // shows that the slot the library named is the one the host calls.
  ResetHostLog();
  FakeCvar()->CallGlobalChangeCallbacks(VersionVar(), "x", 2.0f);
  CheckInt(g_HostLog.m_nSetupHookLoop, 1,
           "the host's CallGlobalChangeCallbacks enters the hook function");
  // The hooked operation returns nothing, so both return pointers given to SetupHookLoop must be
  // null.
  Check(g_HostLog.m_pLoopInfo == FakeManagerInfo() &&
            g_HostLog.m_pLoopEntry == CvarTableEntry(kHookedSlot) &&
            g_HostLog.m_pLoopThis == FakeCvar() &&
            g_HostLog.m_bLoopReturnPointersNull,
        "SetupHookLoop gets the manager info, the hooked entry, the service "
        "and two null return pointers");
  Check(g_HostLog.m_nGetNext == 3 && g_HostLog.m_nShouldCallOrig == 1,
        "the hook runs the pre-handler, asks ShouldCallOrig, runs the post loop");
  Check(g_HostLog.m_nBroadcasts == 1 &&
            g_HostLog.m_pBroadcastVar == VersionVar() &&
            TextEquals(g_HostLog.m_szBroadcastOld, "x") &&
            g_HostLog.m_flBroadcastOld == 2.0f,
        "the console service's own broadcast runs once with the arguments");
  Check(g_HostLog.m_nEndContext == 1 &&
            g_HostLog.m_pEndedContext == FakeHookContext(),
        "the hook ends its context");
  // The broadcast concerns qgat_version, not qgat_enable, so the plugin prints nothing.
  CheckText(g_Console.Text(), "", "a change of another variable prints nothing");
}

// ---------------------------------------------------------------------------
// The receive entry and the status report.

void CheckStatus(const char *pszState, const char *pszRows,
                 const char *pszName) {
  // Clears the console first, so the comparison covers only the report. The expectation is the
  // state line, the header, the rows and the footer in that order.
  g_Console.Clear();
  // A zeroed 16-byte area given as the argument record; the report is compared byte for byte.
  static char aArgs[16];
  StatusCommand()->Execute(*reinterpret_cast<const CCommandArgs *>(aArgs));
  s_Expect.Clear();
  s_Expect.Append(pszState);
  s_Expect.Append(kReportHeader);
  s_Expect.Append(pszRows);
  s_Expect.Append(kReportFooter);
  CheckText(g_Console.Text(), s_Expect.Text(), pszName);
}

// The head of the console service's record of one invocation, as the
// service lays it out: the argument count, then the argument texts.
struct InvocationHead {
  // A count of 2 means the command's own name plus one argument.
  int m_nArgC;
  const char *const *m_ppszArgV;
};

// "qgat_top" reads its count through the record's head: a count it refuses
// prints the usage line alone, and one sender asked for ends the view with
// the heaviest row and the footer.
void CheckTopArguments() {
  // "0" is a count the command refuses, and "1" asks for the single heaviest sender.
  static const char *const apszRefused[] = {"qgat_top", "0"};
  static const char *const apszOne[] = {"qgat_top", "1"};
  const InvocationHead refused = {2, apszRefused};
  const InvocationHead one = {2, apszOne};
  g_Console.Clear();
  TopCommand()->Execute(*reinterpret_cast<const CCommandArgs *>(&refused));
  CheckText(g_Console.Text(),
            kTopUsageMessage,
            "qgat_top 0: #15 Execute reads the count and prints the usage line");
  g_Console.Clear();
  TopCommand()->Execute(*reinterpret_cast<const CCommandArgs *>(&one));
  const char kTail[] = " 192.0.2.8\t|\t2\n--------------------------------\n";
  const char *pszText = g_Console.Text();
  size_t nText = TextLength(pszText);
  // sizeof kTail counts the terminator, so the last sizeof kTail - 1 bytes are compared. Requiring
  // nText > sizeof kTail keeps the start of that suffix inside the text.
  Check(nText > sizeof kTail &&
            TextEquals(pszText + nText - (sizeof kTail - 1), kTail),
        "qgat_top 1: #15 Execute ends with the heaviest sender and the footer");
}

void CheckReceives() {
  ResetHostLog();
  // A non-empty datagram's result passes through unchanged.
  CheckInt(Receive(100, 0, 0, 0, 0), 100,
           "receive: a 100-byte datagram passes as 100");
  // The scripted engine function recorded its arguments, which must be the very socket, buffer,
  // length and address pointers that Receive passed.
  Check(g_HostLog.m_nReceives == 1 && g_HostLog.m_nReceiveSocket == 7 &&
            g_HostLog.m_pReceiveBuffer == s_aReceiveBuffer &&
            g_HostLog.m_nReceiveLength == 64 && g_HostLog.m_nReceiveFlags == 0 &&
            g_HostLog.m_pReceiveFrom == reinterpret_cast<sockaddr *>(&s_From) &&
            g_HostLog.m_pReceiveFromLength == &s_nFromLength,
        "receive: the saved entry gets the six arguments unchanged");
  CheckInt(Receive(-1, 0, 0, 0, 0), -1, "receive: an error passes as -1");
  CheckInt(Receive(0, 192, 0, 2, 8), 25,
           "receive: an empty datagram from 192.0.2.8 answers 25");
  CheckInt(Receive(0, 192, 0, 2, 7), 25,
           "receive: an empty datagram from 192.0.2.7 answers 25");
  CheckInt(Receive(0, 192, 0, 2, 8), 25,
           "receive: another from 192.0.2.8 answers 25");
  // The console was last cleared by ResetHostLog before the receives, so any output from the
  // filter would show here.
  CheckText(g_Console.Text(), "", "receive: the filter prints nothing");
  CheckStatus(kEnableMessage, " 192.0.2.8\t|\t2\n 192.0.2.7\t|\t1\n",
              "qgat_status: #15 Execute prints the report byte for byte");
  // Runs after the receives, since its expected tail names the sender counted twice here.
  CheckTopArguments();
}

// ---------------------------------------------------------------------------
// Changes of "qgat_enable" through IConVar's setters.

enum SetForm { kText, kFloat, kInt, kColor };

struct SwitchCase {
  const char *m_pszLabel;
  SetForm m_eForm;
  const char *m_pszText;
  // Only the field that matches m_eForm is used; the colour form takes its word from m_nValue.
  float m_flValue;
  int m_nValue;
  const char *m_pszMessage;  // what the plugin prints
  const char *m_pszAfter;    // the variable's text afterwards
  bool m_bFilterOn;          // the receive entry holds the filter afterwards
};

// The old text is copied before the change, since the variable's own text is replaced. The
// broadcast must carry the value as it was.
void RunSwitchCase(const SwitchCase &c) {
  ConVar *pEnable = EnableVar();
  IConVar *pView = pEnable;
  static char szOld[64];
  const char *pszBefore = pEnable->GetString();
  size_t n = 0;
  // Copies at most 63 bytes so that the terminator always fits in the 64.
  for (; pszBefore[n] != '\0' && n + 1 < sizeof(szOld); ++n) szOld[n] = pszBefore[n];
  szOld[n] = '\0';
  float flOld = pEnable->GetFloat();

  // Cleared after the old value is taken and before the change, so the counts below belong to this
  // change alone.
  ResetHostLog();
  switch (c.m_eForm) {
    case kText: pView->SetValue(c.m_pszText); break;
    case kFloat: pView->SetValue(c.m_flValue); break;
    case kInt: pView->SetValue(c.m_nValue); break;
    case kColor:
      pView->SetValue(PackedColor{static_cast<unsigned int>(c.m_nValue)});
      break;
  }
  CheckText(g_Console.Text(), c.m_pszMessage,
            Named("switch, %s: the plugin's message", c.m_pszLabel));
  CheckText(pEnable->GetString(), c.m_pszAfter,
            Named("switch, %s: the variable reads \"%s\"", c.m_pszLabel,
                  c.m_pszAfter));
  // The floats are compared bit for bit, so the old value must arrive exactly: 0.0 and -0.0
  // differ, and a NaN matches itself.
  Check(g_HostLog.m_nSetupHookLoop == 1 && g_HostLog.m_nEndContext == 1 &&
            g_HostLog.m_nBroadcasts == 1 &&
            g_HostLog.m_pBroadcastVar == pEnable &&
            TextEquals(g_HostLog.m_szBroadcastOld, szOld) &&
            __builtin_bit_cast(unsigned int, g_HostLog.m_flBroadcastOld) ==
                __builtin_bit_cast(unsigned int, flOld),
        Named("switch, %s: through the hook to the service's broadcast, "
              "with the old value \"%s\"",
              c.m_pszLabel, szOld));
  // The filter counts as on when the entry differs from the scripted engine function.
  Check((ReceiveEntry() != &ScriptedRecvFrom) == c.m_bFilterOn,
        Named("switch, %s: the receive entry holds %s", c.m_pszLabel,
              c.m_bFilterOn ? "the filter" : "the engine's function"));
}

void CheckSwitchChanges() {
  // Each case starts from the state the previous one left. "1" and "1.5" switch the filter on,
  // while "0", "2" and "on" switch it off; setting the current state again prints nothing. The
  // float form writes six decimals, so 0 reads "0.000000".
  const SwitchCase kCases[] = {
      {"text 1 to 0", kText, "0", 0, 0, kDisableMessage, "0", false},
      {"text 0 again", kText, "0", 0, 0, "", "0", false},
      {"text 0 to 1", kText, "1", 0, 0, kEnableMessage, "1", true},
      {"text 1 to 2", kText, "2", 0, 0, kDisableMessage, "2", false},
      {"text 2 to 0 (already off)", kText, "0", 0, 0, "", "0", false},
      {"text 0 to 1.5", kText, "1.5", 0, 0, kEnableMessage, "1.5", true},
      {"text 1.5 to 1 (already on)", kText, "1", 0, 0, "", "1", true},
      {"text 1 to on", kText, "on", 0, 0,
       QG_DISABLE_LINE "\n" QG_NOT_PLAIN_NUMBER_LINE("on", "0"), "on", false},
      {"SetValue(int 1)", kInt, nullptr, 0, 1, kEnableMessage, "1", true},
      {"SetValue(float 0)", kFloat, nullptr, 0.0f, 0, kDisableMessage,
       "0.000000", false},
      {"SetValue(PackedColor 1)", kColor, nullptr, 0, 1, kEnableMessage, "1",
       true},
      {"SetValue(float 2)", kFloat, nullptr, 2.0f, 0, kDisableMessage,
       "2.000000", false},
  };
  // The cases must run in this order, because each relies on the state left by the one before.
  for (const SwitchCase &c : kCases) RunSwitchCase(c);

  // With the filter off, the report starts with the disable line but keeps the rows counted in
  // CheckReceives.
  CheckStatus(kDisableMessage, " 192.0.2.8\t|\t2\n 192.0.2.7\t|\t1\n",
              "qgat_status with the filter off: the disable line, the rows kept");
  // Switches the filter back on before Unload; its old value is the "2.000000" left by the last
  // case.
  RunSwitchCase({"text 2.000000 to 1", kText, "1", 0, 0, kEnableMessage, "1",
                 true});
}

// ---------------------------------------------------------------------------
// Unload and the deleting destructors.

void CheckUnload(ISmmPlugin *pPlugin) {
  // Cleared so that the output and the hook counts come from Unload alone.
  ResetHostLog();
  static char szError[32] = "untouched";
  Check(pPlugin->Unload(szError, sizeof(szError)),
        "ISmmPlugin #6 Unload answers true");
  CheckText(szError, "untouched", "Unload leaves the error buffer alone");
  CheckText(g_Console.Text(), QG_DISABLE_LINE "\n" QG_STAYS_IN_MEMORY_LINE,
            "Unload prints the disable message, then that the library stays");
  Check(g_HostLog.m_nRemoveHook == 1 &&
            g_HostLog.m_nRemoveHookPlugin == kPluginId &&
            g_HostLog.m_pRemoveHookIface == FakeCvar() &&
            g_HostLog.m_nRemoveHookThisOffset == 0 &&
            g_HostLog.m_bRemoveHookSameManager && !g_HostLog.m_bRemoveHookPost,
        "Unload calls RemoveHook once (plugin id, the service, offset 0, the "
        "same hook manager, pre-hook)");
  Check(g_HostLog.m_bRemoveHookMatched,
        "RemoveHook's delegate is IsEqual to the attached one");
  CheckInt(g_HostLog.m_nReleaseAnswer, 0,
           "HookManagerEntry(true, null) answers 0");
  // The hooked slot must hold again the function it held before Load.
  CheckPointer(*CvarTableEntry(kHookedSlot), OriginalCvarSlot(kHookedSlot),
               "the console service's table is its own again");
  Check(ReceiveEntry() == &ScriptedRecvFrom,
        "Unload gives the receive entry back its earlier value");

  // Unload also empties the rows, so only the disable line, the header and the footer remain.
  CheckStatus(kDisableMessage, "", "qgat_status after Unload lists no rows");

  ResetHostLog();
  // The slot now holds the service's own function, so the broadcast runs once without entering
  // SetupHookLoop.
  static_cast<IConVar *>(EnableVar())->SetValue("0");
  Check(g_Console.Length() == 0 && g_HostLog.m_nSetupHookLoop == 0 &&
            g_HostLog.m_nBroadcasts == 1,
        "after Unload a change of qgat_enable goes straight to the service "
        "and prints nothing");
  // Before Unload the filter answered 25 for an empty datagram; now the engine's own result, 0,
  // arrives unchanged.
  CheckInt(Receive(0, 192, 0, 2, 9), 0,
           "after Unload an empty datagram reaches the engine as 0");
}

// Flag 0 destroys without freeing, so the objects stay readable afterwards for the m_pszValue
// checks. qgat_status is freed with flag 1 last, and nothing reads it after that.
void CheckDeletingDestructors(ISmmPlugin *pPlugin) {
  CheckPointer(CallDeletingDestructor(pPlugin, 2, 0), pPlugin,
               "ISmmPlugin #2 destructor (flag 0) answers the object's address");

  ConVar *pVersion = VersionVar();
  // Slot 1: the destructor opens ConVar's first table, the one inherited from ConCommandBase.
  CheckPointer(CallDeletingDestructor(pVersion, 1, 0), pVersion,
               "qgat_version: #1 destructor (flag 0) answers its address");
  CheckPointer(pVersion->m_pszValue, nullptr,
               "qgat_version: the destructor released m_pszValue");

  ConVar *pEnable = EnableVar();
  // A virtual call made by the host's own compiler, so it goes through the destructor slot as this
  // compiler lays it out. No delete follows, so the memory stays readable.
  pEnable->~ConVar();
  CheckPointer(pEnable->m_pszValue, nullptr,
               "qgat_enable: the host's own explicit destructor call reaches "
               "the library's destructor");

  ConCommand *pStatus = StatusCommand();
  CheckPointer(CallDeletingDestructor(pStatus, 1, 1), pStatus,
               "qgat_status: #1 destructor (flag 1, freeing) answers its address");
}

// ---------------------------------------------------------------------------
// A Load that finds no console service.  The library was loaded before
// (CheckLoadedLibrary), and its filter kept it in memory: opening it again
// finds the same module, so every Load here runs again from memory and
// says so first, and a failed Load leaves g_pCVar as the last successful
// one set it.

struct FailedLoadCase {
  // Only the successful Load ran with a buffer of an ordinary size.
  const char *m_pszLabel;
  bool m_bBuffer;
  size_t m_nSize;
  const char *m_pszError;  // the buffer afterwards
  // The expected number of Format calls.
  int m_nFormat;
};

// Opening the library again, the Loads here find it already in memory. The receive entry is reset
// to the scripted function, and the engine answers no console service.
void CheckFailedLoad() {
  if (!OpenLibrary()) return;
  ISmmPlugin *pPlugin = static_cast<ISmmPlugin *>(
      s_Library.m_pfnCreateInterface("ISmmPlugin", nullptr));
  if (!Check(pPlugin != nullptr, "the library opened again answers the plugin")) return;
  (*s_Library.m_ppVCR)->Hook_recvfrom = &ScriptedRecvFrom;
  SetEngineHasCvar(false);
  // Taken before the failed Loads, which must leave g_pCVar with this value.
  void *const pCvarBefore = *s_Library.m_ppExportedCVar;

  // Only the case with a usable buffer gets the error text, formatted through one Format call. A
  // size of 0 leaves the sentinel, and a null buffer is never read.
  const FailedLoadCase kCases[] = {
      {"with a buffer", true, 256, "Could not find interface: VEngineCvar007",
       1},
      {"with a buffer of size 0", true, 0, kErrorSentinel, 0},
      {"with no buffer", false, 256, nullptr, 0},
  };
  static char szError[256];
  for (const FailedLoadCase &c : kCases) {
    for (size_t i = 0; i < sizeof(kErrorSentinel); ++i) {
      szError[i] = kErrorSentinel[i];
    }
    ResetHostLog();
    // Uses id 5 and passes a null buffer in the last case.
    bool bLoaded = pPlugin->Load(kPluginId + 2, FakeApi(),
                                 c.m_bBuffer ? szError : nullptr, c.m_nSize,
                                 false);
    Check(!bLoaded, Named("failed Load %s: answers false", c.m_pszLabel));
    if (c.m_bBuffer) {
      CheckText(szError, c.m_pszError,
                Named("failed Load %s: the error buffer", c.m_pszLabel));
    }
    CheckInt(g_HostLog.m_nFormat, c.m_nFormat,
             Named("failed Load %s: Format calls", c.m_pszLabel));
    s_Expect.Clear();
    // Each failed Load first says it runs from memory, then prints the enable and the disable
    // message.
    s_Expect.Append(QG_LOADED_FROM_MEMORY_HEAD QG_PLUGIN_VERSION
                    QG_LOADED_FROM_MEMORY_TAIL "\n");
    s_Expect.Append(kEnableMessage);
    s_Expect.Append(kDisableMessage);
    CheckText(g_Console.Text(), s_Expect.Text(),
              Named("failed Load %s: from memory, then the enable and the "
                    "disable message", c.m_pszLabel));
    Check(ReceiveEntry() == &ScriptedRecvFrom,
          Named("failed Load %s: the receive entry holds its earlier value",
                c.m_pszLabel));
    // A Load that fails registers nothing, attaches no hook and allocates no identifier.
    Check(g_HostLog.m_nRegistered == 0 && g_HostLog.m_nAddHook == 0 &&
              g_HostLog.m_nAllocateIdentifier == 0,
          Named("failed Load %s: nothing registered, no hook", c.m_pszLabel));
    CheckPointer(*s_Library.m_ppExportedCVar, pCvarBefore,
                 Named("failed Load %s: g_pCVar keeps its value", c.m_pszLabel));
  }
  CloseLibrary();
}

// Each step relies on the ones before, so it stops as soon as a step left nothing to continue
// with. The later steps dereference the plugin, the tables and the registered objects.
void CheckLoadedLibrary() {
  if (!OpenLibrary()) return;
  ISmmPlugin *pPlugin = CheckCreateInterface();
  if (pPlugin == nullptr) return;
  CheckMetadata(pPlugin);

  // The engine's receive function, scripted, goes into the table before
  // Load; the console service gets a table that a hook service can patch.
  (*s_Library.m_ppVCR)->Hook_recvfrom = &ScriptedRecvFrom;
  // The writable table lets the hook service replace slot 10, and with the engine answering a
  // console service, Load can succeed.
  InstallWritableCvarTable();
  SetEngineHasCvar(true);
  if (!CheckLoad(pPlugin)) return;
  CheckRegistrations(pPlugin);
  CheckHookAttach();
  // s_pEnable is null when the registrations did not arrive as five.
  if (s_pEnable == nullptr || !HookServiceHoldsHandler()) return;
  CheckConsoleObjects();
  CheckValues();
  CheckBroadcastOfOtherVariable();
  CheckReceives();
  CheckSwitchChanges();
  // The destructors run after Unload, and the library is closed only after that.
  CheckUnload(pPlugin);
  CheckDeletingDestructors(pPlugin);
  CloseLibrary();
}

}  // namespace

// The program's entry point: no C runtime runs before it.
extern "C" void HostMain() {
  // Runs before anything else, since no C runtime starts the program.
  Print("ABI check of quellgate_mm.dll by a host of the platform's own C++ ABI");
  // Checks the host's own table order first, so later failures cannot come from the host's
  // declarations.
  CheckTableLayout();
  CheckLoadedLibrary();
  // Runs after CheckLoadedLibrary, because it relies on the library kept in memory from that first
  // load.
  CheckFailedLoad();
  // Ends the process; HostMain never returns.
  FinishChecks();
}
