#include "value/js_conversions.h"
#include "vm/vm_exec.h"

#include <chrono>
#include <cstdlib>

#include "base/console.h"
#include "base/memory_manager.h"
#include "value/arg_conversion.h"
#include "value/script_exception.h"
#include "vm/vm_buffer.h"
#include "vm/vm_call.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_debug.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_error.h"
#include "vm/vm_extended.h"
#include "vm/vm_frame.h"
#include "vm/vm_strings.h"
#include "vm/vm_unwind.h"
#include "vm/vm_value.h"

VMModuleState g_VM;
VMDebugRequest g_VMDebug;

namespace {
// The pool of 32 KB value stacks: blocks of about 1 MB cut into 31 aligned
// items, never returned to the system. A block is not filled: a run writes
// every slot before it reads it, so only the pages runs reach are touched.
constexpr size_t kPoolBlockSize = 1081352;
constexpr int kPoolItemsPerBlock = 31;

struct VMStackPool {
  void* freeList = nullptr;
  uint8_t** blocks = nullptr;
  int blockCount = 0;
  int freeCount = 0;
  int usedCount = 0;

  void Grow() {
    uint8_t* block = static_cast<uint8_t*>(
        MemoryManager::Alloc(kPoolBlockSize, "Files\\Code\\VM_Exec", __LINE__, false));
    blocks = static_cast<uint8_t**>(KX_REALLOC(blocks, sizeof(uint8_t*) * size_t(blockCount + 1)));
    blocks[blockCount++] = block;
    uintptr_t first = (reinterpret_cast<uintptr_t>(block) + 8 + VM_STACK_SIZE) &
                      ~uintptr_t(VM_STACK_SIZE - 1);
    for (int i = kPoolItemsPerBlock - 1; i >= 0; --i) {
      void* item = reinterpret_cast<void*>(first + uintptr_t(i) * VM_STACK_SIZE);
      *static_cast<void**>(item) = freeList;
      freeList = item;
      ++freeCount;
    }
  }
  uint8_t* Take() {
    if (!freeList) Grow();
    void* item = freeList;
    freeList = *static_cast<void**>(item);
    --freeCount;
    ++usedCount;
    return static_cast<uint8_t*>(item);
  }
  // True when the address is one of the pool's items (then it is kept).
  bool Give(uint8_t* p) {
    for (int i = 0; i < blockCount; ++i) {
      if (p >= blocks[i] + 8 && p < blocks[i] + 8 + (1u << 20)) {
        *reinterpret_cast<void**>(p) = freeList;
        freeList = p;
        ++freeCount;
        --usedCount;
        return true;
      }
    }
    return false;
  }
};
VMStackPool g_StackPool;

void ReleaseStack(uint8_t* stack) {
  if (!g_StackPool.Give(stack)) KX_FREE(stack);
}

}  // namespace

void VM_FinishRun(VMExecState* s, RValue* result, uint8_t* top, int32_t savedArgCount, bool freeLocals) {
  g_VM.argCount = savedArgCount;
  // A run hands its caller the value on its top only where its own code
  // ended (a return; running off the end with a value on top), the top then
  // being what the code was checked to leave there; an exit leaves nothing
  // (its top is the floor), and the caller's result stays as it was. A run
  // ended early, or ended because
  // its exception resumes at a try handler of an outer run, stands wherever
  // the raise or the throw left it, with its frames still open (VM_ExecCode
  // gives them back): it gives no result.
  if (s->endedEarly || g_ScriptException.resuming) return;
  if (result && VM_StackHolds(s, top, 16)) {
    RValue_Free(result);
    std::memcpy(static_cast<void*>(result), top, 16);
  }
  if (freeLocals && s->localsGiven == 0 && s->pLocals) {
    VM_FreeRunLocals(s->pLocals);
    s->pLocals = nullptr;
  }
}

void VM_Init() {
  VM_Strings_Free();  // holders of a previous game's strings
  std::memset(g_VMBreakpoints, 0, sizeof g_VMBreakpoints);
  for (auto& b : g_VMBreakpoints) b.address = reinterpret_cast<uint32_t*>(intptr_t(-1));
  g_VM.debugPollCount = 0;
}

void VM_EndRunEarly(VMExecState* s) {
  s->pc = s->CodeSize();
  s->index = s->PCToIndex() ? s->PCToIndex()[s->CodeSize() >> 2] : 0;
  s->callDepth = 0;
  s->endedEarly = true;
}

void VM_JumpTo(VMExecState* s, int32_t target) {
  if (target < 0 || target > s->CodeSize() || (target & 3)) {
    VM_ExecError(s, "invalid branch target %d", int(target));
    return;
  }
  s->pc = target;
  s->index = s->PCToIndex() ? s->PCToIndex()[target >> 2] : 0;
}

void VM_FreeStackValue(uint8_t* slot) {
  RValue v = VM_LoadValue(slot);
  RValue_Free(&v);
  VM_StoreValue(slot, v);
}

uint8_t* VM_InvalidTarget(uint32_t, uint8_t* top, const uint32_t*, VMExecState* s) {
  VM_ExecError(s, "invalid branch target %d", int(s->curOffset));
  return top;
}

uint8_t* VM_EndOfCode(uint32_t, uint8_t* top, const uint32_t*, VMExecState*) { return top; }

uint8_t* VM_TruncatedInstruction(uint32_t, uint8_t* top, const uint32_t*, VMExecState* s) {
  VM_ExecError(s, "truncated instruction at %d", int(s->curOffset));
  return top;
}

namespace {
// A run's arguments are its own counted copies of the values it was given
// (an owned pointer stays its holder's): what the run stores into one
// releases its own copy, never the caller's value, which the caller (or a
// throw leaving the caller's call) releases in its turn.
void TakeArguments(RValue* block, const RValue* args, int argc) {
  for (int i = 0; i < argc; ++i) {
    RValue_Copy(&block[i], &args[i]);
    if (block[i].Kind() == KIND_PTR) block[i].flags &= ~FLAG_OWNED;
  }
}

// The caller's arguments receive the values the run replaced; everything
// else the block holds is the run's and released. Nothing goes back when a
// throw passed the run: the calls it left may have released the caller's
// block. The block is found from the high end: a grown stack has moved it.
void HandBackArguments(const VMExecState* s, ArgBlock& given, int n) {
  RValue* block = reinterpret_cast<RValue*>(s->pStackEnd - 16 - 16 * size_t(n));
  RValue* args = ArgBlockRun::Values(given);
  const int back = s->leftByThrow ? 0 : given.Count();
  for (int i = 0; i < n; ++i) {
    if (i < back && (block[i].kind != args[i].kind || block[i].v64 != args[i].v64)) {
      RValue_Free(&args[i]);
      std::memcpy(static_cast<void*>(&args[i]), &block[i], sizeof(RValue));
    } else {
      RValue_Free(&block[i]);
    }
  }
}
}  // namespace

void VM_ExecCode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                 KXObjectBase* locals, ArgBlock& args, KXObjectBase* argumentsObject,
                 bool localsHandedOver, bool ownExceptions) {
  if (!code) return;
  const int argc = args.Count();
  if (g_VM.traceScripts) ErrorConsole->Output("script = %s\n", code->m_pName ? code->m_pName : "");
  if (g_VM.traceVM && code->m_pVM) VM_Disassemble(code->m_pName, code->m_pVM, ErrorConsole);

  // Built-ins of this run reset the scratch arena back to here only: the
  // texts of a native caller (a built-in running a callback) stay valid.
  ScratchScope scratch;
  // Conversions inside the run are its own, never those of the built-in
  // that started it (value/arg_conversion.h).
  const BuiltinCallFrameBarrier notTheCallers;
  const int n = argc > code->m_argumentCount ? argc : code->m_argumentCount;
  // The arguments, the base frame, its band and the slack fit the pool's
  // block unless the code declares very many arguments: then a larger block.
  const int64_t needed = 16 + 16 * int64_t(n) + int64_t(sizeof(VMCallFrame)) + VM_STACK_BAND + VM_STACK_SLACK;
  const int64_t size = (needed + VM_STACK_SIZE - 1) / VM_STACK_SIZE * VM_STACK_SIZE;
  if (size > VM_STACK_BUDGET - g_VM.stackBytes) {
    VM_Error("stack overflow");
    return;
  }
  if (g_VM.runDepth >= VM_MAX_NESTED_RUNS) {
    VM_Error("stack overflow");
    return;
  }
  struct Nesting {
    Nesting() { ++g_VM.runDepth; }
    ~Nesting() { --g_VM.runDepth; }
  } nesting;
  VMExecState s{};
  if (size == VM_STACK_SIZE) {
    s.pStack = g_StackPool.Take();
    s.stackSize = VM_STACK_SIZE;
  } else {
    s.stackSize = int32_t(size);
    s.pStack = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(s.stackSize), "Files\\Code\\VM_Exec", __LINE__, false));
  }
  g_VM.stackBytes += s.stackSize;
  s.pStackEnd = s.pStack + s.stackSize;
  s.pStackLow = s.pStack + VM_STACK_SLACK;

  RValue* block = reinterpret_cast<RValue*>(s.pStackEnd - 16 - 16 * size_t(n));
  TakeArguments(block, args.Values(), argc);
  for (int i = argc; i < n; ++i) block[i] = RValue_OfKind(KIND_UNDEFINED);

  s.outerArgs = g_VM.args;
  s.outerArgCount = g_VM.argCount;
  g_VM.args = block;
  g_VM.argCount = n;
  const ArrayOwner savedOwner = ArrayOwner_Current();
  ArrayOwner_Current() = ArrayOwner(reinterpret_cast<intptr_t>(self));

  VMCallFrame* base = reinterpret_cast<VMCallFrame*>(block) - 1;
  std::memset(static_cast<void*>(base), 0, sizeof *base);
  base->canary = VM_FRAME_CANARY;
  VM_FillBand(reinterpret_cast<uint8_t*>(base));

  s.pSelf = self;
  s.pOther = other;
  s.pCCode = code;
  s.pFrame = base;
  s.pc = code->m_startOffset;
  s.callDepth = 0;
  s.ownExceptions = ownExceptions;

  VMExecState* prev = g_VM.currentRun;
  if (prev) prev->pNext = &s;
  s.pPrev = prev;
  g_VM.currentRun = &s;

  VM_TakeCode(&s, code);

  if (locals) {
    s.pLocals = locals;
    s.localsGiven = localsHandedOver ? 0 : 1;
  } else {
    // Sized by the game's local count, and never below the entry's own count.
    const int games = Code_Variable_LocalCount();
    s.pLocals = VM_CreateLocalsObject(games > code->m_localsCount ? games : code->m_localsCount);
    s.localsGiven = 0;
  }
  if (g_JSObjectModel.enabled && s.pLocals) VM_SetArgumentsObject(s.pLocals, argumentsObject);

  // However the run ends, the calls still open give back their arguments,
  // locals and try handlers (an exception resuming in an outer run leaves
  // them), and so does the base frame; the caller's arguments receive the
  // values as the run left them (it may have released the ones it was
  // given). An error passing through also gives back what the frames'
  // expressions had pushed (their code tells their types).
  auto close = [&](bool raised) {
    if (s.endedEarly) {
      // ended early: the frames left open are abandoned as a raise's are
      s.callDepth = 0;
      for (const VMCallFrame* f = s.pFrame; f && f->savedCode; f = f->callerFrame) ++s.callDepth;
      raised = true;
    }
    if (raised) {
      while (s.callDepth > 0) VM_AbandonCall(&s);
      VM_ReleaseFrameValues(&s, VM_StackFloor(&s));
    }
    while (s.callDepth > 0) VM_PopFrame(VM_StackFloor(&s), &s);
    TryStatements_Free(s.pFrame->tries);
    s.pFrame->tries = nullptr;
    VM_Side_EndRun(&s);
    if (s.pPrev) s.pPrev->pNext = nullptr;
    g_VM.currentRun = s.pPrev;
    ArrayOwner_Current() = savedOwner;
    HandBackArguments(&s, args, n);
    g_VM.args = s.outerArgs;
    g_VM.argCount = s.outerArgCount;
    ReleaseStack(s.pStack);
    g_VM.stackBytes -= s.stackSize;
    if (s.localsGiven == 0 && s.pLocals) VM_FreeRunLocals(s.pLocals);
    // The outermost run has ended: no stack holds a string handle now.
    if (g_VM.runDepth == 1) VM_StringSlot_ReleaseAll();
  };
  try {
    if (VM_DebugLink_IsConnected() || g_VM.alwaysDebugLoop)
      VM_RunDebug(&s, result);
    else
      VM_Run(&s, result);
  } catch (...) {
    // The error passes every run on its way out to a native catch point.
    close(true);
    throw;
  }
  close(false);
}

namespace {
int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether the debugger wants to stop before the instruction at the state's pc.
bool DebugShouldStop(VMExecState* s) {
  VMDebugRequest& d = g_VMDebug;
  if (g_VMDebug.gameRunning && ++g_VM.debugPollCount > 20000) {
    g_VM.debugPollCount = 0;
    if (NowMicros() - d.lastServiced > 500000) {
      d.lastServiced = NowMicros();
      VM_DebugLink_Tick();
    }
  }
  if (d.stepMode >= 0) {
    const VMLineEntry* e = VM_FindLineEntry(s->LineTable(), s->pc);
    const int line = VM_GetLineNumber(e, s->Source(), nullptr);
    int depth = 0;
    for (VMExecState* r = s; r; r = r->pPrev) depth += 1 + r->callDepth;
    if (s->Source() && (s->Source() != d.stepSource || line != d.stepLine)) {
      if (d.stepMode == 0) return true;
      if (d.stepMode == 2) return depth <= d.stepDepth && s->Source() != d.stepSource;
      return depth <= d.stepDepth;
    }
    return false;
  }
  return d.pauseRequested;
}
}  // namespace

void VM_RunDebug(VMExecState* s, RValue* result) {
  const int32_t savedArgCount = g_VM.argCount;
  uint8_t* top = VM_StackFloor(s);
  s->debugLoop = true;
  g_VM.currentRun = s;
  ScriptExceptionState& ex = g_ScriptException;
  for (;;) {
    try {
      for (;;) {
        while (s->pc < s->CodeSize()) {
          const int32_t pc = s->pc;
          s->curOffset = pc;
          s->opTop = top;
          const uint8_t* ip = s->Code() + pc;
          uint32_t w = VM_Load<uint32_t>(ip);
          if (VM_DebugLink_IsConnected() && DebugShouldStop(s)) {
            w = 0xFF0F0000u;
            g_VMDebug.pauseRequested = false;
            g_VMDebug.stepMode = -1;
          }
          s->pc = pc + 4 + ((w & 0x40000000u) ? VM_OperandSize[(w >> 16) & 0xF] : 0);
          s->index = s->PCToIndex() ? s->PCToIndex()[pc >> 2] + 1 : 0;
          g_VM.currentRun = s;
          uint8_t* const ready = VM_StackReady(top, s);
          if (!ready) continue;  // the error ended the run
          top = ready;
          top = VM_HandlerTable[VM_WordSlot(w)](w, top, reinterpret_cast<const uint32_t*>(ip + 4), s);
          g_VM.currentRun = s;
          if (ex.resuming) {
            if (ex.handlerState != s) break;
            top = VM_ResumeAtHandler();
          }
        }
        if (ex.resuming || s->callDepth <= 0) break;
        top = VM_PopFrame(top, s);
        top -= 16;
        VM_StoreValue(top, RValue_Real(0.0));
      }
      break;
    } catch (KXQVLException& e) {
      if (!VM_CatchInRun(s, e, top)) break;
    }
  }
  VM_FinishRun(s, result, top, savedArgCount, false);
}

uint8_t* VM_PopFrame(uint8_t*, VMExecState* s) { return VM_LeaveCode(s); }

namespace {
// Moves the stack to a block `extra` bytes larger (a multiple of 16 KB): the
// used part keeps its distance from the high end. False after "stack
// overflow" (the active runs' stacks would pass VM_STACK_BUDGET; errors
// quiet; nothing moved).
[[nodiscard]] bool GrowStackBlock(uint8_t*& top, VMExecState* s, int64_t extra) {
  const int64_t newSize = int64_t(s->stackSize) + extra;
  if (extra > VM_STACK_BUDGET - g_VM.stackBytes) {
    VM_ExecError(s, "stack overflow");
    return false;
  }
  uint8_t* block = static_cast<uint8_t*>(
      MemoryManager::Alloc(size_t(newSize), "Files\\Code\\VM_Exec", 2659, false));
  std::memcpy(block + extra, s->pStack, size_t(s->stackSize));
  const ptrdiff_t delta = (block + extra) - s->pStack;
  if (g_VM.args == s->Args())
    g_VM.args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(g_VM.args) + delta);
  s->pFrame = reinterpret_cast<VMCallFrame*>(reinterpret_cast<uint8_t*>(s->pFrame) + delta);
  if (s->opTop) s->opTop += delta;
  // The frames' links follow their frames (the arguments lie above them).
  for (VMCallFrame* f = s->pFrame; f->callerFrame; f = f->callerFrame)
    f->callerFrame = reinterpret_cast<VMCallFrame*>(reinterpret_cast<uint8_t*>(f->callerFrame) + delta);
  ReleaseStack(s->pStack);
  s->pStack = block;
  s->stackSize = int32_t(newSize);
  g_VM.stackBytes += extra;
  s->pStackEnd = block + newSize;
  s->pStackLow = block + VM_STACK_SLACK;
  top += delta;
  return true;
}
}  // namespace

uint8_t* VM_GrowStack(uint8_t* top, VMExecState* s) {
  if (top >= s->pStack + VM_STACK_SLACK) return top;
  return GrowStackBlock(top, s, 16384) ? top : nullptr;
}

bool VM_ReserveStack(uint8_t*& top, VMExecState* s, int64_t bytes) {
  const int64_t lack = int64_t(VM_STACK_SLACK) + bytes - (top - s->pStack);
  if (lack <= 0) return true;
  // At least 16 KB, at least what is missing, and at least the size so far:
  // a stack that keeps growing is copied a logarithmic number of times.
  // Near the budget it takes what is left rather than fail short of it.
  const int64_t needed = (lack + 16383) / 16384 * 16384;
  const int64_t left = (VM_STACK_BUDGET - g_VM.stackBytes) / 16384 * 16384;
  int64_t extra = needed > s->stackSize ? needed : s->stackSize;
  if (extra > left && needed <= left) extra = left;
  return GrowStackBlock(top, s, extra);
}

void VM_StackUnderflow(VMExecState* s) { VM_ExecError(s, "stack underflow"); }

uint8_t* VM_StackReady(uint8_t* top, VMExecState* s) {
  if (top > VM_StackFloor(s)) {
    VM_StackUnderflow(s);
    return nullptr;
  }
  return top >= s->pStackLow || VM_ReserveStack(top, s, 0) ? top : nullptr;
}

bool VM_HasTryHandler() {
  for (VMExecState* s = g_VM.currentRun; s; s = s->pPrev) {
    VMCallFrame* f = s->pFrame;
    int32_t depth = s->callDepth;
    while (f && depth > 0 && !TryHandler_Taking(f->tries)) {
      VM_CheckCanary(f);
      f = f->callerFrame;
      --depth;
    }
    const TryHandler* h = f ? TryHandler_Taking(f->tries) : nullptr;
    if (h && (h->catchTarget != -1 || h->finallyTarget != -1)) return true;
    if (s->ownExceptions) break;
  }
  return false;
}

bool VM_ExecCode(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, KXObjectBase* locals,
                 ArgBlock& args) {
  VM_ExecCode(code, self, other, result, locals, args, nullptr);
  return true;
}

bool VM_IsRunActive() { return g_VM.currentRun != nullptr; }
int VM_CurrentArgCount() { return g_VM.argCount; }
RValue* VM_CurrentArgs() { return g_VM.args; }

VMBuffer* VMBuffer_Create(const uint8_t* code, int32_t size, int32_t localsCount, int32_t argumentWord) {
  VMBuffer* b = new VMBuffer();
  b->m_pBuffer = const_cast<uint8_t*>(code);
  b->m_ownsBuffer = false;
  b->m_size = size;
  b->m_numLocalVars = localsCount;
  b->m_numArguments = argumentWord;
  return b;
}

void VMBuffer_Delete(VMBuffer* buffer) { delete buffer; }
