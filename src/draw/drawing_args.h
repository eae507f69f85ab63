// Argument reading shared by the drawing built-ins: runs of reals and
// colours, read in argument order with the typed readers.
#pragma once
#include <cstdint>

#include "value/arg_readers.h"

// N reals from argument `first` on, narrowed to floats.
template <int N>
struct DrawingFloats {
  float v[N];
  DrawingFloats(RValue* a, int first) {
    for (int i = 0; i < N; ++i) v[i] = KXGetFloat(a, first + i);
  }
  float operator[](int i) const { return v[i]; }
};

// A colour argument (0xBBGGRR; the top byte is passed on as read).
inline uint32_t DrawingColour(RValue* a, int i) { return uint32_t(KXGetInt32(a, i)); }
