#include "vm/script.h"

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "vm/code_entry.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

namespace {

constexpr char kScriptPrefix[] = "qvl_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;

struct ScriptState {
  CScript** scripts = nullptr;
  char** names = nullptr;  // owned copies of the full names
  int32_t count = 0;
  bool hasTable = false;
};
ScriptState g_Scripts;

void Release() {
  ScriptState& s = g_Scripts;
  for (int32_t i = 0; i < s.count; ++i) {
    delete s.scripts[i];
    KX_FREE(s.names[i]);
  }
  KX_FREE(s.scripts);
  KX_FREE(s.names);
  s.scripts = nullptr;
  s.names = nullptr;
  s.count = 0;
  s.hasTable = false;
}

void Grow(int32_t count) {
  ScriptState& s = g_Scripts;
  s.scripts = static_cast<CScript**>(KX_REALLOC(s.scripts, sizeof(CScript*) * size_t(count)));
  s.names = static_cast<char**>(KX_REALLOC(s.names, sizeof(char*) * size_t(count)));
  for (int32_t i = s.count; i < count; ++i) {
    s.scripts[i] = nullptr;
    s.names[i] = nullptr;
  }
  s.count = count;
  s.hasTable = true;
}

int32_t TakeOffBase(int32_t index) { return index >= 100000 ? index - 100000 : index; }

// The errors recorded while errors are quiet during one run: the record of
// the quiet scope around it is kept aside and comes back, with what the run
// recorded added, however the run ends.
class RecordedErrors {
 public:
  RecordedErrors() : before_(g_VMError.errorSeen) { g_VMError.errorSeen = false; }
  ~RecordedErrors() { g_VMError.errorSeen = before_ || g_VMError.errorSeen; }
  bool Any() const { return g_VMError.errorSeen; }
  RecordedErrors(const RecordedErrors&) = delete;
  RecordedErrors& operator=(const RecordedErrors&) = delete;

 private:
  bool before_;
};

// Runs code and reports whether it ran without a script error: one raised
// out of the run, or, while errors are quiet, one the run recorded (an
// error a try of the code caught is no failure). On failure the result is
// released and set to the text "ERROR" and *message names the error
// (nothing is raised).
bool ExecuteWithResult(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, ArgBlock& args,
                       const char** message, RValue* thrown) {
  try {
    const RecordedErrors recorded;
    (void)Code_ExecuteWith(self, other, code, result, args);  // (always true: errors are recorded or thrown)
    if (!recorded.Any()) return true;
    *message = "";  // (a quiet error leaves no text; the last error text is another run's)
  } catch (const KXQVLException& e) {
    RValue_Copy(thrown, &e.m_value);
    const char* text = KXQVLException_Message(e);
    *message = text ? text : "";
  }
  RValue_Free(result);
  RValue text;
  text.SetString("ERROR");
  *result = text;
  return false;
}

}  // namespace

// ---- CScript ----------------------------------------------------------------------

CScript::CScript(const char* name) : m_pName(name) {}

CScript::~CScript() {
  if (m_ownsCode) delete m_pCode;
  KX_FREE(m_pSourceText);
}

// ---- the table ----------------------------------------------------------------------

void Script_Init() {
  if (!g_Scripts.hasTable) return;
  DebugConsole->Output("Script_Init called with Script_Main_number %d\n", g_Scripts.count);
  Release();
}

void Script_Free() {
  DebugConsole->Output("Script_Free called\n");
  Release();
}

void Script_Resize(int32_t count) { Grow(count); }

void Script_Set(int32_t index, CScript* script) {
  g_Scripts.scripts[index] = script;
  KX_FREE(g_Scripts.names[index]);
  g_Scripts.names[index] = Common_CopyText(script->m_pName);
}

CScript* Script_Find(int index) { return index >= 0 && index < g_Scripts.count ? g_Scripts.scripts[index] : nullptr; }

bool Script_Exists(int index) { return Script_Find(TakeOffBase(index)) != nullptr; }

int32_t Script_Count() { return g_Scripts.count; }

const char* Script_GetRawName(int index) {
  if (index < 0 || index >= g_Scripts.count || !g_Scripts.scripts[index] || !g_Scripts.names[index])
    return "<undefined>";
  return g_Scripts.names[index];
}

const char* Script_GetName(int index) {
  const char* name = Script_GetRawName(TakeOffBase(index));
  if (std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0) return name + kScriptPrefixLength;
  return name;
}

int Script_FindByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = g_Scripts.count - 1; i >= 0; --i)
    if (g_Scripts.scripts[i] && g_Scripts.names[i] && std::strcmp(g_Scripts.names[i], name) == 0) return i;
  return -1;
}

int32_t Script_FindAsset(const char* text) {
  if (!text) return -1;
  char prefixed[1024];
  std::snprintf(prefixed, sizeof prefixed, "%s%s", kScriptPrefix, text);
  for (int32_t i = g_Scripts.count - 1; i >= 0; --i) {
    const char* name = g_Scripts.names[i];
    if (!g_Scripts.scripts[i] || !name) continue;
    if (std::strcmp(name, prefixed) == 0 || std::strcmp(name, text) == 0) return i + 100000;
  }
  return -1;
}

CScript* Script_FindByCodeIndex(int32_t codeIndex) {
  for (int32_t i = 0; i < g_Scripts.count; ++i) {
    CScript* s = g_Scripts.scripts[i];
    if (s && s->m_pCode && s->m_pCode->m_index == codeIndex) return s;
  }
  return nullptr;
}

namespace {
// Script_Perform, with the value of a failing run's error or throw left in
// *thrown (undefined otherwise) for the caller to release.
bool Perform(int32_t index, KXObjectBase* self, KXObjectBase* other, RValue* result, ArgBlock& args, RValue* thrown) {
  CScript* script = Script_Find(TakeOffBase(index));
  if (!script || !script->m_pCode) return false;
  if (script->m_pCode->m_codeLength == 0) return true;
  const char* message = "";
  bool ok = ExecuteWithResult(self, other, script->m_pCode, result, args, &message, thrown);
  if (!ok) {
    char text[1024];
    std::snprintf(text, sizeof text, "In script %s:\n%s", script->m_pName, message);
    RefString::Release(g_VMError.lastError);
    g_VMError.lastError = RefString::Create(text);
  }
  return ok;
}
}  // namespace

bool Script_Perform(int32_t index, KXObjectBase* self, KXObjectBase* other, RValue* result, ArgBlock& args) {
  RValue thrown = RValue_OfKind(KIND_UNDEFINED);
  const bool ok = Perform(index, self, other, result, args, &thrown);
  RValue_Free(&thrown);
  return ok;
}

bool Script_PerformWithReport(int32_t index, KXObjectBase* self, KXObjectBase* other, RValue* result,
                              std::string* report) {
  RValue thrown = RValue_OfKind(KIND_UNDEFINED);
  ArgBlock none;
  const bool ok = Perform(index, self, other, result, none, &thrown);
  if (!ok) {
    const char* whole = KXQVLException_Report(thrown);
    if (!whole) whole = g_VMError.lastError ? g_VMError.lastError->Get() : "";
    report->assign(whole ? whole : "");
  }
  RValue_Free(&thrown);
  return ok;
}

bool Script_Call(int32_t index, KXObjectBase* self, KXObjectBase* other, ArgBlock& args, RValue* result) {
  CScript* script = Script_Find(TakeOffBase(index));
  if (!script || !script->m_pCode) return false;
  if (script->m_pCode->m_codeLength == 0) return true;
  (void)Code_ExecuteWith(self, other, script->m_pCode, result, args);  // (always true: errors travel as exceptions)
  return true;
}

void Script_Run(int32_t index, KXObjectBase* self, KXObjectBase* other) {
  const RValue zero = RValue_Real(0);
  HeldValue result(&zero);  // (released when an error unwinds too)
  ArgBlock none;
  (void)Script_Call(index, self, other, none, &result.v);  // (no script: nothing to run)
}

CCode* CScript_GetCode(CScript* script) { return script ? script->m_pCode : nullptr; }
const char* CScript_GetName(CScript* script) { return script ? script->m_pName : "<undefined>"; }

int Script_AddInMemory(const char* name, CCode* code) {
  int32_t index = g_Scripts.count;
  Grow(index + 1);
  auto* script = new CScript(name);
  script->m_pCode = code;
  script->m_ownsCode = false;
  Script_Set(index, script);
  return index;
}

void Script_ClearInMemory() { Release(); }

void Script_InstallHooks() {
  Code_Variable_InstallScriptTest([](const char* name) { return Script_FindByName(name) >= 0; });
}
