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
    int pos = GameStrings_Find(name);
    if (pos >= 0) return pos + VARIABLE_ID_SCRIPT;
  }
  return -1;
}
