/*
 * Expands incoming primitives into three growing vertex lists, so that a recorded model comes down
 * to plain triangles, lines and points. AddPrimitive asks Grow for room and writes the expanded
 * vertices there. SetColour edits the recorded vertices and drops the device copies, which no
 * longer match them.
 */
#include "gfx/graphics_recorder.h"

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"

// Reserves n vertices at the end of the list, counts them at once and returns where to write them.
// Capacity doubles until they fit: a full list of 6 that needs 9 more goes from 6 to 12 to 24. The
// returned pointer is good until that list next grows.
VertexPosNormalColourTex* GraphicsRecorder::Grow(RecorderList& list, int n) {
  if (list.count + n > list.capacity) {
    int capacity = list.capacity == 0 ? n : list.capacity;
    while (capacity < list.count + n) capacity *= 2;
    auto* grown = (VertexPosNormalColourTex*)MemoryManager::Alloc(sizeof(VertexPosNormalColourTex) * (size_t)capacity,
                                                                  __FILE__, __LINE__, false);
    if (list.count) std::memcpy(grown, list.vertices, sizeof(VertexPosNormalColourTex) * (size_t)list.count);
    KX_FREE(list.vertices);
    list.vertices = grown;
    list.capacity = capacity;
  }
  VertexPosNormalColourTex* out = list.vertices + list.count;
  list.count += n;
  return out;
}

void GraphicsRecorder::AddPrimitive(int type, int count, const VertexPosNormalColourTex* v) {
  if (!v || count <= 0) return;
  switch (type) {
    case kPrimLineList: std::memcpy(Grow(lists[kLines], count), v, sizeof *v * (size_t)count); break;
    case kPrimTriangleList: std::memcpy(Grow(lists[kTriangles], count), v, sizeof *v * (size_t)count); break;
    case kPrimLineStrip: {
      if (count < 2) return;
      VertexPosNormalColourTex* out = Grow(lists[kLines], 2 * (count - 1));
      for (int i = 0; i + 1 < count; ++i) out[2 * i] = v[i], out[2 * i + 1] = v[i + 1];
      break;
    }
    case kPrimTriangleStrip: {
      if (count < 3) return;
      VertexPosNormalColourTex* out = Grow(lists[kTriangles], 3 * (count - 2));
      // Odd triangles swap their first and last vertex to keep one winding: v0 v1 v2, then v3 v2
      // v1.
      for (int i = 0; i + 2 < count; ++i) {
        bool even = (i & 1) == 0;
        out[3 * i] = even ? v[i] : v[i + 2];
        out[3 * i + 1] = v[i + 1];
        out[3 * i + 2] = even ? v[i + 2] : v[i];
      }
      break;
    }
    case kPrimTriangleFan: {
      if (count < 3) return;
      VertexPosNormalColourTex* out = Grow(lists[kTriangles], 3 * (count - 2));
      for (int i = 1; i + 1 < count; ++i) out[3 * (i - 1)] = v[0], out[3 * (i - 1) + 1] = v[i], out[3 * (i - 1) + 2] = v[i + 1];
      break;
    }
    default: std::memcpy(Grow(lists[kPoints], count), v, sizeof *v * (size_t)count); break;
  }
}

void GraphicsRecorder::SetColour(uint32_t colour) {
  if (colourKey & 1) return;
  // Vertices get the colour with its lowest bit cleared, while the key keeps that bit; an odd
  // colour therefore makes later calls return at once.
  uint32_t replacement = colour & ~1u;
  for (RecorderList& l : lists)
    for (int i = 0; i < l.count; ++i)
      if (l.vertices[i].colour == colourKey) l.vertices[i].colour = replacement;
  ReleaseDeviceBuffers();
  colourKey = colour;
}

void GraphicsRecorder::ReleaseDeviceBuffers() {
  for (RecorderList& l : lists) {
    if (!l.device) continue;
    l.device->Destroy();
    KX_FREE(l.device);
    l.device = nullptr;
  }
}

void GraphicsRecorder::Free() {
  ReleaseDeviceBuffers();
  for (RecorderList& l : lists) {
    KX_FREE(l.vertices);
    l = RecorderList{};
  }
}
