// A wake-up for a thread that waits on a socket: another thread signals it,
// and the waiting thread's wait ends at once.  Linux uses an eventfd;
// Windows, whose socket wait takes only sockets, uses a loopback UDP socket
// that sends itself one byte.
#ifndef QUELLGATE_EMU_PLATFORM_WAKEUP_H_
#define QUELLGATE_EMU_PLATFORM_WAKEUP_H_

#include <string>

#include "emu/platform/sockets.h"

class CWakeup {
 public:
  CWakeup() = default;
  ~CWakeup();
  CWakeup(const CWakeup &) = delete;
  CWakeup &operator=(const CWakeup &) = delete;

  // Makes the wake-up ready; idempotent.  False, with the reason in
  // `*pError`, when the system refuses.
  bool Open(std::string *pError);

  // Ends the current or next WaitReadable.  Safe from any thread.
  void Signal();

  // Waits until `s` is readable, a Signal arrives, or `nMilliseconds` pass.
  // A Signal is used up by the wait that it ends, so the next wait blocks
  // again.  One thread waits at a time.
  void WaitReadable(QgSocket s, int nMilliseconds);

 private:
  // Empties what Signal left, so that the next wait blocks.
  void Drain();

#if QG_WINDOWS
  QgSocket m_Socket = kQgInvalidSocket;  // connected to itself
#else
  int m_nEventFd = -1;
#endif
};

#endif  // QUELLGATE_EMU_PLATFORM_WAKEUP_H_
