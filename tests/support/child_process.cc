// posix_spawn with pipes: the write ends the child gets are closed here at
// once, so a pipe ends exactly when the child (and whatever it started)
// lets go of it.
#include "tests/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qgtest {

using Clock = std::chrono::steady_clock;

namespace {

void CloseFd(int *pFd) {
  if (*pFd >= 0) close(*pFd);
  *pFd = -1;
}

}  // namespace

// The child's stdin closes first, so a child that reads it sees end of input. A child still
// running is then killed and reaped, so no zombie is left, before the read ends close.
ChildProcess::~ChildProcess() {
  CloseFd(&m_nInput);
  if (m_Pid > 0) {
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
  }
  CloseFd(&m_nOutput);
  CloseFd(&m_nError);
}

bool ChildProcess::Start(const std::string &strProgram,
                         const std::vector<std::string> &args,
                         const ChildStreams &streams, std::string *pError) {
  const bool bErrorPipe = streams.m_Error == ChildStreams::kErrorPipe;
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  // The pipes carry O_CLOEXEC, so the child keeps only the ends that dup2 puts on 0, 1 and 2,
  // since dup2 clears that flag on its target. If a pipe fails, each end opened so far is closed
  // and the -1 entries are skipped.
  if ((streams.m_bInput && pipe2(inPipe, O_CLOEXEC) != 0) ||
      pipe2(outPipe, O_CLOEXEC) != 0 ||
      (bErrorPipe && pipe2(errPipe, O_CLOEXEC) != 0)) {
    *pError = std::string("pipe: ") + strerror(errno);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0],
                   errPipe[1]}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.m_bInput) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  // With kErrorInherited no action is added, so the child writes to this process's stderr.
  if (bErrorPipe) {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  } else if (streams.m_Error == ChildStreams::kErrorIntoOutput) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDERR_FILENO);
  }
  // argv[0] is the program path. The const_cast only fits posix_spawn's signature, and the strings
  // outlive the call.
  std::vector<char *> argv = {const_cast<char *>(strProgram.c_str())};
  for (const std::string &strArg : args)
    argv.push_back(const_cast<char *>(strArg.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawn(&m_Pid, strProgram.c_str(), &actions, nullptr,
                       argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // These parent copies of the child's ends are closed even when the spawn failed. Once they are
  // gone, a read sees end of file only after the child and everything it started let go.
  if (streams.m_bInput) close(inPipe[0]);
  close(outPipe[1]);
  if (bErrorPipe) close(errPipe[1]);
  m_nInput = inPipe[1];
  m_nOutput = outPipe[0];
  m_nError = errPipe[0];
  // m_Pid goes back to -1, so Signal, Exited and the destructor treat the object as having no
  // child.
  if (rc != 0) {
    m_Pid = -1;
    CloseFd(&m_nInput);
    *pError = "cannot start " + strProgram + ": " + strerror(rc);
    return false;
  }
  // A child that exits early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

void ChildProcess::Signal(int nSignal) {
  if (m_Pid > 0) kill(m_Pid, nSignal);
}

// The loop retries on EINTR and moves past partial writes: 10 bytes written as 6 and then 4 return
// true. A failed write closes stdin, so every later Write returns false at once. With SIGPIPE
// ignored, a child that has closed its stdin makes write fail rather than kill the test.
bool ChildProcess::Write(const std::string &strData) {
  const char *p = strData.data();
  size_t nLeft = strData.size();
  while (m_nInput >= 0 && nLeft > 0) {
    ssize_t n = write(m_nInput, p, nLeft);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CloseFd(&m_nInput);
      return false;
    }
    p += n;
    nLeft -= static_cast<size_t>(n);
  }
  return nLeft == 0;
}

void ChildProcess::CloseInput() { CloseFd(&m_nInput); }

bool ChildProcess::Pump(std::chrono::milliseconds timeout) {
  if (m_nOutput < 0 && m_nError < 0) return false;
  pollfd fds[2] = {{m_nOutput, POLLIN, 0}, {m_nError, POLLIN, 0}};
  // poll ignores an entry whose descriptor is -1, so one ended pipe is harmless. A timeout or a
  // poll error counts as nothing read, and the pipes still count as open.
  int n = poll(fds, 2, static_cast<int>(timeout.count()));
  if (n <= 0) return true;
  int *pFds[2] = {&m_nOutput, &m_nError};
  std::string *pBuffers[2] = {&m_strOut, &m_strErr};
  for (int i = 0; i < 2; ++i) {
    if (*pFds[i] < 0 || fds[i].revents == 0) continue;
    // Each call reads at most 64 KiB per pipe, so larger output takes several calls. End of file
    // or a read error closes that pipe for good.
    char szChunk[65536];
    ssize_t r = read(*pFds[i], szChunk, sizeof szChunk);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) {
      CloseFd(pFds[i]);
      continue;
    }
    pBuffers[i]->append(szChunk, static_cast<size_t>(r));
  }
  return m_nOutput >= 0 || m_nError >= 0;
}

bool ChildProcess::Exited() {
  if (m_Pid <= 0) return true;
  int nStatus = 0;
  // WNOHANG returns at once while the child runs. After the child is reaped, the loop drains the
  // pipes until both end, or for at most 5 s while a descendant still holds a write end.
  if (waitpid(m_Pid, &nStatus, WNOHANG) != m_Pid) return false;
  m_Pid = -1;
  m_nStatus = nStatus;
  // The pipes end with the child (nothing else holds their write ends);
  // bounded all the same.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Pump(std::chrono::milliseconds(100)) && Clock::now() < deadline) {
  }
  return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout, bool bKill) {
  auto deadline = Clock::now() + timeout;
  while (!Exited()) {
    if (Clock::now() >= deadline) {
      if (bKill && m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, &m_nStatus, 0);
        m_Pid = -1;
        // What it wrote before it died, bounded.
        auto drain = Clock::now() + std::chrono::seconds(1);
        while (Pump(std::chrono::milliseconds(50)) && Clock::now() < drain) {
        }
      }
      return false;
    }
    // Output keeps moving (or has ended); either way, look again soon.
    if (!Pump(std::chrono::milliseconds(20))) usleep(5000);
  }
  return true;
}

std::string DescribeStatus(int nStatus) {
  // -1 is m_nStatus's value before any wait status was stored.
  if (nStatus == -1) return "still running";
  if (WIFEXITED(nStatus)) return "exit " + std::to_string(WEXITSTATUS(nStatus));
  if (WIFSIGNALED(nStatus))
    return "signal " + std::to_string(WTERMSIG(nStatus));
  return "status " + std::to_string(nStatus);
}

ProgramRun RunProgram(const std::string &strProgram,
                      const std::vector<std::string> &args,
                      std::chrono::milliseconds timeout,
                      ChildStreams::Error error) {
  ProgramRun run;
  ChildProcess child;
  ChildStreams streams;
  streams.m_Error = error;
  if (!child.Start(strProgram, args, streams, &run.m_strError)) return run;
  run.m_bKilled = !child.Wait(timeout, true);
  // m_nExit stays -1 unless the child exited by itself. The buffers are swapped out before the
  // child object is destroyed.
  if (!run.m_bKilled && WIFEXITED(child.Status())) {
    run.m_nExit = WEXITSTATUS(child.Status());
  }
  run.m_strOut.swap(child.Out());
  run.m_strErr.swap(child.Err());
  return run;
}

}  // namespace qgtest
