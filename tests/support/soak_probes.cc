#include "tests/support/soak_probes.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "tests/support/json_object.h"

namespace qgsoak {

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
  qgtest::JsonMembers members;
  size_t nPos = 0;
  if (!qgtest::ParseJsonObject(strJson, &nPos, &members)) return false;
  const char *const kNeeded[] = {"sent", "sources", "seconds"};
  for (const char *pszKey : kNeeded) {
    if (members[pszKey].empty()) return false;
  }
  pSummary->m_strMode = members["mode"];
  pSummary->m_strStoppedBy = members["stopped_by"];
  pSummary->m_nSent = strtoull(members["sent"].c_str(), nullptr, 10);
  pSummary->m_nSources = strtoull(members["sources"].c_str(), nullptr, 10);
  pSummary->m_flSeconds = atof(members["seconds"].c_str());
  return true;
}

}  // namespace qgsoak
