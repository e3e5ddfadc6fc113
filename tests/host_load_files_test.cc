// The host's load files as text: the form the archives install, the
// variations the format allows, and each way a file stops making sense,
// with the line that says where.
#include <string>

#include "emu/host/load_files.h"
#include "gtest/gtest.h"
#include "tests/support/case_name.h"

namespace {

// One parse case: a non-null pszFile means the text must be accepted and name that plugin; a null
// pszFile means it must be refused with exactly the pszWhy reason.
struct LoadFileCase {
  const char *pszName;
  const char *pszText;
  const char *pszFile;  // the plugin named, or null when refused
  const char *pszWhy;   // the reason, when refused
};

const LoadFileCase kLoadFileCases[] = {
    {"AsShipped",
     "\"Metamod Plugin\"\n{\n\t\"alias\"\t\"quellgate\"\n"
     "\t\"file\"\t\"addons/quellgate/bin/quellgate_mm\"\n}\n",
     "addons/quellgate/bin/quellgate_mm", nullptr},
    {"WindowsLineEnds",
     "\"Metamod Plugin\"\r\n{\r\n\t\"file\"\t\"addons/x/bin/x\"\r\n}\r\n",
     "addons/x/bin/x", nullptr},
    {"BareWordsCommentsAndOneLine",
     "// the plugin\nPlugin { file addons/x/bin/x // here\n }",
     "addons/x/bin/x", nullptr},
    {"KeyInAnyCase", "\"P\" { \"FILE\" \"a/b\" }", "a/b", nullptr},
    // Only the outer block names the plugin; an inner block is skipped.
    {"InnerBlockSkipped",
     "\"P\" { \"extra\" { \"file\" \"not/this\" \"deeper\" { } }"
     " \"file\" \"a/b\" }",
     "a/b", nullptr},
    {"Empty", "", nullptr, "empty: no block"},
    {"OnlyAComment", "// nothing\n", nullptr, "empty: no block"},
    {"NoName", "{ \"file\" \"a\" }", nullptr,
     "line 1: the block's name expected"},
    {"NoOpeningBrace", "\"P\"\n\"file\" \"a\"\n}", nullptr,
     "line 2: \"{\" expected after \"P\""},
    {"NoClosingBrace", "\"P\"\n{\n\t\"file\"\t\"a\"\n", nullptr,
     "line 4: \"}\" missing at the end"},
    {"InnerBlockNotClosed", "\"P\" {\n\"x\" {\n\"file\" \"a\"\n}\n", nullptr,
     "line 5: \"}\" missing at the end"},
    {"QuoteNotClosed", "\"P\"\n{\n\t\"file\"\t\"a/b\n}\n", nullptr,
     "line 3: a quoted text does not end on its line"},
    {"KeyWithoutValue", "\"P\" {\n\"file\"\n}", nullptr,
     "line 3: a value expected after \"file\""},
    {"BraceForAKey", "\"P\" {\n{\n}", nullptr, "line 2: a key expected"},
    {"MoreAfterTheBlock", "\"P\" { \"file\" \"a\" }\n\"Q\" { }", nullptr,
     "line 2: more after the block's end"},
    {"NoFile", "\"P\" { \"alias\" \"quellgate\" }", nullptr,
     "no \"file\" in the block"},
    {"FileEmpty", "\"P\" { \"file\" \"\" }", nullptr, "\"file\" is empty"},
    {"FileTwice", "\"P\" {\n\"file\" \"a\"\n\"File\" \"b\"\n}", nullptr,
     "line 3: a second \"file\""},
};

class LoadFileTest : public ::testing::TestWithParam<LoadFileCase> {};

TEST_P(LoadFileTest, NamesThePluginOrSaysWhere) {
  const LoadFileCase &c = GetParam();
  std::string strFile;
  std::string strWhy;
  // Only one of the two strings is expected to be filled, depending on the result; the other stays
  // as a diagnostic for the assertions below.
  const bool bRead = ParseLoadFile(c.pszText, &strFile, &strWhy);
  // The branch is chosen by pszFile alone, so pszWhy is never checked for an accepted case.
  if (c.pszFile != nullptr) {
    // On a wrong refusal the parser's reason is printed, which points at the offending line.
    ASSERT_TRUE(bRead) << strWhy;
    EXPECT_EQ(c.pszFile, strFile);
  } else {
    // On a wrong acceptance the plugin path it picked is printed instead.
    ASSERT_FALSE(bRead) << strFile;
    EXPECT_EQ(c.pszWhy, strWhy);
  }
}

// Each table entry becomes its own test instance, so one failing text does not hide the others.
INSTANTIATE_TEST_SUITE_P(Cases, LoadFileTest,
                         ::testing::ValuesIn(kLoadFileCases), CaseName());

}  // namespace
