// Typed readers of built-in arguments. Each reads args[index], converts it,
// and on a kind it does not accept raises "<built-in> argument <n> incorrect
// type (<kind>) expecting ..." through VM_Error; while errors are quiet it
// then returns the reader's default.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/number_conversions.h"
#include "value/rvalue.h"

struct ArgReaderState {
  // The registered name of the built-in being called (set by the call).
  const char* currentBuiltinName = "";
};
extern ArgReaderState g_ArgReaders;

bool KXGetBool(RValue* args, int index);
float KXGetFloat(RValue* args, int index);
// The int32 that KXGetInt32 reads from a real, bool, int32 or int64; false
// for the kinds whose reading may convert, run scripts or raise. A real
// inside the 32-bit range, signed or unsigned, gives its low 32 bits (a
// colour such as 0xFF0000FF keeps its bytes); reals past that read as the
// int32 end on their side (a wrapped one could name a valid handle); NaN
// reads as 0. An int64 gives its low 32 bits.
inline bool KXNumberInt32(const RValue* v, int32_t* out) {
  const uint32_t k = v->Kind();
  if (__builtin_expect(k == KIND_REAL || k == KIND_BOOL, 1)) {
    const double d = v->val;
    if (d > -4294967296.0 && d < 4294967296.0)
      *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
    else
      *out = Saturate_ToInt32(d);
    return true;
  }
  if (k == KIND_INT32) {
    *out = v->v32;
    return true;
  }
  if (k == KIND_INT64) {
    *out = static_cast<int32_t>(v->v64);
    return true;
  }
  return false;
}
// KXGetInt32 of the other kinds.
int32_t KXGetInt32Converted(RValue* args, int index);
inline int32_t KXGetInt32(RValue* args, int index) {
  int32_t n;
  return KXNumberInt32(&args[index], &n) ? n : KXGetInt32Converted(args, index);
}
int64_t KXGetInt64(RValue* args, int index);
double KXGetReal(RValue* args, int index);
uint32_t KXGetUint32(RValue* args, int index);
void* KXGetPtr(RValue* args, int index);
// A texture-style handle: a pointer value whole (pointer-sized), else the
// number as an int32.
intptr_t KXGetPtrOrInt(RValue* args, int index);
// A string argument's own text, or the display text of a number, bool or
// object copied into the scratch arena (valid until Code_ResetScratch).
const char* KXGetString(RValue* args, int index);

// The scratch arena: blocks handed out stay valid until the next reset, even
// when the arena grows. A reset goes back to the start of the innermost
// ScratchScope, never further.
void* Code_ScratchAlloc(size_t n);
void Code_ResetScratch();

struct ScratchBlock;
struct ScratchMark {
  ScratchBlock* block = nullptr;
  size_t used = 0;
};

// Code that runs scripts from inside a built-in (a conversion calling
// toString, a callback, a nested run) opens a scope: the built-ins that run
// inside reset the arena only back to where the scope began, so the texts
// handed out before stay valid. Leaving the scope, also when an error
// unwinds through it, gives back what was taken inside.
class ScratchScope {
 public:
  ScratchScope();
  ~ScratchScope();
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;

 private:
  ScratchMark m_savedFloor;
  ScratchMark m_mark;
};
