#include "game/variable_lookup.h"

#include "game/game_strings.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "vm/vm_exec.h"

int Code_Variable_FindByType(const char* name, int type) {
  int builtin = Variable_BuiltIn_Find(name);
  if (builtin >= 0) return builtin;
  if (type == 4 || type == 1 || type == 0) {
    int id = Code_Variable_Find(name);
    if (id >= 0) return id;
  }
  if ((type == 4 || type == 2) && VM_IsRunActive()) {
    // A local of the stopped code by the names its code entry lists (the ids
    // its own instructions use), else by the name's place in the strings.
    if (const VMExecState* run = g_VM.currentRun) {
      const int id = Code_Variable_FindLocal(run->Name(), name);
      if (id >= 0) return id;
    }
    int pos = GameStrings_Find(name);
    if (pos >= 0) return pos + VARIABLE_ID_SCRIPT;
  }
  return -1;
}
