// The operator's stop request (Ctrl-C, or a polite kill) and the server's
// sleep to its next tick, which is where the request is taken.
//
// Linux: SIGINT and SIGTERM stay blocked in every thread and are taken
// synchronously by the sleep (sigtimedwait), so no handler runs at an
// awkward moment, and none can be left pending in a thread that never looks
// (as a sanitizer's deferred delivery would leave it).  SIGPIPE is ignored:
// a console reader that went away must not kill the server mid-unload.
// Windows: a console control handler (Ctrl-C, Ctrl-Break, close, log-off,
// shut-down) notes the request and sets an event that ends the sleep.
#ifndef QUELLGATE_EMU_PLATFORM_STOP_SIGNALS_H_
#define QUELLGATE_EMU_PLATFORM_STOP_SIGNALS_H_

#include <chrono>

#include "host/platform.h"

#if !QG_WINDOWS
#include <signal.h>
#endif

typedef std::chrono::steady_clock QgTickClock;

// Takes over the stop requests of the process (on Windows it also asks for
// the system's finest timer grain, for the sleeps).  Call once, from the
// main thread, before any other thread starts.
void QgCatchStopRequests();

// Waits until `deadline` or a stop request, whichever comes first; answers
// true for a stop request.  A deadline already passed still takes a request
// that is pending.  From the main thread.
bool QgSleepUntilStopRequest(QgTickClock::time_point deadline);

// Threads started while an object of this class lives take no signals: on
// Linux every signal is blocked in the creating thread for the scope, and a
// new thread inherits the mask.  Nothing to do on Windows.
class CNoSignalsForNewThreads {
 public:
  CNoSignalsForNewThreads();
  ~CNoSignalsForNewThreads();
  CNoSignalsForNewThreads(const CNoSignalsForNewThreads &) = delete;
  CNoSignalsForNewThreads &operator=(const CNoSignalsForNewThreads &) = delete;

 private:
#if !QG_WINDOWS
  sigset_t m_Previous;
#endif
};

#endif  // QUELLGATE_EMU_PLATFORM_STOP_SIGNALS_H_
