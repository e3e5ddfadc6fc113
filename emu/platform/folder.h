// Folders: listing the files a folder holds, and naming a file inside one,
// in the system's own form (opendir and '/' on Linux, FindFirstFile and
// '\\' on Windows).
#ifndef QUELLGATE_EMU_PLATFORM_FOLDER_H_
#define QUELLGATE_EMU_PLATFORM_FOLDER_H_

#include <string>
#include <vector>

// Appends to `*pNames` the name of every entry of the folder `strFolder`
// but "." and "..", in the system's order.  False, with the system's
// reason in `*pError`, when the folder cannot be read.
bool QgListFolder(const std::string &strFolder,
                  std::vector<std::string> *pNames, std::string *pError);

// The path of `strRelative` ('/' between its parts, as a load file writes
// it) inside the folder `strFolder`, with this system's separator between
// all the parts it adds.
std::string QgPathInFolder(const std::string &strFolder,
                           const std::string &strRelative);

#endif  // QUELLGATE_EMU_PLATFORM_FOLDER_H_
