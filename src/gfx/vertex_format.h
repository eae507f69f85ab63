// Vertex formats made by scripts: vertex_format_begin, one add built-in per
// element in memory order, vertex_format_end. A format is named by one code:
// the fixed layouts of the batcher by their size (16, 24, 36), a script-made
// format by an id with bit 0x1000000 set, looked up in the format table. Ids
// count up from 0x1000000 for the whole run and are never reused.
#pragma once
#include <cstdint>

enum : int { kVertexFormatCustomBit = 0x1000000 };

// Element types: 1 to 4 floats (codes 1 to 4), 5 a colour word (four
// unsigned normalised bytes, red first), 6 four unsigned integer bytes.
// Usages: 1 position, 2 colour, 3 normal, 4 texture coordinate, 5 blend
// weight, 6 blend indices, 7 point size, 8 tangent, 9 binormal, 10
// tessellation factor, 11 transformed position, 12 fog, 13 depth, 14 sample.
enum : int { kVertexTypeColour = 5, kVertexTypeUByte4 = 6 };
enum : int { kUsagePosition = 1, kUsageColour = 2, kUsageNormal = 3, kUsageTexCoord = 4 };

// Bytes of an element type; 0 for a code outside 1 to 6.
int VertexFormat_TypeSize(int type);

struct VertexFormatElement {
  int32_t offset;
  int32_t type;
  int32_t usage;
  uint32_t bit;  // 1 << its place in the declaration
};

// What the back end declares for each element when it makes input layouts:
// the usage, its semantic index (the count of earlier elements of the same
// usage), the element type and the byte offset.
struct VertexInputElement {
  int32_t usage;
  int32_t semanticIndex;
  int32_t type;
  int32_t offset;
};

struct VertexFormat {
  int32_t id;
  int32_t elementCount;
  VertexFormatElement* elements;  // allocator block, grown by one per element
  VertexInputElement* inputs;     // built at vertex_format_end, one per element
  uint32_t elementMask;           // the bits of every element: a complete vertex
  int32_t byteSize;               // the stride: bytes of one vertex
  uint32_t usageMask;             // bit (usage mod 32) of every element: 2 position, 4 colour, 8 normal, 16 uv

  void AddElement(int32_t type, int32_t usage, uint32_t bit);
  // Reverses the byte order of every 4-byte component of count vertices
  // from start; with wrap the buffer is circular, without it the count is
  // cut to the vertices that fit before the end.
  void SwapEndian(uint8_t* data, int32_t count, int32_t start, int32_t bufferSize, bool wrap) const;
};

// The format of a custom id, or null when there is none.
VertexFormat* VertexFormat_Find(int id);

// Registers the vertex-format built-ins.
void InitVertexFormatFunctions();
// Flushes the last batch and frees every vertex format.
void VertexFormat_FreeAll();
