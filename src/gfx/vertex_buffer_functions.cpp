// The vertex built-ins. Fourteen of them have two handlers: the validating
// one checks everything and reports, and places each element at its
// declared offset whatever the order of the writes; the fast twin (release
// mode) trusts the script and writes elements strictly in sequence. Neither
// writes outside the buffer.
#include <algorithm>
#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "gfx/primitives.h"
#include "gfx/shader_table.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// Gives every handler the same signature. The two object pointers stay unnamed, so a body works
// only with result, argc and args.
#define VERTEX_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// ---- making, deleting, beginning and ending ----

// The largest buffer a script may ask for.
constexpr int64_t kMaxVertexBufferBytes = int64_t(1) << 30;

// The result is set to -1 before the checks, so an early return already carries the failure value;
// most handlers below follow this pattern. No format is fixed yet: 32768 bytes hold 1365 vertices
// of 24 bytes before the first growth.
VERTEX_BUILTIN(F_VertexCreateBuffer) {
  (void)args;
  Builtin_SetReal(result, -1);
  if (argc != 0) {
    VM_Error("vertex_create_buffer: Illegal argument count");
    return;
  }
  Builtin_SetReal(result, VertexBuffer_Create(32768));
}

VERTEX_BUILTIN(F_VertexCreateBufferExt) {
  (void)argc;
  Builtin_SetReal(result, -1);
  // Small requests are raised to 256 bytes, so asking for 10 gives 256. The upper limit is tested
  // while the size is still unsigned, which keeps the later cast to int32_t in range.
  const uint32_t size = std::max(KXGetUint32(args, 0), 256u);
  if (size > kMaxVertexBufferBytes) {
    VM_Error("vertex_create_buffer_ext: size %u is too large", size);
    return;
  }
  Builtin_SetReal(result, VertexBuffer_Create(int32_t(size)));
}

// The binary buffer and format of the two constructors, checked; null after
// the constructor's message.
IBuffer* SourceArguments(RValue* args, const char* name, const VertexFormat** format) {
  // Both constructors must have the buffer as argument 0 and the format as argument 1. The buffer
  // is checked first, so *format is written only once a buffer was found, and callers need to test
  // just the returned pointer.
  IBuffer* buffer = Buffer_Get(KXGetInt32Sat(args, 0));
  if (!buffer) {
    VM_Error("%s: specified buffer doesn't exists", name);
    return nullptr;
  }
  *format = VertexFormat_Find(KXGetInt32Sat(args, 1));
  if (!*format) {
    VM_Error("%s: specified vertex format doesn't exist", name);
    return nullptr;
  }
  return buffer;
}

VERTEX_BUILTIN(F_VertexCreateBufferFromBuffer) {
  Builtin_SetReal(result, -1);
  if (argc != 2) {
    VM_Error("vertex_create_buffer_from_buffer: Illegal argument count");
    return;
  }
  const VertexFormat* format = nullptr;
  IBuffer* buffer = SourceArguments(args, "vertex_create_buffer_from_buffer", &format);
  if (!buffer) return;
  // The used size is held within 0 and the real size, so the copy below cannot read past the
  // source block.
  const int32_t used = std::clamp(buffer->m_UsedSize, 0, buffer->m_Size);
  const int32_t index = VertexBuffer_Create(std::max(used, 256));
  // A failed creation returns -1, which VertexBuffer_Get turns into null, so the one test below
  // covers it.
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb) {
    VM_Error("vertex_create_buffer_from_buffer: could not create vertex buffer");
    return;
  }
  if (used > 0) std::memcpy(vb->data, buffer->m_pData, size_t(used));
  // A format without elements holds no vertices.
  vb->vertexCount = format->byteSize > 0 ? int32_t(uint32_t(used) / uint32_t(format->byteSize)) : 0;
  // All used bytes are kept, though only whole vertices are counted: 100 used bytes at 24 per
  // vertex give 4 vertices and a write position of 100. Setting contentsFormat makes the buffer
  // ready for vertex_submit without a vertex_begin and vertex_end pair.
  vb->writePosition = used;
  vb->contentsFormat = format->id;
  Builtin_SetReal(result, index);
}

// count vertices from a byte offset: the bytes must be in the buffer (a
// wrapping buffer reads on from its start, but never more than it holds).
VERTEX_BUILTIN(F_VertexCreateBufferFromBufferExt) {
  Builtin_SetReal(result, -1);
  if (argc != 4) {
    VM_Error("vertex_create_buffer_from_buffer_ext: Illegal argument count");
    return;
  }
  const VertexFormat* format = nullptr;
  IBuffer* buffer = SourceArguments(args, "vertex_create_buffer_from_buffer_ext", &format);
  if (!buffer) return;
  int32_t offset = KXGetInt32Sat(args, 2);
  const int32_t count = KXGetInt32Sat(args, 3);
  const int32_t size = std::max(buffer->m_Size, 0);
  const bool wraps = buffer->m_Type == buffer_wrap;
  // Without wrapping, the offset is pinned to 0..size, so size - offset below cannot go negative.
  // A wrapping buffer passes its offset on unchanged, for the copy to wrap.
  if (!wraps) offset = std::clamp(offset, 0, size);
  // The product is taken in 64 bits because 36 bytes times 100000000 vertices would overflow an
  // int32_t.
  const int64_t bytes = int64_t(format->byteSize) * count;
  const int64_t available = wraps ? size : size - offset;
  // In a plain buffer of 100 bytes, offset 40 leaves 60: two 24-byte vertices (48) fit, three (72)
  // are refused. A count of 0 passes and makes an empty buffer. Passing this test also proves that
  // bytes fits an int32_t, which the casts below rely on.
  if (count < 0 || format->byteSize <= 0 || bytes > available) {
    VM_Error("vertex_create_buffer_from_buffer_ext: %d vertices of %d bytes from offset %d do not fit in the buffer",
             count, format->byteSize, offset);
    return;
  }
  const int32_t index = VertexBuffer_Create(int32_t(bytes));
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb) {
    VM_Error("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    return;
  }
  if (bytes > 0)  // (the range was checked to fit above: the copy cannot fail)
    (void)Buffer_CopyBlock(vb->data, int32_t(bytes), buffer->m_pData, size, offset, int32_t(bytes), 0, false, wraps);
  vb->vertexCount = count;
  vb->writePosition = int32_t(bytes);
  vb->contentsFormat = format->id;
  Builtin_SetReal(result, index);
}

VERTEX_BUILTIN(F_VertexDeleteBuffer) {
  Builtin_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("vertex_delete_buffer: Illegal argument count");
    return;
  }
  // The index is read unsigned and compared with INT32_MAX before it is narrowed. The result stays
  // -1 after a successful deletion too, so a script cannot use it to tell success from failure.
  const uint32_t index = KXGetUint32(args, 0);
  if (index > INT32_MAX || !VertexBuffer_Delete(int32_t(index))) VM_Error("vertex_delete_buffer: Invalid vertex buffer specified");
}

// A buffer that exists and is not frozen, or null after the message.
VertexBuffer* OpenBuffer(RValue* args, const char* message) {
  // A frozen buffer is refused along with an absent one, because freezing released the CPU array
  // that writes would go to.
  VertexBuffer* vb = VertexBuffer_Get(KXGetInt32Sat(args, 0));
  if (!vb || vb->frozen) {
    VM_Error("%s", message);
    return nullptr;
  }
  return vb;
}

VERTEX_BUILTIN(F_VertexBegin) {
  (void)result, (void)argc;
  VertexBuffer* vb = OpenBuffer(args, "Illegal vertex buffer specified");
  if (!vb) return;
  VertexFormat* format = VertexFormat_Find(KXGetInt32Sat(args, 1));
  if (!format) {
    VM_Error("Illegal vertex format specified");
    return;
  }
  // Building restarts from the first byte, but the array and its capacity are kept, so refilling a
  // buffer with as much data needs no new growth. contentsFormat is not touched here; it changes
  // when vertex_end runs.
  vb->writtenMask = 0;
  vb->writePosition = vb->vertexCount = vb->elementsWritten = 0;
  vb->buildingFormat = format->id;
  vb->buildingRecord = format;
  // The fast writers count elements against this number to find where a vertex ends, so it has to
  // be set before the first write.
  vb->elementsPerVertex = format->elementCount;
}

VERTEX_BUILTIN(F_VertexEnd) {
  (void)result, (void)argc;
  VertexBuffer* vb = OpenBuffer(args, "Illegal vertex buffer specified.");
  if (!vb) return;
  // Only ValidatingWrite sets mask bits, and it clears them when a vertex completes. A nonzero
  // mask therefore means a vertex was left half written, for example with its position but not its
  // colour; the buffer then stays open so the script can supply the rest.
  if (vb->writtenMask != 0) {
    VM_Error("Must finish writing vertex before end.");
    return;
  }
  // Handing the format over from building to contents is what lets vertex_submit accept the
  // buffer.
  vb->contentsFormat = vb->buildingFormat;
  vb->buildingFormat = -1;
  vb->buildingRecord = nullptr;
  vb->writtenMask = 0;
}

// ---- writing elements ----

// What a writer stores: its element type, the usage it wants (0: any) and
// the element's bytes.
struct ElementWrite {
  // Used as the writer's name in the out-of-order warning.
  const char* name;
  // Decides through VertexFormat_TypeSize how many of the bytes are copied into the buffer, so it
  // must agree with what was stored in them.
  int32_t type;
  int32_t usage;
  // Sixteen bytes hold four floats, the largest element that a writer below makes.
  uint8_t bytes[16];
};

// Callers must pass at most four values, since the copy is sized by the list and not by the array.
// Bytes beyond the values stay zero.
ElementWrite Floats(const char* name, int32_t type, int32_t usage, std::initializer_list<float> values) {
  ElementWrite w{name, type, usage, {}};
  std::memcpy(w.bytes, values.begin(), values.size() * sizeof(float));
  return w;
}

// The word is copied as it lies in memory, so its byte order in the vertex is that of the CPU.
ElementWrite Word(const char* name, int32_t type, int32_t usage, uint32_t word) {
  ElementWrite w{name, type, usage, {}};
  std::memcpy(w.bytes, &word, 4);
  return w;
}

// The validating write of one element into the current vertex of buffer
// `index`: the first element of the wanted kind not yet written takes it at
// its declared offset; the vertex is complete once every element is.
void ValidatingWrite(int32_t index, const ElementWrite& w) {
  VertexBuffer* vb = VertexBuffer_Get(index);
  if (!vb || vb->frozen) {
    VM_Error("VERTEX BUILDER: Illegal vertex buffer specified.");
    return;
  }
  if (vb->buildingFormat == -1) {
    VM_Error("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    return;
  }
  // The format is looked up afresh: it may have been deleted since vertex_begin.
  VertexFormat* format = VertexFormat_Find(vb->buildingFormat);
  // The stored record follows the fresh lookup, so it becomes null when the format is gone instead
  // of pointing at a deleted one.
  vb->buildingRecord = format;
  if (!format) {
    VM_Error("VERTEX BUILDER: vertex format invalid");
    return;
  }
  // Room for the whole vertex is made at its first element. Later elements land at offsets inside
  // that room, so they need no check of their own.
  if (vb->writtenMask == 0 && !VertexBuffer_Reserve(vb, format->byteSize)) return;
  const VertexFormatElement* chosen = nullptr;
  bool matched = false;
  // The search ends at the first match still unwritten. With a position and two texture
  // coordinates in the format, the first vertex_texcoord fills the first coordinate and the second
  // call fills the other; a third call before the position is written finds matches but none free,
  // and matched selects the "already written" message.
  for (int32_t e = 0; e < format->elementCount && !chosen; ++e) {
    const VertexFormatElement& el = format->elements[e];
    // A usage of 0 compares the type alone, so vertex_float2 can fill any two-float element,
    // whatever its usage.
    if (el.type != w.type || (w.usage != 0 && el.usage != w.usage)) continue;
    matched = true;
    if (!(vb->writtenMask & el.bit)) chosen = &el;
  }
  if (!chosen) {
    VM_Error(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first"
                     : "VERTEX BUILDER: Vertex format does not contain selected type.");
    return;
  }
  // Each lower bit not yet set stands for an earlier element that was skipped, and gives one
  // warning. If bit 4 is chosen while the mask is 1, only bit 2 is missing, so one line is
  // printed. The write still goes ahead, and writers with usage 0 are not checked.
  if (w.usage != 0)
    for (uint32_t bit = 1; bit < chosen->bit; bit <<= 1)
      if (!(vb->writtenMask & bit))
        DebugConsole->Output(
            "warning - %s - vertex buffer is being filled out of order, should be filled in same order as format "
            "declaration\n",
            w.name);
  vb->writtenMask |= chosen->bit;
  // The write position stays at the start of the vertex until all its elements are in, which is
  // why the element's offset is added here.
  std::memcpy(vb->data + vb->writePosition + chosen->offset, w.bytes, size_t(VertexFormat_TypeSize(w.type)));
  if (vb->writtenMask == format->elementMask) {
    vb->writePosition += format->byteSize;
    ++vb->vertexCount;
    vb->writtenMask = 0;
  }
}

// The fast write: the element's bytes go at the write position, whatever
// element comes next in the format.
void FastWrite(int32_t index, const ElementWrite& w) {
  VertexBuffer* vb = VertexBuffer_Get(index);
  // An absent buffer, a frozen one and a format that cannot be found all end as a null format, and
  // the write is dropped without a message.
  const VertexFormat* format = vb && !vb->frozen ? VertexFormat_Find(vb->buildingFormat) : nullptr;
  if (!format) return;
  const int32_t size = VertexFormat_TypeSize(w.type);
  // The element is not compared with the format, so it may be larger than a whole vertex;
  // reserving the larger of the two sizes keeps the copy inside the array in either case.
  if (!VertexBuffer_Reserve(vb, std::max(format->byteSize, size))) return;
  std::memcpy(vb->data + vb->writePosition, w.bytes, size_t(size));
  vb->writePosition += size;
  // Vertices are counted by calls, not by bytes: with three elements per vertex, every third write
  // completes one. The write position has already moved past each element, so it needs no step
  // here.
  if (++vb->elementsWritten >= vb->elementsPerVertex) {
    ++vb->vertexCount;
    vb->elementsWritten = 0;
  }
}

// Each writer reads its values into an ElementWrite; the validating form
// first checks the argument count.
#define VERTEX_WRITER(Handler, ARGC, MAKE)                                         \
  VERTEX_BUILTIN(F_##Handler) {                                                    \
    Builtin_SetReal(result, 0);                                                    \
    if (argc != ARGC) {                                                            \
      VM_Error("VERTEX BUILDER: Illegal argument count");                          \
      return;                                                                      \
    }                                                                              \
    const int32_t index = KXGetInt32Sat(args, 0);                                     \
    ValidatingWrite(index, MAKE);                                                  \
  }                                                                                \
  VERTEX_BUILTIN(F_##Handler##Release) {                                           \
    (void)argc;                                                                    \
    Builtin_SetReal(result, 0);                                                    \
    const int32_t index = KXGetInt32Sat(args, 0);                                     \
    FastWrite(index, MAKE);                                                        \
  }

float F(RValue* args, int i) { return KXGetFloat(args, i); }

// Each use defines a pair of handlers, here F_VertexPosition and F_VertexPositionRelease. The
// count includes the buffer index in argument 0, so the values start at argument 1. The last macro
// argument is pasted into both bodies; in the validating one it is evaluated after the count
// check, so no argument is read when the count is wrong.
VERTEX_WRITER(VertexPosition, 3,
              Floats("vertex_position", 2, kUsagePosition, {F(args, 1), F(args, 2)}))
VERTEX_WRITER(VertexPosition3D, 4,
              Floats("vertex_position_3d", 3, kUsagePosition, {F(args, 1), F(args, 2), F(args, 3)}))
VERTEX_WRITER(VertexColour, 3,
              Word("vertex_colour", kVertexTypeColour, kUsageColour,
                   GR_MakeColourAlpha(KXGetUint32(args, 1), F(args, 2))))
VERTEX_WRITER(VertexArgb, 2,
              Word("vertex_argb", kVertexTypeColour, kUsageColour, KXGetUint32(args, 1)))
VERTEX_WRITER(VertexTexcoord, 3,
              Floats("vertex_texcoord", 2, kUsageTexCoord, {F(args, 1), F(args, 2)}))
VERTEX_WRITER(VertexNormal, 4,
              Floats("vertex_normal", 3, kUsageNormal, {F(args, 1), F(args, 2), F(args, 3)}))
VERTEX_WRITER(VertexFloat1, 2, Floats("vertex_float1", 1, 0, {F(args, 1)}))
VERTEX_WRITER(VertexFloat2, 3, Floats("vertex_float2", 2, 0, {F(args, 1), F(args, 2)}))
VERTEX_WRITER(VertexFloat3, 4,
              Floats("vertex_float3", 3, 0, {F(args, 1), F(args, 2), F(args, 3)}))
VERTEX_WRITER(VertexFloat4, 5,
              Floats("vertex_float4", 4, 0, {F(args, 1), F(args, 2), F(args, 3), F(args, 4)}))
VERTEX_WRITER(VertexUbyte4, 5,
              Word("vertex_ubyte4", kVertexTypeUByte4, 0,
                   (KXGetUint32(args, 1) & 0xFF) | (KXGetUint32(args, 2) & 0xFF) << 8 |
                       (KXGetUint32(args, 3) & 0xFF) << 16 | (KXGetUint32(args, 4) & 0xFF) << 24))

#undef VERTEX_WRITER

// ---- drawing and freezing ----

VERTEX_BUILTIN(F_VertexSubmit) {
  Builtin_SetReal(result, -1);
  if (argc != 3) {
    VM_Error("vertex_submit: Illegal argument count");
    return;
  }
  VertexBuffer* vb = VertexBuffer_Get(KXGetInt32Sat(args, 0));
  if (!vb) {
    VM_Error("vertex_submit: Illegal vertex buffer specified.");
    return;
  }
  // This is still -1 when the buffer was neither ended with vertex_end nor built from a binary
  // buffer, so there is no format to draw with.
  if (vb->contentsFormat == -1) {
    VM_Error("vertex_submit: Must finish with vertex_end() before submitting.");
    return;
  }
  const int32_t type = KXGetInt32Sat(args, 1);
  // Types 1 to 6 are valid for an unfrozen buffer, but a frozen one stops at 5, which leaves out
  // triangle fans.
  if (type < 1 || type >= (vb->frozen ? 6 : 7)) {
    VM_Error("vertex_submit: Primitive type error.");
    return;
  }
  DeviceTexture* texture = GR_Texture_HandleDeviceTexture(KXGetPtrOrInt(args, 2));
  VertexBuffer_Submit(vb, type, texture);
}

// Bad arguments are ignored without a message. A frozen triangle fan does pass this test; if
// Graphics_CanDrawFromBuffer then refuses it, VertexBuffer_Submit has no CPU vertices to fall back
// on and draws nothing.
VERTEX_BUILTIN(F_VertexSubmitRelease) {
  (void)argc;
  Builtin_SetReal(result, -1);
  VertexBuffer* vb = VertexBuffer_Get(KXGetInt32Sat(args, 0));
  const int32_t type = KXGetInt32Sat(args, 1);
  if (!vb || vb->contentsFormat == -1 || type < 1 || type > 6) return;
  VertexBuffer_Submit(vb, type, GR_Texture_HandleDeviceTexture(KXGetPtrOrInt(args, 2)));
}

VERTEX_BUILTIN(F_VertexFreeze) {
  Builtin_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("vertex_freeze: Illegal argument count");
    return;
  }
  VertexBuffer* vb = VertexBuffer_Get(KXGetInt32Sat(args, 0));
  if (!vb || vb->frozen) {
    VM_Error("vertex_freeze: Illegal vertex buffer specified.");
    return;
  }
  // Freezing uses the ended contents, and vertex_end refuses a frozen buffer, so a build still
  // open at this point could never be finished.
  if (vb->buildingFormat != -1) {
    VM_Error("vertex_freeze: must end the vertex builder first");
    return;
  }
  // A buffer the device cannot hold keeps its vertices unfrozen and draws
  // from them as before.
  (void)VertexBuffer_Freeze(vb);
}

VERTEX_BUILTIN(F_VertexFreezeRelease) {
  (void)argc;
  Builtin_SetReal(result, -1);
  VertexBuffer* vb = VertexBuffer_Get(KXGetInt32Sat(args, 0));
  if (vb && !vb->frozen) (void)VertexBuffer_Freeze(vb);  // (as vertex_freeze)
}

// ---- queries ----

VERTEX_BUILTIN(F_VertexGetNumber) {
  Builtin_SetReal(result, 0);
  if (argc != 1) {
    VM_Error("vertex_get_number: Illegal argument count");
    return;
  }
  const VertexBuffer* vb = VertexBuffer_Get(KXGetInt32Sat(args, 0));
  if (!vb) {
    VM_Error("vertex_get_number: specified vertex buffer doesn't exists");
    return;
  }
  // Only completed vertices are included. Freezing can lower the number, because it cuts the count
  // to the vertices that the bytes really hold.
  Builtin_SetReal(result, vb->vertexCount);
}

VERTEX_BUILTIN(F_VertexGetBufferSize) {
  (void)argc;
  Builtin_SetReal(result, -1);
  const VertexBuffer* vb = VertexBuffer_Get(KXGetInt32Sat(args, 0));
  if (!vb) {
    VM_Error("Vertex Buffer index is out of range");
    return;
  }
  // This is the allocated size, not the bytes written: a new buffer from vertex_create_buffer
  // reports 32768 while it is still empty.
  Builtin_SetReal(result, vb->capacity);
}

#undef VERTEX_BUILTIN

// The switchable names with their two handlers and registered counts.
struct Switchable {
  // The key under which InitVertexBufferFunctions adds the function and
  // VertexBuffer_SelectHandlers later replaces it.
  const char* name;
  BuiltinFunctionHandler validating;
  BuiltinFunctionHandler fast;
  // Registered once for both handlers, so the number given to Padded in the same row has to match
  // it.
  int argc;
};

// Wraps handlers that do not check argc themselves, which here means all the fast ones. The
// validating handlers go into the table bare, because they must see the real count to report a
// wrong one.
template <auto H, int N>
constexpr BuiltinFunctionHandler Padded = Builtin_Padded<H, N>;

// vertex_colour and vertex_color are separate rows with the same handlers, so a change to one row
// must be repeated in the other.
const Switchable kSwitchable[] = {
    {"vertex_position", F_VertexPosition, Padded<F_VertexPositionRelease, 3>, 3},
    {"vertex_position_3d", F_VertexPosition3D, Padded<F_VertexPosition3DRelease, 4>, 4},
    {"vertex_colour", F_VertexColour, Padded<F_VertexColourRelease, 3>, 3},
    {"vertex_color", F_VertexColour, Padded<F_VertexColourRelease, 3>, 3},
    {"vertex_argb", F_VertexArgb, Padded<F_VertexArgbRelease, 2>, 2},
    {"vertex_texcoord", F_VertexTexcoord, Padded<F_VertexTexcoordRelease, 3>, 3},
    {"vertex_normal", F_VertexNormal, Padded<F_VertexNormalRelease, 4>, 4},
    {"vertex_float1", F_VertexFloat1, Padded<F_VertexFloat1Release, 2>, 2},
    {"vertex_float2", F_VertexFloat2, Padded<F_VertexFloat2Release, 3>, 3},
    {"vertex_float3", F_VertexFloat3, Padded<F_VertexFloat3Release, 4>, 4},
    {"vertex_float4", F_VertexFloat4, Padded<F_VertexFloat4Release, 5>, 5},
    {"vertex_ubyte4", F_VertexUbyte4, Padded<F_VertexUbyte4Release, 5>, 5},
    {"vertex_submit", F_VertexSubmit, Padded<F_VertexSubmitRelease, 3>, 3},
    {"vertex_freeze", F_VertexFreeze, Padded<F_VertexFreezeRelease, 1>, 1},
};

}  // namespace

// Switchable functions start out with their validating handlers. This has to run before
// VertexBuffer_SelectHandlers, which replaces entries by name.
void InitVertexBufferFunctions() {
  Code_Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0);
  Code_Function_Add("vertex_create_buffer_ext", Builtin_Padded<F_VertexCreateBufferExt, 1>, 1);
  Code_Function_Add("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2);
  Code_Function_Add("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4);
  Code_Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1);
  Code_Function_Add("vertex_begin", Builtin_Padded<F_VertexBegin, 2>, 2);
  Code_Function_Add("vertex_end", Builtin_Padded<F_VertexEnd, 1>, 1);
  for (const Switchable& s : kSwitchable) Code_Function_Add(s.name, s.validating, s.argc);
  Code_Function_Add("vertex_get_number", F_VertexGetNumber, 1);
  Code_Function_Add("vertex_get_buffer_size", Builtin_Padded<F_VertexGetBufferSize, 1>, 1);
}

// Only the table's functions change; creating, deleting, beginning, ending and the queries keep
// their one handler. The two kinds of writer track a partial vertex in different fields,
// writtenMask and elementsWritten, so a switch must not fall in the middle of a vertex.
void VertexBuffer_SelectHandlers(bool validating) {
  for (const Switchable& s : kSwitchable) Code_Function_Replace(s.name, validating ? s.validating : s.fast);
}
