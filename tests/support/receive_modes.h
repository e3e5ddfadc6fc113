// The emulated server's three receive modes, for a test that runs in each:
// the main thread's ticks, a polling network thread that the plugin host
// parks around loads and unloads, and a thread that blocks inside the
// receive entry and is never parked.
#ifndef QUELLGATE_TESTS_SUPPORT_RECEIVE_MODES_H_
#define QUELLGATE_TESTS_SUPPORT_RECEIVE_MODES_H_

#include <ostream>
#include <string>
#include <vector>

struct ServerReceiveMode {
  const char *pszName;    // for the test's name
  const char *pszOption;  // qgate-server's option; null for the main thread
  // The server's option list with this mode's option added.
  std::vector<std::string> With(std::vector<std::string> args) const {
    if (pszOption != nullptr) args.push_back(pszOption);
    return args;
  }
  bool OnMainThread() const { return pszOption == nullptr; }
};

inline void PrintTo(const ServerReceiveMode &mode, std::ostream *pStream) {
  *pStream << mode.pszName;
}

constexpr ServerReceiveMode kMainThreadReceives = {"MainThread", nullptr};
constexpr ServerReceiveMode kNetThreadReceives = {"NetThread", "--net-thread"};
constexpr ServerReceiveMode kBlockingThreadReceives = {"BlockingThread",
                                                       "--blocking-thread"};
constexpr ServerReceiveMode kServerReceiveModes[] = {
    kMainThreadReceives, kNetThreadReceives, kBlockingThreadReceives};

#endif  // QUELLGATE_TESTS_SUPPORT_RECEIVE_MODES_H_
