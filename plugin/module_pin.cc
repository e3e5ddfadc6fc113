// The one place where what the plugin asks about modules differs between
// the platforms: Windows pins a module by address in one call; Linux opens
// the module's own file again with RTLD_NODELETE, which marks it never to
// be unloaded.  A module's file comes from the loader's record of the
// module that holds an address on both, and its state from the file
// system: on Linux the statx system call, made through syscall() because
// the C library's stat() needs glibc 2.33 and the library asks for no
// newer than 2.3 (a kernel older than 4.11 answers no stamp, and a changed
// file goes unnoticed there); its device and inode also tell a file
// renamed over the path; on Windows the file's attributes (a loaded library's file
// cannot be replaced there, only written after it was renamed away).
#include "plugin/module_pin.h"

#include <stdint.h>
#include <stdio.h>

#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

bool (*g_pfnPinOwnModule)() = &PinOwnModule;
bool g_bOwnModulePinned = false;

bool PinOwnModuleOnce() {
  if (!g_bOwnModulePinned) g_bOwnModulePinned = g_pfnPinOwnModule();
  return g_bOwnModulePinned;
}

namespace {

// What identifies the state of a file: equal stamps, the same content as
// far as the file system tells.
struct FileStamp {
  uint64_t m_nSize;
  uint64_t m_nModified;
  uint64_t m_nFileId;
};

bool ReadFileStamp(const char *pszPath, FileStamp *pStamp) {
#if QG_WINDOWS
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(pszPath, GetFileExInfoStandard, &data)) return false;
  pStamp->m_nSize = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                    data.nFileSizeLow;
  pStamp->m_nModified =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  pStamp->m_nFileId = 0;
#else
#if defined(SYS_statx)
  struct statx st;
  if (syscall(SYS_statx, AT_FDCWD, pszPath, 0,
              STATX_SIZE | STATX_MTIME | STATX_INO, &st) != 0) {
    return false;
  }
  pStamp->m_nSize = st.stx_size;
  pStamp->m_nModified = static_cast<uint64_t>(st.stx_mtime.tv_sec) * 1000000000u +
                        st.stx_mtime.tv_nsec;
  pStamp->m_nFileId = st.stx_ino ^ (static_cast<uint64_t>(st.stx_dev_major) << 52) ^
                      (static_cast<uint64_t>(st.stx_dev_minor) << 40);
#else
  return false;
#endif
#endif
  return true;
}

bool s_bFileNoted = false;
char s_szOwnFile[1024];
FileStamp s_OwnFileStamp;

}  // namespace

void NoteOwnModuleFile() {
  if (s_bFileNoted) return;
  s_bFileNoted = true;
  if (!ModuleFileOf(reinterpret_cast<const void *>(&PinOwnModule), s_szOwnFile,
                    sizeof s_szOwnFile) ||
      !ReadFileStamp(s_szOwnFile, &s_OwnFileStamp)) {
    s_szOwnFile[0] = '\0';
  }
}

bool OwnModuleFileChanged(const char **ppszPath) {
  *ppszPath = s_szOwnFile;
  if (!s_bFileNoted || s_szOwnFile[0] == '\0') return false;
  FileStamp now;
  if (!ReadFileStamp(s_szOwnFile, &now)) return true;
  return now.m_nSize != s_OwnFileStamp.m_nSize ||
         now.m_nModified != s_OwnFileStamp.m_nModified ||
         now.m_nFileId != s_OwnFileStamp.m_nFileId;
}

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
