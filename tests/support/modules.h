// Small helpers for tests that load modules: where the built modules are,
// and what the system's loader says about a module, on every target.
#ifndef QUELLGATE_TESTS_SUPPORT_MODULES_H_
#define QUELLGATE_TESTS_SUPPORT_MODULES_H_

#include <string>

#include "emu/platform/library.h"
#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The built module `pszBase` (a name without its file ending): the test
// programs and the modules share one output folder.
inline std::string BuiltModulePath(const char *pszBase) {
  return QgResolveBesideProgram(
      (std::string(pszBase) + QG_LIBRARY_SUFFIX).c_str());
}

// The module at `strPath` if it is loaded in this process now, else null.
// Takes no reference: the handle is good while others keep it loaded.
inline QgLibrary FindLoadedModule(const std::string &strPath) {
#if QG_WINDOWS
  return reinterpret_cast<QgLibrary>(
      GetModuleHandleA(QgWindowsPath(strPath).c_str()));
#else
  void *pHandle = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // The reference that dlopen just took goes again; the module stays for
  // whoever loaded it.
  if (pHandle != nullptr) dlclose(pHandle);
  return pHandle;
#endif
}

// Whether that module is loaded in this process now.
inline bool IsModuleLoaded(const std::string &strPath) {
  return FindLoadedModule(strPath) != nullptr;
}

// The address of `pszName` in a loaded module, or null.
inline void *LoadedModuleSymbol(const std::string &strPath,
                                const char *pszName) {
  QgLibrary hLibrary = FindLoadedModule(strPath);
  return hLibrary != nullptr ? QgFindSymbol(hLibrary, pszName) : nullptr;
}

// What the loader finds for `pszName` in the test program's own exports
// (on Linux, the global scope that a module's references could bind to).
inline void *ProgramExport(const char *pszName) {
#if QG_WINDOWS
  return reinterpret_cast<void *>(
      GetProcAddress(GetModuleHandleA(nullptr), pszName));
#else
  return dlsym(RTLD_DEFAULT, pszName);
#endif
}

// The file of the module that holds `pAddress`, or empty.
inline std::string ModuleFileOf(const void *pAddress) {
#if QG_WINDOWS
  HMODULE hModule = nullptr;
  char szFile[MAX_PATH];
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const char *>(pAddress), &hModule)) {
    return std::string();
  }
  DWORD n = GetModuleFileNameA(hModule, szFile, sizeof szFile);
  return std::string(szFile, n < sizeof szFile ? n : 0);
#else
  Dl_info info;
  if (dladdr(pAddress, &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  return info.dli_fname;
#endif
}

#endif  // QUELLGATE_TESTS_SUPPORT_MODULES_H_
