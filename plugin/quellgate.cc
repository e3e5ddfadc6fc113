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
const char kSecondCopyError[] = "another copy of Quellgate is already loaded";
const char kUnpinnedUnloadError[] =
    "another module's receive hook still calls the filter, and the library "
    "could not be kept in memory; the plugin stays loaded";

// A failed load reports which interface was missing and takes the filter
// out again, so that the engine's receive entry is as it was.
bool FailLoad(SourceMM::ISmmAPI *ismm, char *error, size_t maxlength,
              const char *pszInterface) {
  if (error != nullptr && maxlength != 0) {
    ismm->Format(error, maxlength, kLoadErrorFormat, pszInterface);
  }
  DisableFilter();
  return false;
}

// An Unload that cannot keep the library in memory while another module's
// hook still calls its filter: closing the library would leave that hook
// calling unmapped code, so the plugin stays loaded and goes on as before
// the Unload (switch heard, filter on when it was), and says why.
bool RefuseUnload(bool bWasEnabled, char *error, size_t maxlength) {
  if (g_pHookService != nullptr) AttachChangeHandler();
  if (bWasEnabled) EnableFilter();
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

  // Each load counts into a fresh table under a key of its own, drawn
  // before the filter can count into it (and rebuild it meanwhile).
  ClearAttackers();
  const bool bKeyFromSystem = g_Attackers.KeyFromSystem();
  // The filter is live before any console object exists.
  EnableFilter();
  if (!bKeyFromSystem) ismm->ConPrint(kWeakKeyMessage);
  CreateVersionAndStatus();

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
  // calls it: the module stays in memory, its filter passing every result
  // through, and a later Load of it takes up counting in the same place.
  // Such a Load finds this module's statics as this Unload leaves them, so
  // its console objects must register as in a fresh module.  A filter that
  // was switched off under such a hook, and put back on top when the hook
  // went, comes out of the entry here instead.  A filter that was ever cut
  // out of the chain may still be held by a module cut out with it, which
  // may write it back over the entry when it unhooks: the module stays too.
  if (!TakeFilterOutOfEntry() || g_bFilterMayBeHeld) {
    if (!g_pfnPinOwnModule()) return RefuseUnload(bWasEnabled, error, maxlength);
    RestartConsoleRegistration();
  }
  ClearAttackers();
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
