#include "emu/platform/console_input.h"

#include <stdio.h>
#include <string.h>

#include "host/platform.h"

#if QG_WINDOWS

#include <fcntl.h>
#include <io.h>

#include <mutex>
#include <string>
#include <thread>

// What the reader thread has read and not yet handed over.  Shared with the
// thread, which may outlive the reader object.
struct CWaitingInput::Shared {
  std::mutex m_Mutex;
  std::string m_strWaiting;
  bool m_bEnded = false;
};

CWaitingInput::CWaitingInput(int nFd)
    : m_nFd(nFd), m_pShared(std::make_shared<Shared>()) {
  std::shared_ptr<Shared> pShared = m_pShared;
  _setmode(nFd, _O_BINARY);
  // The thread blocks in _read; nothing can interrupt that portably, so it
  // is detached and ends with the process.
  std::thread([pShared, nFd] {
    char szChunk[4096];
    for (;;) {
      int n = _read(nFd, szChunk, sizeof szChunk);
      std::lock_guard<std::mutex> lock(pShared->m_Mutex);
      if (n <= 0) {
        pShared->m_bEnded = true;
        return;
      }
      pShared->m_strWaiting.append(szChunk, static_cast<size_t>(n));
    }
  }).detach();
}

CWaitingInput::~CWaitingInput() = default;

int CWaitingInput::Read(char *pBuffer, size_t nSize) {
  std::lock_guard<std::mutex> lock(m_pShared->m_Mutex);
  std::string &strWaiting = m_pShared->m_strWaiting;
  if (strWaiting.empty()) return m_pShared->m_bEnded ? -1 : 0;
  size_t n = strWaiting.size() < nSize ? strWaiting.size() : nSize;
  memcpy(pBuffer, strWaiting.data(), n);
  strWaiting.erase(0, n);
  return static_cast<int>(n);
}

bool QgStdinIsInteractive() { return _isatty(_fileno(stdin)) != 0; }

void QgSetOutputBinary() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

#else  // !QG_WINDOWS

#include <errno.h>
#include <poll.h>
#include <unistd.h>

struct CWaitingInput::Shared {};

CWaitingInput::CWaitingInput(int nFd) : m_nFd(nFd) {}

CWaitingInput::~CWaitingInput() = default;

int CWaitingInput::Read(char *pBuffer, size_t nSize) {
  // poll, then a single read: a read on a readable descriptor never blocks,
  // and the descriptor's own mode (shared with the parent shell when it is
  // a terminal) is left alone.
  for (;;) {
    pollfd pfd = {m_nFd, POLLIN, 0};
    int n = poll(&pfd, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    if ((pfd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
    ssize_t r = read(m_nFd, pBuffer, nSize);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    if (r <= 0) return -1;
    return static_cast<int>(r);
  }
}

bool QgStdinIsInteractive() { return isatty(STDIN_FILENO) != 0; }

void QgSetOutputBinary() {}

#endif  // QG_WINDOWS
