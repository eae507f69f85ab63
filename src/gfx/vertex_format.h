// Vertex formats made by scripts (ids with bit 0x1000000 set).
#pragma once

enum : int { kVertexFormatCustomBit = 0x1000000 };

// Usage codes: 1 position, 2 colour, 3 normal, 4 texture coordinate, and on.
// Types: 1 to 4 floats (1 to 4), 5 four unsigned normalised bytes, 6 four
// unsigned integer bytes.
struct VertexFormatElement {
  int usage;
  int type;
  int offset;
};

struct VertexFormat {
  int id;
  int byteSize;
  int elementMask;  // 2 position, 4 colour, 8 normal, 16 texture coordinate
  int elementCount;
  const VertexFormatElement* elements;
};

// The format of a custom id, or null when there is none.
VertexFormat* VertexFormat_Find(int id);

// Registers the vertex-format built-ins.
void InitVertexFormatFunctions();
// Flushes the last batch and frees every vertex format.
void VertexFormat_FreeAll();
