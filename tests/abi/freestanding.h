// The little that the ABI check's host needs in place of a C runtime: it is
// built by clang for the Windows platform's own C++ ABI with no C library at
// all, so that nothing of mingw-w64's runtime (which the library itself is
// built with) can paper over a difference.  It calls only KERNEL32.dll.
//
// Offers: the KERNEL32 imports, console output, text helpers, a bounded
// text buffer with a small printf subset, and the checks with their tally.
// Single-threaded.
#ifndef QUELLGATE_TESTS_ABI_FREESTANDING_H_
#define QUELLGATE_TESTS_ABI_FREESTANDING_H_

typedef decltype(sizeof 0) size_t;
typedef __builtin_va_list VaList;
#define QG_VA_START(ap, last) __builtin_va_start(ap, last)
#define QG_VA_END(ap) __builtin_va_end(ap)

// The member calling convention of the platform, for a plain function that
// stands in a table of virtual operations (receiver first, in ECX).
#define QG_MEMBER __attribute__((thiscall))

extern "C" {
// KERNEL32.dll, as the platform's headers declare it (stdcall).
typedef void *ModuleHandle;
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long nStdHandle);
__declspec(dllimport) int __stdcall WriteFile(void *hFile, const void *pBuffer,
                                              unsigned long nBytes,
                                              unsigned long *pnWritten,
                                              void *pOverlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int nExitCode);
__declspec(dllimport) ModuleHandle __stdcall LoadLibraryA(const char *pszFile);
__declspec(dllimport) int __stdcall FreeLibrary(ModuleHandle hModule);
__declspec(dllimport) ModuleHandle __stdcall GetModuleHandleA(const char *pszName);
__declspec(dllimport) void *__stdcall GetProcAddress(ModuleHandle hModule,
                                                     const char *pszName);
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(
    ModuleHandle hModule, char *pszFile, unsigned long nSize);
}

size_t TextLength(const char *pszText);
// Byte-for-byte equality; two nulls are equal, a null and a text are not.
bool TextEquals(const char *pszA, const char *pszB);

// A text of at most kCapacity - 1 bytes, always terminated; what does not
// fit is dropped.  Zero-initialised storage is an empty buffer, so globals
// of this type need no constructor.
class CTextBuffer {
 public:
  enum { kCapacity = 4096 };

  void Clear();
  void Append(const char *pszText);
  void AppendBytes(const char *pData, size_t nBytes);
  // A printf subset: %s (null prints "(null)"), %d, %i, %u, %x, %c, %%.
  // Anything else prints '?'.
  void AppendFormat(const char *pszFormat, ...);
  void AppendFormatV(const char *pszFormat, VaList ap);
  // The text with line ends, tabs, quotes and unprintable bytes escaped.
  void AppendEscaped(const char *pszText);

  const char *Text() const { return m_szText; }
  size_t Length() const { return m_nLength; }

 private:
  char m_szText[kCapacity];
  size_t m_nLength;
};

// Writes a printf-subset line to standard output.
void Print(const char *pszFormat, ...);

// Formats into a caller's buffer of `nSize` bytes, terminated when nSize is
// non-zero; answers the length written.
size_t FormatInto(char *pszBuffer, size_t nSize, const char *pszFormat,
                  VaList ap);

// The checks.  Each prints one line, "ok" or "FAIL", with the check's name
// and, on failure, what was seen and what was wanted.
bool Check(bool bOk, const char *pszName);
bool CheckInt(int nGot, int nWant, const char *pszName);
bool CheckText(const char *pszGot, const char *pszWant, const char *pszName);
bool CheckPointer(const void *pGot, const void *pWant, const char *pszName);
// Prints "N passed, M failed" and ends the process, non-zero on any failure.
[[noreturn]] void FinishChecks();

#endif  // QUELLGATE_TESTS_ABI_FREESTANDING_H_
