// The host's load files: a game folder's addons/metamod/*.vdf, each of which
// names one plugin for the host to load at start, as the archives install
// it:
//
//   "Metamod Plugin"
//   {
//   	"alias"	"quellgate"
//   	"file"	"addons/quellgate/bin/quellgate_mm"
//   }
//
// A load file is one block: a name, then "{", pairs of a key and a value,
// and "}".  Keys and values are quoted texts (which end on their line) or
// words without blanks, quotes or braces; a value may be a block of its
// own, which is skipped; "//" starts a comment up to the line's end.  The
// key "file" (in any letter case) of the outer block names the plugin: a
// path relative to the game folder, '/' between its parts, usually without
// an ending (the host adds the platform's).  Other keys are ignored.
#ifndef QUELLGATE_EMU_HOST_LOAD_FILES_H_
#define QUELLGATE_EMU_HOST_LOAD_FILES_H_

#include <string>

#include "emu/host/plugin_host.h"

// The folder of the load files inside a game folder, '/' between its parts.
extern const char kLoadFileFolder[];

// Reads the load file `strText`: answers true and its plugin's path (as
// written) in `*pFile`, or false and why in `*pWhy`, with the line where
// the text stops making sense ("line 4: \"}\" missing at the end"), or a
// missing, repeated or empty "file".
bool ParseLoadFile(const std::string &strText, std::string *pFile,
                   std::string *pWhy);

// Loads, through `pHost`, the plugin of each load file in the game folder
// `strGameDir`, in the order of the load files' names (the ending ".vdf" in
// any letter case), and answers how many loaded.  Says in one line on the
// console what it cannot do, and goes on with the next load file:
//   No load files in FOLDER: REASON         (the folder cannot be read, or
//                                            holds no load file)
//   Failed to read load file FILE: REASON   (the file cannot be read, or
//                                            does not make sense)
// and the host says why a plugin failed to load.
int LoadGameFolderPlugins(CPluginHost *pHost, const std::string &strGameDir);

#endif  // QUELLGATE_EMU_HOST_LOAD_FILES_H_
