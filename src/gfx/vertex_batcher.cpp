#include "gfx/vertex_batcher.h"

#include <algorithm>
#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "gfx/builtin_shaders.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_recorder.h"
#include "gfx/graphics_states.h"
#include "base/matrix.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader_table.h"
#include "gfx/vertex_format.h"
#include "host/gpu.h"

namespace {

struct BatcherModule {
  VertexBatch batch{-1, nullptr, 0, 0, 0, nullptr, 0, 0, true};
  BatchBuffer* head = nullptr;
  BatchBuffer* current = nullptr;
  int entryCount = 0;
  uint64_t frameStamp = 1;
  GraphicsFrameCounters counters{};
  int baseTextureStage = 0;
  uint8_t* fanScratch = nullptr;  // fans expanded to lists, grown as needed, never shrunk
  size_t fanScratchBytes = 0;
  uint8_t* indexedScratch = nullptr;  // lists as shared vertices and indices, grown as needed
  size_t indexedScratchBytes = 0;
};

BatcherModule g_batcher;

size_t NextPowerOfTwo(size_t v) {
  size_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

GpuTopology TopologyOf(int type) {
  switch (type) {
    case kPrimLineList: return kGpuLines;
    case kPrimLineStrip: return kGpuLineStrip;
    case kPrimTriangleList: return kGpuTriangles;
    case kPrimTriangleStrip: return kGpuTriangleStrip;
    default: return kGpuPoints;
  }
}

void CloseBatch() {
  g_batcher.batch.type = -1;
  g_batcher.batch.noAppend = true;
  g_batcher.batch.count = 0;
}

// The ring grows by new entries while a frame fills those it has; past this
// many, a frame that draws more reuses entries it wrote, discarding their
// contents (the device keeps what earlier draws read), so one heavy frame
// does not hold its vertices' memory for the rest of the run.
constexpr int kRingEntriesBeforeReuse = 64;

// A ring entry with room for bytes: the current one when it fits, else the
// first one after it not written in this frame, else a new one; with the
// ring full, the first one after it that is large enough.
BatchBuffer* ChooseEntry(int bytes, int stride, int format) {
  BatchBuffer* cur = g_batcher.current;
  if (cur) {
    int offset = (cur->writeOffset + stride - 1) / stride * stride;
    if (offset + bytes <= cur->capacity) {
      cur->writeOffset = offset;
      return cur;
    }
    const bool full = g_batcher.entryCount >= kRingEntriesBeforeReuse;
    BatchBuffer* e = cur;
    do {
      e = e->next ? e->next : g_batcher.head;
      if (e->capacity >= bytes && (full || e->lastUse < g_batcher.frameStamp) && e->buffer) {
        e->writeOffset = 0;
        g_batcher.current = e;
        return e;
      }
    } while (e != cur);
  }
  auto* entry = (BatchBuffer*)KX_ALLOC(sizeof(BatchBuffer));
  if (!entry->Create(format, std::max(Graphics_MaxBatchBytes(), bytes) / stride, 4)) {
    KX_FREE(entry);
    return nullptr;
  }
  if (!g_batcher.head) {
    g_batcher.head = entry;
  } else {
    BatchBuffer* last = g_batcher.head;
    while (last->next) last = last->next;
    last->next = entry;
  }
  ++g_batcher.entryCount;
  g_batcher.current = entry;
  return entry;
}

// The program and input layout for a draw of the format, with the states
// applied; false (reported) when the format has no layout. colourPerTriangle:
// every triangle of the draw has one colour at its three corners.
bool PrepareDraw(int format, GpuProgram** programOut, GpuLayout** layoutOut, bool colourPerTriangle = false) {
  (void)Graphics_FormatStride(format);  // (only to say an unknown format on the console)
  GpuProgram* program = nullptr;
  GpuLayout* layout = nullptr;
  bool builtin = true;
  bool shaderReady = false;
  const bool isCustom = (format & kVertexFormatCustomBit) != 0;
  const VertexFormat* custom = isCustom ? VertexFormat_Find(format) : nullptr;
  if (Shader* shader = Shader_GetCurrent()) {
    builtin = false;
    if (Graphics_PrepareShaderDraw(Shader_GetBackEndIndex(shader), format, &program, &layout)) {
      // A shader and format that do not fit draw nothing (reported once, when
      // the pair was first tried).
      if (!layout) return false;
      Graphics_MarkStatesDirty(kDirtyConstants);
      shaderReady = true;
    }
  }
  // Without a script shader, or with one that has no program, a built-in
  // program draws the format. A custom format that is gone (deleted after a
  // buffer was frozen with it) has no layout: another one would read the
  // vertices with the wrong stride.
  if (!shaderReady) {
    bool lit = Graphics_GetStateBlock().values.lightingEnable;
    int pair = kPairUntextured;
    const uint32_t usages = custom ? custom->usageMask & 30 : 0;
    if (format == kFormatPosColour) {
      layout = Graphics_GetFixedLayout(16);
    } else if (format == kFormatPosColourTex) {
      pair = kPairTextured;
      layout = Graphics_GetFixedLayout(24);
    } else if (format == kFormatPosNormalColourTex) {
      pair = lit ? kPairLit : kPairUnlit;
      layout = Graphics_GetFixedLayout(36);
    } else if (custom && usages == 6) {
      layout = Graphics_GetBuiltinLayout(kPairUntextured, custom);
    } else if (custom && usages == 22) {
      pair = kPairTextured;
      layout = Graphics_GetBuiltinLayout(kPairTextured, custom);
    } else if (custom && usages == 30) {
      pair = lit ? kPairLit : kPairUnlit;
      layout = Graphics_GetBuiltinLayout(pair, custom);
    } else if (custom && (usages & 6) == 6) {
      // Other formats with a position and a colour show those two.
      layout = Graphics_GetBuiltinLayout(kPairUntextured, custom);
    } else if (!isCustom) {
      layout = Graphics_GetFixedLayout(kFormatPosNormalColourTex);
    }
    program = Graphics_GetBuiltinProgram(pair, colourPerTriangle);
  }
  if (!layout) {
    ErrorConsole->Output("Draw failed due to invalid input layout\n");
    return false;
  }
  Graphics_ApplyStates(builtin);
  *programOut = program;
  *layoutOut = layout;
  return true;
}

bool SameVertex(const uint8_t* a, const uint8_t* b, size_t stride) { return std::memcmp(a, b, stride) == 0; }

// Where a fixed format keeps its colour; -1 for the others.
int ColourOffset(int format) {
  return format == kFormatPosColour ? 12 : format == kFormatPosColourTex ? 8 : -1;
}

// Whether the three corners of the triangle at t share one colour.
bool OneColour(const uint8_t* t, size_t stride, int offset) {
  return std::memcmp(t + offset, t + stride + offset, 4) == 0 && std::memcmp(t + offset, t + 2 * stride + offset, 4) == 0;
}

// The open triangle list drawn as shared vertices and 16-bit indices, for a
// device that shades a shared vertex once. A pair of triangles whose second
// repeats two corners of the first (in either order the quad writers use:
// 0 1 2 2 3 0 or 0 1 2 1 3 2) becomes four vertices; any other triangle stays
// three. The triangles, their order and their winding are as written. One
// upload holds the vertices and then the indices. False, with nothing done,
// when the list holds no such pair.
bool FlushIndexed(GpuDevice* gpu) {
  VertexBatch& b = g_batcher.batch;
  const size_t s = (size_t)b.stride;
  const int count = b.count - b.count % 3;
  const size_t indexArea = (size_t)count * s;
  const size_t need = indexArea + (size_t)count * 2;
  if (g_batcher.indexedScratchBytes < need) {
    g_batcher.indexedScratchBytes = NextPowerOfTwo(need);
    g_batcher.indexedScratch = (uint8_t*)KX_REALLOC(g_batcher.indexedScratch, g_batcher.indexedScratchBytes);
  }
  uint8_t* out = g_batcher.indexedScratch;
  uint8_t* indices = out + indexArea;
  int unique = 0, written = 0, pairs = 0;
  const int colourAt = ColourOffset(b.format);
  bool colourPerTriangle = colourAt >= 0;
  auto index = [&](int i) {
    const uint16_t v = (uint16_t)(unique + i);
    std::memcpy(indices + (size_t)written++ * 2, &v, 2);
  };
  for (int i = 0; i < count;) {
    const uint8_t* t = b.vertices + (size_t)i * s;
    const bool six = i + 6 <= count;
    const bool orderA = six && SameVertex(t + 3 * s, t + 2 * s, s) && SameVertex(t + 5 * s, t, s);
    const bool orderB = six && !orderA && SameVertex(t + 3 * s, t + s, s) && SameVertex(t + 5 * s, t + 2 * s, s);
    // A pair's second triangle repeats two corners of the first; its third
    // corner is checked against them.
    colourPerTriangle = colourPerTriangle && OneColour(t, s, colourAt) &&
                        (!(orderA || orderB) || std::memcmp(t + colourAt, t + 4 * s + colourAt, 4) == 0);
    if (orderA || orderB) {
      std::memcpy(out + (size_t)unique * s, t, 3 * s);
      std::memcpy(out + (size_t)(unique + 3) * s, t + 4 * s, s);
      index(0), index(1), index(2);
      if (orderA) index(2), index(3), index(0);
      else index(1), index(3), index(2);
      unique += 4;
      i += 6;
      ++pairs;
    } else {
      std::memcpy(out + (size_t)unique * s, t, 3 * s);
      index(0), index(1), index(2);
      unique += 3;
      i += 3;
    }
  }
  if (pairs == 0) return false;
  const size_t vertexBytes = (size_t)unique * s;
  std::memmove(out + vertexBytes, indices, (size_t)written * 2);
  const int bytes = (int)(vertexBytes + (size_t)written * 2);
  BatchBuffer* entry = ChooseEntry(bytes, b.stride, b.format);
  if (!entry) return true;  // reported; nothing can be drawn, as on the plain path
  entry->lastUse = g_batcher.frameStamp;
  gpu->UpdateBuffer(entry->buffer, entry->writeOffset, out, bytes, entry->writeOffset == 0);
  Graphics_SetTexture(g_batcher.baseTextureStage, b.texture);
  GpuProgram* program;
  GpuLayout* layout;
  if (PrepareDraw(b.format, &program, &layout, colourPerTriangle))
    gpu->DrawIndexed(kGpuTriangles, program, layout, entry->buffer, entry->writeOffset,
                     entry->writeOffset + (int)vertexBytes, written);
  entry->writeOffset += bytes;
  ++g_batcher.counters.drawCalls;
  return true;
}

}  // namespace

int Graphics_FormatStride(int format) {
  if (format & kVertexFormatCustomBit) {
    if (const VertexFormat* f = VertexFormat_Find(format)) return std::max(f->byteSize, 1);
    ErrorConsole->Output("Invalid vertex format: 0x%x\n", format);
    return 1;
  }
  if (format <= 0) {
    ErrorConsole->Output("Invalid vertex format: 0x%x\n", format);
    return 1;
  }
  return format;
}

bool BatchBuffer::Create(int format_, int vertexCount, int flags) {
  format = format_;
  stride = Graphics_FormatStride(format_);
  usage = flags;
  capacity = vertexCount * stride;
  writeOffset = 0;
  lastUse = 0;
  buffer = nullptr;
  if (GpuDevice* gpu = Graphics_Device()) {
    buffer = gpu->CreateBuffer(kGpuVertexBuffer, capacity, (flags & 4) != 0);
    if (!buffer) Graphics_CheckHRESULT(kGpuFailed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
  }
  return buffer != nullptr;
}

void BatchBuffer::Upload(const void* data, int bytes) {
  GpuDevice* gpu = Graphics_Device();
  if (!buffer || !gpu || (usage & 4)) return;
  gpu->UpdateBuffer(buffer, 0, data, std::min(bytes, capacity), false);
}

void BatchBuffer::Destroy() {
  if (buffer) {
    if (GpuDevice* gpu = Graphics_Device()) gpu->DestroyBuffer(buffer);
    buffer = nullptr;
  }
}

void* Graphics_AllocVerts(int type, DeviceTexture* texture, int format, int count) {
  VertexBatch& b = g_batcher.batch;
  count = std::max(count, 0);
  int hint = 0;
  if (b.texture != texture || b.type != type || b.format != format || g_RenderStateManager.Summary() != 0 ||
      b.noAppend || b.count + count > b.capacityVerts) {
    int oldCount = b.count;
    Graphics_Flush();
    b.type = type;
    b.texture = texture;
    b.format = format;
    b.stride = Graphics_FormatStride(format);
    b.noAppend = type == kPrimLineStrip || type == kPrimTriangleStrip || type == kPrimTriangleFan;
    if (oldCount + count > b.capacityVerts) hint = oldCount + count > Graphics_MaxBatchVerts() ? count : oldCount + count;
  }
  size_t needed = (size_t)(hint ? hint : b.count + count) * b.stride;
  if (needed > (size_t)b.capacityBytes) {
    size_t bytes = NextPowerOfTwo(needed);
    b.vertices = (uint8_t*)KX_REALLOC(b.vertices, bytes);
    b.capacityBytes = (int)bytes;
    b.capacityVerts = (int)(bytes / b.stride);
  }
  void* out = b.vertices + (size_t)b.count * b.stride;
  b.count += count;
  return out;
}

void Graphics_UnallocVerts(int count) { g_batcher.batch.count -= count; }

void Graphics_Flush() {
  VertexBatch& b = g_batcher.batch;
  GpuDevice* gpu = Graphics_Device();
  // Indices are 16-bit, so a list of up to 65536 vertices can go indexed.
  const bool indexed = b.type == kPrimTriangleList && gpu && gpu->Info().indexedDraws && b.stride % 2 == 0 &&
                       b.count <= 65536;
  if (!(indexed && FlushIndexed(gpu)) && b.type != -1 && gpu) {
    int drawType = b.type, drawCount = b.count;
    if (drawType == kPrimTriangleFan) {
      drawType = kPrimTriangleList;
      drawCount = std::max(b.count - 2, 0) * 3;
    }
    int bytes = b.stride * drawCount;
    BatchBuffer* entry = drawCount > 0 ? ChooseEntry(bytes, b.stride, b.format) : nullptr;
    if (entry) {
      bool discard = entry->writeOffset == 0;
      entry->lastUse = g_batcher.frameStamp;
      const uint8_t* data = b.vertices;
      if (b.type == kPrimTriangleFan) {
        if (g_batcher.fanScratchBytes < (size_t)bytes) {
          g_batcher.fanScratchBytes = NextPowerOfTwo((size_t)bytes);
          g_batcher.fanScratch = (uint8_t*)KX_REALLOC(g_batcher.fanScratch, g_batcher.fanScratchBytes);
        }
        uint8_t* out = g_batcher.fanScratch;
        size_t s = (size_t)b.stride;
        for (int i = 1; i + 1 < b.count; ++i) {
          std::memcpy(out, b.vertices, s);
          std::memcpy(out + s, b.vertices + i * s, 2 * s);
          out += 3 * s;
        }
        data = g_batcher.fanScratch;
      }
      gpu->UpdateBuffer(entry->buffer, entry->writeOffset, data, bytes, discard);
      Graphics_SetTexture(g_batcher.baseTextureStage, b.texture);
      Graphics_DrawVertices(drawType, drawCount, entry->writeOffset, b.format, entry->buffer);
      entry->writeOffset += bytes;
      ++g_batcher.counters.drawCalls;
    }
  }
  if (b.type != -1) CloseBatch();
  // States changed while the batch was open reach the device only now, so
  // they apply to the next batch and never to vertices already batched.
  g_RenderStateManager.Flush();
}

void Graphics_DrawVertices(int type, int count, int byteOffset, int format, GpuBuffer* buffer) {
  GpuDevice* gpu = Graphics_Device();
  if (!gpu) return;
  GpuProgram* program;
  GpuLayout* layout;
  if (PrepareDraw(format, &program, &layout)) gpu->Draw(TopologyOf(type), program, layout, buffer, byteOffset, count);
}

void Graphics_DrawVertexBuffer(int type, int count, int byteOffset, int format, DeviceTexture* texture,
                               BatchBuffer* entry) {
  if (!entry) return;
  Graphics_Flush();
  Graphics_SetTexture(g_batcher.baseTextureStage, texture);
  if (entry->buffer) Graphics_DrawVertices(type, count, byteOffset, format, entry->buffer);
  ++g_batcher.counters.drawCalls;
}

void Graphics_AdvanceFrameStamp() {
  ++g_batcher.frameStamp;
  g_batcher.batch.type = -1;
  g_batcher.batch.count = 0;
}

bool Graphics_CanDrawFromBuffer(int type) { return type != kPrimTriangleFan; }

bool Graphics_KeepsDeviceBuffers() { return true; }

bool Graphics_FormatSupportsFixedFunction(int elementMask) { return (elementMask & 6) == 6; }

void Graphics_DrawModelBuffers(GraphicsRecorder* recorder, float x, float y, float z) {
  if (!recorder) return;
  float saved[16], translation[16], world[16];
  Graphics_GetMatrix(kMatrixWorld, saved);
  Matrix_Identity(translation);
  translation[12] = x, translation[13] = y, translation[14] = z;
  Matrix_Multiply(world, translation, saved);
  Graphics_SetMatrix(kMatrixWorld, world);
  GR_D3D_InvalidateViewBounds();
  bool repeat = GR_D3D_GetRepeat();
  GR_D3D_SetRepeat(true);
  static const int kTypes[3] = {kPrimTriangleList, kPrimLineList, kPrimPointList};
  for (int list = 0; list < 3; ++list) {
    RecorderList& l = recorder->lists[list];
    if (l.count <= 0) continue;
    if (!l.device) {
      auto* entry = (BatchBuffer*)KX_ALLOC(sizeof(BatchBuffer));
      if (!entry->Create(kFormatPosNormalColourTex, l.count, 0)) {
        entry->Destroy();
        KX_FREE(entry);
        continue;
      }
      entry->Upload(l.vertices, l.count * 36);
      l.device = entry;
    }
    Graphics_DrawVertexBuffer(kTypes[list], l.count, 0, kFormatPosNormalColourTex, recorder->texture, l.device);
  }
  GR_D3D_SetRepeat(repeat);
  Graphics_SetMatrix(kMatrixWorld, saved);
  GR_D3D_InvalidateViewBounds();
}

void Graphics_FlushIfBatchTexture(DeviceTexture* texture) {
  if (texture && g_batcher.batch.type != -1 && g_batcher.batch.texture == texture) Graphics_Flush();
}

void Graphics_ReleaseBatchMemory() {
  KX_FREE(g_batcher.batch.vertices);
  KX_FREE(g_batcher.fanScratch);
  KX_FREE(g_batcher.indexedScratch);
  g_batcher.batch.vertices = g_batcher.fanScratch = g_batcher.indexedScratch = nullptr;
  g_batcher.batch.capacityBytes = g_batcher.batch.capacityVerts = 0;
  g_batcher.fanScratchBytes = g_batcher.indexedScratchBytes = 0;
}

void Graphics_DestroyBatchRing() {
  for (BatchBuffer* e = g_batcher.head; e;) {
    BatchBuffer* next = e->next;
    e->Destroy();
    KX_FREE(e);
    e = next;
  }
  g_batcher.head = g_batcher.current = nullptr;
  g_batcher.entryCount = 0;
  CloseBatch();
}

const VertexBatch& Graphics_GetBatch() { return g_batcher.batch; }

int Graphics_GetRingEntryCount() { return g_batcher.entryCount; }

const BatchBuffer* Graphics_GetRingHead() { return g_batcher.head; }

uint64_t Graphics_GetFrameStamp() { return g_batcher.frameStamp; }

void Graphics_SetBaseTextureStage(int stage) { g_batcher.baseTextureStage = stage >= 0 && stage < 8 ? stage : 0; }

int Graphics_GetBaseTextureStage() { return g_batcher.baseTextureStage; }

void Graphics_CountTextureBind() { ++g_batcher.counters.textureBinds; }

GraphicsFrameCounters Graphics_GetFrameCounters() { return g_batcher.counters; }

void Graphics_ResetFrameCounters() { g_batcher.counters = GraphicsFrameCounters{}; }
