// The run loop's inline forms of pre-decoded instructions (VMFastOp) and
// the arithmetic and comparison they share with the fused handlers. Included
// by the run loop and the fused handlers only.
#pragma once
#include <climits>
#include <cmath>
#include <cstring>

#include "core/process_messages.h"
#include "value/ref_array.h"
#include "vm/vm_buffer.h"
#include "vm/vm_compare.h"
#include "vm/vm_fused.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"

namespace vm_fast {
enum FOp { F_ADD, F_SUB, F_MUL, F_DIV, F_MOD };

template <FOp Op>
inline bool Apply(double a, double b, double& r) {
  switch (Op) {
    case F_ADD: r = a + b; return true;
    case F_SUB: r = a - b; return true;
    case F_MUL: r = a * b; return true;
    case F_DIV: r = a / b; return true;
    case F_MOD:
      if (std::fabs(b) < 1e-10) return false;  // the general handler reports it
      r = VM_RealMod(a, b);
      return true;
  }
  return false;
}

inline bool Compare(unsigned kind, double a, double b) {
  double d = a - b;
  if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0;
  const double eps = g_VMCompareEpsilon;
  if (std::isnan(d)) return false;
  switch (kind) {
    case 1: return d < -eps;
    case 2: return d <= eps;
    case 3: return -eps <= d && d <= eps;
    case 4: return d < -eps || d > eps;
    case 5: return d >= -eps;
    case 6: return d > eps;
    default: return false;
  }
}

// An operator of FOp by its number; false when the general handler must run.
inline bool ApplyOp(uint8_t op, double a, double b, double& r) {
  switch (op) {
    case F_ADD: return Apply<F_ADD>(a, b, r);
    case F_SUB: return Apply<F_SUB>(a, b, r);
    case F_MUL: return Apply<F_MUL>(a, b, r);
    case F_DIV: return Apply<F_DIV>(a, b, r);
    default: return Apply<F_MOD>(a, b, r);
  }
}

// A real truncated toward zero through 64 bits, low 32 bits (as "conv").
inline int32_t TruncToInt32(double d) {
  const int64_t t = std::isnan(d) ? INT64_MIN
                    : d >= 9.2233720368547758e18 ? INT64_MAX
                    : d <= -9.2233720368547758e18 ? INT64_MIN
                                                   : int64_t(d);
  return int32_t(uint32_t(uint64_t(t)));
}
}  // namespace vm_fast

// Runs a pre-decoded instruction inline: returns the new top and moves pc
// and index past what it did, or null (nothing done) when the operands need
// the instruction's handler. `slots` are the running code's local cells.
__attribute__((always_inline)) inline uint8_t* VM_RunFastOp(const VMFastOp& f, uint8_t* top, VMExecState* s, int32_t& pc, int32_t& index,
                             RValue* slots, uint32_t slotCount) {
  using namespace vm_fast;
  auto real = [&](int32_t n) -> RValue* {
    return uint32_t(n) < slotCount && slots[n].kind == KIND_REAL ? &slots[n] : nullptr;
  };
  auto plainCell = [&](int32_t n) -> RValue* {
    if (uint32_t(n) >= slotCount) return nullptr;
    const uint32_t k = slots[n].kind;
    return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_UNDEFINED ||
                   k == KIND_UNSET
               ? &slots[n]
               : nullptr;
  };
  auto branch = [&](bool take) {
    if (((++g_VM.branchCount) & 0xFFFu) == 0) {
      s->pc = pc;
      s->index = index;
      if (g_VM.processMessages)
        g_VM.processMessages();
      else
        RunnerProcessMessages();
    }
    if (take) {
      pc = f.target;
      index = f.targetIndex;
    } else {
      pc = f.nextPc;
      index = f.nextIndex;
    }
  };
  double r;
  switch (f.kind) {
    case FAST_PUSH_LOCAL: {
      if (uint32_t(f.a) >= slotCount) return nullptr;
      const uint32_t k = slots[f.a].kind;
      if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64 && k != KIND_BOOL) return nullptr;
      top -= 16;
      VM_StoreValue(top, slots[f.a]);
      break;
    }
    case FAST_PUSH_ARG: {
      if (f.a >= g_VM.argCount) return nullptr;
      const RValue& v = g_VM.args[f.a];
      const uint32_t k = v.kind;
      if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64 && k != KIND_BOOL) return nullptr;
      top -= 16;
      VM_StoreValue(top, v);
      break;
    }
    case FAST_PUSH_SELF: {
      // self's own cell (the general read looks at the prototype and the
      // statics only when the object has no cell of its own)
      if (!s->pSelf) return nullptr;
      const RValue* c = s->pSelf->PeekSlot(f.a);
      if (!c) return nullptr;
      const uint32_t k = c->kind;
      if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64 && k != KIND_BOOL) return nullptr;
      top -= 16;
      VM_StoreValue(top, *c);
      break;
    }
    case FAST_POP_SELF: {
      if (!s->pSelf) return nullptr;
      const uint32_t vk = VM_Load<uint32_t>(top + 12);
      if (!(vk == KIND_REAL || vk == KIND_INT32 || vk == KIND_INT64 || vk == KIND_BOOL)) return nullptr;
      RValue* c = s->pSelf->PeekSlot(f.c);
      if (!c) return nullptr;
      const uint32_t k = c->kind;
      if (!(k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL || k == KIND_UNDEFINED))
        return nullptr;
      std::memcpy(static_cast<void*>(c), top, 16);
      top += 16;
      break;
    }
    case FAST_LOCAL_INT: {
      RValue* a = real(f.a);
      if (!a) return nullptr;
      top -= 4;
      VM_Store<int32_t>(top, TruncToInt32(a->val));
      break;
    }
    case FAST_ELEMENT_BRANCH: {
      RValue* j = real(f.a);
      if (!j || uint32_t(f.c) >= slotCount || slots[f.c].kind != KIND_ARRAY || !slots[f.c].pArray) return nullptr;
      const RefDynamicArrayOfRValue* arr = slots[f.c].pArray;
      const int32_t i = TruncToInt32(j->val);
      if (i < 0 || i >= arr->m_length || arr->m_owner == 0) return nullptr;
      const RValue& e = arr->m_pArray[i];
      if (e.kind != KIND_REAL && e.kind != KIND_BOOL) return nullptr;
      const bool truth = e.val > 0.5;
      branch(f.branchTrue ? truth : !truth);
      return top;
    }
    case FAST_STORE_ELEMENT_K: {
      RValue* j = real(f.a);
      if (!j || uint32_t(f.c) >= slotCount || slots[f.c].kind != KIND_ARRAY || !slots[f.c].pArray) return nullptr;
      RefDynamicArrayOfRValue* arr = slots[f.c].pArray;
      const int32_t i = TruncToInt32(j->val);
      if (i < 0 || i >= arr->m_length || (arr->m_arrayFlags & ARRAYFLAG_IMMUTABLE) || arr->m_owner == 0) return nullptr;
      if (arr->m_owner != ArrayOwner_Current() && arr->m_refCount != 1) return nullptr;
      RValue* e = &arr->m_pArray[i];
      const uint32_t ek = e->kind;
      if (!(ek == KIND_REAL || ek == KIND_INT32 || ek == KIND_INT64 || ek == KIND_BOOL || ek == KIND_UNDEFINED))
        return nullptr;
      *e = f.op == VMT_BOOL ? RValue_Bool(f.b != 0) : f.op == VMT_DOUBLE ? RValue_Real(f.k) : RValue_Real(double(f.b));
      break;
    }
    case FAST_PUSH_WORD:
      top -= 4;
      VM_Store<int32_t>(top, f.b);
      break;
    case FAST_PUSH_DOUBLE:
      top -= 8;
      VM_Store<double>(top, f.k);
      break;
    case FAST_CONV_V_I:
    case FAST_CONV_V_B: {
      // reals and bools (whose payload is 1.0 or 0.0) convert alike
      const uint32_t k = VM_Load<uint32_t>(top + 12);
      if (k != KIND_REAL && k != KIND_BOOL) return nullptr;
      const double d = VM_Load<double>(top);
      int32_t v;
      if (f.kind == FAST_CONV_V_B) {
        v = d > 0.5 ? 1 : 0;
      } else {
        v = TruncToInt32(d);
      }
      top += 12;
      VM_Store<int32_t>(top, v);
      break;
    }
    case FAST_PUSH_ELEMENT: {
      if (uint32_t(f.a) >= slotCount || slots[f.a].kind != KIND_ARRAY || !slots[f.a].pArray) return nullptr;
      const RefDynamicArrayOfRValue* arr = slots[f.a].pArray;
      const int32_t i = VM_Load<int32_t>(top);
      if (i < 0 || i >= arr->m_length || arr->m_owner == 0) return nullptr;  // reads stamp an unowned array
      const RValue& e = arr->m_pArray[i];
      const uint32_t k = e.kind;
      if (k != KIND_REAL && k != KIND_INT32 && k != KIND_INT64 && k != KIND_BOOL) return nullptr;
      top -= 12;  // the index's 4 bytes become a 16-byte value
      VM_StoreValue(top, e);
      break;
    }
    case FAST_POP_ELEMENT: {
      if (uint32_t(f.c) >= slotCount || slots[f.c].kind != KIND_ARRAY || !slots[f.c].pArray) return nullptr;
      RefDynamicArrayOfRValue* arr = slots[f.c].pArray;
      const int32_t i = VM_Load<int32_t>(top);
      if (i < 0 || i >= arr->m_length || (arr->m_arrayFlags & ARRAYFLAG_IMMUTABLE) || arr->m_owner == 0) return nullptr;
      if (arr->m_owner != ArrayOwner_Current() && arr->m_refCount != 1) return nullptr;
      RValue* e = &arr->m_pArray[i];
      const uint32_t ek = e->kind;
      if (!(ek == KIND_REAL || ek == KIND_INT32 || ek == KIND_INT64 || ek == KIND_BOOL || ek == KIND_UNDEFINED))
        return nullptr;
      switch (f.op) {
        case VMT_VARIABLE: {
          const RValue v = VM_LoadValue(top + 4);
          const uint32_t k = v.kind;
          if (!(k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL)) return nullptr;
          *e = v;
          top += 20;
          break;
        }
        case VMT_BOOL:
          *e = RValue_Bool(VM_Load<int32_t>(top + 4) != 0);
          top += 8;
          break;
        case VMT_DOUBLE:
          *e = RValue_Real(VM_Load<double>(top + 4));
          top += 12;
          break;
        default:
          *e = RValue_Real(double(VM_Load<int32_t>(top + 4)));
          top += 8;
          break;
      }
      break;
    }
    case FAST_AK_OP:
    case FAST_AK_BRANCH: {
      if (f.a >= g_VM.argCount || g_VM.args[f.a].kind != KIND_REAL) return nullptr;
      const double av = g_VM.args[f.a].val;
      if (f.kind == FAST_AK_BRANCH) {
        const bool c = Compare(f.op, av, f.k);
        branch(f.branchTrue ? c : !c);
        return top;
      }
      if (!ApplyOp(f.op, av, f.k, r)) return nullptr;
      top -= 16;
      VM_StoreValue(top, RValue_Real(r));
      break;
    }
    case FAST_POP_LOCAL: {
      RValue* c = plainCell(f.c);
      const uint32_t vk = VM_Load<uint32_t>(top + 12);
      if (!c || !(vk == KIND_REAL || vk == KIND_INT32 || vk == KIND_INT64 || vk == KIND_BOOL)) return nullptr;
      std::memcpy(static_cast<void*>(c), top, 16);
      top += 16;
      break;
    }
    case FAST_B:
      branch(true);
      return top;
    case FAST_BT:
    case FAST_BF: {
      const bool v = VM_Load<int32_t>(top) != 0;
      top += 4;
      branch(f.kind == FAST_BT ? v : !v);
      return top;
    }
    case FAST_VV_OP: {
      if (VM_Load<uint32_t>(top + 12) != KIND_REAL || VM_Load<uint32_t>(top + 28) != KIND_REAL) return nullptr;
      const double bv = VM_Load<double>(top), av = VM_Load<double>(top + 16);
      r = f.op == F_ADD ? av + bv : f.op == F_SUB ? av - bv : av * bv;
      top += 16;
      VM_StoreValue(top, RValue_Real(r));  // one 16-byte store: the next read forwards from it
      break;
    }
    case FAST_LL_OP:
    case FAST_LL_OP_STORE: {
      RValue* a = real(f.a);
      RValue* bcell = a ? real(f.b) : nullptr;
      if (!bcell) return nullptr;
      bool ok;
      switch (f.op) {
        case F_ADD: ok = Apply<F_ADD>(a->val, bcell->val, r); break;
        case F_SUB: ok = Apply<F_SUB>(a->val, bcell->val, r); break;
        case F_MUL: ok = Apply<F_MUL>(a->val, bcell->val, r); break;
        case F_DIV: ok = Apply<F_DIV>(a->val, bcell->val, r); break;
        default: ok = Apply<F_MOD>(a->val, bcell->val, r); break;
      }
      if (!ok) return nullptr;
      if (f.kind == FAST_LL_OP_STORE) {
        RValue* c = plainCell(f.c);
        if (!c) return nullptr;
        *c = RValue_Real(r);
      } else {
        top -= 16;
        VM_StoreValue(top, RValue_Real(r));
      }
      break;
    }
    case FAST_LLK_OP:
    case FAST_LLK_OP_STORE: {
      RValue* a = real(f.a);
      RValue* bcell = a ? real(f.b) : nullptr;
      if (!bcell) return nullptr;
      double inner;
      if (!ApplyOp(f.op, bcell->val, f.k, inner) || !ApplyOp(f.op2, a->val, inner, r)) return nullptr;
      if (f.kind == FAST_LLK_OP_STORE) {
        RValue* c = plainCell(f.c);
        if (!c) return nullptr;
        *c = RValue_Real(r);
      } else {
        top -= 16;
        VM_StoreValue(top, RValue_Real(r));
      }
      break;
    }
    case FAST_LK_OP:
    case FAST_LK_OP_STORE:
    case FAST_K_OP:
    case FAST_K_OP_STORE: {
      double av;
      if (f.kind == FAST_K_OP || f.kind == FAST_K_OP_STORE) {
        if (VM_Load<uint32_t>(top + 12) != KIND_REAL) return nullptr;
        av = VM_Load<double>(top);
      } else {
        RValue* a = real(f.a);
        if (!a) return nullptr;
        av = a->val;
      }
      bool ok;
      switch (f.op) {
        case F_ADD: ok = Apply<F_ADD>(av, f.k, r); break;
        case F_SUB: ok = Apply<F_SUB>(av, f.k, r); break;
        case F_MUL: ok = Apply<F_MUL>(av, f.k, r); break;
        case F_DIV: ok = Apply<F_DIV>(av, f.k, r); break;
        default: ok = Apply<F_MOD>(av, f.k, r); break;
      }
      if (!ok) return nullptr;
      if (f.kind == FAST_K_OP) {
        VM_StoreValue(top, RValue_Real(r));
      } else if (f.kind == FAST_K_OP_STORE) {
        RValue* c = plainCell(f.c);
        if (!c) return nullptr;
        *c = RValue_Real(r);
        top += 16;
      } else if (f.kind == FAST_LK_OP_STORE) {
        RValue* c = plainCell(f.c);
        if (!c) return nullptr;
        *c = RValue_Real(r);
      } else {
        top -= 16;
        VM_StoreValue(top, RValue_Real(r));
      }
      break;
    }
    case FAST_LL_BRANCH: {
      RValue* a = real(f.a);
      RValue* bcell = a ? real(f.b) : nullptr;
      if (!bcell) return nullptr;
      const bool c = Compare(f.op, a->val, bcell->val);
      branch(f.branchTrue ? c : !c);
      return top;
    }
    case FAST_LK_BRANCH: {
      RValue* a = real(f.a);
      if (!a) return nullptr;
      const bool c = Compare(f.op, a->val, f.k);
      branch(f.branchTrue ? c : !c);
      return top;
    }
    case FAST_K_BRANCH: {
      if (VM_Load<uint32_t>(top + 12) != KIND_REAL) return nullptr;
      const bool c = Compare(f.op, VM_Load<double>(top), f.k);
      top += 16;
      branch(f.branchTrue ? c : !c);
      return top;
    }
    default:
      return nullptr;
  }
  pc = f.nextPc;
  index = f.nextIndex;
  return top;
}
