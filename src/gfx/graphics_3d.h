// The 3D registrar: Init3DFunctions adds the 3D, matrix, frustum, lighting
// and GPU-state built-ins in three blocks (the legacy 3D ones only outside
// the layer mode, the matrix stack, GPU-state and draw_light ones only in
// it), in their published order.
#pragma once
#include <span>

#include "vm/code_function.h"

// A built-in of the 3D family: its name, handler and registered count.
struct Builtin3DEntry {
  const char* name;
  BuiltinFunctionHandler handler;
  int argc;
};

// Registers the 3D built-ins.
void Init3DFunctions();

// The entries each module of the family offers (any order).
std::span<const Builtin3DEntry> GpuState_Builtins();
std::span<const Builtin3DEntry> Matrix_Builtins();
std::span<const Builtin3DEntry> Legacy3D_Builtins();

// The matrix stack's current entry becomes the identity (the registrar's
// last step in the layer mode).
void Matrix_StackSetIdentity();
