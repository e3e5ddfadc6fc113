// qgate-server end to end: its console, its exits, and the lag that empty
// datagrams cause without the plugin and not with it, over real UDP on
// 127.0.0.1.
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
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

std::string Ping(const std::string &strPayload) {
  return std::string("\xFF\xFF\xFF\xFFi", 5) + strPayload;
}

std::string Pong(const std::string &strPayload) {
  return std::string("\xFF\xFF\xFF\xFFj", 5) + strPayload;
}

size_t CountOf(const std::string &strText, const std::string &strPiece) {
  size_t n = 0;
  for (size_t i = strText.find(strPiece); i != std::string::npos;
       i = strText.find(strPiece, i + strPiece.size())) {
    ++n;
  }
  return n;
}

TEST(ServerE2E, AnswersPingsAndDropsEverythingElse) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--no-plugin"})) << server.Output();
  LoopbackSocket client;
  // Not pings: a connectionless datagram of another kind, a short one, and
  // one without the connectionless mark.
  ASSERT_TRUE(client.SendTo(server.Port(), std::string("\xFF\xFF\xFF\xFFx", 5)));
  ASSERT_TRUE(client.SendTo(server.Port(), std::string("\xFF\xFF\xFF\xFF", 4)));
  ASSERT_TRUE(client.SendTo(server.Port(), "hello"));
  ASSERT_TRUE(client.SendTo(server.Port(), Ping("payload-1")));
  std::string strReply;
  ASSERT_TRUE(client.Receive(&strReply, milliseconds(10000)));
  EXPECT_EQ(Pong("payload-1"), strReply);
  // A ping with no payload is still a ping.
  ASSERT_TRUE(client.SendTo(server.Port(), Ping("")));
  ASSERT_TRUE(client.Receive(&strReply, milliseconds(10000)));
  EXPECT_EQ(Pong(""), strReply);
  EXPECT_FALSE(client.Receive(&strReply, milliseconds(100)));

  ServerCounters counters;
  ASSERT_TRUE(QueryCounters(&server, &counters)) << server.Output();
  EXPECT_EQ(5u, counters.m_nDatagrams);
  EXPECT_EQ(5u + 4u + 5u + 14u + 5u, counters.m_nBytes);
  EXPECT_EQ(0u, counters.m_nEmptyReads);
  EXPECT_EQ(2u, counters.m_nPingsAnswered);
  EXPECT_EQ(3u, counters.m_nDropped);
}

struct ConsoleCase {
  const char *pszLine;
  const char *pszExpected;  // the beginning of an output line
};

TEST(ServerE2E, ConsoleCommands) {
  const ConsoleCase kCases[] = {
      {"echo hello world", "hello world"},
      {"frobnicate now", "Unknown command \"frobnicate\""},
      {"Echo is case-insensitive", "is case-insensitive"},
      {"echo first; echo \"second;  part\"", "second;  part"},
      {"find net_", "\"net_stats\""},
      {"cvarlist NET", "net_stats                : cmd        : "},
      // cvarlist echo find meta net_stats quit
      {"cvarlist", "6 total convars/concommands"},
      {"cvarlist", "--------------"},
  };
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--no-plugin"})) << server.Output();
  for (const ConsoleCase &c : kCases) {
    server.SendLine(c.pszLine);
    // The expected text begins a whole line of output.
    EXPECT_NE("", server.WaitForLine(c.pszExpected, milliseconds(10000)))
        << c.pszLine << "\n" << server.Output();
  }
  ServerCounters counters;
  EXPECT_TRUE(QueryCounters(&server, &counters)) << server.Output();
  EXPECT_GT(counters.m_nTicks, 0u);
}

// A console line over the limit is refused whole, with one line: nothing of
// it runs, not even the command at its end, and the next line runs.
TEST(ServerE2E, AConsoleLineOverTheLimitIsRefusedWhole) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"})) << server.Output();
  // The command begins right after the limit, where a reader that cut the
  // line into pieces of the limit would start a piece.
  const std::string strLong =
      "echo " + std::string((1 << 20) - 5, 'x') + "qgat_enable 0";
  EXPECT_EQ(kConsoleLineRefusedMessage, server.RunConsole(strLong));
  EXPECT_EQ(EnableVariableText("1"), server.RunConsole("qgat_enable"));
  EXPECT_EQ(std::string::npos, server.Output().find("xxxxxxxx"));
  server.SendLine("quit");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(10000))) << server.Output();
}

TEST(ServerE2E, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> kCases = {
      {"--port", "70000"},   {"--port", "x"},        {"--bind", "localhost"},
      {"--tickrate", "0"},   {"--tickrate", "-5"},   {"--frobnicate"},
      {"--port"},            {"--tickrate", "0.001"}, {"--tickrate", "1e-10"},
      {"--game-dir", ".", "--no-plugin"},
  };
  for (const auto &args : kCases) {
    ServerProcess server;
    EXPECT_FALSE(server.Start(args));
    EXPECT_EQ(2, WEXITSTATUS(server.WaitForExit(milliseconds(10000))))
        << args[0] << "\n" << server.Output();
  }
}

TEST(ServerE2E, HelpListsEveryOption) {
  ServerProcess server;
  EXPECT_FALSE(server.Start({"--help"}));
  EXPECT_EQ(0, server.WaitForExit(milliseconds(10000)));
  for (const char *pszOption : {"--port N", "--bind ADDR", "--plugin PATH",
                                "--game-dir DIR", "--no-plugin",
                                "--tickrate HZ", "--net-thread",
                                "--blocking-thread", "--help"}) {
    EXPECT_NE(std::string::npos, server.Output().find(std::string("\n  ") +
                                                      pszOption))
        << pszOption << "\n" << server.Output();
  }
}

// A plugin that cannot be loaded: the server says why in the system's
// words, naming the file it tried, says that it runs without protection,
// and runs.
struct FailedPluginCase {
  const char *pszName;
  const char *pszFile;      // in the bin folder
  const char *pszContents;  // written first, unless null
  bool m_bEndingAdded;      // the file tried: pszFile and the server's ending
};

const FailedPluginCase kFailedPluginCases[] = {
    {"missing", "no_such_plugin", nullptr, true},
    {"no_module", "not_a_plugin.txt", "not a module\n", false},
    // As /etc/passwd: the ending is added, and that file is missing.
    {"file_without_ending", "plain_file", "not a module\n", true},
};

class FailedPluginTest : public ::testing::TestWithParam<FailedPluginCase> {};

TEST_P(FailedPluginTest, IsReportedAndTheServerRunsUnprotected) {
  const FailedPluginCase &c = GetParam();
  const std::string strFile = BinDir() + "/" + c.pszFile;
  if (c.pszContents != nullptr) {
    FILE *pFile = fopen(strFile.c_str(), "wb");
    ASSERT_NE(nullptr, pFile) << strFile;
    fputs(c.pszContents, pFile);
    fclose(pFile);
  }
  ServerProcess server;
  const std::string strPath = ServerPath(strFile);
  ASSERT_TRUE(server.Start({"--port", "0", "--plugin", strPath}))
      << server.Output();
  const std::string strOutput = server.Output();
  const std::string strFailed = "Failed to load plugin " + strPath + ": ";
  const size_t nFailed = strOutput.find(strFailed);
  ASSERT_NE(std::string::npos, nFailed) << strOutput;
  const size_t nReason = nFailed + strFailed.size();
  const std::string strReason =
      strOutput.substr(nReason, strOutput.find('\n', nReason) - nReason);
  EXPECT_NE(0u, strReason.find("error ")) << strReason;  // not a bare code
  const std::string strEnding =
      PluginFileName().substr(PluginFileName().find('.'));
  const std::string strTried =
      std::string(c.pszFile) + (c.m_bEndingAdded ? strEnding : "");
  EXPECT_NE(std::string::npos, strReason.find(strTried)) << strReason;
  EXPECT_NE(std::string::npos,
            strOutput.find(
                "\nThe server runs without protection: no plugin is loaded\n"
                "listening on "))
      << strOutput;
  server.SendLine("quit");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(10000)));
  if (c.pszContents != nullptr) remove(strFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedPluginTest,
                         ::testing::ValuesIn(kFailedPluginCases), CaseName());

// A game folder whose load files do not load a plugin: one line says why,
// naming the folder or file, and the server runs on, unprotected when no
// plugin loaded.
struct GameFolderCase {
  const char *pszName;
  std::vector<std::pair<std::string, std::string>> files;  // path, contents
  bool bInstallPlugin;  // the plugin in addons/quellgate/bin/
  const char *pszLine;  // the line's start, before the path it names
  const char *pszNamed;  // that path, inside the game folder
  const char *pszWhy;   // after the path and ": ", or null: the system's
  bool bUnprotected;    // no plugin loaded
};

const char kShippedLoadFile[] =
    "\"Metamod Plugin\"\n{\n\t\"alias\"\t\"quellgate\"\n"
    "\t\"file\"\t\"addons/quellgate/bin/quellgate_mm\"\n}\n";
const char kUnclosedLoadFile[] =
    "\"Metamod Plugin\"\n{\n"
    "\t\"file\"\t\"addons/quellgate/bin/quellgate_mm\"\n";

const GameFolderCase kGameFolderCases[] = {
    {"no_load_file_folder", {{"addons/readme.txt", "x"}}, true,
     "No load files in ", "addons/metamod", nullptr, true},
    {"no_load_file", {{"addons/metamod/readme.txt", "x"}}, true,
     "No load files in ", "addons/metamod", "no file ends in .vdf", true},
    {"load_file_unclosed",
     {{"addons/metamod/quellgate.vdf", kUnclosedLoadFile}}, true,
     "Failed to read load file ", "addons/metamod/quellgate.vdf",
     "line 4: \"}\" missing at the end", true},
    {"plugin_not_installed",
     {{"addons/metamod/quellgate.vdf", kShippedLoadFile}}, false,
     "Failed to load plugin ", "addons/quellgate/bin/quellgate_mm", nullptr,
     true},
    // The next load file is still read, and its plugin loads.
    {"one_of_two_load_files_broken",
     {{"addons/metamod/a.vdf", "\"Metamod Plugin\" {"},
      {"addons/metamod/quellgate.vdf", kShippedLoadFile}},
     true, "Failed to read load file ", "addons/metamod/a.vdf",
     "line 1: \"}\" missing at the end", false},
};

class GameFolderTest : public ::testing::TestWithParam<GameFolderCase> {};

TEST_P(GameFolderTest, SaysWhyInOneLineAndRunsOn) {
  const GameFolderCase &c = GetParam();
  CGameFolder game;
  for (const auto &file : c.files) {
    ASSERT_TRUE(game.Write(file.first, file.second)) << file.first;
  }
  if (c.bInstallPlugin) {
    ASSERT_TRUE(game.Copy(BinDir() + "/" + PluginFileName(),
                          "addons/quellgate/bin/" + PluginFileName()));
  }
  ServerProcess server;
  ASSERT_TRUE(
      server.Start({"--port", "0", "--game-dir", ServerPath(game.Path())}))
      << server.Output();
  const std::string strOutput = server.Output();
  const std::string strLine =
      c.pszLine + ServerPath(game.PathOf(c.pszNamed)) + ": ";
  const size_t nLine = strOutput.find(strLine);
  ASSERT_NE(std::string::npos, nLine) << strLine << "\n" << strOutput;
  const size_t nWhy = nLine + strLine.size();
  const size_t nNext = strOutput.find('\n', nWhy) + 1;
  const std::string strWhy = strOutput.substr(nWhy, nNext - 1 - nWhy);
  if (c.pszWhy != nullptr) {
    EXPECT_EQ(c.pszWhy, strWhy);
  } else {
    EXPECT_NE("", strWhy);
  }
  EXPECT_EQ(0u, strOutput.compare(
                    nNext, std::string::npos,
                    (c.bUnprotected
                         ? "The server runs without protection: no plugin is "
                           "loaded\n"
                         : kEnableMessage) +
                        std::string("listening on 127.0.0.1:") +
                        std::to_string(server.Port()) + "\n"))
      << strOutput;
  server.SendLine("quit");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(10000))) << server.Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, GameFolderTest,
                         ::testing::ValuesIn(kGameFolderCases), CaseName());

// A port that another server holds: exit 1, and the bind's error in the
// system's words, not a bare code.
TEST(ServerE2E, ATakenPortIsReportedInWords) {
  ServerProcess first;
  ASSERT_TRUE(first.Start({"--port", "0", "--no-plugin"})) << first.Output();
  const std::string strPort = std::to_string(first.Port());
  ServerProcess second;
  EXPECT_FALSE(second.Start({"--port", strPort, "--no-plugin"}));
  EXPECT_EQ(1, WEXITSTATUS(second.WaitForExit(milliseconds(10000))))
      << second.Output();
  const std::string strBind = "bind 127.0.0.1:" + strPort + ": ";
  const size_t nBind = second.Output().find(strBind);
  ASSERT_NE(std::string::npos, nBind) << second.Output();
  const std::string strReason = second.Output().substr(nBind + strBind.size());
  EXPECT_GT(strReason.size(), 1u) << second.Output();
  EXPECT_NE(0u, strReason.find("error ")) << second.Output();
  first.SendLine("quit");
  EXPECT_EQ(0, first.WaitForExit(milliseconds(10000)));
}

// Every way the server stops: it unloads the plugin and exits 0.
struct StopCase {
  const char *pszName;
  void (*pfnStop)(ServerProcess *pServer);
};

TEST(ServerE2E, StopsCleanlyAndUnloadsThePlugin) {
  const StopCase kCases[] = {
      {"quit", [](ServerProcess *p) { p->SendLine("quit"); }},
      {"end of input", [](ServerProcess *p) { p->CloseInput(); }},
      {"SIGTERM", [](ServerProcess *p) { p->Signal(SIGTERM); }},
      {"SIGINT", [](ServerProcess *p) { p->Signal(SIGINT); }},
  };
  // In each receive mode: with a receive thread, the signals still reach
  // the main thread, which stops the thread before it unloads.
  for (const ServerReceiveMode &mode : kServerReceiveModes)
  for (const StopCase &c : kCases) {
    // Windows has no SIGTERM for a program to take: Wine ends the server
    // outright, as the system would end a process from outside.  Ctrl-C
    // (SIGINT here) is the Windows console's stop request.
    if (ServerIsWindows() && std::string(c.pszName) == "SIGTERM") continue;
    SCOPED_TRACE(std::string(c.pszName) + ", " + mode.pszName);
    ServerProcess server;
    ASSERT_TRUE(server.Start(mode.With({"--port", "0"}))) << server.Output();
    EXPECT_EQ(1u, CountOf(server.Output(), kEnableMessage)) << server.Output();
    c.pfnStop(&server);
    int nStatus = server.WaitForExit(milliseconds(10000));
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus << "\n" << server.Output();
    EXPECT_EQ(0, WEXITSTATUS(nStatus));
    EXPECT_EQ(1u, CountOf(server.Output(), kDisableMessage))
        << server.Output();
  }
}

// The lines after `quit` are never run; the ones before it are.
TEST(ServerE2E, QuitEndsTheConsoleAtOnce) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0", "--no-plugin"})) << server.Output();
  server.SendLine("echo before\nquit\necho after");
  EXPECT_EQ(0, server.WaitForExit(milliseconds(10000)));
  EXPECT_NE(std::string::npos, server.Output().find("before\n"));
  EXPECT_EQ(std::string::npos, server.Output().find("after\n"));
}

// A ping queued behind kEmpty empty datagrams.  Without the plugin each
// empty datagram ends a tick's receive loop, so the ping waits one tick per
// empty datagram; with the plugin the whole queue drains in one tick.
constexpr int kEmpty = 150;

struct FloodCase {
  const char *pszName;
  bool bPlugin;
  const char *pszConsole;  // run before the flood; null for nothing
  bool bFiltered;          // the empty datagrams do not hold the ping back
};

void PrintTo(const FloodCase &c, std::ostream *pStream) { *pStream << c.pszName; }

class ServerFloodTest : public ::testing::TestWithParam<FloodCase> {};

TEST_P(ServerFloodTest, PingBehindEmptyDatagrams) {
  const FloodCase &c = GetParam();
  std::vector<std::string> args = {"--port", "0", "--tickrate", "66"};
  if (!c.bPlugin) args.push_back("--no-plugin");
  ServerProcess server;
  ASSERT_TRUE(server.Start(args)) << server.Output();
  ASSERT_EQ(c.bPlugin ? 1u : 0u, CountOf(server.Output(), kEnableMessage))
      << server.Output();

  if (c.pszConsole != nullptr) server.SendLine(c.pszConsole);
  ServerCounters before;
  ASSERT_TRUE(QueryCounters(&server, &before)) << server.Output();
  LoopbackSocket flood;
  LoopbackSocket pinger;
  for (int i = 0; i < kEmpty; ++i) ASSERT_TRUE(flood.SendTo(server.Port(), ""));
  ASSERT_TRUE(pinger.SendTo(server.Port(), Ping("behind-the-flood")));
  std::string strReply;
  // Without the plugin the answer takes kEmpty ticks, about 2.3 seconds at
  // 66 ticks a second; the deadline only bounds a broken run.
  ASSERT_TRUE(pinger.Receive(&strReply, milliseconds(30000)));
  EXPECT_EQ(Pong("behind-the-flood"), strReply);
  ServerCounters after;
  ASSERT_TRUE(QueryCounters(&server, &after)) << server.Output();

  uint64_t nTicks = after.m_nTicks - before.m_nTicks;
  EXPECT_EQ(1u, after.m_nPingsAnswered - before.m_nPingsAnswered);
  EXPECT_EQ(static_cast<uint64_t>(kEmpty + 1),
            after.m_nDatagrams - before.m_nDatagrams);
  if (c.bFiltered) {
    // The engine never saw an empty read: each one came back as a 25-byte
    // datagram of zeros, which it dropped, and the loop ran on to the ping.
    EXPECT_EQ(0u, after.m_nEmptyReads - before.m_nEmptyReads);
    EXPECT_EQ(static_cast<uint64_t>(kEmpty),
              after.m_nDropped - before.m_nDropped);
    // A few ticks pass while the test talks to the console; far fewer than
    // one per empty datagram.
    EXPECT_LT(nTicks, static_cast<uint64_t>(kEmpty / 2));
  } else {
    EXPECT_EQ(static_cast<uint64_t>(kEmpty),
              after.m_nEmptyReads - before.m_nEmptyReads);
    EXPECT_EQ(0u, after.m_nDropped - before.m_nDropped);
    // One tick per empty datagram before the ping's tick.
    EXPECT_GE(nTicks, static_cast<uint64_t>(kEmpty));
  }
}

INSTANTIATE_TEST_SUITE_P(
    WithAndWithoutPlugin, ServerFloodTest,
    ::testing::Values(
        FloodCase{"WithPlugin", true, nullptr, true},
        FloodCase{"WithoutPlugin", false, nullptr, false},
        // The switch variable, set at the server console, takes the filter
        // out; set again, it puts it back.
        FloodCase{"WithPluginSwitchedOff", true, "qgat_enable 0", false},
        FloodCase{"WithPluginSwitchedOffAndOn", true,
                  "qgat_enable 0; qgat_enable 1", true}),
    CaseName());

// An empty datagram right after a ping: the engine must not find the ping's
// bytes again in its buffer and answer it twice.
TEST(ServerE2E, EmptyDatagramAfterPingIsNotAnsweredAgain) {
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--port", "0"})) << server.Output();
  ServerCounters before;
  ASSERT_TRUE(QueryCounters(&server, &before)) << server.Output();
  LoopbackSocket client;
  ASSERT_TRUE(client.SendTo(server.Port(), Ping("once")));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(client.SendTo(server.Port(), ""));
  std::string strReply;
  ASSERT_TRUE(client.Receive(&strReply, milliseconds(10000)));
  EXPECT_EQ(Pong("once"), strReply);
  ServerCounters after;
  ASSERT_TRUE(QueryCounters(&server, &after)) << server.Output();
  EXPECT_EQ(1u, after.m_nPingsAnswered - before.m_nPingsAnswered);
  EXPECT_EQ(10u, after.m_nDropped - before.m_nDropped);
  EXPECT_FALSE(client.Receive(&strReply, milliseconds(100)));
}

}  // namespace
}  // namespace qgtest
