// A --sources-file for qgate-flood, written for one test: the addresses
// one to a line, in a file under the test's temporary folder that goes
// with the object.
#ifndef QUELLGATE_TESTS_SUPPORT_SOURCE_LIST_FILE_H_
#define QUELLGATE_TESTS_SUPPORT_SOURCE_LIST_FILE_H_

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

// The addresses as a --sources-file lists them.
inline std::string SourceLines(const std::vector<uint32_t> &addrs) {
  std::string text;
  for (uint32_t nAddr : addrs) {
    char szLine[20];
    snprintf(szLine, sizeof szLine, "%u.%u.%u.%u\n", nAddr >> 24,
             (nAddr >> 16) & 0xFF, (nAddr >> 8) & 0xFF, nAddr & 0xFF);
    text += szLine;
  }
  return text;
}

// A file under the test's temporary folder holding `text`, removed with
// the object.
class CTempFile {
 public:
  explicit CTempFile(const std::string &text) {
    std::string pattern = ::testing::TempDir() + "qgate_flood_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0) << pattern << ": " << strerror(errno);
    m_Path = name.data();
    if (fd < 0) return;
    EXPECT_EQ(write(fd, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    close(fd);
  }
  ~CTempFile() { unlink(m_Path.c_str()); }
  CTempFile(const CTempFile &) = delete;
  CTempFile &operator=(const CTempFile &) = delete;

  const std::string &Path() const { return m_Path; }

 private:
  std::string m_Path;
};

#endif  // QUELLGATE_TESTS_SUPPORT_SOURCE_LIST_FILE_H_
