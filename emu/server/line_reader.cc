#include "emu/server/line_reader.h"

namespace {

// Whether a line's text of `nLength` bytes, ending in `cLast` (and not yet
// followed by its "\n"), is over the limit.  One byte more is still in
// bounds when it is a '\r': the "\n" that completes the "\r\n" end may
// come in the next read.
bool IsOverLong(size_t nLength, char cLast) {
  return nLength > kMaxConsoleLine + 1 ||
         (nLength == kMaxConsoleLine + 1 && cLast != '\r');
}

}  // namespace

std::string RefusedLineMessage() {
  return "Console line of more than " + std::to_string(kMaxConsoleLine) +
         " bytes refused\n";
}

void CLineReader::ReadWaitingLines(std::vector<Line> *pLines) {
  while (!m_bAtEnd) {
    char szChunk[4096];
    int r = m_Input.Read(szChunk, sizeof szChunk);
    if (r == 0) break;
    if (r < 0) {
      m_bAtEnd = true;
      break;
    }
    m_strPartial.append(szChunk, static_cast<size_t>(r));
    TakeLines(pLines);
  }
  if (m_bAtEnd && !m_strPartial.empty()) {
    // Without its "\n", a last "\r" is part of the text: one byte more
    // than TakeLines let through.
    if (m_strPartial.size() > kMaxConsoleLine) {
      pLines->push_back(Line{std::string(), true});
    } else {
      pLines->push_back(Line{m_strPartial, false});
    }
    m_strPartial.clear();
  }
}

void CLineReader::TakeLines(std::vector<Line> *pLines) {
  size_t nStart = 0;
  for (;;) {
    size_t nEnd = m_strPartial.find('\n', nStart);
    if (nEnd == std::string::npos) break;
    size_t nLength = nEnd - nStart;
    if (nLength > 0 && m_strPartial[nEnd - 1] == '\r') --nLength;
    if (m_bDropping) {
      // The end of a line refused before: it was said then.
      m_bDropping = false;
    } else if (nLength > kMaxConsoleLine) {
      // Whole in one read, or grown past the limit within it.
      pLines->push_back(Line{std::string(), true});
    } else {
      pLines->push_back(Line{m_strPartial.substr(nStart, nLength), false});
    }
    nStart = nEnd + 1;
  }
  m_strPartial.erase(0, nStart);
  if (m_bDropping) {
    m_strPartial.clear();
  } else if (!m_strPartial.empty() &&
             IsOverLong(m_strPartial.size(), m_strPartial.back())) {
    // Said now, not at the line's end, which may be long in coming or
    // never come.
    pLines->push_back(Line{std::string(), true});
    m_bDropping = true;
    m_strPartial.clear();
  }
}
