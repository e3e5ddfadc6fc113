// Sockets for the emulated platform: the one place where its code meets
// BSD sockets (Linux) or Windows Sockets.  Everything above this header
// works with QgSocket and the helpers below and includes no system socket
// header of its own.
#ifndef QUELLGATE_EMU_PLATFORM_SOCKETS_H_
#define QUELLGATE_EMU_PLATFORM_SOCKETS_H_

#include "host/platform.h"

#if QG_WINDOWS
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#if QG_WINDOWS
typedef SOCKET QgSocket;
typedef int QgSockLen;
constexpr QgSocket kQgInvalidSocket = INVALID_SOCKET;
#else
typedef int QgSocket;
typedef socklen_t QgSockLen;
constexpr QgSocket kQgInvalidSocket = -1;
#endif

// The system's recvfrom with the receive entry's argument types: answers
// the byte count, 0 for an empty datagram, -1 on failure.  `*fromlen` is
// read as the address buffer's capacity and, on success, gets the
// address's length.
inline int QgRecvFrom(QgSocket s, char *buf, int len, int flags,
                      struct sockaddr *from, int *fromlen) {
#if QG_WINDOWS
  return ::recvfrom(s, buf, len < 0 ? 0 : len, flags, from,
                    from != nullptr ? fromlen : nullptr);
#else
  socklen_t nFromLen = 0;
  socklen_t *pFromLen = nullptr;
  if (fromlen != nullptr) {
    nFromLen = *fromlen < 0 ? 0 : static_cast<socklen_t>(*fromlen);
    pFromLen = &nFromLen;
  }
  ssize_t r = ::recvfrom(s, buf, len < 0 ? 0 : static_cast<size_t>(len), flags,
                         from, from != nullptr ? pFromLen : nullptr);
  if (fromlen != nullptr && from != nullptr && r >= 0) {
    *fromlen = static_cast<int>(nFromLen);
  }
  return static_cast<int>(r);
#endif
}

#endif  // QUELLGATE_EMU_PLATFORM_SOCKETS_H_
