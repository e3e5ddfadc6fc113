#include "plugin/controls.h"

#include <string.h>

#include <new>

#include "console/concommand.h"
#include "console/convar.h"
#include "hooks/bound_callback.h"
#include "hooks/change_broadcast_hook.h"
#include "hooks/host_handles.h"
#include "plugin/filter.h"
#include "plugin/report.h"
#include "plugin/top_command.h"
#include "plugin/version.h"

ConVar *g_pEnableVar = nullptr;

namespace {

// The engine console's bits 0x40, 0x100 and 0x2000: the version is shown to
// server browsers and cannot be changed from the console.
const int kVersionFlags = 0x2140;

// The line after a switch text that is not a plain number: the text as
// typed (its first kShownTextSize bytes, then "..."), the number the
// console read from it, and what to type instead.
const char kNotPlainNumberFormat[] =
    "[-] Quellgate - \"%s\" is not a plain number: read as %d; type "
    "qgat_enable 1 to switch the filter on, 0 to switch it off\n";
// Enough for any number an operator means; a longer text was pasted by
// mistake, and the line stays one readable line.
const size_t kShownTextSize = 64;

void PrintNotPlainNumber(const char *pszText, int nReadAs) {
  // Cut here rather than with a precision in the format: a host's
  // ConPrintf need not know more of printf than %s and %d.
  char szShown[kShownTextSize + sizeof "..."];
  const size_t nLength = strlen(pszText);
  if (nLength > kShownTextSize) {
    memcpy(szShown, pszText, kShownTextSize);
    memcpy(szShown + kShownTextSize, "...", sizeof "...");
    pszText = szShown;
  }
  g_pHostApi->ConPrintf(kNotPlainNumberFormat, pszText, nReadAs);
}

}  // namespace

// The console objects live on the library's heap until the library goes.
// One that cannot be allocated is left out: the filter works without it,
// and nothing else refers to the version variable or the status command.
void CreateVersionAndStatus() {
  new (std::nothrow) ConVar("qgat_version", QG_VERSION, kVersionFlags,
                            "Quellgate Version");
  new (std::nothrow) ConCommand("qgat_status", &StatusCommand, "", 0, nullptr);
}

void CreateSwitchAndRegister(IConCommandBaseAccessor *pAccessor) {
  // Its default agrees with the filter that Load switched on; building it
  // broadcasts no change.
  g_pEnableVar = new (std::nothrow) ConVar(
      "qgat_enable", "1", 0,
      "   1 = Enable Quellgate (default), 0 = Disable Quellgate");
  // After the three objects above, so that they keep their order among
  // themselves in the walk.
  new (std::nothrow) ConCommand("qgat_top", &TopCommand, kTopHelpText, 0,
                                nullptr);
  AttachChangeHandler();
  RegisterConsoleObjects(0, pAccessor);
}

void AttachChangeHandler() {
  AddChangeBroadcastHook(g_pEngineCvar, 0, false,
                         BindFreeFunction(&OnConVarChange));
}

void DetachChangeHandler() {
  // A fresh binding equals the attached one word for word, which is what
  // the hook service matches on.
  RemoveChangeBroadcastHook(g_pEngineCvar, false,
                            BindFreeFunction(&OnConVarChange));
}

bool IsPlainNumber(const char *pszText) {
  const char *p = pszText;
  if (*p == '+' || *p == '-') ++p;
  bool bDigit = false;
  bool bPoint = false;
  for (; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      bDigit = true;
    } else if (*p == '.' && !bPoint) {
      bPoint = true;
    } else {
      return false;
    }
  }
  return bDigit;
}

void SwitchFilterOn() {
  if (!EnableFilter()) {
    g_pHostApi->ConPrintf("[-] Quellgate - %s\n", kFilterUnpinnedError);
  }
}

void OnConVarChange(ConVar *var, const char *pOldValue, float flOldValue) {
  if (var == nullptr || var != g_pEnableVar) return;
  const char *pszText = var->GetString();
  if (strcmp(pszText, pOldValue) != 0) {
    if (var->GetInt() == 1) {
      SwitchFilterOn();
    } else {
      DisableFilter();
    }
  }
  // Also when the text or the state stays: the variable announces every
  // text it is given, so `qgat_enable on` typed twice, or while the filter
  // is off already, still tells the operator that "on" meant 0.
  if (!IsPlainNumber(pszText)) PrintNotPlainNumber(pszText, var->GetInt());
}
