// Control flow: branches, with-statements, calls and function ends.
#include <cstring>

#include "base/memory_manager.h"
#include "base/message_pump.h"
#include "value/builtin_args.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "vm/variable_targets.h"
#include "vm/code_function.h"
#include "vm/extension.h"
#include "vm/js_script_call.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_debug.h"
#include "vm/vm_call.h"
#include "vm/vm_error.h"
#include "vm/vm_extended.h"
#include "vm/vm_frame.h"
#include "vm/vm_gather.h"
#include "vm/vm_side_stack.h"
#include "vm/vm_unwind.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"
#include "vm/vm_world.h"

// ---- branches ------------------------------------------------------------

// Every branch counts; every 4096th pumps the window messages so that the
// window stays responsive during long script loops.
static inline void CountBranch() {
  if (__builtin_expect(((++g_VM.branchCount) & 0xFFFu) == 0, 0)) VM_PumpMessages();
}

static inline void Branch(uint32_t w, VMExecState* s) {
  const int32_t target = s->curOffset + 4 * VM_WordBranch(w);
  if (__builtin_expect(target < 0 || target > s->CodeSize(), 0)) {
    VM_JumpTo(s, target);  // reports the bad target
    return;
  }
  s->pc = target;
  s->index = s->PCToIndex()[target >> 2];
}

uint8_t* DoB(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  CountBranch();
  Branch(w, s);
  return top;
}

uint8_t* DoBt(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  CountBranch();
  if (VM_Load<int32_t>(top) != 0) Branch(w, s);
  return top + 4;
}

uint8_t* DoBf(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  CountBranch();
  if (VM_Load<int32_t>(top) == 0) Branch(w, s);
  return top + 4;
}

// ---- with-statements -------------------------------------------------------
//
// A with-statement's record (the self and other to restore, the instances
// still to visit) is kept beside the stack (vm/vm_side_stack); the stack
// holds a token word standing for it, where "popenv" must find it.

namespace {
constexpr int kToken = int(sizeof(uint64_t));

// Enters the body: a record with the token in the slot below `end`; the
// instances to visit after the current self are `pending`, then the block
// (entry 0 null) from `cursor` backwards.
uint8_t* PushRecord(uint8_t* end, VMExecState* s, KXObjectBase* other, KXObjectBase* self,
                    CInstance* pending = nullptr, CInstance** block = nullptr, CInstance** cursor = nullptr) {
  uint8_t* p = end - kToken;
  VMSideRecord* r = VM_Side_Push(s, p, VM_SIDE_WITH);
  r->savedOther = other;
  r->savedSelf = self;
  r->pending = pending;
  r->block = block;
  r->cursor = cursor;
  VM_Store<uint64_t>(p, r->serial);
  return p;
}

// Enters nothing: a record and a jump to the matching "popenv".
uint8_t* SkipBody(uint32_t w, uint8_t* end, VMExecState* s) {
  uint8_t* p = PushRecord(end, s, s->pOther, s->pSelf);
  Branch(w, s);
  return p;
}

bool GatherActive(CInstance* inst, void* ctx) {
  if (VM_InstanceIsActive(inst)) VM_GatherAppend(*static_cast<VMGatherList*>(ctx), inst);
  return true;
}
bool GatherPending(CInstance* inst, void* ctx) {
  VMGatherList* g = static_cast<VMGatherList*>(ctx);
  if (VM_InstanceIsActive(inst) && VM_World_InstanceIsObject(inst, g->objectIndex, false)) VM_GatherAdd(*g, inst);
  return true;
}

// Enters the body over the gathered instances (other is already set); the
// list is empty afterwards.
uint8_t* EnterGathered(uint32_t w, uint8_t* end, VMExecState* s, KXObjectBase* savedOther,
                       KXObjectBase* savedSelf, VMGatherList& g) {
  const int n = VM_GatherSettle(g);
  if (n == 0) {
    uint8_t* p = PushRecord(end, s, savedOther, savedSelf);
    s->pOther = savedOther;
    Branch(w, s);
    return p;
  }
  if (n <= 2) {
    s->pSelf = g.items[0];
    CInstance* const pending = n == 2 ? g.items[1] : nullptr;
    VM_GatherClear(g);
    return PushRecord(end, s, savedOther, savedSelf, pending);
  }
  // Three or more: the block holds null and instances 0 .. n-2 in order;
  // the last is visited first and the rest from the cursor backwards.
  CInstance** block = static_cast<CInstance**>(
      MemoryManager::Alloc(sizeof(CInstance*) * size_t(n), "Files\\Code\\VM_Exec", __LINE__, true));
  CInstance** const cursor = VM_GatherDrain(g, block, s);
  return PushRecord(end, s, savedOther, savedSelf, nullptr, block, cursor);
}
}  // namespace

uint8_t* DoPushEnv(uint32_t w, uint8_t* top, const uint32_t* next, VMExecState* s) {
  KXObjectBase* const self = s->pSelf;
  KXObjectBase* const other = s->pOther;
  VM_FrameSelfChanges(s->pFrame, self, other);
  if (w & 0x800000u) {  // struct form: the object on the top
    RValue v = VM_LoadValue(top);
    uint8_t* end = top + 16;
    if (v.Kind() != KIND_OBJECT) {
      RValue_Free(&v);
      VM_ExecError(s, "FOo");
      return SkipBody(w, end, s);
    }
    s->pOther = self;
    s->pSelf = v.pObj;
    return PushRecord(end, s, other, self);
  }
  int32_t code = VM_Load<int32_t>(top);
  uint8_t* end = top + 4;
  KXObjectBase* target = nullptr;
  // A target the code computes was checked as one that takes no value.
  if (code == -9 && VM_ComputedCodeAt(s, reinterpret_cast<const uint8_t*>(next) - 4)) {
    VM_ExecError(s, "with-statement: a target computed at run time cannot be -9 (the code gives no target value)");
    return top;
  }
  if (code == -9) {
    RValue v = VM_LoadValue(top + 4);
    end = top + 20;
    switch (v.Kind()) {
      case KIND_REAL:
      case KIND_STRING:
      case KIND_INT32:
      case KIND_INT64:
      case KIND_BOOL:
        code = RValue_ToInt32(&v);
        RValue_Free(&v);
        break;
      case KIND_OBJECT:
        target = v.pObj;
        break;
      default:
        RValue_Free(&v);
        VM_Error("invalid with reference");
        return SkipBody(w, end, s);
    }
  }
  if (target) {
    s->pOther = self;
    s->pSelf = target;
    return PushRecord(end, s, other, self);
  }
  switch (code) {
    case -1:
    case -6:
      s->pOther = self;
      return PushRecord(end, s, other, self);
    case -2:
      s->pSelf = other;
      s->pOther = self;
      return PushRecord(end, s, other, self);
    case -7:
      VM_ExecError(s, "Cannot use local in with statement");
      return end;
    case -5:
      VM_ExecError(s, "Cannot use global in with statement");
      return end;
    case -4:
      return SkipBody(w, end, s);
    case -3: {
      s->pOther = self;
      VMGatherList g;
      VM_World_ForEachRoomInstance(GatherActive, &g);
      return EnterGathered(w, end, s, other, self, g);
    }
    default:
      break;
  }
  if (code >= 100000) {
    CInstance* inst = VM_FindInstance(code);
    if (inst && VM_InstanceIsActive(inst)) {
      s->pOther = self;
      s->pSelf = inst;
      return PushRecord(end, s, other, self);
    }
    return SkipBody(w, end, s);
  }
  if (code >= 0) {
    s->pOther = self;
    VMGatherList g;
    g.objectIndex = code;
    if (!VM_World_ForEachObjectInstance(code, GatherActive, &g)) {
      s->pOther = other;
      return SkipBody(w, end, s);
    }
    VM_World_ForEachPendingObjectChange(GatherPending, &g);
    VM_World_ForEachPendingActivation(GatherPending, &g);
    return EnterGathered(w, end, s, other, self, g);
  }
  return SkipBody(w, end, s);
}

uint8_t* DoPopEnv(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  // The token at the top must stand for the newest record of the running
  // code; anything else takes more than its code pushed.
  VMSideRecord* r = VM_StackHolds(s, top, kToken) ? VM_Side_TopAt(s, top) : nullptr;
  if (!r || r->kind != VM_SIDE_WITH || r->position != VM_StackPos(s, top) ||
      r->framePosition != VM_StackPos(s, s->pFrame) || VM_Load<uint64_t>(top) != r->serial) {
    VM_StackUnderflow(s);
    return top;
  }
  if (((w >> 16) & 0xFF) != 0xF0) {  // not the break form: the next instance, if any
    if (CInstance* next = r->pending) {
      r->pending = nullptr;
      s->pSelf = next;
      Branch(w, s);
      return top;
    }
    if (r->block && r->cursor[-1]) {
      s->pSelf = *--r->cursor;
      Branch(w, s);
      return top;
    }
  }
  s->pOther = r->savedOther;
  s->pSelf = r->savedSelf;
  VM_Side_Pop();
  return top + kToken;
}

// ---- calls ---------------------------------------------------------------

namespace {
uint8_t* CallExtension(int id, int argc, uint8_t* top, VMExecState* s) {
  if (!VM_StackHolds(s, top, 16 * int64_t(argc))) {
    VM_StackUnderflow(s);
    return top;
  }
  RValue result;
  result.v64 = 0;
  result.flags = 0;
  result.kind = KIND_REAL;
  uint8_t* args = top;
  if ((reinterpret_cast<uintptr_t>(top) & 7) != 0) {
    if (argc > 0) std::memmove(top - 4, top, 16 * size_t(argc));
    args = top - 4;
  }
  const bool called = Extension_CallFunction(id - CALLABLE_EXTENSION_BASE, argc, reinterpret_cast<RValue*>(args), &result);
  g_VM.currentRun = s;
  for (int i = 0; i < argc; ++i) RValue_Free(reinterpret_cast<RValue*>(args) + i);
  uint8_t* dst = top + 16 * (ptrdiff_t(argc) - 1);
  VM_StoreValue(dst, result);
  // (the stack holds the call's result first, as after any call)
  if (!called) VM_ExecError(s, "call to non-existent extension function %d\n", int(id - CALLABLE_EXTENSION_BASE));
  return dst;
}

uint8_t* CallById(int32_t id, int argc, uint8_t* top, VMExecState* s) {
  if (id < CALLABLE_SCRIPT_BASE) return VM_CallBuiltinEntry(id, argc, top, s);
  if (id >= CALLABLE_EXTENSION_BASE) return CallExtension(id, argc, top, s);
  if (id == CALLABLE_SCRIPT_INDIRECT) {
    // The first argument names the script; the rest are its arguments.
    if (argc < 1) {
      VM_ExecError(s, "call to non-existent script\n");
      return top;
    }
    if (!VM_StackHolds(s, top, 16 * int64_t(argc))) {
      VM_StackUnderflow(s);
      return top;
    }
    RValue first = VM_LoadValue(top);
    const int32_t target = KXGetInt32Sat(&first, 0);
    RValue_Free(&first);
    if (target == CALLABLE_SCRIPT_INDIRECT || target < CALLABLE_SCRIPT_BASE ||
        target >= CALLABLE_EXTENSION_BASE)
      return CallById(target == CALLABLE_SCRIPT_INDIRECT ? -1 : target, argc - 1, top + 16, s);
    return VM_CallScript(Script_Find(target - CALLABLE_SCRIPT_BASE), argc - 1, top + 16, s, nullptr,
                         nullptr);
  }
  return VM_CallScript(Script_Find(id - CALLABLE_SCRIPT_BASE), argc, top, s, nullptr, nullptr);
}

// Lays out the final arguments of a call of a function value: the function's
// bound leading arguments (copies of the elements of `bound`, `m` of them),
// the `argc` given ones and undefined up to `count` in all. The block ends
// where the given arguments end (the callee and self slots under the top
// are taken first, then the stack below it, grown when needed), so a result
// stored in its last slot takes the place of everything from the callee to
// the last given argument. `align` moves the block 4 bytes further down when
// it would not be 8-byte aligned (native routines take an RValue array;
// script calls align their own blocks). Returns the first argument, or null
// when the stack could not grow (errors quiet); `top` follows a move of the
// stack.
uint8_t* LayOutFunctionArgs(uint8_t*& top, VMExecState* s, int argc, KXObjectBase* bound, int m, int count,
                            bool align) {
  const int64_t below = 16 * (int64_t(count) - argc) - 32 + (align ? 4 : 0);
  if (below > 0 && !VM_ReserveStack(top, s, below)) return nullptr;
  uint8_t* const given = top + 32;
  uint8_t* base = given + 16 * (ptrdiff_t(argc) - count);
  if (align && (reinterpret_cast<uintptr_t>(base) & 7) != 0) base -= 4;
  VM_MoveSlotsDown(base + 16 * ptrdiff_t(m), given, argc);
  for (int i = 0; i < m; ++i) {
    RValue copy = RValue_OfKind(KIND_UNDEFINED);
    if (const RValue* element = JS_ElementCell(bound, uint64_t(i))) RValue_Copy(&copy, element);
    VM_StoreValue(base + 16 * ptrdiff_t(i), copy);
  }
  for (int i = m + argc; i < count; ++i) VM_StoreValue(base + 16 * ptrdiff_t(i), RValue_OfKind(KIND_UNDEFINED));
  return base;
}

// The routine of a function value over its arguments in place at `a`
// (count of them, aligned), a call made where the stack stood at `last` +
// 16: called, its arguments released and its result stored at `last`
// (returned); when an exception is resuming, the arguments' place is
// returned.
uint8_t* CallRoutine(CScriptRef* fn, KXObjectBase* callSelf, int count, uint8_t* a, uint8_t* last, VMExecState* s) {
  VMBuiltinOutcome outcome(reinterpret_cast<RValue*>(a), count);
  {
    VMBuiltinArgsScope argsTop(last + 16);
    WriteTargetScope target(nullptr);  // the built-in may raise
    Builtin_Call(fn->m_callBuiltin, fn->m_builtinArgCount, &outcome.result, callSelf, s->pOther, count,
                 outcome.args);
  }
  g_VM.currentRun = s;
  if (g_ScriptException.resuming) return a;
  outcome.StoreResult(last);
  return last;
}

// Calls a function value from the stack: callee on the top, the self value
// under it, then the arguments; the result replaces all of them.
uint8_t* CallValue(int argc, uint8_t* top, VMExecState* s) {
  if (!VM_StackHolds(s, top, 32 + 16 * int64_t(argc))) {
    VM_StackUnderflow(s);
    return top;
  }
  RValue callee = VM_LoadValue(top);
  uint8_t* const selfSlot = top + 16;
  uint8_t* const args = top + 32;
  uint8_t* const resultSlot = argc > 0 ? args + 16 * (argc - 1) : selfSlot;

  const uint32_t k = callee.Kind();
  if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
    const int32_t id = RValue_ToInt32(&callee);
    CScript* script = id >= CALLABLE_SCRIPT_BASE ? Script_Find(id - CALLABLE_SCRIPT_BASE) : nullptr;
    if ((id >= 0 && id < g_BuiltinFunctions.count) || script) {
      RValue methodArgs[2] = {RValue_OfKind(KIND_UNDEFINED), RValue_Real(double(id))};
      RValue made = RValue_OfKind(KIND_UNDEFINED);
      Code_Function_Method(&made, s->pSelf, s->pOther, 2, methodArgs);
      callee = made;
    } else {
      VM_Error("attempting to call invalid function with script index %d", int(id));
    }
  }
  if (callee.Kind() == KIND_OBJECT && callee.pObj && callee.pObj->m_objectKind == OBJKIND_SCRIPTREF) {
    CScriptRef* fn = static_cast<CScriptRef*>(callee.pObj);
    if (!fn->m_callScript && !fn->m_callBuiltin) {
      JS_ThrowTypeError("Invalid callv target #1");
      return resultSlot;
    }
    // A script's code gets a fresh locals object unless it wants none.
    CCode* code = fn->m_callScript ? CScript_GetCode(fn->m_callScript) : nullptr;
    KXObjectBase* locals =
        code && !(code->m_codeFlags & CODE_FLAG_NO_LOCALS) ? JS_CreateCallLocals(fn, code) : nullptr;
    // Self for the call: the bound self, else the self value on the stack.
    KXObjectBase* callSelf = JS_BoundSelf(fn);
    if (!callSelf) {
      RValue sv = VM_LoadValue(selfSlot);
      if (sv.Kind() == KIND_OBJECT && sv.pObj) {
        callSelf = sv.pObj;
      } else {
        // A pointer value names an object only when it is one.
        const int32_t target = sv.Kind() == KIND_PTR ? 0 : RValue_ToInt32(&sv);
        callSelf = sv.Kind() == KIND_PTR ? VM_ObjectOfPointer(sv) : Variable_FirstTargetObject(s->pSelf, s->pOther, target);
        if (!callSelf) {
          if (locals) GC_FreeObject(locals, false);
          VM_Error("Unable to get object for index %d\n", int(target));
          // No self is known: the call is skipped and yields undefined.
          for (int i = 0; i < argc; ++i) VM_FreeStackValue(args + 16 * i);
          VM_StoreValue(resultSlot, RValue_OfKind(KIND_UNDEFINED));
          return resultSlot;
        }
      }
    }
    // A bound function's leading arguments go in front of the given ones; a
    // script function's arguments are padded to its declared "length".
    KXObjectBase* bound = JS_BoundArgsStore(fn);
    const int m = bound ? bound->m_slotCount : 0;
    int count = argc + m;
    if (fn->m_callScript) {
      const int length = JS_FunctionLength(fn);
      if (length > count) count = length;
    }
    const bool plain = count == argc;  // the arguments stay where they are

    if (fn->m_callScript) {
      uint8_t* base = plain ? args : LayOutFunctionArgs(top, s, argc, bound, m, count, false);
      if (!base) {
        if (locals) GC_FreeObject(locals, false);
        return top;
      }
      const int32_t depth = s->callDepth;
      uint8_t* frameTop = VM_CallScript(fn->m_callScript, count, base, s, locals, nullptr);
      if (s->callDepth != depth + 1) {
        if (locals) GC_FreeObject(locals, false);
        return frameTop;
      }
      // The callee's block is laid out (aligned, padded to its declared
      // count): its "Arguments" object reads the call's own arguments there.
      if (code->m_codeFlags & CODE_FLAG_USES_ARGUMENTS) {
        RValue argumentsObject;
        JS_CreateArgumentsObject(&argumentsObject, fn, count, s->Args(), false);
        if (g_JSObjectModel.enabled && locals) VM_SetArgumentsObject(locals, argumentsObject.pObj);
      }
      if (locals && !(code->m_codeFlags & CODE_FLAG_KEEPS_LOCALS)) {
        s->localsGiven = 0;
        s->pFrame->leave |= VM_FRAME_LOCALS;
      }
      VM_FrameSelfChanges(s->pFrame, s->pSelf, s->pOther);
      s->pSelf = callSelf;
      ArrayOwner_Current() = ArrayOwner(reinterpret_cast<intptr_t>(callSelf));
      return frameTop;
    }

    // A built-in routine gets an aligned RValue array.
    uint8_t* a = plain && (reinterpret_cast<uintptr_t>(args) & 7) == 0
                     ? args
                     : LayOutFunctionArgs(top, s, argc, bound, m, count, true);
    if (!a) return top;
    uint8_t* const last = top + 32 + 16 * (ptrdiff_t(argc) - 1);  // top may have moved
    return CallRoutine(fn, callSelf, count, a, last, s);
  }
  if (callee.Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("Invalid callv target");
  } else if (!g_VM.ignoreBadRefs) {
    JS_ThrowTypeError("Invalid callv target #2");
  }
  // No call is made: the arguments are released and undefined takes the
  // result's place, as a read of a bad reference yields undefined.
  for (int i = 0; i < argc; ++i) VM_FreeStackValue(args + 16 * i);
  VM_StoreValue(resultSlot, RValue_OfKind(KIND_UNDEFINED));
  return resultSlot;
}
}  // namespace

uint8_t* VM_CallPlainRoutineValue(int argc, uint8_t* top, VMExecState* s) {
  if (!VM_StackHolds(s, top, 32 + 16 * int64_t(argc))) return nullptr;
  const RValue callee = VM_LoadValue(top);
  if (callee.Kind() != KIND_OBJECT || !callee.pObj || callee.pObj->m_objectKind != OBJKIND_SCRIPTREF) return nullptr;
  CScriptRef* const fn = static_cast<CScriptRef*>(callee.pObj);
  if (fn->m_callScript || !fn->m_callBuiltin || JS_BoundSelf(fn)) return nullptr;
  const RValue self = VM_LoadValue(top + 16);
  uint8_t* const args = top + 32;
  if (self.Kind() != KIND_OBJECT || !self.pObj || (reinterpret_cast<uintptr_t>(args) & 7) != 0 ||
      JS_BoundArgsStore(fn))
    return nullptr;
  return CallRoutine(fn, self.pObj, argc, args, top + 32 + 16 * (ptrdiff_t(argc) - 1), s);
}

uint8_t* DoCall(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const int argc = int(w & 0xFFFF);
  switch (VM_WordType1(w)) {
    case VMT_INT:
      return CallById(VM_Load<int32_t>(reinterpret_cast<const uint8_t*>(operand)), argc, top, s);
    case VMT_VARIABLE:
      return CallValue(argc, top, s);
    default:
      VM_ExecError(s, "DoCall :: Execution Engine type error");
      return top;
  }
}

// ---- function ends ----------------------------------------------------------

static void EndCode(VMExecState* s) {
  s->pc = s->CodeSize();
  s->index = s->PCToIndex() ? s->PCToIndex()[s->CodeSize() >> 2] : 0;
}

// A return or exit from the middle of an expression (a switch value, a
// with-statement) leaves values below its own: they are given back.
static inline void ReleaseLeftValues(uint8_t* top, int size, VMExecState* s) {
  if (__builtin_expect(top + size != VM_StackFloor(s), 0)) VM_ReleaseFrameValues(s, VM_StackFloor(s));
}

uint8_t* DoRet(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  // The result is the operand read by its type (a raw number or text
  // becomes a value, as a typed slot reads); the forms without an operand
  // return undefined, as exit does: the caller always finds a value.
  const unsigned type = VM_WordType1(w);
  const int size = ((w >> 16) & 0xFF) > 15 ? 0 : type <= VMT_STRING ? VM_SlotSize[type] : 0;
  if (!VM_StackHolds(s, top, size)) {
    VM_StackUnderflow(s);
    return top;
  }
  RValue result = RValue_OfKind(KIND_UNDEFINED);
  if (size > 0) VM_ReadScriptOperand(top, type, &result);
  ReleaseLeftValues(top, size, s);
  uint8_t* dst;
  if (s->callDepth <= 0) {
    // the run's result, alone on its stack
    EndCode(s);
    dst = VM_StackFloor(s) - 16;
  } else {
    dst = VM_PopFrame(top, s) - 16;
  }
  VM_StoreValue(dst, result);
  return dst;
}

uint8_t* DoExit(uint32_t, uint8_t* top, const uint32_t*, VMExecState* s) {
  if (s->callDepth <= 0) {
    EndCode(s);
    if (top == VM_StackFloor(s)) return top;
    // nothing is left for the run's result to read, as after an exit with
    // nothing pushed
    VM_ReleaseFrameValues(s, VM_StackFloor(s));
    return VM_StackFloor(s);
  }
  ReleaseLeftValues(top, 0, s);
  uint8_t* above = VM_PopFrame(top, s);
  above -= 16;
  VM_StoreValue(above, RValue_OfKind(KIND_UNDEFINED));
  return above;
}
