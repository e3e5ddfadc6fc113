// A 64-bit count as decimal text, for the console lines that print one.
// Every target makes the same digits by the same code (decimal.cc says
// why no C runtime's conversion is used).
#ifndef QUELLGATE_PLUGIN_DECIMAL_H_
#define QUELLGATE_PLUGIN_DECIMAL_H_

#include <stdint.h>

// Room for the longest count, 18446744073709551615, and its end.
enum { kDecimalTextSize = 24 };

// Writes nValue in decimal digits, without sign or separators, into szOut
// and answers where the text begins (somewhere inside szOut).
const char *Decimal(uint64_t nValue, char (&szOut)[kDecimalTextSize]);

#endif  // QUELLGATE_PLUGIN_DECIMAL_H_
