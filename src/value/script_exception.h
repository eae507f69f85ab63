// The script exception in flight and the per-frame try handlers.
//
// A throw stores a copy of the thrown value and dispatches: frames without a
// handler are popped, and the run whose frame holds the newest handler gets
// its pc set to the catch (or finally) target, the resume stack set and the
// resuming flag raised. The execution loop of that run resumes there with
// the thrown value pushed; inner runs return early while the flag is set.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

struct VMExecState;

struct TryHandler {
  TryHandler* next;       // the previously newest handler of the same frame
  int32_t stackPosition;  // distance from the high end of the run's stack block
  int32_t catchTarget;    // byte offset, -1 for none
  int32_t finallyTarget;  // byte offset, -1 for none
};

struct ScriptExceptionState {
  RValue value;
  bool pending = false;
  bool resuming = false;
  uint8_t* resumeStack = nullptr;
  VMExecState* handlerState = nullptr;
};
extern ScriptExceptionState g_ScriptException;

// Stores the thrown value and dispatches it.
void JS_Throw(const RValue* value);
// Finds the handler for the pending exception and prepares the resume, or
// reports the exception as unhandled.
void JS_DispatchException();
// Frees a frame's handler list.
void TryHandler_FreeList(TryHandler* head);
