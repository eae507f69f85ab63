/*
 * Lets scripts declare vertex layouts element by element and keeps the finished ones in a table by
 * id. Begin allocates a format, the add built-ins pass through AddNamedElement into AddElement,
 * and end assigns the id, stores the format and has the back end build its input elements. They
 * share one module state, so a single format can be under construction at a time, and lookups find
 * it only after end. Deleting a format or freeing them all flushes the batch first.
 */
#include "gfx/vertex_format.h"

#include <algorithm>

#include "base/id_counter.h"
#include "base/hash_table.h"
#include "base/memory_manager.h"
#include "gfx/backend_shader.h"
#include "gfx/vertex_batcher.h"
#include "value/builtin_args.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// The format table, its one-entry lookup cache, the format being built and
// the next element bit (0 while none is built, or after 32 elements).
struct VertexFormatModule {
  CHash<VertexFormat> table{128};
  VertexFormat* cache = nullptr;
  VertexFormat* building = nullptr;
  uint32_t nextBit = 0;
  int32_t counter = 0;  // never reset: ids are not reused until it passes the largest int32
};

VertexFormatModule& Module() {
  static VertexFormatModule m;
  return m;
}

// Takes null, so VertexFormat_FreeAll can pass the building pointer unchecked.
void FreeFormat(VertexFormat* f) {
  if (!f) return;
  Graphics_FreeInputElements(f);
  KX_FREE(f->elements);
  KX_FREE(f);
}

#define FORMAT_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// The shared body of the add built-ins: the format under construction gains
// one element, or the built-in's own message says why not.
void AddNamedElement(const char* name, int type, int usage) {
  VertexFormatModule& m = Module();
  if (!m.building) {
    VM_Error("%s(): haven't started a new format.", name);
    return;
  }
  if (m.nextBit == 0) {
    VM_Error("%s(): Too many elements", name);
    return;
  }
  m.building->AddElement(type, usage, m.nextBit);
  // Bit 31 shifts out to 0 after the 32nd element, which makes the test above refuse a 33rd.
  m.nextBit <<= 1;
}

FORMAT_BUILTIN(F_VertexFormatBegin) {
  // Set ahead of the checks, so the early returns leave -1 too; a successful begin also answers
  // -1, because the id exists only after end.
  Builtin_SetReal(result, -1);
  (void)args;
  VertexFormatModule& m = Module();
  if (argc != 0) {
    VM_Error("vertex_format_begin(): Illegal argument count");
    return;
  }
  if (m.building) {
    VM_Error("vertex_format_begin(): Can't start a new format, still creating another one.");
    return;
  }
  m.building = static_cast<VertexFormat*>(MemoryManager::Alloc(sizeof(VertexFormat), __FILE__, __LINE__, true));
  m.nextBit = 1;
}

FORMAT_BUILTIN(F_VertexFormatEnd) {
  (void)argc, (void)args;
  VertexFormatModule& m = Module();
  if (!m.building) {
    VM_Error("vertex_format_end(): Can't end format, you haven't started one yet.");
    return;
  }
  VertexFormat* f = m.building;
  // The custom bit keeps ids clear of the batcher's fixed codes 16, 24 and 36. The id must be set
  // before Insert, which takes it as the key.
  f->id = IdCounter_Take(m.counter, 0) | kVertexFormatCustomBit;
  m.table.Insert(f->id, f);
  Graphics_BuildInputElements(f);
  // From here the table holds the format; left in building as well, it would be freed twice by
  // VertexFormat_FreeAll.
  m.building = nullptr;
  m.nextBit = 0;
  Builtin_SetReal(result, f->id);
}

FORMAT_BUILTIN(F_VertexFormatDelete) {
  (void)result, (void)argc;
  VertexFormatModule& m = Module();
  // Batched vertices may be in this format.
  Graphics_Flush();
  const int32_t id = int32_t(KXGetUint32(args, 0));
  VertexFormat* f = m.table.Find(id);
  if (!f) return;
  // A cache left pointing at the freed format would be read by the next VertexFormat_Find.
  if (m.cache == f) m.cache = nullptr;
  m.table.Delete(id);
  FreeFormat(f);
}

FORMAT_BUILTIN(F_VertexFormatAddPosition) {
  (void)result, (void)argc, (void)args;
  AddNamedElement("vertex_format_add_position", 2, kUsagePosition);
}
FORMAT_BUILTIN(F_VertexFormatAddPosition3D) {
  (void)result, (void)argc, (void)args;
  AddNamedElement("vertex_format_add_position_3d", 3, kUsagePosition);
}
FORMAT_BUILTIN(F_VertexFormatAddColour) {
  (void)result, (void)argc, (void)args;
  AddNamedElement("vertex_format_add_colour", kVertexTypeColour, kUsageColour);
}
FORMAT_BUILTIN(F_VertexFormatAddNormal) {
  (void)result, (void)argc, (void)args;
  AddNamedElement("vertex_format_add_normal", 3, kUsageNormal);
}
FORMAT_BUILTIN(F_VertexFormatAddTextcoord) {
  (void)result, (void)argc, (void)args;
  AddNamedElement("vertex_format_add_textcoord", 2, kUsageTexCoord);
}

// Without a format under construction, or past 32 elements, nothing is added
// and the message names this built-in as the others name themselves.
FORMAT_BUILTIN(F_VertexFormatAddCustom) {
  (void)result, (void)argc;
  const int32_t type = KXGetInt32Sat(args, 0);
  if (type < 1 || type > 6) {
    VM_Error("vertex_format_add_custom(): illegal types");
    return;
  }
  int32_t usage = KXGetInt32Sat(args, 1);
  if (usage < 1 || usage > 14) {
    VM_Error("vertex_format_add_custom(): illegal usage");
    return;
  }
  // Usages 5 and 6 are stored as texture coordinates: usage 5 ends as 4 and sets 16 in usageMask,
  // not 32.
  if (usage == 5 || usage == 6) usage = kUsageTexCoord;
  AddNamedElement("vertex_format_add_custom", type, usage);
}

#undef FORMAT_BUILTIN

}  // namespace

int VertexFormat_TypeSize(int type) {
  switch (type) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 12;
    case 4: return 16;
    case 5:
    case 6: return 4;
    default: return 0;
  }
}

// Appends one element, packed right behind the earlier ones. For types 3, 5 and 2 the offsets come
// out as 0, 12 and 16 and byteSize as 24; with bits 1, 2 and 4, elementMask ends as 7.
void VertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit) {
  auto* grown =
      static_cast<VertexFormatElement*>(KX_REALLOC(elements, sizeof(VertexFormatElement) * size_t(elementCount + 1)));
  // The old pointer stays in elements until the new block is known, so a failed grow leaves the
  // format as it was.
  if (!grown) return;
  elements = grown;
  const int32_t index = elementCount++;
  int32_t offset = 0;
  for (int32_t i = 0; i < index; ++i) offset += VertexFormat_TypeSize(elements[i].type);
  elements[index] = VertexFormatElement{offset, type, usage, bit};
  elementMask |= bit;
  byteSize = offset + VertexFormat_TypeSize(type);
  usageMask |= 1u << (usage % 32);
}

void VertexFormat::SwapEndian(uint8_t* data, int32_t count, int32_t start, int32_t bufferSize, bool wrap) const {
  if (!data || count <= 0 || bufferSize <= 0 || byteSize <= 0) return;
  if (!wrap) {
    if (start < 0 || start >= bufferSize) return;
    // Whole vertices only: with 100 bytes, start 10 and a stride of 24, 90 / 24 leaves at most 3.
    count = std::min<int64_t>(count, (int64_t(bufferSize) - start) / byteSize);
  }
  auto at = [&](int64_t position) -> uint8_t& {
    // The second modulo brings a negative position into range: -3 in a 10-byte ring gives -3 + 10
    // = 7.
    return data[wrap ? ((position % bufferSize) + bufferSize) % bufferSize : position];
  };
  for (int32_t v = 0; v < count; ++v) {
    const int64_t vertex = int64_t(start) + int64_t(v) * byteSize;
    for (int32_t e = 0; e < elementCount; ++e) {
      const int32_t words = VertexFormat_TypeSize(elements[e].type) / 4;
      for (int32_t w = 0; w < words; ++w) {
        const int64_t p = vertex + elements[e].offset + 4 * w;
        // Each byte is placed separately, so a component may straddle the ring's end: at 98 of 100
        // its bytes are 98, 99, 0 and 1.
        std::swap(at(p), at(p + 3));
        std::swap(at(p + 1), at(p + 2));
      }
    }
  }
}

VertexFormat* VertexFormat_Find(int id) {
  VertexFormatModule& m = Module();
  if (m.cache && m.cache->id == id) return m.cache;
  // A miss stores null, which the test above does not take as a hit, so a format added later is
  // still found.
  m.cache = m.table.Find(id);
  return m.cache;
}

void VertexFormat_FreeAll() {
  VertexFormatModule& m = Module();
  Graphics_Flush();
  m.table.ForEach([](int32_t, VertexFormat* f) { FreeFormat(f); });
  m.table.Clear(0);
  m.cache = nullptr;
  // A format still being built is not in the table, so the loop above has not reached it.
  FreeFormat(m.building);
  m.building = nullptr;
  m.nextBit = 0;
}

void InitVertexFormatFunctions() {
  Code_Function_Add("vertex_format_begin", F_VertexFormatBegin, 0);
  Code_Function_Add("vertex_format_end", F_VertexFormatEnd, 0);
  Code_Function_Add("vertex_format_delete", Builtin_Padded<F_VertexFormatDelete, 1>, 1);
  Code_Function_Add("vertex_format_add_position", F_VertexFormatAddPosition, 0);
  Code_Function_Add("vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0);
  Code_Function_Add("vertex_format_add_colour", F_VertexFormatAddColour, 0);
  // Both spellings share one function, so its errors name vertex_format_add_colour either way.
  Code_Function_Add("vertex_format_add_color", F_VertexFormatAddColour, 0);
  Code_Function_Add("vertex_format_add_normal", F_VertexFormatAddNormal, 0);
  Code_Function_Add("vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0);
  Code_Function_Add("vertex_format_add_texcoord", F_VertexFormatAddTextcoord, 0);
  Code_Function_Add("vertex_format_add_custom", Builtin_Padded<F_VertexFormatAddCustom, 2>, 2);
}
