#include "emu/platform/error_text.h"

#include <string.h>

#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#endif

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
  if (n == 0) return "error " + std::to_string(nError);
  return szText;
#else
  return strerror(nError);
#endif
}
