// Console lines from a file descriptor, read without blocking: the server
// reads what is waiting once per tick and never stalls its loop on input
// (CWaitingInput says how, per system).
//
// A line longer than kMaxConsoleLine bytes (its text, without its "\n" or
// "\r\n" end) is refused whole: the reader hands over one refusal in its
// place, as soon as the line has grown past the limit, and drops the rest
// of it up to and including its end, however many reads that takes.  So no
// part of an over-long line ever runs, and endless input without a line end
// holds at most the limit in memory.
#ifndef QUELLGATE_EMU_SERVER_LINE_READER_H_
#define QUELLGATE_EMU_SERVER_LINE_READER_H_

#include <stddef.h>

#include <string>
#include <vector>

#include "emu/platform/console_input.h"

// The longest console line the server runs, in bytes.
constexpr size_t kMaxConsoleLine = 1 << 20;

// What the server prints in place of a refused line.
std::string RefusedLineMessage();

class CLineReader {
 public:
  // One line as it came, or the refusal of an over-long one.
  struct Line {
    std::string m_strText;  // empty when refused
    bool m_bRefused;
  };

  explicit CLineReader(int nFd) : m_Input(nFd) {}

  // Appends to `*pLines` every complete line waiting now, without its line
  // end (a "\r\n" end loses its "\r" too), and a refusal for each line that
  // has grown past kMaxConsoleLine since the last call.  At end of input an
  // unterminated last line counts as complete.
  void ReadWaitingLines(std::vector<Line> *pLines);
  // The input has ended (or failed); no more lines will come.
  bool AtEnd() const { return m_bAtEnd; }

 private:
  void TakeLines(std::vector<Line> *pLines);

  CWaitingInput m_Input;
  bool m_bAtEnd = false;
  // Inside a refused line: what comes up to its end is dropped.
  bool m_bDropping = false;
  std::string m_strPartial;
};

#endif  // QUELLGATE_EMU_SERVER_LINE_READER_H_
