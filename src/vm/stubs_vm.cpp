// Neutral bodies for calls into parts of this area that are not built yet.
#include "vm/extension.h"
#include "vm/code_constant.h"
#include "vm/code_function.h"

// stub: replaced when vm is built
bool Extension_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when vm is built
bool Code_Constant_Prepare() { return true; }
// stub: replaced when vm is built
bool Code_Constant_AddExtension(const char*) { return true; }
// stub: replaced when vm is built
bool Code_Function_Find(const char*, int32_t* id) {
  *id = -1;
  return false;
}
