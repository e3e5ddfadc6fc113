/*
 * Writes each non-null text to the stream and flushes it at once.
 */
#include "emu/console/console_output.h"

void CStdioOutput::Print(const char *pszText) {
  if (pszText == nullptr) return;
  fputs(pszText, m_pStream);
  fflush(m_pStream);
}
