// Vertex buffers: script-owned arrays of vertices in a script-made vertex
// format, filled between vertex_begin and vertex_end, drawn by copying into
// the open batch (vertex_submit) or, once frozen, straight from a static
// device buffer. The table's slots are reused: a new buffer takes the lowest
// empty one.
#pragma once
#include <cstdint>

struct BatchBuffer;
struct DeviceTexture;
struct VertexFormat;

struct VertexBuffer {
  uint8_t* data;            // allocator block of capacity bytes; null once frozen
  int32_t capacity;         // bytes
  int32_t writePosition;    // where the next vertex (or, writing fast, element) goes
  int32_t elementsWritten;  // of the current vertex, by the fast writers
  int32_t elementsPerVertex;
  uint32_t writtenMask;     // element bits written into the current vertex
  int32_t vertexCount;      // whole vertices written
  bool frozen;
  int32_t buildingFormat;   // the format of an open vertex_begin, -1 when none
  int32_t contentsFormat;   // the format of the finished contents, -1 until then
  VertexFormat* buildingRecord;
  BatchBuffer* deviceCopy;  // a frozen buffer's static device buffer
};

// The vertex buffer of an index, or null when the index is outside the table
// or its slot is empty.
VertexBuffer* VertexBuffer_Get(int32_t index);
// A new zero-filled buffer of size bytes in the lowest empty slot; its index.
int32_t VertexBuffer_Create(int32_t size);
// Frees a buffer, its vertices and its device copy; false when there is none.
[[nodiscard]] bool VertexBuffer_Delete(int32_t index);
// Frees every buffer (shutdown).
void VertexBuffer_FreeAll();
// Makes room for one more vertex of stride bytes at the write position:
// capacity grows by half plus the stride; the added bytes are zero.
bool VertexBuffer_Reserve(VertexBuffer* vb, int32_t stride);
// The whole vertices of stride bytes that lie in the buffer: the count
// written, as far as the bytes reach. The count can exceed them: a buffer
// begun again with a narrower format and written keeps its ended contents
// format, and the fast writers count vertices of narrower elements.
int32_t VertexBuffer_StoredVertices(const VertexBuffer* vb, int32_t stride);
// Draws the buffer's whole vertices (see vertex_submit) with a device
// texture (null: untextured). Raises its messages through VM_Error.
void VertexBuffer_Submit(VertexBuffer* vb, int32_t type, DeviceTexture* texture);
// Moves the vertices into a static device buffer; false, with the vertices
// kept, when none can be made.
[[nodiscard]] bool VertexBuffer_Freeze(VertexBuffer* vb);

// Registers the vertex-buffer built-ins.
void InitVertexBufferFunctions();
// Chooses the checked or unchecked vertex built-in handlers.
void VertexBuffer_SelectHandlers(bool validating);
// Drops the device copies of every frozen vertex buffer.
void VertexBuffer_ReleaseDeviceCopies();
