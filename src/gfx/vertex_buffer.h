// Vertex buffers.
#pragma once
#include <cstdint>

// A vertex buffer's record as the binary-buffer built-ins read it: the
// vertices (null once frozen), their count, the frozen flag and the id of the
// format of the finished contents (-1 until then).
struct VertexBuffer {
  uint8_t* data;
  int32_t vertexCount;
  bool frozen;
  int32_t contentsFormat;
};

// The vertex buffer of an index, or null when the index is outside the table
// or its slot is empty.
VertexBuffer* VertexBuffer_Get(int32_t index);

// Registers the vertex-buffer built-ins.
void InitVertexBufferFunctions();
// Chooses the checked or unchecked vertex built-in handlers.
void VertexBuffer_SelectHandlers(bool validating);
// Drops the device copies of every frozen vertex buffer.
void VertexBuffer_ReleaseDeviceCopies();
