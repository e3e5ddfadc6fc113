// The one reader of the plugin's status report (`qgat_status`), for tests
// that see it as text: the state line, the line on the filter's place in the
// receive chain when there is one, the header and its rule, the address
// rows, the optional " (others)" row, the footer (see console_texts.h).
// It is strict: anything out of that shape is an error with its reason.
#ifndef QUELLGATE_TESTS_SUPPORT_STATUS_REPORT_H_
#define QUELLGATE_TESTS_SUPPORT_STATUS_REPORT_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace qgtest {

struct StatusRow {
  std::string m_strAddress;
  int64_t m_nCount = 0;
};

// One report.
struct StatusReport {
  bool m_bEnabled = false;
  // The line after the state line, without its end, when the receive entry
  // does not hold the filter (kFilterCutOutLine, or one that begins with
  // kAnotherHookLineStart); empty when there is none.
  std::string m_strChainLine;
  std::vector<StatusRow> m_Rows;  // the address rows, in printed order
  bool m_bHasOthers = false;
  int64_t m_nOthers = 0;

  // Every count in the report, the others row included.
  int64_t Sum() const;
};

// Parses the report that begins at `*pOffset` in `strText` and moves
// `*pOffset` past its footer.  False, with the reason in `*pError`, when it
// is out of shape: a row that is not " ADDR\t|\tN" with a dotted IPv4
// address and a signed 32-bit decimal, an others row anywhere but last, or
// a missing line.
bool ParseStatusReport(const std::string &strText, size_t *pOffset,
                       StatusReport *pReport, std::string *pError);

// The same for a text that is one report and nothing else.
bool ParseWholeStatusReport(const std::string &strText, StatusReport *pReport,
                            std::string *pError);

// What "qgat_top N" prints: the lines before the report's header (the
// state line, the totals, the floods), without their ends, and the rest as
// a status report under the same state line.
struct TopView {
  std::vector<std::string> m_Lines;
  StatusReport m_Report;
};

// Parses a text that is one qgat_top view and nothing else.
bool ParseTopView(const std::string &strText, TopView *pView,
                  std::string *pError);

// "a.b.c.d" for a host-order address.
std::string DottedAddress(uint32_t nAddr);

}  // namespace qgtest

#endif  // QUELLGATE_TESTS_SUPPORT_STATUS_REPORT_H_
