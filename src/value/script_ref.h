// CScriptRef: a function or method object that scripts can call: a script,
// a built-in routine or a native routine, with the environment it closes
// over, an optional bound self and the function's static object.
#pragma once
#include "value/object_base.h"

class CScript;

class CScriptRef final : public KXObjectBase {
 public:
  using HasInstanceHook = int (*)(CScriptRef* function, const RValue* value);

  CScriptRef(int slotCount, uint32_t defaultCellKind);
  ~CScriptRef() override;

  // The base mark, then the environment, the bound self and the extra object.
  bool Mark(uint32_t* bitmap, int bitCount) override;

  // Fields, in order (after the object base).
  CScript* m_callScript = nullptr;
  BuiltinFunctionHandler m_callBuiltin = nullptr;
  NativeRoutine m_callNative = nullptr;
  RValue m_environment;  // unset at creation
  RValue m_boundSelf;    // unset at creation
  KXObjectBase* m_extraObject = nullptr;
  HasInstanceHook m_hasInstance = nullptr;
  BuiltinFunctionHandler m_construct = nullptr;
  const char* m_name = nullptr;
  // The arguments its built-in routine reads: a call passing fewer runs on
  // a block padded with undefined (Builtin_Call).
  int32_t m_builtinArgCount = 0;
};

// Sets the result to "function", followed by a blank and the name when the
// self object is a function object with a name.
void Code_FunctionToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
