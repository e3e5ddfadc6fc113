/*
 * Splits one command into arguments while keeping its typed text, then points the head's count and
 * texts at this record's own strings; SplitConsoleLine first cuts a whole line at unquoted ';'.
 */
#include "emu/console/command_args.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CCommandArgs::CCommandArgs(const std::string &strCommand)
    : m_strCommand(strCommand) {
  const std::string &s = m_strCommand;
  size_t i = 0;
  size_t nArgSStart = std::string::npos;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    // Set once, at the first non-blank after the name, so ArgS keeps the quotes and inner blanks
    // as typed.
    if (m_Args.size() == 1 && nArgSStart == std::string::npos) nArgSStart = i;
    // One argument: runs of plain characters and quoted stretches, up to a
    // blank outside quotes.
    std::string strArg;
    bool bQuoted = false;
    // Quotes switch grouping on and off and are dropped: say "a b"c yields the arguments say and a
    // bc.
    while (i < s.size() && (bQuoted || !IsBlank(s[i]))) {
      if (s[i] == '"') {
        bQuoted = !bQuoted;
      } else {
        strArg += s[i];
      }
      ++i;
    }
    m_Args.push_back(strArg);
  }
  if (nArgSStart != std::string::npos) {
    size_t nEnd = s.size();
    while (nEnd > nArgSStart && IsBlank(s[nEnd - 1])) --nEnd;
    m_strArgS = s.substr(nArgSStart, nEnd - nArgSStart);
  }
  // Every constructor and the assignment republish, because copied pointers would still point into
  // the other record's strings.
  Publish();
}

CCommandArgs::CCommandArgs(const CCommandArgs &other)
    : CommandArgsHead(),
      m_strCommand(other.m_strCommand),
      m_strArgS(other.m_strArgS),
      m_Args(other.m_Args) {
  Publish();
}

CCommandArgs &CCommandArgs::operator=(const CCommandArgs &other) {
  m_strCommand = other.m_strCommand;
  m_strArgS = other.m_strArgS;
  m_Args = other.m_Args;
  Publish();
  return *this;
}

void CCommandArgs::Publish() {
  m_ArgV.clear();
  for (const std::string &strArg : m_Args) m_ArgV.push_back(strArg.c_str());
  m_nArgC = static_cast<int>(m_ArgV.size());
  m_ppszArgV = m_ArgV.data();
}

const char *CCommandArgs::Arg(int i) const {
  if (i < 0 || i >= ArgC()) return "";
  return m_Args[static_cast<size_t>(i)].c_str();
}

std::vector<CCommandArgs> SplitConsoleLine(const std::string &strLine) {
  std::vector<CCommandArgs> commands;
  size_t nStart = 0;
  bool bQuoted = false;
  // Running up to size inclusive flushes the last command; a ';' inside quotes never splits, and
  // a;;b gives two commands because blank ones are skipped.
  for (size_t i = 0; i <= strLine.size(); ++i) {
    bool bEnd = i == strLine.size();
    if (!bEnd && strLine[i] == '"') bQuoted = !bQuoted;
    if (bEnd || (!bQuoted && strLine[i] == ';')) {
      CCommandArgs args(strLine.substr(nStart, i - nStart));
      if (args.ArgC() > 0) commands.push_back(args);
      nStart = i + 1;
    }
  }
  return commands;
}
