// The command line of qgate-server.
#ifndef QUELLGATE_EMU_SERVER_SERVER_OPTIONS_H_
#define QUELLGATE_EMU_SERVER_SERVER_OPTIONS_H_

#include <stdint.h>

#include <string>

// The tick rate unless --tickrate says otherwise, and the bounds that
// --tickrate takes (server_options.cc says why), written here alone: the
// usage texts spell them from these macros when compiled, so each stays a
// plain decimal literal.
#define QG_DEFAULT_TICK_RATE 66
#define QG_LOWEST_TICK_RATE 1
#define QG_HIGHEST_TICK_RATE 10000

struct ServerOptions {
  std::string m_strBind = "127.0.0.1";  // IPv4 address to bind
  int m_nPort = 27015;                   // 0: the system picks a free port
  std::string m_strPlugin;               // empty: the default plugin beside us
  bool m_bNoPlugin = false;
  // Empty: none.  Otherwise the plugins its load files name are loaded in
  // place of the default one (and before m_strPlugin, when given).
  std::string m_strGameDir;
  double m_flTickRate = QG_DEFAULT_TICK_RATE;  // ticks per second
  bool m_bNetThread = false;             // receive on a thread of its own
  // Receive on a thread of its own that blocks inside the receive entry,
  // which the plugin host neither parks nor waits for.
  bool m_bBlockingThread = false;
  bool m_bHelp = false;
};

// Parses argv (argv[0] is skipped).  Options take their value as the next
// argument or after '='.  On a bad option, or options that contradict each
// other (--game-dir with --no-plugin, the two receive threads), answers
// false and says why in `*pError`.
bool ParseServerOptions(int argc, char **argv, ServerOptions *pOptions,
                        std::string *pError);

// The --help text.
const char *ServerUsage();

// The plugin path used when --plugin is not given: quellgate_mm.so (on
// Windows quellgate_mm.dll) in the folder of the running executable.
std::string DefaultPluginPath();

#endif  // QUELLGATE_EMU_SERVER_SERVER_OPTIONS_H_
