// The emulated platform's system layer, on every target: console lines
// from a pipe without blocking (a reader thread on Windows), the network
// thread's wake-up, modules found beside the program, and the system's words
// for its errors.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "emu/platform/error_text.h"
#include "emu/platform/library.h"
#include "emu/platform/sockets.h"
#include "emu/platform/wakeup.h"
#include "emu/server/line_reader.h"
#include "gtest/gtest.h"
#include "tests/support/case_name.h"
#include "tests/support/modules.h"
#include "tests/support/pipe.h"

namespace {

using std::chrono::milliseconds;

// What the reader handed over, one text per line: the line itself, or
// "<refused>".  A long line is shown by its start and its size, so that a
// failure prints a readable list.
std::string Describe(const CLineReader::Line &line) {
  if (line.m_bRefused) return "<refused>";
  if (line.m_strText.size() <= 64) return line.m_strText;
  return line.m_strText.substr(0, 16) + "...<" +
         std::to_string(line.m_strText.size()) + " bytes>";
}

// Reads lines until the input ends; bounded, in case it never does.
std::vector<std::string> ReadToEnd(CLineReader *pReader) {
  std::vector<CLineReader::Line> lines;
  for (int i = 0; i < 20000 && !pReader->AtEnd(); ++i) {
    pReader->ReadWaitingLines(&lines);
    if (!pReader->AtEnd()) std::this_thread::sleep_for(milliseconds(1));
  }
  std::vector<std::string> described;
  for (const CLineReader::Line &line : lines) described.push_back(Describe(line));
  return described;
}

TEST(LineReaderTest, TakesLinesAsTheyComeAndTheLastOneAtTheEnd) {
  CTestPipe pipe;
  ASSERT_TRUE(pipe.IsOpen());
  CLineReader reader(pipe.ReadEnd());
  std::vector<CLineReader::Line> lines;
  reader.ReadWaitingLines(&lines);  // nothing written yet: never blocks
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(reader.AtEnd());

  ASSERT_TRUE(pipe.Write("first\nsecond\r\n\nthi"));
  ASSERT_TRUE(pipe.Write("rd\nunterminated"));
  pipe.CloseWriteEnd();
  EXPECT_EQ((std::vector<std::string>{"first", "second", "", "third",
                                      "unterminated"}),
            ReadToEnd(&reader));
  EXPECT_TRUE(reader.AtEnd());
  reader.ReadWaitingLines(&lines);
  EXPECT_TRUE(lines.empty());
}

// Lines at and past the limit.  Each piece is one write, from a thread of
// its own: a pipe holds far less than a line at the limit.
struct LongLineCase {
  const char *pszName;
  std::vector<std::string> pieces;
  std::vector<std::string> expected;  // as Describe shows them
};

const std::string kAtLimit(kMaxConsoleLine, 'x');
const std::string kOneOver(kMaxConsoleLine + 1, 'x');
const std::string kAtLimitShown = Describe({kAtLimit, false});

// `nPieces` writes of `nSize` bytes of 'x'.
std::vector<std::string> Pieces(size_t nPieces, size_t nSize) {
  return std::vector<std::string>(nPieces, std::string(nSize, 'x'));
}
std::vector<std::string> operator+(std::vector<std::string> first,
                                   const std::vector<std::string> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const LongLineCase kLongLineCases[] = {
    {"AtTheLimit", {kAtLimit + "\n"}, {kAtLimitShown}},
    {"AtTheLimitWithCarriageReturn", {kAtLimit + "\r\n"}, {kAtLimitShown}},
    // The "\r" alone does not make the line over-long before its "\n".
    {"AtTheLimitWithItsEndSplit", {kAtLimit + "\r", "\n"}, {kAtLimitShown}},
    {"OneOver", {kOneOver + "\n"}, {"<refused>"}},
    {"OneOverWithCarriageReturn", {kOneOver + "\r\n"}, {"<refused>"}},
    // A command hidden at the end of an over-long line never runs; the
    // next line does.
    {"OverThenALineThatRuns",
     {"echo " + kAtLimit + "qgat_enable 0\n" + "echo after\n"},
     {"<refused>", "echo after"}},
    {"LinesAroundIt",
     {"first\n" + kOneOver + "\nlast\n"},
     {"first", "<refused>", "last"}},
    // Three times the limit in 4000-byte writes: one refusal, and the rest
    // dropped up to the line's end.
    {"SplitAcrossManyReads",
     Pieces(3 * kMaxConsoleLine / 4000, 4000) + std::vector<std::string>{
                                                   "\nnext\n"},
     {"<refused>", "next"}},
    {"TwoInARow", {kOneOver + "\n" + kOneOver + "\n"},
     {"<refused>", "<refused>"}},
    {"UnterminatedAtTheEnd", {kOneOver}, {"<refused>"}},
    // At the end of input a last "\r" is text: one byte over.
    {"UnterminatedAtTheEndWithCarriageReturn", {kAtLimit + "\r"},
     {"<refused>"}},
};

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLineTest, IsRefusedWholeAndOnce) {
  CTestPipe pipe;
  ASSERT_TRUE(pipe.IsOpen());
  CLineReader reader(pipe.ReadEnd());
  bool bWritten = true;
  std::thread writer([&] {
    for (const std::string &strPiece : GetParam().pieces) {
      bWritten = bWritten && pipe.Write(strPiece);
    }
    pipe.CloseWriteEnd();
  });
  const std::vector<std::string> lines = ReadToEnd(&reader);
  writer.join();
  EXPECT_TRUE(bWritten);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(GetParam().expected, lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongLineTest,
                         ::testing::ValuesIn(kLongLineCases), CaseName());

class WakeupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(QgStartSockets(&strError)) << strError;
    ASSERT_TRUE(m_Wakeup.Open(&strError)) << strError;
    m_Socket = QgOpenUdpSocket();
    ASSERT_NE(kQgInvalidSocket, m_Socket);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(m_Socket, reinterpret_cast<sockaddr *>(&addr),
                      sizeof addr));
    QgSockLen nLen = sizeof m_Address;
    ASSERT_EQ(0, getsockname(m_Socket, reinterpret_cast<sockaddr *>(&m_Address),
                             &nLen));
  }
  void TearDown() override { QgCloseSocket(m_Socket); }

  // Whether a wait on the idle socket ends well before its long timeout:
  // what a missed wake-up or readiness would cost is the whole timeout.
  bool WaitEndsEarly() {
    auto start = std::chrono::steady_clock::now();
    m_Wakeup.WaitReadable(m_Socket, 60000);
    return std::chrono::steady_clock::now() - start < std::chrono::seconds(30);
  }

  CWakeup m_Wakeup;
  QgSocket m_Socket = kQgInvalidSocket;
  sockaddr_in m_Address;
};

TEST_F(WakeupTest, ASignalEndsTheWaitAndIsUsedUp) {
  m_Wakeup.Signal();
  EXPECT_TRUE(WaitEndsEarly());
  // Signalled from another thread while the wait runs.
  std::thread signaller([this] {
    std::this_thread::sleep_for(milliseconds(50));
    m_Wakeup.Signal();
  });
  EXPECT_TRUE(WaitEndsEarly());
  signaller.join();
  // Used up: with nothing readable and no signal left, a wait lasts its
  // timeout (a lower bound, which no load on the machine can break).
  char c;
  EXPECT_EQ(-1, QgRecvFrom(m_Socket, &c, 1, 0, nullptr, nullptr));
  auto start = std::chrono::steady_clock::now();
  m_Wakeup.WaitReadable(m_Socket, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
}

TEST_F(WakeupTest, AReadableSocketEndsTheWait) {
  QgSocket sender = QgOpenUdpSocket();
  ASSERT_NE(kQgInvalidSocket, sender);
  ASSERT_EQ(0, QgSendTo(sender, "", 0,
                        reinterpret_cast<const sockaddr *>(&m_Address),
                        sizeof m_Address));
  EXPECT_TRUE(WaitEndsEarly());
  char szBuffer[8];
  EXPECT_EQ(0, QgRecvFrom(m_Socket, szBuffer, sizeof szBuffer, 0, nullptr,
                          nullptr));  // the empty datagram
  QgCloseSocket(sender);
}

TEST(LibraryTest, ABareNameIsLookedForBesideTheProgram) {
  std::string strPath =
      QgResolveBesideProgram("quellgate_mm" QG_LIBRARY_SUFFIX);
  EXPECT_NE(std::string::npos, strPath.find("quellgate_mm" QG_LIBRARY_SUFFIX));
  EXPECT_GT(strPath.size(), strlen("quellgate_mm" QG_LIBRARY_SUFFIX));
  EXPECT_EQ("some/folder/x" QG_LIBRARY_SUFFIX,
            QgResolveBesideProgram("some/folder/x" QG_LIBRARY_SUFFIX));

  std::string strError;
  QgLibrary hLibrary = QgOpenLibrary(strPath.c_str(), &strError);
  ASSERT_NE(nullptr, hLibrary) << strError;
  EXPECT_NE(nullptr, QgFindSymbol(hLibrary, "CreateInterface"));
  EXPECT_EQ(nullptr, QgFindSymbol(hLibrary, "NoSuchExport"));
  EXPECT_EQ(hLibrary, FindLoadedModule(strPath));
  QgCloseLibrary(hLibrary);
  EXPECT_EQ(nullptr, FindLoadedModule(strPath));

  std::string strMissing = QgResolveBesideProgram("no_such_module.bin");
  EXPECT_EQ(nullptr, QgOpenLibrary(strMissing.c_str(), &strError));
  EXPECT_NE(std::string::npos, strError.find("no_such_module.bin")) << strError;
}

// Words, as the system gives them (or, for a sockets code the system has
// none for, the BSD error's): never a bare code, never a line end.
void ExpectWords(const std::string &strText) {
  EXPECT_FALSE(strText.empty());
  EXPECT_NE(0u, strText.find("error ")) << strText;
  EXPECT_EQ(std::string::npos, strText.find_first_of("\r\n")) << strText;
}

// A second socket on a bound address: the error the server's bind meets
// when its port is taken.
TEST(ErrorTextTest, ABindConflictIsReportedInWords) {
  std::string strError;
  ASSERT_TRUE(QgStartSockets(&strError)) << strError;
  QgSocket first = QgOpenUdpSocket();
  QgSocket second = QgOpenUdpSocket();
  ASSERT_NE(kQgInvalidSocket, first);
  ASSERT_NE(kQgInvalidSocket, second);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(first, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
  QgSockLen nLen = sizeof addr;
  ASSERT_EQ(0, getsockname(first, reinterpret_cast<sockaddr *>(&addr), &nLen));
  ASSERT_NE(0, bind(second, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
  ExpectWords(QgErrorText(QgLastSocketError()));
  QgCloseSocket(second);
  QgCloseSocket(first);
}

// A file that exists but is no module: the reason names the file.
TEST(ErrorTextTest, AFileThatIsNoModuleIsReportedAsThere) {
  const std::string strPath = QgResolveBesideProgram("not_a_module.txt");
  FILE *pFile = fopen(strPath.c_str(), "wb");
  ASSERT_NE(nullptr, pFile);
  fputs("not a module\n", pFile);
  fclose(pFile);
  std::string strError;
  EXPECT_EQ(nullptr, QgOpenLibrary(strPath.c_str(), &strError));
  ExpectWords(strError);
  EXPECT_NE(std::string::npos, strError.find("not_a_module.txt")) << strError;
  remove(strPath.c_str());
}

// A path gets the module ending only when its last component has none.
struct EndingCase {
  const char *pszName;
  const char *pszPath;
  std::string strExpected;
};

const EndingCase kEndingCases[] = {
    {"bare_name", "quellgate_mm", "quellgate_mm" QG_LIBRARY_SUFFIX},
    {"load_file_path", "addons/quellgate/bin/quellgate_mm",
     "addons/quellgate/bin/quellgate_mm" QG_LIBRARY_SUFFIX},
    {"dotted_folder", "addons.v2/bin/quellgate_mm",
     "addons.v2/bin/quellgate_mm" QG_LIBRARY_SUFFIX},
    {"has_the_ending", "bin/quellgate_mm" QG_LIBRARY_SUFFIX,
     "bin/quellgate_mm" QG_LIBRARY_SUFFIX},
    {"has_another_ending", "bin/quellgate_mm.bin", "bin/quellgate_mm.bin"},
    {"absolute", "/opt/game/quellgate_mm",
     "/opt/game/quellgate_mm" QG_LIBRARY_SUFFIX},
};

class LibraryEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(LibraryEndingTest, AddsTheEndingOnlyWhenTheNameHasNone) {
  EXPECT_EQ(GetParam().strExpected, QgWithLibraryEnding(GetParam().pszPath));
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryEndingTest,
                         ::testing::ValuesIn(kEndingCases), CaseName());

}  // namespace
