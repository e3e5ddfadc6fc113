// Linux forks.  Windows has no fork, so the program runs itself again with
// a filter for the current test and, in QG_RUN_IN_CHILD, the name of the
// one call whose body the child runs; every other RunInChild call in the
// child returns at once.
#include "tests/support/run_in_child.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "gtest/gtest.h"
#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#if QG_WINDOWS

constexpr char kChildVariable[] = "QG_RUN_IN_CHILD";

// "Suite.Test" of the running test.
std::string CurrentTestName() {
  const testing::TestInfo *pInfo =
      testing::UnitTest::GetInstance()->current_test_info();
  return std::string(pInfo->test_suite_name()) + "." + pInfo->name();
}

// "Suite.Test#N" for the Nth RunInChild call of the running test.
std::string NextCallName() {
  static std::string s_Test;
  static int s_nCall = 0;
  std::string test = CurrentTestName();
  if (test != s_Test) {
    s_Test = test;
    s_nCall = 0;
  }
  return test + "#" + std::to_string(s_nCall++);
}

#endif

}  // namespace

void RunInChild(void (*pfnBody)()) {
  fflush(stdout);
  fflush(stderr);
#if QG_WINDOWS
  const std::string call = NextCallName();
  if (const char *pszChild = getenv(kChildVariable)) {
    if (call != pszChild) return;
    pfnBody();
    fflush(stdout);
    fflush(stderr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  char szPath[MAX_PATH];
  DWORD nPath = GetModuleFileNameA(nullptr, szPath, sizeof szPath);
  ASSERT_TRUE(nPath > 0 && nPath < sizeof szPath);
  std::string commandLine = std::string("\"") + szPath +
                            "\" --gtest_filter=" + CurrentTestName();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(SetEnvironmentVariableA(kChildVariable, call.c_str()));
  BOOL bStarted = CreateProcessA(szPath, &commandLine[0], nullptr, nullptr,
                                 FALSE, 0, nullptr, nullptr, &startup,
                                 &process);
  SetEnvironmentVariableA(kChildVariable, nullptr);
  ASSERT_TRUE(bStarted) << "CreateProcess failed: " << GetLastError();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD nExitCode = 1;
  GetExitCodeProcess(process.hProcess, &nExitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(nExitCode, 0u) << "the child's checks failed (above)";
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    pfnBody();
    fflush(stdout);
    fflush(stderr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "the child's checks failed (above)";
#endif
}
