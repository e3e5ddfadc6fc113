// Console variables: the three value forms, bounds, notifications, the
// value buffer, and the placeholder variable.
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/convar.h"
#include "gtest/gtest.h"
#include "tests/support/case_name.h"
#include "tests/support/console_test_cvar.h"

namespace {

// Both receivers of a change, in the order they ran.
struct Notification {
  // Tells which receiver wrote the entry: kOwnCallback comes from the variable's own change
  // function, kBroadcast from the hook that SetUp installs on the recording console service.
  enum Source { kOwnCallback, kBroadcast } m_Source;
  const void *m_pVar;
  std::string m_OldValue;
  float m_flOldValue;
};
// Shared by both receivers and emptied in each SetUp. Entries stay in call order, so a test can
// check that the own callback ran before the broadcast.
std::vector<Notification> s_Log;

// Copies the old text into a std::string at the moment of the call, so later rewrites of the
// variable's buffer cannot change what was logged.
void OwnCallback(IConVar *var, const char *pOldValue, float flOldValue) {
  s_Log.push_back(
      Notification{Notification::kOwnCallback, var, pOldValue, flOldValue});
}

// A variable whose protected operations and fields the tests may reach.
// Never listed: these tests do not run a registration walk.
class TestConVar : public ConVar {
 public:
  // Always adds FCVAR_UNREGISTERED, so no registration walk ever lists the variable. Most tests
  // pass "unused" and then replace the default through SetUpWith.
  explicit TestConVar(const char *pszDefault, int nFlags = 0)
      : ConVar("test_var", pszDefault, nFlags | FCVAR_UNREGISTERED,
               "help") {}

  // Calls the protected SetUpVariable again on a variable that already exists. This sets a new
  // default, bounds and change function, and resets the stored value to the new default.
  void SetUpWith(const char *pszDefault, int nFlags, bool bHasMin,
                 float flMin, bool bHasMax, float flMax, VarChangeFn pfn) {
    SetUpVariable("test_var", pszDefault, nFlags | FCVAR_UNREGISTERED, "help",
                  bHasMin, flMin, bHasMax, flMax, pfn);
  }

  using ConVar::ApplyColor;
  using ConVar::ApplyFloat;
  using ConVar::ApplyInt;
  using ConVar::ApplyText;
  using ConVar::ClampToBounds;
  using ConVar::ReplaceText;

  // Reads the stored buffer directly instead of going through GetString. This lets the
  // FCVAR_NEVER_AS_STRING test see that "7" is kept while GetString answers with the flag's name.
  const char *RawText() const { return m_pszValue; }
  // The buffer's capacity in bytes, terminator included; the tests compare it with strlen + 1.
  int ValueSize() const { return m_nValueSize; }
};

class ConVarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_Log.clear();
    // Broadcasts reach m_Service only while it is installed as g_pCVar.
    g_pCVar = &m_Service;
    // The broadcast entry logs an empty old text and 0, because the tests check the broadcast's
    // old values through m_Service.m_Broadcasts instead.
    m_Service.m_pOnBroadcast = [](ConVar *var) {
      s_Log.push_back(Notification{Notification::kBroadcast, var, "", 0});
    };
  }
  // Cleared so that nothing outside the test broadcasts into the destroyed fixture member.
  void TearDown() override { g_pCVar = nullptr; }

  RecordingCvar m_Service;
};

// Chooses which SetValue overload the case drives.
enum Op { kText, kFloat, kInt, kColor };

struct ValueCase {
  const char *pszName;  // the case's name in the test's full name
  const char *m_pszDefault;
  bool m_bHasMin;
  float m_flMin;
  bool m_bHasMax;
  float m_flMax;
  Op m_Op;
  const char *m_pszText;  // kText
  // A double holds 0xFFFFFFFF and 16777217 exactly, so one field can feed all three numeric
  // setters.
  double m_dNumber;       // kFloat, kInt, kColor (as the word)
  // Expected afterwards; a null text means the C library's own spelling.
  const char *m_pszExpectedText;
  float m_flExpected;
  int m_nExpectedInt;
  bool m_bNotifies;
};

const float kNaN = NAN;

// Worked cases: with bounds 0..1, "5" is clamped to 1 and its text is rewritten as "1.000000",
// while "1" equals the bound and keeps its own text. With crossed bounds 5..1, 3 becomes 5 and 7
// becomes 1. A float 16777217 cannot be stored exactly, so it becomes 16777216 while the integer
// keeps 16777217.
const ValueCase kValueCases[] = {
    // Texts.
    {"not_a_number", "5", false, 0, false, 0, kText, "abc", 0, "abc", 0, 0,
     true},
    {"same_text_again", "5", false, 0, false, 0, kText, "5", 0, "5", 5, 5,
     true},
    {"leading_blanks_longest_prefix", "0", false, 0, false, 0, kText,
     " 12.75xyz", 0, " 12.75xyz", 12.75f, 12, true},
    {"negative_truncates_toward_zero", "0", false, 0, false, 0, kText, "-3.9",
     0, "-3.9", -3.9f, -3, true},
    {"beyond_32_bits", "0", false, 0, false, 0, kText, "1e30", 0, "1e30",
     1e30f, INT_MIN, true},
    {"above_upper_bound", "0.5", true, 0, true, 1, kText, "5", 0, "1.000000",
     1, 1, true},
    {"below_lower_bound", "0.5", true, 0, true, 1, kText, "-1", 0, "0.000000",
     0, 0, true},
    {"equal_to_a_bound", "0.5", true, 0, true, 1, kText, "1", 0, "1", 1, 1,
     true},
    {"crossed_bounds_lower_wins", "0", true, 5, true, 1, kText, "3", 0,
     "5.000000", 5, 5, true},
    {"crossed_bounds_upper", "0", true, 5, true, 1, kText, "7", 0,
     "1.000000", 1, 1, true},
    {"only_an_upper_bound", "0", false, 0, true, 10, kText, "-50", 0, "-50",
     -50, -50, true},
    // Floats.
    {"float_equal_to_current", "2", false, 0, false, 0, kFloat, nullptr, 2,
     "2", 2, 2, false},
    {"float", "2", false, 0, false, 0, kFloat, nullptr, 0.5, "0.500000", 0.5f,
     0, true},
    {"float_nan", "2", false, 0, false, 0, kFloat, nullptr, kNaN, nullptr,
     kNaN, INT_MIN, true},
    {"float_above_bound", "0", true, 0, true, 1, kFloat, nullptr, 3,
     "1.000000", 1, 1, true},
    {"float_huge_text_cut_to_31", "0", false, 0, false, 0, kFloat, nullptr,
     1e30, "1000000015047466219876688855040", 1e30f, INT_MIN, true},
    // Integers.
    {"int_equal_to_current", "3", false, 0, false, 0, kInt, nullptr, 3, "3", 3,
     3, false},
    {"int_above_bound", "0", true, 0, true, 1, kInt, nullptr, 7, "1", 1, 1,
     true},
    {"int_two_pow_24_plus_1", "0", false, 0, false, 0, kInt, nullptr, 16777217,
     "16777217", 16777216.0f, 16777217, true},
    {"int_below_crossed_bounds", "0", true, 5, true, 1, kInt, nullptr, 2, "5",
     5, 5, true},
    // Colours: the word read as a signed integer.
    {"colour", "0", false, 0, false, 0, kColor, nullptr, 0xFFFFFFFFu, "-1", -1,
     -1, true},
    {"colour_equal_to_current", "255", false, 0, false, 0, kColor, nullptr,
     255, "255", 255, 255, false},
};

class ConVarValueTest : public ConVarTest,
                        public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ConVarValueTest, StoresAllThreeFormsAndNotifies) {
  const ValueCase &test = GetParam();
  TestConVar var("unused");
  var.SetUpWith(test.m_pszDefault, 0, test.m_bHasMin, test.m_flMin,
                test.m_bHasMax, test.m_flMax, &OwnCallback);
  // Taken before the change, because both receivers must report this float as the old value.
  const float flOldValue = var.GetFloat();

  // The setters are called through the IConVar view, so the interface's overloads are the ones
  // under test.
  IConVar *pView = &var;
  switch (test.m_Op) {
    case kText:
      pView->SetValue(test.m_pszText);
      break;
    case kFloat:
      pView->SetValue(static_cast<float>(test.m_dNumber));
      break;
    case kInt:
      pView->SetValue(static_cast<int>(test.m_dNumber));
      break;
    case kColor:
      // The double goes through int64_t to make the word; 0xFFFFFFFF then reads back as the signed
      // integer -1.
      pView->SetValue(PackedColor{
          static_cast<uint32_t>(static_cast<int64_t>(test.m_dNumber))});
      break;
  }

  // A null expected text skips the text check; the NaN case leaves the spelling to the C library.
  if (test.m_pszExpectedText != nullptr) {
    EXPECT_STREQ(var.GetString(), test.m_pszExpectedText);
  }
  // NaN never compares equal to itself, so it needs isnan.
  if (isnan(test.m_flExpected)) {
    EXPECT_TRUE(isnan(var.GetFloat()));
  } else {
    EXPECT_EQ(var.GetFloat(), test.m_flExpected);
  }
  EXPECT_EQ(var.GetInt(), test.m_nExpectedInt);
  EXPECT_GE(var.ValueSize(), static_cast<int>(strlen(var.GetString())) + 1);

  // Setting the value it already holds must reach neither receiver.
  if (!test.m_bNotifies) {
    EXPECT_TRUE(s_Log.empty());
    return;
  }
  ASSERT_EQ(s_Log.size(), 2u);
  EXPECT_EQ(s_Log[0].m_Source, Notification::kOwnCallback);
  // The own callback is handed the IConVar view and the broadcast the ConVar itself; each pointer
  // is compared with the one the code passes.
  EXPECT_EQ(s_Log[0].m_pVar, static_cast<const void *>(pView));
  // Each case starts from its default, so the old text is that default.
  EXPECT_EQ(s_Log[0].m_OldValue, test.m_pszDefault);
  EXPECT_EQ(s_Log[0].m_flOldValue, flOldValue);
  EXPECT_EQ(s_Log[1].m_Source, Notification::kBroadcast);
  EXPECT_EQ(s_Log[1].m_pVar, static_cast<const void *>(&var));
  ASSERT_EQ(m_Service.m_Broadcasts.size(), 1u);
  EXPECT_EQ(m_Service.m_Broadcasts[0].m_OldValue, test.m_pszDefault);
  EXPECT_EQ(m_Service.m_Broadcasts[0].m_flOldValue, flOldValue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConVarValueTest, ::testing::ValuesIn(kValueCases),
    CaseName());

// With bounds 0..1, the default "9" stays 9, and setting up notifies nobody.
TEST_F(ConVarTest, DefaultIsStoredUnclampedAndSilently) {
  struct Case {
    const char *m_pszDefault;
    float m_flValue;
    int m_nIntValue;
  };
  static const Case kCases[] = {
      {"16777217", 16777216.0f, 16777217},  // the integer from the double
      {"9", 9, 9},                          // above the upper bound
      {nullptr, 0, 0},                      // read back as the empty text
      {"-2.5", -2.5f, -2},
  };
  for (const Case &test : kCases) {
    SCOPED_TRACE(test.m_pszDefault != nullptr ? test.m_pszDefault : "null");
    TestConVar var("unused");
    var.SetUpWith(test.m_pszDefault, 0, true, 0, true, 1, &OwnCallback);
    // A null default reads back as the empty text, in a one-byte buffer.
    const char *pszText = test.m_pszDefault != nullptr ? test.m_pszDefault : "";
    EXPECT_STREQ(var.GetString(), pszText);
    EXPECT_STREQ(var.GetDefault(), pszText);
    EXPECT_EQ(var.GetFloat(), test.m_flValue);
    EXPECT_EQ(var.GetInt(), test.m_nIntValue);
    EXPECT_EQ(var.ValueSize(), static_cast<int>(strlen(pszText)) + 1);
  }
  EXPECT_TRUE(s_Log.empty());
}

// ClampToBounds answers true only when it changed the value; a value equal to a bound is left
// alone. With crossed bounds the lower bound is tested first: 3 rises to 5 and is not lowered
// again, while 7 passes the lower test and falls to 1.
TEST_F(ConVarTest, ClampingIsStrict) {
  struct Case {
    float m_flMin, m_flMax, m_flIn, m_flOut;
    bool m_bClamped;
  };
  static const Case kCases[] = {
      {0, 1, 0, 0, false}, {0, 1, 1, 1, false},  {0, 1, -0.5f, 0, true},
      {0, 1, 2, 1, true},  {5, 1, 3, 5, true},    {5, 1, 0, 5, true},
      {5, 1, 7, 1, true},
  };
  TestConVar var("0");
  for (const Case &test : kCases) {
    // The same variable is set up again for each case, so only the bounds differ from case to
    // case.
    var.SetUpWith("0", 0, true, test.m_flMin, true, test.m_flMax, nullptr);
    float flValue = test.m_flIn;
    EXPECT_EQ(var.ClampToBounds(flValue), test.m_bClamped) << test.m_flIn;
    EXPECT_EQ(flValue, test.m_flOut);
  }
  // NaN fails both comparisons, so it passes through unclamped and unreported.
  float flNaN = NAN;
  EXPECT_FALSE(var.ClampToBounds(flNaN));
  EXPECT_TRUE(isnan(flNaN));
}

// Every 5.0 is compared with the stored 1, not with the clamped result, so each call notifies; the
// third broadcast reports "1.000000" as the old text.
TEST_F(ConVarTest, RepeatedFloatBeyondBoundNotifiesEveryTime) {
  TestConVar var("unused");
  var.SetUpWith("0", 0, false, 0, true, 1, nullptr);
  for (int i = 0; i < 3; ++i) var.SetValue(5.0f);
  EXPECT_EQ(m_Service.m_Broadcasts.size(), 3u);
  EXPECT_EQ(m_Service.m_Broadcasts[2].m_OldValue, "1.000000");
  EXPECT_EQ(var.GetFloat(), 1.0f);
}

// With this flag the numbers follow each setter, but the raw text stays "7" and no receiver is
// told.
TEST_F(ConVarTest, NeverAsStringKeepsTheTextAndNotifiesNobody) {
  TestConVar var("7", FCVAR_NEVER_AS_STRING);
  var.SetValue("12");
  EXPECT_EQ(var.GetFloat(), 12.0f);
  var.SetValue(3.5f);
  EXPECT_EQ(var.GetInt(), 3);
  var.SetValue(9);
  EXPECT_EQ(var.GetInt(), 9);
  EXPECT_EQ(var.GetFloat(), 9.0f);
  EXPECT_STREQ(var.RawText(), "7");
  EXPECT_STREQ(var.GetString(), "FCVAR_NEVER_AS_STRING");
  EXPECT_TRUE(s_Log.empty());
}

// The buffer grows only to the exact size needed: "ab" gives 3 and "abcdef" gives 7. "x" keeps 7,
// "abcdefg" needs 8, "" keeps 8, and "0123456789" grows it to 11.
TEST_F(ConVarTest, BufferGrowsToExactSizeAndNeverShrinks) {
  struct Step {
    const char *m_pszText;
    int m_nSize;
  };
  static const Step kSteps[] = {
      {"abcdef", 7}, {"x", 7}, {"abcdefg", 8}, {"", 8}, {"0123456789", 11},
  };
  TestConVar var("ab");
  EXPECT_EQ(var.ValueSize(), 3);
  for (const Step &step : kSteps) {
    var.SetValue(step.m_pszText);
    EXPECT_STREQ(var.GetString(), step.m_pszText);
    EXPECT_EQ(var.ValueSize(), step.m_nSize) << step.m_pszText;
  }
}

// A value may be set from its own text.
TEST_F(ConVarTest, SettingItsOwnTextKeepsIt) {
  TestConVar var("some text");
  // The argument points into the variable's own buffer, so replacing the text must not lose the
  // text it is copying.
  var.SetValue(var.GetString());
  EXPECT_STREQ(var.GetString(), "some text");
  ASSERT_EQ(m_Service.m_Broadcasts.size(), 1u);
  EXPECT_EQ(m_Service.m_Broadcasts[0].m_OldValue, "some text");
}

// Without a console service, the own callback still runs and the value still changes.
TEST_F(ConVarTest, NoConsoleServiceSkipsOnlyTheBroadcast) {
  g_pCVar = nullptr;
  TestConVar var("unused");
  var.SetUpWith("0", 0, false, 0, false, 0, &OwnCallback);
  var.SetValue("1");
  ASSERT_EQ(s_Log.size(), 1u);
  EXPECT_EQ(s_Log[0].m_Source, Notification::kOwnCallback);
  EXPECT_STREQ(var.GetString(), "1");
}

TEST_F(ConVarTest, IConVarViewActsOnTheVariable) {
  TestConVar var("0", 0x20);
  IConVar *pView = &var;
  EXPECT_STREQ(pView->GetName(), "test_var");
  EXPECT_STREQ(pView->GetRootName(), "test_var");
  EXPECT_TRUE(pView->HasFlag(0x20));
  EXPECT_FALSE(pView->HasFlag(0x40));
  // An unregistered variable answers index 0.
  EXPECT_EQ(pView->GetIndex(), 0);
  EXPECT_FALSE(var.IsCommand());
  EXPECT_STREQ(var.GetHelpText(), "help");
}

// The placeholder keeps "0" and an empty name through every setter, and HasFlag with all bits set
// is false through each of its three views.
TEST_F(ConVarTest, PlaceholderIgnoresEverySetter) {
  IConVar *pView = &s_EmptyVariable;
  pView->SetValue("5");
  pView->SetValue(5.0f);
  pView->SetValue(5);
  pView->SetValue(PackedColor{5});
  EXPECT_STREQ(s_EmptyVariable.GetString(), "0");
  EXPECT_EQ(s_EmptyVariable.GetInt(), 0);
  EXPECT_STREQ(s_EmptyVariable.GetName(), "");
  EXPECT_STREQ(pView->GetName(), "");
  EXPECT_FALSE(s_EmptyVariable.HasFlag(~0));
  EXPECT_FALSE(pView->HasFlag(~0));
  ConCommandBase *pBase = &s_EmptyVariable;
  EXPECT_FALSE(pBase->HasFlag(~0));
  EXPECT_STREQ(pBase->GetName(), "");
  EXPECT_TRUE(s_Log.empty());
}

}  // namespace
