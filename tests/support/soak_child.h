// Test support for the soak: qgate-server as a child process
// (tests/support/child_process.h), its console driven through stdin while
// the flood runs beside it, its output trimmed as it is read so that a long
// run holds no more than one answer.
#ifndef QUELLGATE_TESTS_SUPPORT_SOAK_CHILD_H_
#define QUELLGATE_TESTS_SUPPORT_SOAK_CHILD_H_

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace qgsoak {

using qgtest::ChildProcess;
using qgtest::ChildStreams;
using qgtest::DescribeStatus;

// qgate-server as a child, its console driven through stdin.
class ConsoleServer {
 public:
  // Starts `strProgram` with `args` and waits (at most 60 s) for its
  // "listening on ADDR:PORT" line.
  bool Start(const std::string &strProgram,
             const std::vector<std::string> &args, std::string *pError);
  int Port() const { return m_nPort; }
  ChildProcess &Child() { return m_Child; }

  // Runs one console line and answers in *pOut exactly what it printed:
  // the line goes in between two `echo` marks, and the answer is the
  // output between them.  Output before the first mark is dropped, so the
  // buffer never grows past one answer.  False at the deadline or when the
  // server's output ends.
  bool Run(const std::string &strLine, std::chrono::milliseconds timeout,
           std::string *pOut);

 private:
  ChildProcess m_Child;
  int m_nPort = 0;
  int m_nMarks = 0;
};

}  // namespace qgsoak

#endif  // QUELLGATE_TESTS_SUPPORT_SOAK_CHILD_H_
