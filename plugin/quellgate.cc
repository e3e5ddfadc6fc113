#include "plugin/quellgate.h"

#include "console/concommandbase.h"
#include "console/convar.h"
#include "hooks/host_handles.h"
#include "host/ICvar.h"
#include "host/ISmmAPI.h"
#include "host/platform.h"
#include "plugin/attackers.h"
#include "plugin/controls.h"
#include "plugin/filter.h"
#include "plugin/module_pin.h"
#include "plugin/version.h"

Quellgate g_Quellgate QG_INIT_PLUGIN;

namespace {

const char kLoadErrorFormat[] = "Could not find interface: %s";
// Printed by Load when the system's random source failed and the table's
// key came from the clocks and addresses instead.
const char kWeakKeyMessage[] =
    "[-] Quellgate - The system's random source failed: the attacker table "
    "is keyed from clocks and addresses\n";
const char kSecondCopyError[] = "another copy of Quellgate is already loaded";
const char kUnpinnedUnloadError[] =
    "another module's receive hook still calls the filter, and the library "
    "could not be kept in memory; the plugin stays loaded";
const char kStaysInMemoryMessage[] =
    "[-] Quellgate - The library stays in memory until the server restarts: "
    "a receive may still be inside the filter\n";
// A Load in a module that stayed in memory: the code that runs is the
// module's as first loaded, whatever the file holds now.
const char kLoadedFromMemoryFormat[] =
    "[-] Quellgate - Loaded again from memory: version %s, the library as "
    "it was first loaded\n";
const char kLoadedFromMemoryChangedFormat[] =
    "[-] Quellgate - Loaded again from memory: version %s, the library as "
    "it was first loaded; %s has changed since, and the new file takes "
    "effect after a server restart\n";

// A failed load reports why in `error` and takes the filter out again, so
// that the engine's receive entry is as it was.
bool FailLoadWith(SourceMM::ISmmAPI *ismm, char *error, size_t maxlength,
                  const char *pszFormat, const char *pszArgument) {
  if (error != nullptr && maxlength != 0) {
    ismm->Format(error, maxlength, pszFormat, pszArgument);
  }
  DisableFilter();
  return false;
}

// A failed load that names the missing interface.
bool FailLoad(SourceMM::ISmmAPI *ismm, char *error, size_t maxlength,
              const char *pszInterface) {
  return FailLoadWith(ismm, error, maxlength, kLoadErrorFormat, pszInterface);
}

// Says that this Load runs the module that stayed in memory, by the
// version that runs, and whether its file was replaced since.
void PrintLoadedFromMemory(SourceMM::ISmmAPI *ismm) {
  const char *pszFile = nullptr;
  if (OwnModuleFileChanged(&pszFile)) {
    ismm->ConPrintf(kLoadedFromMemoryChangedFormat, QG_VERSION, pszFile);
  } else {
    ismm->ConPrintf(kLoadedFromMemoryFormat, QG_VERSION);
  }
}

// An Unload that cannot keep the library in memory while another module's
// hook still calls its filter: closing the library would leave that hook
// calling unmapped code, so the plugin stays loaded and goes on as before
// the Unload (switch heard, filter on when it was), and says why.
bool RefuseUnload(bool bWasEnabled, char *error, size_t maxlength) {
  if (g_pHookService != nullptr) AttachChangeHandler();
  if (bWasEnabled) SwitchFilterOn();
  if (error != nullptr && maxlength != 0) {
    g_pHostApi->Format(error, maxlength, "%s", kUnpinnedUnloadError);
  }
  return false;
}

// A copy of this library loaded from another file is a module of its own,
// with statics of its own; the console service is what the process's
// copies share.  A copy that loaded registered "qgat_enable" there, and
// its objects stay there until it unloads.  Loading beside it would leave
// this copy's console objects refused (the names are taken) and its filter
// counting into a table that no command prints.  The first copy is named
// by the file of the module that built the object: the object's virtual
// table, which the ABI puts first in it, lies in that module.  An object
// of this module's own (a host that kept it past Unload) is no other copy.
bool FindOtherCopy(ICvar *pCvar, char *pszPath, size_t nSize) {
  ConCommandBase *pFound = pCvar->FindCommandBase("qgat_enable");
  if (pFound == nullptr || pFound == g_pEnableVar) return false;
  const void *pVirtualTable = *reinterpret_cast<const void *const *>(pFound);
  if (!ModuleFileOf(pVirtualTable, pszPath, nSize)) pszPath[0] = '\0';
  return true;
}

// Refused before anything of this copy exists: no filter, no console
// object, no print; the entry and the console stay as the first copy has
// them, and the host prints the one line.
bool RefuseSecondCopy(SourceMM::ISmmAPI *ismm, const char *pszFirstCopy,
                      char *error, size_t maxlength) {
  if (error != nullptr && maxlength != 0) {
    if (pszFirstCopy[0] != '\0') {
      ismm->Format(error, maxlength, "%s from %s", kSecondCopyError,
                   pszFirstCopy);
    } else {
      ismm->Format(error, maxlength, "%s", kSecondCopyError);
    }
  }
  return false;
}

}  // namespace

bool Quellgate::Load(SourceMM::PluginId id, SourceMM::ISmmAPI *ismm,
                     char *error, size_t maxlength, bool late) {
  ICvar *pCvar = static_cast<ICvar *>(ismm->VInterfaceMatch(
      ismm->GetEngineFactory(true), CVAR_INTERFACE_VERSION, -1));
  char szFirstCopy[256];
  if (pCvar != nullptr && FindOtherCopy(pCvar, szFirstCopy, sizeof szFirstCopy)) {
    return RefuseSecondCopy(ismm, szFirstCopy, error, maxlength);
  }
  g_pHostApi = ismm;
  g_pHookService = static_cast<SourceHook::ISourceHook *>(
      ismm->MetaFactory("ISourceHook", nullptr, nullptr));
  g_pPlugin = this;
  g_PluginId = id;
  // A pinned module was loaded before and runs again as it was; the file
  // is noted at the module's first load, to compare with at the next.
  const bool bFromMemory = g_bOwnModulePinned;
  NoteOwnModuleFile();
  if (bFromMemory) PrintLoadedFromMemory(ismm);

  // Each load counts into a fresh table under a key of its own, drawn
  // before the filter can count into it (and rebuild it meanwhile).
  ClearAttackers();
  const bool bKeyFromSystem = g_Attackers.KeyFromSystem();
  // The filter is live before any console object exists.
  if (!EnableFilter()) {
    return FailLoadWith(ismm, error, maxlength, "%s", kFilterUnpinnedError);
  }
  if (!bKeyFromSystem) ismm->ConPrint(kWeakKeyMessage);

  g_pEngineCvar = pCvar;
  if (g_pEngineCvar == nullptr) {
    return FailLoad(ismm, error, maxlength, CVAR_INTERFACE_VERSION);
  }
  // The switch variable is only heard of through the hook service; a host
  // without one would leave the plugin deaf and crash it at the first hook.
  if (g_pHookService == nullptr) {
    return FailLoad(ismm, error, maxlength, "ISourceHook");
  }
  g_pCVar = g_pEngineCvar;
  // Built only once the load cannot fail, so that a failed Load leaves no
  // console object behind, registered or pending, in a module that stays
  // in memory.  The first Load's objects register by the module's one walk;
  // a later Load's register at once as they are built, under the module
  // identifier of that walk (console/concommandbase.h): the console service
  // knows this module by it, and the module is the same one.
  CreateVersionAndStatus();
  CreateSwitchAndRegister(this);
  return true;
}

bool Quellgate::Unload(char *error, size_t maxlength) {
  bool bWasEnabled = g_bFilterEnabled;
  // Detached first: from here on no change of the switch variable can
  // switch the filter on again behind the next step.
  if (g_pHookService != nullptr) DetachChangeHandler();
  DisableFilter();
  // Another module hooked the receive entry after the filter and still
  // calls it: the filter stays in the chain passing every result through,
  // and a later Load of this module takes up counting in the same place.
  // A filter that was switched off under such a hook, and put back on top
  // when the hook went, comes out of the entry here instead.  A filter
  // that was ever cut out of the chain may still be held by a module cut
  // out with it, which may write it back over the entry when it unhooks.
  // Either way the module must stay in memory: the pin that the filter's
  // first install took guarantees it, and is checked here rather than
  // assumed, since closing the library under a live hook crashes the
  // server at its next receive.
  if ((!TakeFilterOutOfEntry() || g_bFilterMayBeHeld) && !PinOwnModuleOnce()) {
    return RefuseUnload(bWasEnabled, error, maxlength);
  }
  ClearAttackers();
  if (g_bOwnModulePinned) g_pHostApi->ConPrint(kStaysInMemoryMessage);
  return true;
}

const char *Quellgate::GetAuthor() { return "Quellgate developers"; }
const char *Quellgate::GetName() { return "Quellgate"; }
const char *Quellgate::GetDescription() {
  return "Prevent DoS attack cause server lag";
}
const char *Quellgate::GetURL() { return "https://quellgate.invalid/"; }
const char *Quellgate::GetLicense() { return "zlib"; }
const char *Quellgate::GetVersion() { return QG_VERSION; }
const char *Quellgate::GetDate() { return "Jan 29 2010"; }
const char *Quellgate::GetLogTag() { return "QGAT"; }

bool Quellgate::RegisterConCommandBase(ConCommandBase *pCommand) {
  g_pHostApi->RegisterConCommandBase(g_pPlugin, pCommand);
  return true;
}
