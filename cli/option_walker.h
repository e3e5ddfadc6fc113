// Walks a program's command line as options of the form "--name value",
// "--name=value" and bare flags, in the order given.  Every program of the
// project reads its arguments this way, so they agree on what an option
// looks like; each program keeps its own names, checks and messages.
//
//   OptionWalker options(argc, argv);
//   while (options.Next()) {
//     if (options.Name() == "--port") {
//       std::string strValue;
//       if (!options.TakeValue(&strValue)) ... "needs a value" ...
//     }
//   }
#ifndef QUELLGATE_CLI_OPTION_WALKER_H_
#define QUELLGATE_CLI_OPTION_WALKER_H_

#include <string>

class OptionWalker {
 public:
  OptionWalker(int argc, const char *const *argv)
      : m_nArgs(argc), m_ppszArgs(argv) {}

  // Moves to the next argument; false when there is none left.
  bool Next() {
    if (++m_nAt >= m_nArgs) return false;
    m_strArg = m_ppszArgs[m_nAt];
    size_t nEquals = m_strArg.find('=');
    m_bInlineValue =
        m_strArg.compare(0, 2, "--") == 0 && nEquals != std::string::npos;
    m_strName = m_bInlineValue ? m_strArg.substr(0, nEquals) : m_strArg;
    m_strInlineValue = m_bInlineValue ? m_strArg.substr(nEquals + 1) : "";
    return true;
  }

  // The argument as given, and its name: the part before "=" of a
  // "--name=value", else the whole argument.
  const std::string &Arg() const { return m_strArg; }
  const std::string &Name() const { return m_strName; }
  // Whether the argument carried its value after "=".
  bool HasInlineValue() const { return m_bInlineValue; }

  // The option's value: the one after "=", or else the next argument, which
  // is then consumed.  False when the option is the last argument and has
  // no value of its own.
  bool TakeValue(std::string *pValue) {
    if (m_bInlineValue) {
      *pValue = m_strInlineValue;
      return true;
    }
    if (m_nAt + 1 >= m_nArgs) return false;
    *pValue = m_ppszArgs[++m_nAt];
    return true;
  }

 private:
  int m_nArgs;
  const char *const *m_ppszArgs;
  int m_nAt = 0;  // argv[0] is the program
  std::string m_strArg;
  std::string m_strName;
  std::string m_strInlineValue;
  bool m_bInlineValue = false;
};

#endif  // QUELLGATE_CLI_OPTION_WALKER_H_
