// The built-in function registry: one table of every built-in that scripts
// can call, in registration order. A built-in's id is its index, and the same
// lookup also answers for scripts and extension functions, so this module
// defines the callable id space:
//   0 .. 99999        built-in function (table index)
//   100000 .. 499999  script index + 100000 (499999 in a call: the script
//                     given as the first argument)
//   500000 and above  extension function id + 500000
//   -1                no callable
// Names are resolved at load, never per call.
#pragma once
#include <cstdint>
#include <cstring>

struct RValue;
class KXObjectBase;

// The one signature of every built-in: result, self, other, argument count,
// arguments. Self and other may be instances or plain objects.
using BuiltinFunctionHandler = void (*)(RValue* result, KXObjectBase* self, KXObjectBase* other,
                                        int argc, RValue* args);

// A built-in's direct form, for calls that need none of the call's set-up.
// Given at least the entry's count of arguments in place, it either answers
// the call as the handler would and returns true, having taken the arguments
// (each released, or moved into what the built-in keeps: their cells are
// dead after the call) and written the result, or returns false having
// changed nothing, and the handler takes the call. The result's cell may be
// the last argument's: it is written after every argument was read. The form
// raises no error, runs no script, allocates nothing that may collect, and
// reads neither the built-in's name nor the scratch arena.
using BuiltinDirectHandler = bool (*)(RValue* result, int argc, RValue* args);

// A built-in's in-place form, for a call whose arguments are cells that the
// call would push as copies (the running code's locals): argument n is at
// `args[n]` (up to three; the rest null). It answers only where every
// argument it reads is a real, as the handler would answer copies of them,
// and returns true having written the result to a cell that is none of the
// arguments; otherwise it returns false having changed nothing. It never
// takes or changes an argument, and keeps the direct form's limits.
using BuiltinInPlaceHandler = bool (*)(RValue* result, const RValue* arg0, const RValue* arg1, const RValue* arg2);

// The answering form: the in-place form with its result returned (laid out
// as a value: its bits, flags word and kind) rather than written, so that it
// comes back in registers; a call it declines answers the kind
// BUILTIN_DECLINED. A built-in that has it has the in-place form as well.
struct BuiltinAnswer {
  uint64_t bits;
  uint32_t flags;
  uint32_t kind;
};
inline constexpr uint32_t BUILTIN_DECLINED = 0xFFFFFFFFu;
inline constexpr BuiltinAnswer BUILTIN_ANSWER_DECLINED{0, 0, BUILTIN_DECLINED};
using BuiltinAnswerHandler = BuiltinAnswer (*)(const RValue* arg0, const RValue* arg1, const RValue* arg2);
// An answer written to a result cell, as the in-place form writes its
// result (false, writing nothing, for a declined one). (An answer is laid
// out as a value.)
inline bool Code_Function_WriteAnswer(RValue* result, const BuiltinAnswer& answer) {
  if (answer.kind == BUILTIN_DECLINED) return false;
  std::memcpy(static_cast<void*>(result), &answer, sizeof answer);
  return true;
}

struct BuiltinFunctionEntry {
  char name[64];  // NUL-terminated, at most 63 characters
  BuiltinFunctionHandler handler;
  int32_t argCount;  // -1: any number
  BuiltinDirectHandler direct;  // null: every call goes to the handler
  BuiltinInPlaceHandler inPlace;  // null: none (a call with it has the direct form as well)
  BuiltinAnswerHandler answer;    // null: none
};

// The answering forms of built-in routines, the routines of function
// objects (a call of a function value with at most three plain arguments
// may take its result from the form). The first form given for a routine
// holds; a routine without one is called as it stands.
void Code_Function_AddRoutineAnswer(BuiltinFunctionHandler routine, BuiltinAnswerHandler answer);
BuiltinAnswerHandler Code_Function_RoutineAnswer(BuiltinFunctionHandler routine);

// Callable id bases.
constexpr int32_t CALLABLE_SCRIPT_BASE = 100000;
constexpr int32_t CALLABLE_SCRIPT_INDIRECT = 499999;
constexpr int32_t CALLABLE_EXTENSION_BASE = 500000;

// The table, read directly by other subsystems (walk 0 .. count - 1).
struct BuiltinFunctionTable {
  BuiltinFunctionEntry* entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  // Changes with every change to the table (never 0): what a caller
  // remembers of an entry holds while the generation stands.
  uint32_t generation = 1;
};
extern BuiltinFunctionTable g_BuiltinFunctions;

void Code_Function_Add(const char* name, BuiltinFunctionHandler handler, int argCount,
                       BuiltinDirectHandler direct = nullptr, BuiltinInPlaceHandler inPlace = nullptr,
                       BuiltinAnswerHandler answer = nullptr);
// Resolves a callable name: scripts first (last index first), then extension
// functions in load order, then built-ins from index 0. False and id -1 when
// none.
bool Code_Function_Find(const char* name, int* id);
// For 0 <= index < count writes name, handler and argument count; otherwise
// writes nothing. Outputs may be null.
void Code_Function_Get(int index, const char** name, BuiltinFunctionHandler* handler,
                       int* argCount);
// Extension ids give the extension's count (-100 when none); script ids -1;
// ids below 0 or past the table -100; otherwise the entry's count.
int Code_Function_GetArgCount(int id);
// Gives the first entry of that name a new handler and no direct or in-place form;
// nothing when none.
void Code_Function_Replace(const char* name, BuiltinFunctionHandler handler);
void Code_Function_Clear();
// Puts the entries from index `first` on into the order of `names` (a name
// given once places every entry of that name, in their order); entries
// whose names are not listed follow in the order they had. Registrars whose
// families are added by several modules use it to fix one published order.
void Code_Function_Reorder(int32_t first, const char* const* names, int32_t nameCount);

// The built-in `method`, which binds a callable id to an instance (undefined:
// unbound); the library installs it at start-up. The interpreter calls it to
// make the function object of a callable id (arguments: undefined, the id);
// until it is installed the result is undefined.
void Code_Function_InstallMethod(BuiltinFunctionHandler method);
void Code_Function_Method(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
