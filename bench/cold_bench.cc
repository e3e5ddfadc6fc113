// The empty path's cost in a busy server, whose kernel and game evict the
// table's lines between two datagrams; every call follows the same
// eviction.  BM_ColdEmptyPath/N (N senders) times each call alone on the
// time-stamp counter as manual time, so a repetition's time is its mean
// call; BM_ColdReplay makes the same calls untimed, for callgrind.
// The eviction writes every line of a buffer in small pages, which also
// evicts the table's translation entries: for the timed calls at least
// 16 MiB and four times one core's second-level cache, after a flush of
// the process's writable data but the stack and the buffer (a buffer cannot
// be counted on to evict a large shared cache); then the stack, on which
// the last receive ran, is touched.  The replay streams through
// kReplayEvictBytes alone, so the cache model sees only the stream.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/receive_stub.h"
#include "plugin/attackers.h"

namespace {

const size_t kReplayEvictBytes = size_t(4) << 20;  // twice the model's last level
const size_t kTimedEvictBytes =
    std::max<size_t>(4 * std::max(sysconf(_SC_LEVEL2_CACHE_SIZE), 0L), size_t(16) << 20);

class CacheEvictor {
 public:
  // bFlush: also flush the process's writable data, whose mappings (the
  // table's blocks among them) are noted now.
  CacheEvictor(size_t nBytes, bool bFlush) : m_nBytes(nBytes) {
    void *p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      perror("cold_bench: mmap");
      exit(1);
    }
    madvise(p, m_nBytes, MADV_NOHUGEPAGE);
    m_pBuffer = static_cast<unsigned char *>(p);
    memset(m_pBuffer, 1, m_nBytes);
    if (bFlush) NoteMappings();
  }
  ~CacheEvictor() { munmap(m_pBuffer, m_nBytes); }

  __attribute__((noinline)) void Evict() {
    for (const auto &r : m_Ranges) {
      for (uintptr_t p = r.first; p < r.second; p += 64) _mm_clflush(reinterpret_cast<void *>(p));
    }
    if (!m_Ranges.empty()) _mm_mfence();
    for (size_t i = 0; i < m_nBytes; i += 64) ++m_pBuffer[i];
    WarmStack();
  }

 private:
  void NoteMappings() {
    FILE *pMaps = fopen("/proc/self/maps", "r");
    char line[512];
    const uintptr_t nBuf = reinterpret_cast<uintptr_t>(m_pBuffer);
    while (pMaps != nullptr && fgets(line, sizeof line, pMaps) != nullptr) {
      unsigned long nStart = 0, nEnd = 0;
      char perms[8] = {}, path[256] = {};
      if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %255s", &nStart, &nEnd, perms, path) < 3 ||
          strncmp(perms, "rw", 2) != 0 || (nStart <= nBuf && nBuf < nEnd) ||
          (path[0] == '[' && strcmp(path, "[heap]") != 0)) {  // the stack, vvar
        continue;
      }
      m_Ranges.push_back({nStart, nEnd});
    }
    if (pMaps != nullptr) fclose(pMaps);
  }

  __attribute__((noinline)) static void WarmStack() {
    volatile unsigned char stack[16384];
    for (size_t i = 0; i < sizeof stack; i += 64) stack[i] = 0;
  }

  unsigned char *m_pBuffer;
  size_t m_nBytes;
  std::vector<std::pair<uintptr_t, uintptr_t>> m_Ranges;  // to flush
};

// The time-stamp counter, fenced so that the call neither starts before
// the first reading nor finishes after the second.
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
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(50)) {
  }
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
    uint64_t t1 = Ticks();
    state.SetIterationTime(static_cast<double>(t1 - t0) / s_flTicksPerNs * 1e-9);
  }
  RemoveFilter();
}
BENCHMARK(BM_ColdEmptyPath)->Arg(1)->Arg(AttackerTable::kMaxAddresses)
    ->Iterations(100)->UseManualTime();

// Senders 0 .. range(0) - 1 filled in; range(1) is the sender sequence's
// seed, and range(2) = 1 draws the senders from new ones past the bound.
void BM_ColdReplay(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  CacheEvictor evictor(kReplayEvictBytes, false);
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  bool bPast = state.range(2) != 0;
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
