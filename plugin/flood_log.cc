#include "plugin/flood_log.h"

#include <string.h>

#include "plugin/flood_clock.h"

void FloodLog::Clear() {
  m_nWindowEndMs = 0;
  m_nQuietEndMs = 0;
  m_nTotal = 0;
  m_nWindowStartTotal = 0;
  m_nFloodStartTotal = 0;
  m_nPeak = 0;
  m_nFloodsBegun = 0;
  m_nNewest = 0;
  memset(m_Floods, 0, sizeof m_Floods);
}

// At or past the quiet period's end (or the first datagram since Clear) a
// flood begins: the one before is closed with its final figures, and the
// new one takes the oldest one's place.  The wall clock is read here, once
// per flood, not per datagram.  Otherwise the datagram opens the window
// that holds it, a whole number of windows after the flood's first
// datagram; the windows between had none.
void FloodLog::Roll(uint64_t nNowMs) {
  uint32_t nWindow = WindowCount();
  if (nWindow > m_nPeak) m_nPeak = nWindow;
  if (nNowMs >= m_nQuietEndMs) {
    if (m_nFloodsBegun != 0) {
      Flood &ended = m_Floods[m_nNewest];
      ended.m_nLastMs = LastMs();
      ended.m_nDatagrams = m_nTotal - m_nFloodStartTotal;
      ended.m_nPeak = m_nPeak;
      m_nNewest = (m_nNewest + 1) % kKeptFloods;
    }
    ++m_nFloodsBegun;
    Flood &begun = m_Floods[m_nNewest];
    begun.m_nBeganMs = nNowMs;
    begun.m_nBeganWallSeconds = g_FloodClocks.m_pfnWallSeconds();
    m_nFloodStartTotal = m_nTotal;
    m_nPeak = 0;
  }
  // Note never passes a time behind the last datagram's, so none is behind
  // the flood's first.
  uint64_t nBegan = m_Floods[m_nNewest].m_nBeganMs;
  m_nWindowEndMs = nBegan + ((nNowMs - nBegan) / kWindowMs + 1) * kWindowMs;
  m_nWindowStartTotal = m_nTotal;
}

int FloodLog::Floods(uint64_t nNowMs, Flood *pOut) const {
  nNowMs = Now(nNowMs);
  int nKept = m_nFloodsBegun < static_cast<uint32_t>(kKeptFloods)
                  ? static_cast<int>(m_nFloodsBegun)
                  : static_cast<int>(kKeptFloods);
  for (int i = 0; i < nKept; ++i) {
    pOut[i] = m_Floods[(m_nNewest - i + kKeptFloods) % kKeptFloods];
    pOut[i].m_bGoingOn = false;
  }
  if (nKept != 0) {
    Flood &newest = pOut[0];
    uint32_t nWindow = WindowCount();
    newest.m_nLastMs = LastMs();
    newest.m_nDatagrams = m_nTotal - m_nFloodStartTotal;
    newest.m_nPeak = nWindow > m_nPeak ? nWindow : m_nPeak;
    newest.m_bGoingOn = nNowMs < m_nQuietEndMs;
  }
  return nKept;
}
