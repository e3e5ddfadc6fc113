// The receive entry under the filter: a stub that answers at once, as a
// socket with a datagram queued would, so that the filter and the table
// alone are measured.  An empty receive comes from a sender drawn at random
// from a range, each scattered over 10.0.0.0/8 as spoofed addresses are
// (consecutive ones would favour a hash that spreads runs evenly).
#ifndef QUELLGATE_BENCH_RECEIVE_STUB_H_
#define QUELLGATE_BENCH_RECEIVE_STUB_H_

#include <stdint.h>

#include "host/tier0.h"

// Far past the table's bound, as a large flood brings them (constants.py).
const uint32_t kManySenders = 1000000;

// Empty receives come from senders nFirst .. nFirst + nCount - 1, in nSeed's order.
void SetSenders(uint32_t nFirst, uint32_t nCount, uint32_t nSeed = 1);
// The address of sender n < 2^24, first octet high; distinct for each n.
uint32_t SenderAddress(uint32_t n);
// Counts a datagram from each of senders 0 .. nCount - 1: a flood's table.
void RecordSenders(uint32_t nCount);

// Answer 100 bytes, a non-empty datagram; an empty one from the next sender.
int StubData(int s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen);
int StubEmpty(int s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen);

// Installs the filter over `pfn`, the host swallowing its messages.
void InstallFilterOver(RecvFromFn pfn);
// Removes the filter and empties the table.
void RemoveFilter();
// One receive through the hook table's entry, as the engine makes it.
int CallEntry();

#endif  // QUELLGATE_BENCH_RECEIVE_STUB_H_
