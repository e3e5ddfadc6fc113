// Keeping the plugin's own module in memory for the rest of the process.
// Needed when the plugin unloads while another module's receive hook still
// calls its filter: the host's unload must not take that code away.
#ifndef QUELLGATE_PLUGIN_MODULE_PIN_H_
#define QUELLGATE_PLUGIN_MODULE_PIN_H_

// Pins the module that holds this code, so that no later unload of it by
// the host (dlclose, FreeLibrary) removes it; a later load of the same file
// gets this module again, its statics as they were.  Answers whether the
// system took the pin.  Once pinned, a module stays pinned.
bool PinOwnModule();

// The pin that Unload takes: PinOwnModule, unless a test put another in its
// place to see what Unload does when the system refuses.
extern bool (*g_pfnPinOwnModule)();

#endif  // QUELLGATE_PLUGIN_MODULE_PIN_H_
