// Script exceptions: throw, try, catch and finally.
//
// A throw stores a copy of the thrown value and dispatches it: frames without
// a handler are popped, and the run whose frame holds the newest handler gets
// its pc set to the catch (or finally) target, the resume stack set and the
// resuming flag raised. The execution loop of that run resumes there with the
// thrown value pushed; inner runs return early while the flag is set, and
// native routines in between answer RESULT_THROWING. With no handler anywhere
// the exception is reported as unhandled (a fatal script error).
//
// States: idle (pending 0, resuming 0) -> a throw -> dispatched (1, 1) -> the
// loop resumes -> in handler code (1, 0) -> "@@finish_catch@@" -> idle, or
// "@@finish_finally@@" -> dispatched again.
#pragma once
#include <cstdint>
#include <string>

#include "value/rvalue.h"

class KXObjectBase;
struct VMExecState;

// One active try statement of a frame.
struct TryHandler {
  TryHandler* next;       // the previously newest handler of the same frame
  int32_t stackPosition;  // distance from the high end of the run's stack block
  int32_t catchTarget;    // byte offset, -1 for none
  int32_t finallyTarget;  // byte offset, -1 for none
};

struct ScriptExceptionState {
  RValue value;  // the thrown value, kept until the next throw replaces it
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
// The text the unhandled-exception reports give a thrown value: its string
// conversion. An object that has no text of its own (no toString along its
// prototype chain) reads as its "name" and "message" ("TypeError: text", or
// the message alone), and failing those as its properties ("{ code : 7 }"),
// so an uncaught throw is never reported without words. Getters are not run.
// False only for an object value that holds no object and no text.
bool JS_ExceptionText(const RValue* thrown, std::string* text);
// Frees a frame's handler list.
void TryHandler_FreeList(TryHandler* head);

// An error object of the kind: class "Error", the kind's prototype, own
// "message" (the first argument's text), "name" and "callstack" (flags 0),
// cell 0 a plain object whose "constructor" is the error.
void JS_NewErrorObject(const char* kindName, KXObjectBase* prototype, RValue* out, KXObjectBase* self,
                       KXObjectBase* other, int argc, RValue* args);
const char* JS_ErrorKindName(int kind);
// The error constructors (call and construct alike).
void F_JS_Error_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_EvalError_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_RangeError_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_ReferenceError_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_SyntaxError_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_TypeError_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_JS_URIError_Construct(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// Helper built-ins of throw, try, catch and finally, and the test hooks.
void F_Throw(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_TryHook(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_TryUnhook(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_FinishCatch(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_FinishFinally(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_ExceptionUnhandledHandler(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Print(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_Fail(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
