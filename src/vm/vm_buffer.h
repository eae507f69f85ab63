// VMBuffer: one code entry's bytecode with its threaded handler array.
//
// Threading (PrepareHandlers) turns the block of instruction words once into
// an array of handler addresses, one per instruction plus one spare, and a
// pc-to-index map (one entry per 32-bit word of code), so the execution loop
// dispatches each instruction by one indexed call. A buffer owns its code
// bytes (an allocator block) unless it was made over bytes that belong to
// someone else (VMBuffer_Create: the loaded game's image, the debug image).
#pragma once
#include <cstdint>
#include <memory>

#include "value/code_variable.h"
#include "vm/code_facts.h"
#include "vm/code_function.h"
#include "vm/vm_opcodes.h"

class CCode;

// A pre-decoded instruction for the run loop's inline forms (see
// vm_fused.h): the operands that the fused and simple handlers would decode
// from the code bytes, decoded once at threading. Every instruction of a
// threaded buffer has one (kind FAST_NONE when no inline form applies), as
// have the end of the code and the bad-target entry behind it. The op after
// one is VM_FastStep[kind] entries on.
struct VMFastOp {
  uint8_t kind;        // VMFastKind
  uint8_t op;          // operand type of element stores; inner operator of three-operand forms (with
                       // `selfStep` 1 on a pushing one: the operator of the constant after it); where a
                       // fused call of locals remembers the built-in's answering form 2, its in-place
                       // form 1 (else its direct form)
  uint8_t branchTrue;  // for compare-and-branch: 1 for bt, 0 for bf
  uint8_t selfStep;    // step-and-test forms: 1 when the step adds k to a and stores it there, and the
                       // test reads a (decided at threading); fused calls of locals whose result is
                       // dropped or added: 1 when the call is the whole body of a loop that such a form
                       // closes (the op after it, whose test leads back to it); a pushing three-operand
                       // form: 1 when the op after it takes its result with a constant into local c
  int32_t a;           // first local slot, argument or variable id
  int32_t b;           // second local slot, constant bits, argument count or string index
  int32_t c;           // stored local slot or variable id
  union {
    double k;          // the constant operand
    void* p;           // the callee's script of a script call
    CodeVariableMemo member;  // the member forms' name id, found on first use
    BuiltinDirectHandler direct;  // the fused built-in calls' direct form, as last found (null: none)
    BuiltinInPlaceHandler inPlace;  // or their in-place form (`op` 1)
    BuiltinAnswerHandler answer;    // or their answering form (`op` 2); call.v: that of `routine`
    uint64_t layout;   // a layout cache's object stamp (0: empty; see `cell`); GLOBAL_METHOD_CALL: the
                       // stamp of the function last called that has no bound arguments
  };
  union {
    const VMFastOp* target;  // the branch target's op
    double k2;               // the constant of the op after a pushing three-operand form (`selfStep` 1)
    uint32_t directGeneration;  // the built-in table's generation when `direct` was found (0: never)
    BuiltinFunctionHandler routine;  // call.v: the routine last called, whose answering form is `answer`
    CCode* plainCallee;      // a script call: the script's code when it takes no locals object and declares
                             // no more arguments than the call passes (settled at threading), else null
    int32_t slots[2];        // the variable and member forms' remembered map positions (PeekSlotAt)
    struct {
      int32_t index;   // the index the op last stored at
      int32_t stride;  // the step from the store before that one
    } lastStore;       // element stores of a constant (prefetch hints)
    RValue* cell;      // a layout cache's cell: the object whose stamp is `layout` holds it. The member
                       // forms keep two in ops that have no form of their own: the op after the
                       // form's first (conv.s.v) the member's, the op three after it (push.v or
                       // pop.v.v of the member) that of the name along the global scope chain
  };
  int32_t at;              // byte offset of the op's first instruction
  int32_t index;           // its instruction index
};

class VMBuffer {
 public:
  VMBuffer() = default;
  virtual ~VMBuffer();
  VMBuffer(const VMBuffer&) = delete;
  VMBuffer& operator=(const VMBuffer&) = delete;

  // Threads the buffer once; later calls return at once.
  void PrepareHandlers();

  int32_t m_size = 0;           // code size in bytes
  int32_t m_numLocalVars = 0;   // the code entry's local-variable count
  int32_t m_numArguments = 0;   // the code entry's argument-count word
  uint8_t* m_pBuffer = nullptr;  // the code bytes
  bool m_ownsBuffer = true;      // false: m_pBuffer belongs to someone else
  VMInstructionHandler* m_pHandlers = nullptr;  // one per instruction + 1, or null
  int32_t* m_pPCToIndex = nullptr;              // one per code word + 1, or null
  int32_t m_numInstructions = 0;
  VMFastOp* m_pFast = nullptr;  // one per instruction + 2, or null
  // What the check of the code found (null for code that was not checked:
  // tests of the interpreter alone).
  std::shared_ptr<const VMCodeFacts> m_facts;
};

// A buffer that is written: appends 32-bit words, doubling its capacity when
// a write does not fit. Its bytes are an allocator block it owns.
class VMWriteBuffer : public VMBuffer {
 public:
  explicit VMWriteBuffer(int32_t capacity);
  void Write(uint32_t word);
  void WriteBytes(const void* bytes, int32_t count);

  int32_t m_capacity = 0;
  int32_t m_writePos = 0;
};
