// Script and built-in calls from bytecode, and calls of callable values from
// native code.
#pragma once
#include <cstdint>

#include "value/object_base.h"
#include "vm/code_function.h"
#include "vm/vm_exec.h"
#include "vm/vm_profiler.h"
#include "vm/vm_value.h"

class CScript;
class KXObjectBase;
struct RValue;

// The local slot that holds a call's "Arguments" object in the script object
// model: slot 0, the first local (code that reads its arguments object names
// it first).
constexpr int VM_LOCALS_ARGUMENTS_SLOT = 0;

// The stack top before a running built-in's arguments were pushed, where a
// try handler that the built-in sets resumes (g_VM.builtinArgsTop): set by
// every call of a built-in from the run's stack, restored when it returns or
// unwinds, so it never names the stack of a call that has ended.
struct VMBuiltinArgsScope {
  uint8_t* saved;
  explicit VMBuiltinArgsScope(uint8_t* callTop) : saved(g_VM.builtinArgsTop) { g_VM.builtinArgsTop = callTop; }
  ~VMBuiltinArgsScope() { g_VM.builtinArgsTop = saved; }
  VMBuiltinArgsScope(const VMBuiltinArgsScope&) = delete;
  VMBuiltinArgsScope& operator=(const VMBuiltinArgsScope&) = delete;
};

// The end of a built-in call from the run's stack: its arguments belong to
// the call and are released however it ends. A returning call stores its
// result in its stack slot (StoreResult); after an error, or with a script
// exception resuming at a try handler (which gives up the stack above the
// arguments), the result is released too.
struct VMBuiltinOutcome {
  RValue* args;
  int argc;
  RValue result = RValue_Real(0.0);
  bool stored = false;
  VMBuiltinOutcome(RValue* a, int n) : args(a), argc(n) {}
  VMBuiltinOutcome(const VMBuiltinOutcome&) = delete;
  VMBuiltinOutcome& operator=(const VMBuiltinOutcome&) = delete;
  void ReleaseArgs() {
    for (int i = 0; i < argc; ++i) RValue_Free(&args[i]);
  }
  // The arguments released, the result at `slot` (which may be one of them).
  void StoreResult(uint8_t* slot) {
    ReleaseArgs();
    VM_StoreValue(slot, result);
    stored = true;
  }
  ~VMBuiltinOutcome() {
    if (stored) return;
    ReleaseArgs();
    RValue_Free(&result);
  }
};

// Pushes a frame and switches the run to the script; returns the new top
// (the frame's address). Scripts without code yield real 0 in place of the
// arguments.
uint8_t* VM_CallScript(CScript* script, int argc, uint8_t* top, VMExecState* state,
                       KXObjectBase* locals, KXObjectBase* argumentsObject);
// call.v of a built-in routine's function value that has no bound self or
// bound arguments, with an object as its self value and its arguments
// aligned at the top: the call as the call handler makes it (returns the new
// top). Null, with nothing done, for every other call, which the handler
// makes.
uint8_t* VM_CallPlainRoutineValue(int argc, uint8_t* top, VMExecState* state);
// Calls built-in `index` with the `argc` arguments at the top; its result
// takes their place (returns the new top).
uint8_t* VM_CallBuiltinEntry(int index, int argc, uint8_t* top, VMExecState* state);
// Whether the running built-in, whose handler is `handler`, was called with
// `argc` arguments by the instruction the run stands at, a call of it by its
// id (not as a function value, through the indirect script call, or from
// another built-in).
bool VM_CalledDirectly(const VMExecState* state, BuiltinFunctionHandler handler, int argc);
// The direct form that answers a call of built-in `index` with `argc`
// arguments: null when there is no such built-in, it has no direct form, or
// the call gives fewer arguments than the entry takes.
inline BuiltinDirectHandler VM_BuiltinDirectFor(int index, int argc) {
  if (uint32_t(index) >= uint32_t(g_BuiltinFunctions.count)) return nullptr;
  const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
  return argc >= e.argCount ? e.direct : nullptr;
}
// The same for the in-place form.
inline BuiltinInPlaceHandler VM_BuiltinInPlaceFor(int index, int argc) {
  if (uint32_t(index) >= uint32_t(g_BuiltinFunctions.count)) return nullptr;
  const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
  return argc >= e.argCount ? e.inPlace : nullptr;
}
// The same for the answering form.
inline BuiltinAnswerHandler VM_BuiltinAnswerFor(int index, int argc) {
  if (uint32_t(index) >= uint32_t(g_BuiltinFunctions.count)) return nullptr;
  const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
  return argc >= e.argCount ? e.answer : nullptr;
}
// Runs `direct` (null: none) over the `argc` arguments at the top; the
// result takes their place (returns the new top). Null, with nothing
// changed, when the call needs VM_CallBuiltinEntry: no direct form,
// arguments not in place, the profiler running, or the form declining.
inline uint8_t* VM_RunBuiltinDirect(BuiltinDirectHandler direct, int argc, uint8_t* top, const VMExecState* s) {
  // (the arguments' end and the band compared as an address against the
  // frame: the top lies in the stack's block, so the sum does not wrap)
  const uintptr_t at = reinterpret_cast<uintptr_t>(top);
  if (!direct || argc < 0 || (at & 7) != 0 ||
      at + 16 * uint64_t(uint32_t(argc)) + VM_STACK_BAND > reinterpret_cast<uintptr_t>(s->pFrame) ||
      VM_Profiler_IsRunning())
    return nullptr;
  uint8_t* const dst = top + 16 * (ptrdiff_t(argc) - 1);
  return direct(reinterpret_cast<RValue*>(dst), argc, reinterpret_cast<RValue*>(top)) ? dst : nullptr;
}
// A call of built-in `index` that its direct form (code_function.h) answers,
// as VM_RunBuiltinDirect.
inline uint8_t* VM_CallBuiltinDirect(int index, int argc, uint8_t* top, const VMExecState* s) {
  return VM_RunBuiltinDirect(VM_BuiltinDirectFor(index, argc), argc, top, s);
}
// Calls a callable value (method object or function index) from native code
// with the caller's arguments (value/arg_block.h). RESULT_THROWING when the
// call left a script exception on its way to a try outside it (the caller
// stops its work); a value that cannot be called raises "argument is not a
// method, unable to call".
[[nodiscard]] int VM_CallMethod(KXObjectBase* self, KXObjectBase* other, RValue* result, RValue* callee,
                                ArgBlock& args);
// A new "Locals" object with a slot array of `slotCount` cells (local
// variable id 100000 + n is cell n).
KXObjectBase* VM_CreateLocalsObject(int slotCount);
// The cell of a local variable id in a locals object (its slot array when it
// has one, else its own map); null when there is none.
RValue* VM_LocalCellSlow(KXObjectBase* locals, int id);
inline RValue* VM_LocalCell(KXObjectBase* locals, int id) {
  if (locals && locals->m_slots) {
    const uint32_t n = uint32_t(id - 100000);
    return n < uint32_t(locals->m_slotCount) ? &locals->m_slots[n] : nullptr;
  }
  return VM_LocalCellSlow(locals, id);
}
// The cell of the local slot that holds the arguments object (null when
// there is none and `create` is false).
inline RValue* VM_ArgumentsCell(KXObjectBase* locals, bool create) {
  const int id = 100000 + VM_LOCALS_ARGUMENTS_SLOT;
  if (!locals) return nullptr;
  if (RValue* cell = VM_LocalCell(locals, id)) return cell;
  return create && !locals->m_slots ? locals->FindOrAllocOwnSlot(id) : nullptr;
}
