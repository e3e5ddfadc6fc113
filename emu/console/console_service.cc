/*
 * Keeps the console objects that modules register, in registration order, and looks them up by
 * name with letter case ignored. It runs console lines against them, prints descriptions and
 * listings to the output given at construction, and sends variable changes to the installed global
 * callbacks. Each lookup is a linear scan. The listings and completions work on a sorted copy of
 * the objects, so the held list keeps its registration order.
 */
#include "emu/console/console_service.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "console/concommand.h"
#include "console/convar.h"

namespace {

bool HasName(const char *pszName) {
  return pszName != nullptr && pszName[0] != '\0';
}

// Tries the piece at each position of the text. An empty text holds only the empty piece, and an
// empty piece matches any non-null text at its first position; for example, "sv_cheats" holds
// "CHE" at position 3.
bool ContainsNoCase(const char *pszText, const char *pszPiece) {
  if (pszText == nullptr) return false;
  size_t nPiece = strlen(pszPiece);
  for (const char *p = pszText; *p != '\0'; ++p) {
    if (strncasecmp(p, pszPiece, nPiece) == 0) return true;
  }
  return nPiece == 0;
}

// Only the prefix's length is compared, so an empty prefix matches every name.
bool BeginsNoCase(const char *pszText, const char *pszPrefix) {
  return strncasecmp(pszText, pszPrefix, strlen(pszPrefix)) == 0;
}

}  // namespace

CConsoleService::CConsoleService(IConsoleOutput *pOutput)
    : m_pOutput(pOutput) {}

// Post-increment: the first call answers 0, the next 1, and so on.
int CConsoleService::AllocateDLLIdentifier() { return m_nNextModuleId++; }

void CConsoleService::RegisterConCommand(ConCommandBase *pCommandBase) {
  if (pCommandBase == nullptr) return;
  const char *pszName = pCommandBase->GetName();
  // A nameless object is dropped without a warning.
  if (!HasName(pszName)) return;
  // The lookup ignores letter case, so "Foo" is refused while "foo" is held.
  ConCommandBase *pHeld = FindCommandBase(pszName);
  if (pHeld == pCommandBase) return;
  if (pHeld != nullptr) {
    Print(std::string("Warning: console object \"") + pszName +
          "\" is already registered; the second one is ignored\n");
    return;
  }
  m_Objects.push_back(pCommandBase);
}

void CConsoleService::UnregisterConCommand(ConCommandBase *pCommandBase) {
  m_Objects.erase(
      std::remove(m_Objects.begin(), m_Objects.end(), pCommandBase),
      m_Objects.end());
}

// Removes every held object whose module id equals `id`, and keeps the rest in order.
void CConsoleService::UnregisterConCommands(int id) {
  m_Objects.erase(std::remove_if(m_Objects.begin(), m_Objects.end(),
                                 [id](ConCommandBase *p) {
                                   return p->GetModuleId() == id;
                                 }),
                  m_Objects.end());
}

ConCommandBase *CConsoleService::FindCommandBase(const char *name) {
  if (!HasName(name)) return nullptr;
  for (ConCommandBase *pObject : m_Objects) {
    // Register refuses a second object with the same name, so at most one object can match.
    if (strcasecmp(pObject->GetName(), name) == 0) return pObject;
  }
  return nullptr;
}

ConVar *CConsoleService::FindVar(const char *var_name) {
  ConCommandBase *pObject = FindCommandBase(var_name);
  // An object that is not a command is taken to be a ConVar.
  if (pObject == nullptr || pObject->IsCommand()) return nullptr;
  return static_cast<ConVar *>(pObject);
}

ConCommand *CConsoleService::FindCommand(const char *name) {
  ConCommandBase *pObject = FindCommandBase(name);
  if (pObject == nullptr || !pObject->IsCommand()) return nullptr;
  return static_cast<ConCommand *>(pObject);
}

ConCommandBase *CConsoleService::GetCommand(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return m_Objects[static_cast<size_t>(index)];
}

void CConsoleService::InstallGlobalChangeCallback(FnChangeCallback callback) {
  if (callback == nullptr) return;
  if (std::find(m_Callbacks.begin(), m_Callbacks.end(), callback) ==
      m_Callbacks.end()) {
    m_Callbacks.push_back(callback);
  }
}

void CConsoleService::RemoveGlobalChangeCallback(FnChangeCallback callback) {
  m_Callbacks.erase(
      std::remove(m_Callbacks.begin(), m_Callbacks.end(), callback),
      m_Callbacks.end());
}

void CConsoleService::CallGlobalChangeCallbacks(ConVar *var,
                                                const char *pOldValue,
                                                float flOldValue) {
  if (var == nullptr) return;
  // A copy: a callback may install or remove callbacks.
  std::vector<FnChangeCallback> callbacks = m_Callbacks;
  for (FnChangeCallback pfnCallback : callbacks) {
    pfnCallback(static_cast<IConVar *>(var), pOldValue, flOldValue);
  }
}

void CConsoleService::ExecuteLine(const std::string &strLine) {
  for (const CCommandArgs &args : SplitConsoleLine(strLine)) {
    ExecuteCommand(args);
  }
}

void CConsoleService::ExecuteCommand(const CCommandArgs &args) {
  // A blank command has no arguments and does nothing.
  if (args.ArgC() == 0) return;
  ConCommandBase *pObject = FindCommandBase(args.Arg(0));
  if (pObject == nullptr) {
    Print(std::string("Unknown command \"") + args.Arg(0) + "\"\n");
    return;
  }
  if (pObject->IsCommand()) {
    static_cast<ConCommand *>(pObject)->Execute(args);
    return;
  }
  ConVar *pVar = static_cast<ConVar *>(pObject);
  // Only Arg(1) is used; any further arguments to a variable are ignored.
  if (args.ArgC() == 1) {
    Describe(pVar);
    return;
  }
  if (pVar->HasFlag(kReadOnlyFromConsole)) {
    Print(std::string("\"") + pVar->GetName() + "\" is read-only\n");
    return;
  }
  // Through the IConVar view, as a module would set it.
  IConVar *pView = pVar;
  pView->SetValue(args.Arg(1));
}

void CConsoleService::Describe(ConCommandBase *pObject) {
  // A variable prints as "name" = "value" ( def. "default" ), with its help text on the next line
  // if it has any. A command prints only its quoted name and help.
  std::string strText = std::string("\"") + pObject->GetName() + "\"";
  if (!pObject->IsCommand()) {
    ConVar *pVar = static_cast<ConVar *>(pObject);
    strText += std::string(" = \"") + pVar->GetString() + "\" ( def. \"" +
               pVar->GetDefault() + "\" )";
  }
  strText += "\n";
  const char *pszHelp = pObject->GetHelpText();
  if (pszHelp != nullptr && pszHelp[0] != '\0') {
    strText += pszHelp;
    strText += "\n";
  }
  Print(strText);
}

std::vector<ConCommandBase *> CConsoleService::SortedObjects() const {
  std::vector<ConCommandBase *> objects = m_Objects;
  // Compares names with letter case ignored. The stable sort leaves objects with equal names in
  // registration order.
  std::stable_sort(objects.begin(), objects.end(),
                   [](ConCommandBase *a, ConCommandBase *b) {
                     return strcasecmp(a->GetName(), b->GetName()) < 0;
                   });
  return objects;
}

void CConsoleService::PrintMatching(const char *pszText) {
  if (pszText == nullptr || pszText[0] == '\0') {
    Print("Usage: find TEXT\n");
    return;
  }
  bool bMatched = false;
  for (ConCommandBase *pObject : SortedObjects()) {
    if (ContainsNoCase(pObject->GetName(), pszText) ||
        ContainsNoCase(pObject->GetHelpText(), pszText)) {
      Describe(pObject);
      bMatched = true;
    }
  }
  if (!bMatched) Print(std::string("Nothing matches \"") + pszText + "\"\n");
}

void CConsoleService::PrintList(const char *pszPrefix) {
  if (pszPrefix == nullptr) pszPrefix = "";
  int nListed = 0;
  for (ConCommandBase *pObject : SortedObjects()) {
    if (!BeginsNoCase(pObject->GetName(), pszPrefix)) continue;
    const char *pszValue =
        pObject->IsCommand() ? "cmd"
                             : static_cast<ConVar *>(pObject)->GetString();
    char szLine[512];
    // Pads the name to 24 columns and the value to 10. A line longer than 511 characters is cut
    // short by snprintf.
    snprintf(szLine, sizeof szLine, "%-24s : %-10s : %s\n",
             pObject->GetName(), pszValue, pObject->GetHelpText());
    Print(szLine);
    ++nListed;
  }
  Print("--------------\n" + std::to_string(nListed) +
        " total convars/concommands\n");
}

int CConsoleService::CompleteLine(const char *pszPartial,
                                  std::vector<std::string> *pSuggestions) {
  if (pszPartial == nullptr) return 0;
  while (*pszPartial == ' ' || *pszPartial == '\t') ++pszPartial;
  const char *pszBlank = strpbrk(pszPartial, " \t");
  if (pszBlank != nullptr) {
    std::string strName(pszPartial, static_cast<size_t>(pszBlank - pszPartial));
    ConCommand *pCommand = FindCommand(strName.c_str());
    if (pCommand == nullptr || !pCommand->HasCompletion()) return 0;
    CGrowableVector<CTextString> suggestions;
    // The command is given the whole trimmed line, including its name, and not just the part after
    // the blank.
    pCommand->SuggestCompletions(pszPartial, suggestions);
    for (int i = 0; i < suggestions.Count(); ++i) {
      pSuggestions->push_back(suggestions[i].Get());
    }
    return suggestions.Count();
  }
  int nAdded = 0;
  // No blank yet: every name that begins with the text is added, in sorted order. An empty text
  // adds every name.
  for (ConCommandBase *pObject : SortedObjects()) {
    if (BeginsNoCase(pObject->GetName(), pszPartial)) {
      pSuggestions->push_back(pObject->GetName());
      ++nAdded;
    }
  }
  return nAdded;
}
