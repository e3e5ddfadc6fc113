// What the plugin prints on the console, named once for every test that
// expects it: the filter's state messages and the status report's frame
// and rows, byte for byte (the report's columns are tab-separated).
//
//   [-] Quellgate - Enable
//    Attacker IP	|	Packet
//   --------------------------------
//    127.0.0.7	|	3
//    (others)	|	2
//   --------------------------------
//
// The texts themselves need nothing but the compiler, so that the
// freestanding ABI host (tests/abi) names them from here too; the helpers
// that build expected output are for hosted tests.
#ifndef QUELLGATE_TESTS_SUPPORT_CONSOLE_TEXTS_H_
#define QUELLGATE_TESTS_SUPPORT_CONSOLE_TEXTS_H_

// The filter's state: printed when it goes on or off, and as the report's
// first line.  The lines without their end are kEnableLine and
// kDisableLine.
#define QG_ENABLE_LINE "[-] Quellgate - Enable"
#define QG_DISABLE_LINE "[-] Quellgate - Disable"
inline const char kEnableLine[] = QG_ENABLE_LINE;
inline const char kDisableLine[] = QG_DISABLE_LINE;
inline const char kEnableMessage[] = QG_ENABLE_LINE "\n";
inline const char kDisableMessage[] = QG_DISABLE_LINE "\n";

// The line after a text of the switch variable that is not a plain number,
// in three parts around the text and the number it was read as;
// QG_NOT_PLAIN_NUMBER_LINE puts it together from two string literals.
#define QG_NOT_PLAIN_NUMBER_HEAD "[-] Quellgate - \""
#define QG_NOT_PLAIN_NUMBER_MIDDLE "\" is not a plain number: read as "
#define QG_NOT_PLAIN_NUMBER_TAIL \
  "; type qgat_enable 1 to switch the filter on, 0 to switch it off\n"
#define QG_NOT_PLAIN_NUMBER_LINE(TEXT, READ_AS)                    \
  QG_NOT_PLAIN_NUMBER_HEAD TEXT QG_NOT_PLAIN_NUMBER_MIDDLE READ_AS \
      QG_NOT_PLAIN_NUMBER_TAIL

// Load's one line when the system's random source failed.
inline const char kWeakKeyLine[] =
    "[-] Quellgate - The system's random source failed: the attacker table "
    "is keyed from clocks and addresses\n";

// Unload's line when the library stays in memory (from the filter's first
// install on, every Unload's).
#define QG_STAYS_IN_MEMORY_LINE                                           \
  "[-] Quellgate - The library stays in memory until the server restarts: " \
  "a receive may still be inside the filter\n"
inline const char kStaysInMemoryLine[] = QG_STAYS_IN_MEMORY_LINE;
// The start of Load's line when it runs the module that stayed in memory
// (LoadedFromMemoryLine builds it whole), and the error of a Load that
// could not keep the library in memory.
#define QG_LOADED_FROM_MEMORY_HEAD "[-] Quellgate - Loaded again from memory: version "
#define QG_LOADED_FROM_MEMORY_TAIL ", the library as it was first loaded"
inline const char kUnpinnedLoadError[] =
    "the library could not be kept in memory, which the receive filter "
    "needs once it is in the receive entry; the filter stays off";

// The line after the state line when the filter is provably cut out of
// the receive chain.
inline const char kFilterCutOutLine[] =
    "[-] Quellgate - The receive entry no longer holds the filter and nothing "
    "calls it, so nothing is counted: type qgat_enable 0 then qgat_enable 1 "
    "to put it back\n";
// The start of the line after the state line when another module's hook
// holds the receive entry (AnotherHookLine builds it whole).
inline const char kAnotherHookLineStart[] =
    "[-] Quellgate - Another module's hook holds the receive entry and may "
    "or may not still call the filter (";

// The report's column titles and the rule under them, and its footer.
#define QG_REPORT_RULE "--------------------------------"
#define QG_REPORT_TITLE " Attacker IP\t|\tPacket"
inline const char kReportTitleLine[] = QG_REPORT_TITLE;
inline const char kReportRuleLine[] = QG_REPORT_RULE;
inline const char kReportHeader[] =
    QG_REPORT_TITLE "\n" QG_REPORT_RULE "\n";
inline const char kReportFooter[] = QG_REPORT_RULE "\n";
// The name in the row of the addresses past the table's bound.
inline const char kReportOthersName[] = "(others)";

// qgat_top's bounds as its texts say them; its usage line, which a bad
// count prints alone; and its help text, which `find` shows.
#define QG_TOP_RANGE_TEXT "from 1 to 1000"
#define QG_TOP_DEFAULT_TEXT "default 10"
#define QG_TOP_USAGE                                                     \
  "Usage: qgat_top [N]   (N heaviest senders, " QG_TOP_RANGE_TEXT "; " \
  QG_TOP_DEFAULT_TEXT ")"
inline const char kTopUsageMessage[] = QG_TOP_USAGE "\n";
inline const char kTopHelp[] =
    "The filter's state, the totals and floods since load, and the N "
    "heaviest senders: qgat_top [N], N " QG_TOP_RANGE_TEXT
    " (" QG_TOP_DEFAULT_TEXT ")";

// Why a second copy of the plugin refuses to load, and what follows it
// when the first copy's file is known: " from " and the file.
inline const char kSecondCopyError[] =
    "another copy of Quellgate is already loaded";
inline const char kSecondCopyFileBefore[] = " from ";

// Why the plugin refuses to unload: another module's hook still calls its
// filter, and the system would not keep the library in memory.
inline const char kUnpinnedUnloadError[] =
    "another module's receive hook still calls the filter, and the library "
    "could not be kept in memory; the plugin stays loaded";

// The host's `meta` command's usage, which `meta` alone and an unknown
// subcommand print.
inline const char kMetaUsage[] =
    "Usage: meta <command>\n"
    "  meta list           lists the loaded plugins: [ID] NAME (VERSION) by "
    "AUTHOR from FILE\n"
    "  meta load PATH      loads the plugin library at PATH\n"
    "  meta unload ID      unloads the plugin with that id\n";

// What the server prints in place of a console line over its limit.
inline const char kConsoleLineRefusedMessage[] =
    "Console line of more than 1048576 bytes refused\n";

// The plugin's version, and the help texts of its two variables.
#define QG_PLUGIN_VERSION "1.0.0.0"
#define QG_ENABLE_HELP \
  "   1 = Enable Quellgate (default), 0 = Disable Quellgate"
#define QG_VERSION_HELP "Quellgate Version"
inline const char kEnableHelp[] = QG_ENABLE_HELP;
inline const char kVersionHelp[] = QG_VERSION_HELP;
// What the console prints for the name of the version variable alone.
inline const char kVersionVariableText[] =
    "\"qgat_version\" = \"" QG_PLUGIN_VERSION "\" ( def. \"" QG_PLUGIN_VERSION
    "\" )\n" QG_VERSION_HELP "\n";

#if __STDC_HOSTED__

#include <stdint.h>

#include <string>

// The message of the filter's state `bEnabled`.
inline std::string StateMessage(bool bEnabled) {
  return bEnabled ? kEnableMessage : kDisableMessage;
}

// One row of the report: " ADDRESS\t|\tCOUNT\n".
inline std::string ReportRow(const std::string &strAddress, int64_t nCount) {
  return " " + strAddress + "\t|\t" + std::to_string(nCount) + "\n";
}
// The row of the addresses past the bound.
inline std::string ReportOthersRow(int64_t nCount) {
  return ReportRow(kReportOthersName, nCount);
}

// A whole report: the state line, the header, `strRows` and the footer.
inline std::string StatusReportText(bool bEnabled,
                                    const std::string &strRows) {
  return StateMessage(bEnabled) + kReportHeader + strRows + kReportFooter;
}

// The line after the state line when another module's hook holds the
// receive entry, and the filter last counted an empty datagram `pszAgo`
// ago ("12 s"), or, when null, has counted none since load.
inline std::string AnotherHookLine(const char *pszAgo) {
  return std::string(kAnotherHookLineStart) +
         (pszAgo != nullptr
              ? std::string("it last counted an empty datagram ") + pszAgo +
                    " ago"
              : std::string("it has counted no empty datagram since load")) +
         "); to be sure that it is called, restart the server\n";
}

// qgat_top's totals line, without its end.
inline std::string TopTotalsLine(uint64_t nTotal, uint64_t nSenders,
                                 uint64_t nOthers, int nFloods) {
  return " Since load: " + std::to_string(nTotal) + " empty datagrams, " +
         std::to_string(nSenders) + " senders in the table, " +
         std::to_string(nOthers) + " in (others), floods: " +
         std::to_string(nFloods);
}

// The plugin host's lines for a plugin that `meta load` loaded or
// `meta unload` unloaded.
inline std::string PluginLoadedLine(int nId,
                                    const std::string &strName = "Quellgate") {
  return "Loaded plugin [" + std::to_string(nId) + "] " + strName + "\n";
}
inline std::string PluginUnloadedLine(
    int nId, const std::string &strName = "Quellgate") {
  return "Unloaded plugin [" + std::to_string(nId) + "] " + strName + "\n";
}

// Load's line when it runs the module of version `strVersion` that stayed
// in memory; with `pszChangedFile`, the file at its path has changed since.
inline std::string LoadedFromMemoryLine(const std::string &strVersion,
                                        const char *pszChangedFile = nullptr) {
  std::string strLine =
      QG_LOADED_FROM_MEMORY_HEAD + strVersion + QG_LOADED_FROM_MEMORY_TAIL;
  if (pszChangedFile != nullptr) {
    strLine += std::string("; ") + pszChangedFile +
               " has changed since, and the new file takes effect after a "
               "server restart";
  }
  return strLine + "\n";
}

// What the console prints for the name of the switch variable alone while
// its text is `strValue`.
inline std::string EnableVariableText(const std::string &strValue) {
  return "\"qgat_enable\" = \"" + strValue + "\" ( def. \"1\" )\n" +
         kEnableHelp + "\n";
}

// The line after a switch text that is not a plain number, for the text
// `strText` (64 bytes at most) read as `nReadAs`.
inline std::string NotPlainNumberLine(const std::string &strText,
                                      int nReadAs) {
  return QG_NOT_PLAIN_NUMBER_HEAD + strText + QG_NOT_PLAIN_NUMBER_MIDDLE +
         std::to_string(nReadAs) + QG_NOT_PLAIN_NUMBER_TAIL;
}

// The host's `meta list` line for the plugin loaded as `nId` from the
// library file `strFile`, as the server names it.
inline std::string PluginListLine(int nId, const std::string &strFile) {
  return "[" + std::to_string(nId) + "] Quellgate (" QG_PLUGIN_VERSION
         ") by Quellgate developers from " + strFile + "\n";
}

// The last `nSize` bytes of `strText`, or all of it when it is shorter:
// compared with the expected end, a failure prints both.
inline std::string TailOf(const std::string &strText, size_t nSize) {
  return strText.size() > nSize ? strText.substr(strText.size() - nSize)
                                : strText;
}

#endif  // __STDC_HOSTED__

#endif  // QUELLGATE_TESTS_SUPPORT_CONSOLE_TEXTS_H_
