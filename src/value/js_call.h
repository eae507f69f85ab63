// Calls into function objects (CScriptRef): a script function (compiled code
// run in a fresh locals object whose parent is the function's environment),
// a built-in routine or a native routine. The standard objects call them for
// toString and valueOf, getters and setters, sort comparators and callbacks;
// the helper built-ins for construction and instanceof.
//
// Results: 0, or RESULT_THROWING when the call left a script exception being
// dispatched to a handler outside it; the caller then stops its work and
// passes the code on.
#pragma once
#include "value/arg_block.h"
#include "value/rvalue.h"
#include "value/script_ref.h"

// Running a script function's compiled code is the interpreter's, which
// installs the runner at start-up: it runs the function's code with self and
// other (padding the arguments with undefined up to its "length" when asked)
// and answers true, or answers false when the function has no code.
using JSScriptRunner = bool (*)(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result,
                                ArgBlock& args, bool padToLength);
void JS_InstallScriptRunner(JSScriptRunner runner);

// Calls the function with the caller's arguments (value/arg_block.h: what
// the callee stores into its arguments comes back into the block).
[[nodiscard]] int JS_CallScriptRef(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* function,
                                   ArgBlock& args);
// The same with a block made for the call (released as the call ends).
[[nodiscard]] inline int JS_CallScriptRef(KXObjectBase* self, KXObjectBase* other, RValue* result,
                                          CScriptRef* function, ArgBlock&& args) {
  return JS_CallScriptRef(self, other, result, function, args);
}

// The pieces of a call that the interpreter's call of a function value shares:
// - the function's bound self, when it holds an object (else null);
inline KXObjectBase* JS_BoundSelf(const CScriptRef* function) {
  return function->m_boundSelf.Kind() == KIND_OBJECT ? function->m_boundSelf.pObj : nullptr;
}
// - the element store of its own "[[BoundArgs]]" when that is an "Array"
//   object: its elements lead the arguments of every call (else null);
KXObjectBase* JS_BoundArgsStore(CScriptRef* function);
//   (whether it has a "[[BoundArgs]]" cell at all: a function without one
//   keeps that answer while its layout stamp is unchanged);
bool JS_HasBoundArgsCell(const CScriptRef* function);
// - its own "length" as a whole count, the number of arguments a call is
//   padded to (0 when it has none that is a number; bounded);
int JS_FunctionLength(CScriptRef* function);
// Calls the accessor pair's getter (cell 0) with the object as this into out;
// an unset getter makes out undefined. Only accessor pairs are handled.
[[nodiscard]] int JS_CallAccessorGetter(KXObjectBase* object, RValue* out, const RValue* accessor);
// Calls the pair's setter (cell 1) with the value; an unset setter calls nothing.
[[nodiscard]] int JS_CallAccessorSetter(KXObjectBase* object, const RValue* value, const RValue* accessor);

// An "Arguments" object: "length" = argc (flags 6), an element store in cell 1
// of max(function "length", argc) cells holding copies of the arguments
// (flags 7, cells never written read undefined) and, unless noCallee,
// "callee" = the function (flags 6).
void JS_CreateArgumentsObject(RValue* out, CScriptRef* function, int argc, const RValue* args, bool noCallee);
// Element `index` of an "Arguments" object's element store, found or added
// (a cell never written reads undefined); null when the index lies outside
// the store or the object has none. *store receives the store, which a
// writer of the cell makes its collector write target.
RValue* JS_ArgumentsElement(KXObjectBase* arguments, int index, KXObjectBase** store);
// Get-own hook of "Arguments" objects: index names read the elements.
void JS_Arguments_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
// The write path of "Arguments" objects: an index below the element count
// replaces the element; any other name is defined as an own property.
void JS_Arguments_Put(KXObjectBase* object, const RValue* value, const char* name);

// Construct hook of script functions: a new plain object whose prototype is
// the function's cell 0 object (none when that is no object), on which the
// script runs; the result is the new object whatever the script returns.
void JS_ScriptFunction_Construct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc, RValue* args);
// Has-instance hook of function objects: 0 false, 1 true, 2 when the
// function's cell 0 holds no object.
int JS_Function_HasInstance(CScriptRef* function, const RValue* value);
// A routine that raises TypeError "NoMessage" whatever it is given.
void JS_ThrowerRoutine(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
