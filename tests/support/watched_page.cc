// The one place where catching a write differs between the platforms: a
// read-only page and the fault of a write into it, caught by a signal
// handler on Linux and a vectored exception handler on Windows; either
// makes the page writable again and returns, and the write runs again.
#include "tests/support/watched_page.h"

#include <stdint.h>

#include <atomic>

#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::atomic<uintptr_t> s_nPageStart{0};
std::atomic<size_t> s_nPageSize{0};
std::atomic<void (*)()> s_pfnBeforeWrite{nullptr};
std::atomic<bool> s_bFired{false};

// Answers whether the fault at nAddress was the armed write, and if so
// runs the callback and makes the page writable.
bool TakeFault(uintptr_t nAddress);

#if QG_WINDOWS
void MakeWritable(void *pPage, size_t nSize, bool bWritable) {
  DWORD nOld = 0;
  VirtualProtect(pPage, nSize, bWritable ? PAGE_READWRITE : PAGE_READONLY,
                 &nOld);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS *pInfo) {
  const EXCEPTION_RECORD *pRecord = pInfo->ExceptionRecord;
  if (pRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      pRecord->NumberParameters < 2 ||
      !TakeFault(static_cast<uintptr_t>(pRecord->ExceptionInformation[1]))) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

void *s_pHandler = nullptr;

void *NewPage(size_t *pSize) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  *pSize = info.dwPageSize;
  return VirtualAlloc(nullptr, *pSize, MEM_COMMIT | MEM_RESERVE,
                      PAGE_READWRITE);
}
void FreePage(void *pPage, size_t) { VirtualFree(pPage, 0, MEM_RELEASE); }
void CatchFaults(bool bCatch) {
  if (bCatch && s_pHandler == nullptr) {
    s_pHandler = AddVectoredExceptionHandler(1, &OnException);
  } else if (!bCatch && s_pHandler != nullptr) {
    RemoveVectoredExceptionHandler(s_pHandler);
    s_pHandler = nullptr;
  }
}
#else
void MakeWritable(void *pPage, size_t nSize, bool bWritable) {
  mprotect(pPage, nSize, bWritable ? PROT_READ | PROT_WRITE : PROT_READ);
}

struct sigaction s_OldAction;
bool s_bCatching = false;

void OnSegv(int nSignal, siginfo_t *pInfo, void *pContext) {
  if (TakeFault(reinterpret_cast<uintptr_t>(pInfo->si_addr))) return;
  // Not ours: the default action, on the same fault when it runs again.
  sigaction(SIGSEGV, &s_OldAction, nullptr);
}

void *NewPage(size_t *pSize) {
  *pSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *pPage = mmap(nullptr, *pSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pPage == MAP_FAILED ? nullptr : pPage;
}
void FreePage(void *pPage, size_t nSize) { munmap(pPage, nSize); }
void CatchFaults(bool bCatch) {
  if (bCatch && !s_bCatching) {
    struct sigaction action = {};
    action.sa_sigaction = &OnSegv;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &s_OldAction);
    s_bCatching = true;
  } else if (!bCatch && s_bCatching) {
    sigaction(SIGSEGV, &s_OldAction, nullptr);
    s_bCatching = false;
  }
}
#endif

bool TakeFault(uintptr_t nAddress) {
  const uintptr_t nStart = s_nPageStart.load();
  const size_t nSize = s_nPageSize.load();
  if (nStart == 0 || nAddress < nStart || nAddress - nStart >= nSize) {
    return false;
  }
  void (*pfnBeforeWrite)() = s_pfnBeforeWrite.load();
  if (pfnBeforeWrite != nullptr) pfnBeforeWrite();
  s_bFired.store(true);
  MakeWritable(reinterpret_cast<void *>(nStart), nSize, true);
  return true;
}

}  // namespace

WatchedPage::WatchedPage() : m_pPage(NewPage(&m_nSize)) {}

WatchedPage::~WatchedPage() {
  CatchFaults(false);
  s_nPageStart.store(0);
  if (m_pPage != nullptr) FreePage(m_pPage, m_nSize);
}

void WatchedPage::Arm(void (*pfnBeforeWrite)()) {
  s_pfnBeforeWrite.store(pfnBeforeWrite);
  s_bFired.store(false);
  s_nPageSize.store(m_nSize);
  s_nPageStart.store(reinterpret_cast<uintptr_t>(m_pPage));
  CatchFaults(true);
  MakeWritable(m_pPage, m_nSize, false);
}

bool WatchedPage::Fired() const { return s_bFired.load(); }
