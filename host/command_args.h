// What a module reads of the console service's record of one command
// invocation (CCommandArgs): its head, the argument count and the argument
// texts.  The console service lays its record out with this head at its
// start, in this order; what follows the head is the service's own, and a
// module never looks there.  The texts stay valid while the command runs.
//
// The head's layout, which the service and every module must agree on:
// the count, a 32-bit int, at offset 0; the pointer to the texts at the
// next pointer-aligned offset, 4 on i386 and 32-bit Windows and 8 on
// x86-64; nothing else, so the head is two pointers long (8 or 16 bytes).
// The assertions below hold the compiler to it on every target.
#ifndef QUELLGATE_HOST_COMMAND_ARGS_H_
#define QUELLGATE_HOST_COMMAND_ARGS_H_

#include <stddef.h>

class CCommandArgs;

struct CommandArgsHead {
  int m_nArgC;                     // arguments, the command's name included
  const char *const *m_ppszArgV;   // m_nArgC terminated texts, the name first
};

static_assert(sizeof(int) == 4, "the count is a 32-bit int");
static_assert(offsetof(CommandArgsHead, m_nArgC) == 0,
              "the count opens the record");
#if defined(__x86_64__)
static_assert(offsetof(CommandArgsHead, m_ppszArgV) == 8,
              "x86-64: the texts follow the count at offset 8");
static_assert(sizeof(CommandArgsHead) == 16, "x86-64: the head is 16 bytes");
#elif defined(__i386__)
static_assert(offsetof(CommandArgsHead, m_ppszArgV) == 4,
              "i386 and 32-bit Windows: the texts follow the count at offset 4");
static_assert(sizeof(CommandArgsHead) == 8,
              "i386 and 32-bit Windows: the head is 8 bytes");
#else
#error "the record's head is laid out for x86-64, i386 and 32-bit Windows only"
#endif

// The head of a record that the console service handed to a command.
inline const CommandArgsHead &HeadOf(const CCommandArgs &args) {
  return *reinterpret_cast<const CommandArgsHead *>(&args);
}

#endif  // QUELLGATE_HOST_COMMAND_ARGS_H_
