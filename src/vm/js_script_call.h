// Calls of script functions whose compiled code the interpreter runs: the
// runner that value/js_call.h hands such calls to, and the locals object a
// call of a function's code gets.
#pragma once
#include "value/arg_block.h"
#include "value/rvalue.h"

class CCode;
class CScriptRef;
class KXObjectBase;

// A fresh locals object for a call of the function's code, whose parent is
// the function's environment when that holds an object.
KXObjectBase* JS_CreateCallLocals(CScriptRef* function, const CCode* code);
// Runs the function's code on a fresh locals object with self and other
// (with "Arguments" when the code uses them), padding the arguments with
// undefined up to the function's "length" when asked; false when the
// function has no code. The runner installed for JS_CallScriptRef.
[[nodiscard]] bool JS_RunScriptFunction(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result,
                                        ArgBlock& args, bool padToLength);
