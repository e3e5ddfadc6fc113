/*
 * Turns the command line into ServerOptions one option at a time through OptionWalker, checking
 * each value as it is taken and failing at the first bad one with its reason in *pError. Conflicts
 * between options are checked only once the whole line is read. ServerUsage and the tick-rate
 * error text splice in the same macros that bound the parser, so the printed limits match the
 * checks.
 */
#include "emu/server/server_options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "cli/option_walker.h"
#include "emu/platform/library.h"
#include "emu/platform/sockets.h"

namespace {

// Accepts a whole decimal string within [nMin, nMax]: for a port "80" gives 80, while "80x" and
// "70000" fail; strtol skips leading blanks, so " 80" passes, but trailing ones stop at *pEnd and
// fail.
bool ParseInt(const std::string &strText, long nMin, long nMax, int *pValue) {
  // Without this an empty string would pass as 0: strtol reads nothing, returns 0 and leaves pEnd
  // on the terminator.
  if (strText.empty()) return false;
  char *pEnd = nullptr;
  // strtol sets errno only on overflow, so it is cleared first; a value past long's range comes
  // back clamped with ERANGE and is refused.
  errno = 0;
  long n = strtol(strText.c_str(), &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax) return false;
  *pValue = static_cast<int>(n);
  return true;
}

// The tick rates the server keeps.  Below one tick a second the console
// answers a line only after a second or more (`quit` seemingly ignored), and
// a rate near 0 turns the tick's length into an overflow of the clock, so
// the loop spins; above 10000 the loop only spins.
constexpr double kLowestTickRate = QG_LOWEST_TICK_RATE;
constexpr double kHighestTickRate = QG_HIGHEST_TICK_RATE;

// The bounds and the default as the texts spell them.
#define QG_TEXT_OF(x) QG_TEXT_OF_TOKEN(x)
// Two steps so that the argument is expanded before # turns it into text: QG_TEXT_OF yields the
// macro's number, the token macro alone would yield its name.
#define QG_TEXT_OF_TOKEN(x) #x
#define QG_TICK_RATE_RANGE \
  "from " QG_TEXT_OF(QG_LOWEST_TICK_RATE) " to " QG_TEXT_OF(QG_HIGHEST_TICK_RATE)

bool ParseRate(const std::string &strText, double *pValue) {
  // As in ParseInt, an empty string would otherwise read as 0 with pEnd already at its end.
  if (strText.empty()) return false;
  char *pEnd = nullptr;
  errno = 0;
  // strtod also takes exponent forms, so "1e2" is read as 100; a magnitude out of double's range
  // sets errno, which the check below refuses.
  double fl = strtod(strText.c_str(), &pEnd);
  // NaN fails both comparisons, and so is refused with infinity.
  if (errno != 0 || *pEnd != '\0' || !(fl >= kLowestTickRate) ||
      !(fl <= kHighestTickRate)) {
    return false;
  }
  *pValue = fl;
  return true;
}

}  // namespace

bool ParseServerOptions(int argc, char **argv, ServerOptions *pOptions,
                        std::string *pError) {
  OptionWalker options(argc, argv);
  while (options.Next()) {
    const std::string &strName = options.Name();
    std::string strValue;
    // Shared by every option that needs a value: fails with the option's name when the command
    // line ends before its value.
    auto takeValue = [&]() -> bool {
      if (options.TakeValue(&strValue)) return true;
      *pError = "option " + strName + " needs a value";
      return false;
    };

    if (strName == "--help" || strName == "-h") {
      pOptions->m_bHelp = true;
    } else if (strName == "--no-plugin") {
      pOptions->m_bNoPlugin = true;
    } else if (strName == "--net-thread") {
      pOptions->m_bNetThread = true;
    } else if (strName == "--blocking-thread") {
      pOptions->m_bBlockingThread = true;
    } else if (strName == "--port") {
      if (!takeValue()) return false;
      // 0 is allowed: Open then lets the system pick, and main prints the port actually bound. On
      // failure m_nPort is left as it was.
      if (!ParseInt(strValue, 0, 65535, &pOptions->m_nPort)) {
        *pError = "bad --port " + strValue + " (0 to 65535)";
        return false;
      }
    } else if (strName == "--bind") {
      if (!takeValue()) return false;
      in_addr addr;
      // Checked here with the same inet_pton call that Open makes, so a bad address exits with the
      // usage error (2) instead of failing later at bind (1).
      if (inet_pton(AF_INET, strValue.c_str(), &addr) != 1) {
        *pError = "bad --bind " + strValue + " (an IPv4 address)";
        return false;
      }
      pOptions->m_strBind = strValue;
    } else if (strName == "--plugin") {
      if (!takeValue()) return false;
      // main reads an empty m_strPlugin as "use the default path", so an empty value would
      // silently load the default plugin.
      if (strValue.empty()) {
        *pError = "--plugin needs a file";
        return false;
      }
      pOptions->m_strPlugin = strValue;
    } else if (strName == "--game-dir") {
      if (!takeValue()) return false;
      // An empty m_strGameDir means no game folder in main, so an empty value would be silently
      // ignored.
      if (strValue.empty()) {
        *pError = "--game-dir needs a folder";
        return false;
      }
      pOptions->m_strGameDir = strValue;
    } else if (strName == "--tickrate") {
      if (!takeValue()) return false;
      if (!ParseRate(strValue, &pOptions->m_flTickRate)) {
        *pError = "bad --tickrate " + strValue +
                   " (ticks per second, " QG_TICK_RATE_RANGE ")";
        return false;
      }
    } else {
      *pError = "unknown option " + options.Arg();
      return false;
    }
  }
  // Whichever was meant, the other would be ignored without a word.
  if (pOptions->m_bNoPlugin && !pOptions->m_strGameDir.empty()) {
    *pError = "--game-dir loads the plugins its load files name; it cannot "
              "go with --no-plugin";
    return false;
  }
  // These checks run after the loop, so the order in which the options were written makes no
  // difference.
  if (pOptions->m_bNetThread && pOptions->m_bBlockingThread) {
    *pError = "--net-thread and --blocking-thread are two receive modes; "
              "choose one";
    return false;
  }
  return true;
}

const char *ServerUsage() {
  return "usage: qgate-server [options]\n"
         "  --port N        UDP port to listen on (default 27015; 0 picks a "
         "free one)\n"
         "  --bind ADDR     IPv4 address to bind (default 127.0.0.1)\n"
         "  --plugin PATH   plugin to load (default quellgate_mm" QG_LIBRARY_SUFFIX
         " beside "
         "this program)\n"
         "  --game-dir DIR  load the plugins that the load files\n"
         "                  DIR/addons/metamod/*.vdf name, in the order of\n"
         "                  their names, as the plugin host of a game server\n"
         "                  does, in place of the default plugin; with\n"
         "                  --plugin, that plugin is loaded after them\n"
         "  --no-plugin     run without a plugin (not with --game-dir)\n"
         "  --tickrate HZ   server ticks per second, " QG_TICK_RATE_RANGE
         " (default " QG_TEXT_OF(QG_DEFAULT_TICK_RATE) ")\n"
         "  --net-thread    receive on a network thread of its own, as engines\n"
         "                  do in threaded-socket mode; the main thread runs\n"
         "                  the console and the ticks.  The thread drains the\n"
         "                  socket until a read yields 0 bytes or nothing,\n"
         "                  then waits until it is readable again.  Plugins\n"
         "                  are loaded and unloaded with the thread parked.\n"
         "  --blocking-thread\n"
         "                  receive on a thread of its own that blocks inside\n"
         "                  the receive entry, as an engine that does not wait\n"
         "                  for its plugin host: plugins are loaded and\n"
         "                  unloaded while a receive may be inside them\n"
         "  --help          show this text\n"
         "The console reads commands from stdin; end of input quits.\n";
}

// The plugin's base name with the platform's library suffix, resolved beside the running program;
// main loads it when neither --plugin nor --game-dir is given.
std::string DefaultPluginPath() {
  return QgResolveBesideProgram("quellgate_mm" QG_LIBRARY_SUFFIX);
}
