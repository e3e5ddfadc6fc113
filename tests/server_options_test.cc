// qgate-server's command line: what each option accepts at its bounds, what
// it refuses and why, and that --help states the bounds the parser keeps.
#include "emu/server/server_options.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/case_name.h"

namespace {

// Parses `args` as the words after the program's name.
bool Parse(std::vector<std::string> args, ServerOptions *pOptions,
           std::string *pError) {
  args.insert(args.begin(), "qgate-server");
  std::vector<char *> argv;
  for (std::string &strArg : args) argv.push_back(&strArg[0]);
  argv.push_back(nullptr);
  return ParseServerOptions(static_cast<int>(args.size()), argv.data(),
                            pOptions, pError);
}

struct OptionCase {
  const char *pszName;  // the case's name in the test's full name
  std::vector<std::string> m_Args;
  // Accepted: the port and tick rate afterwards.  Refused: a piece of the
  // reason.
  bool m_bAccepted;
  int m_nPort;
  double m_flTickRate;
  const char *m_pszReason;
};

// What a refused --tickrate says of the rates it takes.
const char kTickRateRange[] = "from 1 to 10000";

const OptionCase kOptionCases[] = {
    {"defaults", {}, true, 27015, 66, nullptr},
    {"port_zero_lets_the_system_pick", {"--port", "0"}, true, 0, 66, nullptr},
    {"port_highest", {"--port=65535"}, true, 65535, 66, nullptr},
    {"port_beyond_16_bits", {"--port", "65536"}, false, 0, 0, "0 to 65535"},
    {"port_not_a_number", {"--port", "27015x"}, false, 0, 0, "bad --port"},
    {"port_without_value", {"--port"}, false, 0, 0, "needs a value"},
    {"tickrate_highest", {"--tickrate", "10000"}, true, 27015, 10000, nullptr},
    {"tickrate_lowest", {"--tickrate=1"}, true, 27015, 1, nullptr},
    {"tickrate_fraction", {"--tickrate=2.5"}, true, 27015, 2.5, nullptr},
    {"tickrate_above_highest", {"--tickrate", "10000.5"}, false, 0, 0,
     kTickRateRange},
    {"tickrate_below_lowest", {"--tickrate", "0.999"}, false, 0, 0,
     kTickRateRange},
    {"tickrate_one_per_thousand_seconds", {"--tickrate", "0.001"}, false, 0, 0,
     kTickRateRange},
    {"tickrate_near_zero", {"--tickrate", "1e-10"}, false, 0, 0,
     kTickRateRange},
    {"tickrate_zero", {"--tickrate", "0"}, false, 0, 0, kTickRateRange},
    {"tickrate_negative", {"--tickrate", "-66"}, false, 0, 0,
     kTickRateRange},
    {"tickrate_nan", {"--tickrate", "nan"}, false, 0, 0, "bad --tickrate"},
    {"tickrate_infinite", {"--tickrate", "inf"}, false, 0, 0,
     "bad --tickrate"},
    {"tickrate_too_small_for_a_double", {"--tickrate", "1e-400"}, false, 0, 0,
     "bad --tickrate"},
    {"bind_needs_an_address", {"--bind", "localhost"}, false, 0, 0,
     "IPv4 address"},
    {"plugin_empty", {"--plugin="}, false, 0, 0, "needs a file"},
    {"unknown_option", {"--frobnicate"}, false, 0, 0,
     "unknown option --frobnicate"},
    {"blocking_thread", {"--blocking-thread"}, true, 27015, 66, nullptr},
    {"both_receive_threads", {"--net-thread", "--blocking-thread"}, false, 0, 0,
     "two receive modes; choose one"},
};

class ServerOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ServerOptionTest, AcceptsOrSaysWhy) {
  const OptionCase &test = GetParam();
  ServerOptions options;
  std::string strError;
  ASSERT_EQ(Parse(test.m_Args, &options, &strError), test.m_bAccepted)
      << strError;
  if (test.m_bAccepted) {
    EXPECT_EQ(options.m_nPort, test.m_nPort);
    EXPECT_EQ(options.m_flTickRate, test.m_flTickRate);
  } else {
    EXPECT_NE(strError.find(test.m_pszReason), std::string::npos) << strError;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerOptionTest, ::testing::ValuesIn(kOptionCases),
    CaseName());

// The --help line of --tickrate names the lowest and the highest rate; the
// parser takes exactly those rates and nothing beyond them.
TEST(ServerOptionsHelp, StatesTheTickRatesTheParserTakes) {
  const std::string strUsage = ServerUsage();
  const size_t nLine = strUsage.find("\n  --tickrate HZ ");
  ASSERT_NE(nLine, std::string::npos) << strUsage;
  const std::string strLine =
      strUsage.substr(nLine + 1, strUsage.find('\n', nLine + 1) - nLine - 1);
  double flLowest = 0;
  double flHighest = 0;
  const size_t nRange = strLine.find("from ");
  ASSERT_NE(nRange, std::string::npos) << strLine;
  ASSERT_EQ(2, sscanf(strLine.c_str() + nRange, "from %lf to %lf", &flLowest,
                      &flHighest))
      << strLine;
  ASSERT_GT(flLowest, 0) << strLine;
  ASSERT_GT(flHighest, flLowest) << strLine;

  for (double flRate : {flLowest, flHighest}) {
    ServerOptions options;
    std::string strError;
    EXPECT_TRUE(Parse({"--tickrate", std::to_string(flRate)}, &options,
                      &strError))
        << strError;
    EXPECT_EQ(options.m_flTickRate, flRate);
  }
  for (double flRate : {flLowest - 0.001, flHighest + 0.001}) {
    ServerOptions options;
    std::string strError;
    EXPECT_FALSE(Parse({"--tickrate", std::to_string(flRate)}, &options,
                       &strError))
        << flRate;
  }
}

// Which plugins the server loads at start: --game-dir's in place of the
// default, --plugin's after them, and no --game-dir with --no-plugin, in
// either order.
struct PluginChoiceCase {
  const char *pszName;
  std::vector<std::string> m_Args;
  const char *m_pszReason;  // null: accepted
  const char *m_pszGameDir;
  const char *m_pszPlugin;
};

const PluginChoiceCase kPluginChoiceCases[] = {
    {"nothing_given", {}, nullptr, "", ""},
    {"game_dir", {"--game-dir", "/srv/game"}, nullptr, "/srv/game", ""},
    {"game_dir_after_equals", {"--game-dir=game"}, nullptr, "game", ""},
    {"game_dir_and_plugin",
     {"--game-dir", "game", "--plugin", "extra"}, nullptr, "game", "extra"},
    {"game_dir_empty", {"--game-dir="}, "--game-dir needs a folder", "", ""},
    {"game_dir_without_value", {"--game-dir"}, "needs a value", "", ""},
    {"game_dir_then_no_plugin", {"--game-dir", "game", "--no-plugin"},
     "cannot go with --no-plugin", "", ""},
    {"no_plugin_then_game_dir", {"--no-plugin", "--game-dir", "game"},
     "cannot go with --no-plugin", "", ""},
};

class PluginChoiceTest : public ::testing::TestWithParam<PluginChoiceCase> {};

TEST_P(PluginChoiceTest, AcceptsOrSaysWhy) {
  const PluginChoiceCase &test = GetParam();
  ServerOptions options;
  std::string strError;
  ASSERT_EQ(Parse(test.m_Args, &options, &strError),
            test.m_pszReason == nullptr)
      << strError;
  if (test.m_pszReason == nullptr) {
    EXPECT_EQ(options.m_strGameDir, test.m_pszGameDir);
    EXPECT_EQ(options.m_strPlugin, test.m_pszPlugin);
    EXPECT_FALSE(options.m_bNoPlugin);
  } else {
    EXPECT_NE(strError.find(test.m_pszReason), std::string::npos) << strError;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginChoiceTest,
                         ::testing::ValuesIn(kPluginChoiceCases), CaseName());

}  // namespace
