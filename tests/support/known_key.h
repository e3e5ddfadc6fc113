// The key that the tests know: the first key of quellgate_mm_known_key's
// attacker table, and one that a test can hand the in-process table, so
// that it can compute addresses that crowd into one run of slots.
#ifndef QUELLGATE_TESTS_SUPPORT_KNOWN_KEY_H_
#define QUELLGATE_TESTS_SUPPORT_KNOWN_KEY_H_

#include <stdint.h>

#include <vector>

#include "plugin/attackers.h"
#include "plugin/keyed_hash.h"
#include "plugin/system_random.h"
#include "tools/aimed_addresses.h"

inline constexpr HashKey kKnownKey = {{QG_KNOWN_FIRST_KEY}};

// How many more draws of g_Attackers's key source give kKnownKey.
inline int g_nKnownKeysLeft = 0;

inline bool KnownKeyFirst(HashKey *pKey) {
  if (g_nKnownKeysLeft > 0) {
    --g_nKnownKeysLeft;
    *pKey = kKnownKey;
    return true;
  }
  return DrawHashKey(pKey);
}

// Empties g_Attackers and places what follows under kKnownKey, which the
// next nRepeats draws (rebuilds) give again; the draws after those are the
// system's.  KeepSystemKeys() puts the table's own source back.
inline void ClearUnderTheKnownKey(int nRepeats = 0) {
  g_Attackers.SetKeySource(&KnownKeyFirst);
  g_nKnownKeysLeft = 1 + nRepeats;
  ClearAttackers();
}
inline void KeepSystemKeys() { g_Attackers.SetKeySource(&DrawHashKey); }

// The first n addresses from nFirst on whose homes in the largest index
// (2^17 slots, so at every size) are all nSlot under kKnownKey.
inline std::vector<uint32_t> CrowdAtHome(uint32_t nSlot, size_t n,
                                         uint32_t nFirst = 0x0C000000u) {
  return qgflood::AimedAddresses(kKnownKey, {17, nSlot, 1}, nFirst, 0xFFFFFFFEu, n);
}

#endif  // QUELLGATE_TESTS_SUPPORT_KNOWN_KEY_H_
