// Fused handlers and pre-decoded instructions for common sequences (see
// vm_fused.cpp).
#pragma once
#include <cstdint>

class VMBuffer;
struct VMExecState;
struct VMFastOp;
struct RValue;

// Operators of the arithmetic forms, in this order (vm_fast::FOp), and the
// comparison kinds of set (modes 1 to 6, in this order). A specialised kind
// is its group's first kind plus the operator or the comparison mode - 1; the
// three-operand groups add 5 * the inner operator + the outer one.
#define VM_FAST_OP_ROW(X, G) X(G##_ADD) X(G##_SUB) X(G##_MUL) X(G##_DIV) X(G##_MOD)
#define VM_FAST_OP_PAIRS(X, G) \
  VM_FAST_OP_ROW(X, G##_ADD) VM_FAST_OP_ROW(X, G##_SUB) VM_FAST_OP_ROW(X, G##_MUL) VM_FAST_OP_ROW(X, G##_DIV) \
  VM_FAST_OP_ROW(X, G##_MOD)
#define VM_FAST_CMP_ROW(X, G) X(G##_LT) X(G##_LE) X(G##_EQ) X(G##_NE) X(G##_GE) X(G##_GT)

// Kinds of pre-decoded instructions that the run loop executes inline when
// the operands are plain values; every other case calls the instruction's
// handler. "a", "b", "c" are the VMFastOp fields (local slots, argument
// numbers, variable ids), "k" its constant.
#define VM_FAST_KIND_LIST(X)                                                                                  \
  X(NONE)            /* no inline form: the instruction's handler runs */                                    \
  X(END)             /* the end of the code */                                                               \
  X(INVALID)         /* a word inside an operand (a bad branch target) */                                    \
  X(PUSH_LOCAL)      /* push.l a */                                                                          \
  X(POP_LOCAL)       /* pop.v.v c (local, no index) */                                                       \
  X(PUSH_ARG)        /* push.v of argument a of the running call (code -13) */                               \
  X(PUSH_SELF)       /* push.v of self's script variable a (no index) */                                     \
  X(POP_SELF)        /* pop.v.v into self's script variable c (no index) */                                  \
  X(PUSH_WORD)       /* push of a 4-byte constant (its bits in b) */                                         \
  X(PUSH_DOUBLE)     /* push.d k */                                                                          \
  X(CONV_V_I)        /* conv of a real variable to int32 */                                                  \
  X(CONV_V_B)        /* conv of a real variable to bool */                                                   \
  X(PUSH_ELEMENT)    /* push.v of element [index] of local array a (code -7) */                              \
  X(POP_ELEMENT)     /* pop.v.T into element [index] of local array c (code -7); op holds T */               \
  X(LOCAL_INT)       /* push.l a; conv.v.i (a local as an int32 index) */                                    \
  X(ELEMENT_BRANCH)  /* push.l a; conv.v.i; push.v local array c [a]; conv.v.b; bt/bf */                     \
  X(STORE_ELEMENT_K) /* push k; push.l a; conv.v.i; pop.v.T into element of local array c; op holds T */     \
  X(APPEND_LOCAL_K)  /* push.l a; push.s k; add.s.v; pop.v.v a (string b of the table) */                    \
  X(B)               /* b */                                                                                 \
  X(BT)              /* bt */                                                                                \
  X(BF)              /* bf */                                                                                \
  X(VV_ADD) X(VV_SUB) X(VV_MUL) /* op.v.v over two reals on the stack */                                     \
  VM_FAST_OP_ROW(X, LL_OP)       /* push.l a; push.l b; op.v.v */                                            \
  VM_FAST_OP_ROW(X, LL_OP_STORE) /*   ...; pop c */                                                          \
  VM_FAST_OP_ROW(X, LK_OP)       /* push.l a; push k; op */                                                  \
  VM_FAST_OP_ROW(X, LK_OP_STORE) /*   ...; pop c */                                                          \
  VM_FAST_OP_ROW(X, K_OP)        /* push k; op (over the top) */                                             \
  VM_FAST_OP_ROW(X, K_OP_STORE)  /*   ...; pop c */                                                          \
  VM_FAST_OP_ROW(X, AK_OP)       /* push.v argument a; push k; op */                                         \
  VM_FAST_OP_PAIRS(X, LLK)       /* push.l a; push.l b; push k; op1; op2.v.v: a op2 (b op1 k) */             \
  VM_FAST_OP_PAIRS(X, LLK_STORE) /*   ...; pop c */                                                          \
  VM_FAST_CMP_ROW(X, LL_BRANCH)  /* push.l a; push.l b; set; bt/bf */                                        \
  VM_FAST_CMP_ROW(X, LK_BRANCH)  /* push.l a; push k; set; bt/bf */                                          \
  VM_FAST_CMP_ROW(X, K_BRANCH)   /* push k; set; bt/bf (over the top) */                                     \
  VM_FAST_CMP_ROW(X, AK_BRANCH)  /* push.v argument a; push k; set; bt/bf */                                 \
  X(RET_V)           /* ret.v */                                                                             \
  X(CALL_SCRIPT)     /* call.i of a script (p: its record, b: argument count) */

enum VMFastKind : uint8_t {
#define X(name) FAST_##name,
  VM_FAST_KIND_LIST(X)
#undef X
  FAST_KIND_COUNT
};
static_assert(FAST_KIND_COUNT <= 256, "a fast kind fits its byte");

// Puts fused handlers in place of the first instruction of each matching
// sequence of a threaded buffer and fills its pre-decoded instructions.
void VM_FuseHandlers(VMBuffer* buffer);
