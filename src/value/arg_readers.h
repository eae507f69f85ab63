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
// The int32 that KXGetInt32Sat reads from a real, bool, int32 or int64;
// false for the kinds whose reading may convert, run scripts or raise. A
// number is truncated toward zero and stops at int32's ends (base/saturate):
// 2^31 reads as 2147483647, never as a wrapped value that would be a small
// size, a negative index or another valid handle; NaN reads as 0.
inline bool KXNumberInt32Sat(const RValue* v, int32_t* out) {
  const uint32_t k = v->Kind();
  if (__builtin_expect(k == KIND_REAL || k == KIND_BOOL, 1)) {
    *out = Saturate_ToInt32(v->val);
    return true;
  }
  if (k == KIND_INT32) {
    *out = v->v32;
    return true;
  }
  if (k == KIND_INT64) {
    *out = Saturate_Int64ToInt32(v->v64);
    return true;
  }
  return false;
}
// KXGetInt32Sat of the other kinds.
int32_t KXGetInt32SatConverted(RValue* args, int index);
// The one reader of an integer argument: every count, size, index, handle,
// depth, time or position a built-in takes as an int32 (KXNumberInt32Sat).
inline int32_t KXGetInt32Sat(RValue* args, int index) {
  int32_t n;
  return KXNumberInt32Sat(&args[index], &n) ? n : KXGetInt32SatConverted(args, index);
}
// There is no wrapping reader of an int32: a number becomes an integer
// through KXGetInt32Sat, and a 32-bit word (a colour, a mask) through
// KXGetUint32.
int32_t KXGetInt32(RValue* args, int index) = delete;
// A number truncated toward zero, stopping at int64's ends; NaN reads as 0.
int64_t KXGetInt64(RValue* args, int index);
double KXGetReal(RValue* args, int index);
// A 32-bit word: a colour 0xAABBGGRR, a mask, a seed, a state word. A
// number within [-2^31, 2^32) gives its bits, signed or unsigned ($FF0000FF
// and -1 keep theirs); past that it stops at the end on its side
// (Saturate_ToWord32); an int64 the same.
uint32_t KXGetUint32(RValue* args, int index);
void* KXGetPtr(RValue* args, int index);
// A texture-style handle: a pointer value whole (pointer-sized), else the
// number as an int32 stopping at its ends (NaN reads as -2147483648).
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
