// What the plugin asks the system about modules: keeping its own module in
// memory for the rest of the process, which is needed when the plugin
// unloads while another module's receive hook still calls its filter (the
// host's unload must not take that code away); and the file of another
// module, which names a copy of the plugin that is already loaded.
#ifndef QUELLGATE_PLUGIN_MODULE_PIN_H_
#define QUELLGATE_PLUGIN_MODULE_PIN_H_

#include <stddef.h>

// Pins the module that holds this code, so that no later unload of it by
// the host (dlclose, FreeLibrary) removes it; a later load of the same file
// gets this module again, its statics as they were.  Answers whether the
// system took the pin.  Once pinned, a module stays pinned.
bool PinOwnModule();

// The pin that Unload takes: PinOwnModule, unless a test put another in its
// place to see what Unload does when the system refuses.
extern bool (*g_pfnPinOwnModule)();

// Writes the path of the file of the module that holds `pAddress` into
// pszPath (nSize bytes, cut to fit) and answers true; answers false, and
// leaves pszPath as it was, when no module holds it.  Takes no reference
// on the module.
bool ModuleFileOf(const void *pAddress, char *pszPath, size_t nSize);

#endif  // QUELLGATE_PLUGIN_MODULE_PIN_H_
