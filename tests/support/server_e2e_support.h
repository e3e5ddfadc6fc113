// Test support: runs qgate-server from $QG_BIN_DIR as a child process
// (child_process.h) with its console on pipes, and talks to it over UDP on
// 127.0.0.1.  Every wait
// is bounded, and the child is killed when the object goes away.
#ifndef QUELLGATE_TESTS_SUPPORT_SERVER_E2E_SUPPORT_H_
#define QUELLGATE_TESTS_SUPPORT_SERVER_E2E_SUPPORT_H_

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/net_stats.h"
#include "tests/support/status_report.h"

namespace qgtest {

// The folder of the built programs and libraries, as a whole path (a bare
// name given to a loader would be looked up elsewhere).
std::string BinDir();
// The folder of the Linux tools (qgate-flood): QG_TOOL_DIR when the server
// under test comes from another build, otherwise BinDir().
std::string ToolDir();

// The server under test is the Linux build's qgate-server in BinDir(), or,
// when QG_SERVER_LAUNCHER names a program that runs Windows programs (the
// Windows build's wine-run.sh), that build's qgate-server.exe run through
// it, over the same loopback network.
bool ServerIsWindows();
// The file name ending of the server's modules: ".so", or ".dll".
std::string ServerLibrarySuffix();
// The plugin library's file name: quellgate_mm.so, or quellgate_mm.dll.
std::string PluginFileName();
// A path of this machine as the server names it in its console: unchanged
// on Linux; on Windows under Wine, on drive Z: with backslashes.
std::string ServerPath(const std::string &strPath);

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  // Starts qgate-server with `args` and waits (at most 60 s) for its
  // listening line.  Its stderr goes with its stdout into Output(), or with
  // kErrorPipe into Child().Err().  False (with everything printed so far in
  // Output()) when the line does not come.
  bool Start(const std::vector<std::string> &args,
             ChildStreams::Error error = ChildStreams::kErrorIntoOutput);
  int Port() const { return m_nPort; }
  ChildProcess &Child() { return m_Child; }

  // Writes one console line.
  void SendLine(const std::string &strLine);
  void CloseInput();
  void Signal(int nSignal);

  // Reads output until a line that begins with `strPrefix` arrives; answers
  // that line (without its end), or an empty text at the deadline or at end
  // of output.
  std::string WaitForLine(const std::string &strPrefix,
                          std::chrono::milliseconds timeout);
  // Runs one console line and answers exactly what it printed, byte for
  // byte: the line is framed by two `echo` marks, and the answer is the
  // output between them.  Answers "<no answer>" and what was printed at the
  // deadline.
  std::string RunConsole(const std::string &strLine,
                         std::chrono::milliseconds timeout =
                             std::chrono::milliseconds(10000));
  // The same, with the answer in `*pAnswer`; false, with what was printed
  // after the line's start, at the deadline or at the end of output.
  bool RunConsole(const std::string &strLine,
                  std::chrono::milliseconds timeout, std::string *pAnswer);
  // Forgets the output up to the last line matched, so that a long run
  // holds no more than what came after its last answer.
  void DropReadOutput();
  // Waits for the child to exit, reading its output to the end.  Answers
  // the wait status, or -1 at the deadline.
  int WaitForExit(std::chrono::milliseconds timeout);

  // All output read so far, stdout and stderr in the order they came.
  const std::string &Output() const { return m_Child.Out(); }

 private:
  ChildProcess m_Child;
  int m_nPort = 0;
  size_t m_nScanned = 0;  // lines before this offset were already matched
  int m_nMarks = 0;       // RunConsole's marks so far
};

// A UDP socket bound to 127.0.0.1 (or another address inside 127.0.0.0/8,
// which Linux accepts without privileges) on a free port, that sends only to
// 127.0.0.1.
class LoopbackSocket {
 public:
  LoopbackSocket();
  // Bound to `pszAddress`, which must lie inside 127.0.0.0/8; Bound() tells
  // whether that worked.
  explicit LoopbackSocket(const char *pszAddress);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket &) = delete;
  LoopbackSocket &operator=(const LoopbackSocket &) = delete;

  bool Bound() const { return m_bBound; }
  bool SendTo(int nPort, const std::string &strData);
  // One datagram within `timeout`; false when none came.
  bool Receive(std::string *pData, std::chrono::milliseconds timeout);

 private:
  int m_nSocket = -1;
  bool m_bBound = false;
};

// Whether this process may open a raw socket (root or CAP_NET_RAW), which
// sending from many spoofed loopback sources at speed needs.
bool RawSocketsAvailable();

// A connectionless ping (FF FF FF FF 'i' and the payload), and the engine's
// answer to it (FF FF FF FF 'j' and the same payload).
std::string PingDatagram(const std::string &strPayload);
std::string PongDatagram(const std::string &strPayload);

// Sends a ping from 127.0.0.1 and waits for its answer: once it comes, the
// server has read every datagram that was sent to it before.  Every copy is
// 17 bytes (a 12-byte payload), so that a test can account for the bytes
// the server reads; how many went is added to `*pnSent`.  False when no
// answer comes within `timeout`.
constexpr uint64_t kSyncPingBytes = 17;
bool SyncWithPing(int nPort,
                  std::chrono::milliseconds timeout =
                      std::chrono::milliseconds(30000),
                  int *pnSent = nullptr);

// Runs net_stats on the server's console and parses the answer.
bool QueryCounters(ServerProcess *pServer, ServerCounters *pCounters);

// Runs qgat_status on the server's console and reads its report.  The
// console's answer goes into `*pAnswer`, after the reason when it is not
// one report (then false).
bool QueryStatus(ServerProcess *pServer, StatusReport *pReport,
                 std::string *pAnswer);
// The same for "qgat_top N".
bool QueryTop(ServerProcess *pServer, int nCount, TopView *pView,
              std::string *pAnswer);

}  // namespace qgtest

#endif  // QUELLGATE_TESTS_SUPPORT_SERVER_E2E_SUPPORT_H_
