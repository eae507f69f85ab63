#include "value/js_conversions.h"
#include "vm/vm_exec.h"

#include <chrono>
#include <cstdlib>

#include "core/console.h"
#include "core/memory_manager.h"
#include "net/debug_link.h"
#include "net/profiler.h"
#include "value/script_exception.h"
#include "vm/vm_buffer.h"
#include "vm/vm_call.h"
#include "vm/vm_debug.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_error.h"
#include "vm/vm_extended.h"
#include "vm/vm_fast_op.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"

VMModuleState g_VM;
VMDebugRequest g_VMDebug;

namespace {
// The pool of 32 KB value stacks: blocks of about 1 MB cut into 31 aligned
// items, never returned to the system.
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
    std::memset(block + 8, 0x78, kPoolBlockSize - 8);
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

inline VMCallFrame* FrameAt(VMExecState* s, int32_t pos) {
  return pos < 0 ? nullptr : reinterpret_cast<VMCallFrame*>(VM_StackAt(s, pos));
}

inline void CheckCanary(const VMCallFrame* f) {
  if (f && f->canary != VM_FRAME_CANARY) __builtin_trap();
}

void FreeRunLocals(KXObjectBase* locals) {
  GC_RemoveFromGenerations(locals);
  GC_FreeObject(locals, false);
}

void TakeBuffer(VMExecState* s, VMBuffer* b) {
  s->pBuffer = b;
  s->pCode = b ? b->m_pBuffer : nullptr;
  s->codeSize = b ? b->m_size : 0;
  if (b) {
    if (!b->m_pHandlers) b->PrepareHandlers();
    s->handlers = b->m_pHandlers;
    s->pcToIndex = b->m_pPCToIndex;
  } else {
    s->handlers = nullptr;
    s->pcToIndex = nullptr;
  }
}

// The end of a run (common to both loops): result, arguments, stack.
void FinishRun(VMExecState* s, RValue* result, uint8_t* top, int32_t savedArgCount,
               bool freeLocals) {
  g_VM.argCount = savedArgCount;
  uint8_t* frame = reinterpret_cast<uint8_t*>(s->pFrame);
  if (result && top + 16 <= frame) {
    RValue_Free(result);
    std::memcpy(static_cast<void*>(result), top, 16);
  }
  if (freeLocals && s->localsGiven == 0 && s->pLocals) {
    FreeRunLocals(s->pLocals);
    s->pLocals = nullptr;
  }
}
}  // namespace

void VM_Init() {
  VM_Strings_Free();  // holders of a previous game's strings
  std::memset(g_VMBreakpoints, 0, sizeof g_VMBreakpoints);
  for (auto& b : g_VMBreakpoints) b.address = reinterpret_cast<uint32_t*>(intptr_t(-1));
  g_VM.debugPollCount = 0;
}

void VM_JumpTo(VMExecState* s, int32_t target) {
  if (target < 0 || target > s->codeSize || (target & 3)) {
    VM_ExecError(s, "invalid branch target %d", int(target));
    return;
  }
  s->pc = target;
  s->index = s->pcToIndex ? s->pcToIndex[target >> 2] : 0;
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

void VM_ExecCode(CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
                 KXObjectBase* locals, int argc, RValue* args, KXObjectBase* argumentsObject) {
  if (!code) return;
  if (argc < 0) argc = 0;
  if (g_VM.traceScripts) ErrorConsole->Output("script = %s\n", code->m_pName ? code->m_pName : "");
  if (g_VM.traceVM && code->m_pVM) VM_Disassemble(code->m_pName, code->m_pVM, ErrorConsole);

  VMExecState s{};
  s.pStack = g_StackPool.Take();
  s.stackSize = VM_STACK_SIZE;

  const int n = argc > code->m_argumentCount ? argc : code->m_argumentCount;
  RValue* block =
      reinterpret_cast<RValue*>(s.pStack + VM_STACK_SIZE - 16 - 16 * size_t(n));
  if (argc > 0) std::memcpy(static_cast<void*>(block), args, sizeof(RValue) * size_t(argc));
  for (int i = argc; i < n; ++i) block[i] = RValue_OfKind(KIND_UNDEFINED);

  RValue* savedArgs = g_VM.args;
  const int32_t savedArgCount = g_VM.argCount;
  g_VM.args = block;
  g_VM.argCount = n;
  const ArrayOwner savedOwner = ArrayOwner_Current();
  ArrayOwner_Current() = ArrayOwner(reinterpret_cast<intptr_t>(self));

  VMCallFrame* base = reinterpret_cast<VMCallFrame*>(block) - 1;
  std::memset(static_cast<void*>(base), 0, sizeof *base);
  base->canary = VM_FRAME_CANARY;
  base->callerFramePos = -1;

  s.pSelf = self;
  s.pOther = other;
  s.pCCode = code;
  s.pArgs = block;
  s.argCount = n;
  s.pFrame = base;
  s.pName = code->m_pName;
  s.pLineTable = code->m_pLineTable;
  s.pSource = code->m_pVMSource;
  s.pc = code->m_startOffset;
  s.callDepth = 0;

  VMExecState* prev = g_VM.currentRun;
  if (prev) prev->pNext = &s;
  s.pPrev = prev;
  g_VM.currentRun = &s;

  TakeBuffer(&s, code->m_pVM);

  if (locals) {
    s.pLocals = locals;
    s.localsGiven = 1;
  } else {
    // Sized by the game's local count, and never below the entry's own count.
    const int games = Code_Variable_LocalCount();
    s.pLocals = VM_CreateLocalsObject(games > code->m_localsCount ? games : code->m_localsCount);
    s.localsGiven = 0;
  }
  if (g_JSObjectModel.enabled && s.pLocals) {
    WriteTarget_Push(s.pLocals);
    RValue* cell = s.pLocals->FindOrAllocOwnSlot(VM_LOCALS_ARGUMENTS_CELL);
    if (cell) {
      RValue_Free(cell);
      cell->pObj = argumentsObject;
      cell->flags = 5;
      cell->kind = KIND_OBJECT;
      GC_WriteBarrier(WriteTarget_Top(), argumentsObject);
    }
    WriteTarget_Pop();
  }

  auto unlink = [&]() {
    if (s.pPrev) s.pPrev->pNext = nullptr;
    g_VM.currentRun = s.pPrev;
    ArrayOwner_Current() = savedOwner;
  };
  try {
    if (Debug_IsConnected() || g_VM.alwaysDebugLoop)
      VM_RunDebug(&s, result);
    else
      VM_Run(&s, result);
  } catch (...) {
    // The error passes every run on its way out to a native catch point.
    unlink();
    g_VM.args = savedArgs;
    g_VM.argCount = savedArgCount;
    ReleaseStack(s.pStack);
    if (s.localsGiven == 0 && s.pLocals) FreeRunLocals(s.pLocals);
    throw;
  }
  unlink();
  // The caller's arguments receive the values as the run left them; values
  // the run stored past the given count are released.
  if (argc > 0) std::memcpy(static_cast<void*>(args), block, sizeof(RValue) * size_t(argc));
  for (int i = argc; i < n; ++i) RValue_Free(&block[i]);
  ReleaseStack(s.pStack);
  g_VM.args = savedArgs;
  g_VM.argCount = savedArgCount;
  Code_ResetScratch();
  if (s.localsGiven == 0 && s.pLocals) FreeRunLocals(s.pLocals);
}

void VM_Run(VMExecState* s, RValue* result) {
  const int32_t savedArgCount = g_VM.argCount;
  uint8_t* top = reinterpret_cast<uint8_t*>(s->pFrame);
  g_VM.currentRun = s;
  ScriptExceptionState& ex = g_ScriptException;
  for (;;) {
    try {
      for (;;) {
        if (s->pc >= s->codeSize) {
          if (s->callDepth <= 0) break;
        } else {
          // pc, the instruction index, the code and the locals live in
          // registers while instructions run inline; they are written to the
          // state before any handler runs and read back after it.
          int32_t pc = s->pc;
          int32_t index = s->pcToIndex[pc >> 2];
          const uint8_t* code = s->pCode;
          VMInstructionHandler* handlers = s->handlers;
          const VMFastOp* fast = s->pBuffer->m_pFast;
          RValue* slots = nullptr;
          uint32_t slotCount = 0;
          auto takeLocals = [&]() {
            KXObjectBase* l = s->pLocals;
            slots = l ? l->m_slots : nullptr;
            slotCount = slots ? uint32_t(l->m_slotCount) : 0;
          };
          takeLocals();
          for (;;) {
            // Pre-decoded instructions first (the end of the code has none).
            if (fast && fast[index].kind != FAST_NONE) {
              const VMFastOp& f = fast[index];
              // the call forms are last of the kinds: one test passes the rest
              if (__builtin_expect(f.kind < FAST_RET_V, 1)) {
                uint8_t* t = VM_RunFastOp(f, top, s, pc, index, slots, slotCount);
                if (t) {
                  top = t;
                  continue;
                }
              } else if (f.kind == FAST_RET_V && s->callDepth > 0 && s->pFrame->savedBuffer) {
                // ret.v from a script call: the value takes the place of the
                // callee's arguments (as DoRet).
                uint8_t result[16];
                std::memcpy(result, top, 16);
                s->curOffset = pc;
                top = VM_PopFrame(top, s) - 16;
                std::memcpy(top, result, 16);
                pc = s->pc;
                index = s->index;
                code = s->pCode;
                handlers = s->handlers;
                fast = s->pBuffer ? s->pBuffer->m_pFast : nullptr;
                takeLocals();
                continue;
              } else if (f.kind == FAST_CALL_SCRIPT) {
                s->curOffset = pc;
                s->pc = f.nextPc;
                s->index = f.nextIndex;
                top = VM_CallScript(static_cast<CScript*>(f.p), f.b, top, s, nullptr, nullptr);
                pc = s->pc;
                index = s->index;
                code = s->pCode;
                handlers = s->handlers;
                fast = s->pBuffer ? s->pBuffer->m_pFast : nullptr;
                takeLocals();
                continue;
              }
            }
            // The entry after the last instruction ends the code.
            const VMInstructionHandler h = handlers[index];
            if (h == VM_EndOfCode) break;
            s->curOffset = pc;
            const uint8_t* ip = code + pc;
            const uint32_t w = VM_Load<uint32_t>(ip);
            s->pc = pc + 4 + ((w & 0x40000000u) ? VM_OperandSize[(w >> 16) & 0xF] : 0);
            s->index = index + 1;
            top = h(w, top, reinterpret_cast<const uint32_t*>(ip + 4), s);
            if (__builtin_expect(ex.resuming, 0)) {
              if (ex.handlerState != s) break;
              top = ex.resumeStack - 16;
              RValue copy;
              RValue_Copy(&copy, &ex.value);
              VM_StoreValue(top, copy);
              ex.resuming = false;
            }
            // A handler may have moved pc, switched code or locals.
            pc = s->pc;
            index = s->index;
            code = s->pCode;
            handlers = s->handlers;
            fast = s->pBuffer ? s->pBuffer->m_pFast : nullptr;
            takeLocals();
          }
          s->pc = pc;
          s->index = index;
          if (ex.resuming) break;
          if (s->callDepth <= 0) break;
        }
        // A script that runs off its end returns 0.
        top = VM_PopFrame(top, s);
        top -= 16;
        VM_StoreValue(top, RValue_Real(0.0));
      }
      break;
    } catch (KXQVLException& e) {
      if (!VM_HasTryHandler()) throw;
      JS_Throw(&e.m_value);
      if (ex.resuming && ex.handlerState == s) {
        top = ex.resumeStack - 16;
        RValue copy;
        RValue_Copy(&copy, &ex.value);
        VM_StoreValue(top, copy);
        ex.resuming = false;
      } else if (ex.resuming) {
        break;  // the handler is in an outer run: this run ends now
      }
    }
  }
  FinishRun(s, result, top, savedArgCount, !s->debugLoop);
  (void)result;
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
      Debug_Tick();
    }
  }
  if (d.stepMode >= 0) {
    const VMLineEntry* e = VM_FindLineEntry(s->pLineTable, s->pc);
    const int line = VM_GetLineNumber(e, s->pSource, nullptr);
    int depth = 0;
    for (VMExecState* r = s; r; r = r->pPrev) depth += 1 + r->callDepth;
    if (s->pSource && (s->pSource != d.stepSource || line != d.stepLine)) {
      if (d.stepMode == 0) return true;
      if (d.stepMode == 2) return depth <= d.stepDepth && s->pSource != d.stepSource;
      return depth <= d.stepDepth;
    }
    return false;
  }
  return d.pauseRequested;
}
}  // namespace

void VM_RunDebug(VMExecState* s, RValue* result) {
  const int32_t savedArgCount = g_VM.argCount;
  uint8_t* top = reinterpret_cast<uint8_t*>(s->pFrame);
  s->debugLoop = true;
  g_VM.currentRun = s;
  ScriptExceptionState& ex = g_ScriptException;
  for (;;) {
    try {
      for (;;) {
        while (s->pc < s->codeSize) {
          const int32_t pc = s->pc;
          s->curOffset = pc;
          const uint8_t* ip = s->pCode + pc;
          uint32_t w = VM_Load<uint32_t>(ip);
          if (Debug_IsConnected() && DebugShouldStop(s)) {
            w = 0xFF0F0000u;
            g_VMDebug.pauseRequested = false;
            g_VMDebug.stepMode = -1;
          }
          s->pc = pc + 4 + ((w & 0x40000000u) ? VM_OperandSize[(w >> 16) & 0xF] : 0);
          s->index = s->pcToIndex ? s->pcToIndex[pc >> 2] + 1 : 0;
          g_VM.currentRun = s;
          top = VM_HandlerTable[VM_WordSlot(w)](w, top, reinterpret_cast<const uint32_t*>(ip + 4), s);
          g_VM.currentRun = s;
          if (ex.resuming) {
            if (ex.handlerState != s) break;
            top = ex.resumeStack - 16;
            RValue copy;
            RValue_Copy(&copy, &ex.value);
            VM_StoreValue(top, copy);
            ex.resuming = false;
          }
        }
        if (ex.resuming || s->callDepth <= 0) break;
        top = VM_PopFrame(top, s);
        top -= 16;
        VM_StoreValue(top, RValue_Real(0.0));
      }
      break;
    } catch (KXQVLException& e) {
      if (!VM_HasTryHandler()) throw;
      JS_Throw(&e.m_value);
      if (ex.resuming && ex.handlerState == s) {
        top = ex.resumeStack - 16;
        RValue copy;
        RValue_Copy(&copy, &ex.value);
        VM_StoreValue(top, copy);
        ex.resuming = false;
      } else if (ex.resuming) {
        break;
      }
    }
  }
  FinishRun(s, result, top, savedArgCount, false);
}

uint8_t* VM_PopFrame(uint8_t* top, VMExecState* s) {
  VMCallFrame* f = s->pFrame;
  CheckCanary(f);
  // The sample the call opened (a profiler started mid-call opened none).
  if (f->profiled) CProfiler::Pop();
  --s->callDepth;
  if (!f->savedBuffer) return reinterpret_cast<uint8_t*>(f + 1);

  const int32_t calleeCount = g_VM.argCount;
  RValue* calleeArgs = g_VM.args;

  s->pSelf = f->savedSelf;
  s->pOther = f->savedOther;
  s->pCCode = f->savedCode;
  s->pc = f->savedPC;
  s->pLineTable = f->savedLineTable;
  s->pSource = f->savedSource;
  s->pName = f->savedName;
  s->pFrame = FrameAt(s, f->callerFramePos);
  TakeBuffer(s, f->savedBuffer);

  if (s->localsGiven == 0 && s->pLocals) FreeRunLocals(s->pLocals);
  s->pLocals = f->savedLocals;
  s->localsGiven = f->savedLocalsGiven;

  s->index = s->pcToIndex[s->pc >> 2];
  if (f->tryHandlers) {
    TryHandler_FreeList(f->tryHandlers);
    f->tryHandlers = nullptr;
  }

  // The callee's arguments are released; slots of plain values are dropped
  // with the frame without being rewritten.
  for (int32_t i = 0; i < calleeCount; ++i) {
    const uint32_t k = calleeArgs[i].kind & KIND_MASK;
    if (k - 1u < 3u) RValue_Free(&calleeArgs[i]);  // string, array, pointer
  }

  s->pArgs = reinterpret_cast<RValue*>(VM_StackAt(s, f->callerArgsPos));
  s->argCount = f->savedArgCount;
  g_VM.args = s->pArgs;
  g_VM.argCount = f->savedArgCount;
  ArrayOwner_Current() = ArrayOwner(reinterpret_cast<intptr_t>(s->pSelf));
  return reinterpret_cast<uint8_t*>(f + 1) + 16 * size_t(calleeCount) + f->argShift;
}

namespace {
uint8_t* GrowStackBlock(uint8_t* top, VMExecState* s) {
  const int32_t newSize = s->stackSize + 16384;
  uint8_t* block = static_cast<uint8_t*>(
      MemoryManager::Alloc(size_t(newSize), "Files\\Code\\VM_Exec", 2659, false));
  std::memcpy(block + 16384, s->pStack, size_t(s->stackSize));
  const ptrdiff_t delta = (block + 16384) - s->pStack;
  s->pFrame = reinterpret_cast<VMCallFrame*>(reinterpret_cast<uint8_t*>(s->pFrame) + delta);
  if (g_VM.args == s->pArgs)
    g_VM.args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(g_VM.args) + delta);
  s->pArgs = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(s->pArgs) + delta);
  ReleaseStack(s->pStack);
  s->pStack = block;
  s->stackSize = newSize;
  return top + delta;
}
}  // namespace

uint8_t* VM_GrowStack(uint8_t* top, VMExecState* s) {
  if (top >= s->pStack + 1024) return top;
  return GrowStackBlock(top, s);
}

uint8_t* VM_EnsureStack(uint8_t* top, VMExecState* s, int64_t bytes) {
  top = VM_GrowStack(top, s);
  while (int64_t(top - s->pStack) - bytes < 1024) top = GrowStackBlock(top, s);
  return top;
}

bool VM_HasTryHandler() {
  for (VMExecState* s = g_VM.currentRun; s; s = s->pPrev) {
    VMCallFrame* f = s->pFrame;
    int32_t depth = s->callDepth;
    while (f && depth > 0 && !f->tryHandlers) {
      CheckCanary(f);
      f = FrameAt(s, f->callerFramePos);
      --depth;
    }
    if (f && f->tryHandlers &&
        (f->tryHandlers->catchTarget != -1 || f->tryHandlers->finallyTarget != -1))
      return true;
  }
  return false;
}

bool VM_ExecCode(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, KXObjectBase* locals,
                 int argc, RValue* args) {
  VM_ExecCode(code, self, other, result, locals, argc, args, nullptr);
  return true;
}

bool VM_IsRunActive() { return g_VM.currentRun != nullptr; }
int VM_CurrentArgCount() { return g_VM.argCount; }
RValue* VM_CurrentArgs() { return g_VM.args; }

VMBuffer* VMBuffer_Create(const uint8_t* code, int32_t size, int32_t localsCount, int32_t argumentWord) {
  VMBuffer* b = new VMBuffer();
  b->m_pBuffer = const_cast<uint8_t*>(code);
  b->m_size = size;
  b->m_numLocalVars = localsCount;
  b->m_numArguments = argumentWord;
  return b;
}

void VMBuffer_Delete(VMBuffer* buffer) { delete buffer; }
