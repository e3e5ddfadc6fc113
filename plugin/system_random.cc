#include "plugin/system_random.h"

#include <stdint.h>
#include <string.h>

#if QG_WINDOWS
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

#if QG_WINDOWS
typedef LONG(WINAPI *BCryptGenRandomFn)(void *, PUCHAR, ULONG, ULONG);
const ULONG kUseSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

// Looked up once; the module is never released, so the pointer stays good
// for the life of the process.  Two threads that race here both find the
// same function.
bool SystemGenerate(void *pOut, size_t nBytes) {
  static BCryptGenRandomFn s_pfnGenRandom = nullptr;
  BCryptGenRandomFn pfn = __atomic_load_n(&s_pfnGenRandom, __ATOMIC_ACQUIRE);
  if (pfn == nullptr) {
    HMODULE hModule = LoadLibraryA("bcrypt.dll");
    if (hModule == nullptr) return false;
    pfn = reinterpret_cast<BCryptGenRandomFn>(
        reinterpret_cast<void *>(GetProcAddress(hModule, "BCryptGenRandom")));
    if (pfn == nullptr) return false;
    __atomic_store_n(&s_pfnGenRandom, pfn, __ATOMIC_RELEASE);
  }
  if (nBytes > 0xFFFFFFFFu) return false;
  return pfn(nullptr, static_cast<PUCHAR>(pOut), static_cast<ULONG>(nBytes),
             kUseSystemPreferredRng) >= 0;
}
#else
#if !defined(SYS_getrandom)
// Headers older than the call: the kernel's answer to an unknown call.
long SystemGetRandom(void *, size_t, unsigned int) {
  errno = ENOSYS;
  return -1;
}
#else
long SystemGetRandom(void *pOut, size_t nBytes, unsigned int nFlags) {
  return syscall(SYS_getrandom, pOut, nBytes, nFlags);
}
#endif

const unsigned int kGetRandomNonBlocking = 0x0001;  // GRND_NONBLOCK

// The getrandom call for all nBytes: false when the kernel cannot serve
// (no such call, or no entropy gathered yet), and the device must.
bool ReadGetRandom(unsigned char *pOut, size_t nBytes) {
  while (nBytes > 0) {
    long nRead = g_SystemRandomCalls.m_pfnGetRandom(pOut, nBytes,
                                                    kGetRandomNonBlocking);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) return false;
    pOut += nRead;
    nBytes -= static_cast<size_t>(nRead);
  }
  return true;
}

bool ReadDevice(unsigned char *pOut, size_t nBytes) {
  int fd;
  do {
    fd = open(g_SystemRandomCalls.m_pszDevice, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  while (nBytes > 0) {
    ssize_t nRead = read(fd, pOut, nBytes);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) break;  // an error, or a device that ran dry
    pOut += nRead;
    nBytes -= static_cast<size_t>(nRead);
  }
  close(fd);
  return nBytes == 0;
}
#endif

// What varies between two draws and between two processes, as words.
int VaryingWords(uint32_t *pWords) {
  static uint32_t s_nDraws = 0;
  int n = 0;
  uint64_t nLocal = reinterpret_cast<uintptr_t>(&n);
  uint64_t nCode = reinterpret_cast<uintptr_t>(&VaryingWords);
#if QG_WINDOWS
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uint64_t nFine = static_cast<uint64_t>(counter.QuadPart);
  uint64_t nCoarse = GetTickCount64();
  uint64_t nProcess = GetCurrentProcessId();
  uint64_t nOther = GetCurrentThreadId();
#else
  struct timeval now;
  gettimeofday(&now, nullptr);
  uint64_t nFine = static_cast<uint64_t>(now.tv_usec);
  uint64_t nCoarse = static_cast<uint64_t>(now.tv_sec);
  uint64_t nProcess = static_cast<uint64_t>(getpid());
  uint64_t nOther = static_cast<uint64_t>(getppid());
#endif
  const uint64_t nValues[] = {nFine, nCoarse, nLocal, nCode, nProcess, nOther};
  for (uint64_t nValue : nValues) {
    pWords[n++] = static_cast<uint32_t>(nValue);
    pWords[n++] = static_cast<uint32_t>(nValue >> 32);
  }
  pWords[n++] = __atomic_fetch_add(&s_nDraws, 1, __ATOMIC_RELAXED);
  return n;
}

}  // namespace

// Each word goes through the keyed hash with the key built so far, so
// that every word of the key depends on every word that varies.
void VaryingHashKey(HashKey *pKey) {
  uint32_t nWords[16];
  int nCount = VaryingWords(nWords);
  HashKey key = {{0x243F6A88u, 0x85A308D3u}};  // any fixed start
  for (int i = 0; i < nCount; ++i) {
    key.m_nWords[0] = KeyedHash(key, nWords[i]);
    key.m_nWords[1] = KeyedHash(key, nWords[i] ^ 0x13198A2Eu);
  }
  *pKey = key;
}

#if QG_WINDOWS
const SystemRandomCalls kSystemRandomCalls = {&SystemGenerate};
#else
const SystemRandomCalls kSystemRandomCalls = {&SystemGetRandom, "/dev/urandom"};
#endif
SystemRandomCalls g_SystemRandomCalls = kSystemRandomCalls;

bool ReadSystemRandom(void *pOut, size_t nBytes) {
#if QG_WINDOWS
  return g_SystemRandomCalls.m_pfnGenerate(pOut, nBytes);
#else
  unsigned char *pBytes = static_cast<unsigned char *>(pOut);
  return ReadGetRandom(pBytes, nBytes) || ReadDevice(pBytes, nBytes);
#endif
}

bool DrawHashKey(HashKey *pKey) {
#if defined(QG_KNOWN_FIRST_KEY)
  // A test build's library only (never an operator's): its first key is
  // one that the test knows, so that the test can aim a flood at the
  // table; every later key comes from the system as in any other build.
  static bool s_bKnownKeyGiven = false;
  if (!__atomic_exchange_n(&s_bKnownKeyGiven, true, __ATOMIC_RELAXED)) {
    const HashKey known = {{QG_KNOWN_FIRST_KEY}};
    *pKey = known;
    return true;
  }
#endif
  if (ReadSystemRandom(pKey, sizeof *pKey)) return true;
  VaryingHashKey(pKey);
  return false;
}
