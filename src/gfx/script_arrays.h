// Script arrays of numbers as the graphics built-ins read and make them:
// matrices are arrays of 16 reals, row after row.
#pragma once
#include <climits>
#include <cstdint>
#include <vector>

#include "value/rvalue.h"

enum ScriptArrayRead { kScriptArrayOk, kScriptArrayNotArray, kScriptArrayWrongLength };

// The first `limit` elements (all by default) of an array value read as
// reals (other kinds converted). Numbers are read in place; when a struct
// is among them, every element is read from a counted copy converted with
// nothing held (its valueOf may resize or free the array), so the numbers
// are those of the elements the array held when the read began. False when
// the value is no array.
[[nodiscard]] bool ScriptArray_ReadReals(const RValue* v, std::vector<double>* out, int32_t limit = INT32_MAX);
// A matrix: an array of exactly 16 entries, each narrowed to float.
ScriptArrayRead ScriptArray_ReadMatrix(const RValue* v, float out[16]);
// Makes the (fresh) result a new array of the matrix's 16 reals.
void ScriptArray_MakeMatrix(RValue* result, const float m[16]);
