// The script resource built-ins: whether a script exists, its name and
// text, and calling a script or built-in by its id.
#include <cstring>

#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "value/js_object.h"
#include "value/script_error.h"
#include "value/script_ref.h"
#include "vm/code_entry.h"
#include "vm/script.h"
#include "vm/vm_exec.h"

namespace {

constexpr char kScriptPrefix[] = "qvl_Script_";

RESOURCE_HANDLER(F_ScriptExists) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, Script_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

// The name of a callable function value: its own name, else the name of the
// script or built-in it runs; null when it has none.
const char* FunctionName(const RValue* v) {
  if (v->Kind() != KIND_OBJECT || !v->pObj || v->pObj->m_objectKind != OBJKIND_SCRIPTREF) return nullptr;
  const auto* ref = static_cast<const CScriptRef*>(v->pObj);
  if (ref->m_name) return ref->m_name;
  if (ref->m_callScript) {
    const char* name = CScript_GetName(ref->m_callScript);
    const size_t prefix = sizeof kScriptPrefix - 1;
    return std::strncmp(name, kScriptPrefix, prefix) == 0 ? name + prefix : name;
  }
  for (int32_t i = 0; ref->m_callBuiltin && i < g_BuiltinFunctions.count; ++i)
    if (g_BuiltinFunctions.entries[i].handler == ref->m_callBuiltin) return g_BuiltinFunctions.entries[i].name;
  return nullptr;
}

RESOURCE_HANDLER(F_ScriptGetName) {
  BuiltinArgs<1> a(args, argc);
  if (JS_IsCallable(&a[0])) {
    if (const char* name = FunctionName(&a[0])) Resource_SetString(result, name);
    return;
  }
  const int32_t id = KXGetInt32Sat(a, 0);
  if (id >= CALLABLE_SCRIPT_BASE)
    Resource_SetString(result, Script_GetName(id));
  else if (id >= 0 && id < g_BuiltinFunctions.count)
    Resource_SetString(result, g_BuiltinFunctions.entries[id].name);
  else
    Resource_SetString(result, "<unknown>");
}

// A script given as index + 100000 (as scripts name scripts) or as its plain index.
CScript* ScriptArg(RValue* args, int index) {
  const int32_t id = KXGetInt32Sat(args, index);
  return Script_Find(id >= CALLABLE_SCRIPT_BASE ? id - CALLABLE_SCRIPT_BASE : id);
}

RESOURCE_HANDLER(F_ScriptGetText) {
  BuiltinArgs<1> a(args, argc);
  const CScript* script = ScriptArg(a, 0);
  Resource_SetString(result, script ? script->GetSourceText() : "");
}

RESOURCE_HANDLER(F_ScriptExecute) {
  if (argc < 1) {
    Resource_WrongCount("script_execute");
    return;
  }
  const int32_t id = KXGetInt32Sat(args, 0);
  // An id below 100000 is a built-in: a script given by its plain index is
  // not found as a script.
  if (id >= 0 && id < CALLABLE_SCRIPT_BASE) {
    if (id < g_BuiltinFunctions.count) {
      const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[id];
      Builtin_Call(e.handler, e.argCount, result, self, other, argc - 1, args + 1);
    }
    return;
  }
  CScript* script = id < 0 ? nullptr : Script_Find(id - CALLABLE_SCRIPT_BASE);
  if (!script) {
    VM_Error("Trying to execute non-existing script.");
    return;
  }
  if (!script->m_pCode) return;
  RValue value = RValue_Real(0);
  ArgBlock given(args + 1, argc - 1);
  VM_ExecCode(self, other, script->m_pCode, &value, nullptr, given);
  RValue_Free(result);
  *result = value;
}

constexpr auto Always = ResourceVariant::Always;

const ResourceFunction kScriptFunctions[] = {
    {"script_exists", F_ScriptExists, 1, Always},
    {"script_get_name", F_ScriptGetName, 1, Always},
    {"script_get_text", F_ScriptGetText, 1, Always},
    {"script_execute", F_ScriptExecute, -1, Always},
};

}  // namespace

void Resource_RegisterScriptFunctions() { Resource_Register(kScriptFunctions); }
