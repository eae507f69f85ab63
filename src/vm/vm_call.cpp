/*
 * Carries calls out of running bytecode and from native code into built-ins and scripts. Arguments
 * lie at the stack top in 16-byte slots, the first at the lowest address, and a finished call's
 * result takes the slot of the last one. A built-in is tried in its direct form first and
 * otherwise goes through its handler, with the interpreter's per-call state saved around it. A
 * script call enters the script's code on the run's stack instead of waiting for a result. Native
 * callers hand over a callable value, which is turned into a method object if it is a number.
 */
#include "vm/vm_call.h"

#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_ref.h"
#include "value/script_exception.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_frame.h"
#include "vm/vm_profiler.h"
#include "vm/vm_value.h"

namespace {
// Restores the interpreter's per-call state when a built-in returns or
// unwinds.
struct BuiltinCallScope {
  const void* savedBuiltin;
  ArrayOwner savedOwner;
  const char* savedName;
  VMBuiltinArgsScope argsTop;
  WriteTargetScope target{nullptr};
  BuiltinCallScope(const BuiltinFunctionEntry* e, uint8_t* callTop)
      : savedBuiltin(g_VM.currentBuiltin), savedOwner(ArrayOwner_Current()),
        savedName(g_ArgReaders.currentBuiltinName), argsTop(callTop) {
    g_VM.currentBuiltin = e;
    g_ArgReaders.currentBuiltinName = e->name;
  }
  // Runs on a normal return and on unwinding alike; the members' own destructors follow it and put
  // back the write target and the arguments' top.
  ~BuiltinCallScope() {
    g_ArgReaders.currentBuiltinName = savedName;
    g_VM.currentBuiltin = savedBuiltin;
    ArrayOwner_Current() = savedOwner;
  }
};

// Lays out a built-in's `argc` arguments at `top` as an ordinary RValue
// array, moved to an 8-byte aligned address when the top is not. Null after
// an error that errors-quiet mode returned from; `top` follows a move of
// the stack.
uint8_t* AlignBuiltinArgs(uint8_t*& top, int argc, VMExecState* s) {
  // The check comes before any slot is touched, so a block with too few values on its stack never
  // has memory beyond them read as arguments.
  if (__builtin_expect(!VM_StackHolds(s, top, 16 * int64_t(argc)), 0)) {
    VM_StackUnderflow(s);
    return nullptr;
  }
  if (__builtin_expect((reinterpret_cast<uintptr_t>(top) & 7) == 0, 1)) return top;
  // Reserving may move the stack, so `top` is a reference and the new address is computed only
  // afterwards.
  if (!VM_ReserveStack(top, s, 4)) return nullptr;
  VM_MoveSlotsDown(top - 4, top, argc);
  // The caller's `top` keeps its unshifted value. With three arguments at T they now start at T -
  // 4, while the result slot is still worked out from T as T + 32.
  return top - 4;
}
}  // namespace

// The call through the handler, with the set-up every built-in may need.
__attribute__((noinline)) static uint8_t* CallBuiltinHandler(const BuiltinFunctionEntry* e, int index, int argc,
                                                             uint8_t* top, VMExecState* s) {
  RValue* args = reinterpret_cast<RValue*>(AlignBuiltinArgs(top, argc, s));
  if (!args) return top;
  const bool profiling = VM_Profiler_IsRunning();
  if (profiling) VM_Profiler_Push(0, index);
  // Declared outside the scope below, so the interpreter state is restored before the arguments
  // are released, also when the handler unwinds.
  VMBuiltinOutcome outcome(args, argc);
  {
    BuiltinCallScope scope(e, top + 16 * ptrdiff_t(argc));
    Builtin_Call(e->handler, e->argCount, &outcome.result, s->pSelf, s->pOther, argc, args);
  }
  g_VM.currentRun = s;
  Code_ResetScratch();
  if (profiling) VM_Profiler_Pop();
  // The result is not stored here; the destructor of `outcome` releases it along with the
  // arguments.
  if (g_ScriptException.resuming) return top;
  // Two arguments give top + 16, the second one's slot; none gives top - 16, which pushes the
  // result.
  uint8_t* dst = top + 16 * (ptrdiff_t(argc) - 1);
  outcome.StoreResult(dst);
  return dst;
}

uint8_t* VM_CallBuiltinEntry(int index, int argc, uint8_t* top, VMExecState* s) {
  // A null answer means nothing was changed, so the full call can start afresh with the same
  // arguments. The index needs no check before this, as the lookup of the direct form makes its
  // own.
  if (uint8_t* const done = VM_CallBuiltinDirect(index, argc, top, s)) return done;
  if (index < 0 || index >= g_BuiltinFunctions.count) {
    VM_ExecError(s, "call to non-existent built-in function %d", index);
    return top;
  }
  return CallBuiltinHandler(&g_BuiltinFunctions.entries[index], index, argc, top, s);
}

bool VM_CalledDirectly(const VMExecState* s, BuiltinFunctionHandler handler, int argc) {
  const uint8_t* const code = s->Code();
  // The call word and its id operand take 8 bytes, and both must lie inside the code before they
  // are read. The sum is 64-bit so that a large offset cannot wrap.
  if (!code || s->curOffset < 0 || int64_t(s->curOffset) + 8 > s->CodeSize()) return false;
  const uint32_t w = VM_Load<uint32_t>(code + s->curOffset);
  if (VM_WordOpcode(w) != VMOP_CALL || VM_WordType1(w) != VMT_INT || int(w & 0xFFFF) != argc) return false;
  const int32_t id = VM_Load<int32_t>(code + s->curOffset + 4);
  if (id < 0 || id >= g_BuiltinFunctions.count) return false;
  const BuiltinFunctionEntry* const e = &g_BuiltinFunctions.entries[id];
  // The instruction alone is not enough: while a built-in calls another through its handler, the
  // run still stands at the outer call, but `currentBuiltin` names the inner one.
  return e->handler == handler && g_VM.currentBuiltin == e;
}

// Threading picks this handler for constant ids below 100000, negative ones included, which the
// range check in VM_CallBuiltinEntry refuses.
uint8_t* DoCallBuiltin(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  return VM_CallBuiltinEntry(VM_Load<int32_t>(reinterpret_cast<const uint8_t*>(operand)),
                             int(w & 0xFFFF), top, s);
}

uint8_t* DoCallScript(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  // An id that finds no script gives null, which VM_CallScript reports.
  const int32_t id = VM_Load<int32_t>(reinterpret_cast<const uint8_t*>(operand));
  return VM_CallScript(Script_Find(id - CALLABLE_SCRIPT_BASE), int(w & 0xFFFF), top, s, nullptr,
                       nullptr);
}

KXObjectBase* VM_CreateLocalsObject(int slotCount) {
  if (slotCount < 0) slotCount = 0;
  KXObjectBase* o = KXObjectBase::Alloc(slotCount, KIND_UNSET, OBJKIND_OBJECT, slotCount > 0);
  o->SetClassName("Locals");
  return o;
}

// Reached from VM_LocalCell when there is no slot array, so the cell is looked up by the full
// variable id and not by id - 100000.
RValue* VM_LocalCellSlow(KXObjectBase* locals, int id) {
  if (!locals) return nullptr;
  return locals->FindOwnSlot(id);
}

uint8_t* VM_CallScript(CScript* script, int argc, uint8_t* top, VMExecState* s,
                       KXObjectBase* locals, KXObjectBase* argumentsObject) {
  if (!script) {
    VM_ExecError(s, "call to non-existent script\n");
    return top;
  }
  CCode* code = CScript_GetCode(script);
  if (!code || !code->m_pVM) {
    if (!VM_StackHolds(s, top, 16 * int64_t(argc))) {
      VM_StackUnderflow(s);
      return top;
    }
    // No code: the call yields real 0 in place of its arguments.
    for (int i = 0; i < argc; ++i) VM_FreeStackValue(top + 16 * i);
    // The same slot rule as for built-ins, so the calling bytecode finds one value whether or not
    // the script had code.
    uint8_t* dst = top + 16 * (ptrdiff_t(argc) - 1);
    VM_StoreValue(dst, RValue_Real(0.0));
    return dst;
  }
  if (g_VM.traceScripts) ErrorConsole->Output("script call = %s\n", CScript_GetName(script));
  return VM_EnterCode(code, argc, top, s, locals, argumentsObject, VM_CurrentOp(s)).top;
}

// Calls `callee` with `self` and `other`, leaving the return value in `result`. The failing
// returns leave `result` as it was.
int VM_CallMethod(KXObjectBase* self, KXObjectBase* other, RValue* result, RValue* callee, ArgBlock& args) {
  RValue made = RValue_OfKind(KIND_UNDEFINED);
  RValue* fnValue = callee;
  const uint32_t k = callee->Kind();
  if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
    const int32_t index = RValue_ToInt32(callee);
    const bool builtin = index >= 0 && index < g_BuiltinFunctions.count;
    // The base is compared first, so Script_Find is never given a negative number.
    const bool script = index >= CALLABLE_SCRIPT_BASE && Script_Find(index - CALLABLE_SCRIPT_BASE);
    if (!builtin && !script) {
      VM_Error("attempting to call invalid function with script index %d", int(index));
      return RESULT_FAILED;
    }
    // The method is made with an undefined self, so a plain function index brings no bound object
    // of its own.
    RValue methodArgs[2] = {RValue_OfKind(KIND_UNDEFINED), RValue_Real(double(index))};
    Code_Function_Method(&made, self, other, 2, methodArgs);
    fnValue = &made;
  }
  if (fnValue->Kind() == KIND_OBJECT && fnValue->pObj && fnValue->pObj->m_objectKind == OBJKIND_SCRIPTREF) {
    CScriptRef* fn = static_cast<CScriptRef*>(fnValue->pObj);
    // The old value is released before the slot is overwritten, and the call starts from
    // undefined, which remains if a native function writes nothing.
    RValue_Free(result);
    *result = RValue_OfKind(KIND_UNDEFINED);
    if (fn->m_callNative) {
      // A self bound to the method wins over the caller's; the caller's is used only when none is
      // bound.
      KXObjectBase* callSelf = JS_BoundSelf(fn);
      if (!callSelf) callSelf = self;
      // Native functions take an array of pointers, so the arguments are passed in place and not
      // copied.
      std::vector<RValue*> pointers(size_t(args.Count()));
      for (int i = 0; i < args.Count(); ++i) pointers[size_t(i)] = &args.HandlerArgs()[i];
      fn->m_callNative(callSelf, other, result, args.Count(), pointers.data());
      return g_ScriptException.resuming ? RESULT_THROWING : RESULT_DONE;
    }
    return JS_CallScriptRef(self, other, result, fn, args);
  }
  VM_Error("argument is not a method, unable to call");
  return RESULT_FAILED;
}
