// The system's random source behind the attacker table's keys: each way it
// can fail falls through to the next source, and a key is had whatever
// fails.  On Windows the same cases run against the system's generator
// under Wine.
#include "plugin/system_random.h"

#include <errno.h>
#include <string.h>

#include <ostream>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/system_random_faults.h"

namespace {

class SystemRandomTest : public ::testing::Test {
 protected:
  void TearDown() override { g_SystemRandomCalls = kSystemRandomCalls; }
};

// Eight draws: how many distinct keys they gave, each draw expected to say
// whether its key came from the system.
size_t DistinctKeysOfEightDraws(bool bFromSystem) {
  std::set<std::pair<uint32_t, uint32_t>> keys;
  for (int i = 0; i < 8; ++i) {
    HashKey key;
    EXPECT_EQ(DrawHashKey(&key), bFromSystem);
    keys.insert({key.m_nWords[0], key.m_nWords[1]});
  }
  return keys.size();
}

// The system's own source answers, and two draws differ.
TEST_F(SystemRandomTest, TheSystemsSourceGivesKeysThatDiffer) {
  EXPECT_EQ(DistinctKeysOfEightDraws(true), 8u);
}

// With no source at all, each draw still gives a key of its own, and says
// that it is the weaker kind.
TEST_F(SystemRandomTest, WithoutASourceKeysComeFromWhatVaries) {
  FailSystemRandom();
  EXPECT_EQ(DistinctKeysOfEightDraws(false), 8u);
  unsigned char bytes[8];
  EXPECT_FALSE(ReadSystemRandom(bytes, sizeof bytes));
}

#if !QG_WINDOWS
// A scripted getrandom: answers from a list, one answer a call; a positive
// answer writes that many 0xA5 bytes.
struct Answer {
  long nResult;
  int nErrno;
};
const Answer *g_pAnswers = nullptr;
int g_nCalls = 0;

long ScriptedGetRandom(void *pOut, size_t nBytes, unsigned int nFlags) {
  EXPECT_NE(nFlags & 1u, 0u) << "getrandom must not block";
  const Answer &a = g_pAnswers[g_nCalls++];
  if (a.nResult < 0) {
    errno = a.nErrno;
    return -1;
  }
  size_t n = static_cast<size_t>(a.nResult) < nBytes ? a.nResult : nBytes;
  memset(pOut, 0xA5, n);
  return static_cast<long>(n);
}

struct SourceCase {
  const char *pszName;
  Answer answers[4];      // getrandom's answers, in order
  const char *pszDevice;  // where the fallback reads
  bool bRead;             // whether eight bytes are had
  int nCalls;             // getrandom calls made
};

void PrintTo(const SourceCase &c, std::ostream *pOut) { *pOut << c.pszName; }

class LinuxSourceTest : public SystemRandomTest,
                        public ::testing::WithParamInterface<SourceCase> {};

TEST_P(LinuxSourceTest, EachFailureFallsThroughToTheNextSource) {
  const SourceCase &c = GetParam();
  g_pAnswers = c.answers;
  g_nCalls = 0;
  g_SystemRandomCalls.m_pfnGetRandom = &ScriptedGetRandom;
  g_SystemRandomCalls.m_pszDevice = c.pszDevice;
  unsigned char bytes[8];
  EXPECT_EQ(ReadSystemRandom(bytes, sizeof bytes), c.bRead);
  EXPECT_EQ(g_nCalls, c.nCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LinuxSourceTest,
    ::testing::Values(
        SourceCase{"GetRandomServes", {{8, 0}}, "/nonexistent", true, 1},
        SourceCase{"ShortReadsAreTakenUp", {{3, 0}, {5, 0}}, "/nonexistent", true, 2},
        SourceCase{"InterruptedCallIsMadeAgain", {{-1, EINTR}, {8, 0}}, "/nonexistent", true, 2},
        SourceCase{"NoSuchCallReadsTheDevice", {{-1, ENOSYS}}, "/dev/urandom", true, 1},
        SourceCase{"NoEntropyYetReadsTheDevice", {{-1, EAGAIN}}, "/dev/urandom", true, 1},
        SourceCase{"ForbiddenCallReadsTheDevice", {{-1, EPERM}}, "/dev/urandom", true, 1},
        SourceCase{"NoDevice", {{-1, ENOSYS}}, "/nonexistent", false, 1},
        SourceCase{"DeviceRunsDry", {{-1, ENOSYS}}, "/dev/null", false, 1},
        SourceCase{"CallStopsGivingThenDevice", {{4, 0}, {0, 0}}, "/dev/urandom", true, 2}),
    CaseName());
#endif

}  // namespace
