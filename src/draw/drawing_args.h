// Argument reading shared by the drawing built-ins: runs of reals and
// colours, read in argument order with the typed readers.
#pragma once
#include <cstdint>

#include "base/memory_manager.h"
#include "value/arg_readers.h"
#include "value/rvalue.h"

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
inline uint32_t DrawingColour(RValue* a, int i) { return KXGetUint32(a, i); }

// A "value" argument: any value as its display text (a string as it is, an
// undefined value "undefined", an array "[ 5 ]"). A struct's toString may run
// scripts, so the conversion runs in a scratch scope of its own; its text
// lives as long as this object.
class DrawingText {
 public:
  DrawingText(RValue* a, int i) {
    const RValue& v = a[i];
    if (v.Kind() == KIND_STRING) {
      m_text = v.GetString() ? v.GetString() : "";
      return;
    }
    ScratchScope scratch;
    m_owned = RValue_ToText(&v);
    m_text = m_owned;
  }
  ~DrawingText() { KX_FREE(m_owned); }
  DrawingText(const DrawingText&) = delete;
  DrawingText& operator=(const DrawingText&) = delete;
  const char* c_str() const { return m_text; }

 private:
  const char* m_text = "";
  char* m_owned = nullptr;
};
