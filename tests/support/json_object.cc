// The JSON reader: a small recursive descent over what the tools print,
// which fails on anything it does not know rather than guess.
#include "tests/support/json_object.h"

#include <ctype.h>

namespace qgtest {

namespace {

// The members of the object at `*pPos`, each named `prefix` + its key.
bool ParseMembers(const std::string &text, size_t *pPos,
                  const std::string &prefix, JsonMembers *pOut) {
  // i aliases *pPos, so a recursive call for a nested object leaves this loop's position just past
  // that object's closing brace.
  size_t &i = *pPos;
  auto Skip = [&] {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
      ++i;
  };
  auto ReadString = [&](std::string *pValue) {
    if (i >= text.size() || text[i] != '"') return false;
    // The next quote ends the string, so no escapes are read.
    size_t nEnd = text.find('"', i + 1);
    if (nEnd == std::string::npos) return false;
    *pValue = text.substr(i + 1, nEnd - i - 1);
    i = nEnd + 1;
    return true;
  };
  Skip();
  if (i >= text.size() || text[i] != '{') return false;
  ++i;
  Skip();
  // An empty object returns at once and adds no members.
  if (i < text.size() && text[i] == '}') return ++i, true;
  for (;;) {
    Skip();
    std::string key;
    if (!ReadString(&key)) return false;
    Skip();
    if (i >= text.size() || text[i++] != ':') return false;
    Skip();
    if (i >= text.size()) return false;
    if (text[i] == '{') {
      (*pOut)[prefix + key] = "{}";
      if (!ParseMembers(text, pPos, prefix + key + ".", pOut))
        return false;
    } else if (text[i] == '"') {
      std::string value;
      if (!ReadString(&value)) return false;
      (*pOut)[prefix + key] = value;
    } else {
      // A number, true, false or null runs up to the next comma or closing brace; finding neither,
      // or nothing before it, fails.
      size_t nEnd = text.find_first_of(",}", i);
      if (nEnd == std::string::npos || nEnd == i) return false;
      (*pOut)[prefix + key] = text.substr(i, nEnd - i);
      // i stays on the delimiter so that the shared ',' or '}' check below consumes it.
      i = nEnd;
    }
    Skip();
    if (i >= text.size()) return false;
    if (text[i] == '}') return ++i, true;
    if (text[i++] != ',') return false;
  }
}

}  // namespace

bool ParseJsonObject(const std::string &strText, size_t *pPos,
                     JsonMembers *pMembers) {
  return ParseMembers(strText, pPos, "", pMembers);
}

bool ParseJsonLine(const std::string &strText, JsonMembers *pMembers) {
  size_t nPos = 0;
  // Only exactly "\n" may follow the object: "{\"a\":1}\n" passes, while a missing newline or a
  // trailing blank fails.
  return ParseJsonObject(strText, &nPos, pMembers) &&
         strText.compare(nPos, std::string::npos, "\n") == 0;
}

}  // namespace qgtest
