// The vertex batcher: every 2D draw asks Graphics_AllocVerts for room in the
// one open batch and writes its vertices in place. Requests of the same
// primitive type, texture and vertex format pile up while no render state is
// pending; anything else flushes the batch into a ring of dynamic vertex
// buffers with one draw call.
#pragma once
#include <cstdint>

struct DeviceTexture;
struct GpuBuffer;
class GraphicsRecorder;

// Primitive types.
enum : int {
  kPrimPointList = 1,
  kPrimLineList = 2,
  kPrimLineStrip = 3,
  kPrimTriangleList = 4,
  kPrimTriangleStrip = 5,
  kPrimTriangleFan = 6,
};

// Fixed vertex formats, named by their size in bytes.
enum : int {
  kFormatPosColour = 16,     // x, y, z, colour
  kFormatPosColourTex = 24,  // u, v, colour, x, y, z
  kFormatPosNormalColourTex = 36,
};

struct VertexPosColour {
  float x, y, z;
  uint32_t colour;  // 0xAABBGGRR
};

struct VertexPosColourTex {
  float u, v;
  uint32_t colour;
  float x, y, z;
};

struct VertexPosNormalColourTex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};

static_assert(sizeof(VertexPosColour) == 16 && sizeof(VertexPosColourTex) == 24 &&
              sizeof(VertexPosNormalColourTex) == 36);

// One ring entry; also the record of a vertex buffer frozen on the device.
struct BatchBuffer {
  BatchBuffer* next;
  int usage;  // bit 2: dynamic, written by the CPU
  GpuBuffer* buffer;
  int format;
  int stride;
  int writeOffset;
  int capacity;  // bytes
  uint64_t lastUse;

  // Records the format and flags and makes the device buffer of vertexCount
  // vertices; false when there is none (no device, or the device refused it,
  // which is reported).
  [[nodiscard]] bool Create(int format, int vertexCount, int flags);
  // Replaces the start of a default-usage buffer with the data.
  void Upload(const void* data, int bytes);
  void Destroy();
};

struct VertexBatch {
  int type;  // -1: no batch is open
  DeviceTexture* texture;
  int format;
  int stride;
  int count;
  uint8_t* vertices;
  int capacityBytes;
  int capacityVerts;
  bool noAppend;
};

struct GraphicsFrameCounters {
  int drawCalls;
  int textureBinds;
};

// Room for count vertices; valid until the next call into the batcher.
void* Graphics_AllocVerts(int type, DeviceTexture* texture, int format, int count);
void Graphics_UnallocVerts(int count);
void Graphics_Flush();
constexpr int Graphics_MaxBatchVerts() { return 16384; }
constexpr int Graphics_MaxBatchBytes() { return 589824; }
void Graphics_DrawVertices(int type, int count, int byteOffset, int format, GpuBuffer* buffer);
void Graphics_DrawVertexBuffer(int type, int count, int byteOffset, int format, DeviceTexture* texture,
                               BatchBuffer* entry);
void Graphics_AdvanceFrameStamp();
bool Graphics_CanDrawFromBuffer(int type);
bool Graphics_KeepsDeviceBuffers();
bool Graphics_FormatSupportsFixedFunction(int elementMask);
void Graphics_DrawModelBuffers(GraphicsRecorder* recorder, float x, float y, float z);

// Bytes per vertex of a format; an unknown script-made format is reported
// and counts as 1.
int Graphics_FormatStride(int format);
// A batch waiting on the texture is drawn now, so freeing or flushing the
// texture never loses those vertices.
void Graphics_FlushIfBatchTexture(DeviceTexture* texture);
void Graphics_DestroyBatchRing();
// Frees the CPU vertex array (shutdown); it survives device loss.
void Graphics_ReleaseBatchMemory();
const VertexBatch& Graphics_GetBatch();
int Graphics_GetRingEntryCount();
const BatchBuffer* Graphics_GetRingHead();
uint64_t Graphics_GetFrameStamp();

// The stage the batch texture is bound at: 0, or the applied script
// shader's base-texture stage.
void Graphics_SetBaseTextureStage(int stage);
int Graphics_GetBaseTextureStage();

void Graphics_CountTextureBind();
GraphicsFrameCounters Graphics_GetFrameCounters();
void Graphics_ResetFrameCounters();
