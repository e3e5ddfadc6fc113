// Loading a module at run time: dlopen on Linux, LoadLibrary on Windows.
// A module is named by its file; a bare file name (no folder in it) means
// the file beside the running program, as a game server finds its modules.
#ifndef QUELLGATE_EMU_PLATFORM_LIBRARY_H_
#define QUELLGATE_EMU_PLATFORM_LIBRARY_H_

#include <string>

#include "host/platform.h"

// The file name ending of a loadable module on each platform, and on this
// one, as string literals.
#define QG_LINUX_LIBRARY_SUFFIX ".so"
#define QG_WINDOWS_LIBRARY_SUFFIX ".dll"
#if QG_WINDOWS
#define QG_LIBRARY_SUFFIX QG_WINDOWS_LIBRARY_SUFFIX
#else
#define QG_LIBRARY_SUFFIX QG_LINUX_LIBRARY_SUFFIX
#endif

typedef void *QgLibrary;

// Opens the module at `pszPath` (taken as it stands: resolve a bare name
// with QgResolveBesideProgram first), binding all its references now.
// Null on failure, with the system's reason in `*pError`, which names the
// file tried on every platform.
QgLibrary QgOpenLibrary(const char *pszPath, std::string *pError);
// The address of the exported `pszName`, or null.
void *QgFindSymbol(QgLibrary hLibrary, const char *pszName);
// Drops this handle's reference; the module goes with its last one.
void QgCloseLibrary(QgLibrary hLibrary);

// `pszPath` as it stands when it names a folder, else the file of that
// name in the running program's folder.
std::string QgResolveBesideProgram(const char *pszPath);

// `pszPath` with QG_LIBRARY_SUFFIX added when its last component has no
// ending (no '.'), as it stands otherwise: a host's load file names a
// plugin without its ending, so that one file serves every platform.
std::string QgWithLibraryEnding(const char *pszPath);

// `strPath` with every '/' turned into '\\', as Windows' loader wants it.
// On every target, for whoever names a file to a Windows program.
std::string QgWindowsPath(const std::string &strPath);

#endif  // QUELLGATE_EMU_PLATFORM_LIBRARY_H_
