// What a module reads of the console service's record of one command
// invocation (CCommandArgs): its head, the argument count and the argument
// texts.  The console service lays its record out with this head at its
// start, in this order; what follows the head is the service's own, and a
// module never looks there.  The texts stay valid while the command runs.
#ifndef QUELLGATE_HOST_COMMAND_ARGS_H_
#define QUELLGATE_HOST_COMMAND_ARGS_H_

class CCommandArgs;

struct CommandArgsHead {
  int m_nArgC;                     // arguments, the command's name included
  const char *const *m_ppszArgV;   // m_nArgC terminated texts, the name first
};

// The head of a record that the console service handed to a command.
inline const CommandArgsHead &HeadOf(const CCommandArgs &args) {
  return *reinterpret_cast<const CommandArgsHead *>(&args);
}

#endif  // QUELLGATE_HOST_COMMAND_ARGS_H_
