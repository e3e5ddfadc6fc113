// The receive path's cost under Google Benchmark.
//
// The curve: the empty path against the number of distinct senders, the
// reference walk at the same sizes, and the stub entry alone
// (BM_EmptyStubOnly, BM_EmptyPath/N, BM_ReferenceWalk/N).
//
// The paired figures (BM_Paired*), each timed against its reference in the
// same iteration (bench/paired_timing.h), with manual time; the counter
// `value` of each repetition is the figure that bench/run.py judges:
//  - NonEmptyOverhead: the filter on a non-empty receive, less a direct
//    call of the entry it wraps, in ns;
//  - EmptyShareOfRecvFrom: the empty path at 65,536 senders as a share of
//    one loopback recvfrom of a queued datagram, in %;
//  - Growth: the empty path at 1,000,000 senders over 1 sender;
//  - TableMemory: the table's heap after a million senders, in MiB;
//  - KeyingCost: the home slot of one sender under the table's keyed hash,
//    less under the fixed multiplier that the table hashed with before the
//    key, in ns.
// Google Benchmark's own flags choose which run and how often.
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/paired_timing.h"
#include "bench/receive_stub.h"
#include "bench/reference_walk.h"
#include "plugin/attackers.h"
#include "plugin/filter.h"
#include "plugin/keyed_hash.h"
#include "plugin/system_random.h"

namespace {

const int64_t kSenderCounts[] = {1, 10, 100, 1000, 10000, 65536, 1000000};

void SenderArgs(benchmark::internal::Benchmark *b) {
  for (int64_t n : kSenderCounts) b->Arg(n);
}

// The stub entry's own cost, which both tables below also pay; it does not
// depend on the number of senders.
void BM_EmptyStubOnly(benchmark::State &state) {
  SetSenders(0, 1);
  g_pVCR->Hook_recvfrom = &StubEmpty;
  for (auto _ : state) benchmark::DoNotOptimize(CallEntry());
}
BENCHMARK(BM_EmptyStubOnly)->Arg(1);

void BM_EmptyPath(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  SetSenders(0, nSenders);
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  for (auto _ : state) benchmark::DoNotOptimize(CallEntry());
  state.counters["tracked"] = g_Attackers.Size();
  RemoveFilter();
}
BENCHMARK(BM_EmptyPath)->Apply(SenderArgs);

void BM_ReferenceWalk(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  ReferenceWalk walk;
  for (uint32_t i = 0; i < nSenders; ++i) {
    uint32_t address = SenderAddress(i);
    walk.AppendUnchecked(AddressOctet(address, 1), AddressOctet(address, 2),
                         AddressOctet(address, 3), AddressOctet(address, 4));
  }
  SetSenders(0, nSenders);
  for (auto _ : state) {
    // The same receive as the filter makes, then the walk.
    char buf[64];
    sockaddr_in from;
    int fromlen = sizeof from;
    StubEmpty(3, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromlen);
    const unsigned char *a = reinterpret_cast<const unsigned char *>(&from.sin_addr);
    walk.Record(a[0], a[1], a[2], a[3]);
  }
}
BENCHMARK(BM_ReferenceWalk)->Apply(SenderArgs);

// ---- The paired figures ----

// Calls per block: each block takes a few milliseconds, long enough that
// the clock's own cost and a timer interrupt vanish in it, short enough that
// the figure and its reference interleave finely.
const int64_t kFastBlockCalls = 1000000;  // calls of a few ns
const int64_t kEmptyBlockCalls = 200000;  // calls of some tens of ns
const int64_t kRecvBlockCalls = 8192;     // recvfrom calls
// Iterations per repetition: one of each order.
const int kPairedIterations = 2;

double EntryBlock(int64_t nCalls) {
  return TimePerCall(nCalls, [] { benchmark::DoNotOptimize(CallEntry()); });
}

// The non-empty path: the filter over the data stub, against the data stub
// called directly through the same entry.
void BM_PairedNonEmptyOverhead(benchmark::State &state) {
  InstallFilterOver(&StubData);
  RecvFromFn pfnFiltered = g_pVCR->Hook_recvfrom;
  PairedTimes times = TimePaired(
      state, [] { return EntryBlock(kFastBlockCalls); },
      [pfnFiltered] {
        g_pVCR->Hook_recvfrom = &StubData;
        double flNs = EntryBlock(kFastBlockCalls);
        g_pVCR->Hook_recvfrom = pfnFiltered;
        return flNs;
      });
  RemoveFilter();
  state.counters["value"] = times.m_flFigure - times.m_flReference;
}
BENCHMARK(BM_PairedNonEmptyOverhead)->Iterations(kPairedIterations)->UseManualTime();

// A loopback UDP socket with empty datagrams queued on it.  Each block fills
// the socket with a batch that is known to fit (outside the timing), then
// times receives of queued datagrams only, so the figure is the per-call
// cost of a receive that finds a datagram, whatever the buffer holds.
class QueuedReceives {
 public:
  QueuedReceives() {
    m_nSocket = BoundSocket();
    m_nSender = BoundSocket();
    int nQueue = 4 << 20;
    setsockopt(m_nSocket, SOL_SOCKET, SO_RCVBUF, &nQueue, sizeof nQueue);
    fcntl(m_nSocket, F_SETFL, O_NONBLOCK);
    socklen_t nLength = sizeof m_Address;
    getsockname(m_nSocket, reinterpret_cast<sockaddr *>(&m_Address), &nLength);
    // How many fit: send more than any buffer holds, count what arrives.
    Send(20000);
    int nFit = 0;
    while (Receive() == 0) ++nFit;
    m_nBatch = nFit / 2 < 256 ? nFit / 2 : 256;
    if (m_nBatch < 16) {
      fprintf(stderr, "filter_bench: only %d empty datagrams fit a socket\n", nFit);
      exit(1);
    }
  }
  ~QueuedReceives() {
    close(m_nSocket);
    close(m_nSender);
  }

  // Receives kRecvBlockCalls queued datagrams; ns per receive.
  double Block() {
    int64_t nTaken = 0;
    int64_t nDone = 0;
    while (nDone < kRecvBlockCalls) {
      Send(m_nBatch);
      int nMissing = 0;
      int64_t nStart = ThreadCpuNanoseconds();
      for (int i = 0; i < m_nBatch; ++i) nMissing += Receive() != 0;
      nTaken += ThreadCpuNanoseconds() - nStart - ClockOverheadNanoseconds();
      if (nMissing != 0) {
        fprintf(stderr, "filter_bench: %d of %d queued datagrams were not there\n",
                nMissing, m_nBatch);
        exit(1);
      }
      nDone += m_nBatch;
    }
    return static_cast<double>(nTaken) / static_cast<double>(nDone);
  }
  int Batch() const { return m_nBatch; }

 private:
  static int BoundSocket() {
    int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (nSocket < 0 || bind(nSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
      perror("filter_bench: loopback socket");
      exit(1);
    }
    return nSocket;
  }
  void Send(int nCount) {
    for (int i = 0; i < nCount; ++i)
      sendto(m_nSender, "", 0, 0, reinterpret_cast<sockaddr *>(&m_Address), sizeof m_Address);
  }
  int Receive() {
    char buf[64];
    sockaddr_in from;
    socklen_t nFromLength = sizeof from;
    return static_cast<int>(recvfrom(m_nSocket, buf, sizeof buf, 0,
                                     reinterpret_cast<sockaddr *>(&from), &nFromLength));
  }

  int m_nSocket = -1;
  int m_nSender = -1;
  sockaddr_in m_Address{};
  int m_nBatch = 0;
};

void BM_PairedEmptyShareOfRecvFrom(benchmark::State &state) {
  QueuedReceives queued;
  InstallFilterOver(&StubEmpty);
  SetSenders(0, 65536);
  RecordSenders(65536);
  PairedTimes times = TimePaired(
      state, [] { return EntryBlock(kEmptyBlockCalls); }, [&queued] { return queued.Block(); });
  RemoveFilter();
  state.counters["value"] = 100 * times.m_flFigure / times.m_flReference;
  state.counters["batch"] = queued.Batch();
}
BENCHMARK(BM_PairedEmptyShareOfRecvFrom)->Iterations(kPairedIterations)->UseManualTime();

// The table holding nSenders distinct senders, then a block of empty
// datagrams drawn from them.  Filling happens outside the timing.
double EmptyPathBlockAt(uint32_t nSenders) {
  ClearAttackers();
  SetSenders(0, nSenders);
  RecordSenders(nSenders);
  return EntryBlock(kEmptyBlockCalls);
}

void BM_PairedGrowth(benchmark::State &state) {
  InstallFilterOver(&StubEmpty);
  PairedTimes times = TimePaired(
      state, [] { return EmptyPathBlockAt(1000000); }, [] { return EmptyPathBlockAt(1); });
  RemoveFilter();
  state.counters["value"] = times.m_flFigure / times.m_flReference;
}
BENCHMARK(BM_PairedGrowth)->Iterations(kPairedIterations)->UseManualTime();

// Heap in use by the table after a million distinct senders: one exact
// figure in each repetition.
void BM_PairedTableMemory(benchmark::State &state) {
  size_t nBytes = 0;
  size_t nTracked = 0;
  for (auto _ : state) {
    InstallFilterOver(&StubEmpty);
    // Blocks that the allocator maps on their own (the index is one) count
    // in hblkhd, not in uordblks.
    struct mallinfo2 before = mallinfo2();
    RecordSenders(1000000);
    struct mallinfo2 after = mallinfo2();
    nBytes = (after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd);
    nTracked = g_Attackers.Size();
    RemoveFilter();
  }
  state.counters["value"] = static_cast<double>(nBytes) / (1 << 20);
  state.counters["tracked"] = static_cast<double>(nTracked);
}
BENCHMARK(BM_PairedTableMemory)->Iterations(1);

// One home slot per datagram, each sender's address a new one: the keyed
// hash against the multiplication whose top bits were the home before the
// table had a key (Fibonacci hashing, 2654435769 = 2^32 / golden ratio).
void BM_PairedKeyingCost(benchmark::State &state) {
  HashKey key;
  VaryingHashKey(&key);
  uint32_t nAddress = 0x7F010001u;
  PairedTimes times = TimePaired(
      state,
      [&] {
        return TimePerCall(kFastBlockCalls, [&] {
          benchmark::DoNotOptimize(KeyedHash(key, nAddress++) & 0x1FFFFu);
        });
      },
      [&] {
        return TimePerCall(kFastBlockCalls, [&] {
          benchmark::DoNotOptimize((nAddress++ * 2654435769u) >> 15);
        });
      });
  state.counters["value"] = times.m_flFigure - times.m_flReference;
}
BENCHMARK(BM_PairedKeyingCost)->Iterations(kPairedIterations)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
