// The receive path's cost.  Under Google Benchmark: the empty path against
// the number of distinct senders, and the reference walk at the same sizes
// (the curve of the report).  Then, with --targets_out=PATH, the targets,
// each figure timed interleaved with its reference in this run (see
// bench/interleave.h) and written as a targets file (bench/targets.h): the
// filter on a non-empty receive over a direct call of the entry it wraps,
// the empty path at 65,536 senders against one loopback recvfrom of a
// queued datagram, the empty path at 1,000,000 senders against 1 sender,
// and the table's memory after a million senders.
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/interleave.h"
#include "bench/receive_stub.h"
#include "bench/reference_walk.h"
#include "bench/targets.h"
#include "plugin/attackers.h"
#include "plugin/filter.h"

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

// ---- The targets ----

// Calls per block: each block takes a few milliseconds, long enough that
// the clock's own cost and a timer interrupt vanish in it, short enough that
// the repetitions interleave finely.
const int64_t kFastBlockCalls = 1000000;  // calls of a few ns
const int64_t kEmptyBlockCalls = 200000;  // calls of some tens of ns
const int64_t kRecvBlockCalls = 8192;     // recvfrom calls

// The non-empty path: the filter over the data stub, against the data stub
// called directly through the same entry.
TargetResult MeasureNonEmptyOverhead(int nRepetitions) {
  InstallFilterOver(&StubData);
  RecvFromFn pfnFiltered = g_pVCR->Hook_recvfrom;
  Interleaved run = RunInterleaved(
      nRepetitions,
      [] { return TimePerCall(kFastBlockCalls, [] { benchmark::DoNotOptimize(CallEntry()); }); },
      [pfnFiltered] {
        g_pVCR->Hook_recvfrom = &StubData;
        double flNs = TimePerCall(kFastBlockCalls, [] { benchmark::DoNotOptimize(CallEntry()); });
        g_pVCR->Hook_recvfrom = pfnFiltered;
        return flNs;
      });
  RemoveFilter();
  return AgainstReference("non-empty path, over a direct call", 2.0, "ns", run.Differences(), run,
                          "direct call of the receive entry");
}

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

double EmptyPathBlock() {
  return TimePerCall(kEmptyBlockCalls, [] { benchmark::DoNotOptimize(CallEntry()); });
}

TargetResult MeasureEmptyShareOfRecvFrom(int nRepetitions) {
  QueuedReceives queued;
  InstallFilterOver(&StubEmpty);
  SetSenders(0, 65536);
  RecordSenders(65536);
  Interleaved run = RunInterleaved(nRepetitions, &EmptyPathBlock, [&queued] { return queued.Block(); });
  RemoveFilter();
  std::vector<double> shares = run.Ratios();
  for (double &flShare : shares) flShare *= 100;
  TargetResult r = AgainstReference(
      "empty path at 65,536 senders, as a share of one loopback recvfrom", 5.0, "%",
      shares, run,
      "loopback recvfrom of a queued empty datagram");
  r.m_strNote = SpreadText("empty path", run.Figure()) + "; receives timed in batches of " +
                std::to_string(queued.Batch()) + " queued datagrams, refilled outside the timing";
  return r;
}

// The table holding nSenders distinct senders, then a block of empty
// datagrams drawn from them.  Filling happens outside the timing.
double EmptyPathBlockAt(uint32_t nSenders) {
  ClearAttackers();
  SetSenders(0, nSenders);
  RecordSenders(nSenders);
  return EmptyPathBlock();
}

TargetResult MeasureGrowth(int nRepetitions) {
  InstallFilterOver(&StubEmpty);
  Interleaved run = RunInterleaved(nRepetitions, [] { return EmptyPathBlockAt(1000000); },
                                   [] { return EmptyPathBlockAt(1); });
  RemoveFilter();
  TargetResult r = AgainstReference("empty path at 1,000,000 senders against 1 sender", 2.0, "x",
                                    run.Ratios(), run, "empty path at 1 sender");
  r.m_strNote = SpreadText("at 1,000,000 senders", run.Figure());
  return r;
}

// Heap in use by the table after a million distinct senders: one exact
// figure, no spread.
TargetResult MeasureMemory() {
  InstallFilterOver(&StubEmpty);
  // Blocks that the allocator maps on their own (the index is one) count
  // in hblkhd, not in uordblks.
  struct mallinfo2 before = mallinfo2();
  RecordSenders(1000000);
  struct mallinfo2 after = mallinfo2();
  size_t nBefore = before.uordblks + before.hblkhd;
  size_t nAfter = after.uordblks + after.hblkhd;
  size_t nTracked = g_Attackers.Size();
  RemoveFilter();
  TargetResult r;
  r.m_strName = "table memory after 1,000,000 distinct senders";
  r.m_flTarget = 8.0;
  r.m_strUnit = "MiB";
  double flMiB = static_cast<double>(nAfter - nBefore) / (1 << 20);
  r.m_Values = {flMiB};
  r.m_strNote = std::to_string(nTracked) + " senders tracked, the rest in one total";
  return r;
}

// Takes "--NAME=VALUE" out of argv; answers VALUE or nullptr.
const char *TakeOption(int *pArgc, char **argv, const char *pszName) {
  size_t nName = strlen(pszName);
  for (int i = 1; i < *pArgc; ++i) {
    if (strncmp(argv[i], pszName, nName) == 0 && argv[i][nName] == '=') {
      const char *pszValue = argv[i] + nName + 1;
      for (int j = i; j + 1 < *pArgc; ++j) argv[j] = argv[j + 1];
      --*pArgc;
      return pszValue;
    }
  }
  return nullptr;
}

}  // namespace

// Google Benchmark's own flags, and:
//   --targets_out=PATH           measure the targets, write them to PATH
//   --target_repetitions=N       kept repetitions per target (default 51)
//   --targets_only=1             skip the curve, measure the targets only
int main(int argc, char **argv) {
  const char *pszTargets = TakeOption(&argc, argv, "--targets_out");
  const char *pszRepetitions = TakeOption(&argc, argv, "--target_repetitions");
  const char *pszTargetsOnly = TakeOption(&argc, argv, "--targets_only");
  int nRepetitions = pszRepetitions ? atoi(pszRepetitions) : 51;
  bool bCurve = pszTargetsOnly == nullptr || strcmp(pszTargetsOnly, "1") != 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv) || nRepetitions < 1) return 2;
  if (bCurve) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!pszTargets) return 0;

  std::vector<TargetResult> results;
  results.push_back(MeasureNonEmptyOverhead(nRepetitions));
  results.push_back(MeasureEmptyShareOfRecvFrom(nRepetitions));
  results.push_back(MeasureGrowth(nRepetitions));
  results.push_back(MeasureMemory());
  PrintTargets(results);
  if (!WriteTargets(pszTargets, results)) {
    perror(pszTargets);
    return 1;
  }
  return 0;
}
