// No C runtime is linked, so the few things that the compiler itself may
// call (memset, memcpy, _fltused, _purecall, the sized operator delete) are
// defined here, and console output goes straight to KERNEL32's WriteFile.
#include "tests/abi/freestanding.h"

extern "C" {

// The compiler lowers block copies and clears to these two.  The volatile
// pointers keep it from turning the loops back into calls of themselves.
void *memset(void *pDest, int nValue, size_t nBytes) {
  volatile unsigned char *p = static_cast<unsigned char *>(pDest);
  while (nBytes-- != 0) *p++ = static_cast<unsigned char>(nValue);
  return pDest;
}

void *memcpy(void *pDest, const void *pSrc, size_t nBytes) {
  volatile unsigned char *p = static_cast<unsigned char *>(pDest);
  const unsigned char *q = static_cast<const unsigned char *>(pSrc);
  while (nBytes-- != 0) *p++ = *q++;
  return pDest;
}

// Referenced by every object that uses floating point on this platform.
int _fltused = 0;

// Fills the slot of a pure virtual operation; reaching it is a failure.
int _purecall(void) {
  Check(false, "no pure virtual operation is called");
  FinishChecks();
}

}  // extern "C"

// The deleting destructors of the host's own classes name it; the check
// never frees through them, since all its objects are static or automatic.
void operator delete(void *pMemory, size_t nSize) noexcept {
  Check(pMemory == nullptr, "the host frees none of its own objects");
}
void operator delete(void *pMemory) noexcept {
  Check(pMemory == nullptr, "the host frees none of its own objects");
}

size_t TextLength(const char *pszText) {
  size_t n = 0;
  while (pszText[n] != '\0') ++n;
  return n;
}

bool TextEquals(const char *pszA, const char *pszB) {
  if (pszA == nullptr || pszB == nullptr) return pszA == pszB;
  while (*pszA != '\0' && *pszA == *pszB) {
    ++pszA;
    ++pszB;
  }
  return *pszA == *pszB;
}

namespace {

// Output of one formatting run: into a bounded buffer, counting what fits.
struct FormatSink {
  char *m_pszBuffer;
  size_t m_nSize;
  size_t m_nLength;

  void Put(char c) {
    if (m_nSize != 0 && m_nLength + 1 < m_nSize) m_pszBuffer[m_nLength++] = c;
  }
  void PutText(const char *pszText) {
    while (*pszText != '\0') Put(*pszText++);
  }
  void PutUnsigned(unsigned int nValue, unsigned int nBase) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[nValue % nBase];
      nValue /= nBase;
    } while (nValue != 0);
    while (n > 0) Put(digits[--n]);
  }
};

}  // namespace

size_t FormatInto(char *pszBuffer, size_t nSize, const char *pszFormat,
                  VaList ap) {
  FormatSink sink = {pszBuffer, nSize, 0};
  for (const char *p = pszFormat; *p != '\0'; ++p) {
    if (*p != '%') {
      sink.Put(*p);
      continue;
    }
    switch (*++p) {
      case 's': {
        const char *pszArg = __builtin_va_arg(ap, const char *);
        sink.PutText(pszArg != nullptr ? pszArg : "(null)");
        break;
      }
      case 'd':
      case 'i': {
        int nArg = __builtin_va_arg(ap, int);
        unsigned int nMagnitude = static_cast<unsigned int>(nArg);
        if (nArg < 0) {
          sink.Put('-');
          nMagnitude = 0u - nMagnitude;
        }
        sink.PutUnsigned(nMagnitude, 10);
        break;
      }
      case 'u':
        sink.PutUnsigned(__builtin_va_arg(ap, unsigned int), 10);
        break;
      case 'x':
        sink.PutUnsigned(__builtin_va_arg(ap, unsigned int), 16);
        break;
      case 'c':
        sink.Put(static_cast<char>(__builtin_va_arg(ap, int)));
        break;
      case '%':
        sink.Put('%');
        break;
      case '\0':
        --p;  // a lone % at the end
        break;
      default:
        sink.Put('?');
        break;
    }
  }
  if (nSize != 0) pszBuffer[sink.m_nLength] = '\0';
  return sink.m_nLength;
}

void CTextBuffer::Clear() {
  m_nLength = 0;
  m_szText[0] = '\0';
}

void CTextBuffer::AppendBytes(const char *pData, size_t nBytes) {
  while (nBytes-- != 0 && m_nLength + 1 < kCapacity) {
    m_szText[m_nLength++] = *pData++;
  }
  m_szText[m_nLength] = '\0';
}

void CTextBuffer::Append(const char *pszText) {
  AppendBytes(pszText, TextLength(pszText));
}

void CTextBuffer::AppendFormatV(const char *pszFormat, VaList ap) {
  m_nLength += FormatInto(m_szText + m_nLength, kCapacity - m_nLength,
                          pszFormat, ap);
}

void CTextBuffer::AppendFormat(const char *pszFormat, ...) {
  VaList ap;
  QG_VA_START(ap, pszFormat);
  AppendFormatV(pszFormat, ap);
  QG_VA_END(ap);
}

void CTextBuffer::AppendEscaped(const char *pszText) {
  if (pszText == nullptr) {
    Append("(null)");
    return;
  }
  Append("\"");
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pszText);
       *p != '\0'; ++p) {
    switch (*p) {
      case '\n': Append("\\n"); break;
      case '\t': Append("\\t"); break;
      case '"': Append("\\\""); break;
      case '\\': Append("\\\\"); break;
      default:
        if (*p < 0x20 || *p >= 0x7f) {
          AppendFormat("\\x%x", *p);
        } else {
          AppendBytes(reinterpret_cast<const char *>(p), 1);
        }
    }
  }
  Append("\"");
}

namespace {

// One line of output at a time; zero-initialised, so no constructor runs.
CTextBuffer s_Line;
int s_nPassed;
int s_nFailed;

void WriteLine() {
  s_Line.Append("\n");
  unsigned long nWritten = 0;
  WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), s_Line.Text(),
            static_cast<unsigned long>(s_Line.Length()), &nWritten, nullptr);
  s_Line.Clear();
}

// Starts a check's line; answers bOk.
bool BeginResult(bool bOk, const char *pszName) {
  s_Line.Clear();
  if (bOk) {
    ++s_nPassed;
    s_Line.AppendFormat("ok   %s", pszName);
  } else {
    ++s_nFailed;
    s_Line.AppendFormat("FAIL %s", pszName);
  }
  return bOk;
}

}  // namespace

void Print(const char *pszFormat, ...) {
  VaList ap;
  QG_VA_START(ap, pszFormat);
  s_Line.Clear();
  s_Line.AppendFormatV(pszFormat, ap);
  QG_VA_END(ap);
  WriteLine();
}

bool Check(bool bOk, const char *pszName) {
  BeginResult(bOk, pszName);
  WriteLine();
  return bOk;
}

bool CheckInt(int nGot, int nWant, const char *pszName) {
  if (!BeginResult(nGot == nWant, pszName)) {
    s_Line.AppendFormat(": got %d, want %d", nGot, nWant);
  }
  WriteLine();
  return nGot == nWant;
}

bool CheckText(const char *pszGot, const char *pszWant, const char *pszName) {
  bool bOk = TextEquals(pszGot, pszWant);
  if (!BeginResult(bOk, pszName)) {
    s_Line.Append(": got ");
    s_Line.AppendEscaped(pszGot);
    s_Line.Append(", want ");
    s_Line.AppendEscaped(pszWant);
  }
  WriteLine();
  return bOk;
}

bool CheckPointer(const void *pGot, const void *pWant, const char *pszName) {
  bool bOk = pGot == pWant;
  if (!BeginResult(bOk, pszName)) {
    s_Line.AppendFormat(": got 0x%x, want 0x%x",
                        reinterpret_cast<unsigned int>(pGot),
                        reinterpret_cast<unsigned int>(pWant));
  }
  WriteLine();
  return bOk;
}

void FinishChecks() {
  Print("%d passed, %d failed", s_nPassed, s_nFailed);
  ExitProcess(s_nFailed == 0 ? 0u : 1u);
  __builtin_unreachable();
}
