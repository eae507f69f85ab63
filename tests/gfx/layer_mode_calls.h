// Built-ins called by name for the graphics tests whose functions are
// registered the way a game with layers registers them (the 3D family in
// layer mode).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "support/builtin_invoke.h"

inline void RegisterLayerMode() {
  GR_SetLayerMode(true);
  Init3DFunctions();
  GR_SetLayerMode(false);
}
inline RValue R(double d) { return RValue_Real(d); }
inline double Call(const char* name, std::vector<RValue> args = {}) {
  return InvokeReal(name, std::move(args), RegisterLayerMode);
}
// An array result as reals.
inline std::vector<double> Array(const char* name, std::vector<RValue> args = {}) {
  RValue r = Invoke(name, std::move(args), RegisterLayerMode);
  std::vector<double> out;
  if (r.Kind() == KIND_ARRAY)
    for (int32_t i = 0; i < r.pArray->Length(); ++i) out.push_back(r.pArray->m_pArray[i].val);
  RValue_Free(&r);
  return out;
}
