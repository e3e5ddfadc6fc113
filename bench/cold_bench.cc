// The empty path's cost in a busy server, where the table's lines are no
// longer in the cache when the next datagram arrives: the kernel's receive
// path and the game evict them in between.  Before every call the caches
// are evicted the same way, outside the timed region, and the call is
// timed alone.
//
// Two kinds of benchmark:
//  - the timed ones (BM_ColdEmptyPath, BM_ColdNewSenderPastBound,
//    BM_ColdNonEmpty): each repetition times every call on the time-stamp
//    counter and reports the mean call as `mean_ns`: what the datagrams
//    cost together, the dearer calls included, which a median call would
//    leave out; the median over repetitions (bench/cold.py) is what keeps a
//    preempted call from weighing.
//  - BM_ColdReplay, for callgrind: a fixed number of empty receives through
//    the filter, each after the same eviction.  Under a cache model and
//    --toggle-collect=FilteredRecvFrom it gives the lines that each call
//    touches, by source file (bench/cold.py).
//
// The eviction streams through a buffer four times the size of one core's
// second-level cache and at least 16 MiB, writing every line, as a busy
// process does.  The buffer is held in small pages, so that the stream also
// evicts the translation entries of the table's pages (4,096 pages, twice
// the second-level translation buffer of current cores).  A buffer larger
// than the last-level cache's share of one core cannot be counted on to
// evict from a large shared cache (a virtual machine may report a cache of
// hundreds of MiB), so the timed mode first flushes every line of the
// process's writable data, except the stack, from all cache levels; the
// stream that follows leaves the same state behind however much was
// flushed.  The stack is then touched again: the receive call that has just
// returned ran on it.
#include <stdint.h>
#include <sys/mman.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/receive_stub.h"
#include "plugin/attackers.h"

namespace {

const uint32_t kPastBoundFirst = 1000000;  // senders never filled in

class CacheEvictor {
 public:
  CacheEvictor() {
    long nL2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    MapBuffer(std::max<size_t>(nL2 > 0 ? 4 * static_cast<size_t>(nL2) : 0,
                               size_t(16) << 20));
  }
  ~CacheEvictor() { munmap(m_pBuffer, m_nBytes); }

  void SetBytes(size_t nBytes) {
    munmap(m_pBuffer, m_nBytes);
    MapBuffer(nBytes);
  }

  // Notes the writable data mappings to flush; the table's blocks must
  // exist by now.
  void NoteMappings() {
    m_Ranges.clear();
    m_nFlushBytes = 0;
    FILE *pMaps = fopen("/proc/self/maps", "r");
    if (pMaps == nullptr) return;
    char line[512];
    while (fgets(line, sizeof line, pMaps) != nullptr) {
      unsigned long nStart = 0, nEnd = 0;
      char perms[8] = {};
      char path[256] = {};
      if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %255s", &nStart, &nEnd, perms,
                 path) < 3) {
        continue;
      }
      if (perms[0] != 'r' || perms[1] != 'w') continue;
      if (path[0] == '[' && strcmp(path, "[heap]") != 0) continue;  // stack, vvar
      uintptr_t nBuf = reinterpret_cast<uintptr_t>(m_pBuffer);
      if (nStart <= nBuf && nBuf < nEnd) continue;
      m_Ranges.push_back({nStart, nEnd});
      m_nFlushBytes += nEnd - nStart;
    }
    fclose(pMaps);
  }
  size_t FlushBytes() const { return m_nFlushBytes; }
  size_t StreamBytes() const { return m_nBytes; }

  __attribute__((noinline)) void Evict(bool bFlush) {
    if (bFlush) {
      for (const Range &r : m_Ranges) {
        for (uintptr_t p = r.nStart; p < r.nEnd; p += 64) {
          _mm_clflush(reinterpret_cast<const void *>(p));
        }
      }
      _mm_mfence();
    }
    for (size_t i = 0; i < m_nBytes; i += 64) {
      m_pBuffer[i] = static_cast<unsigned char>(m_pBuffer[i] + 1);
    }
    WarmStack();
  }

 private:
  struct Range {
    uintptr_t nStart, nEnd;
  };

  void MapBuffer(size_t nBytes) {
    m_nBytes = nBytes;
    void *p = mmap(nullptr, m_nBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      perror("cold_bench: mmap");
      exit(1);
    }
    madvise(p, m_nBytes, MADV_NOHUGEPAGE);
    m_pBuffer = static_cast<unsigned char *>(p);
    memset(m_pBuffer, 1, m_nBytes);
  }

  __attribute__((noinline)) static void WarmStack() {
    volatile unsigned char stack[16384];
    for (size_t i = 0; i < sizeof stack; i += 64) stack[i] = 0;
  }

  unsigned char *m_pBuffer;
  size_t m_nBytes;
  std::vector<Range> m_Ranges;
  size_t m_nFlushBytes = 0;
};

CacheEvictor &Evictor() {
  static CacheEvictor s_Evictor;
  return s_Evictor;
}

// The time-stamp counter, fenced so that the call neither starts before
// the first reading nor finishes after the second.
inline uint64_t Ticks() {
  unsigned nAux;
  _mm_lfence();
  uint64_t t = __rdtscp(&nAux);
  _mm_lfence();
  return t;
}

double TicksPerNs() {
  static double s_flTicksPerNs = [] {
    auto t0 = std::chrono::steady_clock::now();
    uint64_t c0 = Ticks();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(50)) {
    }
    uint64_t c1 = Ticks();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    return static_cast<double>(c1 - c0) / static_cast<double>(ns);
  }();
  return s_flTicksPerNs;
}

// Times every call of the filter's entry after a full eviction.
void TimeColdCalls(benchmark::State &state) {
  CacheEvictor &evictor = Evictor();
  evictor.NoteMappings();
  const double flTicksPerNs = TicksPerNs();
  double flSum = 0;
  for (auto _ : state) {
    evictor.Evict(true);
    uint64_t t0 = Ticks();
    benchmark::DoNotOptimize(CallEntry());
    uint64_t t1 = Ticks();
    double flNs = static_cast<double>(t1 - t0) / flTicksPerNs;
    flSum += flNs;
    state.SetIterationTime(flNs * 1e-9);
  }
  state.counters["mean_ns"] = flSum / static_cast<double>(state.iterations());
  state.counters["tracked"] = g_Attackers.Size();
  state.counters["flushed_MiB"] = static_cast<double>(evictor.FlushBytes()) / (1 << 20);
}

// An empty datagram from one of N senders, all already seen (past 65,536
// most of them are counted in the other-address total).
void BM_ColdEmptyPath(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  SetSenders(0, nSenders);
  TimeColdCalls(state);
  RemoveFilter();
}

// An empty datagram from a sender never seen, the table full.
void BM_ColdNewSenderPastBound(benchmark::State &state) {
  InstallFilterOver(&StubEmpty);
  RecordSenders(AttackerTable::kMaxAddresses);
  SetSenders(kPastBoundFirst, kPastBoundFirst);
  TimeColdCalls(state);
  RemoveFilter();
}

// A non-empty receive through the filter, for scale: what any datagram
// costs the filter when its lines are cold.
void BM_ColdNonEmpty(benchmark::State &state) {
  InstallFilterOver(&StubData);
  TimeColdCalls(state);
  RemoveFilter();
}

const int kCallsPerRepetition = 100;

BENCHMARK(BM_ColdEmptyPath)
    ->Arg(1)
    ->Arg(65536)
    ->Arg(1000000)
    ->Iterations(kCallsPerRepetition)
    ->UseManualTime();
BENCHMARK(BM_ColdNewSenderPastBound)->Iterations(kCallsPerRepetition)->UseManualTime();
BENCHMARK(BM_ColdNonEmpty)->Iterations(kCallsPerRepetition)->UseManualTime();

// The replay for callgrind (cold.py): senders 0 .. range(0) - 1 filled
// in, then every call after the same eviction through a buffer of
// kReplayEvictBytes, without the flush and untimed, so that the cache model
// sees the stream alone; range(1) is the sender sequence's seed, and
// range(2) = 1 draws the senders from past the bound instead.
const size_t kReplayEvictBytes = size_t(4) << 20;

void BM_ColdReplay(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  uint32_t nSeed = static_cast<uint32_t>(state.range(1));
  size_t nTimedBytes = Evictor().StreamBytes();
  Evictor().SetBytes(kReplayEvictBytes);
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  if (state.range(2) != 0) {
    SetSenders(kPastBoundFirst, kPastBoundFirst, nSeed);
  } else {
    SetSenders(0, nSenders, nSeed);
  }
  for (auto _ : state) {
    Evictor().Evict(false);
    benchmark::DoNotOptimize(CallEntry());
  }
  state.counters["tracked"] = g_Attackers.Size();
  RemoveFilter();
  Evictor().SetBytes(nTimedBytes);
}
BENCHMARK(BM_ColdReplay)
    ->ArgsProduct({{1, 65536, 1000000}, {1, 2, 3}, {0}})
    ->ArgsProduct({{65536}, {1, 2, 3}, {1}})
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
