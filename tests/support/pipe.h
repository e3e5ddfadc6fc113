// A pipe for tests that feed a reader of input descriptors: pipe() on
// Linux, _pipe() (binary) on Windows.
#ifndef QUELLGATE_TESTS_SUPPORT_PIPE_H_
#define QUELLGATE_TESTS_SUPPORT_PIPE_H_

#include <string>

#include "host/platform.h"

#if QG_WINDOWS
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

class CTestPipe {
 public:
  CTestPipe() {
#if QG_WINDOWS
    m_bOpen = _pipe(m_Fds, 4096, _O_BINARY) == 0;
#else
    m_bOpen = pipe(m_Fds) == 0;
#endif
  }
  ~CTestPipe() {
    CloseWriteEnd();
    // The read end stays open: on Windows a reader thread may still hold
    // it, blocked, until the process ends.
  }
  CTestPipe(const CTestPipe &) = delete;
  CTestPipe &operator=(const CTestPipe &) = delete;

  bool IsOpen() const { return m_bOpen; }
  int ReadEnd() const { return m_Fds[0]; }

  bool Write(const std::string &strData) {
#if QG_WINDOWS
    int n = _write(m_Fds[1], strData.data(),
                   static_cast<unsigned>(strData.size()));
#else
    int n = static_cast<int>(write(m_Fds[1], strData.data(), strData.size()));
#endif
    return n == static_cast<int>(strData.size());
  }

  // The reader then sees the end of its input.
  void CloseWriteEnd() {
    if (m_Fds[1] < 0) return;
#if QG_WINDOWS
    _close(m_Fds[1]);
#else
    close(m_Fds[1]);
#endif
    m_Fds[1] = -1;
  }

 private:
  int m_Fds[2] = {-1, -1};
  bool m_bOpen = false;
};

#endif  // QUELLGATE_TESTS_SUPPORT_PIPE_H_
