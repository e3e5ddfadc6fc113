// A capture host and a scripted receive entry for driving the plugin core
// in-process: the host records everything printed, and the receive entry
// answers whatever the test scripts, with the sender it names.
#ifndef QUELLGATE_TESTS_SUPPORT_PLUGIN_FIXTURE_H_
#define QUELLGATE_TESTS_SUPPORT_PLUGIN_FIXTURE_H_

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "host/ISmmAPI.h"
#include "host/ISourceHook.h"
#include "host/sockaddr_in.h"
#include "host/tier0.h"
#include "tests/support/console_test_cvar.h"
#include "tests/support/hook_services.h"

class CaptureHost : public SourceMM::ISmmAPI {
 public:
  void *m_pHookService = nullptr;
  void *m_pConsoleService = nullptr;
  std::string m_Output;
  int m_nRegistrations = 0;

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
  void ConPrint(const char *str) override { m_Output += str; }
  void ConPrintf(const char *fmt, ...) override {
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

#endif  // QUELLGATE_TESTS_SUPPORT_PLUGIN_FIXTURE_H_
