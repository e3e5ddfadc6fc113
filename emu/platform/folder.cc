/*
 * Lists a folder's entries and joins a folder with a '/'-separated relative path, on Windows
 * through FindFirstFileA and FindNextFileA, on Linux through opendir and readdir. The Windows
 * listing builds its "folder\*" pattern with QgPathInFolder, and both listings skip only the "."
 * and ".." entries, through IsDotEntry.
 */
#include "emu/platform/folder.h"

#include "emu/platform/error_text.h"
#include "emu/platform/library.h"
#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <dirent.h>
#include <errno.h>
#endif

namespace {

// True only for the exact names "." and ".."; a name such as ".cfg" or "..x" is kept.
bool IsDotEntry(const char *pszName) {
  return pszName[0] == '.' &&
         (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0'));
}

}  // namespace

#if QG_WINDOWS

bool QgListFolder(const std::string &strFolder,
                  std::vector<std::string> *pNames, std::string *pError) {
  WIN32_FIND_DATAA entry;
  // FindFirstFileA already fills in the first entry, which is why the loop below tests only after
  // using it.
  HANDLE hFind =
      FindFirstFileA(QgPathInFolder(strFolder, "*").c_str(), &entry);
  if (hFind == INVALID_HANDLE_VALUE) {
    *pError = QgErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  do {
    if (!IsDotEntry(entry.cFileName)) pNames->push_back(entry.cFileName);
  } while (FindNextFileA(hFind, &entry));
  FindClose(hFind);
  return true;
}

std::string QgPathInFolder(const std::string &strFolder,
                           const std::string &strRelative) {
  std::string strPath = strFolder;
  // No separator is added to an empty folder, so the relative path stands alone, or to a folder
  // already ending in either slash; "cfg" and "a/b.txt" give "cfg\a\b.txt".
  if (!strPath.empty() && strPath.back() != '/' && strPath.back() != '\\') {
    strPath += '\\';
  }
  return strPath + QgWindowsPath(strRelative);
}

#else  // !QG_WINDOWS

bool QgListFolder(const std::string &strFolder,
                  std::vector<std::string> *pNames, std::string *pError) {
  DIR *pDir = opendir(strFolder.c_str());
  if (pDir == nullptr) {
    *pError = QgErrorText(errno);
    return false;
  }
  while (const dirent *pEntry = readdir(pDir)) {
    if (!IsDotEntry(pEntry->d_name)) pNames->push_back(pEntry->d_name);
  }
  closedir(pDir);
  return true;
}

std::string QgPathInFolder(const std::string &strFolder,
                           const std::string &strRelative) {
  std::string strPath = strFolder;
  // An empty folder gives the relative path unchanged, as on Windows.
  if (!strPath.empty() && strPath.back() != '/') strPath += '/';
  return strPath + strRelative;
}

#endif  // QG_WINDOWS
