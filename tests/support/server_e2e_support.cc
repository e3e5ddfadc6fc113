/*
 * Runs qgate-server as a child process and talks to it over loopback UDP. Start launches it,
 * through a launcher when one is set, and reads its port from the listening line. Console traffic
 * goes through SendLine and WaitForLine, which share m_nScanned so that a matched line is never
 * matched again. RunConsole frames one command between two numbered echo marks to cut out exactly
 * its output. SyncWithPing and the Query functions build on these to read the server's state after
 * a test's traffic.
 */
#include "tests/support/server_e2e_support.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "emu/platform/library.h"

namespace qgtest {

using Clock = std::chrono::steady_clock;

std::string BinDir() {
  const char *pszDir = getenv("QG_BIN_DIR");
  char szReal[PATH_MAX];
  // realpath makes the folder a whole path; when it fails, the raw value, or ".", goes back
  // unresolved.
  if (realpath(pszDir != nullptr ? pszDir : ".", szReal) == nullptr)
    return pszDir != nullptr ? pszDir : ".";
  return szReal;
}

std::string ToolDir() {
  const char *pszDir = getenv("QG_TOOL_DIR");
  // An empty QG_TOOL_DIR counts as unset.
  return pszDir != nullptr && *pszDir != '\0' ? pszDir : BinDir();
}

namespace {

const char *ServerLauncher() {
  const char *pszLauncher = getenv("QG_SERVER_LAUNCHER");
  return pszLauncher != nullptr && *pszLauncher != '\0' ? pszLauncher : nullptr;
}

}  // namespace

bool ServerIsWindows() { return ServerLauncher() != nullptr; }

std::string ServerLibrarySuffix() {
  return ServerIsWindows() ? QG_WINDOWS_LIBRARY_SUFFIX : QG_LIBRARY_SUFFIX;
}

std::string PluginFileName() { return "quellgate_mm" + ServerLibrarySuffix(); }

std::string ServerPath(const std::string &strPath) {
  // Only an absolute path for a Windows server changes: "/tmp/x" goes to QgWindowsPath as
  // "Z:/tmp/x". Relative paths, and every path for a Linux server, pass through unchanged.
  if (!ServerIsWindows() || strPath.empty() || strPath[0] != '/') {
    return strPath;
  }
  return QgWindowsPath("Z:" + strPath);
}

namespace {

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  // Clamps to zero once the deadline has passed, so callers can treat 0 as expired.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool ServerProcess::Start(const std::vector<std::string> &args,
                          ChildStreams::Error error) {
  std::string strProgram = BinDir() + "/qgate-server";
  std::vector<std::string> argv;
  // With a launcher, the launcher becomes the program, and the server's .exe path becomes its
  // first argument, ahead of the test's options.
  if (const char *pszLauncher = ServerLauncher()) {
    argv.push_back(strProgram + ".exe");
    strProgram = pszLauncher;
  }
  argv.insert(argv.end(), args.begin(), args.end());
  ChildStreams streams;
  streams.m_bInput = true;
  streams.m_Error = error;
  std::string strError;
  if (!m_Child.Start(strProgram, argv, streams, &strError)) {
    // The start error replaces the output so that the caller can read it through Output().
    m_Child.Out() = strError;
    return false;
  }
  std::string strLine =
      WaitForLine("listening on ", std::chrono::milliseconds(60000));
  unsigned a, b, c, d;
  int nPort = 0;
  if (sscanf(strLine.c_str(), "listening on %u.%u.%u.%u:%d", &a, &b, &c, &d,
             &nPort) != 5) {
    return false;
  }
  m_nPort = nPort;
  return nPort > 0;
}

void ServerProcess::SendLine(const std::string &strLine) {
  m_Child.Write(strLine + "\n");
}

void ServerProcess::CloseInput() { m_Child.CloseInput(); }

void ServerProcess::Signal(int nSignal) { m_Child.Signal(nSignal); }

std::string ServerProcess::WaitForLine(const std::string &strPrefix,
                                       std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // The complete lines not matched before, each looked at once.
  size_t nStart = m_nScanned;
  for (;;) {
    const std::string &strOutput = m_Child.Out();
    // nStart carries across pumps, so each complete line is examined once per call. On a timeout
    // m_nScanned stays put, and the next call looks at the same lines again.
    for (;;) {
      size_t nEnd = strOutput.find('\n', nStart);
      if (nEnd == std::string::npos) break;
      std::string strLine = strOutput.substr(nStart, nEnd - nStart);
      nStart = nEnd + 1;
      // A prompt may sit in front of the line on a terminal; not on a pipe.
      if (strLine.compare(0, strPrefix.size(), strPrefix) == 0) {
        m_nScanned = nStart;
        return strLine;
      }
    }
    int nLeft = MillisecondsLeft(deadline);
    if (nLeft == 0) return std::string();
    // Pump adds more output to Out(); false means the output ended, so no later line can match.
    if (!m_Child.Pump(std::chrono::milliseconds(nLeft))) return std::string();
  }
}

std::string ServerProcess::RunConsole(const std::string &strLine,
                                      std::chrono::milliseconds timeout) {
  std::string strAnswer;
  if (!RunConsole(strLine, timeout, &strAnswer)) {
    return "<no answer>" + strAnswer;
  }
  return strAnswer;
}

bool ServerProcess::RunConsole(const std::string &strLine,
                               std::chrono::milliseconds timeout,
                               std::string *pAnswer) {
  // Each call gets a fresh mark number, so marks left over from an earlier run that timed out
  // cannot match this one.
  ++m_nMarks;
  const std::string strBegin =
      "-- qgtest mark " + std::to_string(m_nMarks) + " begin --";
  const std::string strEnd =
      "-- qgtest mark " + std::to_string(m_nMarks) + " end --";
  SendLine("echo " + strBegin + "\n" + strLine + "\necho " + strEnd);
  auto deadline = Clock::now() + timeout;
  pAnswer->clear();
  if (WaitForLine(strBegin, timeout).empty()) return false;
  // The answer starts just after the newline of the begin mark's line.
  size_t nStart = m_nScanned;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  if (left.count() <= 0 || WaitForLine(strEnd, left).empty()) {
    pAnswer->assign(m_Child.Out(), nStart, std::string::npos);
    return false;
  }
  // m_nScanned sits past the end mark's newline. Stepping back the mark's length plus one lands on
  // the start of that line, taking the matched line to be the mark alone. If the end line starts
  // at offset 100, nEnd is 100, and the answer keeps the command's last newline.
  size_t nEnd = m_nScanned - strEnd.size() - 1;
  pAnswer->assign(m_Child.Out(), nStart, nEnd - nStart);
  return true;
}

void ServerProcess::DropReadOutput() {
  // The erased prefix holds only lines up to the last match. Resetting m_nScanned keeps later
  // offsets consistent with the shortened text.
  m_Child.Out().erase(0, m_nScanned);
  m_nScanned = 0;
}

int ServerProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // The status is answered only when the child exited within the timeout.
  return m_Child.Wait(timeout, false) ? m_Child.Status() : -1;
}

LoopbackSocket::LoopbackSocket() : LoopbackSocket("127.0.0.1") {}

LoopbackSocket::LoopbackSocket(const char *pszAddress) {
  // The socket opens before the address check, so a rejected address leaves it open but unbound.
  // The destructor closes it.
  m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  // Spoofed sources stay inside the loopback network.
  if (inet_pton(AF_INET, pszAddress, &addr.sin_addr) != 1 ||
      (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
    return;
  }
  m_bBound = m_nSocket >= 0 &&
             bind(m_nSocket, reinterpret_cast<sockaddr *>(&addr),
                  sizeof addr) == 0;
}

LoopbackSocket::~LoopbackSocket() {
  if (m_nSocket >= 0) close(m_nSocket);
}

bool LoopbackSocket::SendTo(int nPort, const std::string &strData) {
  sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never anywhere else
  to.sin_port = htons(static_cast<uint16_t>(nPort));
  ssize_t n = sendto(m_nSocket, strData.data(), strData.size(), 0,
                     reinterpret_cast<sockaddr *>(&to), sizeof to);
  return n == static_cast<ssize_t>(strData.size());
}

bool LoopbackSocket::Receive(std::string *pData,
                             std::chrono::milliseconds timeout) {
  pollfd pfd = {m_nSocket, POLLIN, 0};
  // A timeout of 0 polls once without waiting; a poll error counts the same as no datagram.
  if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char szBuffer[2048];
  // MSG_DONTWAIT keeps recv from blocking if the readable datagram is gone. A datagram longer than
  // 2048 bytes comes back cut short.
  ssize_t n = recv(m_nSocket, szBuffer, sizeof szBuffer, MSG_DONTWAIT);
  if (n < 0) return false;
  pData->assign(szBuffer, static_cast<size_t>(n));
  return true;
}

bool RawSocketsAvailable() {
  // Probes the permission by opening and closing a raw socket.
  int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string PingDatagram(const std::string &strPayload) {
  return std::string("\xFF\xFF\xFF\xFFi", 5) + strPayload;
}

std::string PongDatagram(const std::string &strPayload) {
  return std::string("\xFF\xFF\xFF\xFFj", 5) + strPayload;
}

bool SyncWithPing(int nPort, std::chrono::milliseconds timeout,
                  int *pnSent) {
  static std::atomic<unsigned> s_nSync{0};
  char szPayload[13];
  // "sync" plus eight digits makes 12 characters, which fit the 13-byte buffer with its
  // terminator. The modulo keeps the number to eight digits. The static counter gives every call
  // its own payload, so a late answer to an earlier sync cannot match.
  snprintf(szPayload, sizeof szPayload, "sync%08u", ++s_nSync % 100000000u);
  const std::string strPayload = szPayload;
  static_assert(sizeof szPayload - 1 + 5 == kSyncPingBytes, "the ping's size");
  LoopbackSocket pinger;
  // The system drops a datagram that arrives while the server's receive
  // queue is full, as it is just after a flood: the ping goes again every
  // second until one copy is answered.  Any answer will do, since every
  // copy was sent after everything that came before the call.
  const Clock::time_point deadline = Clock::now() + timeout;
  const std::chrono::milliseconds kResend(1000);
  while (Clock::now() < deadline) {
    if (!pinger.SendTo(nPort, PingDatagram(strPayload))) return false;
    if (pnSent != nullptr) ++*pnSent;
    // Each round waits until the next resend or the deadline, whichever comes first. Answers that
    // do not match are dropped, and the wait goes on.
    const Clock::time_point resend = std::min(Clock::now() + kResend, deadline);
    std::string strReply;
    while (pinger.Receive(&strReply, std::chrono::milliseconds(
                                         MillisecondsLeft(resend)))) {
      if (strReply == PongDatagram(strPayload)) return true;
    }
  }
  return false;
}

bool QueryCounters(ServerProcess *pServer, ServerCounters *pCounters) {
  pServer->SendLine("net_stats");
  std::string strLine =
      pServer->WaitForLine("net_stats:", std::chrono::milliseconds(10000));
  // At the timeout the line is empty, and parsing it fails.
  return ParseCountersLine(strLine, pCounters);
}

bool QueryStatus(ServerProcess *pServer, StatusReport *pReport,
                 std::string *pAnswer) {
  // Without an answer the text starts with "<no answer>"; when the parser rejects it, its reason
  // and the text go into *pAnswer.
  const std::string strAnswer = pServer->RunConsole("qgat_status");
  std::string strError;
  if (!ParseWholeStatusReport(strAnswer, pReport, &strError)) {
    *pAnswer = "not a status report (" + strError + "):\n" + strAnswer;
    return false;
  }
  *pAnswer = strAnswer;
  return true;
}

bool QueryTop(ServerProcess *pServer, int nCount, TopView *pView,
              std::string *pAnswer) {
  // nCount is sent as decimal text after the command name.
  const std::string strAnswer =
      pServer->RunConsole("qgat_top " + std::to_string(nCount));
  std::string strError;
  if (!ParseTopView(strAnswer, pView, &strError)) {
    *pAnswer = "not a qgat_top view (" + strError + "):\n" + strAnswer;
    return false;
  }
  *pAnswer = strAnswer;
  return true;
}

}  // namespace qgtest
