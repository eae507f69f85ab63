#include "lib/buffer_functions.h"

#include <algorithm>

#include "base/console.h"
#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/buffer_manager.h"
#include "data/buffer_table.h"
#include "gfx/device_texture.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"
#include "vm/code_function.h"

// ---- surfaces ----

void IBuffer::GetSurface(int32_t surface, int32_t, int32_t, int32_t) {
  if (!GR_Surface_Exists(surface)) return;
  const int32_t w = GR_Surface_GetWidth(surface);
  const int32_t h = GR_Surface_GetHeight(surface);
  if (w <= 0 || h <= 0 || int64_t(w) * 4 > kBufferMaxSize) return;
  uint8_t* pixels = Graphics_ReadTexturePixels(GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(surface)), 0, 0, w, h);
  if (!pixels) return;
  // A row that a buffer which cannot grow has no room for is left out (the
  // built-in gives 0 whatever was copied).
  for (int32_t y = 0; y < h; ++y) (void)WriteArray(eBuffer_U8, pixels + size_t(y) * size_t(w) * 4, w * 4);
  MemoryManager::Free(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset, int32_t) {
  if (!GR_Surface_Exists(surface)) return;
  const int64_t w = GR_Surface_GetWidth(surface);
  const int64_t h = GR_Surface_GetHeight(surface);
  if (w <= 0 || h <= 0 || offset < 0 || offset + w * h * 4 > m_Size) return;
  Graphics_WritePixelsToTexture(m_pData + offset, GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(surface)), 0, 0,
                                int(w), int(h));
}

namespace {

// ---- vertex buffers ----

// The vertex size of a vertex buffer's contents, 0 when its format is gone.
int32_t VertexSize(const VertexBuffer* vb) {
  const VertexFormat* format = VertexFormat_Find(vb->contentsFormat);
  return format ? format->byteSize : 0;
}

// The whole vertices of the contents format that lie in the buffer's bytes.
int32_t StoredVertices(const VertexBuffer* vb) { return VertexBuffer_StoredVertices(vb, VertexSize(vb)); }

// The texts of the three checks every vertex built-in makes: no such
// vertex buffer, a frozen one, an empty one.
struct VertexCheckTexts {
  const char* missing;
  const char* frozen;
  const char* empty;
};
constexpr VertexCheckTexts kCreateTexts{"Specified vertex buffer doesn't exist.",
                                        "Can't create buffer from frozen vertex buffer.",
                                        "Can't create buffer from empty vertex buffer."};
constexpr VertexCheckTexts kCopyTexts{"Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                                      "Can't copy from empty vertex buffer."};

// The vertex buffer of an index after those checks, or null after the
// message (each prefixed with the built-in's name).
const VertexBuffer* CheckedVertexBuffer(int32_t index, const char* prefix, const VertexCheckTexts& texts) {
  const VertexBuffer* vb = VertexBuffer_Get(index);
  const char* refused = !vb                                   ? texts.missing
                        : vb->frozen                          ? texts.frozen
                        : StoredVertices(vb) <= 0 ? texts.empty
                                                              : nullptr;
  if (!refused) return vb;
  VM_Error("%s%s", prefix, refused);
  return nullptr;
}

bool CheckedAlignment(int32_t alignment, const char* prefix) {
  if (alignment >= 1 && alignment <= 1024) return true;
  VM_Error("%sIllegal alignment size", prefix);
  return false;
}

// A start vertex inside the buffer and a count above 0, limited to the
// vertices from the start on; false after the message.
bool CheckedVertexRange(const VertexBuffer* vb, const char* prefix, int32_t start, int32_t* count) {
  if (*count <= 0) {
    VM_Error("%sSpecified number of verts invalid.", prefix);
    return false;
  }
  const int32_t stored = StoredVertices(vb);
  if (start < 0 || start >= stored) {
    VM_Error("%sSpecified start vertex out of range.", prefix);
    return false;
  }
  *count = std::min(*count, stored - start);
  return true;
}

// A new buffer holding `count` vertices from `start`; its id or -1.
int32_t BufferFromVertices(const VertexBuffer* vb, int32_t start, int32_t count, int32_t type, int32_t alignment) {
  const int32_t vertexSize = VertexSize(vb);
  const int64_t bytes = int64_t(vertexSize) * count;
  if (bytes > kBufferMaxSize) return -1;
  const int32_t id = Buffer_Create(int32_t(bytes), type, alignment);
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) {
    VM_Error("buffer_create_from_vertex_buffer: Error occurred created buffer");
    return -1;
  }
  // (the new buffer holds exactly the vertices: the copy fails only for none, which leaves it empty as wanted)
  (void)Buffer_CopyInto(buffer, vb->data + int64_t(start) * vertexSize, int32_t(bytes), 0, -1, 0, false, false,
                        false);
  return id;
}

// The buffer and surface of buffer_get_surface and buffer_set_surface, or
// false after the error of a bad id or a missing surface.
bool SurfaceArgs(RValue* args, IBuffer** buffer, int32_t* surface) {
  *buffer = Buffer_Arg(args, 0);
  if (!*buffer) return false;
  *surface = KXGetInt32Sat(args, 1);
  if (GR_Surface_Exists(*surface)) return true;
  VM_Error("surface does not exist %d", *surface);
  return false;
}

}  // namespace

BUFFER_BUILTIN(F_BufferGetSurface) {
  IBuffer* buffer = nullptr;
  int32_t surface = -1;
  if (SurfaceArgs(args, &buffer, &surface))
    buffer->GetSurface(surface, KXGetInt32Sat(args, 2), KXGetInt32Sat(args, 3), KXGetInt32Sat(args, 4));
}

BUFFER_BUILTIN(F_BufferSetSurface) {
  IBuffer* buffer = nullptr;
  int32_t surface = -1;
  if (SurfaceArgs(args, &buffer, &surface)) buffer->SetSurface(surface, KXGetInt32Sat(args, 3), KXGetInt32Sat(args, 4));
}

BUFFER_BUILTIN(F_BufferCreateFromVertexBuffer) {
  Builtin_SetReal(result, -1);
  const char* prefix = "buffer_create_from_vertex_buffer: ";
  const VertexBuffer* vb = CheckedVertexBuffer(KXGetInt32Sat(args, 0), prefix, kCreateTexts);
  if (!vb || !CheckedAlignment(KXGetInt32Sat(args, 2), prefix)) return;
  Builtin_SetReal(result, BufferFromVertices(vb, 0, StoredVertices(vb), KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2)));
}

BUFFER_BUILTIN(F_BufferCreateFromVertexBufferExt) {
  Builtin_SetReal(result, -1);
  const char* prefix = "buffer_create_from_vertex_buffer_ext: ";
  const VertexBuffer* vb = CheckedVertexBuffer(KXGetInt32Sat(args, 0), prefix, kCreateTexts);
  if (!vb || !CheckedAlignment(KXGetInt32Sat(args, 2), prefix)) return;
  int32_t count = KXGetInt32Sat(args, 4);
  const int32_t start = KXGetInt32Sat(args, 3);
  if (!CheckedVertexRange(vb, prefix, start, &count)) return;
  Builtin_SetReal(result, BufferFromVertices(vb, start, count, KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2)));
}

BUFFER_BUILTIN(F_BufferCopyFromVertexBuffer) {
  const char* prefix = "buffer_copy_from_vertex_buffer: ";
  const VertexBuffer* vb = CheckedVertexBuffer(KXGetInt32Sat(args, 0), prefix, kCopyTexts);
  int32_t count = KXGetInt32Sat(args, 2);
  const int32_t start = KXGetInt32Sat(args, 1);
  if (!vb || !CheckedVertexRange(vb, prefix, start, &count)) return;
  IBuffer* destination = Buffer_Get(KXGetInt32Sat(args, 3));
  if (!destination) {
    VM_Error("%sIllegal Destination Buffer Index", prefix);
    return;
  }
  const int32_t vertexSize = VertexSize(vb);
  const int64_t all = int64_t(vertexSize) * StoredVertices(vb);
  if (all > kBufferMaxSize) return;
  const int32_t at = KXGetInt32Sat(args, 4);
  if (Buffer_CopyInto(destination, vb->data, int32_t(all), start * vertexSize, count * vertexSize, at, true,
                      destination->m_Type == buffer_wrap, false) < 0)
    ErrorConsole->Output("%sunable to copy into buffer %d at offset %d\n", prefix, KXGetInt32Sat(args, 3), at);
}

void InitBufferFunctions() {
  g_BufferTable.allocMutex.Init("Buffer_Alloc");
#define BUFFER_REGISTER(NAME, HANDLER, ARGC) Code_Function_Add(NAME, Builtin_Padded<HANDLER, ARGC>, ARGC);
  BUFFER_FUNCTIONS(BUFFER_REGISTER)
#undef BUFFER_REGISTER
}
