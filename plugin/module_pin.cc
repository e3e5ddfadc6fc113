// The one place where pinning differs between the platforms: Windows pins
// a module by address in one call; Linux opens the module's own file again
// with RTLD_NODELETE, which marks it never to be unloaded.
#include "plugin/module_pin.h"

#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

bool (*g_pfnPinOwnModule)() = &PinOwnModule;

bool PinOwnModule() {
#if QG_WINDOWS
  HMODULE hModule = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&PinOwnModule),
                            &hModule) != 0;
#else
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&PinOwnModule), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  // The reference taken here is never dropped: with RTLD_NODELETE the
  // module stays whatever happens to the host's own reference.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) !=
         nullptr;
#endif
}
