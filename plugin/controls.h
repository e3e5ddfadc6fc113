// The operator's console controls: the switch variable "qgat_enable", the
// version variable "qgat_version", the status command "qgat_status" and the
// flood view "qgat_top";
// the change handler through which the switch turns the receive filter on
// and off; and the set-up and tear-down that Load and Unload run for them.
#ifndef QUELLGATE_PLUGIN_CONTROLS_H_
#define QUELLGATE_PLUGIN_CONTROLS_H_

#include "console/concommandbase.h"

class ConVar;

// The switch variable once Load made it; never reset.
extern ConVar *g_pEnableVar;

// Builds the version variable and the status command.  They wait in the
// pending list until the registration walk.
void CreateVersionAndStatus();
// Builds the switch variable, then the flood view command, attaches OnConVarChange before the console
// service's change broadcast, and registers every pending console object
// through `pAccessor`.  Needs g_pCVar set.
void CreateSwitchAndRegister(IConCommandBaseAccessor *pAccessor);
// Attaches OnConVarChange before the console service's change broadcast.
void AttachChangeHandler();
// Detaches OnConVarChange from the change broadcast.
void DetachChangeHandler();

// Switches the filter on (EnableFilter).  When the system refuses the pin,
// the filter stays off, and the console says so in one line:
//   [-] Quellgate - the library could not be kept in memory, which the
//   receive filter needs once it is in the receive entry; the filter stays
//   off
// Only a module that never held its filter in the entry can meet that.
void SwitchFilterOn();

// Heard before every change broadcast of the console service, which the
// variable sends for every text it is given, changed or not.  On a real
// change of the switch variable's text, its integer value 1 switches the
// filter on and any other value switches it off.  Then, changed or not,
// a text that is not a plain number gets one line after the state
// message:
//   [-] Quellgate - "on" is not a plain number: read as 0; type
//   qgat_enable 1 to switch the filter on, 0 to switch it off
// (one line; a text longer than 64 bytes is shown by its first 64 and
// "...").  Other variables are ignored.
void OnConVarChange(ConVar *var, const char *pOldValue, float flOldValue);

// Whether `pszText` is a plain number: an optional '+' or '-', then decimal
// digits with at most one '.' among or after them, at least one digit, and
// nothing else: "1", "-1", "+0", "1.5", ".5", "1." and "1.000000" (the text
// a variable set as a float keeps).  Not: blanks anywhere, exponents,
// hexadecimal, words, the empty text.  The console reads those too (" 1"
// as 1, "1e0" as 1, "on" as 0), but the operator may not have meant what
// it reads.
bool IsPlainNumber(const char *pszText);

#endif  // QUELLGATE_PLUGIN_CONTROLS_H_
