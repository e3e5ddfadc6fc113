#include "emu/platform/sockets.h"

#include <string.h>

#include "emu/platform/error_text.h"

#if !QG_WINDOWS
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#if QG_WINDOWS

#include <mutex>

namespace {

// Whether an ICMP "port unreachable" for an earlier send fails the next
// receive (WSAECONNRESET); mswsock's code, which mingw's headers lack.
const DWORD kUdpConnReset = _WSAIOW(IOC_VENDOR, 12);

}  // namespace

bool QgStartSockets(std::string *pError) {
  // Once per process; never cleaned up, as the sockets live to the end.
  static std::once_flag s_Once;
  static int s_nResult = 0;
  std::call_once(s_Once, [] {
    WSADATA data;
    s_nResult = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (s_nResult != 0) {
    *pError = "WSAStartup: " + QgErrorText(s_nResult);
    return false;
  }
  return true;
}

QgSocket QgOpenUdpSocket() {
  QgSocket s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  u_long nNonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nNonBlocking) != 0 ||
      !SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT,
                            0)) {
    int nError = WSAGetLastError();
    closesocket(s);
    WSASetLastError(nError);
    return INVALID_SOCKET;
  }
  // A pinger that closed its socket before our answer arrived must not fail
  // our next read: every failed read ends the engine's receive loop for the
  // tick, as an empty datagram does.  Best effort: Linux has no such reports
  // for unconnected sockets, and Wine may not know the switch.
  BOOL bReport = FALSE;
  DWORD nIgnored = 0;
  WSAIoctl(s, kUdpConnReset, &bReport, sizeof bReport, nullptr, 0, &nIgnored,
           nullptr, nullptr);
  return s;
}

void QgCloseSocket(QgSocket s) {
  if (s != INVALID_SOCKET) closesocket(s);
}

bool QgBlockReads(QgSocket s, int nMilliseconds) {
  u_long nNonBlocking = 0;
  DWORD nTimeout = static_cast<DWORD>(nMilliseconds);
  return ioctlsocket(s, FIONBIO, &nNonBlocking) == 0 &&
         setsockopt(s, SOL_SOCKET, SO_RCVTIMEO,
                    reinterpret_cast<const char *>(&nTimeout),
                    sizeof nTimeout) == 0;
}

int QgLastSocketError() { return WSAGetLastError(); }

int QgSendTo(QgSocket s, const void *pData, size_t nLength,
             const struct sockaddr *pTo, QgSockLen nToLen) {
  return ::sendto(s, static_cast<const char *>(pData),
                  static_cast<int>(nLength), 0, pTo, nToLen);
}

#else  // !QG_WINDOWS

bool QgStartSockets(std::string *pError) { return true; }

QgSocket QgOpenUdpSocket() {
  return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void QgCloseSocket(QgSocket s) {
  if (s >= 0) close(s);
}

bool QgBlockReads(QgSocket s, int nMilliseconds) {
  int nFlags = fcntl(s, F_GETFL);
  timeval timeout;
  timeout.tv_sec = nMilliseconds / 1000;
  timeout.tv_usec = (nMilliseconds % 1000) * 1000;
  return nFlags != -1 && fcntl(s, F_SETFL, nFlags & ~O_NONBLOCK) == 0 &&
         setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

int QgLastSocketError() { return errno; }

int QgSendTo(QgSocket s, const void *pData, size_t nLength,
             const struct sockaddr *pTo, QgSockLen nToLen) {
  return static_cast<int>(::sendto(s, pData, nLength, 0, pTo, nToLen));
}

#endif  // QG_WINDOWS

