// Scripts bind functions of native libraries themselves: a definition looks
// a function up (vm/dll_calls: libraries load only from the game's folder,
// by absolute path) and gives an id; a call passes script values to it.
// Argument and result types are ty_real (0) and ty_string (1); any other
// type word is refused, since it names no way of passing a value.
#include "lib/external_functions.h"

#include <cstdint>
#include <cstring>

#include "base/ini_file.h"
#include "game/game_loading.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/dll_calls.h"
#include "vm/vm_error.h"

namespace {

// Sizes the local arrays of argument types and call values. F_ExternalCall lets through at most
// kDllMaxArgs values, so its array keeps one spare entry.
constexpr int32_t kCallArea = kDllMaxArgs + 1;

#define EXTERNAL(Name) void Name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// A type word of a definition: 0 real, 1 string; false (with the script
// error) for any other word.
bool ReadType(RValue* a, int index, int32_t* out) {
  const int32_t type = KXGetInt32Sat(a, index);
  // The out word is written only on success. Callers return at once on false, which leaves the
  // script the -1 they stored beforehand.
  if (type != 0 && type != 1) {
    VM_Error("external_define: type %d is neither ty_real (0) nor ty_string (1)", type);
    return false;
  }
  *out = type;
  return true;
}

// Defines the function and gives its id; -1 raises the definition error.
void Define(RValue* result, const char* dll, const char* name, int32_t convention, int32_t n, const int32_t* kinds,
            int32_t resultType) {
  Builtin_SetReal(result, -1);
  // ReadType has already limited resultType to 0 or 1, so comparing with 1 is enough to say
  // whether the function returns a string.
  const int32_t id = DLL_Define(dll, name, convention, n, kinds, resultType == 1);
  if (id == -1) {
    VM_Error("Error defining an external function.");
    return;
  }
  Builtin_SetReal(result, id);
}

EXTERNAL(F_ExternalDefine) {
  Builtin_SetReal(result, -1);
  // The built-in is registered with count -1, so the count is checked here, before args[4] is
  // read. The five fixed arguments are library, name, convention, result type and n.
  if (argc < 5) {
    VM_Error("Wrong number of arguments to external_define()");
    return;
  }
  const int32_t n = KXGetInt32Sat(args, 4);
  // The sum is made in 64 bits because n comes from the script, and adding 5 to a value near the
  // int32 limit would overflow. With n = 2 the call must have exactly 7 arguments.
  if (n < 0 || int64_t(argc) != int64_t(n) + 5) {
    VM_Error("Wrong number of arguments to external_define()");
    return;
  }
  // The count test above accepts a large n when that many arguments are really passed, so this
  // limit must come before the loop that fills kinds.
  if (n >= 17) {
    VM_Error("DLL functions can have at most 16 arguments");
    return;
  }
  int32_t kinds[kCallArea] = {};
  for (int32_t i = 0; i < n; ++i)
    if (!ReadType(args, 5 + i, &kinds[i])) return;
  // Up to four arguments may mix reals and strings; from five on, each must be real. That is why
  // external_define5 to 8 take no argument types.
  if (n > 4) {
    for (int32_t i = 0; i < n; ++i) {
      if (kinds[i] != 0) {
        VM_Error("DLL functions with more than 4 arguments cannot have string arguments");
        return;
      }
    }
  }
  int32_t resultType = 0;
  // Position 3 is read after the argument types, so when both are bad the script is told of the
  // argument type first.
  if (!ReadType(args, 3, &resultType)) return;
  const char* dll = KXGetString(args, 0);
  const char* name = KXGetString(args, 1);
  Define(result, dll, name, KXGetInt32Sat(args, 2), n, kinds, resultType);
}

// external_define0 to 4: (dll, name, the N types, result type).
template <int N>
EXTERNAL(F_ExternalDefineTyped) {
  BuiltinArgs<N + 3> a(args, argc);
  Builtin_SetReal(result, -1);
  int32_t kinds[kCallArea] = {};
  // There is no convention or count argument here, so the types start at position 2. With N = 2
  // they are at 2 and 3, and the result type is at 4.
  for (int i = 0; i < N; ++i)
    if (!ReadType(a, 2 + i, &kinds[i])) return;
  int32_t resultType = 0;
  if (!ReadType(a, 2 + N, &resultType)) return;
  const char* dll = KXGetString(a, 0);
  const char* name = KXGetString(a, 1);
  Define(result, dll, name, 0, N, kinds, resultType);
}

// external_define5 to 8: (dll, name, result type), N real arguments.
template <int N>
EXTERNAL(F_ExternalDefineReals) {
  BuiltinArgs<3> a(args, argc);
  Builtin_SetReal(result, -1);
  int32_t resultType = 0;
  if (!ReadType(a, 2, &resultType)) return;
  // All zero means all ty_real, so only the result type has to be read from the script.
  const int32_t kinds[kCallArea] = {};
  const char* dll = KXGetString(a, 0);
  const char* name = KXGetString(a, 1);
  Define(result, dll, name, 0, N, kinds, resultType);
}

EXTERNAL(F_ExternalCall) {
  BuiltinArgs<1> a(args, argc);
  const int32_t id = KXGetInt32Sat(a, 0);
  // A failed definition gives -1, so calling with that id answers -1 again and does not reach
  // DLL_Call.
  if (id < 0) {
    Builtin_SetReal(result, -1);
    return;
  }
  // The id is counted in argc but is not passed on: external_call(id, 3, 4) has argc 3, so count
  // is 2 and values[0] is 3.
  const int count = argc - 1;
  if (count > kDllMaxArgs) {
    Builtin_SetReal(result, 0);
    return;
  }
  RValue values[kCallArea];
  for (int i = 0; i < count; ++i) values[i] = args[i + 1];
  DLL_Call(id, count, values, result);
}

template <int N>
EXTERNAL(F_ExternalCallN) {
  BuiltinArgs<N + 1> a(args, argc);
  DLL_Call(KXGetInt32Sat(a, 0), N, &a[1], result);
}

EXTERNAL(F_ExternalFree) {
  BuiltinArgs<1> a(args, argc);
  (void)result;
  const char* dll = KXGetString(a, 0);
  char path[1024];
  // Libraries are loaded by absolute path, so the script's name is turned into one before the
  // release. A name that does not resolve ends the call with no error and no answer.
  if (!DLL_ResolvePath(dll, path, sizeof path)) return;
  DLL_Free(path);
}

EXTERNAL(F_ExtensionGetString) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
  // The empty string is set before any check, so a script that goes on after one of the errors
  // below holds a string.
  result->SetString("");
  if (argc != 2) {
    VM_Error("extension_get_string() - should be passed two parameters");
    return;
  }
  const char* extension = KXGetString(args, 0);
  const char* option = KXGetString(args, 1);
  const CIniFile* ini = g_RunnerLoad.optionsIni;
  // No options file, a null name and an unlisted extension all raise the same error. The order
  // matters, since FindSection needs both pointers.
  if (!ini || !extension || !ini->FindSection(extension)) {
    VM_Error("extension_get_string() - Extension not found, extension name not listed with options");
    return;
  }
  const char* text = ini->ReadString(extension, option ? option : "", "<none>");
  if (!text) {
    VM_Error("extension_get_string() - Option name not found, option name not listed with options");
    return;
  }
  result->SetString(text);
}

#undef EXTERNAL

}  // namespace

// Each count must agree with its handler: N + 3 for the typed definitions, 3 for the all-real
// ones, N + 1 for the calls. A count of -1 leaves the check to the handler.
#define EXTERNAL_FUNCTIONS(X)                            \
  X("external_define", F_ExternalDefine, -1)             \
  X("external_call", F_ExternalCall, -1)                 \
  X("external_free", F_ExternalFree, 1)                  \
  X("external_define0", F_ExternalDefineTyped<0>, 3)     \
  X("external_call0", F_ExternalCallN<0>, 1)             \
  X("external_define1", F_ExternalDefineTyped<1>, 4)     \
  X("external_call1", F_ExternalCallN<1>, 2)             \
  X("external_define2", F_ExternalDefineTyped<2>, 5)     \
  X("external_call2", F_ExternalCallN<2>, 3)             \
  X("external_define3", F_ExternalDefineTyped<3>, 6)     \
  X("external_call3", F_ExternalCallN<3>, 4)             \
  X("external_define4", F_ExternalDefineTyped<4>, 7)     \
  X("external_call4", F_ExternalCallN<4>, 5)             \
  X("external_define5", F_ExternalDefineReals<5>, 3)     \
  X("external_call5", F_ExternalCallN<5>, 6)             \
  X("external_define6", F_ExternalDefineReals<6>, 3)     \
  X("external_call6", F_ExternalCallN<6>, 7)             \
  X("external_define7", F_ExternalDefineReals<7>, 3)     \
  X("external_call7", F_ExternalCallN<7>, 8)             \
  X("external_define8", F_ExternalDefineReals<8>, 3)     \
  X("external_call8", F_ExternalCallN<8>, 9)

void InitExternalFunctions() {
#define REGISTER(name, handler, count) Code_Function_Add(name, handler, count);
  EXTERNAL_FUNCTIONS(REGISTER)
#undef REGISTER
}

// Registered apart from the external_ names, so it can be offered without them.
void InitExtensionStringFunction() { Code_Function_Add("extension_get_string", F_ExtensionGetString, 2); }
