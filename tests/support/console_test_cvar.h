// A console service for tests: records what the framework hands it.
#ifndef QUELLGATE_TESTS_SUPPORT_CONSOLE_TEST_CVAR_H_
#define QUELLGATE_TESTS_SUPPORT_CONSOLE_TEST_CVAR_H_

#include <map>
#include <string>
#include <vector>

#include "tests/support/null_cvar.h"

class RecordingCvar : public NullCvar {
 public:
  struct Broadcast {
    ConVar *m_pVar;
    std::string m_OldValue;
    float m_flOldValue;
  };

  explicit RecordingCvar(int nModuleId = 42) : m_nModuleId(nModuleId) {}

  int AllocateDLLIdentifier() override {
    ++m_nIdentifierCalls;
    return m_nModuleId;
  }
  void RegisterConCommand(ConCommandBase *pCommandBase) override {
    m_Registered.push_back(pCommandBase);
  }
  // Answers from m_Held alone: the objects that another module registered.
  ConCommandBase *FindCommandBase(const char *name) override {
    auto it = m_Held.find(name);
    return it != m_Held.end() ? it->second : nullptr;
  }
  void CallGlobalChangeCallbacks(ConVar *var, const char *pOldValue,
                                 float flOldValue) override {
    ++m_nBroadcastCalls;
    if (m_bRecord) {
      m_Broadcasts.push_back(Broadcast{var, pOldValue, flOldValue});
    }
    if (m_pOnBroadcast != nullptr) m_pOnBroadcast(var);
  }

  int m_nModuleId;
  int m_nIdentifierCalls = 0;
  std::vector<ConCommandBase *> m_Registered;
  // What FindCommandBase answers for a name: an object that the test says
  // another module holds in the console service.  Only its address is
  // handed on, so it may be any object.
  std::map<std::string, ConCommandBase *> m_Held;
  std::vector<Broadcast> m_Broadcasts;
  int m_nBroadcastCalls = 0;
  // False: broadcasts are only counted, with no allocation, for a test
  // that makes allocations fail across them.
  bool m_bRecord = true;
  void (*m_pOnBroadcast)(ConVar *var) = nullptr;
};

#endif  // QUELLGATE_TESTS_SUPPORT_CONSOLE_TEST_CVAR_H_
