// Script exceptions on the value floor: the thrown value and the state of its
// dispatch, the throw itself, the text a thrown value reports with, and the
// error objects. A throw stores a copy of the thrown value and hands it to the
// dispatch that the interpreter installs at start-up (it finds the try
// handler of a running frame, vm/exception_dispatch.h); native routines that
// see the resuming flag afterwards answer RESULT_THROWING.
//
// This state is the throw on its way only: dispatched (resuming set) until
// the loop of the handler's run resumes there. Which exception a catch or
// finally block is running for is kept by the try statement it belongs to
// (vm/exception_dispatch.h), never here.
#pragma once
#include <cstdint>
#include <string>

#include "value/rvalue.h"

class KXObjectBase;
struct VMExecState;

struct ScriptExceptionState {
  RValue value;  // the thrown value, kept until the next throw replaces it
  bool resuming = false;
  // Where the dispatch resumes: the interpreter's stack position and run.
  uint8_t* resumeStack = nullptr;
  VMExecState* handlerState = nullptr;
};
extern ScriptExceptionState g_ScriptException;

// Stores the thrown value and dispatches it.
void JS_Throw(const RValue* value);
// The interpreter's parts of a throw: the dispatch of the pending exception,
// and the script call stack text that error objects keep (a new allocator
// block, or null). Installed at start-up; without them a throw is only stored
// and error objects get an empty call stack.
void ScriptException_InstallHooks(void (*dispatch)(), char* (*callStack)());
// The text the unhandled-exception reports give a thrown value: its string
// conversion. An object that has no text of its own (no toString along its
// prototype chain) reads as its "name" and "message" ("TypeError: text", or
// the message alone), and failing those as its properties ("{ code : 7 }"),
// so an uncaught throw is never reported without words. Getters are not run.
// False only for an object value that holds no object and no text.
[[nodiscard]] bool JS_ExceptionText(const RValue* thrown, std::string* text);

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
