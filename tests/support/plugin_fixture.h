// A capture host and a scripted receive entry for driving the plugin core
// in-process: the host records everything printed, and the receive entry
// answers whatever the test scripts, with the sender it names.
#ifndef QUELLGATE_TESTS_SUPPORT_PLUGIN_FIXTURE_H_
#define QUELLGATE_TESTS_SUPPORT_PLUGIN_FIXTURE_H_

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hooks/host_handles.h"
#include "host/ISmmAPI.h"
#include "host/ISourceHook.h"
#include "host/command_args.h"
#include "host/sockaddr_in.h"
#include "host/tier0.h"
#include "plugin/filter.h"
#include "plugin/module_pin.h"
#include "plugin/quellgate.h"
#include "tests/support/console_test_cvar.h"
#include "tests/support/hook_services.h"

class CaptureHost : public SourceMM::ISmmAPI {
 public:
  void *m_pHookService = nullptr;
  void *m_pConsoleService = nullptr;
  std::string m_Output;
  int m_nRegistrations = 0;
  // Called at the start of every print, when set.
  void (*m_pfnOnPrint)() = nullptr;

  void *MetaFactory(const char *iface, int *ret, SourceMM::PluginId *id) override {
    return strcmp(iface, "ISourceHook") == 0 ? m_pHookService : nullptr;
  }
  CreateInterfaceFn GetEngineFactory(bool syn) override { return &EngineFactory; }
  void *VInterfaceMatch(CreateInterfaceFn fn, const char *iface, int min) override {
    if (fn != &EngineFactory || strcmp(iface, "VEngineCvar007") != 0) return nullptr;
    return m_pConsoleService;
  }
  size_t Format(char *buffer, size_t maxlength, const char *fmt, ...) override {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buffer, maxlength, fmt, ap);
    va_end(ap);
    return n < 0 ? 0 : static_cast<size_t>(n);
  }
  bool RegisterConCommandBase(SourceMM::ISmmPlugin *plugin,
                              ConCommandBase *pCommand) override {
    ++m_nRegistrations;
    return true;
  }
  void ConPrint(const char *str) override {
    if (m_pfnOnPrint != nullptr) m_pfnOnPrint();
    m_Output += str;
  }
  void ConPrintf(const char *fmt, ...) override {
    if (m_pfnOnPrint != nullptr) m_pfnOnPrint();
    char buffer[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    m_Output += buffer;
  }

  // Answers the output since the last call.
  std::string TakeOutput() {
    std::string out;
    out.swap(m_Output);
    return out;
  }

 private:
  static void *EngineFactory(const char *, int *) { return nullptr; }
};

// What the scripted receive entry answers next, and from whom.
struct ScriptedReceive {
  int m_nResult = 0;
  sockaddr_in m_Sender{};
  int m_nCalls = 0;
  char *m_pLastBuf = nullptr;
};

inline ScriptedReceive g_Scripted;

inline int ScriptedRecvFrom(int s, char *buf, int len, int flags,
                            struct sockaddr *from, int *fromlen) {
  ++g_Scripted.m_nCalls;
  g_Scripted.m_pLastBuf = buf;
  if (from != nullptr && fromlen != nullptr) {
    // As the kernel does: copy what fits, report the full length.
    size_t n = sizeof g_Scripted.m_Sender;
    if (*fromlen >= 0 && static_cast<size_t>(*fromlen) < n) n = *fromlen;
    memcpy(from, &g_Scripted.m_Sender, n);
    *fromlen = sizeof g_Scripted.m_Sender;
  }
  return g_Scripted.m_nResult;
}

// `pszAddress` is a dotted IPv4 address; its octets go into sin_addr in
// network order, as a receive fills it.
inline void ScriptSender(const char *pszAddress, int nResult) {
  g_Scripted.m_nResult = nResult;
  g_Scripted.m_Sender.sin_family = AF_INET;
  // Parsed by hand: the fault injection tests fail allocations here, and a
  // C library's scanf may allocate.
  unsigned char *pAddr =
      reinterpret_cast<unsigned char *>(&g_Scripted.m_Sender.sin_addr);
  const char *p = pszAddress;
  for (int i = 0; i < 4; ++i) {
    unsigned int nOctet = 0;
    for (; *p >= '0' && *p <= '9'; ++p) nOctet = nOctet * 10 + (*p - '0');
    pAddr[i] = static_cast<unsigned char>(nOctet);
    if (*p == '.') ++p;
  }
}

// The pin of the plugin's module as the tests script it.  In-process the
// module is the test program, which the system never unloads and will not
// pin by name; whether the pin is taken is the test's to say.
struct ScriptedPinState {
  bool m_bTaken = true;
  int m_nCalls = 0;
};

inline ScriptedPinState g_ScriptedPin;

inline bool ScriptedPinOwnModule() {
  ++g_ScriptedPin.m_nCalls;
  return g_ScriptedPin.m_bTaken;
}

// What the engine's entry holds between tests: a receive entry that fails,
// as the system's does on a closed socket.
inline int SystemLikeRecvFrom(int, char *, int, int, struct sockaddr *, int *) {
  return -1;
}

// The plugin object driven by a capture host, a recording console service
// and a hook service that refuses hooks, with the scripted receive entry in
// the engine's table and the scripted pin, not yet taken, as in a module
// that was never loaded.  Each test loads the plugin
// itself; TearDown unloads it, so that the library is left as a fresh
// start would leave it: filter off, table and floods empty.
class LoadedPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Scripted = ScriptedReceive();
    g_ScriptedPin = ScriptedPinState();
    g_pfnPinOwnModule = &ScriptedPinOwnModule;
    g_bOwnModulePinned = false;
    g_pVCR->Hook_recvfrom = &ScriptedRecvFrom;
    m_Host.m_pConsoleService = &m_Cvar;
    m_Host.m_pHookService = &m_Hooks;
    // What an earlier test's Load saved may be gone with its fixture; a
    // test that never loads still unloads in TearDown.
    g_pHookService = &m_Hooks;
  }
  void TearDown() override {
    if (g_pHostApi == nullptr) g_pHostApi = &m_Host;
    g_ScriptedPin.m_bTaken = true;
    g_Quellgate.Unload(nullptr, 0);
    g_pfnPinOwnModule = &PinOwnModule;
    g_bOwnModulePinned = false;
    g_pVCR->Hook_recvfrom = &SystemLikeRecvFrom;
    g_bFilterInChain = false;
    g_bFilterMayBeHeld = false;
  }

  bool Load(bool late = false) {
    char error[128] = "untouched";
    bool ok = g_Quellgate.Load(3, &m_Host, error, sizeof error, late);
    m_Error = error;
    return ok;
  }

  // One receive through the engine's entry, as the engine makes it.
  int Receive(char *buf, int len, sockaddr_in *from, int fromlen) {
    int nFromLen = fromlen;
    return g_pVCR->Hook_recvfrom(5, buf, len, 0,
                                 reinterpret_cast<sockaddr *>(from),
                                 from != nullptr ? &nFromLen : nullptr);
  }
  int ReceiveEmptyFrom(const char *pszAddress) {
    ScriptSender(pszAddress, 0);
    char buf[64];
    sockaddr_in from;
    return Receive(buf, sizeof buf, &from, sizeof from);
  }

  CaptureHost m_Host;
  RecordingCvar m_Cvar;
  RefusingHookService m_Hooks;
  std::string m_Error;
};

// The record that a console service hands a command, made of its head
// alone: what a command may read of it (host/command_args.h).
inline const CCommandArgs &ArgsOf(const CommandArgsHead &head) {
  return *reinterpret_cast<const CCommandArgs *>(&head);
}

// One console invocation as the console service hands it to a command:
// the record's head (host/command_args.h) over texts that this object owns.
class ConsoleInvocation {
 public:
  // `args` holds the command's name first.
  explicit ConsoleInvocation(std::vector<std::string> args)
      : m_Args(std::move(args)) {
    for (const std::string &strArg : m_Args) m_ArgV.push_back(strArg.c_str());
    m_Head.m_nArgC = static_cast<int>(m_ArgV.size());
    m_Head.m_ppszArgV = m_ArgV.data();
  }
  ConsoleInvocation(const ConsoleInvocation &) = delete;
  ConsoleInvocation &operator=(const ConsoleInvocation &) = delete;

  const CCommandArgs &Args() const { return ArgsOf(m_Head); }

 private:
  CommandArgsHead m_Head;
  std::vector<std::string> m_Args;
  std::vector<const char *> m_ArgV;
};

#endif  // QUELLGATE_TESTS_SUPPORT_PLUGIN_FIXTURE_H_
