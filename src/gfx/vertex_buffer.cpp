/*
 * Owns the table of script vertex buffers and carries each buffer from creation through growth and
 * drawing to freezing and deletion. An index is a slot number resolved by VertexBuffer_Get; slots
 * hold pointers, so a record stays put when the table grows. Vertices live in CPU memory until
 * VertexBuffer_Freeze uploads them to a device buffer and frees the array. VertexBuffer_Submit can
 * then draw from that copy, while an unfrozen buffer has its vertices copied into the open batch.
 * Code that stores vertices calls VertexBuffer_Reserve first and must reread data afterwards,
 * since growing may move the array.
 */
#include "gfx/vertex_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"
#include "gfx/shader_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_format.h"
#include "value/script_error.h"

namespace {

struct VertexBufferTable {
  VertexBuffer** slots = nullptr;
  int32_t count = 0;
};

VertexBufferTable g_vertexBuffers;

void DestroyDeviceCopy(VertexBuffer* vb) {
  if (!vb->deviceCopy) return;
  vb->deviceCopy->Destroy();
  KX_FREE(vb->deviceCopy);
  vb->deviceCopy = nullptr;
}

}  // namespace

VertexBuffer* VertexBuffer_Get(int32_t index) {
  return index >= 0 && index < g_vertexBuffers.count ? g_vertexBuffers.slots[index] : nullptr;
}

int32_t VertexBuffer_Create(int32_t size) {
  VertexBufferTable& t = g_vertexBuffers;
  int32_t slot = 0;
  while (slot < t.count && t.slots[slot]) ++slot;
  // A full table starts at 32 slots and then doubles, to 64, 128 and so on; the new slots are
  // nulled because null marks a free one.
  if (slot == t.count) {
    const int32_t grown = t.count == 0 ? 32 : t.count * 2;
    auto** slots = static_cast<VertexBuffer**>(KX_REALLOC(t.slots, sizeof(VertexBuffer*) * size_t(grown)));
    if (!slots) return -1;
    std::fill(slots + t.count, slots + grown, nullptr);
    t.slots = slots;
    t.count = grown;
  }
  // Size 0 still allocates one byte, because null data is how the other functions recognise a
  // buffer without CPU vertices.
  auto* data = static_cast<uint8_t*>(KX_ALLOC(size_t(std::max(size, 1))));
  auto* vb = static_cast<VertexBuffer*>(KX_ALLOC(sizeof(VertexBuffer)));
  if (!data || !vb) {
    KX_FREE(data);
    KX_FREE(vb);
    return -1;
  }
  vb->data = data;
  vb->capacity = size;
  vb->buildingFormat = vb->contentsFormat = -1;
  t.slots[slot] = vb;
  return slot;
}

bool VertexBuffer_Delete(int32_t index) {
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb) return false;
  KX_FREE(vb->data);
  DestroyDeviceCopy(vb);
  KX_FREE(vb);
  g_vertexBuffers.slots[index] = nullptr;
  return true;
}

void VertexBuffer_FreeAll() {
  for (int32_t i = 0; i < g_vertexBuffers.count; ++i) (void)VertexBuffer_Delete(i);  // (an empty slot has none)
  KX_FREE(g_vertexBuffers.slots);
  g_vertexBuffers = VertexBufferTable{};
}

void VertexBuffer_ReleaseDeviceCopies() {
  for (int32_t i = 0; i < g_vertexBuffers.count; ++i)
    if (VertexBuffer* vb = g_vertexBuffers.slots[i]) DestroyDeviceCopy(vb);
}

bool VertexBuffer_Reserve(VertexBuffer* vb, int32_t stride) {
  if (!vb->data) return false;
  // The sums are 64-bit so they cannot wrap. With 32768 bytes full and a stride of 24, the new
  // capacity is 32768 + 16384 + 24 = 49176.
  if (int64_t(vb->capacity) >= int64_t(vb->writePosition) + stride) return true;
  const int64_t grown = int64_t(vb->capacity) + vb->capacity / 2 + stride;
  if (grown > INT32_MAX - 1024) {
    VM_Error("VERTEX BUILDER: vertex buffer too large");
    return false;
  }
  auto* data = static_cast<uint8_t*>(KX_REALLOC(vb->data, size_t(grown)));
  if (!data) return false;
  std::memset(data + vb->capacity, 0, size_t(grown - vb->capacity));
  vb->data = data;
  vb->capacity = int32_t(grown);
  return true;
}

int32_t VertexBuffer_StoredVertices(const VertexBuffer* vb, int32_t stride) {
  if (stride <= 0 || !vb->data) return 0;
  // With 256 bytes and a stride of 24, at most 10 vertices count, even if 12 were written.
  return std::max(0, std::min(vb->vertexCount, vb->capacity / stride));
}

void VertexBuffer_Submit(VertexBuffer* vb, int32_t type, DeviceTexture* texture) {
  if (vb->frozen && Graphics_CanDrawFromBuffer(type)) {
    // Vertices already batched must be drawn before this direct draw, or the drawing order would
    // change.
    Graphics_Flush();
    Graphics_DrawVertexBuffer(type, vb->vertexCount, 0, vb->contentsFormat, texture, vb->deviceCopy);
    return;
  }
  const VertexFormat* format = VertexFormat_Find(vb->contentsFormat);
  if (!format) {
    VM_Error("vertex_submit: vertex format invalid");
    return;
  }
  if (!Shader_GetCurrent() && !Graphics_FormatSupportsFixedFunction(int(format->usageMask))) {
    VM_Error(
        "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and "
        "colour)");
    return;
  }
  const int32_t stride = format->byteSize;
  if (stride <= 0 || !vb->data) return;
  const int32_t count = VertexBuffer_StoredVertices(vb, stride);
  if (count <= 0) return;
  if (int64_t(stride) * count < Graphics_MaxBatchBytes() && count < Graphics_MaxBatchVerts()) {
    if (void* out = Graphics_AllocVerts(type, texture, vb->contentsFormat, count))
      std::memcpy(out, vb->data, size_t(stride) * size_t(count));
    return;
  }
  // Larger: only lists can be cut into pieces.
  const int32_t group = type == kPrimPointList ? 1 : type == kPrimLineList ? 2 : type == kPrimTriangleList ? 3 : 0;
  if (group == 0) return;
  // Each piece is rounded down to whole primitives. For triangles at stride 24, min(24576, 16384)
  // / 3 * 3 gives 16383, so 20001 vertices go as 16383 and then 3618.
  const int32_t chunk = std::min(Graphics_MaxBatchBytes() / stride, Graphics_MaxBatchVerts()) / group * group;
  if (chunk <= 0) return;
  for (int32_t done = 0; done < count;) {
    const int32_t n = std::min(count - done, chunk);
    if (void* out = Graphics_AllocVerts(type, texture, vb->contentsFormat, n))
      std::memcpy(out, vb->data + size_t(done) * size_t(stride), size_t(n) * size_t(stride));
    done += n;
  }
}

bool VertexBuffer_Freeze(VertexBuffer* vb) {
  const VertexFormat* format = VertexFormat_Find(vb->contentsFormat);
  if (!format || format->byteSize <= 0 || vb->vertexCount <= 0 || !vb->data) return false;
  const int32_t count = VertexBuffer_StoredVertices(vb, format->byteSize);
  if (count <= 0) return false;
  auto* entry = static_cast<BatchBuffer*>(KX_ALLOC(sizeof(BatchBuffer)));
  if (!entry) return false;
  if (!entry->Create(vb->contentsFormat, count, 0)) {
    entry->Destroy();
    KX_FREE(entry);
    return false;
  }
  entry->Upload(vb->data, count * format->byteSize);
  vb->deviceCopy = entry;
  // The frozen path of VertexBuffer_Submit uses this count without clamping it, so it must equal
  // what was uploaded.
  vb->vertexCount = count;
  vb->frozen = true;
  KX_FREE(vb->data);
  vb->data = nullptr;
  return true;
}
