// A recorder stands in one slot of a hand-made table: it has the slot's
// signature in the member calling convention (so a call with the wrong
// arguments would also unbalance the stack and show), and notes which
// table and slot answered, the receiver and the first argument's word.
#include "tests/abi/table_layout.h"

#include "tests/abi/host_interfaces.h"

using SourceMM::ISmmAPI;
using SourceMM::ISmmPlugin;

namespace {

// Tables are told apart in the recorded number: table * 100 + slot, with
// the slot counted from 1 as the contract counts it.
enum {
  // Each table's base is a multiple of 100, so a recorded number splits back into table and slot
  // with / 100 and % 100, as the failure message in RunSlotCases does. For example, kBaseTable + 7
  // = 207 prints as table 2, slot 7. Slots must therefore stay below 100.
  kPluginTable = 100,
  kBaseTable = 200,     // ConCommandBase, and ConVar seen as one
  kViewTable = 300,     // ConVar seen as IConVar
  kCommandTable = 400,  // ConCommand
};

// The single record that every recorder overwrites. m_nWord holds the first argument's word, the
// destructor's flag word, or 0 when Record answered.
struct SlotRecord {
  int m_nSlot;
  const void *m_pThis;
  unsigned int m_nWord;
};
// Shared by all recorders, so it holds only the last call. RunSlotCases resets it to a sentinel
// before each case.
SlotRecord s_Record;

template <typename T>
unsigned int WordOf(T value) {
  // Copies at most four bytes, so a wider type keeps only its first four. A narrower type leaves
  // the remaining bytes zero. For example, WordOf(2.5f) is the float's bit pattern, 0x40200000.
  unsigned int nWord = 0;
  __builtin_memcpy(&nWord, &value, sizeof(T) < 4 ? sizeof(T) : 4);
  return nWord;
}

// A slot whose first argument is noted.
template <int N, typename R, typename A0, typename... A>
R QG_MEMBER RecordWithWord(void *pThis, A0 first, A... rest) {
  // The trailing arguments are never read. They only make the recorder's parameter list match the
  // slot's, so the callee takes the same arguments the caller pushed. R() value-initializes the
  // result (false, 0 or nullptr), and for void it is `return void()`.
  s_Record = {N, pThis, WordOf(first)};
  return R();
}

// A slot whose arguments are not noted (none, or a reference).
template <int N, typename R, typename... A>
R QG_MEMBER Record(void *pThis, A... args) {
  // Always notes 0 as the word, which is why cases that use Record set m_bCheckWord to false.
  s_Record = {N, pThis, 0};
  return R();
}

// The deleting destructor: one flag word in, the object's address out.
template <int N>
void *QG_MEMBER RecordDeletingDestructor(void *pThis, unsigned int nFlags) {
  // The cases expect flag 0 from an explicit destructor call and 1 from delete. Nothing is freed
  // here, which is what lets the cases delete the static fake objects without harm.
  s_Record = {N, pThis, nFlags};
  return pThis;
}

// Untyped so that recorders of every signature can sit in one array.
typedef void *Slot;
template <typename F>
Slot AsSlot(F pfn) {
  // Erases the recorder's own function type. The slot's real signature lives only in the template
  // arguments chosen in FillTables.
  return reinterpret_cast<Slot>(pfn);
}

// Objects shaped as the library's: a table pointer, then the fields.  A
// ConVar holds its IConVar table pointer after the 24 bytes of its
// ConCommandBase part.
struct FakeObjects {
  // Sixteen slots, one per ISmmPlugin entry; index i answers contract slot i + 1.
  Slot m_apPluginTable[16];
  Slot m_apBaseTable[19];
  Slot m_apViewTable[8];
  Slot m_apCommandTable[15];
  // The plugin object is only its table pointer.
  Slot *m_pPlugin[1];
  // Eighteen words. With four-byte words that is 72 bytes, the size RunFieldCases expects of
  // ConVar; word 0 holds the base table and word 6 the view table.
  Slot *m_pVariable[18];
  // Nine words, or 36 bytes, matching the expected size of ConCommand.
  Slot *m_pCommand[9];
};
// Static storage starts zeroed, so every word other than the installed table pointers is null.
// FillTables must run before any Fake* object is called through.
FakeObjects s_Fakes;

// FillTables stores the view table at word 24 / 4 = 6, and ViewThis adds the same 24 bytes, so the
// two stay in step only through this constant.
enum { kViewOffset = 24 };

void FillTables() {
  // Entries follow the contract's slot order. Each recorder's template arguments are the slot's
  // return and argument types, so a call that resolves to a different slot is caught by the number
  // it records.
  Slot apPlugin[16] = {
      AsSlot(&Record<kPluginTable + 1, int>),
      AsSlot(&RecordDeletingDestructor<kPluginTable + 2>),
      AsSlot(&RecordWithWord<kPluginTable + 3, bool, int, ISmmAPI *, char *,
                             size_t, bool>),
      AsSlot(&Record<kPluginTable + 4, void>),
      AsSlot(&RecordWithWord<kPluginTable + 5, bool, char *, size_t>),
      AsSlot(&RecordWithWord<kPluginTable + 6, bool, char *, size_t>),
      AsSlot(&RecordWithWord<kPluginTable + 7, bool, char *, size_t>),
      AsSlot(&RecordWithWord<kPluginTable + 8, bool, char *, size_t>),
      AsSlot(&Record<kPluginTable + 9, const char *>),
      AsSlot(&Record<kPluginTable + 10, const char *>),
      AsSlot(&Record<kPluginTable + 11, const char *>),
      AsSlot(&Record<kPluginTable + 12, const char *>),
      AsSlot(&Record<kPluginTable + 13, const char *>),
      AsSlot(&Record<kPluginTable + 14, const char *>),
      AsSlot(&Record<kPluginTable + 15, const char *>),
      AsSlot(&Record<kPluginTable + 16, const char *>),
  };
  // The first twelve entries are ConCommandBase's slots; entries 13 to 19 are the slots ConVar
  // adds, as the ConVar cases show.
  Slot apBase[19] = {
      AsSlot(&RecordDeletingDestructor<kBaseTable + 1>),
      AsSlot(&Record<kBaseTable + 2, bool>),
      AsSlot(&RecordWithWord<kBaseTable + 3, bool, int>),
      AsSlot(&RecordWithWord<kBaseTable + 4, void, int>),
      AsSlot(&RecordWithWord<kBaseTable + 5, void, int>),
      AsSlot(&Record<kBaseTable + 6, int>),
      AsSlot(&Record<kBaseTable + 7, const char *>),
      AsSlot(&Record<kBaseTable + 8, const char *>),
      AsSlot(&Record<kBaseTable + 9, bool>),
      AsSlot(&Record<kBaseTable + 10, int>),
      AsSlot(&RecordWithWord<kBaseTable + 11, void, const char *,
                             const char *, int>),
      AsSlot(&Record<kBaseTable + 12, void>),
      AsSlot(&RecordWithWord<kBaseTable + 13, void, const char *>),
      AsSlot(&RecordWithWord<kBaseTable + 14, void, float>),
      AsSlot(&RecordWithWord<kBaseTable + 15, void, int>),
      AsSlot(&RecordWithWord<kBaseTable + 16, void, PackedColor>),
      AsSlot(&RecordWithWord<kBaseTable + 17, bool, float *>),
      AsSlot(&RecordWithWord<kBaseTable + 18, void, const char *, float>),
      AsSlot(&RecordWithWord<kBaseTable + 19, void, const char *,
                             const char *, int, const char *, bool, float,
                             bool, float, VarChangeFn>),
  };
  // IConVar's eight slots, reached only through the table pointer at kViewOffset.
  Slot apView[8] = {
      AsSlot(&RecordWithWord<kViewTable + 1, void, PackedColor>),
      AsSlot(&RecordWithWord<kViewTable + 2, void, int>),
      AsSlot(&RecordWithWord<kViewTable + 3, void, float>),
      AsSlot(&RecordWithWord<kViewTable + 4, void, const char *>),
      AsSlot(&Record<kViewTable + 5, const char *>),
      AsSlot(&Record<kViewTable + 6, const char *>),
      AsSlot(&RecordWithWord<kViewTable + 7, bool, int>),
      AsSlot(&Record<kViewTable + 8, int>),
  };
  // Copied into static storage because these local arrays end with FillTables, while the fake
  // objects keep pointing at the tables.
  for (int i = 0; i < 16; ++i) s_Fakes.m_apPluginTable[i] = apPlugin[i];
  for (int i = 0; i < 19; ++i) s_Fakes.m_apBaseTable[i] = apBase[i];
  for (int i = 0; i < 8; ++i) s_Fakes.m_apViewTable[i] = apView[i];
  // A command's table: the base's twelve, then its own three.
  for (int i = 0; i < 12; ++i) s_Fakes.m_apCommandTable[i] = apBase[i];
  // Only the destructor is replaced, so a ConCommand's destructor reports 401 rather than 201. The
  // other eleven inherited slots still report the base's numbers, as the GetName case on a command
  // expects (207).
  s_Fakes.m_apCommandTable[0] =
      AsSlot(&RecordDeletingDestructor<kCommandTable + 1>);
  // Indexes 12 to 14 hold contract slots 13 to 15.
  s_Fakes.m_apCommandTable[12] = AsSlot(
      &RecordWithWord<kCommandTable + 13, int, const char *, void *>);
  s_Fakes.m_apCommandTable[13] = AsSlot(&Record<kCommandTable + 14, bool>);
  s_Fakes.m_apCommandTable[14] =
      AsSlot(&RecordWithWord<kCommandTable + 15, void, const void *>);

  // Installing each table pointer as its object's first word is what makes a virtual call on the
  // fake object reach these tables.
  s_Fakes.m_pPlugin[0] = s_Fakes.m_apPluginTable;
  s_Fakes.m_pVariable[0] = s_Fakes.m_apBaseTable;
  s_Fakes.m_pVariable[kViewOffset / 4] = s_Fakes.m_apViewTable;
  s_Fakes.m_pCommand[0] = s_Fakes.m_apCommandTable;
}

ISmmPlugin *FakePlugin() {
  return reinterpret_cast<ISmmPlugin *>(s_Fakes.m_pPlugin);
}
// Hands out the word array itself; the compiler's ConVar declaration decides which words a call
// reads.
ConVar *FakeVariable() { return reinterpret_cast<ConVar *>(s_Fakes.m_pVariable); }
ConCommandBase *FakeBase() { return FakeVariable(); }
// The implicit conversion lets the compiler apply its own IConVar offset. The field cases check
// that it lands 24 bytes in, and ViewThis computes that address independently.
IConVar *FakeView() { return FakeVariable(); }
ConCommand *FakeCommand() {
  return reinterpret_cast<ConCommand *>(s_Fakes.m_pCommand);
}

// Only addresses taken from this buffer matter: the recorders never read through the argument
// objects made from it, and each first-word check compares an address.
char s_szText[8];
// One text buffer reused for every case message; it is cleared before each use.
CTextBuffer s_Detail;
// The ClampToBounds case expects this variable's address as its word, matching the float * in that
// slot's recorder.
float s_flValue;
const CCommandArgs &FakeArgs() {
  return *reinterpret_cast<const CCommandArgs *>(s_szText);
}
CGrowableVector<CTextString> &FakeSuggestions() {
  return *reinterpret_cast<CGrowableVector<CTextString> *>(s_szText);
}

// One natural call and where it must land.
struct SlotCase {
  const char *m_pszName;
  int m_nSlot;                // table * 100 + slot, as the contract numbers it
  // Captureless lambdas convert to this plain function pointer, so each case can be written
  // inline.
  void (*m_pfnCall)();        // the call, as the host's compiler makes it
  // Computed at check time by a function, because the receiver depends on the fake objects'
  // addresses.
  const void *(*m_pfnThis)(); // the receiver the slot must get
  // False where the slot takes no argument or only a reference, since Record then notes 0.
  bool m_bCheckWord;
  unsigned int m_nWord;       // the first argument's word (or the flag word)
};

const void *PluginThis() { return FakePlugin(); }
const void *VariableThis() { return FakeVariable(); }
// Adds kViewOffset by hand rather than converting, so a compiler that places IConVar elsewhere
// shows up as a wrong receiver instead of passing.
const void *ViewThis() {
  return reinterpret_cast<const char *>(FakeVariable()) + kViewOffset;
}
const void *CommandThis() { return FakeCommand(); }

// Its address is the first word expected by every call that passes a name.
const char kName[] = "qgat_probe";

// Each call goes through the declared interfaces, so the compiler alone picks the slot and the
// receiver adjustment. For example, SetValue(9) on the ConVar must reach 302 with the receiver at
// ViewThis.
void RunSlotCases() {
  // Each call's arguments are chosen so that the first word identifies it.
  const SlotCase kCases[] = {
      {"ISmmPlugin #1 GetApiVersion", kPluginTable + 1,
       [] { FakePlugin()->GetApiVersion(); }, PluginThis, false, 0},
      {"ISmmPlugin #2 destructor, called explicitly (flag 0)", kPluginTable + 2,
       [] { FakePlugin()->~ISmmPlugin(); }, PluginThis, true, 0},
      {"ISmmPlugin #2 destructor, by delete (flag 1)", kPluginTable + 2,
       [] { delete FakePlugin(); }, PluginThis, true, 1},
      {"ISmmPlugin #3 Load", kPluginTable + 3,
       [] { FakePlugin()->Load(31, nullptr, nullptr, 0, false); }, PluginThis,
       true, 31},
      {"ISmmPlugin #4 AllPluginsLoaded", kPluginTable + 4,
       [] { FakePlugin()->AllPluginsLoaded(); }, PluginThis, false, 0},
      {"ISmmPlugin #5 QueryRunning", kPluginTable + 5,
       [] { FakePlugin()->QueryRunning(s_szText + 5, 8); }, PluginThis, true,
       WordOf(s_szText + 5)},
      {"ISmmPlugin #6 Unload", kPluginTable + 6,
       [] { FakePlugin()->Unload(s_szText + 6, 8); }, PluginThis, true,
       WordOf(s_szText + 6)},
      {"ISmmPlugin #7 Pause", kPluginTable + 7,
       [] { FakePlugin()->Pause(s_szText + 7, 8); }, PluginThis, true,
       WordOf(s_szText + 7)},
      {"ISmmPlugin #8 Unpause", kPluginTable + 8,
       [] { FakePlugin()->Unpause(s_szText + 1, 8); }, PluginThis, true,
       WordOf(s_szText + 1)},
      {"ISmmPlugin #9 GetAuthor", kPluginTable + 9,
       [] { FakePlugin()->GetAuthor(); }, PluginThis, false, 0},
      {"ISmmPlugin #10 GetName", kPluginTable + 10,
       [] { FakePlugin()->GetName(); }, PluginThis, false, 0},
      {"ISmmPlugin #11 GetDescription", kPluginTable + 11,
       [] { FakePlugin()->GetDescription(); }, PluginThis, false, 0},
      {"ISmmPlugin #12 GetURL", kPluginTable + 12,
       [] { FakePlugin()->GetURL(); }, PluginThis, false, 0},
      {"ISmmPlugin #13 GetLicense", kPluginTable + 13,
       [] { FakePlugin()->GetLicense(); }, PluginThis, false, 0},
      {"ISmmPlugin #14 GetVersion", kPluginTable + 14,
       [] { FakePlugin()->GetVersion(); }, PluginThis, false, 0},
      {"ISmmPlugin #15 GetDate", kPluginTable + 15,
       [] { FakePlugin()->GetDate(); }, PluginThis, false, 0},
      {"ISmmPlugin #16 GetLogTag", kPluginTable + 16,
       [] { FakePlugin()->GetLogTag(); }, PluginThis, false, 0},

      {"ConCommandBase #1 destructor, called explicitly (flag 0)",
       kBaseTable + 1, [] { FakeBase()->~ConCommandBase(); }, VariableThis,
       true, 0},
      {"ConCommandBase #1 destructor, by delete (flag 1)", kBaseTable + 1,
       [] { delete FakeBase(); }, VariableThis, true, 1},
      {"ConCommandBase #2 IsCommand", kBaseTable + 2,
       [] { FakeBase()->IsCommand(); }, VariableThis, false, 0},
      {"ConCommandBase #3 HasFlag", kBaseTable + 3,
       [] { FakeBase()->HasFlag(0x40); }, VariableThis, true, 0x40},
      {"ConCommandBase #4 AddFlags", kBaseTable + 4,
       [] { FakeBase()->AddFlags(0x100); }, VariableThis, true, 0x100},
      {"ConCommandBase #5 RemoveFlags", kBaseTable + 5,
       [] { FakeBase()->RemoveFlags(0x2000); }, VariableThis, true, 0x2000},
      {"ConCommandBase #6 GetFlags", kBaseTable + 6,
       [] { FakeBase()->GetFlags(); }, VariableThis, false, 0},
      {"ConCommandBase #7 GetName", kBaseTable + 7,
       [] { FakeBase()->GetName(); }, VariableThis, false, 0},
      {"ConCommandBase #8 GetHelpText", kBaseTable + 8,
       [] { FakeBase()->GetHelpText(); }, VariableThis, false, 0},
      {"ConCommandBase #9 IsRegistered", kBaseTable + 9,
       [] { FakeBase()->IsRegistered(); }, VariableThis, false, 0},
      {"ConCommandBase #10 GetModuleId", kBaseTable + 10,
       [] { FakeBase()->GetModuleId(); }, VariableThis, false, 0},
      {"ConCommandBase #11 SetUpBase", kBaseTable + 11,
       [] { FakeBase()->SetUpBase(kName, "", 0); }, VariableThis, true,
       WordOf(kName)},
      {"ConCommandBase #12 RegisterSelf", kBaseTable + 12,
       [] { FakeBase()->RegisterSelf(); }, VariableThis, false, 0},

      {"ConVar #1 destructor, called explicitly (flag 0)", kBaseTable + 1,
       [] { FakeVariable()->~ConVar(); }, VariableThis, true, 0},
      {"ConVar #3 HasFlag (the ConCommandBase view)", kBaseTable + 3,
       [] { FakeBase()->HasFlag(0x1000); }, VariableThis, true, 0x1000},
      {"ConVar #13 ApplyText", kBaseTable + 13,
       [] { FakeVariable()->ApplyText(kName); }, VariableThis, true,
       WordOf(kName)},
      {"ConVar #14 ApplyFloat", kBaseTable + 14,
       [] { FakeVariable()->ApplyFloat(2.5f); }, VariableThis, true,
       WordOf(2.5f)},
      {"ConVar #15 ApplyInt", kBaseTable + 15,
       [] { FakeVariable()->ApplyInt(15); }, VariableThis, true, 15},
      {"ConVar #16 ApplyColor", kBaseTable + 16,
       [] { FakeVariable()->ApplyColor(PackedColor{0x11223344u}); },
       VariableThis, true, 0x11223344u},
      {"ConVar #17 ClampToBounds", kBaseTable + 17,
       [] { FakeVariable()->ClampToBounds(s_flValue); }, VariableThis, true,
       WordOf(&s_flValue)},
      {"ConVar #18 ReplaceText", kBaseTable + 18,
       [] { FakeVariable()->ReplaceText(kName, 1.0f); }, VariableThis, true,
       WordOf(kName)},
      {"ConVar #19 SetUpVariable", kBaseTable + 19,
       [] {
         // Only the first word is checked; the remaining arguments exist to match the slot's full
         // parameter list.
         FakeVariable()->SetUpVariable(kName, "1", 0, "", false, 0.0f, false,
                                       0.0f, nullptr);
       },
       VariableThis, true, WordOf(kName)},

      {"IConVar #1 SetValue(PackedColor)", kViewTable + 1,
       [] { FakeView()->SetValue(PackedColor{0xAABBCCDDu}); }, ViewThis, true,
       0xAABBCCDDu},
      {"IConVar #2 SetValue(int)", kViewTable + 2,
       [] { FakeView()->SetValue(7); }, ViewThis, true, 7},
      {"IConVar #3 SetValue(float)", kViewTable + 3,
       [] { FakeView()->SetValue(0.5f); }, ViewThis, true, WordOf(0.5f)},
      {"IConVar #4 SetValue(const char *)", kViewTable + 4,
       [] { FakeView()->SetValue(kName); }, ViewThis, true, WordOf(kName)},
      {"IConVar #5 GetName", kViewTable + 5,
       [] { FakeView()->GetName(); }, ViewThis, false, 0},
      {"IConVar #6 GetRootName", kViewTable + 6,
       [] { FakeView()->GetRootName(); }, ViewThis, false, 0},
      {"IConVar #7 HasFlag", kViewTable + 7,
       [] { FakeView()->HasFlag(0x2000); }, ViewThis, true, 0x2000},
      {"IConVar #8 GetIndex", kViewTable + 8,
       [] { FakeView()->GetIndex(); }, ViewThis, false, 0},
      {"ConVar's SetValue(int), called on the ConVar, takes the IConVar view",
       kViewTable + 2, [] { FakeVariable()->SetValue(9); }, ViewThis, true, 9},

      {"ConCommand #1 destructor, by delete (flag 1)", kCommandTable + 1,
       [] { delete FakeCommand(); }, CommandThis, true, 1},
      {"ConCommand #7 GetName (the base's)", kBaseTable + 7,
       [] { FakeCommand()->GetName(); }, CommandThis, false, 0},
      {"ConCommand #13 SuggestCompletions", kCommandTable + 13,
       [] { FakeCommand()->SuggestCompletions(kName, FakeSuggestions()); },
       CommandThis, true, WordOf(kName)},
      {"ConCommand #14 HasCompletion", kCommandTable + 14,
       [] { FakeCommand()->HasCompletion(); }, CommandThis, false, 0},
      {"ConCommand #15 Execute", kCommandTable + 15,
       [] { FakeCommand()->Execute(FakeArgs()); }, CommandThis, true,
       WordOf(&FakeArgs())},
  };

  for (const SlotCase &c : kCases) {
    // No recorder writes slot 0, since every number is at least 101. A call that reaches no
    // recorder therefore fails on the slot check.
    s_Record = {0, nullptr, 0xFFFFFFFFu};
    c.m_pfnCall();
    // Slot and receiver are always compared; the word is compared only when the case asks for it.
    bool bOk = s_Record.m_nSlot == c.m_nSlot && s_Record.m_pThis == c.m_pfnThis() &&
               (!c.m_bCheckWord || s_Record.m_nWord == c.m_nWord);
    CTextBuffer *pLine = &s_Detail;
    pLine->Clear();
    pLine->AppendFormat("layout: %s", c.m_pszName);
    // The detail is appended only on failure. For example, a call that lands in kViewTable + 2
    // reports table 3, slot 2.
    if (!bOk) {
      pLine->AppendFormat(" (answered by table %d slot %d, receiver %s, word 0x%x)",
                          s_Record.m_nSlot / 100, s_Record.m_nSlot % 100,
                          s_Record.m_pThis == c.m_pfnThis() ? "right" : "wrong",
                          s_Record.m_nWord);
    }
    Check(bOk, pLine->Text());
  }
}

// Where a field must lie, counted from the object's start.
struct FieldCase {
  const char *m_pszName;
  int m_nOffset;
  int m_nWant;
};

// Only subtracts addresses, so it works on the fake objects without reading them.
int OffsetIn(const void *pObject, const void *pField) {
  return static_cast<int>(static_cast<const char *>(pField) -
                          static_cast<const char *>(pObject));
}

// Offsets come from the compiler's layout of the declared classes applied to the fake addresses.
// The expected values step in four-byte words after the table pointer at 0.
void RunFieldCases() {
  ConVar *pVar = FakeVariable();
  ConCommand *pCommand = FakeCommand();
  // m_pNext at 4 follows the table pointer at byte 0. m_pRoot at 28 follows the IConVar table
  // pointer at kViewOffset.
  const FieldCase kCases[] = {
      {"ConCommandBase::m_pNext", OffsetIn(pVar, &pVar->m_pNext), 4},
      {"ConCommandBase::m_bRegistered", OffsetIn(pVar, &pVar->m_bRegistered), 8},
      {"ConCommandBase::m_pszName", OffsetIn(pVar, &pVar->m_pszName), 12},
      {"ConCommandBase::m_pszHelpText", OffsetIn(pVar, &pVar->m_pszHelpText), 16},
      {"ConCommandBase::m_nFlags", OffsetIn(pVar, &pVar->m_nFlags), 20},
      {"ConVar's IConVar view", OffsetIn(pVar, static_cast<IConVar *>(pVar)),
       kViewOffset},
      {"ConVar::m_pRoot", OffsetIn(pVar, &pVar->m_pRoot), 28},
      {"ConVar::m_pszDefault", OffsetIn(pVar, &pVar->m_pszDefault), 32},
      {"ConVar::m_pszValue", OffsetIn(pVar, &pVar->m_pszValue), 36},
      {"ConVar::m_nValueSize", OffsetIn(pVar, &pVar->m_nValueSize), 40},
      {"ConVar::m_flValue", OffsetIn(pVar, &pVar->m_flValue), 44},
      {"ConVar::m_nIntValue", OffsetIn(pVar, &pVar->m_nIntValue), 48},
      {"ConVar::m_bHasMin", OffsetIn(pVar, &pVar->m_bHasMin), 52},
      {"ConVar::m_flMin", OffsetIn(pVar, &pVar->m_flMin), 56},
      {"ConVar::m_bHasMax", OffsetIn(pVar, &pVar->m_bHasMax), 60},
      {"ConVar::m_flMax", OffsetIn(pVar, &pVar->m_flMax), 64},
      {"ConVar::m_pfnOnChange", OffsetIn(pVar, &pVar->m_pfnOnChange), 68},
      {"the end of ConVar", static_cast<int>(sizeof(ConVar)), 72},
      {"ConCommand::m_CommandHandler",
       OffsetIn(pCommand, &pCommand->m_CommandHandler), 24},
      {"ConCommand::m_Completion", OffsetIn(pCommand, &pCommand->m_Completion),
       28},
      // The three flag bits share the one byte after m_Completion.
      {"the end of ConCommand", static_cast<int>(sizeof(ConCommand)), 36},
  };
  // Every message names the expected byte, and CheckInt receives the measured offset alongside it.
  for (const FieldCase &c : kCases) {
    s_Detail.Clear();
    s_Detail.AppendFormat("layout: %s at byte %d", c.m_pszName, c.m_nWant);
    CheckInt(c.m_nOffset, c.m_nWant, s_Detail.Text());
  }
}

}  // namespace

// FillTables must come first, because the slot cases call through the table pointers it installs;
// the field cases need only addresses.
void CheckTableLayout() {
  FillTables();
  RunSlotCases();
  RunFieldCases();
}
