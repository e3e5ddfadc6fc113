/*
 * Drives a child server's console through its stdin and stdout. Start launches the child with
 * stdin open, then pumps its output until a "listening on" line yields the port. Run then sends
 * each console line wrapped in two numbered echo marks and cuts the answer out from between them.
 * Both read the child's output buffer in place and erase what they consume, so Start comes first
 * and each Run sees only output written after the previous answer.
 */
#include "tests/support/soak_child.h"

#include <stdlib.h>

namespace qgsoak {

using Clock = std::chrono::steady_clock;

bool ConsoleServer::Start(const std::string &strProgram,
                          const std::vector<std::string> &args,
                          std::string *pError) {
  ChildStreams streams;
  streams.m_bInput = true;
  if (!m_Child.Start(strProgram, args, streams, pError)) return false;
  const std::string kListening = "listening on ";
  auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::string &strOut = m_Child.Out();
    size_t nAt = strOut.find(kListening);
    size_t nEnd =
        nAt == std::string::npos ? std::string::npos : strOut.find('\n', nAt);
    if (nEnd != std::string::npos) {
      std::string strLine = strOut.substr(nAt, nEnd - nAt);
      m_nPort = atoi(strLine.c_str() + strLine.rfind(':') + 1);
      // Erasing through the line's end leaves Run a buffer that starts after the listening line.
      strOut.erase(0, nEnd + 1);
      if (m_nPort <= 0) *pError = "bad listening line: " + strLine;
      return m_nPort > 0;
    }
    if (Clock::now() > deadline ||
        !m_Child.Pump(std::chrono::milliseconds(50))) {
      *pError = "no listening line: " + strOut + m_Child.Err();
      return false;
    }
  }
}

bool ConsoleServer::Run(const std::string &strLine,
                        std::chrono::milliseconds timeout, std::string *pOut) {
  // A new number on each call keeps a mark left over from an earlier call that timed out from
  // being taken for this call's mark.
  ++m_nMarks;
  const std::string strBegin = "-- soak " + std::to_string(m_nMarks) + " --\n";
  const std::string strEnd =
      "-- soak " + std::to_string(m_nMarks) + " end --\n";
  m_Child.Write("echo " + strBegin + strLine + "\necho " + strEnd);
  auto deadline = Clock::now() + timeout;
  size_t nSearch = 0;
  for (;;) {
    std::string &strOut = m_Child.Out();
    size_t nEnd = strOut.find(strEnd, nSearch);
    if (nEnd != std::string::npos) {
      // Searching back from the end mark finds the begin mark nearest to it; the erase below then
      // drops everything up to the end mark, including output printed before the begin mark.
      size_t nBegin = strOut.rfind(strBegin, nEnd);
      if (nBegin == std::string::npos) return false;
      nBegin += strBegin.size();
      pOut->assign(strOut, nBegin, nEnd - nBegin);
      strOut.erase(0, nEnd + strEnd.size());
      return true;
    }
    // Only the tail can hold the start of a mark not yet complete.
    nSearch = strOut.size() > strEnd.size() ? strOut.size() - strEnd.size()
                                            : 0;
    if (Clock::now() > deadline ||
        !m_Child.Pump(std::chrono::milliseconds(50)))
      return false;
  }
}

}  // namespace qgsoak
