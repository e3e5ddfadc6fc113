// The system's own words for an error code: strerror's text for an errno
// value on Linux; on Windows FormatMessage's text for a system or Windows
// Sockets error code (one table holds both), without its line end.
#ifndef QUELLGATE_EMU_PLATFORM_ERROR_TEXT_H_
#define QUELLGATE_EMU_PLATFORM_ERROR_TEXT_H_

#include <string>

std::string QgErrorText(int nError);

#endif  // QUELLGATE_EMU_PLATFORM_ERROR_TEXT_H_
