// qgate-server: the emulated dedicated server.  It binds its UDP socket,
// loads the plugin through the plugin host (with --game-dir, the plugins
// that the game folder's load files name), prints one line
// "listening on ADDR:PORT" with the real port, and then ticks: drain the
// socket, run the console lines waiting on stdin (a line over
// kMaxConsoleLine bytes is refused whole, with one line), sleep to the next
// tick.
// With --net-thread or --blocking-thread the socket is drained on a network
// thread instead (see net_thread.h) and the ticks only run the console.
// End of input, `quit` and a stop request (SIGINT and SIGTERM; on Windows
// Ctrl-C and the other console control events) unload the plugin and exit
// 0.  Standard output carries exactly the same bytes on every system.
#include <stdio.h>

#include <string>
#include <vector>

#include "console/concommandbase.h"
#include "emu/console/console_output.h"
#include "emu/console/console_service.h"
#include "emu/console/engine_commands.h"
#include "emu/host/load_files.h"
#include "emu/host/meta_command.h"
#include "emu/host/plugin_host.h"
#include "emu/platform/console_input.h"
#include "emu/platform/stop_signals.h"
#include "emu/server/line_reader.h"
#include "emu/server/net_receiver.h"
#include "emu/server/net_stats_command.h"
#include "emu/server/net_thread.h"
#include "emu/server/server_options.h"

namespace {

// When no plugin loaded at start.
const char kUnprotected[] =
    "The server runs without protection: no plugin is loaded\n";

}  // namespace

int main(int argc, char **argv) {
  ServerOptions options;
  std::string strError;
  // "\n" stays "\n": the output is compared byte for byte (stderr too:
  // a harness may read both on one pipe).
  QgSetOutputBinary();
  if (!ParseServerOptions(argc, argv, &options, &strError)) {
    fprintf(stderr, "qgate-server: %s\n%s", strError.c_str(), ServerUsage());
    return 2;
  }
  if (options.m_bHelp) {
    fputs(ServerUsage(), stdout);
    return 0;
  }
  // Before any thread starts, so that every thread inherits the mask.
  QgCatchStopRequests();

  CStdioOutput output(stdout);
  CNetReceiver net;
  if (!net.Open(options.m_strBind.c_str(), options.m_nPort, &strError)) {
    fprintf(stderr, "qgate-server: %s\n", strError.c_str());
    return 1;
  }

  // The engine module's console: the service, and the engine's own commands
  // on its own copy of the console framework, registered through the
  // module's walk as any module registers.
  CConsoleService console(&output);
  g_pCVar = &console;
  CEngineCommands engineCommands(&console);
  CNetStatsCommand netStats(&output, &net);
  RegisterConsoleObjects(0, nullptr);

  CPluginHost host(&output, &console);
  // The host's own command; the module's walk has run, so it registers at
  // once.
  CMetaCommand metaCommand(&host);
  // With a polling network thread, the host parks it around every load and
  // unload, so that no receive is inside a plugin then.  A blocking thread
  // gets no such handshake: it is the engine that does not wait, and a
  // plugin must stay sound under it by itself.
  const bool bReceiveThread = options.m_bNetThread || options.m_bBlockingThread;
  CNetThread netThread(&net, options.m_bBlockingThread
                                 ? CNetThread::Wait::kInsideReads
                                 : CNetThread::Wait::kPoll);
  if (options.m_bNetThread) host.SetQuiesce(&netThread);
  if (!options.m_bNoPlugin) {
    // A plugin that fails to load, and a load file that cannot be read, are
    // reported by the host; the server runs on without them, as a game
    // server does, and says what that means when none loaded.
    int nLoaded = 0;
    if (!options.m_strGameDir.empty()) {
      nLoaded += LoadGameFolderPlugins(&host, options.m_strGameDir);
    }
    if (options.m_strGameDir.empty() || !options.m_strPlugin.empty()) {
      std::string strPlugin = options.m_strPlugin.empty()
                                  ? DefaultPluginPath()
                                  : options.m_strPlugin;
      if (host.LoadPlugin(strPlugin.c_str(), false) != 0) ++nLoaded;
    }
    if (nLoaded == 0) output.Print(kUnprotected);
  }
  if (bReceiveThread && !netThread.Start(&strError)) {
    fprintf(stderr, "qgate-server: %s\n", strError.c_str());
    host.SetQuiesce(nullptr);
    host.UnloadAllPlugins();
    g_pCVar = nullptr;
    return 1;
  }

  char szListening[128];
  snprintf(szListening, sizeof szListening, "listening on %s:%d\n",
           options.m_strBind.c_str(), net.Port());
  output.Print(szListening);

  CLineReader input(0);  // standard input
  const bool bInteractive = QgStdinIsInteractive();
  if (bInteractive) output.Print("] ");

  const QgTickClock::duration tickLength =
      std::chrono::duration_cast<QgTickClock::duration>(
          std::chrono::duration<double>(1.0 / options.m_flTickRate));
  QgTickClock::time_point nextTick = QgTickClock::now();
  std::vector<CLineReader::Line> lines;
  bool bStopSignal = false;
  while (!bStopSignal && !engineCommands.QuitRequested()) {
    net.CountTick();
    if (!bReceiveThread) net.ReceiveTick();

    lines.clear();
    input.ReadWaitingLines(&lines);
    for (const CLineReader::Line &line : lines) {
      if (line.m_bRefused) {
        output.Print(RefusedLineMessage().c_str());
      } else {
        console.ExecuteLine(line.m_strText);
      }
      fflush(stdout);
      if (engineCommands.QuitRequested()) break;
    }
    if (input.AtEnd()) {
      // Ctrl-D at a terminal leaves the cursor after the prompt.
      if (bInteractive) output.Print("\n");
      break;
    }
    if (bInteractive && !lines.empty() && !engineCommands.QuitRequested()) {
      output.Print("] ");
    }

    nextTick += tickLength;
    QgTickClock::time_point now = QgTickClock::now();
    if (nextTick < now) {
      // Fallen behind (a long tick, a stopped process): start the count
      // again from now rather than run a burst of catch-up ticks.
      nextTick = now;
    }
    bStopSignal = QgSleepUntilStopRequest(nextTick);
  }

  // Receives end before the plugins go: nothing runs their code any more.
  netThread.Stop();
  host.SetQuiesce(nullptr);
  host.UnloadAllPlugins();
  fflush(stdout);
  // The engine's objects go with this scope; the service must not be
  // reached through g_pCVar after it.
  g_pCVar = nullptr;
  return 0;
}
