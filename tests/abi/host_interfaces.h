// The plugin-facing interfaces as a host and an engine built by the Windows
// platform's own C++ compiler declare them, in their natural C++ form: a
// real virtual destructor wherever a table lists a destructor, overloads of
// one name declared as such, fields as plain members.  The compiler's own
// rules lay out the tables from these declarations; nothing here is taken
// from the library's headers, so a difference between the library's tables
// and the platform's is exactly what the check finds.
//
// On this platform the compiler groups the overloads of one name at the
// place of the first and lays them out in the reverse order of their
// declaration, and gives a virtual destructor one slot, the deleting
// destructor (flag word in, object address out).  The declarations below
// are written for those rules: IConVar declares its SetValue forms text
// first so that the colour form takes the first slot.
//
// Members that only the library defines are declared and never defined:
// the host never builds these classes, it only calls objects that the
// library built.
#ifndef QUELLGATE_TESTS_ABI_HOST_INTERFACES_H_
#define QUELLGATE_TESTS_ABI_HOST_INTERFACES_H_

#include "tests/abi/freestanding.h"

class ConCommandBase;
class ConVar;
class IConVar;
class CCommandArgs;
class CTextString;
template <typename T>
class CGrowableVector;

typedef void *(*CreateInterfaceFn)(const char *pszName, int *pReturnCode);

namespace SourceMM {

typedef int PluginId;
class ISmmAPI;

class ISmmPlugin {
 public:
  virtual int GetApiVersion() { return 15; }
  virtual ~ISmmPlugin() {}
  virtual bool Load(PluginId id, ISmmAPI *ismm, char *error, size_t maxlength,
                    bool late) = 0;
  virtual void AllPluginsLoaded() {}
  virtual bool QueryRunning(char *error, size_t maxlength) { return true; }
  virtual bool Unload(char *error, size_t maxlength) = 0;
  virtual bool Pause(char *error, size_t maxlength) { return true; }
  virtual bool Unpause(char *error, size_t maxlength) { return true; }
  virtual const char *GetAuthor() = 0;
  virtual const char *GetName() = 0;
  virtual const char *GetDescription() = 0;
  virtual const char *GetURL() = 0;
  virtual const char *GetLicense() = 0;
  virtual const char *GetVersion() = 0;
  virtual const char *GetDate() = 0;
  virtual const char *GetLogTag() = 0;
};

class ISmmAPI {
 public:
  virtual void *MetaFactory(const char *iface, int *ret, PluginId *id) = 0;
  virtual CreateInterfaceFn GetEngineFactory(bool syn) = 0;
  virtual void *VInterfaceMatch(CreateInterfaceFn fn, const char *iface,
                                int min) = 0;
  virtual size_t Format(char *buffer, size_t maxlength, const char *fmt,
                        ...) = 0;
  virtual bool RegisterConCommandBase(ISmmPlugin *plugin,
                                      ConCommandBase *pCommand) = 0;
  virtual void ConPrint(const char *str) = 0;
  virtual void ConPrintf(const char *fmt, ...) = 0;
};

}  // namespace SourceMM

namespace SourceHook {

typedef int Plugin;
enum AddHookMode { Hook_Normal = 0 };
enum META_RES {
  MRES_IGNORED = 0,
  MRES_HANDLED,
  MRES_OVERRIDE,
  MRES_SUPERCEDE,
};

struct PassInfo {
  int size;
  int type;
  int flags;

  struct V2Info {
    void *pNormalCtor;
    void *pCopyCtor;
    void *pDtor;
    void *pAssignOperator;
  };
};

struct ProtoInfo {
  int numOfParams;
  PassInfo retPassInfo;
  const PassInfo *paramsPassInfo;
  int convention;
  PassInfo::V2Info retPassInfo2;
  const PassInfo::V2Info *paramsPassInfo2;
};

class ISHDelegate {
 public:
  virtual bool IsEqual(ISHDelegate *pOther) = 0;
  virtual void DeleteThis() = 0;
};

class IHookManagerInfo {
 public:
  virtual void SetInfo(int hookman_version, int vtbloffs, int vtblidx,
                       ProtoInfo *proto, void *hookfunc_vfnptr) = 0;
};

class IHookContext {
 public:
  virtual ISHDelegate *GetNext() = 0;
  virtual bool ShouldCallOrig() = 0;
};

typedef int (*HookManagerPubFunc)(bool store, IHookManagerInfo *hi);

class ISourceHook {
 public:
  virtual int GetIfaceVersion() = 0;
  virtual int GetImplVersion() = 0;
  virtual int AddHook(Plugin plug, AddHookMode mode, void *iface,
                      int thisptr_offs, HookManagerPubFunc myHookMan,
                      ISHDelegate *handler, bool post) = 0;
  virtual bool RemoveHook(Plugin plug, void *iface, int thisptr_offs,
                          HookManagerPubFunc myHookMan, ISHDelegate *handler,
                          bool post) = 0;
  virtual IHookContext *SetupHookLoop(IHookManagerInfo *hi, void *vfnptr,
                                      void *thisptr, void **origCallAddr,
                                      META_RES *statusPtr,
                                      META_RES *prevResPtr,
                                      META_RES *curResPtr,
                                      const void *origRetPtr,
                                      void *overrideRetPtr) = 0;
  virtual void EndContext(IHookContext *ctx) = 0;
};

}  // namespace SourceHook

// The engine's console service, in the operation order of the project's
// emulated engine (the one that the library is built against).
typedef void (*FnChangeCallback)(IConVar *var, const char *pOldValue,
                                 float flOldValue);

class ICvar {
 public:
  virtual int AllocateDLLIdentifier() = 0;
  virtual void RegisterConCommand(ConCommandBase *pCommandBase) = 0;
  virtual void UnregisterConCommand(ConCommandBase *pCommandBase) = 0;
  virtual void UnregisterConCommands(int id) = 0;
  virtual ConCommandBase *FindCommandBase(const char *name) = 0;
  virtual ConVar *FindVar(const char *var_name) = 0;
  virtual class ConCommand *FindCommand(const char *name) = 0;
  virtual ConCommandBase *GetCommand(int index) = 0;
  virtual void InstallGlobalChangeCallback(FnChangeCallback callback) = 0;
  virtual void RemoveGlobalChangeCallback(FnChangeCallback callback) = 0;
  virtual void CallGlobalChangeCallbacks(ConVar *var, const char *pOldValue,
                                         float flOldValue) = 0;
};

class ConCommandBase {
 public:
  virtual ~ConCommandBase();
  virtual bool IsCommand() const;
  virtual bool HasFlag(int flags) const;
  virtual void AddFlags(int flags);
  virtual void RemoveFlags(int flags);
  virtual int GetFlags() const;
  virtual const char *GetName() const;
  virtual const char *GetHelpText() const;
  virtual bool IsRegistered() const;
  virtual int GetModuleId() const;
  virtual void SetUpBase(const char *name, const char *helpText, int flags);
  virtual void RegisterSelf();

  ConCommandBase *m_pNext;
  bool m_bRegistered;
  const char *m_pszName;
  const char *m_pszHelpText;
  int m_nFlags;
};

// A colour packed into one 32-bit word, passed by value.
struct PackedColor {
  unsigned int m_nValue;
};

typedef void (*VarChangeFn)(IConVar *var, const char *pOldValue,
                            float flOldValue);

class IConVar {
 public:
  virtual void SetValue(const char *pValue) = 0;
  virtual void SetValue(float flValue) = 0;
  virtual void SetValue(int nValue) = 0;
  virtual void SetValue(PackedColor value) = 0;
  virtual const char *GetName() const = 0;
  virtual const char *GetRootName() const = 0;
  virtual bool HasFlag(int flags) const = 0;
  virtual int GetIndex() const = 0;
};

class ConVar : public ConCommandBase, public IConVar {
 public:
  virtual ~ConVar();
  bool IsCommand() const override;
  bool HasFlag(int flags) const override;
  void AddFlags(int flags) override;
  int GetFlags() const override;
  const char *GetName() const override;
  const char *GetHelpText() const override;
  bool IsRegistered() const override;

  virtual void ApplyText(const char *pValue);
  virtual void ApplyFloat(float flValue);
  virtual void ApplyInt(int nValue);
  virtual void ApplyColor(PackedColor value);
  virtual bool ClampToBounds(float &flValue);
  virtual void ReplaceText(const char *pNewValue, float flOldValue);
  virtual void SetUpVariable(const char *name, const char *defaultValue,
                             int flags, const char *helpText, bool hasMin,
                             float min, bool hasMax, float max,
                             VarChangeFn onChange);

  void SetValue(const char *pValue) override;
  void SetValue(float flValue) override;
  void SetValue(int nValue) override;
  void SetValue(PackedColor value) override;
  const char *GetRootName() const override;
  int GetIndex() const override;

  int GetInt() const { return m_pRoot->m_nIntValue; }
  float GetFloat() const { return m_pRoot->m_flValue; }
  const char *GetString() const {
    if (m_nFlags & 0x1000) return "FCVAR_NEVER_AS_STRING";
    return m_pRoot->m_pszValue != nullptr ? m_pRoot->m_pszValue : "";
  }

  ConVar *m_pRoot;
  const char *m_pszDefault;
  char *m_pszValue;
  int m_nValueSize;
  float m_flValue;
  int m_nIntValue;
  bool m_bHasMin;
  float m_flMin;
  bool m_bHasMax;
  float m_flMax;
  VarChangeFn m_pfnOnChange;
};

class ConCommand : public ConCommandBase {
 public:
  virtual ~ConCommand();
  virtual int SuggestCompletions(const char *partial,
                                 CGrowableVector<CTextString> &suggestions);
  virtual bool HasCompletion() const;
  virtual void Execute(const CCommandArgs &args);

  void *m_CommandHandler;
  void *m_Completion;
  bool m_bHasCompletion : 1;
  bool m_bHandlerTakesArgs : 1;
  bool m_bUsesObjects : 1;
};

// tier0's record/playback hook table; entry 12 is the receive entry, in the
// C calling convention.
struct sockaddr;
typedef int (*RecvFromFn)(int s, char *buf, int len, int flags,
                          sockaddr *from, int *fromlen);
struct VCR_t {
  void *m_apReserved[11];
  RecvFromFn Hook_recvfrom;
};

// The platform's IPv4 socket address.
struct sockaddr_in {
  short sin_family;
  unsigned short sin_port;
  unsigned char sin_addr[4];
  char sin_zero[8];
};

#endif  // QUELLGATE_TESTS_ABI_HOST_INTERFACES_H_
