// The plugin as an operator meets it: qgate-server's console and real UDP on
// 127.0.0.1.  The status report byte for byte after empty datagrams from
// spoofed loopback addresses, the switch variable's console output, and the
// host's `meta` command taking the plugin out and putting it back; each in
// the server's two receive modes (the main thread's ticks, and a network
// thread), and load/unload cycles under a flood on the network thread.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/case_name.h"
#include "tests/support/console_texts.h"
#include "tests/support/game_folder.h"
#include "tests/support/receive_modes.h"
#include "tests/support/server_e2e_support.h"

namespace qgtest {
namespace {

using std::chrono::milliseconds;

const std::string kEnable = kEnableMessage;
const std::string kDisable = kDisableMessage;
const std::string kHeader = kReportHeader;
const std::string kFooter = kReportFooter;

std::string PluginPath() {
  return ServerPath(BinDir() + "/" + PluginFileName());
}

// The `meta list` line of the plugin beside the server, loaded by default
// or by PluginPath().
std::string ListLine(int nId) { return PluginListLine(nId, PluginPath()); }

// The plugin library copied to a second file, as an operator who kept an
// older version in another folder loads it: a module of its own.
std::string SecondCopyPath() {
  const std::string strExtension = ServerLibrarySuffix();
  std::string strCopy = BinDir() + "/quellgate_mm_copy" + strExtension;
  // Written beside it and renamed over it: the server of a test running in
  // parallel may have the file loaded, and its mapping must not change.
  const std::string strTemp = strCopy + "." + std::to_string(getpid());
  {
    std::ifstream in(BinDir() + "/" + PluginFileName(), std::ios::binary);
    std::ofstream out(strTemp, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  EXPECT_EQ(0, rename(strTemp.c_str(), strCopy.c_str())) << strCopy;
  return ServerPath(strCopy);
}

// A test plugin that hooks the receive entry after whatever holds it, and
// on unload writes back what it found there.
std::string ForeignHookPath() {
  const std::string strExtension = ServerLibrarySuffix();
  return ServerPath(BinDir() + "/host_test_plugin_recvhook" + strExtension);
}

// Sends `nCount` empty datagrams from `pSocket`.
void SendEmpty(LoopbackSocket *pSocket, int nPort, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    ASSERT_TRUE(pSocket->SendTo(nPort, "")) << "datagram " << i;
  }
}

// Every console line and its exact output, in order.
struct ConsoleStep {
  std::string strLine;
  std::string strOutput;
};

void RunSteps(ServerProcess *pServer, const std::vector<ConsoleStep> &steps) {
  for (const ConsoleStep &step : steps) {
    EXPECT_EQ(step.strOutput, pServer->RunConsole(step.strLine))
        << step.strLine;
  }
}

// ---- In both receive modes ----

class ServerConsoleTest : public ::testing::TestWithParam<ServerReceiveMode> {
 protected:
  void StartServer() {
    ASSERT_TRUE(m_Server.Start(
        GetParam().With({"--port", "0", "--tickrate", "66"})))
        << m_Server.Output();
    ASSERT_EQ(kEnable + "listening on 127.0.0.1:" +
                  std::to_string(m_Server.Port()) + "\n",
              m_Server.Output());
  }
  int Port() const { return m_Server.Port(); }
  bool NetThread() const { return !GetParam().OnMainThread(); }

  ServerProcess m_Server;
};

TEST_P(ServerConsoleTest, StatusReportAfterEmptyDatagramsFromThreeAddresses) {
  StartServer();
  LoopbackSocket from7("127.0.0.7"), from8("127.0.0.8"), from9("127.0.0.9");
  ASSERT_TRUE(from7.Bound() && from8.Bound() && from9.Bound());
  ServerCounters before;
  ASSERT_TRUE(QueryCounters(&m_Server, &before)) << m_Server.Output();

  // First seen: .7, then .8, then .9; the rows keep that order whatever the
  // counts.
  LoopbackSocket *const kOrder[] = {&from7, &from8, &from7, &from9,
                                    &from7, &from9};
  for (LoopbackSocket *pFrom : kOrder) SendEmpty(pFrom, Port(), 1);
  ASSERT_TRUE(SyncWithPing(Port()));
  EXPECT_EQ(kEnable + kHeader +
                " 127.0.0.7\t|\t3\n"
                " 127.0.0.8\t|\t1\n"
                " 127.0.0.9\t|\t2\n" +
                kFooter,
            m_Server.RunConsole("qgat_status"));

  // The engine read each one as a 25-byte datagram, and dropped it.
  ServerCounters after;
  ASSERT_TRUE(QueryCounters(&m_Server, &after)) << m_Server.Output();
  EXPECT_EQ(0u, after.m_nEmptyReads - before.m_nEmptyReads);
  EXPECT_EQ(6u, after.m_nDropped - before.m_nDropped);
  EXPECT_EQ(7u, after.m_nDatagrams - before.m_nDatagrams);  // and the ping

  // Switched off, the filter counts nothing more; the rows stay, under the
  // disable line, and the engine sees the empty reads again.
  EXPECT_EQ(kDisable, m_Server.RunConsole("qgat_enable 0"));
  SendEmpty(&from8, Port(), 2);
  ASSERT_TRUE(SyncWithPing(Port()));
  EXPECT_EQ(kDisable + kHeader +
                " 127.0.0.7\t|\t3\n"
                " 127.0.0.8\t|\t1\n"
                " 127.0.0.9\t|\t2\n" +
                kFooter,
            m_Server.RunConsole("qgat_status"));
  ServerCounters off;
  ASSERT_TRUE(QueryCounters(&m_Server, &off)) << m_Server.Output();
  EXPECT_EQ(2u, off.m_nEmptyReads - after.m_nEmptyReads);

  // Back on, counting goes on where it stopped.  (A blocking thread's read
  // that began before the switch goes on in the entry it began in: a ping
  // answered first ends it.)
  EXPECT_EQ(kEnable, m_Server.RunConsole("qgat_enable 1"));
  ASSERT_TRUE(SyncWithPing(Port()));
  SendEmpty(&from8, Port(), 1);
  ASSERT_TRUE(SyncWithPing(Port()));
  EXPECT_EQ(kEnable + kHeader +
                " 127.0.0.7\t|\t3\n"
                " 127.0.0.8\t|\t2\n"
                " 127.0.0.9\t|\t2\n" +
                kFooter,
            m_Server.RunConsole("qgat_status"));
}

// `meta unload` takes the plugin's console objects and its filter away;
// `meta load` brings both back, with an empty table.
TEST_P(ServerConsoleTest, MetaUnloadAndLoad) {
  StartServer();
  LoopbackSocket from7("127.0.0.7"), from8("127.0.0.8");
  ASSERT_TRUE(from7.Bound() && from8.Bound());
  SendEmpty(&from7, Port(), 2);
  ASSERT_TRUE(SyncWithPing(Port()));
  RunSteps(&m_Server,
           {
               {"meta list", ListLine(1)},
               {"qgat_status", kEnable + kHeader + " 127.0.0.7\t|\t2\n" + kFooter},
               {"meta unload 1",
                kDisable + kStaysInMemoryLine + PluginUnloadedLine(1)},
               {"qgat_status", "Unknown command \"qgat_status\"\n"},
               {"qgat_enable 1", "Unknown command \"qgat_enable\"\n"},
               {"qgat_version", "Unknown command \"qgat_version\"\n"},
               {"find qgat", "Nothing matches \"qgat\"\n"},
               {"meta list", "No plugins loaded\n"},
               {"meta unload 1", "No plugin is loaded as [1]\n"},
           });

  // Without the filter every empty datagram is an empty read again; on the
  // main thread each one ends a tick, so the ping behind them waits one
  // tick per datagram.
  constexpr int kEmpty = 40;
  ServerCounters before;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(QueryCounters(&m_Server, &before)) << m_Server.Output();
  SendEmpty(&from8, Port(), kEmpty);
  ASSERT_TRUE(SyncWithPing(Port()));
  ServerCounters after;
  ASSERT_TRUE(QueryCounters(&m_Server, &after)) << m_Server.Output();
  const double flSeconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - started)
                               .count();
  EXPECT_EQ(static_cast<uint64_t>(kEmpty),
            after.m_nEmptyReads - before.m_nEmptyReads);
  EXPECT_EQ(0u, after.m_nDropped - before.m_nDropped);
  EXPECT_EQ(1u, after.m_nPingsAnswered - before.m_nPingsAnswered);
  // Each empty read ends a receive pass, in both modes.
  EXPECT_GE(after.m_nReceivePasses - before.m_nReceivePasses,
            static_cast<uint64_t>(kEmpty));
  if (!NetThread()) {
    // One pass per tick: the console runs after the tick's pass.
    EXPECT_GE(after.m_nTicks - before.m_nTicks, static_cast<uint64_t>(kEmpty));
    EXPECT_EQ(after.m_nTicks, after.m_nReceivePasses);
  } else {
    // The server's ticks, not the thread's passes: no more than 66 a second
    // took place between the two readings.
    EXPECT_LE(static_cast<double>(after.m_nTicks - before.m_nTicks),
              flSeconds * 66 + 2)
        << flSeconds << " s";
  }

  RunSteps(&m_Server,
           {
               // The library stayed in memory and runs again, as it says.
               {"meta load " + PluginPath(),
                LoadedFromMemoryLine(QG_PLUGIN_VERSION) + kEnable +
                    PluginLoadedLine(2)},
               // Nothing of the first load's table survived the unload.
               {"qgat_status", kEnable + kHeader + kFooter},
               {"qgat_enable", EnableVariableText("1")},
               {"meta list", ListLine(2)},
               {"meta load " + PluginPath(),
                "Plugin " + PluginPath() + " is already loaded as [2]\n"},
               {"meta list", ListLine(2)},
           });

  // Filtered again: the whole queue drains, and every datagram is counted.
  // (A ping answered first ends a blocking thread's read that began in the
  // engine's entry.)
  ASSERT_TRUE(SyncWithPing(Port()));
  ServerCounters reloaded;
  ASSERT_TRUE(QueryCounters(&m_Server, &reloaded)) << m_Server.Output();
  SendEmpty(&from8, Port(), kEmpty);
  ASSERT_TRUE(SyncWithPing(Port()));
  ServerCounters filtered;
  ASSERT_TRUE(QueryCounters(&m_Server, &filtered)) << m_Server.Output();
  EXPECT_EQ(0u, filtered.m_nEmptyReads - reloaded.m_nEmptyReads);
  EXPECT_EQ(static_cast<uint64_t>(kEmpty),
            filtered.m_nDropped - reloaded.m_nDropped);
  if (!NetThread()) {
    EXPECT_LT(filtered.m_nTicks - reloaded.m_nTicks,
              static_cast<uint64_t>(kEmpty / 2));
  }
  EXPECT_EQ(kEnable + kHeader + " 127.0.0.8\t|\t40\n" + kFooter,
            m_Server.RunConsole("qgat_status"));

  m_Server.SendLine("quit");
  EXPECT_EQ(0, m_Server.WaitForExit(milliseconds(10000))) << m_Server.Output();
}

INSTANTIATE_TEST_SUITE_P(EachReceiveMode, ServerConsoleTest,
                         ::testing::ValuesIn(kServerReceiveModes), CaseName());

// ---- The switch variable ----

// Each change of "qgat_enable" as the console shows it: a message only when
// the filter's state really changes, and a line for a text that is not a
// plain number.
TEST(ServerConsole, SwitchVariableEffects) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"})) << server.Output();
  RunSteps(&server,
           {
               {"qgat_enable 0", kDisable},
               {"qgat_enable 0", ""},  // the same text: nothing happens
               {"qgat_enable 2", ""},  // still off
               {"qgat_status", kDisable + kHeader + kFooter},
               {"qgat_enable 1", kEnable},
               {"qgat_enable 1.0", ""},  // another text, still 1: already on
               {"qgat_enable", EnableVariableText("1.0")},
               {"qgat_version", kVersionVariableText},
               // Read-only from the console: refused in any form.
               {"qgat_version 2", "\"qgat_version\" is read-only\n"},
               {"QGAT_VERSION \"\"", "\"qgat_version\" is read-only\n"},
               // A word reads as 0, and the line after the state says so,
               // also when the state stays.
               {"qgat_enable on", kDisable + NotPlainNumberLine("on", 0)},
               {"qgat_enable banana", NotPlainNumberLine("banana", 0)},
               {"qgat_enable banana", NotPlainNumberLine("banana", 0)},
               {"qgat_enable 1.5", kEnable},  // 1 once truncated
               {"qgat_enable -1", kDisable},
               {"qgat_enable 1; qgat_enable 0; qgat_enable 1",
                kEnable + kDisable + kEnable},
               {"QGAT_ENABLE 0", kDisable},  // names ignore letter case
               {"qgat_enable \"1\"", kEnable},
               {"qgat_status", kEnable + kHeader + kFooter},
               {"find qgat_", EnableVariableText("1") + "\"qgat_status\"\n" +
                                  "\"qgat_top\"\n" + kTopHelp + "\n" +
                                  kVersionVariableText},
           });
}

// ---- Two receive hooks, in every load and unload order ----

// Steps: "P" loads the plugin, "C" a second copy of it from another file,
// "F" a foreign module that hooks the receive entry; "-N" unloads plugin
// [N].  A copy of the plugin (P or C) that loads while another is loaded
// refuses, in one line that names the loaded one's file, and takes its
// plugin number with it.  After each step a burst of empty datagrams shows
// whether a filter still reports them (none reaches the engine as an empty
// read) or none does, and the status report's line on the filter's place
// is what the filter can tell; the server must survive every step and
// answer pings.
struct OrderCase {
  const char *pszName;
  std::vector<std::string> steps;
  std::vector<bool> filtered;  // after each step
  // After each step: '-' no copy of the plugin is loaded, '.' the report
  // has no line on the filter's place, 'h' it says another module's hook
  // holds the entry.
  const char *pszPlaceLines;
};

// Every order of two hooks coming and going, then the plugin loaded again.
// Where a foreign module below the plugin unloads first, it writes the
// engine's entry back over the plugin's filter; the plugin cannot tell that
// from a module that calls it, so it stays out rather than risk a loop, and
// its report says so.
const OrderCase kOrderCases[] = {
    {"copy_first_out", {"P", "C", "-1", "-2", "P"}, {1, 1, 0, 0, 1}, "..--."},
    {"copy_last_out", {"P", "C", "-2", "-1", "P"}, {1, 1, 1, 0, 1}, "...-."},
    {"copy_after_the_first_went", {"P", "C", "-1", "C", "P"}, {1, 1, 0, 1, 1},
     "..-.."},
    {"foreign_above_plugin_out_first", {"P", "F", "-1", "-2", "P"},
     {1, 1, 0, 0, 1}, ".h--."},
    {"foreign_above_foreign_out_first", {"P", "F", "-2", "-1", "P"},
     {1, 1, 1, 0, 1}, ".h.-."},
    {"foreign_below_plugin_out_first", {"F", "P", "-2", "-1", "P"},
     {0, 1, 0, 0, 1}, "-.--."},
    {"foreign_below_foreign_out_first", {"F", "P", "-1", "-2", "P"},
     {0, 1, 0, 0, 0}, "-.h-h"},
};

struct OrderParam {
  OrderCase order;
  ServerReceiveMode mode;
  bool bFlood;  // a flood runs through every step
};

std::string OrderParamName(const OrderParam &param) {
  return std::string(param.order.pszName) + "_" + param.mode.pszName +
         (param.bFlood ? "_flood" : "");
}

void PrintTo(const OrderParam &param, std::ostream *pStream) {
  *pStream << OrderParamName(param);
}

// Empty datagrams from 127.0.0.23 until Stop(), bounded in count and in
// time, with a pause of `pause` after every 64 datagrams so that the console
// keeps a share of the two processors.
class BackgroundFlood {
 public:
  explicit BackgroundFlood(int nPort, std::chrono::microseconds pause =
                                          std::chrono::microseconds(200)) {
    m_Thread = std::thread([this, nPort, pause] {
      constexpr uint64_t kMaxDatagrams = 1000000;
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(120);
      LoopbackSocket from("127.0.0.23");
      for (uint64_t i = 0; i < kMaxDatagrams && !m_bStop.load(); ++i) {
        if (std::chrono::steady_clock::now() > deadline) break;
        if (from.SendTo(nPort, "")) m_nSent.fetch_add(1);
        if (i % 64 == 63) std::this_thread::sleep_for(pause);
      }
    });
  }
  ~BackgroundFlood() { Stop(); }
  uint64_t Stop() {
    m_bStop.store(true);
    if (m_Thread.joinable()) m_Thread.join();
    return m_nSent.load();
  }

 private:
  std::atomic<bool> m_bStop{false};
  std::atomic<uint64_t> m_nSent{0};
  std::thread m_Thread;
};

class UnloadOrderTest : public ::testing::TestWithParam<OrderParam> {};

TEST_P(UnloadOrderTest, ServerSurvivesAndCountsEachDatagramOnce) {
  const OrderCase &c = GetParam().order;
  ServerProcess server;
  ASSERT_TRUE(
      server.Start(GetParam().mode.With({"--port", "0", "--no-plugin"})))
      << server.Output();
  const int nPort = server.Port();
  const std::string strCopy = SecondCopyPath();
  constexpr int kBurst = 40;
  int nNextId = 1;
  // Stopped and joined however the test ends.
  std::unique_ptr<BackgroundFlood> pFlood;
  if (GetParam().bFlood) pFlood.reset(new BackgroundFlood(nPort));

  // The plugins loaded, by number, as 'P', 'C' or 'F'; and the copy of the
  // plugin among them, 'P' or 'C', or 0 for none.
  std::map<int, char> loaded;
  auto LoadedCopy = [&loaded] {
    for (const auto &entry : loaded) {
      if (entry.second != 'F') return entry.second;
    }
    return '\0';
  };
  auto PluginLoaded = [&LoadedCopy] { return LoadedCopy() != '\0'; };
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const std::string &strStep = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + strStep);
    std::string strAnswer;
    if (strStep[0] == '-') {
      const int nId = std::stoi(strStep.substr(1));
      strAnswer = server.RunConsole("meta unload " + strStep.substr(1));
      EXPECT_NE(std::string::npos,
                strAnswer.find(loaded.erase(nId) != 0
                                   ? "Unloaded plugin [" + strStep.substr(1) + "]"
                                   : "No plugin is loaded as [" +
                                         strStep.substr(1) + "]"))
          << strAnswer;
    } else {
      const std::string strPath = strStep == "P"   ? PluginPath()
                                  : strStep == "C" ? strCopy
                                                   : ForeignHookPath();
      const bool bRefused = strStep != "F" && PluginLoaded();
      const int nId = nNextId++;
      strAnswer = server.RunConsole("meta load " + strPath);
      if (bRefused) {
        // One line, naming the loaded copy's file.
        const std::string strStart = "Failed to load plugin " + strPath + ": " +
                                     kSecondCopyError + kSecondCopyFileBefore;
        EXPECT_EQ(strStart, strAnswer.substr(0, strStart.size()));
        EXPECT_EQ(1, std::count(strAnswer.begin(), strAnswer.end(), '\n'))
            << strAnswer;
        const std::string strLoadedFile =
            LoadedCopy() == 'C'
                ? "quellgate_mm_copy" + ServerLibrarySuffix() + "\n"
                : PluginFileName() + "\n";
        EXPECT_EQ(strLoadedFile, TailOf(strAnswer, strLoadedFile.size()));
      } else {
        EXPECT_NE(std::string::npos,
                  strAnswer.find("Loaded plugin [" + std::to_string(nId) + "]"))
            << strAnswer;
        loaded[nId] = strStep[0];
      }
    }

    // The report's line on the filter's place, when a copy is loaded.
    EXPECT_EQ(c.pszPlaceLines[i] != '-', PluginLoaded());
    if (PluginLoaded()) {
      StatusReport report;
      ASSERT_TRUE(QueryStatus(&server, &report, &strAnswer)) << strAnswer;
      EXPECT_EQ(c.pszPlaceLines[i] == 'h',
                report.m_strChainLine.compare(0, strlen(kAnotherHookLineStart),
                                              kAnotherHookLineStart) == 0)
          << strAnswer;
      EXPECT_EQ(c.pszPlaceLines[i] == '.', report.m_strChainLine.empty())
          << strAnswer;
    }

    // Under the flood the counters move by themselves: the server must
    // still answer at once after every step.
    if (pFlood != nullptr) {
      ASSERT_TRUE(SyncWithPing(nPort)) << server.Output();
      continue;
    }
    // A ping answered first: a blocking thread's read that began before
    // the step ends, and the burst meets the entry as the step left it.
    ASSERT_TRUE(SyncWithPing(nPort)) << server.Output();
    ServerCounters before, after;
    ASSERT_TRUE(QueryCounters(&server, &before)) << server.Output();
    LoopbackSocket from("127.0.0.21");
    ASSERT_TRUE(from.Bound());
    SendEmpty(&from, nPort, kBurst);
    ASSERT_TRUE(SyncWithPing(nPort)) << server.Output();
    ASSERT_TRUE(QueryCounters(&server, &after)) << server.Output();
    EXPECT_EQ(c.filtered[i] ? 0u : static_cast<uint64_t>(kBurst),
              after.m_nEmptyReads - before.m_nEmptyReads);
  }

  if (pFlood != nullptr) {
    EXPECT_GT(pFlood->Stop(), 0u);
    ASSERT_TRUE(SyncWithPing(nPort)) << server.Output();
  }

  // The plugin loaded last counts each datagram once, in its own report.
  if (c.filtered.back()) {
    LoopbackSocket from("127.0.0.22");
    ASSERT_TRUE(from.Bound());
    SendEmpty(&from, nPort, kBurst);
    ASSERT_TRUE(SyncWithPing(nPort));
    StatusReport report;
    std::string strAnswer;
    ASSERT_TRUE(QueryStatus(&server, &report, &strAnswer)) << strAnswer;
    ASSERT_FALSE(report.m_Rows.empty()) << strAnswer;
    EXPECT_EQ("127.0.0.22", report.m_Rows.back().m_strAddress);
    EXPECT_EQ(kBurst, report.m_Rows.back().m_nCount);
  }
  server.SendLine("quit");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(30000))) << server.Output();
  EXPECT_EQ(std::string::npos, server.Output().find("ThreadSanitizer"))
      << server.Output();
}

// The flood runs on the receive threads only: on the main thread's ticks,
// every step that leaves no filter in the entry holds each datagram back by
// a tick, which is the very lag the plugin exists to prevent.
std::vector<OrderParam> AllOrders() {
  std::vector<OrderParam> params;
  for (const OrderCase &c : kOrderCases) {
    for (const ServerReceiveMode &mode : kServerReceiveModes) {
      params.push_back({c, mode, false});
      if (!mode.OnMainThread()) params.push_back({c, mode, true});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, UnloadOrderTest, ::testing::ValuesIn(AllOrders()),
    [](const ::testing::TestParamInfo<OrderParam> &info) {
      return OrderParamName(info.param);
    });


// The rule that the README states for "qgat_enable": the text is read as
// a number as the C runtime's atof reads it, and the filter is on when that
// number, truncated to a whole number, is 1; a text that is not a plain
// number gets one line with what it was read as.  Each value is set from
// "0".  Only hexadecimal differs between the runtimes: Linux's reads it,
// the Windows runtime's does not.
TEST(ServerConsole, SwitchVariableReadsItsTextAsANumber) {
  struct ValueCase {
    const char *pszValue;
    bool m_bOn;
    // A text that is not a plain number gets a line with what it was read
    // as; -2 for a plain number, which gets none.
    int nReadAs;
  };
  constexpr int kPlain = -2;
  const int nHexReadAs = ServerIsWindows() ? 0 : 1;
  const ValueCase kCases[] = {
      {"1", true, kPlain},    {"1abc", true, 1},   {"1.0", true, kPlain},
      {"01", true, kPlain},   {" 1", true, 1},     {"+1", true, kPlain},
      {"1.9", true, kPlain},  {"1e0", true, 1},
      {"0x1", nHexReadAs == 1, nHexReadAs},
      {"1e99", false, INT_MIN},                    {"-1", false, kPlain},
      {"2", false, kPlain},   {"true", false, 0},  {"", false, 0},
      {"0.99", false, kPlain}, {"on", false, 0},
  };
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"})) << server.Output();
  for (const ValueCase &c : kCases) {
    EXPECT_EQ(kDisable, server.RunConsole("qgat_enable 0")) << c.pszValue;
    EXPECT_EQ((c.m_bOn ? kEnable : "") +
                  (c.nReadAs == kPlain
                       ? ""
                       : NotPlainNumberLine(c.pszValue, c.nReadAs)),
              server.RunConsole(std::string("qgat_enable \"") + c.pszValue +
                                "\""))
        << "[" << c.pszValue << "]";
    server.RunConsole("qgat_enable 1");
  }
}

// ---- Cycles under a flood, on the network thread ----

// The host parks the network thread around every unload and load: the
// plugin's library is never closed while a receive is inside its filter,
// however hard the socket is flooded.  Under ThreadSanitizer this run is
// also the proof that nothing is shared without synchronisation.
TEST(ServerConsoleNetThread, UnloadAndLoadCyclesUnderAFlood) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--net-thread"})) << server.Output();
  const int nPort = server.Port();

  // The flood: empty datagrams from three spoofed addresses, bounded in
  // count and in time, with a short pause every few datagrams so that the
  // console keeps a share of the two processors.
  constexpr uint64_t kMaxDatagrams = 2000000;
  const auto kFloodDeadline = std::chrono::steady_clock::now() +
                              std::chrono::seconds(120);
  std::atomic<bool> bStop{false};
  std::atomic<uint64_t> nSent{0};
  std::thread flood([&] {
    LoopbackSocket from10("127.0.0.10"), from11("127.0.0.11"),
        from12("127.0.0.12");
    LoopbackSocket *const kSources[] = {&from10, &from11, &from12};
    for (uint64_t i = 0; i < kMaxDatagrams && !bStop.load(); ++i) {
      if (std::chrono::steady_clock::now() > kFloodDeadline) break;
      if (kSources[i % 3]->SendTo(nPort, "")) nSent.fetch_add(1);
      if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  constexpr int kCycles = 15;
  int nId = 1;
  for (int nCycle = 0; nCycle < kCycles; ++nCycle) {
    SCOPED_TRACE("cycle " + std::to_string(nCycle));
    StatusReport report;
    std::string strAnswer;
    EXPECT_TRUE(QueryStatus(&server, &report, &strAnswer)) << strAnswer;
    EXPECT_EQ(kDisable + kEnable,
              server.RunConsole("qgat_enable 0; qgat_enable 1"));
    EXPECT_EQ(kDisable + kStaysInMemoryLine + PluginUnloadedLine(nId),
              server.RunConsole("meta unload " + std::to_string(nId)));
    ++nId;
    EXPECT_EQ(LoadedFromMemoryLine(QG_PLUGIN_VERSION) + kEnable +
                  PluginLoadedLine(nId),
              server.RunConsole("meta load " + PluginPath()));
  }
  bStop.store(true);
  flood.join();
  EXPECT_GT(nSent.load(), 0u);

  // Still whole: the queue drains, pings are answered, and the reloaded
  // filter counts exactly what it is sent from now on.
  ASSERT_TRUE(SyncWithPing(nPort)) << server.Output();
  ServerCounters before;
  ASSERT_TRUE(QueryCounters(&server, &before)) << server.Output();
  LoopbackSocket from13("127.0.0.13");
  ASSERT_TRUE(from13.Bound());
  SendEmpty(&from13, nPort, 30);
  ASSERT_TRUE(SyncWithPing(nPort));
  ServerCounters after;
  ASSERT_TRUE(QueryCounters(&server, &after)) << server.Output();
  EXPECT_EQ(0u, after.m_nEmptyReads - before.m_nEmptyReads);
  EXPECT_EQ(30u, after.m_nDropped - before.m_nDropped);
  StatusReport report;
  std::string strAnswer;
  ASSERT_TRUE(QueryStatus(&server, &report, &strAnswer)) << strAnswer;
  ASSERT_FALSE(report.m_Rows.empty()) << strAnswer;
  EXPECT_EQ("127.0.0.13", report.m_Rows.back().m_strAddress);
  EXPECT_EQ(30, report.m_Rows.back().m_nCount);
  EXPECT_EQ(ListLine(nId), server.RunConsole("meta list"));

  server.SendLine("quit");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(30000))) << server.Output();
  EXPECT_EQ(std::string::npos, server.Output().find("ThreadSanitizer"))
      << server.Output();
}

// ---- An engine that does not wait ----

// With --blocking-thread the server's receive thread waits inside the
// receive entry, and so inside the filter, whenever it is not handling a
// datagram, and the host takes no handshake with it.  Every step below is
// taken with a receive inside the entry: the pings that end the step before
// it send the thread back into a read.  After 100 unload and load cycles
// and 100 switch cycles the server has neither crashed nor hung, answered
// a ping after every step, and read every empty datagram once: counted by
// the filter (a 25-byte read) or, with no filter in the entry, as an empty
// read.  The unload and load cycles pass only because the library stays in
// memory from the filter's first install: were it closed, the receive
// inside the filter would return into unmapped code.
struct CyclesCase {
  const char *pszName;
  bool bFlood;
};

class BlockingThreadCyclesTest : public ::testing::TestWithParam<CyclesCase> {
 protected:
  static constexpr int kCycles = 100;
  static constexpr int kBurst = 5;  // a quiet step's empty datagrams

  void SetUp() override {
    ASSERT_TRUE(m_Server.Start(kBlockingThreadReceives.With(
        {"--port", "0", "--tickrate", "200"})))
        << m_Server.Output();
    ASSERT_TRUE(QueryCounters(&m_Server, &m_Counters)) << m_Server.Output();
  }

  // Runs one console line, which must print `strExpected`, and ends the
  // step.  Under a flood, a ping answered is the step's check; otherwise a
  // burst from `pszFrom` must reach the engine as `bFiltered` says, each
  // datagram once.
  void Step(const std::string &strLine, const std::string &strExpected,
            bool bFiltered, const char *pszFrom) {
    EXPECT_EQ(strExpected, m_Server.RunConsole(strLine));
    // The read that was waiting during the step goes on in the entry that
    // it began in; once a ping is answered, the thread reads through the
    // entry as the step left it, and waits inside that.
    ASSERT_TRUE(SyncWithPing(m_Server.Port())) << m_Server.Output();
    if (GetParam().bFlood) return;
    LoopbackSocket from(pszFrom);
    ASSERT_TRUE(from.Bound());
    SendEmpty(&from, m_Server.Port(), kBurst);
    ASSERT_TRUE(SyncWithPing(m_Server.Port())) << m_Server.Output();
    ServerCounters after;
    ASSERT_TRUE(QueryCounters(&m_Server, &after)) << m_Server.Output();
    EXPECT_EQ(bFiltered ? 0u : static_cast<uint64_t>(kBurst),
              after.m_nEmptyReads - m_Counters.m_nEmptyReads);
    EXPECT_EQ(bFiltered ? static_cast<uint64_t>(kBurst) : 0u,
              after.m_nDropped - m_Counters.m_nDropped);
    m_Counters = after;
  }

  // The filter's count for `pszAddress` in its report; 0 without a row.
  int64_t CountOf(const char *pszAddress) {
    StatusReport report;
    std::string strAnswer;
    EXPECT_TRUE(QueryStatus(&m_Server, &report, &strAnswer)) << strAnswer;
    for (const StatusRow &row : report.m_Rows) {
      if (row.m_strAddress == pszAddress) return row.m_nCount;
    }
    return 0;
  }

  // Starts the flood of a case that has one: empty datagrams from
  // 127.0.0.23, about 20,000 a second at most, so that a server under
  // Wine drains them too.
  void StartFlood() {
    if (GetParam().bFlood) {
      m_pFlood.reset(new BackgroundFlood(m_Server.Port(),
                                         std::chrono::microseconds(3000)));
    }
  }
  // Ends it, waits until the server has read all that it sent, and checks
  // that every datagram since the last check was read once as what it is:
  // each read that the filter counted reported 25 bytes.
  void EndFlood() {
    if (m_pFlood != nullptr) {
      EXPECT_GT(m_pFlood->Stop(), 0u);
      m_pFlood.reset();
    }
    ASSERT_TRUE(SyncWithPing(m_Server.Port())) << m_Server.Output();
    ServerCounters after;
    ASSERT_TRUE(QueryCounters(&m_Server, &after)) << m_Server.Output();
    EXPECT_EQ(kEmptyReportBytes * (after.m_nDropped - m_Counters.m_nDropped) +
                  kSyncPingBytes *
                      (after.m_nPingsAnswered - m_Counters.m_nPingsAnswered),
              after.m_nBytes - m_Counters.m_nBytes);
    m_Counters = after;
  }

  ServerProcess m_Server;
  ServerCounters m_Counters;  // at the last check
  std::unique_ptr<BackgroundFlood> m_pFlood;
};

TEST_P(BlockingThreadCyclesTest, UnloadAndLoadWithAReceiveInsideTheFilter) {
  StartFlood();
  int nId = 1;
  for (int nCycle = 0; nCycle < kCycles; ++nCycle) {
    SCOPED_TRACE("cycle " + std::to_string(nCycle));
    Step("meta unload " + std::to_string(nId),
         kDisable + kStaysInMemoryLine + PluginUnloadedLine(nId), false,
         "127.0.0.31");
    ++nId;
    Step("meta load " + PluginPath(),
         LoadedFromMemoryLine(QG_PLUGIN_VERSION) + kEnable +
             PluginLoadedLine(nId),
         true, "127.0.0.31");
    // A fresh table for each load: this load's burst only.
    if (!GetParam().bFlood) {
      EXPECT_EQ(kBurst, CountOf("127.0.0.31"));
    }
    if (HasFatalFailure()) return;
  }
  EndFlood();
  EXPECT_EQ(ListLine(nId), m_Server.RunConsole("meta list"));

  // The last load counts exactly what it is sent from now on.
  const int64_t nBefore = CountOf("127.0.0.32");
  Step("qgat_enable 1", "", true, "127.0.0.32");
  if (!GetParam().bFlood) {
    EXPECT_EQ(nBefore + kBurst, CountOf("127.0.0.32"));
  }
  m_Server.SendLine("quit");
  EXPECT_EQ(0, m_Server.WaitForExit(milliseconds(30000))) << m_Server.Output();
}

TEST_P(BlockingThreadCyclesTest, SwitchCyclesWithAReceiveInsideTheFilter) {
  // The table lives through every switch, so its count since here must
  // equal the engine's 25-byte reads since here, flood or not.
  const int64_t nBefore = CountOf("127.0.0.23") + CountOf("127.0.0.33");
  const uint64_t nDroppedBefore = m_Counters.m_nDropped;
  StartFlood();
  for (int nCycle = 0; nCycle < kCycles; ++nCycle) {
    SCOPED_TRACE("cycle " + std::to_string(nCycle));
    Step("qgat_enable 0", kDisable, false, "127.0.0.33");
    Step("qgat_enable 1", kEnable, true, "127.0.0.33");
    if (HasFatalFailure()) return;
  }
  EndFlood();
  const uint64_t nCounted = static_cast<uint64_t>(
      CountOf("127.0.0.23") + CountOf("127.0.0.33") - nBefore);
  EXPECT_EQ(nCounted, m_Counters.m_nDropped - nDroppedBefore);
  if (!GetParam().bFlood) {
    EXPECT_EQ(static_cast<uint64_t>(kCycles * kBurst), nCounted);
  }
  m_Server.SendLine("quit");
  EXPECT_EQ(0, m_Server.WaitForExit(milliseconds(30000))) << m_Server.Output();
}

const CyclesCase kCyclesCases[] = {{"Quiet", false}, {"UnderAFlood", true}};
INSTANTIATE_TEST_SUITE_P(Cases, BlockingThreadCyclesTest,
                         ::testing::ValuesIn(kCyclesCases), CaseName());

// ---- The game folder ----

// The archives' install steps as their README.txt gives them: the plugin
// in addons/quellgate/bin/ and the shipped load file in addons/metamod/ of
// the game folder.  The server started on that folder loads the plugin the
// load file names, and it works.
TEST(ServerConsole, GameFolderInstalledAsTheArchivesSayLoadsThePlugin) {
  CGameFolder game;
  const std::string strInstalled = "addons/quellgate/bin/" + PluginFileName();
  ASSERT_TRUE(game.Copy(BinDir() + "/" + PluginFileName(), strInstalled));
  ASSERT_TRUE(game.Copy(QG_SHIPPED_LOAD_FILE, "addons/metamod/quellgate.vdf"));

  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--game-dir",
                            ServerPath(game.Path())}))
      << server.Output();
  ASSERT_EQ(kEnable + "listening on 127.0.0.1:" +
                std::to_string(server.Port()) + "\n",
            server.Output());
  LoopbackSocket from7("127.0.0.7");
  ASSERT_TRUE(from7.Bound());
  SendEmpty(&from7, server.Port(), 3);
  ASSERT_TRUE(SyncWithPing(server.Port()));
  RunSteps(&server,
           {
               {"meta list",
                PluginListLine(1, ServerPath(game.PathOf(strInstalled)))},
               {"qgat_status", kEnable + kHeader + " 127.0.0.7\t|\t3\n" +
                                   kFooter},
           });
  server.SendLine("quit");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(10000))) << server.Output();
}

// The library stays in memory from the filter's first install on: every
// unload says so, and a load of the same file runs that library again and
// says so, by the version that runs.  Once the file at its path was
// replaced, the load also says that the new file takes effect after a
// restart, and qgat_version still shows the version that runs.
TEST(ServerConsole, ALoadAfterAnUnloadRunsTheLibraryInMemoryAndSaysSo) {
  CGameFolder game;
  const std::string strInstalled = "addons/quellgate/bin/" + PluginFileName();
  ASSERT_TRUE(game.Copy(BinDir() + "/" + PluginFileName(), strInstalled));
  const std::string strPath = ServerPath(game.PathOf(strInstalled));
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--no-plugin"})) << server.Output();
  const std::string strFromMemory = LoadedFromMemoryLine(QG_PLUGIN_VERSION);
  RunSteps(&server,
           {
               {"meta load " + strPath, kEnable + PluginLoadedLine(1)},
               {"meta unload 1",
                kDisable + kStaysInMemoryLine + PluginUnloadedLine(1)},
               {"meta load " + strPath,
                strFromMemory + kEnable + PluginLoadedLine(2)},
               {"meta unload 2",
                kDisable + kStaysInMemoryLine + PluginUnloadedLine(2)},
           });

  ASSERT_TRUE(game.ReplaceWithLongerCopy(BinDir() + "/" + PluginFileName(),
                                         strInstalled));
  const std::string strAnswer = server.RunConsole("meta load " + strPath);
  const std::string strHead = strFromMemory.substr(0, strFromMemory.size() - 1);
  EXPECT_EQ(strHead + "; ", strAnswer.substr(0, strHead.size() + 2));
  const std::string strTail =
      PluginFileName() +
      " has changed since, and the new file takes effect after a server "
      "restart\n" + kEnable + PluginLoadedLine(3);
  EXPECT_EQ(strTail, TailOf(strAnswer, strTail.size()));
  EXPECT_EQ(1 + 2, std::count(strAnswer.begin(), strAnswer.end(), '\n'))
      << strAnswer;
  RunSteps(&server, {{"qgat_version", kVersionVariableText},
                     {"meta list", PluginListLine(3, strPath)}});
  server.SendLine("quit");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(10000))) << server.Output();
}

}  // namespace
}  // namespace qgtest
