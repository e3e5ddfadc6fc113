/*
 * Turns the operator's stop request into an early end of the tick sleep. QgCatchStopRequests must
 * run first. On Windows it creates the manual-reset event that the console handler sets and the
 * sleep waits on. On Linux it blocks SIGINT and SIGTERM, so that only sigtimedwait in the sleep
 * takes them. CNoSignalsForNewThreads masks every signal while threads are created, and a new
 * thread inherits that full mask.
 */
#include "emu/platform/stop_signals.h"

#if QG_WINDOWS

#include <windows.h>
#include <mmsystem.h>

namespace {

// Manual reset: once set it stays set, so every later sleep ends at once.
HANDLE s_hStopEvent = nullptr;

// Returning TRUE marks the event handled, so the system's default handler, which ends the process,
// does not run; other events go on to the next handler.
BOOL WINAPI OnConsoleControl(DWORD nEvent) {
  switch (nEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(s_hStopEvent);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void QgCatchStopRequests() {
  // A second call keeps the first event and registers nothing again.
  if (s_hStopEvent != nullptr) return;
  s_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  // Timed waits at a millisecond's grain, as game servers run; the
  // system's default grain (about 15.6 ms) is a whole tick at 66 Hz.
  timeBeginPeriod(1);
}

bool QgSleepUntilStopRequest(QgTickClock::time_point deadline) {
  for (;;) {
    QgTickClock::time_point now = QgTickClock::now();
    DWORD nMilliseconds = 0;
    if (now < deadline) {
      // Rounded up: waking early would only loop.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      nMilliseconds = static_cast<DWORD>(left.count());
    }
    DWORD r = WaitForSingleObject(s_hStopEvent, nMilliseconds);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_TIMEOUT) return false;
    // A timed-out wait can still end just short of the deadline, at the timer's grain; the loop
    // then waits out the rest.
    if (QgTickClock::now() >= deadline) return false;
  }
}

CNoSignalsForNewThreads::CNoSignalsForNewThreads() {}
CNoSignalsForNewThreads::~CNoSignalsForNewThreads() {}

#else  // !QG_WINDOWS

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace {

sigset_t StopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  return stopSignals;
}

}  // namespace

void QgCatchStopRequests() {
  sigset_t stopSignals = StopSignals();
  // This sets only the calling thread's mask; threads created after it inherit it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool QgSleepUntilStopRequest(QgTickClock::time_point deadline) {
  const sigset_t stopSignals = StopSignals();
  for (;;) {
    QgTickClock::duration left = deadline - QgTickClock::now();
    // A zero timeout still returns a signal that is already pending, at once.
    if (left < QgTickClock::duration::zero()) left = QgTickClock::duration::zero();
    auto nNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec wait;
    // With 1.25 s left, tv_sec is 1 and tv_nsec is 250000000.
    wait.tv_sec = static_cast<time_t>(nNanoseconds / 1000000000LL);
    wait.tv_nsec = static_cast<long>(nNanoseconds % 1000000000LL);
    if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) return true;
    // EINTR means another signal interrupted the wait; the time left is computed again.
    if (errno != EINTR) return false;  // EAGAIN: the deadline came
  }
}

CNoSignalsForNewThreads::CNoSignalsForNewThreads() {
  sigset_t all;
  sigfillset(&all);
  // The previous mask is kept for the destructor to restore.
  pthread_sigmask(SIG_SETMASK, &all, &m_Previous);
}

CNoSignalsForNewThreads::~CNoSignalsForNewThreads() {
  pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
}

#endif  // QG_WINDOWS
