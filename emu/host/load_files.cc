/*
 * Finds the plugin load files in the load-file folder under the game directory, reads each one
 * with a size limit, and loads the plugin that it names. CTokenizer cuts a file's text into quoted
 * or bare texts and braces, and counts lines as it goes. ParseLoadFile then expects one named
 * block that holds exactly one top-level "file" key. That path is resolved against the game
 * directory and given to the host's LoadPlugin. Each failure is printed with its reason, and the
 * next file is tried.
 */
#include "emu/host/load_files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "emu/platform/folder.h"

// This folder is relative to the game directory.
const char kLoadFileFolder[] = "addons/metamod";

namespace {

const char kLoadFileEnding[] = ".vdf";

// A load file names one plugin in a few lines; anything far larger is
// something else, and is not read into memory whole.
constexpr size_t kMaxLoadFileSize = 1 << 20;

// A kBad token carries its reason in m_strText. m_nLine is the 1-based line on which the token
// starts.
struct Token {
  enum Kind { kText, kOpen, kClose, kEnd, kBad } m_eKind;
  std::string m_strText;
  int m_nLine;
};

// Cuts a load file into texts and braces, counting lines for the reasons.
class CTokenizer {
 public:
  // The tokenizer holds only a reference, so the text must outlive it.
  explicit CTokenizer(const std::string &strText) : m_strText(strText) {}

  Token Next() {
    SkipBlanksAndComments();
    const int nLine = m_nLine;
    if (m_nPos >= m_strText.size()) return Token{Token::kEnd, "", nLine};
    const char c = m_strText[m_nPos];
    if (c == '{' || c == '}') {
      ++m_nPos;
      return Token{c == '{' ? Token::kOpen : Token::kClose, "", nLine};
    }
    if (c == '"') {
      const size_t nStart = ++m_nPos;
      // A quoted text ends at the next quote and may not cross a line. A backslash has no special
      // meaning inside it.
      const size_t nEnd = m_strText.find_first_of("\"\n", nStart);
      if (nEnd == std::string::npos || m_strText[nEnd] != '"') {
        return Token{Token::kBad, "a quoted text does not end on its line",
                     nLine};
      }
      m_nPos = nEnd + 1;
      return Token{Token::kText, m_strText.substr(nStart, nEnd - nStart),
                   nLine};
    }
    const size_t nStart = m_nPos;
    // A bare text stops at a blank, a quote or a brace, so `file"x"` gives "file" and then "x". It
    // is never empty, because its first character is none of these.
    const size_t nEnd = m_strText.find_first_of(" \t\r\n\"{}", nStart);
    m_nPos = nEnd == std::string::npos ? m_strText.size() : nEnd;
    return Token{Token::kText, m_strText.substr(nStart, m_nPos - nStart),
                 nLine};
  }

 private:
  void SkipBlanksAndComments() {
    while (m_nPos < m_strText.size()) {
      const char c = m_strText[m_nPos];
      if (c == '\n') {
        ++m_nLine;
        ++m_nPos;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++m_nPos;
      } else if (m_strText.compare(m_nPos, 2, "//") == 0) {
        // The newline is left in place so that the next pass counts it. Texts never contain a
        // newline, so every line is counted here.
        m_nPos = m_strText.find('\n', m_nPos);
        if (m_nPos == std::string::npos) m_nPos = m_strText.size();
      } else {
        break;
      }
    }
  }

  const std::string &m_strText;
  size_t m_nPos = 0;
  int m_nLine = 1;
};

bool Refuse(const Token &token, const std::string &strWhat,
            std::string *pWhy) {
  *pWhy = "line " + std::to_string(token.m_nLine) + ": " +
          (token.m_eKind == Token::kBad ? token.m_strText : strWhat);
  return false;
}

bool EndsWithNoCase(const std::string &strText, const char *pszEnding) {
  const size_t nEnding = strlen(pszEnding);
  // The comparison is strictly greater, so a name made of the ending alone is not taken.
  return strText.size() > nEnding &&
         strcasecmp(strText.c_str() + strText.size() - nEnding, pszEnding) ==
             0;
}

// The whole file at `strPath`, or false and the system's reason.
bool ReadSmallFile(const std::string &strPath, std::string *pText,
                   std::string *pWhy) {
  FILE *pFile = fopen(strPath.c_str(), "rb");
  if (pFile == nullptr) {
    *pWhy = strerror(errno);
    return false;
  }
  char szChunk[4096];
  size_t n;
  while ((n = fread(szChunk, 1, sizeof szChunk, pFile)) > 0 &&
         pText->size() <= kMaxLoadFileSize) {
    pText->append(szChunk, n);
  }
  const bool bFailed = ferror(pFile) != 0;
  // errno is saved before fclose, which may change it.
  const int nError = errno;
  fclose(pFile);
  if (bFailed) {
    *pWhy = strerror(nError);
    return false;
  }
  if (pText->size() > kMaxLoadFileSize) {
    *pWhy = "larger than " + std::to_string(kMaxLoadFileSize) +
            " bytes: not a load file";
    return false;
  }
  return true;
}

}  // namespace

bool ParseLoadFile(const std::string &strText, std::string *pFile,
                   std::string *pWhy) {
  CTokenizer tokens(strText);
  Token name = tokens.Next();
  if (name.m_eKind == Token::kEnd) {
    *pWhy = "empty: no block";
    return false;
  }
  if (name.m_eKind != Token::kText) {
    return Refuse(name, "the block's name expected", pWhy);
  }
  Token open = tokens.Next();
  if (open.m_eKind != Token::kOpen) {
    return Refuse(open, "\"{\" expected after \"" + name.m_strText + "\"",
                  pWhy);
  }
  bool bFound = false;
  // Blocks inside the outer one are read only to find their ends.
  for (int nDepth = 1; nDepth > 0;) {
    Token key = tokens.Next();
    if (key.m_eKind == Token::kClose) {
      --nDepth;
      continue;
    }
    if (key.m_eKind == Token::kEnd) {
      return Refuse(key, "\"}\" missing at the end", pWhy);
    }
    if (key.m_eKind != Token::kText) return Refuse(key, "a key expected", pWhy);
    Token value = tokens.Next();
    if (value.m_eKind == Token::kOpen) {
      ++nDepth;
    } else if (value.m_eKind != Token::kText) {
      return Refuse(value, "a value expected after \"" + key.m_strText + "\"",
                    pWhy);
    } else if (nDepth == 1 && strcasecmp(key.m_strText.c_str(), "file") == 0) {
      if (bFound) return Refuse(key, "a second \"file\"", pWhy);
      bFound = true;
      *pFile = value.m_strText;
    }
  }
  // Anything after the outer block's '}' other than comments and blanks is refused.
  Token after = tokens.Next();
  if (after.m_eKind != Token::kEnd) {
    return Refuse(after, "more after the block's end", pWhy);
  }
  if (!bFound) {
    *pWhy = "no \"file\" in the block";
    return false;
  }
  if (pFile->empty()) {
    *pWhy = "\"file\" is empty";
    return false;
  }
  return true;
}

int LoadGameFolderPlugins(CPluginHost *pHost, const std::string &strGameDir) {
  const std::string strFolder = QgPathInFolder(strGameDir, kLoadFileFolder);
  std::vector<std::string> names;
  std::string strWhy;
  if (!QgListFolder(strFolder, &names, &strWhy)) {
    pHost->ConPrintf("No load files in %s: %s\n", strFolder.c_str(),
                     strWhy.c_str());
    return 0;
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string &strName) {
                               return !EndsWithNoCase(strName,
                                                      kLoadFileEnding);
                             }),
              names.end());
  if (names.empty()) {
    pHost->ConPrintf("No load files in %s: no file ends in %s\n",
                     strFolder.c_str(), kLoadFileEnding);
    return 0;
  }
  // The system lists a folder in an order of its own.
  std::sort(names.begin(), names.end());
  int nLoaded = 0;
  for (const std::string &strName : names) {
    const std::string strLoadFile = QgPathInFolder(strFolder, strName);
    std::string strText;
    std::string strFile;
    // strWhy is shared across files, and each failure overwrites it before it is printed.
    if (!ReadSmallFile(strLoadFile, &strText, &strWhy) ||
        !ParseLoadFile(strText, &strFile, &strWhy)) {
      pHost->ConPrintf("Failed to read load file %s: %s\n",
                       strLoadFile.c_str(), strWhy.c_str());
      continue;
    }
    // The plugin path is resolved against the game directory, not the load-file folder.
    const std::string strPlugin = QgPathInFolder(strGameDir, strFile);
    // Only a non-zero answer from LoadPlugin counts as loaded.
    if (pHost->LoadPlugin(strPlugin.c_str(), false) != 0) ++nLoaded;
  }
  return nLoaded;
}
