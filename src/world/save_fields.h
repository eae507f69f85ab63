// Typed fields of the room part of game saves: s32, u32 and f32 through the
// buffer's typed writes, booleans as s32 0 or 1. Reads of damaged data stay
// in range: integers outside int32 (uint32) read as 0, texts that are not
// there read as empty, and counts must fit in what is left. Values that go
// on to size or place something are checked against the ranges below.
#pragma once
#include <cstdint>

#include "base/text_conversions.h"
#include "data/buffer.h"
#include "data/value_serialise.h"

namespace save_fields {

// The largest room size, view port offset or view port size a save may
// hold: far beyond any room or window, and the sum of two stays in int32.
constexpr int32_t kSaveMaxExtent = 1 << 30;
inline bool OffsetInRange(int32_t v) { return v >= -kSaveMaxExtent && v <= kSaveMaxExtent; }
inline bool SizeInRange(int32_t v) { return v >= 0 && v <= kSaveMaxExtent; }

// The writes go into the game save's stream, which marks a value it cannot
// take (the save is then refused whole): nothing is left to do here.
inline void S32(IBuffer* b, int32_t v) { (void)Buffer_WriteNumber(b, eBuffer_S32, v); }
inline void U32(IBuffer* b, uint32_t v) { (void)Buffer_WriteNumber(b, eBuffer_U32, v); }
inline void F32(IBuffer* b, float v) { (void)Buffer_WriteNumber(b, eBuffer_F32, v); }
inline void Bool(IBuffer* b, bool v) { S32(b, v ? 1 : 0); }

inline int32_t ReadS32(IBuffer* b) {
  const double d = Buffer_ReadNumber(b, eBuffer_S32);
  return d >= -2147483648.0 && d <= 2147483647.0 ? int32_t(d) : 0;
}
inline uint32_t ReadU32(IBuffer* b) {
  const double d = Buffer_ReadNumber(b, eBuffer_U32);
  return d >= 0 && d <= 4294967295.0 ? uint32_t(d) : 0;
}
inline float ReadF32(IBuffer* b) { return float(Buffer_ReadNumber(b, eBuffer_F32)); }
inline bool ReadBool(IBuffer* b) { return ReadS32(b) != 0; }

// An owned copy of the saved text ("" when there is none).
inline char* ReadText(IBuffer* b) {
  char* text = b->ReadString();
  return text ? text : Common_CopyText("");
}

// A count read from the stream that items of at least `bytes` bytes each
// must fit in what is left; -1 when it cannot.
inline int32_t ReadCount(IBuffer* b, int32_t bytes) {
  const int32_t n = ReadS32(b);
  return n >= 0 && n <= b->BytesLeft() / bytes ? n : -1;
}

}  // namespace save_fields
