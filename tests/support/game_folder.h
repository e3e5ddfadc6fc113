// A game folder for one test, under the test's temporary folder and
// removed with the object: files are written or copied into it by their
// path inside it ('/' between the parts), folders made as needed.  Linux
// only (the drivers of both servers run there).
#ifndef QUELLGATE_TESTS_SUPPORT_GAME_FOLDER_H_
#define QUELLGATE_TESTS_SUPPORT_GAME_FOLDER_H_

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

class CGameFolder {
 public:
  CGameFolder() {
    std::string pattern = ::testing::TempDir() + "qgate_game_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    EXPECT_NE(nullptr, mkdtemp(name.data()))
        << pattern << ": " << strerror(errno);
    m_strPath = name.data();
  }
  ~CGameFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_strPath, error);
  }
  CGameFolder(const CGameFolder &) = delete;
  CGameFolder &operator=(const CGameFolder &) = delete;

  // The folder, as this machine names it.
  const std::string &Path() const { return m_strPath; }
  // The file `strRelative` inside it.
  std::string PathOf(const std::string &strRelative) const {
    return m_strPath + "/" + strRelative;
  }

  // Writes `strContents` as the file `strRelative`.
  bool Write(const std::string &strRelative, const std::string &strContents) {
    if (!MakeFolderOf(strRelative)) return false;
    std::ofstream out(PathOf(strRelative), std::ios::binary | std::ios::trunc);
    out << strContents;
    return static_cast<bool>(out);
  }
  // Copies the file `strFrom` to `strRelative`.
  bool Copy(const std::string &strFrom, const std::string &strRelative) {
    if (!MakeFolderOf(strRelative)) return false;
    std::error_code error;
    std::filesystem::copy_file(
        strFrom, PathOf(strRelative),
        std::filesystem::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << strFrom << ": " << error.message();
    return !error;
  }
  // Puts a copy of `strFrom` with one byte more at its end in place of
  // `strRelative` as an upgrade does: written under another name, then
  // moved over it, so that whoever has the old file open keeps it.
  bool ReplaceWithLongerCopy(const std::string &strFrom,
                             const std::string &strRelative) {
    const std::string strNew = strRelative + ".new";
    if (!Copy(strFrom, strNew)) return false;
    {
      std::ofstream out(PathOf(strNew), std::ios::binary | std::ios::app);
      out << '\0';
      if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(PathOf(strNew), PathOf(strRelative), error);
    EXPECT_FALSE(error) << strRelative << ": " << error.message();
    return !error;
  }
  // Makes the folder `strRelative`.
  bool MakeFolder(const std::string &strRelative) {
    std::error_code error;
    std::filesystem::create_directories(PathOf(strRelative), error);
    EXPECT_FALSE(error) << strRelative << ": " << error.message();
    return !error;
  }

 private:
  bool MakeFolderOf(const std::string &strRelative) {
    const size_t nSlash = strRelative.rfind('/');
    return nSlash == std::string::npos ||
           MakeFolder(strRelative.substr(0, nSlash));
  }

  std::string m_strPath;
};

#endif  // QUELLGATE_TESTS_SUPPORT_GAME_FOLDER_H_
