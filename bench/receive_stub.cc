#include "bench/receive_stub.h"

// The least host that the filter needs: it swallows what the filter prints
// and offers no services, so the benchmarks stand on the library alone.
#include "hooks/host_handles.h"
#include "host/ISmmAPI.h"
#include "host/sockaddr_in.h"
#include "plugin/attackers.h"
#include "plugin/filter.h"
#include "plugin/module_pin.h"

namespace {

class SilentHost : public SourceMM::ISmmAPI {
 public:
  void *MetaFactory(const char *, int *, SourceMM::PluginId *) override { return nullptr; }
  CreateInterfaceFn GetEngineFactory(bool) override { return nullptr; }
  void *VInterfaceMatch(CreateInterfaceFn, const char *, int) override { return nullptr; }
  // Only Load formats, and the benchmarks install the filter without it.
  size_t Format(char *buffer, size_t maxlength, const char *, ...) override {
    if (maxlength > 0) buffer[0] = '\0';
    return 0;
  }
  bool RegisterConCommandBase(SourceMM::ISmmPlugin *, ConCommandBase *) override { return true; }
  void ConPrint(const char *) override {}
  void ConPrintf(const char *, ...) override {}
};

SilentHost s_Host;
uint32_t s_nFirst = 0, s_nCount = 1, s_nRandom = 1;  // SetSenders

}  // namespace

void SetSenders(uint32_t nFirst, uint32_t nCount, uint32_t nSeed) {
  s_nFirst = nFirst;
  s_nCount = nCount;
  s_nRandom = nSeed;
}

// The sender of the next empty receive.
static uint32_t NextSender() {
  s_nRandom = s_nRandom * 1664525u + 1013904223u;
  return s_nFirst + static_cast<uint32_t>((uint64_t(s_nRandom) * s_nCount) >> 32);
}

// Multiplying by an odd number permutes the residues modulo 2^24.
uint32_t SenderAddress(uint32_t n) {
  return 0x0A000000u | ((n * 0x2C1B3C6Du) & 0xFFFFFFu);
}

void RecordSenders(uint32_t nCount) {
  for (uint32_t n = 0; n < nCount; ++n) {
    uint32_t address = SenderAddress(n);
    RecordAttacker(AddressOctet(address, 1), AddressOctet(address, 2),
                   AddressOctet(address, 3), AddressOctet(address, 4));
  }
}

int StubData(int, char *, int, int, sockaddr *, int *) { return 100; }

int StubEmpty(int, char *, int, int, sockaddr *from, int *fromlen) {
  sockaddr_in *pFrom = reinterpret_cast<sockaddr_in *>(from);
  pFrom->sin_family = AF_INET;
  pFrom->sin_addr.s_addr = htonl(SenderAddress(NextSender()));
  *fromlen = sizeof(sockaddr_in);
  return 0;
}

void InstallFilterOver(RecvFromFn pfn) {
  g_pHostApi = &s_Host;
  // Linked into this program, which is never unloaded or pinned by name.
  g_bOwnModulePinned = true;
  DisableFilter();
  g_pVCR->Hook_recvfrom = pfn;
  if (!EnableFilter()) __builtin_trap();  // never: the pin is taken above
}

void RemoveFilter() {
  DisableFilter();
  ClearAttackers();
}

int CallEntry() {
  char buf[64];
  sockaddr_in from;
  int fromlen = sizeof from;
  return g_pVCR->Hook_recvfrom(3, buf, sizeof buf, 0,
                               reinterpret_cast<sockaddr *>(&from), &fromlen);
}
