// Entering and leaving a code entry on a run's stack: the call frame of a
// script-to-script call. Shared by the run loop (which calls and returns
// inline) and the call handlers. Included by the interpreter only.
//
// A frame records only what the caller's state cannot derive: the caller's
// code entry stands for its buffer, threading, line table, source and name.
#pragma once
#include <cstddef>
#include <cstring>

#include "value/js_conversions.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_buffer.h"
#include "vm/vm_call.h"
#include "vm/vm_error.h"
#include "vm/vm_profiler.h"
#include "vm/vm_side_stack.h"
#include "vm/vm_value.h"

// The end of a run (common to both loops): the result, the argument count,
// and (unless the checking loop ran) the locals made for the run.
void VM_FinishRun(VMExecState* s, RValue* result, uint8_t* top, int32_t savedArgCount, bool freeLocals);

// A frame whose canary was overwritten means the stack is corrupt: stop.
inline void VM_CheckCanary(const VMCallFrame* f) {
  if (f && f->canary != VM_FRAME_CANARY) __builtin_trap();
}

inline void VM_FreeRunLocals(KXObjectBase* locals) {
  GC_RemoveFromGenerations(locals);
  GC_FreeObject(locals, false);
}

// The instruction index at a code offset of a threaded buffer; an offset
// outside the code gives the end of the code.
inline int32_t VM_IndexAt(const VMBuffer* b, int32_t pc) {
  return uint32_t(pc) < uint32_t(b->m_size) ? b->m_pPCToIndex[pc >> 2] : b->m_numInstructions;
}

// Makes the code entry the running one (its buffer threaded on first use);
// pc and the instruction index are the caller's to set.
inline void VM_TakeCode(VMExecState* s, CCode* code) {
  s->pCCode = code;
  VMBuffer* b = code->m_pVM;
  if (b && !b->m_pHandlers) b->PrepareHandlers();
  s->pBuffer = b;
}

// Stores the call's arguments object into the locals object's slot 0 (the
// script object model), where the code reads it as its first local. A call
// without one leaves the slot alone: it is an ordinary local of that code.
inline void VM_SetArgumentsObject(KXObjectBase* locals, KXObjectBase* argumentsObject) {
  if (!argumentsObject) return;
  WriteTargetScope target(locals);
  RValue* cell = VM_ArgumentsCell(locals, true);
  if (cell) {
    RValue_Free(cell);
    cell->pObj = argumentsObject;
    cell->flags = 5;
    cell->kind = KIND_OBJECT;
    GC_WriteBarrier(WriteTarget_Top(), argumentsObject);
  }
}

// A script exception resumes at a try handler of this run: the thrown value
// is pushed where the handler's stack ends; returns the new top.
inline uint8_t* VM_ResumeAtHandler() {
  ScriptExceptionState& ex = g_ScriptException;
  if (VM_Side_Any()) VM_Side_Resume(ex.handlerState, ex.resumeStack);  // (the handler is its frame's newest)
  uint8_t* top = ex.resumeStack - 16;
  RValue copy;
  RValue_Copy(&copy, &ex.value);
  VM_StoreValue(top, copy);
  ex.resuming = false;
  ArrayOwner_Current() = ArrayOwner(reinterpret_cast<intptr_t>(ex.handlerState->pSelf));
  return top;
}

// A script error caught around a run's loop: rethrown when no try handler
// waits for it, else dispatched. True when this run goes on at its handler
// (top set there); false when the handler is in an outer run, so this run
// ends now.
[[nodiscard]] inline bool VM_CatchInRun(VMExecState* s, KXQVLException& e, uint8_t*& top) {
  if (!VM_HasTryHandler()) throw;
  JS_Throw(&e.m_value);
  ScriptExceptionState& ex = g_ScriptException;
  if (ex.resuming && ex.handlerState == s) {
    top = VM_ResumeAtHandler();
    return true;
  }
  return !ex.resuming;
}

// Moves `n` 16-byte slots to a lower address, one slot at a time (a
// variable-length copy costs more than a call for the few slots moved).
inline void VM_MoveSlotsDown(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) {
    uint8_t slot[16];
    std::memcpy(slot, src + 16 * i, 16);
    std::memcpy(dst + 16 * i, slot, 16);
  }
}

// A call's argument block as laid out: its address (null after an error
// that errors-quiet mode returned from), the alignment bytes and the count.
struct VMArgLayout {
  uint8_t* base;
  int32_t shift;
  int32_t n;
};

// Lays out a call's argument block below `top` when the plain case does not
// hold (arguments missing, a misaligned top, a stack near its end, too few
// values for the arguments): the stack grows as needed, the arguments move
// down so that argument i lies at base + 16 i with the missing ones
// undefined and the block 8-byte aligned.
__attribute__((noinline)) inline VMArgLayout VM_LayOutArgs(const CCode* code, int argc, uint8_t* top,
                                                           VMExecState* s) {
  if (!VM_StackHolds(s, top, 16 * int64_t(argc))) {
    VM_StackUnderflow(s);
    return {nullptr, 0, 0};
  }
  const int n = argc > code->m_argumentCount ? argc : code->m_argumentCount;
  const int64_t room = 16 * int64_t(n - argc) + 8 + int64_t(sizeof(VMCallFrame)) + VM_STACK_BAND;
  if (!VM_ReserveStack(top, s, room)) return {nullptr, 0, 0};
  uint8_t* base = top - 16 * (n - argc);
  int32_t shift = 0;
  if ((reinterpret_cast<uintptr_t>(base) & 7) != 0) {
    shift = 4;
    base -= 4;
  }
  if (base != top) VM_MoveSlotsDown(base, top, argc);
  RValue* args = reinterpret_cast<RValue*>(base);
  for (int i = argc; i < n; ++i) args[i] = RValue_OfKind(KIND_UNDEFINED);
  return {base, shift, n};
}

// The pre-decoded instruction at the running code's instruction index (code
// runs only from a threaded buffer, which has them).
inline const VMFastOp* VM_CurrentOp(const VMExecState* s) { return s->pBuffer->m_pFast + s->index; }

// The pre-decoded instruction where a code entry with a buffer starts: its
// buffer is threaded on the first call, and the op kept in the entry when
// it stands at the entry's start offset (a start inside an instruction or
// past the code finds it again at each call).
__attribute__((noinline)) inline const VMFastOp* VM_PrepareEntry(CCode* code) {
  VMBuffer* b = code->m_pVM;
  if (!b->m_pHandlers) b->PrepareHandlers();
  const int32_t start = code->m_startOffset;
  const VMFastOp* const entry = b->m_pFast + (start == 0 ? 0 : VM_IndexAt(b, start));  // code starts at instruction 0
  if (entry->at == start) code->m_pEntryOp = entry;
  return entry;
}

// A code position, pc and instruction index, as the run state and the
// pre-decoded instructions keep it (one word moves it).
struct VMPosition {
  int32_t pc;
  int32_t index;
};
static_assert(offsetof(VMExecState, index) == offsetof(VMExecState, pc) + sizeof(int32_t));
static_assert(offsetof(VMFastOp, index) == offsetof(VMFastOp, at) + sizeof(int32_t));

// A value copied between the run state and a frame as a word of its own.
// The state's fields and the frame's are written one by one just before
// (a call and its return are often a few instructions apart), and a wider
// read across two such writes waits for both to reach the cache: the copies
// must not be merged into vector reads.
template <class T>
inline T VM_Word(T v) {
  __asm__("" : "+r"(v));
  return v;
}

// A call entered: the callee's floor and its first pre-decoded instruction;
// op is null (and top the caller's) when nothing was entered.
struct VMEntered {
  uint8_t* top;
  const VMFastOp* op;
};

// VM_EnterCode once the `n` arguments lie at `base`, moved down by `shift`
// bytes from where they were pushed; kNoLocals: the code is known to take no
// locals object.
template <bool kNoLocals = false>
inline VMEntered VM_EnterCodeAt(CCode* code, uint8_t* base, int n, int32_t shift, VMExecState* s,
                                KXObjectBase* locals, KXObjectBase* argumentsObject, const VMFastOp* resumeOp) {
  RValue* args = reinterpret_cast<RValue*>(base);
  // (read before the stores below, which the compiler cannot tell apart
  // from it: a caller that tested the flag first has it at hand)
  const bool noLocals = kNoLocals || (code->m_codeFlags & CODE_FLAG_NO_LOCALS) != 0;
  // (an entry op kept stands at the start offset: its position is the start's)
  const VMFastOp* entry = code->m_pEntryOp;
  VMPosition start;
  if (__builtin_expect(entry != nullptr, 1)) {
    std::memcpy(&start, &entry->at, sizeof start);
  } else {
    entry = VM_PrepareEntry(code);
    start = {code->m_startOffset, entry->index};
  }

  VMCallFrame* f = reinterpret_cast<VMCallFrame*>(base) - 1;
  f->canary = VM_FRAME_CANARY;
  f->savedArgCount = VM_Word(g_VM.argCount);
  f->callerFrame = VM_Word(s->pFrame);  // a run always has its base frame
  f->savedLocalsGiven = VM_Word(s->localsGiven);
  // (argShift and leave, nothing yet, written as one word; self and other
  // stay the caller's)
  const uint32_t shiftWord = uint16_t(shift);
  std::memcpy(&f->argShift, &shiftWord, sizeof shiftWord);
  f->savedCode = VM_Word(s->pCCode);
  f->tries = nullptr;
  f->savedLocals = VM_Word(s->pLocals);
  f->resumeOp = resumeOp;

  s->pCCode = code;
  s->pBuffer = code->m_pVM;
  std::memcpy(&s->pc, &start, sizeof start);
  s->pFrame = f;  // the arguments lie right above it
  g_VM.args = args;
  g_VM.argCount = n;
  ArrayOwner_Current() = ArrayOwner(reinterpret_cast<intptr_t>(s->pSelf));

  // (code that takes no locals object laid out first: a call that makes one
  // costs far more than the jump; without one, localsGiven stays the
  // caller's, which the end of the call then need not take back)
  if (__builtin_expect(noLocals, 1)) {
    s->pLocals = nullptr;
  } else if (locals) {
    s->pLocals = locals;
    s->localsGiven = 1;
    f->leave |= VM_FRAME_LOCALS;
  } else {
    s->pLocals = VM_CreateLocalsObject(code->m_localsCount);
    s->localsGiven = 0;
    f->leave |= VM_FRAME_LOCALS;
  }
  if (g_JSObjectModel.enabled && locals) VM_SetArgumentsObject(locals, argumentsObject);
  ++s->callDepth;
  if (__builtin_expect(VM_Profiler_IsRunning(), 0)) {
    VM_Profiler_Push(1, code->m_index);
    f->leave |= VM_FRAME_PROFILED;
  }
  VM_FillBand(reinterpret_cast<uint8_t*>(f));
  return {reinterpret_cast<uint8_t*>(f) - VM_STACK_BAND, entry};
}

// VM_EnterCode when the plain case does not hold (VM_LayOutArgs).
__attribute__((noinline)) inline VMEntered VM_EnterCodeLaidOut(CCode* code, int argc, uint8_t* top, VMExecState* s,
                                                               KXObjectBase* locals, KXObjectBase* argumentsObject,
                                                               const VMFastOp* resumeOp) {
  // (an error raised here reports the caller's position; a call the run
  // loop makes itself has not told where it stands: at its call, with its
  // arguments on the stack)
  s->pc = resumeOp->at;
  s->index = resumeOp->index;
  if (s->curOffset != resumeOp[-1].at) {
    s->curOffset = resumeOp[-1].at;
    s->opTop = top;
  }
  const VMArgLayout laid = VM_LayOutArgs(code, argc, top, s);
  if (!laid.base) return {top, nullptr};
  return VM_EnterCodeAt(code, laid.base, laid.n, laid.shift, s, locals, argumentsObject, resumeOp);
}

// Pushes a frame below the `argc` arguments at `top` and switches the run to
// the code, which has a buffer; `resumeOp` is the caller's pre-decoded
// instruction where it resumes (VM_CurrentOp after a handler has set pc and
// the instruction index there), which stands for the caller's resume offset
// and index. Returns the new top (the callee's floor) with the callee's
// first op, or top unchanged and no op after an error that errors-quiet mode
// returned from (the run then ends; nothing was entered, and pc and the
// instruction index are the caller's resume position). kPlain: the code is
// known to take no locals object and to declare at most `argc` arguments
// (VMFastOp::plainCallee).
template <bool kPlain = false>
inline VMEntered VM_EnterCode(CCode* code, int argc, uint8_t* top, VMExecState* s, KXObjectBase* locals,
                              KXObjectBase* argumentsObject, const VMFastOp* resumeOp) {
  // The plain case: every argument given, an aligned top, room for the frame
  // and its band above the slack, and the arguments within the caller's
  // values.
  constexpr int64_t kRoom = 8 + int64_t(sizeof(VMCallFrame)) + VM_STACK_BAND;
  if (__builtin_expect((!kPlain && argc < code->m_argumentCount) || (reinterpret_cast<uintptr_t>(top) & 7) != 0 ||
                           top < s->pStackLow + kRoom || VM_StackFloor(s) - top < 16 * int64_t(argc),
                       0))
    return VM_EnterCodeLaidOut(code, argc, top, s, locals, argumentsObject, resumeOp);
  return VM_EnterCodeAt<kPlain>(code, top, argc, 0, s, locals, argumentsObject, resumeOp);
}

// Releases the arguments of a call that hold something to release
// (strings, arrays, pointers); plain values are dropped with the frame
// without being rewritten.
inline bool VM_ArgHolds(const RValue& v) { return (v.kind & KIND_MASK) - 1u < 3u; }  // string, array, pointer

// The first of `n` arguments that holds something, or their end.
inline RValue* VM_FirstHeldArg(RValue* args, int32_t n) {
  RValue* const end = args + n;
  while (args < end && !VM_ArgHolds(*args)) ++args;
  return args;
}

// Whether any of `n` arguments holds something (one argument, the most
// common call, looked at before the loop).
inline bool VM_AnyArgHolds(const RValue* args, int32_t n) {
  if (n == 1) return VM_ArgHolds(args[0]);
  for (int32_t i = 0; i < n; ++i)
    if (VM_ArgHolds(args[i])) return true;
  return false;
}

__attribute__((noinline)) inline void VM_ReleaseArgs(RValue* args, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (VM_ArgHolds(args[i])) RValue_Free(&args[i]);
}

// What popping any frame does first: the canary is checked, and the sample
// the call opened closed (a profiler started mid-call opened none).
inline void VM_CloseFrame(const VMCallFrame* f, VMExecState* s) {
  VM_CheckCanary(f);
  if (f->leave & VM_FRAME_PROFILED) VM_Profiler_Pop();
  --s->callDepth;
}

// The caller's code, position, locals and arguments come back from the
// newest frame, that of a script call (closed, with all it held given up,
// and the caller's self, other and localsGiven back where the callee changed
// them). Returns the address above the callee's `calleeCount` arguments,
// moved down by `shift` bytes.
inline uint8_t* VM_TakeBackCaller(VMExecState* s, VMCallFrame* f, int32_t calleeCount, int32_t shift) {
  // (the frame's words are kept at hand: the stores to the state below
  // would make them read back)
  VMCallFrame* const callerFrame = VM_Word(f->callerFrame);
  CCode* const caller = VM_Word(f->savedCode);
  const VMFastOp* const resume = VM_Word(f->resumeOp);
  KXObjectBase* const locals = VM_Word(f->savedLocals);
  const int32_t argCount = VM_Word(f->savedArgCount);
  s->pc = resume->at;
  s->index = resume->index;
  s->pFrame = callerFrame;
  s->pCCode = caller;  // its buffer was threaded when it ran
  s->pBuffer = caller->m_pVM;
  s->pLocals = locals;
  g_VM.args = reinterpret_cast<RValue*>(callerFrame + 1);  // the caller's arguments lie above its frame
  g_VM.argCount = argCount;
  ArrayOwner_Current() = ArrayOwner(reinterpret_cast<intptr_t>(s->pSelf));
  return reinterpret_cast<uint8_t*>(f + 1) + 16 * size_t(calleeCount) + shift;
}

// Pops the newest frame, that of a script call (not a run's base frame), as
// VM_TakeBackCaller, the callee's locals (made for the call), try handlers,
// side records and arguments released first, and the caller's localsGiven,
// and self and other where the callee changed them, taken back. Returns the
// address above the callee's arguments.
__attribute__((noinline)) inline uint8_t* VM_LeaveCallFully(VMExecState* s) {
  VMCallFrame* f = s->pFrame;
  VM_CloseFrame(f, s);
  const int32_t calleeCount = g_VM.argCount;
  RValue* calleeArgs = g_VM.args;
  if (s->localsGiven == 0 && s->pLocals) VM_FreeRunLocals(s->pLocals);
  s->localsGiven = f->savedLocalsGiven;
  if (f->tries) {
    TryStatements_Free(f->tries);
    f->tries = nullptr;
  }
  // (the with-statements and element cells the callee left lie below its frame)
  if (__builtin_expect(VM_Side_Any(), 0)) VM_Side_EndFrame(s, f);
  if (f->leave & VM_FRAME_SELF) {
    s->pSelf = f->savedSelf;
    s->pOther = f->savedOther;
  }

  // The callee's arguments are released: looked over first, so that a call
  // of plain values makes no call here.
  RValue* const end = calleeArgs + calleeCount;
  RValue* const held = VM_FirstHeldArg(calleeArgs, calleeCount);
  if (held < end) VM_ReleaseArgs(held, int32_t(end - held));
  return VM_TakeBackCaller(s, f, calleeCount, f->argShift);
}

// Pops the newest frame, that of a script call, as VM_LeaveCallFully. The
// common call gives up nothing but its frame (nothing marked in its leave
// word, arguments not moved, arguments that hold nothing): it only takes
// the caller's state back, without a call.
inline uint8_t* VM_LeaveCall(VMExecState* s) {
  VMCallFrame* f = s->pFrame;
  const int32_t calleeCount = g_VM.argCount;
  // (argShift and leave read as one word)
  static_assert(offsetof(VMCallFrame, leave) == offsetof(VMCallFrame, argShift) + sizeof(int16_t));
  uint32_t shiftAndLeave;
  std::memcpy(&shiftAndLeave, &f->argShift, sizeof shiftAndLeave);
  if (__builtin_expect(shiftAndLeave != 0 || VM_AnyArgHolds(g_VM.args, calleeCount), 0))
    return VM_LeaveCallFully(s);
  VM_CheckCanary(f);
  --s->callDepth;
  return VM_TakeBackCaller(s, f, calleeCount, 0);
}

// Pops the newest frame (VM_LeaveCall); the base frame of a run gives the
// address above the frame.
inline uint8_t* VM_LeaveCode(VMExecState* s) {
  VMCallFrame* f = s->pFrame;
  if (f->savedCode) return VM_LeaveCall(s);
  VM_CloseFrame(f, s);
  return reinterpret_cast<uint8_t*>(f + 1);
}
