// What the plugin asks the system about modules: keeping its own module in
// memory for the rest of the process, the state of its own file, and the
// file of another module, which names a copy of the plugin that is already
// loaded.
//
// The module is pinned from the first time its filter goes into the
// receive entry, never later.  A receive on the engine's own thread may be
// inside FilteredRecvFrom at any moment from then on: blocked in the saved
// entry (a blocking recvfrom waits there for the next datagram), or called
// by another module's hook that saved the filter.  No host waits for such
// a call before it closes the library, and the call returns into the
// filter, so the filter's code must outlive every Unload.  The pin costs
// nothing per datagram; counting the calls inside the filter instead costs
// two atomic operations on every receive (about 17 ns) and would still need
// code that is never unloaded for the call's last instructions.
//
// A pin that the system refuses leaves the filter out of the entry: a
// filter that could be unmapped under a receive must never be installed.
// Load then fails and says why in its one line, and the server runs as
// without the plugin.  Once taken, the pin holds until the process ends, so
// every later load of the same file re-enters this module, its code and
// statics as they were (see Quellgate::Load).
#ifndef QUELLGATE_PLUGIN_MODULE_PIN_H_
#define QUELLGATE_PLUGIN_MODULE_PIN_H_

#include <stddef.h>

// Pins the module that holds this code, so that no later unload of it by
// the host (dlclose, FreeLibrary) removes it; a later load of the same file
// gets this module again, its statics as they were.  Answers whether the
// system took the pin.  Once pinned, a module stays pinned.
[[nodiscard]] bool PinOwnModule();

// The pin that PinOwnModuleOnce takes: PinOwnModule, unless a test put
// another in its place to see what the plugin does when the system refuses.
extern bool (*g_pfnPinOwnModule)();

// Whether the pin was taken.  Never cleared: the system never lets go.
extern bool g_bOwnModulePinned;

// Takes the pin through g_pfnPinOwnModule unless it was taken already, and
// answers whether the module is pinned.  A refused pin is asked for again
// at the next call.
[[nodiscard]] bool PinOwnModuleOnce();

// Notes this module's file as it is now (its path, size and modification
// time; on Linux also which file the path names), so that a later load that
// re-enters the module can tell whether the file was replaced meanwhile.
// Only the first call notes; later calls do nothing.
void NoteOwnModuleFile();

// Whether the file at the path that NoteOwnModuleFile noted is another file
// now, or changed, or gone; sets *ppszPath to that path.  False when
// nothing was noted.
bool OwnModuleFileChanged(const char **ppszPath);

// Writes the path of the file of the module that holds `pAddress` into
// pszPath (nSize bytes, cut to fit) and answers true; answers false, and
// leaves pszPath as it was, when no module holds it.  Takes no reference
// on the module.
bool ModuleFileOf(const void *pAddress, char *pszPath, size_t nSize);

#endif  // QUELLGATE_PLUGIN_MODULE_PIN_H_
