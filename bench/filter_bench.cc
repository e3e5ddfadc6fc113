// The receive path's cost under Google Benchmark: the curve of the empty
// path against distinct senders, with the stub entry alone, which it pays;
// the paired figures (paired_timing.h), whose counter `value` run.py judges:
// the non-empty path's overhead in ns, the empty path's growth from 1 sender
// to kManySenders (x), and the table's memory after them in MiB.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "bench/paired_timing.h"
#include "bench/receive_stub.h"
#include "plugin/attackers.h"

namespace {

void SenderArgs(benchmark::internal::Benchmark *b) {
  for (int64_t n : {1, 10, 100, 1000, 10000}) b->Arg(n);
  b->Arg(AttackerTable::kMaxAddresses)->Arg(kManySenders);
}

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
  RemoveFilter();
}
BENCHMARK(BM_EmptyPath)->Apply(SenderArgs);

// Calls per block: a few ms, in which a timer interrupt vanishes, short
// enough that figure and reference interleave finely.  Two iterations a
// repetition: one of each order.
const int64_t kFastBlockCalls = 1000000;  // calls of a few ns
const int64_t kEmptyBlockCalls = 200000;  // calls of some tens of ns
const int kPairedIterations = 2;

double EntryBlock(int64_t nCalls) {
  return TimePerCall(nCalls, [] { benchmark::DoNotOptimize(CallEntry()); });
}

// The filter over the data stub, against the stub alone in the same entry.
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

// A block of empty datagrams from nSenders senders, the table refilled first.
double EmptyPathBlockAt(uint32_t nSenders) {
  ClearAttackers();
  SetSenders(0, nSenders);
  RecordSenders(nSenders);
  return EntryBlock(kEmptyBlockCalls);
}

void BM_PairedGrowth(benchmark::State &state) {
  InstallFilterOver(&StubEmpty);
  PairedTimes times = TimePaired(
      state, [] { return EmptyPathBlockAt(kManySenders); }, [] { return EmptyPathBlockAt(1); });
  RemoveFilter();
  state.counters["value"] = times.m_flFigure / times.m_flReference;
}
BENCHMARK(BM_PairedGrowth)->Iterations(kPairedIterations)->UseManualTime();

// The table's heap after kManySenders senders, exact in each repetition.
void BM_PairedTableMemory(benchmark::State &state) {
  for (auto _ : state) {
    InstallFilterOver(&StubEmpty);
    size_t nBefore = HeapBytesInUse();
    RecordSenders(kManySenders);
    state.counters["value"] = static_cast<double>(HeapBytesInUse() - nBefore) / (1 << 20);
    state.SetLabel(std::to_string(g_Attackers.Size()) + " senders tracked, the rest in one total");
    RemoveFilter();
  }
}
BENCHMARK(BM_PairedTableMemory)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
