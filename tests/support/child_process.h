// The one runner of child processes for tests (Linux): a program started
// with its stdin, stdout and stderr on pipes, read without blocking, so
// that a test can drive one child (a server's console) while another (a
// flood) runs beside it.
//
// Output is kept in two buffers that the owner reads and may trim; nothing
// waits without a deadline, and the child is killed when the object goes
// away while it still runs.  A child that exits early never kills the test
// with SIGPIPE: a write to it just fails.
#ifndef QUELLGATE_TESTS_SUPPORT_CHILD_PROCESS_H_
#define QUELLGATE_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qgtest {

// Where a child's stdin comes from and its stderr goes.
struct ChildStreams {
  // stdin on a pipe (Write, CloseInput); otherwise /dev/null.
  bool m_bInput = false;
  enum Error {
    kErrorPipe,        // into Err()
    kErrorIntoOutput,  // into Out(), in order with stdout
    kErrorInherited,   // this process's own stderr
  } m_Error = kErrorPipe;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts `strProgram` (a path) with `args`.  False, with the reason in
  // `*pError`, when it cannot start.
  bool Start(const std::string &strProgram,
             const std::vector<std::string> &args,
             const ChildStreams &streams, std::string *pError);
  pid_t Pid() const { return m_Pid; }

  // Sends `nSignal` to the child while it runs.
  void Signal(int nSignal);

  // Writes `strData` to the child's stdin in full (or until it closes);
  // false when not all of it went.
  bool Write(const std::string &strData);
  void CloseInput();

  // Reads whatever the child has written within `timeout`, into Out() and
  // Err().  False once every pipe has ended.
  bool Pump(std::chrono::milliseconds timeout);

  // True once the child has exited; its wait status is then in Status().
  // Reads the rest of its output first.
  bool Exited();
  // Waits until the child exits or the deadline passes; true when it
  // exited.  At the deadline with `bKill`, kills it and answers false.
  bool Wait(std::chrono::milliseconds timeout, bool bKill);
  // The wait status, -1 while it runs.
  int Status() const { return m_nStatus; }

  std::string &Out() { return m_strOut; }
  std::string &Err() { return m_strErr; }
  const std::string &Out() const { return m_strOut; }
  const std::string &Err() const { return m_strErr; }

 private:
  pid_t m_Pid = -1;
  int m_nInput = -1;
  int m_nOutput = -1;
  int m_nError = -1;
  int m_nStatus = -1;
  std::string m_strOut;
  std::string m_strErr;
};

// A one-line description of a wait status: "exit 0", "signal 9", ...
std::string DescribeStatus(int nStatus);

// What a program run to its end left.
struct ProgramRun {
  int m_nExit = -1;      // its exit code; -1 when it did not exit by itself
  bool m_bKilled = false;  // it outlived the deadline and was killed
  std::string m_strOut;
  std::string m_strErr;  // empty with ChildStreams::kErrorInherited
  std::string m_strError;  // why it could not start, or empty
};

// Runs `strProgram` with `args` and stdin on /dev/null to its end, and
// kills it when it still runs after `timeout`.
ProgramRun RunProgram(const std::string &strProgram,
                      const std::vector<std::string> &args,
                      std::chrono::milliseconds timeout,
                      ChildStreams::Error error = ChildStreams::kErrorPipe);

}  // namespace qgtest

#endif  // QUELLGATE_TESTS_SUPPORT_CHILD_PROCESS_H_
