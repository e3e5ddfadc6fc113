// Sockets for the emulated platform: the one place where its code meets
// BSD sockets (Linux) or Windows Sockets.  Everything above this header
// works with QgSocket and the helpers below and includes no system socket
// header of its own.
#ifndef QUELLGATE_EMU_PLATFORM_SOCKETS_H_
#define QUELLGATE_EMU_PLATFORM_SOCKETS_H_

#include <stddef.h>

#include <string>

#include "host/platform.h"

#if QG_WINDOWS
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

// Makes the socket calls usable in this process: Windows Sockets must be
// started before the first call; elsewhere there is nothing to do.  Safe to
// call any number of times from any thread; false, with the reason in
// `*pError`, when the system refuses.
bool QgStartSockets(std::string *pError);

// A UDP socket for IPv4, non-blocking (and not inherited by child
// processes); kQgInvalidSocket on failure, with QgLastSocketError set.  On
// Windows an ICMP error for an earlier send does not fail a later receive.
QgSocket QgOpenUdpSocket();
void QgCloseSocket(QgSocket s);

// Makes `s` blocking, with reads that give up after `nMilliseconds`
// (failing as "would block" on Linux, "timed out" on Windows), as an
// engine's own network thread reads.  False, with QgLastSocketError set,
// when the system refuses.
bool QgBlockReads(QgSocket s, int nMilliseconds);

// The last socket call's error code on this thread (its text: QgErrorText).
int QgLastSocketError();

// sendto with the same argument types on every platform: answers the bytes
// sent, or -1.
int QgSendTo(QgSocket s, const void *pData, size_t nLength,
             const struct sockaddr *pTo, QgSockLen nToLen);

// The system's recvfrom with the receive entry's argument types: answers
// the byte count, 0 for an empty datagram, -1 on failure.  `*fromlen` is
// read as the address buffer's capacity and, on success, gets the
// address's length.  Inline, and so kept in this header: tier0, whose table
// starts with it, links no other part of the platform layer.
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
