// The system's own words for an error code: strerror's text for an errno
// value on Linux; on Windows FormatMessage's text for a system or Windows
// Sockets error code (one table holds both), without its line end.  Where
// the system has no text for a Windows Sockets code that our sockets meet
// (Wine's table holds none of them), the words of the BSD error it stands
// for; "error N" only for a code that no one has words for.
#ifndef QUELLGATE_EMU_PLATFORM_ERROR_TEXT_H_
#define QUELLGATE_EMU_PLATFORM_ERROR_TEXT_H_

#include <string>

std::string QgErrorText(int nError);

#endif  // QUELLGATE_EMU_PLATFORM_ERROR_TEXT_H_
