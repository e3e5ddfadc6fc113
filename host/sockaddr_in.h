// The sender address that the receive entry fills: the platform's own
// sockaddr_in (IPv4), from Windows Sockets on Windows and from the BSD
// socket headers elsewhere.  On both, sin_addr holds the four octets in
// network order, first octet first.
#ifndef QUELLGATE_HOST_SOCKADDR_IN_H_
#define QUELLGATE_HOST_SOCKADDR_IN_H_

#include "host/platform.h"

#if QG_WINDOWS
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#endif  // QUELLGATE_HOST_SOCKADDR_IN_H_
