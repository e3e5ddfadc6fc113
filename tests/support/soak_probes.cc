/*
 * Reads a running server from outside, through Linux /proc, and parses two kinds of tool output.
 * ReadMemory and ReadUdpSocket each parse one /proc file into a small struct and write it only
 * when the expected fields were found. FindProcessRunning scans the numeric entries of /proc: it
 * first matches argv[0]'s file name, then walks parent ids back toward the launcher.
 * SanitizerReports filters stderr text by fixed markers, and ParseFloodSummary maps a flat JSON
 * object onto FloodSummary.
 */
#include "tests/support/soak_probes.h"

#include <dirent.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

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
  // Both lines must be present; a file that cannot be read, or one that lacks either line, gives
  // false and leaves *pSample as it was.
  if (nFound != 2) return false;
  *pSample = sample;
  return true;
}

namespace {

// argv[0] of a process, from /proc/PID/cmdline; empty once it is gone.
std::string ProcessName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string strName;
  // cmdline holds the arguments separated by NUL bytes, so reading up to the first NUL yields
  // argv[0].
  std::getline(in, strName, '\0');
  return strName;
}

// The parent of a process, from /proc/PID/stat (after the name's ")");
// 0 when it is gone.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string strStat;
  std::getline(in, strStat);
  // The name in parentheses can itself hold ")" or spaces, so the fields are read after the last
  // ")": the state letter, then the parent id.
  size_t nEnd = strStat.rfind(')');
  int nParent = 0;
  char cState = 0;
  if (nEnd == std::string::npos ||
      sscanf(strStat.c_str() + nEnd + 1, " %c %d", &cState, &nParent) != 2)
    return 0;
  return nParent;
}

bool NamesImage(const std::string &strArg0, const std::string &strImage) {
  // Both separators are accepted so that "C:\dir\qgate-server.exe" and "/opt/qgate-server.exe"
  // both reduce to "qgate-server.exe".
  size_t nSlash = strArg0.find_last_of("/\\");
  std::string strFile =
      nSlash == std::string::npos ? strArg0 : strArg0.substr(nSlash + 1);
  return strcasecmp(strFile.c_str(), strImage.c_str()) == 0;
}

}  // namespace

pid_t FindProcessRunning(pid_t launcher, const std::string &strImage) {
  DIR *pDir = opendir("/proc");
  if (pDir == nullptr) return -1;
  pid_t found = -1;
  while (dirent *pEntry = readdir(pDir)) {
    char *pszEnd = nullptr;
    long nPid = strtol(pEntry->d_name, &pszEnd, 10);
    // Only names that are wholly a positive decimal are processes; entries such as "self" or "net"
    // are skipped.
    if (nPid <= 0 || *pszEnd != '\0') continue;
    pid_t pid = static_cast<pid_t>(nPid);
    if (!NamesImage(ProcessName(pid), strImage)) continue;
    // Below the launcher: a bounded walk up the parents.
    pid_t up = pid;
    // The walk takes at most 16 steps. It stops at pid 1, at 0 when a process has vanished, or at
    // the launcher, and it takes zero steps when the match is the launcher itself.
    for (int nDepth = 0; nDepth < 16 && up > 1 && up != launcher; ++nDepth)
      up = ParentOf(up);
    if (up == launcher) {
      found = pid;
      break;
    }
  }
  closedir(pDir);
  return found;
}

bool ReadUdpSocket(int nPort, UdpSocketState *pState) {
  // The local address as the kernel prints it: the address's bytes in
  // memory order, read as a host word, then the port; both in hex.
  char szLocal[32];
  // %04X pads the port to four hex digits, so port 27015 gives "0100007F:6987".
  snprintf(szLocal, sizeof szLocal, "0100007F:%04X", nPort);
  std::ifstream in("/proc/net/udp");
  std::string strLine;
  std::getline(in, strLine);  // the column names
  while (std::getline(in, strLine)) {
    std::istringstream fields(strLine);
    std::string strSlot, strLocalAddr, strRemote, strState, strQueues;
    fields >> strSlot >> strLocalAddr >> strRemote >> strState >> strQueues;
    if (strLocalAddr != szLocal) continue;
    // The queue column is "tx_queue:rx_queue" in hex; the part after the colon is the receive
    // queue.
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
    // Stopping at the first mark that matches adds a line that holds two marks only once.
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
    // operator[] inserts an empty string for a missing key, so an absent member and an empty one
    // are both rejected; mode and stopped_by may be empty.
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
