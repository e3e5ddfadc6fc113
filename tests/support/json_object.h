// The one reader of the JSON that the tools print (qgate-flood's --json
// summary): an object read flat, member by member.  Enough for objects
// whose values are numbers, true, false, null, strings without escapes and
// nested objects; no arrays.
#ifndef QUELLGATE_TESTS_SUPPORT_JSON_OBJECT_H_
#define QUELLGATE_TESTS_SUPPORT_JSON_OBJECT_H_

#include <stddef.h>

#include <map>
#include <string>

namespace qgtest {

// "key" -> the value's text: a string without its quotes; a number, true,
// false or null as written; a nested object as "{}", with its members as
// "outer.inner".
typedef std::map<std::string, std::string> JsonMembers;

// Reads the object that begins at `*pPos` (after blanks) into `*pMembers`
// and moves `*pPos` past it.  False on anything malformed.
bool ParseJsonObject(const std::string &strText, size_t *pPos,
                     JsonMembers *pMembers);

// Reads `strText` as exactly one object on one line, ended by "\n".
bool ParseJsonLine(const std::string &strText, JsonMembers *pMembers);

}  // namespace qgtest

#endif  // QUELLGATE_TESTS_SUPPORT_JSON_OBJECT_H_
