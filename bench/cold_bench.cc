// The empty path's cost in a busy server, whose kernel and game evict the
// table's lines between two datagrams.  BM_ColdEmptyPath/N (N senders) times
// each call alone on the time-stamp counter, after an eviction: a flush of
// the process's writable data but the stack (no buffer evicts a large shared
// cache for sure), every line of a buffer in small pages, so the table's
// translation entries go too, then the stack the last receive ran on.
// BM_ColdReplay makes the same calls untimed for callgrind, the eviction a
// stream through kReplayEvictBytes alone, all the cache model should see.
#include <stdint.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "bench/receive_stub.h"
#include "plugin/attackers.h"

namespace {

const size_t kReplayEvictBytes = size_t(4) << 20;  // twice the model's last level
const size_t kTimedEvictBytes = std::max(4 * SecondLevelCacheBytes(), size_t(16) << 20);

class CacheEvictor {
 public:
  // bFlush: flush the writable data too, noted now (the table's among it).
  CacheEvictor(size_t nBytes, bool bFlush)
      : m_pBuffer(NewEvictionBuffer(nBytes)), m_nBytes(nBytes) {
    if (bFlush) m_Ranges = WritableRanges(m_pBuffer);
  }
  ~CacheEvictor() { FreeEvictionBuffer(m_pBuffer, m_nBytes); }

  __attribute__((noinline)) void Evict() {
    for (const auto &r : m_Ranges) {
      for (uintptr_t p = r.first; p < r.second; p += 64) _mm_clflush(reinterpret_cast<void *>(p));
    }
    if (!m_Ranges.empty()) _mm_mfence();
    for (size_t i = 0; i < m_nBytes; i += 64) ++m_pBuffer[i];
    WarmStack();
  }

 private:
  __attribute__((noinline)) static void WarmStack() {
    volatile unsigned char stack[16384];
    for (size_t i = 0; i < sizeof stack; i += 64) stack[i] = 0;
  }

  unsigned char *m_pBuffer;
  size_t m_nBytes;
  std::vector<std::pair<uintptr_t, uintptr_t>> m_Ranges;  // to flush
};

// The time-stamp counter, fenced so that the call runs between two readings.
inline uint64_t Ticks() {
  unsigned nAux;
  _mm_lfence();
  uint64_t t = __rdtscp(&nAux);
  _mm_lfence();
  return t;
}

// The counter's ticks per ns, against the steady clock over 50 ms.
double TicksPerNs() {
  auto t0 = std::chrono::steady_clock::now();
  uint64_t c0 = Ticks();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(50)) continue;
  std::chrono::duration<double, std::nano> ns = std::chrono::steady_clock::now() - t0;
  return static_cast<double>(Ticks() - c0) / ns.count();
}

// An empty datagram from one of N senders, all already seen.
void BM_ColdEmptyPath(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  SetSenders(0, nSenders);
  CacheEvictor evictor(kTimedEvictBytes, true);
  static const double s_flTicksPerNs = TicksPerNs();
  for (auto _ : state) {
    evictor.Evict();
    uint64_t t0 = Ticks();
    benchmark::DoNotOptimize(CallEntry());
    state.SetIterationTime(static_cast<double>(Ticks() - t0) / s_flTicksPerNs * 1e-9);
  }
  RemoveFilter();
}
BENCHMARK(BM_ColdEmptyPath)->Arg(1)->Arg(AttackerTable::kMaxAddresses)
    ->Iterations(100)->UseManualTime();

// range(0) senders in the table; the datagrams' senders in seed range(1)'s order.
void BM_ColdReplay(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  CacheEvictor evictor(kReplayEvictBytes, false);
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  bool bPast = state.range(2) != 0;  // range(2) = 1: new ones, past the bound
  SetSenders(bPast ? kManySenders : 0, bPast ? kManySenders : nSenders, state.range(1));
  for (auto _ : state) {
    evictor.Evict();
    benchmark::DoNotOptimize(CallEntry());
  }
  RemoveFilter();
}
BENCHMARK(BM_ColdReplay)
    ->ArgsProduct({{1, AttackerTable::kMaxAddresses, kManySenders}, {1, 2, 3}, {0}})
    ->ArgsProduct({{AttackerTable::kMaxAddresses}, {1, 2, 3}, {1}})
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
