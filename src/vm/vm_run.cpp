// The interpreter's run loop (VM_Run). Instructions with a pre-decoded
// inline form (VMFastOp, see vm_fused.h) run here directly, dispatched
// through a label table by their kind; every other instruction, and every
// inline form whose operands are not the plain values it expects, runs
// through the instruction's handler, so the results are those of the
// checking loop (VM_RunDebug). Script-to-script calls and returns run inline
// as well.
//
// Inside the loop the current op, the stack top and the running code's local
// cells live in registers. The run state (pc, instruction index, code) is
// exact whenever something outside the loop can look at it: before a handler
// runs, when messages are pumped, and across calls and returns.
#include <bit>
#include <cstring>

#include "base/message_pump.h"
#include "value/code_variable.h"
#include "value/js_call.h"
#include "value/js_object.h"
#include "value/script_ref.h"
#include "value/script_exception.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_debug.h"
#include "vm/vm_call.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_fast_op.h"
#include "vm/vm_frame.h"
#include "vm/vm_fused.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"

namespace {
using namespace vm_fast;

inline bool PlainNumber(uint32_t k) {
  return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL;
}
// A cell that may be overwritten without releasing anything.
inline bool PlainOrUndefined(uint32_t k) { return PlainNumber(k) || k == KIND_UNDEFINED; }
inline bool PlainOrEmpty(uint32_t k) { return PlainOrUndefined(k) || k == KIND_UNSET; }

inline RValue* RealCell(RValue* slots, uint32_t slotCount, int32_t n) {
  return uint32_t(n) < slotCount && slots[n].kind == KIND_REAL ? &slots[n] : nullptr;
}
inline RValue* StoreCell(RValue* slots, uint32_t slotCount, int32_t n) {
  return uint32_t(n) < slotCount && PlainOrEmpty(slots[n].kind) ? &slots[n] : nullptr;
}
// A fused built-in call remembers the built-in's form, looked up again once
// the table changed: a call of locals its answering or in-place form where
// it has one (`op` 2 or 1), every call else its direct form.
inline void FreshenCallMemo(const VMFastOp* op, int index, int argc, bool ofLocals) {
  VMFastOp* const memo = const_cast<VMFastOp*>(op);
  if (__builtin_expect(memo->directGeneration != g_BuiltinFunctions.generation, 0)) {
    const BuiltinAnswerHandler answer = ofLocals ? VM_BuiltinAnswerFor(index, argc) : nullptr;
    const BuiltinInPlaceHandler inPlace = ofLocals && !answer ? VM_BuiltinInPlaceFor(index, argc) : nullptr;
    memo->op = answer ? 2 : inPlace ? 1 : 0;
    if (answer)
      memo->answer = answer;
    else if (inPlace)
      memo->inPlace = inPlace;
    else
      memo->direct = VM_BuiltinDirectFor(index, argc);
    memo->directGeneration = g_BuiltinFunctions.generation;
  }
}
// A fused call of locals through the answering or the in-place form: the
// result, or the kind BUILTIN_DECLINED, with nothing changed, where there is
// none, it declines or the profiler runs (which sees every call it answers).
// (The answer is carried as one 128-bit scalar, which stays in registers
// where the two forms' paths meet.)
using Answer128 = unsigned __int128;
inline uint32_t AnswerKind(Answer128 a) { return uint32_t(uint64_t(a >> 64) >> 32); }
inline double AnswerReal(Answer128 a) { return std::bit_cast<double>(uint64_t(a)); }
// The in-place form's answer, read back from its cell.
[[gnu::noinline]] Answer128 CallInPlaceCell(const VMFastOp* op, const RValue* arg0, const RValue* arg1,
                                            const RValue* arg2) {
  BuiltinAnswer answer = BUILTIN_ANSWER_DECLINED;
  RValue cell;
  if (op->op == 1 && !VM_Profiler_IsRunning() && op->inPlace(&cell, arg0, arg1, arg2))
    std::memcpy(&answer, &cell, sizeof answer);
  return std::bit_cast<Answer128>(answer);
}
inline Answer128 CallInPlace(const VMFastOp* op, int index, int argc, const RValue* arg0, const RValue* arg1,
                             const RValue* arg2) {
  FreshenCallMemo(op, index, argc, true);
  if (__builtin_expect(op->op == 2 && !VM_Profiler_IsRunning(), 1))
    return std::bit_cast<Answer128>(op->answer(arg0, arg1, arg2));
  return CallInPlaceCell(op, arg0, arg1, arg2);
}
// Whether a self-stepping step-and-test op of the given kind goes on into
// the loop's body for the stepped value r (its test against the head's k).
inline bool StepTestGoesOn(uint8_t kind, double r, double k) {
  if (__builtin_expect(kind == FAST_STEP_TEST_LT, 1)) return CompareK<1>(r, k);  // (the common loop)
  // (the kinds run <, <=, ==, !=, >=, > for bf, then again for bt)
  const bool bt = kind >= FAST_STEP_TEST_BT_LT;
  return Compare(unsigned(kind - (bt ? FAST_STEP_TEST_BT_LT : FAST_STEP_TEST_LT)) + 1, r, k) != bt;
}
// An answer pushed as a value at `at`.
inline void StoreAnswer(uint8_t* at, Answer128 answer) {
  static_assert(sizeof(BuiltinAnswer) == sizeof(RValue) && sizeof(Answer128) == sizeof(RValue));
  const uint64_t lo = uint64_t(answer), hi = uint64_t(answer >> 64);
  std::memcpy(at, &lo, 8);
  std::memcpy(at + 8, &hi, 8);
}
// A fused built-in call's direct form over the arguments pushed.
inline uint8_t* CallDirect(const VMFastOp* op, int index, int argc, uint8_t* top, const VMExecState* s,
                           bool ofLocals) {
  FreshenCallMemo(op, index, argc, ofLocals);
  return VM_RunBuiltinDirect(op->op ? VM_BuiltinDirectFor(index, argc) : op->direct, argc, top, s);
}
// Whether pushing `bytes` would go past the slack (addresses compared: the
// top lies high in the stack's block, so the difference does not wrap).
inline bool NoRoomFor(const uint8_t* top, uintptr_t bytes, const VMExecState* s) {
  return reinterpret_cast<uintptr_t>(top) - bytes < reinterpret_cast<uintptr_t>(s->pStackLow);
}
// Copies real local n to the cell at dst, a free cell below the top, as
// PUSH_LOCAL would push it: the halves are read once, for the check and
// the copy. False, with nothing written, when n is no real local.
inline bool StageReal(const RValue* slots, uint32_t slotCount, int32_t n, uint8_t* dst) {
  if (uint32_t(n) >= slotCount) return false;
  uint64_t lo, hi;
  std::memcpy(&lo, &slots[n], 8);
  std::memcpy(&hi, reinterpret_cast<const uint8_t*>(&slots[n]) + 8, 8);
  // (two reads, as the value is written: one 16-byte read would wait for
  // both writes to reach the cache)
  __asm__("" : "+r"(lo), "+r"(hi));
  if (uint32_t(hi >> 32) != KIND_REAL) return false;  // the kind is the upper half of the second word
  std::memcpy(dst, &lo, 8);
  std::memcpy(dst + 8, &hi, 8);
  return true;
}

// A local array that this code may read: an array value in a local cell.
inline RefDynamicArrayOfRValue* LocalArray(RValue* slots, uint32_t slotCount, int32_t n) {
  return uint32_t(n) < slotCount && slots[n].kind == KIND_ARRAY ? slots[n].pArray : nullptr;
}
// The element a real index names, truncated as VM_TruncToInt32 truncates
// it, when it lies within an array of `length` elements. (The 64-bit
// truncation is exact over int32's range and gives everything past it,
// and NaN, as a value outside int32, which no array's length admits.)
inline bool IndexWithin(double d, int32_t length, int32_t& i) {
  const int64_t t = VM_TruncToInt64(d);
  i = int32_t(t);
  return t >= 0 && t < length;
}
// Whether this code may write the array in place (else the general path
// copies it, stamps it or reports the write).
inline bool WritableInPlace(const RefDynamicArrayOfRValue* arr) {
  return !(arr->m_arrayFlags & ARRAYFLAG_IMMUTABLE) && arr->m_owner != 0 &&
         (arr->m_owner == ArrayOwner_Current() || arr->m_refCount == 1);
}
// The run state at the op, for what may raise an error from inside an
// inline form (an allocation that fails reports through VM_Error); the
// stack there is not told, so such a raise releases nothing of this frame.
inline void SyncAt(VMExecState* s, const VMFastOp* op) {
  s->curOffset = op->at;
  s->opTop = nullptr;
  s->pc = op->at;
  s->index = op->index;
}

// How many strides ahead a strided element store fetches its element.
constexpr int64_t kStoreAhead = 16;

// The element cell at i of an array this code writes in place, growing the
// array when i is past its end (added elements are real 0); null when the
// general path must run. The caller writes the whole cell.
inline RValue* ElementForStore(RefDynamicArrayOfRValue* arr, int32_t i, VMExecState* s, const VMFastOp* op) {
  if (i < 0 || !WritableInPlace(arr)) return nullptr;
  if (i < arr->m_length) return PlainOrUndefined(arr->m_pArray[i].kind) ? &arr->m_pArray[i] : nullptr;
  if (i == arr->m_length && i < arr->m_capacity) {
    // one past the end, within the block: the store itself fills the cell
    arr->m_length = i + 1;
    return &arr->m_pArray[i];
  }
  SyncAt(s, op);
  return arr->Resize(int64_t(i) + 1) ? &arr->m_pArray[i] : nullptr;
}

// Remembered map position n of a variable or member form's cell (the ops
// belong to the buffer; these positions, the member forms' name memo and the
// element stores' last index are their only changes after fusing).
inline int32_t& SlotMemo(const VMFastOp* op, int n) { return const_cast<VMFastOp*>(op)->slots[n]; }

// A script variable's own cell in self, found at the op's remembered map
// position, else looked up out of line (where the position is remembered
// again), as PeekSlotAt finds it.
__attribute__((noinline)) RValue* SelfCellMissed(const KXObjectBase* self, int id, const VMFastOp* op) {
  return self->PeekSlotAt(id, SlotMemo(op, 0));
}
inline RValue* SelfCell(const KXObjectBase* self, int id, const VMFastOp* op) {
  const PropertyMap* const map = self->m_yyvarsMap;
  if (!map) return nullptr;
  const int32_t slot = op->slots[0];
  if (uint32_t(slot) < uint32_t(map->Capacity())) {
    const auto& e = map->EntryAt(slot);
    if (e.hash != 0 && e.key == id) return e.value;
  }
  return SelfCellMissed(self, id, op);
}

// The object a member form's target value names; null when the general
// path must run. (Whether its own properties follow the default protocol is
// asked when its cell is looked up, and kept by its layout cache.)
inline KXObjectBase* TargetObject(const RValue& v) { return v.kind == KIND_OBJECT ? v.pObj : nullptr; }
inline KXObjectBase* TargetLocal(RValue* slots, uint32_t slotCount, int32_t n) {
  return uint32_t(n) < slotCount ? TargetObject(slots[n]) : nullptr;
}

// The id of a member form's property name (string b of the table), found
// once and kept in the op.
inline int MemberId(const VMFastOp* op) {
  CodeVariableMemo& memo = const_cast<VMFastOp*>(op)->member;
  if (__builtin_expect(memo.generation == Code_Variable_Generation(), 1)) return memo.id;
  const RefString* k = VM_Strings_Holder(op->b);
  return Code_Variable_FindMemo(k && k->m_thing ? k->m_thing : "", memo);
}

// A layout cache: a cell found in an object, remembered with the object's
// layout stamp, which the object keeps while that cell is its cell of the id
// and its property hooks and class name are those it had (object_base.h).
inline VMFastOp& LayoutCache(const VMFastOp* op, int n) { return const_cast<VMFastOp*>(op)[n]; }
// The member's cache of a member form, and that of the name along the
// global scope chain of a global one.
constexpr int kMemberCache = 1;
constexpr int kGlobalCache = 3;

// The own cell of a member form's property in an object with the default
// property hooks (neither an Array nor an Arguments object), found through
// the form's cache and its remembered map position: a value a read copies as
// it stands, which a store may replace when it is a plain number; null when
// the general path must run.
inline RValue* MemberCellMissed(KXObjectBase* obj, const VMFastOp* op) {
  // (an accessor pair never has the default hooks: a target that is one
  // never fills a cache)
  if (!JS_HasPlainProperties(obj) || obj->m_objectKind == OBJKIND_ACCESSOR) return nullptr;
  const int id = MemberId(op);
  RValue* cell = id >= 0 ? obj->PeekSlotAt(id, SlotMemo(op, 0)) : nullptr;
  if (!cell) return nullptr;
  VMFastOp& cache = LayoutCache(op, kMemberCache);
  cache.layout = obj->Layout();
  cache.cell = cell;
  return VM_CopiesAsBits(cell) ? cell : nullptr;
}
__attribute__((noinline)) RValue* MemberCellMissedOutOfLine(KXObjectBase* obj, const VMFastOp* op) {
  return MemberCellMissed(obj, op);
}
// The forms on a local's object look again inline: a site that meets many
// objects of one shape (an array's structs in turn) misses each time and
// finds the cell at the remembered map position. A name along the global
// scope chain names one object as a rule: its forms look again out of line.
template <bool kMissInline>
inline RValue* MemberCell(KXObjectBase* obj, const VMFastOp* op) {
  const VMFastOp& cache = LayoutCache(op, kMemberCache);
  // (the name's id may have moved since: the cell is that of the id it had)
  if (__builtin_expect(obj->Layout() != cache.layout || op->member.generation != Code_Variable_Generation(), 0))
    return kMissInline ? MemberCellMissed(obj, op) : MemberCellMissedOutOfLine(obj, op);
  RValue* const cell = cache.cell;
  return VM_CopiesAsBits(cell) ? cell : nullptr;
}

// The object named along the global scope chain by a global member form
// (cache n of op, the map position slot s), from a cell that the read copies
// as it stands: an object value, which is no accessor pair (whose getter the
// read would run) once MemberCell takes it.
__attribute__((noinline)) KXObjectBase* GlobalTargetMissed(const VMFastOp* op, int n, int s) {
  KXObjectBase* const g = VM_GlobalObject();
  const RValue* const cell = VM_GlobalScopeHeadCell(op->a, SlotMemo(op, s));
  if (!cell) return nullptr;
  VMFastOp& cache = LayoutCache(op, n);
  cache.layout = g->Layout();
  cache.cell = const_cast<RValue*>(cell);
  return TargetObject(*cell);
}
inline KXObjectBase* GlobalTarget(const VMFastOp* op, int n, int s) {
  const KXObjectBase* const g = VM_GlobalObject();
  const VMFastOp& cache = LayoutCache(op, n);
  if (__builtin_expect(!g || g->Layout() != cache.layout || g->m_slotCount == 0, 0)) return GlobalTargetMissed(op, n, s);
  return TargetObject(*cache.cell);
}

// A call of a built-in routine's plain function value (as
// VM_CallPlainRoutineValue takes it: no bound self or bound arguments, an
// object self value) whose routine has an answering form, over 0 to 3
// plain-number arguments, aligned at `args`: the answer, stored at `result`
// (true). False, with nothing changed, for every other call, when the form
// declines or the profiler runs (which sees every call it answers). The
// routine's form is remembered in the call op; `unbound`, when given,
// remembers the layout stamp of a function found without bound arguments.
inline bool AnswerRoutineValue(const VMFastOp* call, const RValue& callee, const RValue& self, int argc,
                               const RValue* args, uint8_t* result, uint64_t* unbound) {
  if (argc > 3 || (reinterpret_cast<uintptr_t>(args) & 7) != 0 || VM_Profiler_IsRunning()) return false;
  if (callee.Kind() != KIND_OBJECT || !callee.pObj || callee.pObj->m_objectKind != OBJKIND_SCRIPTREF) return false;
  CScriptRef* const fn = static_cast<CScriptRef*>(callee.pObj);
  const BuiltinFunctionHandler routine = fn->m_callBuiltin;
  if (!routine || fn->m_callScript) return false;
  VMFastOp* const memo = const_cast<VMFastOp*>(call);
  if (__builtin_expect(memo->routine != routine, 0)) {
    memo->answer = Code_Function_RoutineAnswer(routine);
    memo->routine = routine;
  }
  const BuiltinAnswerHandler answer = memo->answer;
  if (!answer || self.Kind() != KIND_OBJECT || !self.pObj) return false;
  for (int i = 0; i < argc; ++i)
    if (!PlainNumber(args[i].kind)) return false;
  if (JS_BoundSelf(fn)) return false;
  if (!unbound || fn->Layout() != *unbound) {
    if (JS_HasBoundArgsCell(fn)) {
      if (JS_BoundArgsStore(fn)) return false;
    } else if (unbound) {
      *unbound = fn->Layout();
    }
  }
  const BuiltinAnswer a =
      answer(argc > 0 ? &args[0] : nullptr, argc > 1 ? &args[1] : nullptr, argc > 2 ? &args[2] : nullptr);
  if (a.kind == BUILTIN_DECLINED) return false;
  StoreAnswer(result, std::bit_cast<Answer128>(a));
  return true;
}

__attribute__((noinline)) void PumpMessages(VMExecState* s, const VMFastOp* op) {
  SyncAt(s, op);
  VM_PumpMessages();
}

// a = a + b over a string local that holds its string alone: the text is
// extended in place (as the general path's new string would read). False
// when the general path must run.
__attribute__((noinline)) bool AppendToLocal(RValue* cell, const RefString* b, VMExecState* s, const VMFastOp* op) {
  if (cell->kind != KIND_STRING || !cell->pRefString || cell->pRefString->m_refCount != 1) return false;
  SyncAt(s, op);
  const bool text = b && b->m_thing;
  if (!RefString::Append(cell->pRefString, text ? b->m_thing : "", text ? b->m_size : 0)) return false;
  cell->flags = 0;
  return true;
}

// push.l a; push.l b; add.v.v; pop.v.v a over two string locals.
__attribute__((noinline)) bool AppendLocalToLocal(RValue* slots, uint32_t slotCount, VMExecState* s,
                                                  const VMFastOp* op) {
  if (op->a != op->c || uint32_t(op->a) >= slotCount || uint32_t(op->b) >= slotCount) return false;
  const RValue& b = slots[op->b];
  return b.kind == KIND_STRING && AppendToLocal(&slots[op->a], b.pRefString, s, op);
}

// Runs the run's code from its pc until the code of the run's own level ends,
// or until an exception that an outer run handles is resuming. Returns the
// stack top.
uint8_t* RunLoop(VMExecState* s, uint8_t* top) {
  static const void* const kLabels[] = {
#define X(name, step) &&L_##name,
      VM_FAST_KIND_LIST(X)
#undef X
  };
  ScriptExceptionState& ex = g_ScriptException;
  if (!s->pBuffer) return top;
  s->index = VM_IndexAt(s->pBuffer, s->pc);

  const VMFastOp* op;
  RValue* slots;
  uint32_t slotCount;
  uint64_t resultLo, resultHi;  // a returned value (its two halves) while its frame goes

  // The running code's local cells (after a call, a return or a handler).
#define TAKE_LOCALS()                                                                                          \
  do {                                                                                                         \
    KXObjectBase* locals_ = s->pLocals;                                                                        \
    slots = locals_ ? locals_->m_slots : nullptr;                                                              \
    slotCount = slots ? uint32_t(locals_->m_slotCount) : 0;                                                    \
  } while (0)
  // After anything that may have switched code, moved pc or changed locals.
#define RELOAD()                                                                                               \
  do {                                                                                                         \
    op = s->pBuffer->m_pFast + s->index;                                                                       \
    TAKE_LOCALS();                                                                                             \
  } while (0)
#define DISPATCH() goto* kLabels[op->kind]
// The op after one of the given kind.
#define NEXT(KIND)                                                                                             \
  do {                                                                                                         \
    op += FAST_STEP_##KIND;                                                                                    \
    DISPATCH();                                                                                                \
  } while (0)
#define FALLBACK() goto L_NONE
  // Every branch counts towards the message pump (every 4096 branches).
#define BRANCH(KIND, condition)                                                                                \
  do {                                                                                                         \
    const bool take_ = (condition);                                                                            \
    if (__builtin_expect(((++g_VM.branchCount) & 0xFFFu) == 0, 0)) PumpMessages(s, op);                        \
    op = take_ ? op->target : op + FAST_STEP_##KIND;                                                           \
    DISPATCH();                                                                                                \
  } while (0)
#define REAL(n) RealCell(slots, slotCount, (n))
  // A call op of the given kind that is a loop's whole body, through the
  // answering form, having taken its answer: the step-and-test op after it
  // and the call run here by turns (the two branches of each step counted)
  // until the loop ends, the pump is due or the step's local is no real (the
  // step op then runs itself), or the call gives an answer that ANSWER_OK
  // refuses, which the form then handles as its own. Meanwhile the locals
  // stay where they are and the answering form stays the op's: the form runs
  // no script and changes no argument.
#define LOOP_BODY_CALLS(KIND, ANSWER, ARGS, ANSWER_OK, TAKE)                                                   \
  do {                                                                                                         \
    const VMFastOp* const step_ = op + FAST_STEP_##KIND;                                                       \
    const VMFastOp* const head_ = step_->target;                                                               \
    RValue* const i_ = REAL(step_->a);                                                                         \
    if (!i_) {                                                                                                 \
      op = step_;                                                                                              \
      DISPATCH();                                                                                              \
    }                                                                                                          \
    const uint8_t test_ = step_->kind;                                                                         \
    const double by_ = step_->k, limit_ = head_->k;                                                            \
    const BuiltinAnswerHandler form_ = op->answer;                                                             \
    for (;;) {                                                                                                 \
      const uint32_t counted_ = g_VM.branchCount + 2;                                                          \
      if (__builtin_expect((counted_ & 0xFFFu) < 2u, 0)) {                                                     \
        op = step_;                                                                                            \
        DISPATCH();                                                                                            \
      }                                                                                                        \
      const double r_ = i_->val + by_;                                                                         \
      VM_StoreReal(i_, r_);                                                                                    \
      g_VM.branchCount = counted_;                                                                             \
      if (__builtin_expect(!StepTestGoesOn(test_, r_, limit_), 0)) {                                           \
        op = head_->target;                                                                                    \
        DISPATCH();                                                                                            \
      }                                                                                                        \
      ANSWER = std::bit_cast<Answer128>(form_ ARGS);                                                           \
      if (__builtin_expect(!(ANSWER_OK), 0)) break;                                                            \
      TAKE;                                                                                                    \
    }                                                                                                          \
  } while (0)
  // An inline form that pushes checks the slack first.
#define NEEDS_ROOM()                                                                                           \
  do {                                                                                                         \
    if (__builtin_expect(top < s->pStackLow, 0)) FALLBACK();                                                   \
  } while (0)

  RELOAD();
  DISPATCH();

L_NONE: {
  // The instruction's own handler, with the state the handlers expect: pc
  // past the word and its operand, the index of the next instruction.
  const int32_t index = op->index;
  const int32_t pc = op->at;
  const uint8_t* ip = s->Code() + pc;
  const uint32_t w = VM_Load<uint32_t>(ip);
  s->curOffset = pc;
  s->opTop = top;
  s->pc = pc + 4 + ((w & 0x40000000u) ? VM_OperandSize[(w >> 16) & 0xF] : 0);
  s->index = index + 1;
  if (__builtin_expect(top < s->pStackLow || top > VM_StackFloor(s), 0)) {
    uint8_t* const ready = VM_StackReady(top, s);
    if (!ready) goto after_handler;  // the error ended the run
    top = ready;
  }
  top = s->Handlers()[index](w, top, reinterpret_cast<const uint32_t*>(ip + 4), s);
  goto after_handler;
}
L_INVALID:
  s->curOffset = s->pc;  // the bad target that the last branch set
  s->opTop = nullptr;
  top = VM_InvalidTarget(0, top, nullptr, s);
after_handler:
  if (__builtin_expect(ex.resuming, 0)) {
    if (ex.handlerState != s) return top;  // the handler is in an outer run: this run ends
    top = VM_ResumeAtHandler();
  }
  RELOAD();
  DISPATCH();

L_END:
  s->pc = s->CodeSize();
  s->index = op->index;
  if (s->callDepth <= 0) return top;
  // A script that runs off its end returns 0.
  top = VM_LeaveCode(s) - 16;
  VM_StoreReal(top, 0.0);
  RELOAD();
  DISPATCH();

L_PUSH_LOCAL: {
  NEEDS_ROOM();
  if (uint32_t(op->a) >= slotCount || !PlainNumber(slots[op->a].kind)) FALLBACK();
  top -= 16;
  VM_CopyValue(top, &slots[op->a]);
  NEXT(PUSH_LOCAL);
}
L_POP_LOCAL: {
  RValue* c = StoreCell(slots, slotCount, op->c);
  if (!c || !PlainNumber(VM_Load<uint32_t>(top + 12))) FALLBACK();
  VM_CopyValue(c, top);
  top += 16;
  NEXT(POP_LOCAL);
}
L_PUSH_ARG: {
  NEEDS_ROOM();
  if (op->a >= g_VM.argCount) FALLBACK();
  const RValue& v = g_VM.args[op->a];
  if (!PlainNumber(v.kind)) FALLBACK();
  top -= 16;
  VM_CopyValue(top, &v);
  NEXT(PUSH_ARG);
}
L_PUSH_SELF: {
  NEEDS_ROOM();
  // self's own cell (the general read looks at the prototype and the
  // statics only when the object has no cell of its own)
  if (!s->pSelf) FALLBACK();
  const RValue* c = SelfCell(s->pSelf, op->a, op);
  if (!c || !PlainNumber(c->kind)) FALLBACK();
  top -= 16;
  VM_CopyValue(top, c);
  NEXT(PUSH_SELF);
}
L_POP_SELF: {
  // (a frozen or restricted self asks its member's attributes: the general
  // store; the cell keeps its attributes)
  if (!s->pSelf || s->pSelf->IsGuarded() || !PlainNumber(VM_Load<uint32_t>(top + 12))) FALLBACK();
  RValue* c = SelfCell(s->pSelf, op->c, op);
  if (!c || !PlainOrUndefined(c->kind)) FALLBACK();
  const uint32_t attributes = c->flags & kAttributeFlags;
  VM_CopyValue(c, top);
  c->flags = (c->flags & ~kAttributeFlags) | attributes;
  top += 16;
  NEXT(POP_SELF);
}
L_PUSH_WORD:
  NEEDS_ROOM();
  top -= 4;
  VM_Store<int32_t>(top, op->b);
  NEXT(PUSH_WORD);
L_PUSH_DOUBLE:
  NEEDS_ROOM();
  top -= 8;
  VM_Store<double>(top, op->k);
  NEXT(PUSH_DOUBLE);
L_CONV_V_I:
L_CONV_V_B: {
  // reals and bools (whose payload is 1.0 or 0.0) convert alike
  const uint32_t k = VM_Load<uint32_t>(top + 12);
  if (k != KIND_REAL && k != KIND_BOOL) FALLBACK();
  const double d = VM_Load<double>(top);
  const int32_t v = op->kind == FAST_CONV_V_B ? (d > 0.5 ? 1 : 0) : VM_TruncToInt32(d);
  top += 12;
  VM_Store<int32_t>(top, v);
  NEXT(CONV_V_B);
}
L_PUSH_ELEMENT: {
  NEEDS_ROOM();
  const RefDynamicArrayOfRValue* arr = LocalArray(slots, slotCount, op->a);
  if (!arr) FALLBACK();
  const int32_t i = VM_Load<int32_t>(top);
  if (i < 0 || i >= arr->m_length || arr->m_owner == 0) FALLBACK();  // reads stamp an unowned array
  const RValue& e = arr->m_pArray[i];
  if (!PlainNumber(e.kind)) FALLBACK();
  top -= 12;  // the index's 4 bytes become a 16-byte value
  VM_CopyValue(top, &e);
  NEXT(PUSH_ELEMENT);
}
L_POP_ELEMENT: {
  RefDynamicArrayOfRValue* arr = LocalArray(slots, slotCount, op->c);
  if (!arr) FALLBACK();
  RValue v;
  int32_t size;
  switch (op->op) {
    case VMT_VARIABLE:
      VM_CopyValue(&v, top + 4);
      if (!PlainNumber(v.kind)) FALLBACK();
      size = 16;
      break;
    case VMT_BOOL:
      v = RValue_Bool(VM_Load<int32_t>(top + 4) != 0);
      size = 4;
      break;
    case VMT_DOUBLE:
      v = RValue_Real(VM_Load<double>(top + 4));
      size = 8;
      break;
    default:
      v = RValue_Real(double(VM_Load<int32_t>(top + 4)));
      size = 4;
      break;
  }
  if (!VM_StackHolds(s, top, 4 + size)) FALLBACK();  // the index and value read were not all there
  RValue* e = ElementForStore(arr, VM_Load<int32_t>(top), s, op);
  if (!e) FALLBACK();
  VM_CopyValue(e, &v);
  top += 4 + size;
  NEXT(POP_ELEMENT);
}
L_LOCAL_INT: {
  NEEDS_ROOM();
  const RValue* a = REAL(op->a);
  if (!a) FALLBACK();
  top -= 4;
  VM_Store<int32_t>(top, VM_TruncToInt32(a->val));
  NEXT(LOCAL_INT);
}
L_LOCAL_ELEMENT: {
  NEEDS_ROOM();
  const RValue* j = REAL(op->a);
  if (!j) FALLBACK();
  const RefDynamicArrayOfRValue* arr = LocalArray(slots, slotCount, op->c);
  if (!arr) FALLBACK();
  int32_t i;
  if (!IndexWithin(j->val, arr->m_length, i) || arr->m_owner == 0) FALLBACK();  // reads stamp an unowned array
  const RValue& e = arr->m_pArray[i];
  if (!PlainNumber(e.kind)) FALLBACK();
  top -= 16;
  VM_CopyValue(top, &e);
  NEXT(LOCAL_ELEMENT);
}
L_MOVE_ELEMENT: {
  // The element LOCAL_ELEMENT reads, stored where the STORE_ELEMENT_LK op
  // after it stores the top, without the push between; where either form
  // declines, the ops run by turns from this one (nothing is changed yet).
  NEEDS_ROOM();
  const VMFastOp* const store = op + FAST_STEP_LOCAL_ELEMENT;
  const RValue* const j = REAL(op->a);
  if (!j) FALLBACK();
  const RefDynamicArrayOfRValue* const from = LocalArray(slots, slotCount, op->c);
  if (!from) FALLBACK();
  int32_t i;
  if (!IndexWithin(j->val, from->m_length, i) || from->m_owner == 0) FALLBACK();  // reads stamp an unowned array
  // (the element's halves held apart, as VM_CopyValue holds them: the store
  // may move the array's block; and no local whose address is taken, which
  // would cost the whole loop the register its frame pointer then takes)
  uint64_t lo, hi;
  std::memcpy(&lo, &from->m_pArray[i], 8);
  std::memcpy(&hi, reinterpret_cast<const uint8_t*>(&from->m_pArray[i]) + 8, 8);
  __asm__("" : "+r"(lo), "+r"(hi));
  if (!PlainNumber(uint32_t(hi >> 32))) FALLBACK();  // the kind is the upper half of the second word
  const RValue* const k = REAL(store->a);
  if (!k) FALLBACK();
  RefDynamicArrayOfRValue* const to = LocalArray(slots, slotCount, store->c);
  double index;
  if (!to || !ApplyOp(store->op, k->val, store->k, index)) FALLBACK();
  RValue* const e = ElementForStore(to, VM_TruncToInt32(index), s, store);
  if (!e) FALLBACK();
  std::memcpy(static_cast<void*>(e), &lo, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(e) + 8, &hi, 8);
  NEXT(MOVE_ELEMENT);
}
L_ELEMENT_BRANCH: {
  const RValue* j = REAL(op->a);
  if (!j) FALLBACK();
  const RefDynamicArrayOfRValue* arr = LocalArray(slots, slotCount, op->c);
  if (!arr) FALLBACK();
  int32_t i;
  if (!IndexWithin(j->val, arr->m_length, i) || arr->m_owner == 0) FALLBACK();
  const RValue& e = arr->m_pArray[i];
  if (e.kind != KIND_REAL && e.kind != KIND_BOOL) FALLBACK();
  BRANCH(ELEMENT_BRANCH, (e.val > 0.5) == bool(op->branchTrue));
}
L_STORE_ELEMENT_K: {
  const RValue* j = REAL(op->a);
  if (!j) FALLBACK();
  RefDynamicArrayOfRValue* arr = LocalArray(slots, slotCount, op->c);
  if (!arr) FALLBACK();
  const int32_t i = VM_TruncToInt32(j->val);
  {
    // A store that steps through a large array by a fixed stride (a loop
    // over every k-th element) would wait for each element's line: the
    // element a few strides on is fetched ahead, the stride taken from the
    // op's last index (a hint only). A walk with a new stride has its first
    // elements fetched at once, so a short walk overlaps its waits too.
    auto& last = const_cast<VMFastOp*>(op)->lastStore;
    const int64_t stride = int64_t(i) - last.index;
    const uint64_t length = uint64_t(arr->m_length);
    if (int32_t(stride) == last.stride) {
      const int64_t ahead = int64_t(i) + kStoreAhead * stride;
      if (uint64_t(ahead) < length) __builtin_prefetch(&arr->m_pArray[ahead], 1);
    } else {
      for (int64_t n = 1, ahead = int64_t(i) + stride; n <= kStoreAhead && uint64_t(ahead) < length;
           ++n, ahead += stride)
        __builtin_prefetch(&arr->m_pArray[ahead], 1);
      last.stride = int32_t(stride);
    }
    last.index = i;
  }
  RValue* e = ElementForStore(arr, i, s, op);
  if (!e) FALLBACK();
  // (threading keeps the constant as the element's real: a bool's 1 or 0)
  RValue v;
  v.val = op->k;
  v.flags = 0;
  v.kind = op->op == VMT_BOOL ? KIND_BOOL : KIND_REAL;
  *e = v;
  NEXT(STORE_ELEMENT_K);
}
L_STORE_ELEMENT_LK: {
  const RValue* j = REAL(op->a);
  if (!j) FALLBACK();
  RefDynamicArrayOfRValue* arr = LocalArray(slots, slotCount, op->c);
  double index;
  if (!arr || !ApplyOp(op->op, j->val, op->k, index)) FALLBACK();
  if (!VM_StackHolds(s, top, 16) || !PlainNumber(VM_Load<uint32_t>(top + 12))) FALLBACK();
  RValue* e = ElementForStore(arr, VM_TruncToInt32(index), s, op);
  if (!e) FALLBACK();
  VM_CopyValue(e, top);
  top += 16;
  NEXT(STORE_ELEMENT_LK);
}
L_APPEND_LOCAL_K: {
  if (uint32_t(op->a) >= slotCount) FALLBACK();
  const RefString* k = VM_Strings_Holder(op->b);
  if (!k || !AppendToLocal(&slots[op->a], k, s, op)) FALLBACK();
  NEXT(APPEND_LOCAL_K);
}
L_B:
  BRANCH(B, true);
L_BT: {
  if (__builtin_expect(!VM_StackHolds(s, top, 4), 0)) FALLBACK();
  const bool v = VM_Load<int32_t>(top) != 0;
  top += 4;
  BRANCH(BT, v);
}
L_BF: {
  if (__builtin_expect(!VM_StackHolds(s, top, 4), 0)) FALLBACK();
  const bool v = VM_Load<int32_t>(top) != 0;
  top += 4;
  BRANCH(BF, !v);
}

#define VV_FORM(NAME, EXPR)                                                                                    \
  L_VV_##NAME : {                                                                                              \
    if (VM_Load<uint32_t>(top + 12) != KIND_REAL || VM_Load<uint32_t>(top + 28) != KIND_REAL) FALLBACK();      \
    const double b = VM_Load<double>(top), a = VM_Load<double>(top + 16);                                      \
    top += 16;                                                                                                 \
    VM_StoreReal(top, EXPR);                                                                                   \
    NEXT(VV_##NAME);                                                                                           \
  }
  VV_FORM(ADD, a + b)
  VV_FORM(SUB, a - b)
  VV_FORM(MUL, a * b)
#undef VV_FORM

  // The operator forms of one operator.
#define OP_FORMS(NAME, FOP)                                                                                    \
  L_LL_OP_##NAME : {                                                                                           \
    NEEDS_ROOM();                                                                                              \
    const RValue* a = REAL(op->a);                                                                             \
    const RValue* b = a ? REAL(op->b) : nullptr;                                                               \
    double r;                                                                                                  \
    if (!b || !Apply<FOP>(a->val, b->val, r)) FALLBACK();                                                      \
    top -= 16;                                                                                                 \
    VM_StoreReal(top, r);                                                                                      \
    NEXT(LL_OP_##NAME);                                                                                        \
  }                                                                                                            \
  L_LL_OP_STORE_##NAME : {                                                                                     \
    const RValue* a = REAL(op->a);                                                                             \
    const RValue* b = a ? REAL(op->b) : nullptr;                                                               \
    RValue* c = b ? StoreCell(slots, slotCount, op->c) : nullptr;                                              \
    double r;                                                                                                  \
    if (!c || !Apply<FOP>(a->val, b->val, r)) {                                                                \
      if (FOP == F_ADD && AppendLocalToLocal(slots, slotCount, s, op)) NEXT(LL_OP_STORE_##NAME);               \
      FALLBACK();                                                                                              \
    }                                                                                                          \
    VM_StoreReal(c, r);                                                                                        \
    NEXT(LL_OP_STORE_##NAME);                                                                                  \
  }                                                                                                            \
  L_LK_OP_##NAME : {                                                                                           \
    NEEDS_ROOM();                                                                                              \
    const RValue* a = REAL(op->a);                                                                             \
    double r;                                                                                                  \
    if (!a || !Apply<FOP>(a->val, op->k, r)) FALLBACK();                                                       \
    top -= 16;                                                                                                 \
    VM_StoreReal(top, r);                                                                                      \
    NEXT(LK_OP_##NAME);                                                                                        \
  }                                                                                                            \
  L_LK_OP_STORE_##NAME : {                                                                                     \
    const RValue* a = REAL(op->a);                                                                             \
    RValue* c = a ? StoreCell(slots, slotCount, op->c) : nullptr;                                              \
    double r;                                                                                                  \
    if (!c || !Apply<FOP>(a->val, op->k, r)) FALLBACK();                                                       \
    VM_StoreReal(c, r);                                                                                        \
    NEXT(LK_OP_STORE_##NAME);                                                                                  \
  }                                                                                                            \
  L_K_OP_##NAME : {                                                                                            \
    double r;                                                                                                  \
    if (VM_Load<uint32_t>(top + 12) != KIND_REAL || !Apply<FOP>(VM_Load<double>(top), op->k, r))               \
      FALLBACK();                                                                                              \
    VM_StoreReal(top, r);                                                                                      \
    NEXT(K_OP_##NAME);                                                                                         \
  }                                                                                                            \
  L_K_OP_STORE_##NAME : {                                                                                      \
    RValue* c = StoreCell(slots, slotCount, op->c);                                                            \
    double r;                                                                                                  \
    if (!c || VM_Load<uint32_t>(top + 12) != KIND_REAL || !Apply<FOP>(VM_Load<double>(top), op->k, r))         \
      FALLBACK();                                                                                              \
    VM_StoreReal(c, r);                                                                                        \
    top += 16;                                                                                                 \
    NEXT(K_OP_STORE_##NAME);                                                                                   \
  }                                                                                                            \
  L_AK_OP_##NAME : {                                                                                           \
    NEEDS_ROOM();                                                                                              \
    double r;                                                                                                  \
    if (op->a >= g_VM.argCount || g_VM.args[op->a].kind != KIND_REAL ||                                        \
        !Apply<FOP>(g_VM.args[op->a].val, op->k, r))                                                           \
      FALLBACK();                                                                                              \
    top -= 16;                                                                                                 \
    VM_StoreReal(top, r);                                                                                      \
    NEXT(AK_OP_##NAME);                                                                                        \
  }
  OP_FORMS(ADD, F_ADD)
  OP_FORMS(SUB, F_SUB)
  OP_FORMS(MUL, F_MUL)
  OP_FORMS(DIV, F_DIV)
  OP_FORMS(MOD, F_MOD)
#undef OP_FORMS
  // A loop's step (c = a op k, or a op b by a local), then its b; where the
  // b goes back to a test of a local against a constant (against a local),
  // the test as well. Both count as branches; at a message pump the b's
  // count pumps or the target runs as it stands.
#define STEP_FORM(KIND, TEST, SENSE, BY_LOCAL)                                                                 \
  L_##KIND : {                                                                                                 \
    if (!(BY_LOCAL) && (TEST) != 0 && op->selfStep) {                                                          \
      /* a += k, then the test of a: the same steps with what threading knew */                               \
      RValue* const a = REAL(op->a);                                                                           \
      if (!a) FALLBACK();                                                                                      \
      const double r = a->val + op->k;                                                                         \
      VM_StoreReal(a, r);                                                                                      \
      const uint32_t counted = g_VM.branchCount + 2;                                                           \
      if (__builtin_expect((counted & 0xFFFu) < 2u, 0)) {                                                      \
        op += FAST_STEP_LK_OP_STORE_ADD;                                                                       \
        BRANCH(B, true);                                                                                       \
      }                                                                                                        \
      g_VM.branchCount = counted;                                                                              \
      op = op->target;                                                                                         \
      op = (CompareK<(TEST)>(r, op->k) == (SENSE)) ? op->target : op + FAST_STEP_LK_BRANCH_LT;                \
      DISPATCH();                                                                                              \
    }                                                                                                          \
    const int32_t stored = op->c; /* (read before the store, which the compiler cannot tell from op) */        \
    RValue* const a = REAL(op->a);                                                                             \
    if (!a) FALLBACK();                                                                                        \
    double by = op->k;                                                                                         \
    if (BY_LOCAL) {                                                                                            \
      const RValue* const b = REAL(op->b);                                                                     \
      if (!b) FALLBACK();                                                                                      \
      by = b->val;                                                                                             \
    }                                                                                                          \
    RValue* const c = stored == op->a ? a : StoreCell(slots, slotCount, stored);                               \
    double r;                                                                                                  \
    if (!c) FALLBACK();                                                                                        \
    if (op->op == F_ADD)                                                                                       \
      r = a->val + by;                                                                                         \
    else if (!ApplyOp(op->op, a->val, by, r))                                                                  \
      FALLBACK();                                                                                              \
    VM_StoreReal(c, r);                                                                                        \
    const uint32_t counted = g_VM.branchCount + ((TEST) ? 2 : 1);                                              \
    if (__builtin_expect((counted & 0xFFFu) < ((TEST) ? 2u : 1u), 0)) {                                        \
      op += (BY_LOCAL) ? FAST_STEP_LL_OP_STORE_ADD : FAST_STEP_LK_OP_STORE_ADD;                                \
      BRANCH(B, true);                                                                                         \
    }                                                                                                          \
    g_VM.branchCount = counted;                                                                                \
    op = op->target;                                                                                           \
    if ((TEST) != 0) {                                                                                         \
      double x = r;                                                                                            \
      if (op->a != stored) {                                                                                   \
        const RValue* v = REAL(op->a);                                                                         \
        if (!v) {                                                                                              \
          --g_VM.branchCount; /* the test counts itself */                                                     \
          DISPATCH();                                                                                          \
        }                                                                                                      \
        x = v->val;                                                                                            \
      }                                                                                                        \
      double limit = op->k;                                                                                    \
      if (BY_LOCAL) {                                                                                          \
        const RValue* const v = REAL(op->b);                                                                   \
        if (!v) {                                                                                              \
          --g_VM.branchCount;                                                                                  \
          DISPATCH();                                                                                          \
        }                                                                                                      \
        limit = v->val;                                                                                        \
      }                                                                                                        \
      const int past = (BY_LOCAL) ? FAST_STEP_LL_BRANCH_LT : FAST_STEP_LK_BRANCH_LT;                           \
      op = (CompareK<(TEST)>(x, limit) == (SENSE)) ? op->target : op + past;                                   \
    }                                                                                                          \
    DISPATCH();                                                                                                \
  }
  // (the test's sense, bt or bf, is the form's own)
  STEP_FORM(STEP_BACK, 0, false, false)
  STEP_FORM(LL_STEP_BACK, 0, false, true)
#define STEP_TEST_FORMS(ROW, SENSE, BY_LOCAL)                                                                  \
  STEP_FORM(ROW##_LT, 1, SENSE, BY_LOCAL)                                                                      \
  STEP_FORM(ROW##_LE, 2, SENSE, BY_LOCAL)                                                                      \
  STEP_FORM(ROW##_EQ, 3, SENSE, BY_LOCAL)                                                                      \
  STEP_FORM(ROW##_NE, 4, SENSE, BY_LOCAL)                                                                      \
  STEP_FORM(ROW##_GE, 5, SENSE, BY_LOCAL)                                                                      \
  STEP_FORM(ROW##_GT, 6, SENSE, BY_LOCAL)
  STEP_TEST_FORMS(STEP_TEST, false, false)
  STEP_TEST_FORMS(STEP_TEST_BT, true, false)
  STEP_TEST_FORMS(LL_STEP_TEST, false, true)
  STEP_TEST_FORMS(LL_STEP_TEST_BT, true, true)
#undef STEP_TEST_FORMS
#undef STEP_FORM

  // a op2 (b op1 k), pushed or stored.
#define LLK_FORM(N1, F1, N2, F2)                                                                               \
  L_LLK_##N1##_##N2 : {                                                                                        \
    NEEDS_ROOM();                                                                                              \
    const RValue* a = REAL(op->a);                                                                             \
    const RValue* b = a ? REAL(op->b) : nullptr;                                                               \
    double inner, r;                                                                                           \
    if (!b || !Apply<F1>(b->val, op->k, inner) || !Apply<F2>(a->val, inner, r)) FALLBACK();                    \
    if (op->selfStep) {                                                                                        \
      /* the op after it (push k2; op; pop c) over r, without the push; else that op runs itself */           \
      RValue* const c = StoreCell(slots, slotCount, op->c);                                                    \
      double then;                                                                                             \
      if (c && ApplyOp(op->op, r, op->k2, then)) {                                                             \
        VM_StoreReal(c, then);                                                                                 \
        op += FAST_STEP_LLK_##N1##_##N2 + FAST_STEP_K_OP_STORE_ADD;                                            \
        DISPATCH();                                                                                            \
      }                                                                                                        \
    }                                                                                                          \
    top -= 16;                                                                                                 \
    VM_StoreReal(top, r);                                                                                      \
    NEXT(LLK_##N1##_##N2);                                                                                     \
  }                                                                                                            \
  L_LLK_STORE_##N1##_##N2 : {                                                                                  \
    const RValue* a = REAL(op->a);                                                                             \
    const RValue* b = a ? REAL(op->b) : nullptr;                                                               \
    RValue* c = b ? StoreCell(slots, slotCount, op->c) : nullptr;                                              \
    double inner, r;                                                                                           \
    if (!c || !Apply<F1>(b->val, op->k, inner) || !Apply<F2>(a->val, inner, r)) FALLBACK();                    \
    VM_StoreReal(c, r);                                                                                        \
    NEXT(LLK_STORE_##N1##_##N2);                                                                               \
  }
#define LLK_ROW(N1, F1)                                                                                        \
  LLK_FORM(N1, F1, ADD, F_ADD) LLK_FORM(N1, F1, SUB, F_SUB) LLK_FORM(N1, F1, MUL, F_MUL)                       \
  LLK_FORM(N1, F1, DIV, F_DIV) LLK_FORM(N1, F1, MOD, F_MOD)
  LLK_ROW(ADD, F_ADD)
  LLK_ROW(SUB, F_SUB)
  LLK_ROW(MUL, F_MUL)
  LLK_ROW(DIV, F_DIV)
  LLK_ROW(MOD, F_MOD)
#undef LLK_ROW
#undef LLK_FORM

  // The compare-and-branch forms of one comparison.
#define CMP_FORMS(NAME, KIND)                                                                                  \
  L_LL_BRANCH_##NAME : {                                                                                       \
    const RValue* a = REAL(op->a);                                                                             \
    const RValue* b = a ? REAL(op->b) : nullptr;                                                               \
    if (!b) FALLBACK();                                                                                        \
    BRANCH(LL_BRANCH_##NAME, CompareK<KIND>(a->val, b->val) == bool(op->branchTrue));                          \
  }                                                                                                            \
  L_LK_BRANCH_##NAME : {                                                                                       \
    const RValue* a = REAL(op->a);                                                                             \
    if (!a) FALLBACK();                                                                                        \
    BRANCH(LK_BRANCH_##NAME, CompareK<KIND>(a->val, op->k) == bool(op->branchTrue));                           \
  }                                                                                                            \
  L_K_BRANCH_##NAME : {                                                                                        \
    if (VM_Load<uint32_t>(top + 12) != KIND_REAL) FALLBACK();                                                  \
    const bool c = CompareK<KIND>(VM_Load<double>(top), op->k);                                                \
    top += 16;                                                                                                 \
    BRANCH(K_BRANCH_##NAME, c == bool(op->branchTrue));                                                        \
  }                                                                                                            \
  L_VV_BRANCH_##NAME : {                                                                                       \
    if (VM_Load<uint32_t>(top + 12) != KIND_REAL || VM_Load<uint32_t>(top + 28) != KIND_REAL) FALLBACK();      \
    const bool c = CompareK<KIND>(VM_Load<double>(top + 16), VM_Load<double>(top));                            \
    top += 32;                                                                                                 \
    BRANCH(VV_BRANCH_##NAME, c == bool(op->branchTrue));                                                       \
  }                                                                                                            \
  L_EL_BRANCH_##NAME : {                                                                                       \
    const RValue* j = REAL(op->a);                                                                             \
    if (!j) FALLBACK();                                                                                        \
    const RefDynamicArrayOfRValue* arr = LocalArray(slots, slotCount, op->c);                                  \
    if (!arr) FALLBACK();                                                                                      \
    const RValue* v = REAL(op->b);                                                                             \
    if (!v) FALLBACK();                                                                                        \
    int32_t i;                                                                                                 \
    if (!IndexWithin(j->val, arr->m_length, i) || arr->m_owner == 0) FALLBACK(); /* reads stamp an unowned array */ \
    const RValue& e = arr->m_pArray[i];                                                                        \
    if (e.kind != KIND_REAL) FALLBACK();                                                                       \
    BRANCH(EL_BRANCH_##NAME, CompareK<KIND>(e.val, v->val) == bool(op->branchTrue));                           \
  }                                                                                                            \
  AK_BRANCH_FORM(AK_BRANCH_##NAME, KIND, false)                                                                \
  AK_BRANCH_FORM(AK_BRANCH_BT_##NAME, KIND, true)
  // An argument compared with a constant: the sense (bt or bf) is the form's
  // own.
#define AK_BRANCH_FORM(FORM, KIND, SENSE)                                                                      \
  L_##FORM : {                                                                                                 \
    if (op->a >= g_VM.argCount || g_VM.args[op->a].kind != KIND_REAL) FALLBACK();                              \
    /* (decided before the count: else its operands are kept across the pump's call, on the stack) */        \
    bool take = CompareK<KIND>(g_VM.args[op->a].val, op->k) == (SENSE);                                        \
    __asm__("" : "+r"(take));                                                                                  \
    BRANCH(FORM, take);                                                                                        \
  }
  CMP_FORMS(LT, 1)
  CMP_FORMS(LE, 2)
  CMP_FORMS(EQ, 3)
  CMP_FORMS(NE, 4)
  CMP_FORMS(GE, 5)
  CMP_FORMS(GT, 6)
#undef CMP_FORMS
#undef AK_BRANCH_FORM

L_RET_V: {
  // ret.v from a script call: the value takes the place of the callee's
  // arguments (as DoRet); the base frame's return, and a return that leaves
  // other values pushed, are DoRet's.
  const VMCallFrame* f = s->pFrame;
  if (!f->resumeOp || top + 16 != VM_StackFloor(s)) FALLBACK();  // (the base frame has no resume op)
  std::memcpy(&resultLo, top, 8);
  std::memcpy(&resultHi, top + 8, 8);
  goto return_result;
}
L_RET_ARG: {
  // return of a plain argument: the value is taken before the arguments go
  const VMCallFrame* f = s->pFrame;
  if (!f->resumeOp || top != VM_StackFloor(s) || op->a >= g_VM.argCount || !PlainNumber(g_VM.args[op->a].kind))
    FALLBACK();
  std::memcpy(&resultLo, &g_VM.args[op->a], 8);
  std::memcpy(&resultHi, reinterpret_cast<const uint8_t*>(&g_VM.args[op->a]) + 8, 8);
  goto return_result;
}
return_result: {
  // The halves stay apart (as VM_CopyValue keeps them): one 16-byte read
  // of a value written as two halves waits for the writes to reach the cache.
  __asm__("" : "+r"(resultLo), "+r"(resultHi));
  const VMFastOp* resume = s->pFrame->resumeOp;
  top = VM_LeaveCall(s) - 16;  // a frame with a resume op is a call's
  std::memcpy(top, &resultLo, 8);
  std::memcpy(top + 8, &resultHi, 8);
  op = resume;
  TAKE_LOCALS();
  DISPATCH();
}
L_CALL_SCRIPT: {
  // (a plain callee is the script's code, settled at threading)
  CCode* const plain = op->plainCallee;
  CScript* script = static_cast<CScript*>(op->p);
  CCode* code = plain ? plain : script->GetCode();
  // (a callee not yet called, which has no entry op, goes the long way once)
  if (code && code->m_pEntryOp && !g_VM.traceScripts) {
    const VMEntered entered = plain ? VM_EnterCode<true>(code, op->b, top, s, nullptr, nullptr, op + 1)
                                    : VM_EnterCode(code, op->b, top, s, nullptr, nullptr, op + 1);
    top = entered.top;
    if (__builtin_expect(!entered.op, 0)) {
      RELOAD();  // the caller's end after an error
      DISPATCH();
    }
    op = entered.op;
    if (plain) {
      slots = nullptr;  // (no locals object)
      slotCount = 0;
    } else {
      TAKE_LOCALS();
    }
    DISPATCH();
  }
  s->pc = op[1].at;
  s->index = op[1].index;
  s->curOffset = op->at;
  s->opTop = top;
  top = VM_CallScript(script, op->b, top, s, nullptr, nullptr);
  RELOAD();
  DISPATCH();
}

L_CALL_BUILTIN: {
  // The built-in call checks its arguments against the floor itself; a
  // call without arguments pushes its result, so the slack is checked.
  NEEDS_ROOM();
  if (uint8_t* const done = CallDirect(op, op->a, op->b, top, s, false)) {
    top = done;
    NEXT(CALL_BUILTIN);
  }
call_builtin_handler:
  s->curOffset = op->at;
  s->opTop = top;
  s->pc = op[1].at;
  s->index = op[1].index;
  top = VM_CallBuiltinEntry(op->a, op->b, top, s);
  goto after_handler;
}
L_CALL_VALUE: {
  // A built-in routine's plain function value: its answering form where it
  // has one and takes the arguments, else the call the handler makes, with
  // the state it expects, without its dispatch; every other call, or a
  // stack that needs the handler's checks, goes to the handler.
  if (__builtin_expect(top < s->pStackLow || top > VM_StackFloor(s), 0)) FALLBACK();
  if (op->b <= 3 && (reinterpret_cast<uintptr_t>(top) & 7) == 0 && VM_StackHolds(s, top, 32 + 16 * op->b)) {
    // callee, self value, arguments; the result in the last argument's place
    // (the self value's without arguments)
    const RValue* const v = reinterpret_cast<const RValue*>(top);
    uint8_t* const last = top + 16 + 16 * op->b;
    if (AnswerRoutineValue(op, v[0], v[1], op->b, v + 2, last, nullptr)) {
      top = last;
      NEXT(CALL_VALUE);
    }
  }
  s->curOffset = op->at;
  s->opTop = top;
  s->pc = op[1].at;
  s->index = op[1].index;
  uint8_t* const called = VM_CallPlainRoutineValue(op->b, top, s);
  if (!called) FALLBACK();
  top = called;
  goto after_handler;
}
  // Two or three real locals pushed as PUSH_LOCAL pushes them; a call that
  // the direct form declines goes on as the call op, and a dropped result
  // that is not a plain number as the popz op.
  // The answering or in-place form reads the locals where they are (the
  // last pushed is the first argument); its result is pushed, or dropped (one
  // that is not a plain number is then pushed after all, for the popz op).
#define LOCALS_CALL_FORM(KIND, LOCALS, BUILTIN, DROPS)                                                         \
  L_##KIND : {                                                                                                 \
    if ((DROPS || __builtin_expect(!NoRoomFor(top, 16, s), 1)) && uint32_t(op->a) < slotCount &&             \
        uint32_t(op->b) < slotCount && ((LOCALS) == 2 || uint32_t(op->c) < slotCount)) {                       \
      const RValue* const arg0_ = &slots[(LOCALS) == 3 ? op->c : op->b];                                       \
      const RValue* const arg1_ = &slots[(LOCALS) == 3 ? op->b : op->a];                                       \
      const RValue* const arg2_ = (LOCALS) == 3 ? &slots[op->a] : nullptr;                                     \
      Answer128 answer_ = CallInPlace(op, BUILTIN, LOCALS, arg0_, arg1_, arg2_);                               \
      if (DROPS && __builtin_expect(PlainNumber(AnswerKind(answer_)), 1)) {                                    \
        if (!op->selfStep || op->op != 2) NEXT(KIND);                                                          \
        LOOP_BODY_CALLS(KIND, answer_, (arg0_, arg1_, arg2_), PlainNumber(AnswerKind(answer_)), (void)0);      \
      }                                                                                                        \
      /* (what is left of a dropped result is not a plain number) */                                          \
      if (__builtin_expect(AnswerKind(answer_) != BUILTIN_DECLINED, 1)) {                                      \
        top -= 16;                                                                                             \
        StoreAnswer(top, answer_);                                                                             \
        if (DROPS) {                                                                                           \
          /* pushed into the slack for the popz op, which makes room as it runs */                             \
          op += (LOCALS) + 1;                                                                                  \
          DISPATCH();                                                                                          \
        }                                                                                                      \
        NEXT(KIND);                                                                                            \
      }                                                                                                        \
    }                                                                                                          \
    if (__builtin_expect(NoRoomFor(top, 16 * (LOCALS), s), 0) || !StageReal(slots, slotCount, op->a, top - 16) || \
        !StageReal(slots, slotCount, op->b, top - 32) ||                                                       \
        ((LOCALS) == 3 && !StageReal(slots, slotCount, op->c, top - 48)))                                      \
      FALLBACK();                                                                                              \
    top -= 16 * (LOCALS);                                                                                      \
    if (!CallDirect(op, BUILTIN, LOCALS, top, s, true)) {                                                      \
      op += (LOCALS);                                                                                          \
      goto call_builtin_handler;                                                                               \
    }                                                                                                          \
    top += 16 * ((LOCALS) - 1); /* the result in the last argument's place */                                  \
    if (DROPS) {                                                                                               \
      if (!PlainNumber(VM_Load<uint32_t>(top + 12))) {                                                         \
        op += (LOCALS) + 1;                                                                                    \
        DISPATCH();                                                                                            \
      }                                                                                                        \
      top += 16;                                                                                               \
    }                                                                                                          \
    NEXT(KIND);                                                                                                \
  }
  LOCALS_CALL_FORM(LL_CALL_BUILTIN, 2, op->c, false)
  LOCALS_CALL_FORM(LL_CALL_BUILTIN_POPZ, 2, op->c, true)
  LOCALS_CALL_FORM(LLL_CALL_BUILTIN, 3, op[3].a, false)
  LOCALS_CALL_FORM(LLL_CALL_BUILTIN_POPZ, 3, op[3].a, true)
#undef LOCALS_CALL_FORM
L_ADD_CALL_BUILTIN: {
  // a is pushed below the arguments b and c; a real result is added to a
  // (which the direct form, running no script, leaves as it was). Otherwise
  // a takes its place on the stack and the code goes on from the call op
  // (declined) or from the add (a result that is not a real).
  RValue* const sum = REAL(op->a);
  if (!sum) FALLBACK();
  if (uint32_t(op->b) < slotCount && uint32_t(op->c) < slotCount) {
    const RValue* const arg0 = &slots[op->c];
    const RValue* const arg1 = &slots[op->b];
    Answer128 answer = CallInPlace(op, op[3].a, 2, arg0, arg1, nullptr);
    if (__builtin_expect(AnswerKind(answer) == KIND_REAL, 1)) {
      sum->val += AnswerReal(answer);
      sum->flags = 0;
      if (!op->selfStep || op->op != 2) NEXT(ADD_CALL_BUILTIN);
      LOOP_BODY_CALLS(ADD_CALL_BUILTIN, answer, (arg0, arg1, nullptr), AnswerKind(answer) == KIND_REAL,
                      (sum->val += AnswerReal(answer), sum->flags = 0));
    }
    if (AnswerKind(answer) != BUILTIN_DECLINED) {
      // both pushed into the slack for the add, which makes room as it runs
      VM_CopyValue(top - 16, sum);
      StoreAnswer(top - 32, answer);
      top -= 32;
      op += 4;
      DISPATCH();
    }
  }
  if (__builtin_expect(NoRoomFor(top, 48, s), 0)) FALLBACK();
  uint8_t* const result = top - 32;  // the result in the last argument's place
  if (!StageReal(slots, slotCount, op->b, top - 32) || !StageReal(slots, slotCount, op->c, top - 48)) FALLBACK();
  const bool done = CallDirect(op, op[3].a, 2, top - 48, s, true) != nullptr;
  if (__builtin_expect(!done || VM_Load<uint32_t>(result + 12) != KIND_REAL, 0)) {
    VM_CopyValue(top - 16, sum);
    if (!done) {
      top -= 48;
      op += 3;
      goto call_builtin_handler;
    }
    top = result;
    op += 4;
    DISPATCH();
  }
  sum->val += VM_Load<double>(result);
  sum->flags = 0;
  NEXT(ADD_CALL_BUILTIN);
}
L_POPZ_V: {
  if (!PlainNumber(VM_Load<uint32_t>(top + 12))) FALLBACK();  // released, or raised for unset
  top += 16;
  NEXT(POPZ_V);
}

L_PUSH_GLOBAL: {
  // The global object's own cell, copied as the general read gives it.
  NEEDS_ROOM();
  const RValue* cell = VM_GlobalScopeHeadCell(op->a, SlotMemo(op, 0));
  if (!cell || !VM_CopiesAsBits(cell)) FALLBACK();
  top -= 16;
  VM_CopyValue(top, cell);
  NEXT(PUSH_GLOBAL);
}
  // The member forms: a value in an own data cell reads as the general read
  // gives it (no write target: an object is copied as it stands). A store
  // of a plain number over a writable own data cell holding one: the value
  // takes the cell, which keeps its attributes.
#define PUSH_MEMBER_FORM(KIND, OBJECT, INLINE)                                                                         \
  do {                                                                                                         \
    NEEDS_ROOM();                                                                                              \
    KXObjectBase* obj_ = (OBJECT);                                                                             \
    const RValue* cell_ = obj_ ? MemberCell<INLINE>(obj_, op) : nullptr;                                             \
    if (!cell_) FALLBACK();                                                                                    \
    top -= 16;                                                                                                 \
    VM_CopyValue(top, cell_);                                                                                  \
    NEXT(KIND);                                                                                                \
  } while (0)
#define POP_MEMBER_FORM(KIND, OBJECT, INLINE)                                                                          \
  do {                                                                                                         \
    if (!VM_StackHolds(s, top, 16) || !PlainNumber(VM_Load<uint32_t>(top + 12))) FALLBACK();                  \
    KXObjectBase* obj_ = (OBJECT);                                                                             \
    RValue* cell_ = obj_ ? MemberCell<INLINE>(obj_, op) : nullptr;                                                   \
    if (!cell_ || !PlainNumber(cell_->kind) || !(cell_->flags & FLAG_WRITABLE)) FALLBACK();                   \
    const uint32_t flags_ = cell_->flags & ~FLAG_OWNED;                                                        \
    VM_CopyValue(cell_, top);                                                                                  \
    cell_->flags = flags_;                                                                                     \
    top += 16;                                                                                                 \
    NEXT(KIND);                                                                                                \
  } while (0)
L_PUSH_MEMBER:
  PUSH_MEMBER_FORM(PUSH_MEMBER, TargetLocal(slots, slotCount, op->a), true);
L_POP_MEMBER:
  POP_MEMBER_FORM(POP_MEMBER, TargetLocal(slots, slotCount, op->a), true);
L_PUSH_GLOBAL_MEMBER:
  PUSH_MEMBER_FORM(PUSH_GLOBAL_MEMBER, GlobalTarget(op, kGlobalCache, 1), false);
L_POP_GLOBAL_MEMBER:
  POP_MEMBER_FORM(POP_GLOBAL_MEMBER, GlobalTarget(op, kGlobalCache, 1), false);
L_GLOBAL_METHOD_CALL: {
  // The object named along the global scope chain pushed, its method read
  // as PUSH_GLOBAL_MEMBER reads it, and the call made by its answering
  // form, as the three ops would; otherwise the ops run by turns, from the
  // push. (The member op and the call op keep their memos.)
  const VMFastOp* const member = op + FAST_STEP_PUSH_GLOBAL;
  const VMFastOp* const call = member + FAST_STEP_PUSH_GLOBAL_MEMBER;
  const int argc = call->b;
  // (with the arguments on the stack: the result in the last one's place;
  // a call whose routine was found without an answering form goes the
  // ops' way at once, until the call op meets another routine)
  if (argc >= 1 && !(call->routine && !call->answer) && VM_StackHolds(s, top, 16 * int64_t(argc))) {
    // (the member op's cache holds the same name's cell)
    KXObjectBase* const obj = GlobalTarget(member, kGlobalCache, 1);
    const RValue* const fn = obj ? MemberCell<false>(obj, member) : nullptr;
    uint8_t* const last = top + 16 * (argc - 1);
    if (fn && AnswerRoutineValue(call, *fn, *LayoutCache(member, kGlobalCache).cell, argc,
                                 reinterpret_cast<const RValue*>(top), last, &const_cast<VMFastOp*>(op)->layout)) {
      top = last;
      NEXT(GLOBAL_METHOD_CALL);
    }
  }
  goto L_PUSH_GLOBAL;
}
#undef POP_MEMBER_FORM
#undef PUSH_MEMBER_FORM

#undef NEEDS_ROOM
#undef LOOP_BODY_CALLS
#undef REAL
#undef BRANCH
#undef FALLBACK
#undef NEXT
#undef DISPATCH
#undef RELOAD
#undef TAKE_LOCALS
}
}  // namespace

void VM_Run(VMExecState* s, RValue* result) {
  const int32_t savedArgCount = g_VM.argCount;
  uint8_t* top = VM_StackFloor(s);
  g_VM.currentRun = s;
  for (;;) {
    try {
      top = RunLoop(s, top);
      break;
    } catch (KXQVLException& e) {
      if (!VM_CatchInRun(s, e, top)) break;
    }
  }
  VM_FinishRun(s, result, top, savedArgCount, !s->debugLoop);
}
