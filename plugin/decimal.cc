// A 64-bit count as decimal text on each platform.
#include "plugin/decimal.h"

#include "host/platform.h"

#if !QG_WINDOWS
#include <inttypes.h>
#include <stdio.h>
#endif

#if QG_WINDOWS
// The C runtimes of Windows have spelled the 64-bit conversion in their
// own way (%I64u) and, in later versions only, in the C standard's
// (%llu); the digits made here need neither, whichever runtime the server
// brings.
const char *Decimal(uint64_t nValue, char (&szOut)[kDecimalTextSize]) {
  char *p = szOut + sizeof szOut - 1;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + nValue % 10);
    nValue /= 10;
  } while (nValue != 0);
  return p;
}
#else
// glibc has taken the C standard's conversion from its first versions on.
const char *Decimal(uint64_t nValue, char (&szOut)[kDecimalTextSize]) {
  snprintf(szOut, sizeof szOut, "%" PRIu64, nValue);
  return szOut;
}
#endif
