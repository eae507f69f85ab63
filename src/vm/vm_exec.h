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
//   process.
#pragma once
#include <cstdint>
#include <cstring>

#include "vm/code_entry.h"
#include "vm/vm_buffer.h"
#include "vm/vm_opcodes.h"

struct RValue;
class KXObjectBase;
class CCode;
class VMBuffer;
struct TryHandler;

constexpr uint32_t VM_FRAME_CANARY = 0xAABBCCDD;
constexpr int32_t VM_STACK_SIZE = 32768;

// A frame of a script-to-script call, just below the callee's arguments;
// the base frame of a run (all zero but the canary and callerFramePos) sits
// below the run's arguments. Error reports, the debugger's view and try
// handlers walk frames through callerFramePos.
struct VMCallFrame {
  uint32_t canary;
  int32_t savedPC;          // the caller's resume offset
  int32_t savedArgCount;
  int32_t callerFramePos;   // distance from the stack's high end, -1 for none
  int32_t savedLocalsGiven;
  int32_t callerArgsPos;    // distance from the stack's high end
  int32_t resumeIndex;      // the caller's instruction index at savedPC
  int16_t argShift;         // bytes the arguments were moved down to align them
  int16_t profiled;         // the call opened a profiler sample, which the return closes
  KXObjectBase* savedSelf;
  KXObjectBase* savedOther;
  // The caller's code entry, which gives its buffer, line table, source and
  // name; null in the base frame of a run.
  CCode* savedCode;
  TryHandler* tryHandlers;
  KXObjectBase* savedLocals;
};
static_assert(sizeof(VMCallFrame) % 8 == 0, "frames keep the stack 8-byte aligned");

struct VMExecState {
  VMExecState* pNext;
  VMExecState* pPrev;
  uint8_t* pStack;
  int32_t localsGiven;  // 1: supplied or none wanted; 0: made here, freed here
  KXObjectBase* pLocals;
  KXObjectBase* pSelf;
  KXObjectBase* pOther;
  CCode* pCCode;        // the running code entry
  VMBuffer* pBuffer;    // its buffer, threaded (null for an entry without one)
  RValue* pArgs;
  int32_t argCount;
  VMCallFrame* pFrame;
  int32_t stackSize;
  uint8_t* pStackEnd;   // pStack + stackSize: stack positions are distances from it
  int32_t pc;
  int32_t index;
  int32_t callDepth;
  int32_t curOffset;
  bool debugLoop;  // run by VM_RunDebug
  bool stopNow;    // a break word was synthesised for this instruction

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

// Runs a code entry; the result receives the value left on the stack.
void VM_ExecCode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                 KXObjectBase* locals, int argc, RValue* args, KXObjectBase* argumentsObject);
void VM_Run(VMExecState* state, RValue* result);
void VM_RunDebug(VMExecState* state, RValue* result);
uint8_t* VM_PopFrame(uint8_t* top, VMExecState* state);
uint8_t* VM_GrowStack(uint8_t* top, VMExecState* state);
bool VM_HasTryHandler();
void VM_Init();
// The same run in the order the code entries call it (self, other, code).
bool VM_ExecCode(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, KXObjectBase* locals,
                 int argc, RValue* args);
// Whether a run is active (code is executing).
bool VM_IsRunActive();
// The argument block of the running code.
int VM_CurrentArgCount();
RValue* VM_CurrentArgs();
// A code buffer over code bytes that it does not own (the loaded game's
// image, the debug image), and its deletion.
VMBuffer* VMBuffer_Create(const uint8_t* code, int32_t size, int32_t localsCount, int32_t argumentWord);
void VMBuffer_Delete(VMBuffer* buffer);

// Stack-position helpers (distances from the high end of the block).
inline int32_t VM_StackPos(const VMExecState* s, const void* p) {
  return int32_t(s->pStackEnd - static_cast<const uint8_t*>(p));
}
inline uint8_t* VM_StackAt(const VMExecState* s, int32_t pos) { return s->pStackEnd - pos; }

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
