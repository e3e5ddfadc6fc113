#include "emu/platform/library.h"

#include <string.h>

#include "emu/platform/error_text.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace {

#if QG_WINDOWS
const char kFolderSeparators[] = "/\\";
#else
const char kFolderSeparators[] = "/";
#endif

// The running program's file, or empty.
std::string ProgramFile() {
#if QG_WINDOWS
  char szFile[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, szFile, sizeof szFile);
  if (n == 0 || n >= sizeof szFile) return std::string();
  return std::string(szFile, n);
#else
  char szFile[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", szFile, sizeof szFile - 1);
  if (n <= 0) return std::string();
  return std::string(szFile, static_cast<size_t>(n));
#endif
}

}  // namespace

std::string QgWindowsPath(const std::string &strPath) {
  std::string strWindows = strPath;
  for (char &c : strWindows) {
    if (c == '/') c = '\\';
  }
  return strWindows;
}

std::string QgResolveBesideProgram(const char *pszPath) {
  if (strpbrk(pszPath, kFolderSeparators) != nullptr) return pszPath;
  std::string strProgram = ProgramFile();
  size_t nSlash = strProgram.find_last_of(kFolderSeparators);
  if (nSlash == std::string::npos) return pszPath;
  return strProgram.substr(0, nSlash + 1) + pszPath;
}

#if QG_WINDOWS

QgLibrary QgOpenLibrary(const char *pszPath, std::string *pError) {
  // With its own folder searched first for the modules it imports, as
  // a module beside the game finds tier0.dll.  The loader wants
  // backslashes; our callers may write either.
  HMODULE hModule = LoadLibraryExA(QgWindowsPath(pszPath).c_str(), nullptr,
                                   LOAD_WITH_ALTERED_SEARCH_PATH);
  if (hModule == nullptr) {
    *pError = QgErrorText(static_cast<int>(GetLastError()));
  }
  return reinterpret_cast<QgLibrary>(hModule);
}

void *QgFindSymbol(QgLibrary hLibrary, const char *pszName) {
  return reinterpret_cast<void *>(
      GetProcAddress(static_cast<HMODULE>(hLibrary), pszName));
}

void QgCloseLibrary(QgLibrary hLibrary) {
  FreeLibrary(static_cast<HMODULE>(hLibrary));
}


#else  // !QG_WINDOWS

QgLibrary QgOpenLibrary(const char *pszPath, std::string *pError) {
  void *pHandle = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
  if (pHandle == nullptr) {
    const char *pszWhy = dlerror();
    *pError = pszWhy != nullptr ? pszWhy : "cannot open the library";
  }
  return pHandle;
}

void *QgFindSymbol(QgLibrary hLibrary, const char *pszName) {
  return dlsym(hLibrary, pszName);
}

void QgCloseLibrary(QgLibrary hLibrary) { dlclose(hLibrary); }


#endif  // QG_WINDOWS
