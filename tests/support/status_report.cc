// The status report's reader: line by line against the texts the plugin
// prints, so that a report cut short or a row out of shape is an error and
// never a row less.
#include "tests/support/status_report.h"

#include <stdio.h>
#include <string.h>

#include "tests/support/console_texts.h"

namespace qgtest {

namespace {

// The line that begins at `*pOffset`, without its end; moves past it.
bool NextLine(const std::string &strText, size_t *pOffset,
              std::string *pLine) {
  // A last line with no newline counts as missing, so a report cut off mid-line fails rather than
  // giving one row less.
  size_t nEnd = strText.find('\n', *pOffset);
  if (nEnd == std::string::npos) return false;
  pLine->assign(strText, *pOffset, nEnd - *pOffset);
  *pOffset = nEnd + 1;
  return true;
}

bool ParseDecimal(const std::string &strText, int64_t *pValue) {
  size_t i = 0;
  bool bNegative = false;
  if (i < strText.size() && strText[i] == '-') {
    bNegative = true;
    ++i;
  }
  // An empty text or a lone "-" is rejected. At most ten digits keeps n far below the int64 limit,
  // so the loop cannot overflow.
  if (i == strText.size() || strText.size() - i > 10) return false;
  int64_t n = 0;
  for (; i < strText.size(); ++i) {
    if (strText[i] < '0' || strText[i] > '9') return false;
    n = n * 10 + (strText[i] - '0');
  }
  *pValue = bNegative ? -n : n;
  return true;
}

bool IsDottedAddress(const std::string &strText) {
  unsigned a, b, c, d;
  char szTail[2];
  // %1s catches any text after the fourth number: a fifth conversion makes the count 5, not 4, and
  // the address is rejected.
  if (sscanf(strText.c_str(), "%3u.%3u.%3u.%3u%1s", &a, &b, &c, &d,
             szTail) != 4)
    return false;
  return a < 256 && b < 256 && c < 256 && d < 256 &&
         DottedAddress((a << 24) | (b << 16) | (c << 8) | d) == strText;
}

}  // namespace

bool ParseTopView(const std::string &strText, TopView *pView,
                  std::string *pError) {
  const size_t nHeader = strText.find(kReportHeader);
  if (nHeader == std::string::npos) {
    *pError = "no report header";
    return false;
  }
  pView->m_Lines.clear();
  size_t nOffset = 0;
  std::string strLine;
  // The lines up to the header are the view's own; the first of them is the state line, and it is
  // placed again in front of the header so the report parses as an ordinary one.
  while (nOffset < nHeader && NextLine(strText, &nOffset, &strLine)) {
    pView->m_Lines.push_back(strLine);
  }
  if (pView->m_Lines.empty()) {
    *pError = "no state line";
    return false;
  }
  return ParseWholeStatusReport(pView->m_Lines[0] + "\n" + strText.substr(nHeader),
                                &pView->m_Report, pError);
}

int64_t StatusReport::Sum() const {
  // Starting from m_nOthers is correct even without an others row, because m_nOthers is 0 then.
  int64_t nSum = m_nOthers;
  for (const StatusRow &row : m_Rows) nSum += row.m_nCount;
  return nSum;
}

bool ParseStatusReport(const std::string &strText, size_t *pOffset,
                       StatusReport *pReport, std::string *pError) {
  StatusReport report;
  size_t i = *pOffset;
  std::string strLine;
  if (!NextLine(strText, &i, &strLine)) {
    *pError = "no state line";
    return false;
  }
  if (strLine == kEnableLine) {
    report.m_bEnabled = true;
  } else if (strLine != kDisableLine) {
    *pError = "state line \"" + strLine + "\"";
    return false;
  }
  // A missing line becomes empty, so the title check below reports it as header line "".
  if (!NextLine(strText, &i, &strLine)) strLine.clear();
  // The cut-out line is matched whole (its constant holds the newline), while another hook's line
  // is matched by its beginning only.
  if (strLine + "\n" == kFilterCutOutLine ||
      strLine.compare(0, strlen(kAnotherHookLineStart), kAnotherHookLineStart) == 0) {
    report.m_strChainLine = strLine;
    if (!NextLine(strText, &i, &strLine)) strLine.clear();
  }
  if (strLine != kReportTitleLine) {
    *pError = "header line \"" + strLine + "\"";
    return false;
  }
  if (!NextLine(strText, &i, &strLine) || strLine != kReportRuleLine) {
    *pError = "rule under the header \"" + strLine + "\"";
    return false;
  }
  for (;;) {
    if (!NextLine(strText, &i, &strLine)) {
      *pError = "no footer";
      return false;
    }
    if (strLine == kReportRuleLine) break;
    // Once the others row has been read, any further line that is not the rule is an error, so the
    // others row can only be last.
    if (report.m_bHasOthers) {
      *pError = "a row after the others row: \"" + strLine + "\"";
      return false;
    }
    size_t nBar = strLine.find("\t|\t");
    StatusRow row;
    if (strLine.empty() || strLine[0] != ' ' || nBar == std::string::npos ||
        !ParseDecimal(strLine.substr(nBar + 3), &row.m_nCount)) {
      *pError = "row \"" + strLine + "\"";
      return false;
    }
    row.m_strAddress = strLine.substr(1, nBar - 1);
    if (row.m_strAddress == kReportOthersName) {
      report.m_bHasOthers = true;
      report.m_nOthers = row.m_nCount;
      continue;
    }
    if (!IsDottedAddress(row.m_strAddress)) {
      *pError = "address in row \"" + strLine + "\"";
      return false;
    }
    report.m_Rows.push_back(std::move(row));
  }
  *pReport = std::move(report);
  *pOffset = i;
  return true;
}

bool ParseWholeStatusReport(const std::string &strText, StatusReport *pReport,
                            std::string *pError) {
  size_t nOffset = 0;
  if (!ParseStatusReport(strText, &nOffset, pReport, pError)) return false;
  // The offset must land exactly at the text's end; any line after the footer fails.
  if (nOffset != strText.size()) {
    *pError = "text after the footer: \"" + strText.substr(nOffset) + "\"";
    return false;
  }
  return true;
}

std::string DottedAddress(uint32_t nAddr) {
  char szText[16];
  snprintf(szText, sizeof szText, "%u.%u.%u.%u", nAddr >> 24,
           (nAddr >> 16) & 255, (nAddr >> 8) & 255, nAddr & 255);
  return szText;
}

}  // namespace qgtest
