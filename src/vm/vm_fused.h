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
#define VM_FAST_OP_ROW(X, G, N) X(G##_ADD, N) X(G##_SUB, N) X(G##_MUL, N) X(G##_DIV, N) X(G##_MOD, N)
#define VM_FAST_OP_PAIRS(X, G, N)                                                                            \
  VM_FAST_OP_ROW(X, G##_ADD, N) VM_FAST_OP_ROW(X, G##_SUB, N) VM_FAST_OP_ROW(X, G##_MUL, N)                   \
  VM_FAST_OP_ROW(X, G##_DIV, N) VM_FAST_OP_ROW(X, G##_MOD, N)
#define VM_FAST_CMP_ROW(X, G, N) X(G##_LT, N) X(G##_LE, N) X(G##_EQ, N) X(G##_NE, N) X(G##_GE, N) X(G##_GT, N)

// Kinds of pre-decoded instructions that the run loop executes inline when
// the operands are plain values; every other case calls the instruction's
// handler. X(kind, instructions): a kind always stands for the same number of
// instructions, so the op after it is that many entries on (a branch's
// target is a link). "a", "b", "c" are the VMFastOp fields (local slots,
// argument numbers, variable ids), "k" its constant.
#define VM_FAST_KIND_LIST(X)                                                                                  \
  X(NONE, 1)            /* no inline form: the instruction's handler runs */                                 \
  X(END, 1)             /* the end of the code */                                                            \
  X(INVALID, 1)         /* a word inside an operand (a bad branch target) */                                 \
  X(PUSH_LOCAL, 1)      /* push.l a */                                                                       \
  X(POP_LOCAL, 1)       /* pop.v.v c (local, no index) */                                                    \
  X(PUSH_ARG, 1)        /* push.v of argument a of the running call (code -13) */                            \
  X(PUSH_SELF, 1)       /* push.v of self's script variable a (no index) */                                  \
  X(POP_SELF, 1)        /* pop.v.v into self's script variable c (no index) */                               \
  X(PUSH_WORD, 1)       /* push of a 4-byte constant (its bits in b) */                                      \
  X(PUSH_DOUBLE, 1)     /* push.d k */                                                                       \
  X(CONV_V_I, 1)        /* conv of a real variable to int32 */                                               \
  X(CONV_V_B, 1)        /* conv of a real variable to bool */                                                \
  X(PUSH_ELEMENT, 1)    /* push.v of element [index] of local array a (code -7) */                           \
  X(POP_ELEMENT, 1)     /* pop.v.T into element [index] of local array c (code -7); op holds T */            \
  X(LOCAL_INT, 2)       /* push.l a; conv.v.i (a local as an int32 index) */                                 \
  X(ELEMENT_BRANCH, 5)  /* push.l a; conv.v.i; push.v local array c [a]; conv.v.b; bt/bf */                  \
  X(LOCAL_ELEMENT, 3)   /* push.l a; conv.v.i; push.v local array c [a] */                                   \
  X(MOVE_ELEMENT, 8)    /* a LOCAL_ELEMENT op, then a STORE_ELEMENT_LK op: the element stored there (the */  \
                        /* store op keeps its own fields) */                                                 \
  X(STORE_ELEMENT_K, 4) /* push k; push.l a; conv.v.i; pop.v.T into element of local array c; op holds T */  \
  X(STORE_ELEMENT_LK, 5) /* push.l a; push k; op; conv.v.i; pop.v.v into element of local array c: the */   \
                        /* top into c[a op k]; op holds the operator */                                      \
  X(APPEND_LOCAL_K, 4)  /* push.l a; push.s k; add.s.v; pop.v.v a (string b of the table) */                 \
  X(B, 1)               /* b */                                                                              \
  X(BT, 1)              /* bt */                                                                             \
  X(BF, 1)              /* bf */                                                                             \
  X(VV_ADD, 1) X(VV_SUB, 1) X(VV_MUL, 1) /* op.v.v over two reals on the stack */                            \
  VM_FAST_OP_ROW(X, LL_OP, 3)       /* push.l a; push.l b; op.v.v */                                         \
  VM_FAST_OP_ROW(X, LL_OP_STORE, 4) /*   ...; pop c */                                                       \
  VM_FAST_OP_ROW(X, LK_OP, 3)       /* push.l a; push k; op */                                               \
  VM_FAST_OP_ROW(X, LK_OP_STORE, 4) /*   ...; pop c */                                                       \
  X(STEP_BACK, 5)       /* push.l a; push k; op; pop c; b: a loop's step and jump back; op holds */         \
                        /* the operator */                                                                   \
  VM_FAST_CMP_ROW(X, STEP_TEST, 5) /* the same where b goes back to an LK_BRANCH form with bf: its test too */ \
  VM_FAST_CMP_ROW(X, STEP_TEST_BT, 5) /* ... with bt */                                                       \
  X(LL_STEP_BACK, 5)    /* push.l a; push.l b; op.v.v; pop c; b: a loop's step by a local and jump back; op */ \
                        /* holds the operator */                                                             \
  VM_FAST_CMP_ROW(X, LL_STEP_TEST, 5) /* the same where b goes back to an LL_BRANCH form with bf: its test */  \
                                      /* too */                                                               \
  VM_FAST_CMP_ROW(X, LL_STEP_TEST_BT, 5) /* ... with bt */                                                    \
  VM_FAST_OP_ROW(X, K_OP, 2)        /* push k; op (over the top) */                                          \
  VM_FAST_OP_ROW(X, K_OP_STORE, 3)  /*   ...; pop c */                                                       \
  VM_FAST_OP_ROW(X, AK_OP, 3)       /* push.v argument a; push k; op */                                      \
  VM_FAST_OP_PAIRS(X, LLK, 5)       /* push.l a; push.l b; push k; op1; op2.v.v: a op2 (b op1 k) */          \
  VM_FAST_OP_PAIRS(X, LLK_STORE, 6) /*   ...; pop c */                                                       \
  VM_FAST_CMP_ROW(X, LL_BRANCH, 4)  /* push.l a; push.l b; set; bt/bf */                                     \
  VM_FAST_CMP_ROW(X, LK_BRANCH, 4)  /* push.l a; push k; set; bt/bf */                                       \
  VM_FAST_CMP_ROW(X, K_BRANCH, 3)   /* push k; set; bt/bf (over the top) */                                  \
  VM_FAST_CMP_ROW(X, AK_BRANCH, 4)  /* push.v argument a; push k; set; bf */                                 \
  VM_FAST_CMP_ROW(X, AK_BRANCH_BT, 4) /* ... with bt */                                                       \
  VM_FAST_CMP_ROW(X, VV_BRANCH, 2)  /* set.v.v; bt/bf (over two reals on the stack) */                       \
  VM_FAST_CMP_ROW(X, EL_BRANCH, 6)  /* push.l a; conv.v.i; push.v local array c [a]; push.l b; set; bt/bf */ \
  X(RET_V, 1)           /* ret.v */                                                                          \
  X(RET_ARG, 2)         /* push.v argument a of the running call (code -13); ret.v */                        \
  X(CALL_SCRIPT, 1)     /* call.i of a script (p: its record, b: argument count) */                          \
  X(CALL_BUILTIN, 1)    /* call.i of a built-in (a: its index, b: argument count) */                         \
  X(CALL_VALUE, 1)      /* call.v of a function value on the stack (b: argument count) */                    \
  X(LL_CALL_BUILTIN, 3) /* push.l a; push.l b; call.i of built-in c with those two arguments */               \
  X(LL_CALL_BUILTIN_POPZ, 4) /* ...; popz.v (the result dropped) */                                          \
  X(LLL_CALL_BUILTIN, 4) /* push.l a; push.l b; push.l c; call.i of a built-in with those three arguments */   \
  X(LLL_CALL_BUILTIN_POPZ, 5) /* ...; popz.v (the result dropped) */                                         \
  X(ADD_CALL_BUILTIN, 6) /* push.l a; push.l b; push.l c; call.i of a built-in with the last two as its */   \
                         /* arguments; add.v.v; pop.v.v a: the result added to local a */                   \
  X(POPZ_V, 1)          /* popz.v of a plain number */                                                     \
  X(PUSH_GLOBAL, 1)     /* push.v of name a along the global scope chain (code -11, no index) */            \
  X(PUSH_MEMBER, 4)     /* push.s b; conv.s.v; push.l a; push.v member: property b of the object in a */     \
  X(POP_MEMBER, 4)      /* push.s b; conv.s.v; push.l a; pop.v.v member: a plain number into it */           \
  X(PUSH_GLOBAL_MEMBER, 4) /* push.s b; conv.s.v; push.v global a; push.v member: as PUSH_MEMBER */          \
  X(POP_GLOBAL_MEMBER, 4)  /* push.s b; conv.s.v; push.v global a; pop.v.v member: as POP_MEMBER */     \
  X(GLOBAL_METHOD_CALL, 6) /* push.v global a; then a PUSH_GLOBAL_MEMBER op of a; call.v: a method of */   \
                           /* that object called with the arguments on the stack (its ops' memos) */

enum VMFastKind : uint8_t {
#define X(name, step) FAST_##name,
  VM_FAST_KIND_LIST(X)
#undef X
  FAST_KIND_COUNT
};
static_assert(FAST_KIND_COUNT <= 256, "a fast kind fits its byte");

// The instructions each kind stands for.
enum VMFastStep : uint8_t {
#define X(name, step) FAST_STEP_##name = step,
  VM_FAST_KIND_LIST(X)
#undef X
};
inline constexpr uint8_t VM_FastStep[FAST_KIND_COUNT] = {
#define X(name, step) step,
    VM_FAST_KIND_LIST(X)
#undef X
};

// Puts fused handlers in place of the first instruction of each matching
// sequence of a threaded buffer and fills its pre-decoded instructions.
void VM_FuseHandlers(VMBuffer* buffer);
