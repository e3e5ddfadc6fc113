// The server console's standard streams.  Input is read without blocking:
// the server takes what is waiting once per tick.  Linux polls the
// descriptor; Windows cannot poll a pipe or a console, so a reader thread
// blocks on the input and hands over what it reads.
#ifndef QUELLGATE_EMU_PLATFORM_CONSOLE_INPUT_H_
#define QUELLGATE_EMU_PLATFORM_CONSOLE_INPUT_H_

#include <stddef.h>

#include <memory>

class CWaitingInput {
 public:
  // Reads the input descriptor `nFd` (0 for standard input).
  explicit CWaitingInput(int nFd);
  // On Windows the reader thread is left blocked in its read and ends with
  // the process; what it reads after this is dropped.
  ~CWaitingInput();
  CWaitingInput(const CWaitingInput &) = delete;
  CWaitingInput &operator=(const CWaitingInput &) = delete;

  // Copies up to `nSize` bytes that are waiting now into `pBuffer` and
  // answers their count; 0 when nothing is waiting, -1 once the input has
  // ended (or failed) and everything before the end was handed over.
  // Never blocks.
  int Read(char *pBuffer, size_t nSize);

 private:
  struct Shared;
  int m_nFd;
  std::shared_ptr<Shared> m_pShared;  // Windows: the reader thread's queue
};

// Whether standard input is a terminal (the server then prompts).
bool QgStdinIsInteractive();

// Makes standard output and standard error write bytes as given: on
// Windows text mode would turn every "\n" into "\r\n".
void QgSetOutputBinary();

#endif  // QUELLGATE_EMU_PLATFORM_CONSOLE_INPUT_H_
