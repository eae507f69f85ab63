// Fused handlers: threading puts one handler in place of the first of a few
// common instruction sequences (a local or constant operand, an operator, a
// store to a local, a comparison with its branch). When the operands are
// plain reals the fused handler does the whole sequence and moves pc and the
// instruction index past it; otherwise it runs only the first instruction
// through its general handler and the loop goes on as usual. The handlers of
// the later instructions stay in the array, so a branch into the middle of a
// sequence, the debug loop (which dispatches by slot) and every operand kind
// other than reals behave exactly as the unfused code.
#include <cmath>
#include <cstring>

#include "base/message_pump.h"
#include "base/memory_manager.h"
#include "vm/vm_buffer.h"
#include "vm/vm_debug.h"
#include "vm/vm_call.h"
#include "vm/vm_compare.h"
#include "vm/vm_fast_op.h"
#include "vm/vm_fused.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"

namespace {
using namespace vm_fast;

inline uint32_t Word(const uint8_t* p) { return VM_Load<uint32_t>(p); }
inline int LocalId(const uint8_t* operand) { return int(Word(operand) & 0x7FFFFFFu); }

inline RValue* RealLocal(VMExecState* s, int id) {
  RValue* c = VM_LocalCell(s->pLocals, id);
  return c && c->kind == KIND_REAL ? c : nullptr;
}

// The constant of a push.i (immediate), push.d or push.i-with-operand.
inline double ConstantOf(const uint8_t* ip) {
  const uint32_t w = Word(ip);
  if (VM_WordOpcode(w) == VMOP_PUSHI) return double(VM_WordImmediate(w));
  if (VM_WordType1(w) == VMT_DOUBLE) return VM_Load<double>(ip + 4);
  return double(VM_Load<int32_t>(ip + 4));
}
inline int ConstantLength(const uint8_t* ip) { return int(VM_InstructionLength(Word(ip))); }

inline void CountBranch() {
  if (__builtin_expect(((++g_VM.branchCount) & 0xFFFu) == 0, 0)) VM_PumpMessages();
}

// Stores a real into a local cell that holds a plain number (or nothing).
inline bool StoreRealLocal(VMExecState* s, int id, double v) {
  RValue* c = VM_LocalCell(s->pLocals, id);
  if (!c) return false;
  const uint32_t k = c->kind;
  if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64 && k != KIND_BOOL && k != KIND_UNDEFINED &&
      k != KIND_UNSET)
    return false;
  c->val = v;
  c->flags = 0;
  c->kind = KIND_REAL;
  return true;
}

// Takes the branch of a bt/bf word at `ip` (at code offset `at`) or steps over it.
inline void BranchOrStep(VMExecState* s, const uint8_t* ip, int32_t at, bool condition, int32_t nextPc,
                         int32_t nextIndex) {
  CountBranch();
  const uint32_t bw = Word(ip);
  const bool take = VM_WordOpcode(bw) == VMOP_BT ? condition : !condition;
  if (take) {
    const int32_t target = at + 4 * VM_WordBranch(bw);
    if (target >= 0 && target <= s->CodeSize()) {
      s->pc = target;
      s->index = s->PCToIndex()[target >> 2];
      return;
    }
    VM_JumpTo(s, target);
    return;
  }
  s->pc = nextPc;
  s->index = nextIndex;
}

// push.l a; push.l b; op.v.v [; pop.v.v c (local)]
template <FOp Op, bool Store>
uint8_t* FusedLocalLocal(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(operand);  // a's reference
  RValue* a = RealLocal(s, LocalId(p));
  RValue* b = a ? RealLocal(s, LocalId(p + 8)) : nullptr;
  double r;
  if (b && Apply<Op>(a->val, b->val, r)) {
    if (Store) {
      if (StoreRealLocal(s, LocalId(p + 20), r)) {
        s->pc += 20;
        s->index += 3;
        return top;
      }
    } else {
      top -= 16;
      VM_StoreValue(top, RValue_Real(r));
      s->pc += 12;
      s->index += 2;
      return top;
    }
  }
  return DoPushLocal(w, top, operand, s);
}

// push.l a; push.(i|d) k; op [; pop.v.v c (local)]
template <FOp Op, bool Store>
uint8_t* FusedLocalConst(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(operand);
  const uint8_t* k = p + 4;
  const int kl = ConstantLength(k);
  RValue* a = RealLocal(s, LocalId(p));
  double r;
  if (a && Apply<Op>(a->val, ConstantOf(k), r)) {
    if (Store) {
      if (StoreRealLocal(s, LocalId(k + kl + 4 + 4), r)) {
        s->pc += kl + 4 + 8;
        s->index += 3;
        return top;
      }
    } else {
      top -= 16;
      VM_StoreValue(top, RValue_Real(r));
      s->pc += kl + 4;
      s->index += 2;
      return top;
    }
  }
  return DoPushLocal(w, top, operand, s);
}

// push.(i|d) k; op.(i|d).v over a real variable on the top
template <FOp Op>
uint8_t* FusedConstOp(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  if (VM_Load<uint32_t>(top + 12) == KIND_REAL) {
    const uint8_t* ip = s->Code() + s->curOffset;
    double r;
    if (Apply<Op>(VM_Load<double>(top), ConstantOf(ip), r)) {
      VM_Store(top, r);
      VM_Store<uint32_t>(top + 8, 0);
      s->pc += 4;
      s->index += 1;
      return top;
    }
  }
  return VM_HandlerTable[VM_WordSlot(w)](w, top, operand, s);
}

// push.l a; push.l b; set.v.v; bt/bf
uint8_t* FusedLocalLocalBranch(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(operand);
  RValue* a = RealLocal(s, LocalId(p));
  RValue* b = a ? RealLocal(s, LocalId(p + 8)) : nullptr;
  if (b) {
    const uint8_t* set = p + 12;
    const bool c = Compare(VM_WordMode(Word(set)), a->val, b->val);
    const int32_t branchAt = s->curOffset + 20;
    BranchOrStep(s, set + 4, branchAt, c, branchAt + 4, s->index + 3);
    return top;
  }
  return DoPushLocal(w, top, operand, s);
}

// push.l a; push.(i|d) k; set.(i|d).v; bt/bf
uint8_t* FusedLocalConstBranch(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(operand);
  RValue* a = RealLocal(s, LocalId(p));
  if (a) {
    const uint8_t* k = p + 4;
    const int kl = ConstantLength(k);
    const uint8_t* set = k + kl;
    const bool c = Compare(VM_WordMode(Word(set)), a->val, ConstantOf(k));
    const int32_t branchAt = s->curOffset + 8 + kl + 4;
    BranchOrStep(s, set + 4, branchAt, c, branchAt + 4, s->index + 3);
    return top;
  }
  return DoPushLocal(w, top, operand, s);
}

// push.(i|d) k; set.(i|d).v; bt/bf over a real variable on the top
uint8_t* FusedConstBranch(uint32_t w, uint8_t* top, const uint32_t* operand, VMExecState* s) {
  if (VM_Load<uint32_t>(top + 12) == KIND_REAL) {
    const uint8_t* ip = s->Code() + s->curOffset;
    const int kl = ConstantLength(ip);
    const uint8_t* set = ip + kl;
    const bool c = Compare(VM_WordMode(Word(set)), VM_Load<double>(top), ConstantOf(ip));
    const int32_t branchAt = s->curOffset + kl + 4;
    BranchOrStep(s, set + 4, branchAt, c, branchAt + 4, s->index + 2);
    return top + 16;
  }
  return VM_HandlerTable[VM_WordSlot(w)](w, top, operand, s);
}

// ---- pattern matching at threading time ---------------------------------

bool IsPushLocal(uint32_t w) { return VM_WordOpcode(w) == VMOP_PUSHLOC && VM_WordType1(w) == VMT_VARIABLE; }
// push.v of a name along the global scope chain (code -11), without index.
bool IsPushGlobal(uint32_t w, uint32_t operand) {
  return w == 0xC005FFF5u && (operand & 0xF8000000u) == 0xA0000000u;
}
bool IsConstPush(uint32_t w) {
  if (VM_WordOpcode(w) == VMOP_PUSHI) return true;
  return VM_WordOpcode(w) == VMOP_PUSH && (VM_WordType1(w) == VMT_DOUBLE || VM_WordType1(w) == VMT_INT);
}
// A store to a local that threading gives DoPopLocal.
bool IsPopLocal(const uint8_t* ip, const uint8_t* end) {
  if (ip + 8 > end) return false;
  const uint32_t w = Word(ip);
  return (w & 0xFFFFFFFFu) == 0x4555FFF9u && (Word(ip + 4) & 0xA0000000u) == 0xA0000000u;
}
int OpOf(uint32_t w, uint8_t types) {
  if ((w & 0xF00u) != 0) return -1;  // typed mode only
  if (((w >> 16) & 0xFF) != types) return -1;
  switch (VM_WordOpcode(w)) {
    case VMOP_ADD: return F_ADD;
    case VMOP_SUB: return F_SUB;
    case VMOP_MUL: return F_MUL;
    case VMOP_DIV: return types == 0x52 ? -1 : F_DIV;  // integer division differs
    case VMOP_MOD: return types == 0x52 ? -1 : F_MOD;
    default: return -1;
  }
}
bool IsCompare(uint32_t w, uint8_t types) {
  const unsigned kind = VM_WordMode(w);
  return VM_WordOpcode(w) == VMOP_SET && ((w >> 16) & 0xFF) == types && kind >= 1 && kind <= 6;
}
bool IsCondBranch(uint32_t w) { return VM_WordOpcode(w) == VMOP_BT || VM_WordOpcode(w) == VMOP_BF; }

template <bool Store>
VMInstructionHandler LocalLocal(int op) {
  switch (op) {
    case F_ADD: return FusedLocalLocal<F_ADD, Store>;
    case F_SUB: return FusedLocalLocal<F_SUB, Store>;
    case F_MUL: return FusedLocalLocal<F_MUL, Store>;
    case F_DIV: return FusedLocalLocal<F_DIV, Store>;
    default: return FusedLocalLocal<F_MOD, Store>;
  }
}
template <bool Store>
VMInstructionHandler LocalConst(int op) {
  switch (op) {
    case F_ADD: return FusedLocalConst<F_ADD, Store>;
    case F_SUB: return FusedLocalConst<F_SUB, Store>;
    case F_MUL: return FusedLocalConst<F_MUL, Store>;
    case F_DIV: return FusedLocalConst<F_DIV, Store>;
    default: return FusedLocalConst<F_MOD, Store>;
  }
}
VMInstructionHandler ConstOp(int op) {
  switch (op) {
    case F_ADD: return FusedConstOp<F_ADD>;
    case F_SUB: return FusedConstOp<F_SUB>;
    case F_MUL: return FusedConstOp<F_MUL>;
    case F_DIV: return FusedConstOp<F_DIV>;
    default: return FusedConstOp<F_MOD>;
  }
}
}  // namespace

namespace {
using namespace vm_fast;
// The instruction index at a byte offset when an instruction (or the end of
// the code) starts there, else -1.
int32_t IndexAt(const VMBuffer* b, int32_t target) {
  if (target < 0 || target > b->m_size || (target & 3)) return -1;
  const int32_t i = b->m_pPCToIndex[target >> 2];
  return i <= b->m_numInstructions ? i : -1;
}

bool SetBranchTarget(const VMBuffer* b, VMFastOp& f, int32_t branchAt, uint32_t bw) {
  const int32_t i = IndexAt(b, branchAt + 4 * VM_WordBranch(bw));
  if (i < 0) return false;
  f.target = &b->m_pFast[i];
  return true;
}

int LocalSlot(const uint8_t* operand) { return LocalId(operand) - 100000; }

// A fused built-in call looks its direct form up when it first runs.
void ForgetDirect(VMFastOp& f) {
  f.op = 0;
  f.direct = nullptr;
  f.directGeneration = 0;
}

uint8_t OpKind(VMFastKind first, int op) { return uint8_t(first + op); }
uint8_t CmpKind(VMFastKind first, uint32_t setWord) { return uint8_t(first + int(VM_WordMode(setWord)) - 1); }
}  // namespace

void VM_FuseHandlers(VMBuffer* b) {
  const uint8_t* code = b->m_pBuffer;
  const uint8_t* end = code + b->m_size;
  const int32_t count = b->m_numInstructions;
  b->m_pFast = static_cast<VMFastOp*>(KX_ALLOC(sizeof(VMFastOp) * size_t(count + 2)));
  VMFastOp* ops = b->m_pFast;
  // Every entry knows its offset; until a form says otherwise it runs its
  // handler.
  for (int32_t o = 0; o < b->m_size; o += 4) {
    const int32_t i = b->m_pPCToIndex[o >> 2];
    if (i < count) ops[i].at = o;
  }
  for (int32_t i = 0; i < count + 2; ++i) ops[i].index = i;
  ops[count].kind = FAST_END;
  ops[count].at = b->m_size;
  ops[count + 1].kind = FAST_INVALID;
  ops[count + 1].at = -1;
  int index = 0;
  for (const uint8_t* ip = code; ip + 4 <= end; ++index) {
    const uint32_t w = Word(ip);
    const unsigned len = VM_InstructionLength(w);
    if (ip + len > end) break;
    const int32_t at = int32_t(ip - code);
    const uint8_t* n1 = ip + len;
    VMFastOp& f = ops[index];
    // Single instructions.
    if (IsPushLocal(w)) {
      f.kind = FAST_PUSH_LOCAL;
      f.a = LocalSlot(ip + 4);
    } else if ((w & 0xFFFF0000u) == 0xC0050000u && VM_WordImmediate(w) == -13 && ip + 8 <= end &&
               (Word(ip + 4) & 0xF0000000u) == 0xA0000000u && (Word(ip + 4) & 0xFF00u) == 0) {
      // push.v of an argument of the running call (no index, scope -13)
      f.kind = FAST_PUSH_ARG;
      f.a = int32_t(Word(ip + 4) & 0xFFu);
    } else if (VM_WordOpcode(w) == VMOP_PUSHI ||
               (VM_WordOpcode(w) == VMOP_PUSH &&
                (VM_WordType1(w) == VMT_INT || VM_WordType1(w) == VMT_BOOL || VM_WordType1(w) == VMT_FLOAT))) {
      f.kind = FAST_PUSH_WORD;
      f.b = VM_WordOpcode(w) == VMOP_PUSHI ? int32_t(VM_WordImmediate(w)) : int32_t(Word(ip + 4));
    } else if (VM_WordOpcode(w) == VMOP_PUSH && VM_WordType1(w) == VMT_DOUBLE) {
      f.kind = FAST_PUSH_DOUBLE;
      f.k = VM_Load<double>(ip + 4);
    } else if ((w & 0xFFFFFF00u) == 0x07250000u || (w & 0xFFFFFF00u) == 0x07450000u) {
      f.kind = VM_WordType2(w) == VMT_INT ? FAST_CONV_V_I : FAST_CONV_V_B;
    } else if ((w & 0xFFFF0000u) == 0xC0050000u && VM_WordImmediate(w) == -7 && ip + 8 <= end &&
               (Word(ip + 4) & 0xF8000000u) == 0x20000000u) {
      // push.v of a local array's element: index from the stack, scope in the word
      f.kind = FAST_PUSH_ELEMENT;
      f.a = LocalSlot(ip + 4);
    } else if ((w & 0xFF0F0000u) == 0x45050000u && VM_WordImmediate(w) == -7 && ip + 8 <= end &&
               (Word(ip + 4) & 0xF8000000u) == 0x20000000u &&
               (VM_WordType2(w) == VMT_VARIABLE || VM_WordType2(w) == VMT_BOOL || VM_WordType2(w) == VMT_DOUBLE ||
                VM_WordType2(w) == VMT_INT)) {
      f.kind = FAST_POP_ELEMENT;
      f.op = uint8_t(VM_WordType2(w));
      f.c = LocalSlot(ip + 4);
    } else if ((w & 0xFFFF0000u) == 0x9C050000u) {
      f.kind = FAST_RET_V;
    } else if (VM_WordOpcode(w) == VMOP_CALL && VM_WordType1(w) == VMT_INT && ip + 8 <= end &&
               b->m_pHandlers[index] == DoCallScript) {
      // The callee's record is looked up once; scripts outlive the code
      // that calls them.
      const int32_t id = int32_t(Word(ip + 4));
      if (CScript* script = Script_Find(id - CALLABLE_SCRIPT_BASE)) {
        f.kind = FAST_CALL_SCRIPT;
        f.p = script;
        f.b = int32_t(w & 0xFFFF);
        // (a script keeps its code entry, whose flags and count are the loaded ones)
        CCode* const callee = CScript_GetCode(script);
        f.plainCallee = callee && (callee->m_codeFlags & CODE_FLAG_NO_LOCALS) && f.b >= callee->m_argumentCount
                            ? callee
                            : nullptr;
      }
    } else if (VM_WordOpcode(w) == VMOP_CALL && VM_WordType1(w) == VMT_INT && ip + 8 <= end &&
               b->m_pHandlers[index] == DoCallBuiltin) {
      f.kind = FAST_CALL_BUILTIN;
      f.a = int32_t(Word(ip + 4));
      f.b = int32_t(w & 0xFFFF);
      ForgetDirect(f);
    } else if (VM_WordType1(w) == VMT_VARIABLE && b->m_pHandlers[index] == DoCall) {
      f.kind = FAST_CALL_VALUE;
      f.b = int32_t(w & 0xFFFF);
      f.answer = nullptr;
      f.routine = nullptr;
    } else if ((w & 0xFFFF0000u) == 0x9E050000u) {
      f.kind = FAST_POPZ_V;
    } else if ((w & 0xFFFF0000u) == 0xC0050000u && VM_WordImmediate(w) == -1 && ip + 8 <= end &&
               (Word(ip + 4) & 0xF8000000u) == 0xA0000000u && LocalId(ip + 4) >= 100000) {
      f.kind = FAST_PUSH_SELF;
      f.a = LocalId(ip + 4);
    } else if (ip + 8 <= end && IsPushGlobal(w, Word(ip + 4))) {
      f.kind = FAST_PUSH_GLOBAL;
      f.a = LocalId(ip + 4);
    } else if ((w & 0xFFFFFFFFu) == 0x4555FFFFu && ip + 8 <= end && (Word(ip + 4) & 0xF8000000u) == 0xA0000000u &&
               LocalId(ip + 4) >= 100000) {
      f.kind = FAST_POP_SELF;
      f.c = LocalId(ip + 4);
    } else if (IsPopLocal(ip, end)) {
      f.kind = FAST_POP_LOCAL;
      f.c = LocalSlot(ip + 4);
    } else if (VM_WordOpcode(w) == VMOP_B || VM_WordOpcode(w) == VMOP_BT || VM_WordOpcode(w) == VMOP_BF) {
      if (SetBranchTarget(b, f, at, w))
        f.kind = VM_WordOpcode(w) == VMOP_B ? FAST_B : VM_WordOpcode(w) == VMOP_BT ? FAST_BT : FAST_BF;
    } else if ((w & 0xFFFF00u) == 0x550000u &&
               (VM_WordOpcode(w) == VMOP_ADD || VM_WordOpcode(w) == VMOP_SUB || VM_WordOpcode(w) == VMOP_MUL)) {
      f.kind = VM_WordOpcode(w) == VMOP_ADD ? FAST_VV_ADD : VM_WordOpcode(w) == VMOP_SUB ? FAST_VV_SUB : FAST_VV_MUL;
    }
    // Sequences: a fused handler, and the same sequence pre-decoded.
    if (IsPushLocal(w) && n1 + 4 <= end) {
      const uint32_t w1 = Word(n1);
      if (IsPushLocal(w1) && n1 + 12 <= end) {
        const uint8_t* n2 = n1 + 8;
        const uint32_t w2 = Word(n2);
        const int op = OpOf(w2, 0x55);
        if (op >= 0) {
          const bool store = IsPopLocal(n2 + 4, end);
          b->m_pHandlers[index] = store ? LocalLocal<true>(op) : LocalLocal<false>(op);
          f.kind = OpKind(store ? FAST_LL_OP_STORE_ADD : FAST_LL_OP_ADD, op);
          f.b = LocalSlot(n1 + 4);
          if (store) f.c = LocalSlot(n2 + 8);
          // ...; b: a step by a local at the end of a loop's body, and the
          // test of two locals at the loop's head (an op before this one:
          // classified)
          const uint8_t* n4 = n2 + 12;
          if (store && n4 + 4 <= end && VM_WordOpcode(Word(n4)) == VMOP_B &&
              SetBranchTarget(b, f, int32_t(n4 - code), Word(n4))) {
            f.kind = FAST_LL_STEP_BACK;
            f.op = uint8_t(op);
            const VMFastOp* t = f.target;
            if (t < &f && t->kind >= FAST_LL_BRANCH_LT && t->kind <= FAST_LL_BRANCH_GT)
              f.kind = uint8_t((t->branchTrue ? FAST_LL_STEP_TEST_BT_LT : FAST_LL_STEP_TEST_LT) +
                               (t->kind - FAST_LL_BRANCH_LT));
          }
        } else if (IsConstPush(w2)) {
          // push.l a; push.l b; push k; op1; op2: a op2 (b op1 k)
          const int kl = int(VM_InstructionLength(w2));
          const uint8_t* n3 = n2 + kl;
          if (n3 + 8 <= end) {
            const uint8_t types = VM_WordOpcode(w2) == VMOP_PUSHI || VM_WordType1(w2) == VMT_INT ? 0x52 : 0x50;
            const int op1 = OpOf(Word(n3), types);
            const int op2 = OpOf(Word(n3 + 4), 0x55);
            if (op1 >= 0 && op2 >= 0) {
              const bool store = IsPopLocal(n3 + 8, end);
              f.kind = uint8_t((store ? FAST_LLK_STORE_ADD_ADD : FAST_LLK_ADD_ADD) + 5 * op1 + op2);
              f.b = LocalSlot(n1 + 4);
              f.k = ConstantOf(n2);
              if (store) f.c = LocalSlot(n3 + 12);
            }
          }
        } else if (VM_WordOpcode(w2) == VMOP_CALL && VM_WordType1(w2) == VMT_INT && (w2 & 0xFFFF) == 2 &&
                   n2 + 8 <= end && index + 2 < count && b->m_pHandlers[index + 2] == DoCallBuiltin) {
          const bool dropped = n2 + 12 <= end && (Word(n2 + 8) & 0xFFFF0000u) == 0x9E050000u;
          f.kind = dropped ? FAST_LL_CALL_BUILTIN_POPZ : FAST_LL_CALL_BUILTIN;
          f.b = LocalSlot(n1 + 4);
          f.c = int32_t(Word(n2 + 4));
          ForgetDirect(f);
        } else if (IsPushLocal(w2) && n2 + 28 <= end && VM_WordOpcode(Word(n2 + 8)) == VMOP_CALL &&
                   VM_WordType1(Word(n2 + 8)) == VMT_INT && (Word(n2 + 8) & 0xFFFF) == 2 &&
                   (Word(n2 + 16) & 0xFFFFFF00u) == 0x0C550000u /* add.v.v */ && IsPopLocal(n2 + 20, end) &&
                   LocalSlot(n2 + 24) == LocalSlot(ip + 4) && index + 3 < count &&
                   b->m_pHandlers[index + 3] == DoCallBuiltin) {
          // The built-in is the call op's own (op[3].a).
          f.kind = FAST_ADD_CALL_BUILTIN;
          f.b = LocalSlot(n1 + 4);
          f.c = LocalSlot(n2 + 4);
          ForgetDirect(f);
        } else if (IsPushLocal(w2) && n2 + 16 <= end && VM_WordOpcode(Word(n2 + 8)) == VMOP_CALL &&
                   VM_WordType1(Word(n2 + 8)) == VMT_INT && (Word(n2 + 8) & 0xFFFF) == 3 && index + 3 < count &&
                   b->m_pHandlers[index + 3] == DoCallBuiltin) {
          // The built-in is the call op's own (op[3].a).
          const bool dropped = n2 + 20 <= end && (Word(n2 + 16) & 0xFFFF0000u) == 0x9E050000u;
          f.kind = dropped ? FAST_LLL_CALL_BUILTIN_POPZ : FAST_LLL_CALL_BUILTIN;
          f.b = LocalSlot(n1 + 4);
          f.c = LocalSlot(n2 + 4);
          ForgetDirect(f);
        } else if (IsCompare(w2, 0x55) && n2 + 8 <= end && IsCondBranch(Word(n2 + 4))) {
          b->m_pHandlers[index] = FusedLocalLocalBranch;
          VMFastOp g = f;
          if (SetBranchTarget(b, g, at + 20, Word(n2 + 4))) {
            g.kind = CmpKind(FAST_LL_BRANCH_LT, w2);
            g.branchTrue = VM_WordOpcode(Word(n2 + 4)) == VMOP_BT;
            g.b = LocalSlot(n1 + 4);
            f = g;
          }
        }
      } else if (IsConstPush(w1)) {
        const int kl = int(VM_InstructionLength(w1));
        const uint8_t* n2 = n1 + kl;
        if (n2 + 4 <= end) {
          const uint32_t w2 = Word(n2);
          const uint8_t types = VM_WordOpcode(w1) == VMOP_PUSHI || VM_WordType1(w1) == VMT_INT ? 0x52 : 0x50;
          const int op = OpOf(w2, types);
          if (op >= 0) {
            const bool store = IsPopLocal(n2 + 4, end);
            b->m_pHandlers[index] = store ? LocalConst<true>(op) : LocalConst<false>(op);
            f.kind = OpKind(store ? FAST_LK_OP_STORE_ADD : FAST_LK_OP_ADD, op);
            f.k = ConstantOf(n1);
            if (store) f.c = LocalSlot(n2 + 8);
            // ...; b: the step at the end of a loop's body
            const uint8_t* n4 = n2 + 12;
            if (store && n4 + 4 <= end && VM_WordOpcode(Word(n4)) == VMOP_B &&
                SetBranchTarget(b, f, int32_t(n4 - code), Word(n4))) {
              f.kind = FAST_STEP_BACK;
              // a - k is a + (-k) to the last bit (for every k but NaN,
              // whose sign the negation would change): a step down is a step
              // up by -k
              f.op = uint8_t(op);
              if (op == F_SUB && !std::isnan(f.k)) {
                f.op = F_ADD;
                f.k = -f.k;
              }
              // a test at the loop's head (an op before this one: classified)
              const VMFastOp* t = f.target;
              if (t < &f && t->kind >= FAST_LK_BRANCH_LT && t->kind <= FAST_LK_BRANCH_GT) {
                f.kind = uint8_t((t->branchTrue ? FAST_STEP_TEST_BT_LT : FAST_STEP_TEST_LT) +
                                 (t->kind - FAST_LK_BRANCH_LT));
                f.selfStep = f.op == F_ADD && f.c == f.a && t->a == f.c;
                // a call that is the loop's whole body goes on to the step itself
                VMFastOp* const body = const_cast<VMFastOp*>(t) + FAST_STEP_LK_BRANCH_LT;
                if (f.selfStep && body + VM_FastStep[body->kind] == &f &&
                    (body->kind == FAST_LL_CALL_BUILTIN_POPZ || body->kind == FAST_LLL_CALL_BUILTIN_POPZ ||
                     body->kind == FAST_ADD_CALL_BUILTIN))
                  body->selfStep = 1;
              }
            }
          } else if (IsCompare(w2, types) && n2 + 8 <= end && IsCondBranch(Word(n2 + 4))) {
            b->m_pHandlers[index] = FusedLocalConstBranch;
            VMFastOp g = f;
            if (SetBranchTarget(b, g, at + 8 + kl + 4, Word(n2 + 4))) {
              g.kind = CmpKind(FAST_LK_BRANCH_LT, w2);
              g.branchTrue = VM_WordOpcode(Word(n2 + 4)) == VMOP_BT;
              g.k = ConstantOf(n1);
              f = g;
            }
          }
        }
      } else if ((w1 & 0xFFFF0000u) == 0xC0060000u && n1 + 8 + 12 <= end &&
                 (Word(n1 + 8) & 0xFFFFFF00u) == 0x0C560000u && IsPopLocal(n1 + 12, end) &&
                 LocalSlot(n1 + 16) == LocalSlot(ip + 4)) {
        // push.l a; push.s k; add.s.v; pop.v.v a: a = a + "k"
        f.kind = FAST_APPEND_LOCAL_K;
        f.b = int32_t(Word(n1 + 4));
      }
    }
    // push.v argument a; ret.v
    if (f.kind == FAST_PUSH_ARG && n1 + 4 <= end && (Word(n1) & 0xFFFF0000u) == 0x9C050000u) f.kind = FAST_RET_ARG;
    // push.v argument a; push k; op | set + bt/bf
    if (f.kind == FAST_PUSH_ARG && n1 + 4 <= end && IsConstPush(Word(n1))) {
      const uint32_t w1 = Word(n1);
      const int kl = int(VM_InstructionLength(w1));
      const uint8_t* n2 = n1 + kl;
      if (n2 + 4 <= end) {
        const uint32_t w2 = Word(n2);
        const uint8_t types = VM_WordOpcode(w1) == VMOP_PUSHI || VM_WordType1(w1) == VMT_INT ? 0x52 : 0x50;
        const int op = OpOf(w2, types);
        if (op >= 0) {
          f.kind = OpKind(FAST_AK_OP_ADD, op);
          f.k = ConstantOf(n1);
        } else if (IsCompare(w2, types) && n2 + 8 <= end && IsCondBranch(Word(n2 + 4))) {
          VMFastOp g = f;
          if (SetBranchTarget(b, g, at + 8 + kl + 4, Word(n2 + 4))) {
            g.branchTrue = VM_WordOpcode(Word(n2 + 4)) == VMOP_BT;
            g.kind = CmpKind(g.branchTrue ? FAST_AK_BRANCH_BT_LT : FAST_AK_BRANCH_LT, w2);
            g.k = ConstantOf(n1);
            f = g;
          }
        }
      }
    }
    if (IsPushLocal(w) && n1 + 4 <= end && f.kind == FAST_PUSH_LOCAL && (Word(n1) & 0xFFFFFF00u) == 0x07250000u) {
      f.kind = FAST_LOCAL_INT;
      // ...; push.v c[index] (local array); conv.v.b; bt/bf: the element's truth
      const uint8_t* n2 = n1 + 4;
      if (n2 + 16 <= end && (Word(n2) & 0xFFFF0000u) == 0xC0050000u && VM_WordImmediate(Word(n2)) == -7 &&
          (Word(n2 + 4) & 0xF8000000u) == 0x20000000u && (Word(n2 + 8) & 0xFFFFFF00u) == 0x07450000u &&
          IsCondBranch(Word(n2 + 12))) {
        VMFastOp g = f;
        if (SetBranchTarget(b, g, at + 24, Word(n2 + 12))) {
          g.kind = FAST_ELEMENT_BRANCH;
          g.c = LocalSlot(n2 + 4);
          g.branchTrue = VM_WordOpcode(Word(n2 + 12)) == VMOP_BT;
          f = g;
        }
      }
      // ...; push.v c[index] (local array): the element itself
      if (f.kind == FAST_LOCAL_INT && n2 + 8 <= end && (Word(n2) & 0xFFFF0000u) == 0xC0050000u &&
          VM_WordImmediate(Word(n2)) == -7 && (Word(n2 + 4) & 0xF8000000u) == 0x20000000u) {
        f.kind = FAST_LOCAL_ELEMENT;
        f.c = LocalSlot(n2 + 4);
        // ...; push.l b; set.v.v; bt/bf: the element compared with a local
        const uint8_t* n3 = n2 + 8;
        if (n3 + 16 <= end && IsPushLocal(Word(n3)) && IsCompare(Word(n3 + 8), 0x55) && IsCondBranch(Word(n3 + 12))) {
          VMFastOp g = f;
          if (SetBranchTarget(b, g, at + 32, Word(n3 + 12))) {
            g.kind = CmpKind(FAST_EL_BRANCH_LT, Word(n3 + 8));
            g.branchTrue = VM_WordOpcode(Word(n3 + 12)) == VMOP_BT;
            g.b = LocalSlot(n3 + 4);
            f = g;
          }
        }
      }
    }
    // push.l a; push k; op; conv.v.i; pop.v.v (element of a local array)
    if (f.kind >= FAST_LK_OP_ADD && f.kind <= FAST_LK_OP_MOD) {
      const uint8_t* n3 = n1 + ConstantLength(n1) + 4;
      if (n3 + 12 <= end && (Word(n3) & 0xFFFFFF00u) == 0x07250000u && (Word(n3 + 4) & 0xFFFF0000u) == 0x45550000u &&
          VM_WordImmediate(Word(n3 + 4)) == -7 && (Word(n3 + 8) & 0xF8000000u) == 0x20000000u) {
        f.op = uint8_t(f.kind - FAST_LK_OP_ADD);
        f.kind = FAST_STORE_ELEMENT_LK;
        f.c = LocalSlot(n3 + 8);
      }
    }
    // push k; push.l a; conv.v.i; pop.v.T (element of a local array)
    if ((VM_WordOpcode(w) == VMOP_PUSHI ||
         (VM_WordOpcode(w) == VMOP_PUSH &&
          (VM_WordType1(w) == VMT_INT || VM_WordType1(w) == VMT_BOOL || VM_WordType1(w) == VMT_DOUBLE))) &&
        n1 + 20 <= end && IsPushLocal(Word(n1)) && (Word(n1 + 8) & 0xFFFFFF00u) == 0x07250000u) {
      const unsigned kt = VM_WordOpcode(w) == VMOP_PUSHI ? unsigned(VMT_INT) : VM_WordType1(w);
      const uint32_t pw = Word(n1 + 12);
      if ((pw & 0xFF0F0000u) == 0x45050000u && VM_WordImmediate(pw) == -7 && VM_WordType2(pw) == kt &&
          (Word(n1 + 16) & 0xF8000000u) == 0x20000000u) {
        f.kind = FAST_STORE_ELEMENT_K;
        f.op = uint8_t(kt);
        f.b = kt == VMT_DOUBLE ? 0 : (VM_WordOpcode(w) == VMOP_PUSHI ? int32_t(VM_WordImmediate(w)) : int32_t(Word(ip + 4)));
        // the element's real as the store makes it (a bool's 1 or 0)
        f.k = kt == VMT_DOUBLE ? VM_Load<double>(ip + 4) : kt == VMT_BOOL ? (f.b != 0 ? 1.0 : 0.0) : double(f.b);
        f.a = LocalSlot(n1 + 4);
        f.c = LocalSlot(n1 + 16);
      }
    }
    // set.v.v; bt/bf over the two values on the stack
    if (f.kind == FAST_NONE && IsCompare(w, 0x55) && n1 + 4 <= end && IsCondBranch(Word(n1))) {
      VMFastOp g = f;
      if (SetBranchTarget(b, g, at + 4, Word(n1))) {
        g.kind = CmpKind(FAST_VV_BRANCH_LT, w);
        g.branchTrue = VM_WordOpcode(Word(n1)) == VMOP_BT;
        f = g;
      }
    }
    // push.s k; conv.s.v; push.l a (or push.v of the name a along the global
    // scope chain); push.v or pop.v.v of the member k of that value (code
    // -10, the immediate form without index)
    if ((w & 0xFFFF0000u) == 0xC0060000u && n1 + 20 <= end && (Word(n1) & 0xFFFFFF00u) == 0x07560000u &&
        (IsPushLocal(Word(n1 + 4)) || IsPushGlobal(Word(n1 + 4), Word(n1 + 8))) &&
        (Word(n1 + 16) & 0xF8000000u) == 0xA0000000u &&
        (Word(n1 + 12) == 0xC005FFF6u || Word(n1 + 12) == 0x4555FFF6u)) {
      const bool push = Word(n1 + 12) == 0xC005FFF6u;
      if (IsPushLocal(Word(n1 + 4))) {
        f.kind = push ? FAST_PUSH_MEMBER : FAST_POP_MEMBER;
        f.a = LocalSlot(n1 + 8);
      } else {
        f.kind = push ? FAST_PUSH_GLOBAL_MEMBER : FAST_POP_GLOBAL_MEMBER;
        f.a = LocalId(n1 + 8);
      }
      f.b = int32_t(Word(ip + 4));
      f.member.id = -1;
      f.member.generation = 0;
    }
    if (f.kind != FAST_NONE && f.kind != FAST_PUSH_WORD && f.kind != FAST_PUSH_DOUBLE) {
      // already classified
    } else if (IsConstPush(w) && n1 + 4 <= end) {
      const uint8_t types = VM_WordOpcode(w) == VMOP_PUSHI || VM_WordType1(w) == VMT_INT ? 0x52 : 0x50;
      const uint32_t w1 = Word(n1);
      const int op = OpOf(w1, types);
      if (op >= 0) {
        b->m_pHandlers[index] = ConstOp(op);
        const bool store = IsPopLocal(n1 + 4, end);
        f.kind = OpKind(store ? FAST_K_OP_STORE_ADD : FAST_K_OP_ADD, op);
        f.k = ConstantOf(ip);
        if (store) f.c = LocalSlot(n1 + 8);
        // right after a pushing three-operand form, which then stores for it
        VMFastOp* const before = index >= FAST_STEP_LLK_ADD_ADD ? &f - FAST_STEP_LLK_ADD_ADD : nullptr;
        if (store && before && before->kind >= FAST_LLK_ADD_ADD && before->kind <= FAST_LLK_MOD_MOD) {
          before->selfStep = 1;
          before->op = uint8_t(op);
          before->k2 = f.k;
          before->c = f.c;
        }
      } else if (IsCompare(w1, types) && n1 + 8 <= end && IsCondBranch(Word(n1 + 4))) {
        b->m_pHandlers[index] = FusedConstBranch;
        if (SetBranchTarget(b, f, at + int32_t(len) + 4, Word(n1 + 4))) {
          f.kind = CmpKind(FAST_K_BRANCH_LT, w1);
          f.branchTrue = VM_WordOpcode(Word(n1 + 4)) == VMOP_BT;
          f.k = ConstantOf(ip);
        }
      }
    }
    ip += len;
  }
  // The member forms keep their caches in their conv.s.v op and their push.v
  // or pop.v.v op of the member, which have no form of their own; both
  // start empty.
  for (int32_t i = 0; i + 3 < count; ++i) {
    VMFastOp& f = ops[i];
    if (f.kind < FAST_PUSH_MEMBER || f.kind > FAST_POP_GLOBAL_MEMBER) continue;
    if (ops[i + 1].kind != FAST_NONE || ops[i + 3].kind != FAST_NONE) {
      f.kind = FAST_NONE;
      continue;
    }
    ops[i + 1].layout = ops[i + 3].layout = 0;
    ops[i + 1].cell = ops[i + 3].cell = nullptr;
  }
  // a[j op k] = b[i]: an element read and stored at once (the store op
  // keeps its form, which the move uses)
  for (int32_t i = 0; i + FAST_STEP_MOVE_ELEMENT <= count; ++i)
    if (ops[i].kind == FAST_LOCAL_ELEMENT && ops[i + FAST_STEP_LOCAL_ELEMENT].kind == FAST_STORE_ELEMENT_LK)
      ops[i].kind = FAST_MOVE_ELEMENT;
  // push.v g; push.s k; conv.s.v; push.v g; push.v member; call.v: a method
  // of an object named along the global scope chain, called on it (the ops
  // after the first keep their forms and memos, which the call uses).
  for (int32_t i = 0; i + FAST_STEP_GLOBAL_METHOD_CALL <= count; ++i) {
    VMFastOp& f = ops[i];
    if (f.kind == FAST_PUSH_GLOBAL && ops[i + 1].kind == FAST_PUSH_GLOBAL_MEMBER && ops[i + 1].a == f.a &&
        ops[i + 1 + FAST_STEP_PUSH_GLOBAL_MEMBER].kind == FAST_CALL_VALUE) {
      f.kind = FAST_GLOBAL_METHOD_CALL;
      f.layout = 0;
    }
  }
}
