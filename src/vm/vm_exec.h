// The execution loop, the value stack and call frames.
//
// A run (VM_ExecCode) takes a 32 KB value stack from a pool, builds its
// VMExecState and a base call frame, and drives the instruction handlers
// until the code ends. Script-to-script calls push a VMCallFrame on the same
// stack; VM_PopFrame undoes them. Runs nest (a built-in may start another
// run) and form a chain through their state records.
//
// Value stack invariants:
// - it grows towards lower addresses in the slot sizes of the bytecode
//   contract (d and l 8 bytes, i, f, b and s 4, v 16); "top" is the lowest
//   used address;
// - slots are only 4-byte aligned, so values on the stack are read and
//   written through VM_LoadValue / VM_StoreValue (memcpy), never through a
//   typed RValue pointer, except argument blocks, which calls keep 8-byte
//   aligned so that built-ins and scripts receive ordinary RValue arrays;
// - positions that must survive a move of the block (frames, argument
//   blocks, try handlers) are byte distances from the block's high end;
// - every frame starts with the canary 0xAABBCCDD; a mismatch stops the
//   process;
// - the running code's values lie between the top and its floor, a band of
//   VM_STACK_BAND bytes below its frame whose every word reads as undefined
//   (VM_StackFloor): an instruction that takes a fixed amount of at most
//   the band's size and finds fewer values reads the band, never the frame,
//   and the next instruction finds the top above the floor and raises
//   "stack underflow"; instructions that take more check themselves;
// - below the top at least VM_STACK_SLACK bytes stay free before an
//   instruction runs (the stack grows when they do not), so every
//   instruction may push its fixed amount; pushes and pops whose size the
//   code gives (argument counts, dup, exchange, with-records) are checked
//   against the block and the floor themselves.
#pragma once
#include <cstdint>
#include <cstring>

#include "value/arg_block.h"
#include "value/rvalue.h"
#include "vm/code_entry.h"
#include "vm/vm_buffer.h"
#include "vm/vm_opcodes.h"

class KXObjectBase;
class CCode;
class VMBuffer;
struct TryStatements;

constexpr uint32_t VM_FRAME_CANARY = 0xAABBCCDD;
constexpr int32_t VM_STACK_SIZE = 32768;
constexpr int32_t VM_STACK_SLACK = 1024;
// Handlers that may take more than the band checks so themselves.
constexpr int32_t VM_STACK_BAND = 32;
// The value stacks of all active runs together never grow past this
// ("stack overflow"). It bounds how deep scripts may call one another and
// so what a runaway recursion takes before it is stopped: a call takes at
// least its frame and band (104 bytes) plus 16 bytes an argument, so a
// script calling itself with no arguments ends some 80,000 calls deep, one
// with four arguments some 50,000 deep (docs/architecture.md).
constexpr int64_t VM_STACK_BUDGET = int64_t(8) << 20;
// Runs nested in one another (a built-in that runs code, itself run by code
// a built-in runs, ...) never go deeper than this ("stack overflow"): each
// level takes the native stack, which must not run out first.
constexpr int32_t VM_MAX_NESTED_RUNS = 256;

// What the end of a call must do besides taking the caller's state back
// (VMCallFrame::leave): a call whose frame has none of these ends without a
// call (vm/vm_frame.h).
enum : uint16_t {
  VM_FRAME_PROFILED = 1,  // the call opened a profiler sample, which the return closes
  VM_FRAME_LOCALS = 2,    // a locals object was given to the call or made for it (the run's localsGiven
                          // tells which), which changed the run's localsGiven
  VM_FRAME_TRY = 4,       // try handlers were set in the frame
  VM_FRAME_SIDE = 8,      // side records (with-statements, element cells) were made in the frame
  VM_FRAME_SELF = 16,     // the code's self or other changed: savedSelf and savedOther hold the caller's
};

// A frame of a script-to-script call, just below the callee's arguments
// (the running code's arguments always start right above its frame); the
// base frame of a run (all zero but the canary) sits below the run's
// arguments. Error reports, the debugger's view and try handlers walk frames
// through callerFrame. The links point into the run's stack: a stack that
// moves to a larger block rebases them (VM_GrowStack).
//
// A script call leaves self and other as they are, so the frame keeps them
// only once the called code changes them (a with-statement, a method's
// bound self: VM_FrameSelfChanges); until then the caller's are the
// callee's own.
struct VMCallFrame {
  uint32_t canary;
  int32_t savedArgCount;
  int32_t savedLocalsGiven;
  int16_t argShift;         // bytes the arguments were moved down to align them
  uint16_t leave;           // VM_FRAME_* bits
  VMCallFrame* callerFrame; // null in the base frame
  KXObjectBase* savedSelf;  // with VM_FRAME_SELF only
  KXObjectBase* savedOther; // with VM_FRAME_SELF only
  // The caller's code entry, which gives its buffer, line table, source and
  // name; null in the base frame of a run.
  CCode* savedCode;
  TryStatements* tries;  // made by the frame's first try hook
  KXObjectBase* savedLocals;
  // The caller's pre-decoded instruction where it resumes: its offset and
  // instruction index are the caller's resume position (a call always runs
  // from a threaded buffer, which has them). Null in the base frame of a run.
  const VMFastOp* resumeOp;
};
static_assert(sizeof(VMCallFrame) % 8 == 0, "frames keep the stack 8-byte aligned");

struct VMExecState {
  VMExecState* pNext;
  VMExecState* pPrev;
  uint8_t* pStack;
  int32_t localsGiven;  // 1: supplied; 0: made here, freed here (says nothing while pLocals is null)
  KXObjectBase* pLocals;
  KXObjectBase* pSelf;
  KXObjectBase* pOther;
  CCode* pCCode;        // the running code entry
  VMBuffer* pBuffer;    // its buffer, threaded (null for an entry without one)
  VMCallFrame* pFrame;
  int32_t stackSize;
  uint8_t* pStackEnd;   // pStack + stackSize: stack positions are distances from it
  uint8_t* pStackLow;   // pStack + VM_STACK_SLACK: a top below it must grow first
  int32_t pc;
  int32_t index;
  int32_t callDepth;
  int32_t curOffset;
  // The stack top before the instruction at curOffset ran, set with it
  // wherever an instruction may raise, and read (then cleared) only by the
  // unwinding that such a raise starts (vm/vm_unwind); null when unknown.
  uint8_t* opTop;
  bool debugLoop;  // run by VM_RunDebug
  bool stopNow;    // a break word was synthesised for this instruction
  // The run was ended before its code ended (VM_EndRunEarly): by an error
  // while errors were quiet, or by a throw that no handler took and whose
  // report raised nothing. Its frames stand where they were left (callDepth
  // reads 0 so that the loops end), and the stack holds no result.
  bool endedEarly;
  // A throw went past the run on its way to a handler further out (or to
  // the unhandled report) and left the calls of the runs it passed: the
  // block the run was given its arguments from may be gone, so the run
  // hands its caller nothing back (vm/exception_dispatch).
  bool leftByThrow;
  // The run keeps its exceptions to itself: a throw that none of its own
  // handlers takes goes no further out (the debugger's watches and
  // conditions, whose code is no part of the run they stop in).
  bool ownExceptions;
  // The argument block and count of the run this one was started from, as
  // its end gives them back (a throw that leaves that run's calls on its
  // way to an outer handler changes them, vm/exception_dispatch).
  RValue* outerArgs;
  int32_t outerArgCount;

  // The running code's arguments, right above its frame.
  RValue* Args() const { return reinterpret_cast<RValue*>(pFrame + 1); }
  // What the running code entry and its buffer give.
  const char* Name() const { return pCCode ? pCCode->m_pName : nullptr; }
  VMBuffer* LineTable() const { return pCCode ? pCCode->m_pLineTable : nullptr; }
  const char* Source() const { return pCCode ? pCCode->m_pVMSource : nullptr; }
  const uint8_t* Code() const { return pBuffer ? pBuffer->m_pBuffer : nullptr; }
  int32_t CodeSize() const { return pBuffer ? pBuffer->m_size : 0; }
  VMInstructionHandler* Handlers() const { return pBuffer ? pBuffer->m_pHandlers : nullptr; }
  const int32_t* PCToIndex() const { return pBuffer ? pBuffer->m_pPCToIndex : nullptr; }
};

// Interpreter module state (main thread only).
struct VMModuleState {
  VMExecState* currentRun = nullptr;
  RValue* args = nullptr;
  int32_t argCount = 0;
  uint32_t branchCount = 0;
  void (*processMessages)() = nullptr;  // the message pump; RunnerProcessMessages when null
  int32_t debugPollCount = 0;
  const void* currentBuiltin = nullptr;  // BuiltinFunctionEntry* while a built-in runs
  // The stack top before the running built-in's arguments were pushed (a
  // try handler resumes there).
  uint8_t* builtinArgsTop = nullptr;
  bool traceScripts = false;  // "-trace": names of code entries and script calls
  bool traceVM = false;       // disassembly of each code entry as it starts
  bool newerRuntime = false;      // game header word 11 >= 2
  bool ignoreBadRefs = false;     // debug_event "VMBadRefsIgnore"
  bool alwaysDebugLoop = false;   // run every run in the checking loop (tests)
  int32_t runDepth = 0;  // runs active, the current one and those it is nested in
  int64_t stackBytes = 0;  // bytes of the value stacks of the active runs (VM_STACK_BUDGET)
};
extern VMModuleState g_VM;

// ---- stack value access (slots are only 4-byte aligned) ----
template <class T>
inline T VM_Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline void VM_Store(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}

// Runs a code entry; the result receives the value left on the stack. The
// run takes counted copies of the block's arguments and, as it ends, hands
// back into the block the values its code stored into them (not after a
// throw passed it: value/arg_block.h).
// Given locals stay the caller's, unless handed over: then they are the
// run's, made for this call, and the run frees them at its end as a script
// call's own locals are, unless a closure made in the run keeps them. A run
// with its own exceptions hands no throw to the runs it is nested in: one
// that its own handlers do not take is unhandled there.
void VM_ExecCode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                 KXObjectBase* locals, ArgBlock& args, KXObjectBase* argumentsObject,
                 bool localsHandedOver = false, bool ownExceptions = false);
// The same with a block made for the call (released as the call ends).
inline void VM_ExecCode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                        KXObjectBase* locals, ArgBlock&& args, KXObjectBase* argumentsObject,
                        bool localsHandedOver = false, bool ownExceptions = false) {
  VM_ExecCode(code, self, other, result, locals, args, argumentsObject, localsHandedOver, ownExceptions);
}
void VM_Run(VMExecState* state, RValue* result);
void VM_RunDebug(VMExecState* state, RValue* result);
uint8_t* VM_PopFrame(uint8_t* top, VMExecState* state);
// The top moved with the stack once it has the slack free below it; null
// after "stack overflow" (errors quiet): nothing may then be pushed.
[[nodiscard]] uint8_t* VM_GrowStack(uint8_t* top, VMExecState* state);
bool VM_HasTryHandler();
void VM_Init();
// The same run in the order the code entries call it (self, other, code).
bool VM_ExecCode(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, KXObjectBase* locals,
                 ArgBlock& args);
// Whether a run is active (code is executing).
bool VM_IsRunActive();
// The argument block of the running code, for reading and storing into its
// arguments (argumentN, argument_count).
int VM_CurrentArgCount();
RValue* VM_CurrentArgs();

// The interpreter's side of argument blocks.
struct ArgBlockRun {
  // The running code's own arguments as a block (none outside every run):
  // an event its code starts runs with copies of them and hands its stores
  // back into them; they stay the run's.
  static ArgBlock RunningCode() { return ArgBlock(ArgBlock::Borrowed{}, g_VM.args, g_VM.argCount); }
  static RValue* Values(ArgBlock& block) { return block.m_values; }
};
// A code buffer over code bytes that it does not own (the loaded game's
// image, the debug image), and its deletion.
VMBuffer* VMBuffer_Create(const uint8_t* code, int32_t size, int32_t localsCount, int32_t argumentWord);
void VMBuffer_Delete(VMBuffer* buffer);

// The caller's resume offset that a call's frame keeps.
inline int32_t VM_FrameResumePC(const VMCallFrame* f) { return f->resumeOp->at; }

// The running code of the frame is about to change its self or other: the
// ones it has had since its call, `self` and `other`, are the caller's,
// kept in the frame (once: later changes leave them).
inline void VM_FrameSelfChanges(VMCallFrame* f, KXObjectBase* self, KXObjectBase* other) {
  if (f->leave & VM_FRAME_SELF) return;
  f->savedSelf = self;
  f->savedOther = other;
  f->leave |= VM_FRAME_SELF;
}

// Walking frames from the newest: given the self and other of the code
// running in frame f, the caller's at its call.
inline void VM_FrameCallerSelf(const VMCallFrame* f, KXObjectBase*& self, KXObjectBase*& other) {
  if (!(f->leave & VM_FRAME_SELF)) return;
  self = f->savedSelf;
  other = f->savedOther;
}

// Stack-position helpers (distances from the high end of the block).
inline int32_t VM_StackPos(const VMExecState* s, const void* p) {
  return int32_t(s->pStackEnd - static_cast<const uint8_t*>(p));
}
inline uint8_t* VM_StackAt(const VMExecState* s, int32_t pos) { return s->pStackEnd - pos; }

// The address above the running code's values: its frame less the band.
inline uint8_t* VM_StackFloor(const VMExecState* s) {
  return reinterpret_cast<uint8_t*>(s->pFrame) - VM_STACK_BAND;
}

// Whether the instruction at `at` of the running code takes an instance code
// or with-target that the code computes: the check took it for one that
// takes no target (vm/code_facts.h).
inline bool VM_ComputedCodeAt(const VMExecState* s, const void* at) {
  const VMBuffer* b = s->pBuffer;
  return b && b->m_facts && !b->m_facts->computedCodes.empty() &&
         b->m_facts->ComputedCodeAt(int32_t(static_cast<const uint8_t*>(at) - b->m_pBuffer));
}

// Whether the running code's values at the top hold `bytes` bytes.
inline bool VM_StackHolds(const VMExecState* s, const uint8_t* top, int64_t bytes) {
  return bytes >= 0 && bytes <= VM_StackFloor(s) - top;
}
// Raises "stack underflow" (an instruction takes more than its code pushed).
void VM_StackUnderflow(VMExecState* s);
// Makes room for `bytes` below the top plus the slack, growing the stack
// when needed (top follows a move). False after "stack overflow" was raised
// (errors quiet): nothing may then be pushed.
[[nodiscard]] bool VM_ReserveStack(uint8_t*& top, VMExecState* s, int64_t bytes);
// Before an instruction runs: the top must not lie above the floor (else
// "stack underflow") and the slack must be free (else the stack grows).
// Returns the top (moved with the stack), or null after an error that
// errors-quiet mode returned from: the instruction must not run.
uint8_t* VM_StackReady(uint8_t* top, VMExecState* s);
// Fills the band below a frame with words that each read as KIND_UNDEFINED:
// a value read at any 4-byte position whose kind word lies in the band is
// undefined, so the run loop's inline forms, which take plain numbers only,
// never take it (whole 16-byte stores).
inline void VM_FillBand(uint8_t* frame) {
  typedef uint32_t Quad __attribute__((vector_size(16)));
  const Quad undefined = {KIND_UNDEFINED, KIND_UNDEFINED, KIND_UNDEFINED, KIND_UNDEFINED};
  for (int i = 1; i <= VM_STACK_BAND / 16; ++i) std::memcpy(frame - 16 * i, &undefined, 16);
}

// Ends the run at the next test of its loop, giving no result (its frames
// are given back when VM_ExecCode closes it).
void VM_EndRunEarly(VMExecState* s);

// Sets pc to a byte offset of the running code and the instruction index to
// the instruction there; a target outside the code ends the code.
void VM_JumpTo(VMExecState* state, int32_t target);

// Releases a value held in a 16-byte stack slot, leaving it undefined.
void VM_FreeStackValue(uint8_t* slot);

// The entry after the last instruction of a threaded buffer: the run's
// loop stops when it comes next.
uint8_t* VM_EndOfCode(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
// Handlers used by threading for words that cannot run.
uint8_t* VM_InvalidTarget(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
uint8_t* VM_TruncatedInstruction(uint32_t, uint8_t*, const uint32_t*, VMExecState*);
