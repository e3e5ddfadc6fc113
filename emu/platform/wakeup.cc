/*
 * Lets one thread end another thread's socket wait early. Open must succeed before Signal or
 * WaitReadable is called. Signal makes the wake-up object readable, WaitReadable polls it beside
 * the caller's socket, and Drain empties it so the next wait blocks. Windows uses a non-blocking
 * UDP socket connected to itself; Linux uses a non-blocking eventfd counter.
 */
#include "emu/platform/wakeup.h"

#include <string.h>

#if !QG_WINDOWS
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include "emu/platform/error_text.h"

#if QG_WINDOWS

CWakeup::~CWakeup() { QgCloseSocket(m_Socket); }

bool CWakeup::Open(std::string *pError) {
  if (m_Socket != kQgInvalidSocket) return true;
  if (!QgStartSockets(pError)) return false;
  QgSocket s = QgOpenUdpSocket();
  if (s == kQgInvalidSocket) {
    *pError = "wake-up socket: " + QgErrorText(QgLastSocketError());
    return false;
  }
  // Bound to a port of its own on loopback and connected to that same
  // address: only its own byte can arrive, and Signal needs no address.
  sockaddr_in addr;
  // The port stays zero, so bind lets the system pick one; getsockname then reads it back for
  // connect.
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int nLen = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&addr), &nLen) != 0 ||
      connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    *pError = "wake-up socket: " + QgErrorText(QgLastSocketError());
    // m_Socket is still invalid, so a failed Open leaves the object unopened and a later Open
    // tries again.
    QgCloseSocket(s);
    return false;
  }
  m_Socket = s;
  return true;
}

void CWakeup::Signal() {
  char c = 1;
  // A full queue already holds a wake-up: losing this byte loses nothing.
  send(m_Socket, &c, 1, 0);
}

void CWakeup::WaitReadable(QgSocket s, int nMilliseconds) {
  WSAPOLLFD fds[2] = {{s, POLLRDNORM, 0}, {m_Socket, POLLRDNORM, 0}};
  int n = WSAPoll(fds, 2, nMilliseconds);
  // Only the wake-up is drained; the readiness of `s` is left for the caller's own read.
  if (n > 0 && fds[1].revents != 0) Drain();
}

void CWakeup::Drain() {
  char szBytes[64];
  // The socket is non-blocking, so recv fails once the queue is empty, and the loop ends.
  while (recv(m_Socket, szBytes, sizeof szBytes, 0) > 0) {
  }
}

#else  // !QG_WINDOWS

CWakeup::~CWakeup() {
  if (m_nEventFd >= 0) close(m_nEventFd);
}

bool CWakeup::Open(std::string *pError) {
  if (m_nEventFd >= 0) return true;
  m_nEventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_nEventFd < 0) {
    *pError = "eventfd: " + QgErrorText(errno);
    return false;
  }
  return true;
}

void CWakeup::Signal() {
  uint64_t nOne = 1;
  // Each write adds one to the counter; only an interrupted write is tried again.
  while (write(m_nEventFd, &nOne, sizeof nOne) < 0 && errno == EINTR) {
  }
}

void CWakeup::WaitReadable(QgSocket s, int nMilliseconds) {
  pollfd fds[2] = {{s, POLLIN, 0}, {m_nEventFd, POLLIN, 0}};
  int n = poll(fds, 2, nMilliseconds);
  if (n > 0 && (fds[1].revents & POLLIN) != 0) Drain();
}

void CWakeup::Drain() {
  uint64_t nCount;
  // One read returns the whole count and resets it to zero; an empty counter fails with EAGAIN,
  // which ends the loop.
  while (read(m_nEventFd, &nCount, sizeof nCount) < 0 && errno == EINTR) {
  }
}

#endif  // QG_WINDOWS
