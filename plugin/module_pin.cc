// The one place where what the plugin asks about modules differs between
// the platforms: Windows pins a module by address in one call; Linux opens
// the module's own file again with RTLD_NODELETE, which marks it never to
// be unloaded.  A module's file comes from the loader's record of the
// module that holds an address on both.
#include "plugin/module_pin.h"

#include <stdio.h>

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

bool ModuleFileOf(const void *pAddress, char *pszPath, size_t nSize) {
  if (nSize == 0) return false;
#if QG_WINDOWS
  HMODULE hModule = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(pAddress), &hModule)) {
    return false;
  }
  char szFile[MAX_PATH];
  DWORD nLength = GetModuleFileNameA(hModule, szFile, sizeof szFile);
  if (nLength == 0 || nLength >= sizeof szFile) return false;
  snprintf(pszPath, nSize, "%s", szFile);
  return true;
#else
  Dl_info info;
  if (dladdr(pAddress, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return false;
  }
  snprintf(pszPath, nSize, "%s", info.dli_fname);
  return true;
#endif
}
