// A read position inside one block of the game image (a chunk, or the data
// a sprite's sequence may use): every word read, every offset followed and
// every count taken is checked against the block, and text offsets against
// the image. A failed check ends the read with GameData_Damaged, which the
// chunk walk reports as a damaged file.
#pragma once
#include <cstddef>
#include <cstdint>

struct ChunkCursor {
  const uint8_t* base;   // the start of the file: offsets count from here
  const uint8_t* begin;  // the block
  const uint8_t* end;
  const uint8_t* pos;
  const char* what;  // names the block in messages

  static ChunkCursor Over(const uint8_t* base, const uint8_t* begin, size_t length, const char* what) {
    return ChunkCursor{base, begin, begin + length, begin, what};
  }

  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32();
  void Skip(size_t bytes);
  // Moves to a file offset, which must lie inside the block.
  void Seek(uint32_t fileOffset, const char* item);
  // Moves on to the next multiple of 4 counted from the start of the file.
  void AlignToFile4();
  // A count of records of at least `recordBytes` bytes each: negative counts
  // and counts whose records cannot fit in what is left are damage.
  int32_t Count(size_t recordBytes, const char* item);
  // The text whose offset is the next word (null for offset 0).
  const char* Text(const char* item);
  size_t Left() const { return size_t(end - pos); }
};

// A copy of a text read from the file (KX_ALLOC, freed by its holder with
// KX_FREE), so that the model keeps no pointer into the image; null stays null.
char* ChunkCursor_CopyText(const char* text);
