// The attacker table's hash: HalfSipHash-1-3 (Aumasson and Bernstein's
// SipHash on 32-bit words, one compression round and three finalization
// rounds; the kernel's hsiphash) of one 32-bit word under a 64-bit secret
// key.
//
// Why this function.  An attacker picks the source addresses of a flood,
// and the table places each address at the slot its hash names.  With a
// public hash (a multiplier, say) anyone can compute a set of addresses
// whose slots crowd together, and linear probing turns that crowd into
// one long run that every datagram from the set must walk.  SipHash is a
// pseudorandom function: to anyone without the key, its outputs for any
// inputs, chosen however cleverly, are indistinguishable from independent
// random words, so no set of addresses chosen without the key lands worse
// than a random set.  Every bit of the output depends on every bit of the
// key and of the address.  A 64-bit key leaves an attacker nothing to guess
// offline, and the table replaces a key that its own probe lengths show to
// be known (attacker_table.h).
//
// Cost.  Four rounds of additions, rotations and exclusive-ors on four
// 32-bit words, with no memory access and no multiplication: about 60
// simple instructions, a few nanoseconds, the same on i386 as on x86-64
// (the 32-bit variant was chosen for the 32-bit targets, where SipHash's
// 64-bit words would take two registers each).
#ifndef QUELLGATE_PLUGIN_KEYED_HASH_H_
#define QUELLGATE_PLUGIN_KEYED_HASH_H_

#include <stdint.h>

// The secret key.
struct HashKey {
  uint32_t m_nWords[2];
};

namespace keyed_hash_internal {

inline uint32_t RotateLeft(uint32_t x, int nBits) {
  return (x << nBits) | (x >> (32 - nBits));
}

// One SipRound on 32-bit words, with HalfSipHash's rotation counts.
inline void Round(uint32_t &v0, uint32_t &v1, uint32_t &v2, uint32_t &v3) {
  v0 += v1;
  v1 = RotateLeft(v1, 5);
  v1 ^= v0;
  v0 = RotateLeft(v0, 16);
  v2 += v3;
  v3 = RotateLeft(v3, 8);
  v3 ^= v2;
  v0 += v3;
  v3 = RotateLeft(v3, 7);
  v3 ^= v0;
  v2 += v1;
  v1 = RotateLeft(v1, 13);
  v1 ^= v2;
  v2 = RotateLeft(v2, 16);
}

}  // namespace keyed_hash_internal

// HalfSipHash-1-3 of the four-byte message `nWord` (its bytes in the
// order of a little-endian load) with a 32-bit result.
inline uint32_t KeyedHash(const HashKey &key, uint32_t nWord) {
  using keyed_hash_internal::Round;
  uint32_t v0 = key.m_nWords[0];
  uint32_t v1 = key.m_nWords[1];
  uint32_t v2 = 0x6c796765u ^ key.m_nWords[0];
  uint32_t v3 = 0x74656462u ^ key.m_nWords[1];
  // The message's one block.
  v3 ^= nWord;
  Round(v0, v1, v2, v3);
  v0 ^= nWord;
  // The last block: the length, four bytes, in its top byte.
  const uint32_t nLast = 4u << 24;
  v3 ^= nLast;
  Round(v0, v1, v2, v3);
  v0 ^= nLast;
  v2 ^= 0xFF;
  Round(v0, v1, v2, v3);
  Round(v0, v1, v2, v3);
  Round(v0, v1, v2, v3);
  return v1 ^ v3;
}

#endif  // QUELLGATE_PLUGIN_KEYED_HASH_H_
