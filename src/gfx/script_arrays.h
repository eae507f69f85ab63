// Script arrays of numbers as the graphics built-ins read and make them:
// matrices are arrays of 16 reals, row after row.
#pragma once
#include <cstdint>
#include <vector>

#include "value/rvalue.h"

enum ScriptArrayRead { kScriptArrayOk, kScriptArrayNotArray, kScriptArrayWrongLength };

// The elements of an array value read as reals (other kinds converted); the
// length is read again at every step, so a conversion that shortens the
// array ends the walk. False when the value is no array.
bool ScriptArray_ReadReals(const RValue* v, std::vector<double>* out);
// A matrix: an array of exactly 16 entries, each narrowed to float.
ScriptArrayRead ScriptArray_ReadMatrix(const RValue* v, float out[16]);
// Makes the (fresh) result a new array of the matrix's 16 reals.
void ScriptArray_MakeMatrix(RValue* result, const float m[16]);
