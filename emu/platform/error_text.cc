#include "emu/platform/error_text.h"

#include <string.h>

#include "host/platform.h"

#if QG_WINDOWS
#include <winsock2.h>
#include <windows.h>
#endif

namespace {

#if QG_WINDOWS
// The Windows Sockets codes that the emulated platform's sockets meet, in
// the words of the BSD errors they stand for.  Only for a system whose
// message table has no text for them (Wine's has none); Windows' own table
// answers first.
struct SocketWords {
  int m_nError;
  const char *m_pszText;
};

const SocketWords kSocketWords[] = {
    {WSAEINTR, "Interrupted function call"},
    {WSAEACCES, "Permission denied"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSANOTINITIALISED, "Windows Sockets not started (WSAStartup)"},
};

const char *FindSocketWords(int nError) {
  for (const SocketWords &words : kSocketWords) {
    if (words.m_nError == nError) return words.m_pszText;
  }
  return nullptr;
}
#endif

}  // namespace

std::string QgErrorText(int nError) {
#if QG_WINDOWS
  char szText[256] = "";
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(nError), 0, szText, sizeof szText, nullptr);
  // The system's texts end in a line end (and often a full stop); the
  // callers add their own.
  while (n > 0 && (szText[n - 1] == '\n' || szText[n - 1] == '\r' ||
                   szText[n - 1] == ' ' || szText[n - 1] == '.')) {
    szText[--n] = '\0';
  }
  if (n > 0) return szText;
  const char *pszSocketWords = FindSocketWords(nError);
  if (pszSocketWords != nullptr) return pszSocketWords;
  return "error " + std::to_string(nError);
#else
  return strerror(nError);
#endif
}
