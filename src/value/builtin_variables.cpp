/*
 * Keeps the table of built-in variables and runs their getters and setters. Variable_BuiltIn_Init
 * empties the table and calls the installed registrars, which have to be in place by then; records
 * are appended in order, so an index stays good until the next Init or Shutdown. The name map
 * serves lookups by name, and the other accessors go by index. Reads and writes run inside a
 * native routine frame, which reports when a conversion that threw has stopped the routine.
 */
#include "value/builtin_variables.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/common.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "value/arg_conversion.h"
#include "value/declared_globals.h"
#include "base/text_conversions.h"

namespace {
struct BuiltinVariableState {
  CBuiltinVariable table[BUILTIN_VARIABLE_MAX] = {};
  int count = 0;
  // Indexes below this are per-instance variables, those from it up to count are global.
  int firstGlobal = 0;
  // Name -> index; a name registered again maps to its newest record.
  std::unordered_map<std::string, int>* names = nullptr;
  void (*registerInstance)() = nullptr;
  void (*registerGlobal)() = nullptr;
};
BuiltinVariableState g_BuiltinVars;
}  // namespace

void Variable_BuiltIn_Init() {
  BuiltinVariableState& s = g_BuiltinVars;
  delete s.names;
  s.names = new std::unordered_map<std::string, int>();
  s.names->reserve(128);
  for (CBuiltinVariable& r : s.table) {
    KX_FREE(r.name);
    r = CBuiltinVariable{};
  }
  s.count = 0;
  if (s.registerInstance) s.registerInstance();
  // Must stand between the two registrars, as it records the current count: after three
  // per-instance variables (0 to 2) the globals start at 3.
  Variable_BuiltIn_StartGlobals();
  if (s.registerGlobal) s.registerGlobal();
}

void Variable_BuiltIn_InstallRegistrars(void (*registerInstance)(), void (*registerGlobal)()) {
  g_BuiltinVars.registerInstance = registerInstance;
  g_BuiltinVars.registerGlobal = registerGlobal;
}

void Variable_BuiltIn_StartGlobals() { g_BuiltinVars.firstGlobal = g_BuiltinVars.count; }

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
  BuiltinVariableState& s = g_BuiltinVars;
  // The last usable index is 499; a further variable is reported and dropped, with neither a
  // record nor a name.
  if (s.count >= BUILTIN_VARIABLE_MAX) {
    Common_ShowMessage("INTERNAL ERROR: Adding too many variables");
    return;
  }
  // Allows adding before Init, though Init then discards what was added.
  if (!s.names) s.names = new std::unordered_map<std::string, int>();
  // A repeated name takes a new record and leaves the old one reachable by index: registered at 4
  // and again at 9, it is found as 9, while index 4 still answers.
  CBuiltinVariable& r = s.table[s.count];
  KX_FREE(r.name);
  r.name = Common_CopyText(name);
  r.getter = getter;
  r.setter = setter;
  r.canSet = setter != nullptr;
  (*s.names)[name ? name : ""] = s.count;
  ++s.count;
}

int Variable_BuiltIn_Find(const char* name) {
  const BuiltinVariableState& s = g_BuiltinVars;
  // There is no map before the first registration or after shutdown, so every name is unknown
  // then.
  if (!s.names || !name) return -1;
  auto it = s.names->find(name);
  return it == s.names->end() ? -1 : it->second;
}

const char* Variable_BuiltIn_Name(int index) {
  // The -1 of a failed lookup may be passed straight in and gives the placeholder.
  if (index < 0 || index >= g_BuiltinVars.count) return "<unknown built-in variable>";
  return g_BuiltinVars.table[index].name;
}

int Variable_BuiltIn_Count() { return g_BuiltinVars.count; }

CBuiltinVariable* Variable_BuiltIn_Record(int index) {
  if (index < 0 || index >= g_BuiltinVars.count) return nullptr;
  return &g_BuiltinVars.table[index];
}

int Variable_BuiltIn_FirstGlobal() { return g_BuiltinVars.firstGlobal; }

// The registrars stay installed, so a later Init fills the table again.
void Variable_BuiltIn_Shutdown() {
  BuiltinVariableState& s = g_BuiltinVars;
  for (CBuiltinVariable& r : s.table) {
    KX_FREE(r.name);
    r = CBuiltinVariable{};
  }
  s.count = 0;
  s.firstGlobal = 0;
  delete s.names;
  s.names = nullptr;
  Variable_DeclaredGlobals_Free();
}

void Variable_BuiltIn_DumpNames() {
  FILE* f = std::fopen("vnames.txt", "w");
  if (!f) return;
  bool written = true;
  for (int i = 0; written && i < g_BuiltinVars.count; ++i) {
    const CBuiltinVariable& r = g_BuiltinVars.table[i];
    written = std::fprintf(f, r.canSet ? "%s\n" : "%s*\n", r.name ? r.name : "") >= 0;
  }
  // The close comes first in the test so that it happens even after a failed write; buffered text
  // may fail to reach the disk only at this point.
  if (std::fclose(f) != 0 || !written) ErrorConsole->Output("Unable to write vnames.txt\n");
}

// A routine stopped by a conversion that threw answers true, the getter's
// value undefined: the throw is on its way, and no error of the caller's
// may take its place.
bool Variable_BuiltIn_Get(const CBuiltinVariable* b, CInstance* self, int32_t arrayIndex, RValue* out) {
  if (!b || !b->getter) return false;
  bool got = true;
  if (NativeRoutineFrame_Run(nullptr, [&] { got = b->getter(self, arrayIndex, out); })) return got;
  // The getter may have stored something before it was stopped, so that is released before
  // undefined takes its place.
  RValue_Free(out);
  *out = RValue_OfKind(KIND_UNDEFINED);
  return true;
}

bool Variable_BuiltIn_Set(const CBuiltinVariable* b, CInstance* self, int32_t arrayIndex, RValue* value) {
  if (!b || !b->setter) return false;
  bool set = true;
  // A stopped setter answers true whatever it had reached; otherwise its own answer is returned.
  return !NativeRoutineFrame_Run(value, [&] { set = b->setter(self, arrayIndex, value); }) || set;
}
