// The host's console command "meta" on a real console service: listing,
// loading and unloading plugins, every refusal, and its completion.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/concommandbase.h"
#include "emu/console/console_output.h"
#include "emu/console/console_service.h"
#include "emu/host/meta_command.h"
#include "emu/host/plugin_host.h"
#include "emu/tier0/tier0_stats.h"
#include "gtest/gtest.h"
#include "tests/support/console_texts.h"
#include "tests/support/modules.h"

namespace {

// Test plugins that register no console objects (the real service looks
// into what it is handed), one of them with null texts.
const std::string kPluginC = BuiltModulePath("host_test_plugin_c");
const std::string kPluginNull = BuiltModulePath("host_test_plugin_nulltexts");
const std::string kNoFactory = BuiltModulePath("host_test_plugin_nofactory");
const std::string kPluginRefuse = BuiltModulePath("host_test_plugin_refusebare");
const std::string kQuellgate = BuiltModulePath("quellgate_mm");
// As a load file names it: without its ending.
const std::string kQuellgateNoEnding =
    kQuellgate.substr(0, kQuellgate.size() - strlen(QG_LIBRARY_SUFFIX));

const std::string kUsage = kMetaUsage;

class MetaCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This module's framework talks to the service; the walk runs once per
    // process, and the command built after it registers at once.
    g_pCVar = &m_Service;
    RegisterConsoleObjects(0, nullptr);
    m_pMeta = std::make_unique<CMetaCommand>(&m_Host);
    m_Service.RegisterConCommand(m_pMeta->Command());
  }
  void TearDown() override {
    m_Host.UnloadAllPlugins();
    m_Service.UnregisterConCommand(m_pMeta->Command());
    m_pMeta.reset();
    g_pVCR->Hook_recvfrom = &Tier0_SystemRecvFrom;
    g_pCVar = nullptr;
  }

  std::string Run(const std::string &strLine) {
    m_Output.Clear();
    m_Service.ExecuteLine(strLine);
    return m_Output.Text();
  }

  CStringOutput m_Output;
  CConsoleService m_Service{&m_Output};
  CPluginHost m_Host{&m_Output, &m_Service};
  std::unique_ptr<CMetaCommand> m_pMeta;
};

struct MetaCase {
  std::string strLine;
  std::string strOutput;
};

// With TestC as [1] and the plugin with null texts as [2].
TEST_F(MetaCommandTest, ListsAndRefusesClearly) {
  ASSERT_EQ(1, m_Host.LoadPlugin(kPluginC.c_str(), false)) << m_Output.Text();
  ASSERT_EQ(2, m_Host.LoadPlugin(kPluginNull.c_str(), false))
      << m_Output.Text();
  // Each line ends with the file the plugin came from.
  const std::string kList = "[1] TestC (0.1) by the tests from " + kPluginC +
                            "\n"
                            "[2]  () by  from " +
                            kPluginNull + "\n";
  const MetaCase kCases[] = {
      {"meta", kUsage},
      {"meta list", kList},
      {"META List", kList},  // subcommands ignore letter case too
      {"meta list extra", "Usage: meta list\n"},
      {"meta list \"\"", "Usage: meta list\n"},
      {"meta frob", "Unknown meta command \"frob\"\n" + kUsage},
      {"meta \"\"", "Unknown meta command \"\"\n" + kUsage},
      {"meta unload", "Usage: meta unload ID\n"},
      {"meta unload 1 2", "Usage: meta unload ID\n"},
      {"meta unload 7", "No plugin is loaded as [7]\n"},
      {"meta unload 007", "No plugin is loaded as [7]\n"},
      {"meta unload x", "\"x\" is not a plugin id; \"meta list\" shows them\n"},
      {"meta unload 0", "\"0\" is not a plugin id; \"meta list\" shows them\n"},
      {"meta unload -1",
       "\"-1\" is not a plugin id; \"meta list\" shows them\n"},
      {"meta unload +1",
       "\"+1\" is not a plugin id; \"meta list\" shows them\n"},
      {"meta unload 1x",
       "\"1x\" is not a plugin id; \"meta list\" shows them\n"},
      {"meta unload 99999999999",
       "\"99999999999\" is not a plugin id; \"meta list\" shows them\n"},
      {"meta unload \"\"", "\"\" is not a plugin id; \"meta list\" shows them\n"},
      {"meta load", "Usage: meta load PATH\n"},
      {"meta load \"\"", "Usage: meta load PATH\n"},
      {"meta load a b", "Usage: meta load PATH\n"},
      {"meta load " + kPluginC,
       "Plugin " + kPluginC + " is already loaded as [1]\n"},
      {"meta load " + kNoFactory,
       "Failed to load plugin " + kNoFactory + ": no CreateInterface\n"},
  };
  for (const MetaCase &c : kCases) {
    EXPECT_EQ(c.strOutput, Run(c.strLine)) << c.strLine;
  }
  // None of the refusals changed anything.
  EXPECT_EQ(kList, Run("meta list"));
}

TEST_F(MetaCommandTest, UnloadsAndLoadsUnderNewIds) {
  ASSERT_EQ("No plugins loaded\n", Run("meta list"));
  // The library stays in memory from its first load on; an earlier test of
  // this process may have loaded it.
  const std::string strFromMemory = LoadedFromMemoryLine(QG_PLUGIN_VERSION);
  const bool bResident = IsModuleLoaded(kQuellgate);
  EXPECT_EQ("TestC load [1] late 1 hooks yes cvar yes\n"
            "Loaded plugin [1] TestC\n",
            Run("meta load " + kPluginC));
  EXPECT_EQ((bResident ? strFromMemory : "") + kEnableMessage +
                PluginLoadedLine(2),
            Run("meta load " + kQuellgate));
  EXPECT_EQ("[1] TestC (0.1) by the tests from " + kPluginC + "\n" +
                PluginListLine(2, kQuellgate),
            Run("meta list"));
  EXPECT_NE(nullptr, m_Service.FindCommand("qgat_status"));

  // The name is printed after the host closed the library: it was copied
  // first.
  EXPECT_EQ(std::string(kDisableMessage) + kStaysInMemoryLine +
                PluginUnloadedLine(2),
            Run("meta unload 2"));
  EXPECT_EQ(nullptr, m_Service.FindCommandBase("qgat_status"));
  EXPECT_EQ("Unknown command \"qgat_enable\"\n", Run("qgat_enable 0"));
  EXPECT_EQ("TestC unload\nUnloaded plugin [1] TestC\n", Run("meta unload 1"));
  EXPECT_EQ("No plugins loaded\n", Run("meta list"));

  // The load file's form: a path without its ending.
  EXPECT_EQ(strFromMemory + kEnableMessage + PluginLoadedLine(3),
            Run("meta load " + kQuellgateNoEnding));
  EXPECT_EQ(StatusReportText(true, ""),
            Run("qgat_status"));
  // The file listed is the one opened, with its ending.
  EXPECT_EQ(PluginListLine(3, kQuellgate), Run("meta list"));
  // Without its ending the path names the same library.
  EXPECT_EQ("Plugin " + kQuellgateNoEnding + " is already loaded as [3]\n",
            Run("meta load " + kQuellgateNoEnding));
  // A line of several commands: each runs in turn.
  EXPECT_EQ(std::string(kDisableMessage) + kStaysInMemoryLine +
                PluginUnloadedLine(3) +
                "No plugins loaded\n",
            Run("meta unload 3; meta list"));
}

struct CompletionCase {
  const char *pszPartial;
  std::vector<std::string> expected;
};

// A plugin that refuses to unload stays loaded and listed; the host says
// why, in place of the line of an unloaded plugin.
TEST_F(MetaCommandTest, APluginThatRefusesStaysListed) {
  ASSERT_EQ("TestRefuse load [1] late 1 hooks yes cvar yes\n"
            "Loaded plugin [1] TestRefuse\n",
            Run("meta load " + kPluginRefuse));
  EXPECT_EQ("TestRefuse unload\n"
            "Plugin [1] refused to unload (TestRefuse must stay); it stays "
            "loaded\n",
            Run("meta unload 1"));
  EXPECT_EQ("[1] TestRefuse (0.1) by the tests from " + kPluginRefuse + "\n",
            Run("meta list"));
}

// Two libraries whose plugins have the same name, version and author: the
// operator tells them apart, and picks the id to unload, by the file.
TEST_F(MetaCommandTest, ListTellsPluginsWithTheSameTextsApartByTheirFiles) {
  const std::string kTwin = BuiltModulePath("host_test_plugin_ctwin");
  ASSERT_EQ(1, m_Host.LoadPlugin(kPluginC.c_str(), false)) << m_Output.Text();
  ASSERT_EQ(2, m_Host.LoadPlugin(kTwin.c_str(), false)) << m_Output.Text();
  EXPECT_EQ("[1] TestC (0.1) by the tests from " + kPluginC +
                "\n"
                "[2] TestC (0.1) by the tests from " +
                kTwin + "\n",
            Run("meta list"));
}

TEST_F(MetaCommandTest, CompletesSubcommandsAndIds) {
  ASSERT_EQ(1, m_Host.LoadPlugin(kPluginC.c_str(), false));
  ASSERT_EQ(2, m_Host.LoadPlugin(kPluginNull.c_str(), false));
  const CompletionCase kCases[] = {
      {"me", {"meta"}},
      {"meta ", {"meta list", "meta load", "meta unload"}},
      {"meta l", {"meta list", "meta load"}},
      {"META LO", {"meta load"}},
      {"meta x", {}},
      {"meta unload ", {"meta unload 1", "meta unload 2"}},
      {"meta unload 2", {"meta unload 2"}},
      {"meta unload 23", {}},
      {"meta list ", {}},
      {"meta load ", {}},
  };
  for (const CompletionCase &c : kCases) {
    std::vector<std::string> suggestions;
    int n = m_Service.CompleteLine(c.pszPartial, &suggestions);
    EXPECT_EQ(c.expected, suggestions) << c.pszPartial;
    EXPECT_EQ(static_cast<int>(c.expected.size()), n) << c.pszPartial;
  }
}

struct IdCase {
  const char *pszText;
  int nId;
};

TEST(ParsePluginId, TakesDecimalDigitsOnly) {
  const IdCase kCases[] = {
      {"1", 1},           {"42", 42},        {"0042", 42},
      {"2147483647", 2147483647},            {"2147483648", 0},
      {"0", 0},           {"", 0},           {nullptr, 0},
      {"-1", 0},          {"+1", 0},         {" 1", 0},
      {"1 ", 0},          {"1e3", 0},        {"0x10", 0},
      {"99999999999999999999999", 0},
  };
  for (const IdCase &c : kCases) {
    EXPECT_EQ(c.nId, ParsePluginId(c.pszText))
        << (c.pszText != nullptr ? c.pszText : "(null)");
  }
}

}  // namespace
