#include "emu/server/line_reader.h"

namespace {

// A single line longer than this is cut into pieces of this size, so that
// endless input without a line end cannot grow the server without bound.
constexpr size_t kMaxLine = 1 << 20;

}  // namespace

void CLineReader::ReadWaitingLines(std::vector<std::string> *pLines) {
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
    pLines->push_back(m_strPartial);
    m_strPartial.clear();
  }
}

void CLineReader::TakeLines(std::vector<std::string> *pLines) {
  size_t nStart = 0;
  for (;;) {
    size_t nEnd = m_strPartial.find('\n', nStart);
    if (nEnd == std::string::npos) break;
    size_t nLength = nEnd - nStart;
    if (nLength > 0 && m_strPartial[nEnd - 1] == '\r') --nLength;
    pLines->push_back(m_strPartial.substr(nStart, nLength));
    nStart = nEnd + 1;
  }
  m_strPartial.erase(0, nStart);
  while (m_strPartial.size() >= kMaxLine) {
    pLines->push_back(m_strPartial.substr(0, kMaxLine));
    m_strPartial.erase(0, kMaxLine);
  }
}
