#include "tests/support/soak_probes.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace qgsoak {

namespace {

// The text of top-level member `strKey` of a flat JSON object: a number,
// or a string without its quotes.  Empty when it is missing.
std::string JsonValue(const std::string &strJson, const std::string &strKey) {
  std::string strNeedle = "\"" + strKey + "\":";
  size_t nAt = strJson.find(strNeedle);
  if (nAt == std::string::npos) return std::string();
  size_t nStart = nAt + strNeedle.size();
  if (nStart < strJson.size() && strJson[nStart] == '"') {
    size_t nEnd = strJson.find('"', nStart + 1);
    if (nEnd == std::string::npos) return std::string();
    return strJson.substr(nStart + 1, nEnd - nStart - 1);
  }
  size_t nEnd = strJson.find_first_of(",}", nStart);
  if (nEnd == std::string::npos) return std::string();
  return strJson.substr(nStart, nEnd - nStart);
}

}  // namespace

bool ReadMemory(pid_t pid, MemorySample *pSample) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string strLine;
  MemorySample sample;
  int nFound = 0;
  while (std::getline(in, strLine)) {
    unsigned long long n = 0;
    if (sscanf(strLine.c_str(), "VmRSS: %llu kB", &n) == 1) {
      sample.m_nRssKiB = n;
      ++nFound;
    } else if (sscanf(strLine.c_str(), "VmHWM: %llu kB", &n) == 1) {
      sample.m_nHwmKiB = n;
      ++nFound;
    }
  }
  if (nFound != 2) return false;
  *pSample = sample;
  return true;
}

bool ReadUdpSocket(int nPort, UdpSocketState *pState) {
  // The local address as the kernel prints it: the address's bytes in
  // memory order, read as a host word, then the port; both in hex.
  char szLocal[32];
  snprintf(szLocal, sizeof szLocal, "0100007F:%04X", nPort);
  std::ifstream in("/proc/net/udp");
  std::string strLine;
  std::getline(in, strLine);  // the column names
  while (std::getline(in, strLine)) {
    std::istringstream fields(strLine);
    std::string strSlot, strLocalAddr, strRemote, strState, strQueues;
    fields >> strSlot >> strLocalAddr >> strRemote >> strState >> strQueues;
    if (strLocalAddr != szLocal) continue;
    size_t nColon = strQueues.find(':');
    if (nColon == std::string::npos) return false;
    // The drop count is the last column.
    std::string strField, strLast;
    while (fields >> strField) strLast = strField;
    pState->m_nQueuedBytes =
        strtoull(strQueues.c_str() + nColon + 1, nullptr, 16);
    pState->m_nDrops = strtoull(strLast.c_str(), nullptr, 10);
    return true;
  }
  return false;
}

std::string SanitizerReports(const std::string &strErr) {
  static const char *const kMarks[] = {
      "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
      "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer",
      "runtime error:", "SUMMARY: AddressSanitizer",
      "SUMMARY: ThreadSanitizer", "SUMMARY: UndefinedBehaviorSanitizer",
  };
  std::string strFound;
  std::istringstream lines(strErr);
  std::string strLine;
  while (std::getline(lines, strLine)) {
    for (const char *pszMark : kMarks) {
      if (strLine.find(pszMark) != std::string::npos) {
        strFound += strLine + "\n";
        break;
      }
    }
  }
  return strFound;
}

bool ParseFloodSummary(const std::string &strJson, FloodSummary *pSummary) {
  std::string strSent = JsonValue(strJson, "sent");
  std::string strSources = JsonValue(strJson, "sources");
  std::string strSeconds = JsonValue(strJson, "seconds");
  if (strSent.empty() || strSources.empty() || strSeconds.empty())
    return false;
  pSummary->m_strMode = JsonValue(strJson, "mode");
  pSummary->m_strStoppedBy = JsonValue(strJson, "stopped_by");
  pSummary->m_nSent = strtoull(strSent.c_str(), nullptr, 10);
  pSummary->m_nSources = strtoull(strSources.c_str(), nullptr, 10);
  pSummary->m_flSeconds = atof(strSeconds.c_str());
  return true;
}

}  // namespace qgsoak
