// Test support for the soak: what it reads about the server.
//
//  - The console's answers, parsed strictly: a `net_stats` line
//    (tests/support/net_stats.h) and the `qgat_status` report
//    (tests/support/status_report.h).
//  - The kernel's view from /proc: the process's resident memory and its
//    peak (VmRSS, VmHWM), and the server socket's receive queue and the
//    datagrams the kernel dropped because that queue was full.
//  - Sanitizer reports in a process's stderr, and the flood tool's JSON
//    summary.
#ifndef QUELLGATE_TESTS_SUPPORT_SOAK_PROBES_H_
#define QUELLGATE_TESTS_SUPPORT_SOAK_PROBES_H_

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/net_stats.h"
#include "tests/support/server_e2e_support.h"
#include "tests/support/status_report.h"

namespace qgsoak {

// One `net_stats` line, read by the shared reader.
using qgtest::ServerCounters;
using qgtest::ParseNetStats;

// The status report, read by the shared reader.
using qgtest::DottedAddress;
using qgtest::ParseStatusReport;
using qgtest::StatusReport;
using qgtest::StatusRow;

// Resident memory of a process, in KiB, from /proc/PID/status.
struct MemorySample {
  uint64_t m_nRssKiB = 0;  // VmRSS now
  uint64_t m_nHwmKiB = 0;  // VmHWM: the peak of VmRSS since the start
};
bool ReadMemory(pid_t pid, MemorySample *pSample);

// The process that runs the program `strImage` (a file name, compared
// without letter case), started as `launcher`: `launcher` itself or a
// process below it whose argv[0] names that file, by a Unix path or a
// Windows one (Wine names a Windows program's process by its Windows path
// once it runs it).  -1 when there is none.
pid_t FindProcessRunning(pid_t launcher, const std::string &strImage);

// The UDP socket bound to 127.0.0.1:`nPort`, from /proc/net/udp.
struct UdpSocketState {
  uint64_t m_nQueuedBytes = 0;  // rx_queue: bytes waiting to be read
  uint64_t m_nDrops = 0;        // datagrams dropped since the socket opened
};
bool ReadUdpSocket(int nPort, UdpSocketState *pState);

// The lines of `strErr` that a sanitizer writes when it reports a fault
// (AddressSanitizer, LeakSanitizer, ThreadSanitizer, UndefinedBehavior-
// Sanitizer's "runtime error:"), joined; empty when there are none.
std::string SanitizerReports(const std::string &strErr);

// The members of qgate-flood's one-line JSON summary that the soak reads.
struct FloodSummary {
  std::string m_strMode;
  std::string m_strStoppedBy;
  uint64_t m_nSent = 0;
  uint64_t m_nSources = 0;
  double m_flSeconds = 0.0;
};

// Parses a summary from a run without pings (a flat object).  False when a
// member is missing.
bool ParseFloodSummary(const std::string &strJson, FloodSummary *pSummary);

}  // namespace qgsoak

#endif  // QUELLGATE_TESTS_SUPPORT_SOAK_PROBES_H_
