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

const char kFoundButNotLoaded[] =
    " (the file exists: it is not a module this program can load, or a "
    "module it needs is missing)";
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

std::string QgWithLibraryEnding(const char *pszPath) {
  std::string strPath = pszPath;
  size_t nSlash = strPath.find_last_of(kFolderSeparators);
  size_t nName = nSlash == std::string::npos ? 0 : nSlash + 1;
  if (strPath.find('.', nName) != std::string::npos) return strPath;
  return strPath + QG_LIBRARY_SUFFIX;
}

#if QG_WINDOWS

QgLibrary QgOpenLibrary(const char *pszPath, std::string *pError) {
  // With its own folder searched first for the modules it imports, as
  // a module beside the game finds tier0.dll.  The loader wants
  // backslashes; our callers may write either.
  const std::string strNative = QgWindowsPath(pszPath);
  HMODULE hModule = LoadLibraryExA(strNative.c_str(), nullptr,
                                   LOAD_WITH_ALTERED_SEARCH_PATH);
  if (hModule == nullptr) {
    const DWORD nError = GetLastError();
    // The file tried leads the reason, as dlerror's does: the system's text
    // names it only through an insert, when at all.
    std::string strText = QgErrorText(static_cast<int>(nError));
    size_t nInsert = strText.find("%1");
    if (nInsert != std::string::npos) {
      strText.replace(nInsert, 2, pszPath);
    } else {
      strText = std::string(pszPath) + ": " + strText;
    }
    // "Module not found" for a file that is there (a module it imports is
    // missing, or, under Wine, the file is no module at all) sends the
    // operator looking for the wrong thing.
    if (nError == ERROR_MOD_NOT_FOUND &&
        GetFileAttributesA(strNative.c_str()) != INVALID_FILE_ATTRIBUTES) {
      strText += kFoundButNotLoaded;
    }
    *pError = strText;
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
