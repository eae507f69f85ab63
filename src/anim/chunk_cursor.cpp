/*
 * Reads words from a bounded block by moving one position forward. F32, I32, Count and Text take
 * their word through U32, and AlignToFile4 moves through Skip, so those two bounds checks cover
 * them.
 */
#include "anim/chunk_cursor.h"

#include <cstring>

#include "base/game_data.h"
#include "base/memory_manager.h"

uint32_t ChunkCursor::U32() {
  if (Left() < 4) GameData_Damaged("%s: a word past the end of its data", what);
  uint32_t v = GameData_U32(pos);
  pos += 4;
  return v;
}

float ChunkCursor::F32() {
  uint32_t bits = U32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void ChunkCursor::Skip(size_t bytes) {
  if (Left() < bytes) GameData_Damaged("%s: %zu bytes past the end of its data", what, bytes);
  pos += bytes;
}

void ChunkCursor::Seek(uint32_t fileOffset, const char* item) {
  const uint8_t* p = base + fileOffset;
  // An offset equal to the block's end is refused, although Skip may leave the position there.
  if (fileOffset > size_t(end - base) || p < begin || p >= end)
    GameData_Damaged("%s: %s at offset %u lies outside its data", what, item, fileOffset);
  pos = p;
}

void ChunkCursor::AlignToFile4() {
  const size_t offset = size_t(pos - base);
  // Offset 5 rounds up to 8 and skips three bytes; offset 8 skips none.
  const size_t aligned = (offset + 3) & ~size_t(3);
  Skip(aligned - offset);
}

int32_t ChunkCursor::Count(size_t recordBytes, const char* item) {
  const int32_t n = I32();
  // The product is taken in 64 bits, so a large count cannot wrap to a small size.
  if (n < 0 || uint64_t(n) * uint64_t(recordBytes) > uint64_t(Left()))
    GameData_Damaged("%s: %d %s do not fit in its data", what, n, item);
  return n;
}

const char* ChunkCursor::Text(const char* item) { return GameData_Text(U32(), item); }

char* ChunkCursor_CopyText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(KX_ALLOC(n));
  std::memcpy(copy, text, n);
  return copy;
}
