// Conversions of the object protocol (the parts the value model uses).
#pragma once
#include "value/rvalue.h"

enum : int { RESULT_DONE = 0, RESULT_FAILED = 1, RESULT_THROWING = 2 };

// Process-wide switch: the game uses the script object model (header flag 0x8000).
struct JSObjectModelState {
  bool enabled = false;
};
extern JSObjectModelState g_JSObjectModel;

// ToNumber: out becomes a real (or an int64 for wide hexadecimal texts when
// keep64 is set). Returns 0, RESULT_FAILED or RESULT_THROWING.
int F_JS_ToNumber(RValue* out, const RValue* in, bool keep64);
// Names the object model treats as global built-in variables.
bool Variable_IsGlobalBuiltinName(const char* name);
