// aimed_sources COUNT: prints COUNT addresses in 127.0.0.0/8, one a line,
// whose homes under quellgate_mm_known_key's first key (QG_KNOWN_FIRST_KEY)
// fall into the shortest run of slots of the largest index: e2e.py's flood.
#include <stdio.h>
#include <stdlib.h>

#include "tools/aimed_addresses.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: aimed_sources COUNT\n");
    return 2;
  }
  const size_t nCount = strtoul(argv[1], nullptr, 10);
  const HashKey key = {{QG_KNOWN_FIRST_KEY}};
  // 2^24 addresses over 2^17 slots: 128 to a slot, less those passed over.
  const uint32_t nRun = static_cast<uint32_t>(nCount / 120 + 1);
  std::vector<uint32_t> addresses = qgflood::AimedAddresses(
      key, {17, 0x10000, nRun}, 0x7F000002u, 0x7FFFFFFEu, nCount);
  if (addresses.size() < nCount) {
    fprintf(stderr, "aimed_sources: only %zu addresses fall into %u slots\n",
            addresses.size(), nRun);
    return 1;
  }
  for (uint32_t a : addresses) {
    printf("%u.%u.%u.%u\n", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  }
  return 0;
}
