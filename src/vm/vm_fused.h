// Fused handlers and pre-decoded instructions for common sequences (see
// vm_fused.cpp).
#pragma once
#include <cstdint>

class VMBuffer;
struct VMExecState;
struct VMFastOp;
struct RValue;

// Kinds of pre-decoded instructions the run loop executes inline when the
// operands are plain reals; every other case calls the instruction's handler.
enum VMFastKind : uint8_t {
  FAST_NONE = 0,
  FAST_PUSH_LOCAL,      // push.l a
  FAST_POP_LOCAL,       // pop.v.v c (local, no index)
  FAST_B,               // b
  FAST_BT,              // bt
  FAST_BF,              // bf
  FAST_VV_OP,           // op.v.v over two reals
  FAST_LL_OP,           // push.l a; push.l b; op.v.v
  FAST_LL_OP_STORE,     //   ...; pop c
  FAST_LK_OP,           // push.l a; push k; op
  FAST_LK_OP_STORE,     //   ...; pop c
  FAST_K_OP,            // push k; op (over the top)
  FAST_LL_BRANCH,       // push.l a; push.l b; set; bt/bf
  FAST_LK_BRANCH,       // push.l a; push k; set; bt/bf
  FAST_K_BRANCH,        // push k; set; bt/bf (over the top)
  FAST_PUSH_ARG,        // push.v of argument a of the running call (code -13)
  FAST_AK_OP,           // push.v argument a; push k; op
  FAST_AK_BRANCH,       // push.v argument a; push k; set; bt/bf
  FAST_PUSH_WORD,       // push of a 4-byte constant (k holds its bits in b)
  FAST_PUSH_DOUBLE,     // push.d k
  FAST_CONV_V_I,        // conv of a real variable to int32
  FAST_CONV_V_B,        // conv of a real variable to bool
  FAST_PUSH_ELEMENT,    // push.v of element [index] of local array a (code -7)
  FAST_POP_ELEMENT,     // pop.v.T into element [index] of local array c (code -7); op holds T
  FAST_PUSH_SELF,       // push.v of self's script variable a + 100000 (no index)
  FAST_POP_SELF,        // pop.v.v into self's script variable c + 100000 (no index)
  FAST_LLK_OP,          // push.l a; push.l b; push k; op1 (b op1 k); op2.v.v (a op2 ...)
  FAST_LLK_OP_STORE,    //   ...; pop c
  FAST_K_OP_STORE,      // push k; op; pop c (over the top)
  FAST_LOCAL_INT,       // push.l a; conv.v.i (a local as an int32 index)
  FAST_ELEMENT_BRANCH,  // push.l a; conv.v.i; push.v local array c [a]; conv.v.b; bt/bf
  FAST_STORE_ELEMENT_K, // push k; push.l a; conv.v.i; pop.v.T into element of local array c
  // the forms the run loop itself runs stay last (it tests kind < FAST_RET_V)
  FAST_RET_V,           // ret.v from a script call; run by the loop
  FAST_CALL_SCRIPT,     // call.i of a script (p: its record, b: argument count); run by the loop
};

// Puts fused handlers in place of the first instruction of each matching
// sequence of a threaded buffer and fills its pre-decoded instructions.
void VM_FuseHandlers(VMBuffer* buffer);

