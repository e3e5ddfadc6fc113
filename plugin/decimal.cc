// A 64-bit count as decimal text, the same on every target.
#include "plugin/decimal.h"

// The C runtimes spell the 64-bit conversion differently (Windows' older
// ones know only %I64u, glibc and later Windows ones %llu), so the digits
// are made here, and no runtime's conversion is asked for on any target.
const char *Decimal(uint64_t nValue, char (&szOut)[kDecimalTextSize]) {
  char *p = szOut + sizeof szOut - 1;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + nValue % 10);
    nValue /= 10;
  } while (nValue != 0);
  return p;
}
