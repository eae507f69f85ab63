/*
 * Turns lists, stacks, queues, priority queues, grids and maps into hexadecimal text records and
 * back. Each writer fills a CStream with a tag, the sizes and the values, then hands out the
 * stream's hex text. Each reader has OpenRecord check the tag and pick the mode, tests the sizes
 * against the bytes left, and fills a staging container that is swapped in only after the last
 * value was read. WriteValueAt and ReadValueAt must agree on the width of each payload, as nothing
 * in a record marks where a value ends. The old colon form of a map bypasses the stream and goes
 * through the token readers.
 */
#include "data/ds_text.h"

#include <string>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/stream.h"
#include "data/ds_cells.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "value/gc.h"
#include "value/ref_array.h"

namespace {

// These numbers stand at the head of stored texts, so changing one makes texts already written
// unreadable.
enum Tag : int32_t {
  kStackOld = 101, kStack = 102,
  kQueueOld = 201, kQueue = 202,
  kListOld = 301, kList = 302,
  kMapOld = 401, kMap = 402,
  kPriorityOld = 501, kPriority = 502,
  kGridOld = 601, kGrid = 602,
};

// Counted in 64 bits and held at 0, so a position beyond the size cannot turn into a negative
// amount.
int64_t Remaining(const CStream* s) {
  const int64_t left = int64_t(s->GetSize()) - s->GetPosition();
  return left > 0 ? left : 0;
}

// The fewest bytes one value takes in a mode.
int64_t MinValueBytes(int32_t mode) { return mode == DS_TEXT_LEGACY ? 16 : 4; }

// Whether n values (or pairs, with per = 2) can be in what is left.
bool CountFits(const CStream* s, int64_t n, int32_t mode, int64_t per = 1) {
  // The smallest current value is a bare 4-byte kind; a legacy one has 16 bytes (kind 4, double 8,
  // text length 4). With 12 bytes left a current count of 3 passes and 4 is refused. Passing only
  // means the count is possible: the later reads still test their own bytes.
  return n >= 0 && n <= DS_MAX_CELLS && n * per * MinValueBytes(mode) <= Remaining(s);
}

// Typed reads that refuse a text cut before the value's end (the stream's
// own read answers 0 for bytes that are not there): a read that cannot
// take its whole text refuses it, and its target is left as it was.
bool Take(CStream* s, int32_t* out) {
  // Tested before the read, so a refusal does not move the stream either.
  if (Remaining(s) < int64_t(sizeof *out)) return false;
  *out = s->ReadInteger();
  return true;
}
bool Take(CStream* s, int64_t* out) {
  if (Remaining(s) < int64_t(sizeof *out)) return false;
  *out = s->ReadInt64();
  return true;
}
bool Take(CStream* s, double* out) {
  if (Remaining(s) < int64_t(sizeof *out)) return false;
  *out = s->ReadReal();
  return true;
}

// depth is the number of arrays around v. Arrays at depth 0 to 63 are written and one at 64
// becomes undefined; ReadValueAt refuses at the same depth, so nothing written here is too deep to
// read back.
void WriteValueAt(CStream* s, const RValue* v, int depth) {
  const uint32_t kind = v->Kind();
  // Governs only the console line at the end, so it has to name the same kinds as the switch: a
  // kind handled there but missing here would be written with its payload and still reported.
  const bool supported = kind == KIND_REAL || kind == KIND_BOOL || kind == KIND_STRING || kind == KIND_ARRAY ||
                         kind == KIND_PTR || kind == KIND_UNDEFINED || kind == KIND_INT32 || kind == KIND_INT64;
  if (kind == KIND_ARRAY && depth >= DS_TEXT_MAX_DEPTH) {
    // A deeper (or self-containing) array ends as undefined.
    ErrorConsole->Output("Attempting to WriteValue for an array nested deeper than %d\n", DS_TEXT_MAX_DEPTH);
    s->WriteInteger(KIND_UNDEFINED);
    return;
  }
  s->WriteInteger(int32_t(kind));
  switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
      s->WriteReal(v->val);
      break;
    case KIND_STRING:
      s->WriteString(v->GetString());
      break;
    case KIND_ARRAY: {
      RefDynamicArrayOfRValue* a = v->pArray;
      // An array value without an array object is written with length 0 and reads back as an empty
      // array.
      const int32_t n = a ? a->Length() : 0;
      s->WriteInteger(n);
      for (int32_t i = 0; i < n; ++i) WriteValueAt(s, a->Element(i), depth + 1);
      break;
    }
    case KIND_PTR:
      s->WriteInt64(0);
      break;
    case KIND_INT32:
      s->WriteInteger(v->v32);
      break;
    case KIND_INT64:
      s->WriteInt64(v->v64);
      break;
    default:
      break;
  }
  if (!supported) ErrorConsole->Output("Attempting to WriteValue for unsupported type %d\n", int32_t(v->kind));
}

// An int32 length and that many bytes; false when they run past the end.
bool ReadString(RValue* out, CStream* s) {
  int32_t n = 0;
  // The length is compared with the bytes left before the buffer is made, so a damaged one cannot
  // ask for a huge allocation.
  if (!Take(s, &n) || n < 0 || n > Remaining(s)) return false;
  std::string text(size_t(n), '\0');
  if (s->Read(text.data(), n) != n) return false;
  out->InitString(text.c_str());
  out->kind = KIND_STRING;
  return true;
}

// out must hold a valid value on entry, because it is freed before anything is read.
bool ReadValueAt(RValue* out, CStream* s, int32_t mode, int depth) {
  RValue_Free(out);
  if (mode == DS_TEXT_LEGACY) {
    int32_t kind = 0;
    double d = 0;
    if (!Take(s, &kind) || !Take(s, &d)) return false;
    RValue text;
    if (!ReadString(&text, s)) return false;
    // The double and the text are both read before the kind is looked at, which steps the stream
    // past the one not needed. The string goes to out without a free; with another kind the text
    // is released and the double makes a real.
    if (kind == KIND_STRING)
      *out = text;
    else {
      RValue_Free(&text);
      *out = RValue_Real(d);
    }
    return true;
  }
  int32_t raw = 0;
  if (!Take(s, &raw)) return false;
  const uint32_t kind = uint32_t(raw);
  switch (kind) {
    case KIND_REAL: {
      double d = 0;
      if (!Take(s, &d)) return false;
      *out = RValue_Real(d);
      return true;
    }
    case KIND_STRING:
      return ReadString(out, s);
    case KIND_ARRAY: {
      int32_t n = 0;
      // The depth test bounds the recursion, and the count test keeps a damaged length away from
      // Resize. Legacy mode has returned above, so 4 bytes an element apply here: a length of 5
      // needs at least 20 bytes left.
      if (!Take(s, &n) || depth >= DS_TEXT_MAX_DEPTH || !CountFits(s, n, mode)) return false;
      RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
      // Attached to out before the elements are read, so after a failure half way the caller's
      // free finds the partial array.
      out->pArray = a;
      out->kind = KIND_ARRAY;
      // Like the key in the map reader, this array has to stay reachable while the arrays nested
      // in it are made.
      WriteTargetScope target(a);
      if (!a->Resize(n)) return false;
      for (int32_t i = 0; i < n; ++i)
        if (!ReadValueAt(a->Element(i), s, mode, depth + 1)) return false;
      return true;
    }
    default:
      break;
  }
  if (mode == DS_TEXT_OLD) {
    // Old records hold reals, strings and arrays only.
    *out = RValue_OfKind(KIND_UNDEFINED);
    return true;
  }
  switch (kind) {
    case KIND_BOOL: {
      double d = 0;
      if (!Take(s, &d)) return false;
      *out = RValue_Real(d);
      // A bool travels as a double, so it is built as a real and only its kind is changed.
      out->kind = KIND_BOOL;
      return true;
    }
    case KIND_PTR: {
      // Read only to step over its 8 bytes; the number is dropped.
      int64_t address = 0;
      if (!Take(s, &address)) return false;
      *out = RValue_OfKind(KIND_PTR);  // a null pointer
      return true;
    }
    case KIND_UNDEFINED:
      *out = RValue_OfKind(KIND_UNDEFINED);
      return true;
    case KIND_INT32: {
      int32_t i = 0;
      if (!Take(s, &i)) return false;
      *out = RValue_Int32(i);
      return true;
    }
    case KIND_INT64: {
      int64_t i = 0;
      if (!Take(s, &i)) return false;
      *out = RValue_Int64(i);
      return true;
    }
    default:
      // This is no failure: the writer gives such a kind no payload, so the stream already stands
      // at the next value and the rest of the record can be read.
      ErrorConsole->Output("Attempting to ReadValue for unsupported type %d\n", raw);
      *out = RValue_OfKind(KIND_UNDEFINED);
      return true;
  }
}

// Stream of a text and its tag; false when the tag is neither of the pair.
bool OpenRecord(CStream* s, const char* text, int32_t oldTag, int32_t tag, bool legacy, int32_t* mode) {
  s->FromHexString(text ? text : "");
  int32_t t = 0;
  // The legacy flag outranks the tag. For a list, tag 301 gives the old mode and 302 the current
  // one, but with the flag set both give the legacy mode.
  if (!Take(s, &t) || (t != oldTag && t != tag)) return false;
  *mode = legacy ? DS_TEXT_LEGACY : (t == oldTag ? DS_TEXT_OLD : DS_TEXT_CURRENT);
  return true;
}

// Reads values into cells [0, n) of a container's block with the store
// bracket; *filled counts the cells stored so far.
bool ReadCells(CStream* s, int32_t mode, DS_GCProxy** proxy, int32_t kind, void* container, RValue** cells,
               int32_t* capacity, int32_t n, int32_t* filled) {
  if (!DS_ReserveCells(cells, capacity, n)) return false;
  for (int32_t i = 0; i < n; ++i) {
    RValue v;
    const bool ok = ReadValueAt(&v, s, mode, 0);
    if (ok) DS_StoreCell(proxy, kind, container, &(*cells)[i], &v);
    // Released on failure too, since a failed read may leave part of an array in v.
    RValue_Free(&v);
    if (!ok) return false;
    // Raised only after the store, so if the third value is damaged the count stands at 2, the
    // number of cells really filled.
    if (filled) *filled = i + 1;
  }
  return true;
}

char* Finish(CStream* s) { return s->ToHexString(); }

}  // namespace

void DS_WriteValue(CStream* stream, const RValue* v) { WriteValueAt(stream, v, 0); }

bool DS_ReadValue(RValue* out, CStream* stream, int32_t mode) { return ReadValueAt(out, stream, mode, 0); }

// ---- the records --------------------------------------------------------

namespace {

// The records of a count and that many values: lists and stacks.
template <class T>
char* WriteCounted(const T& c, int32_t tag) {
  CStream s;
  s.WriteInteger(tag);
  s.WriteInteger(c.m_count);
  for (int32_t i = 0; i < c.m_count; ++i) DS_WriteValue(&s, &c.m_items[i]);
  return Finish(&s);
}

template <class T>
bool ReadCounted(T* target, const char* text, bool legacy, int32_t oldTag, int32_t tag, int32_t proxyKind) {
  CStream s;
  int32_t mode;
  int32_t count = 0;
  // Evaluated left to right: the count is read, and mode is set, only once the tag was accepted.
  if (!OpenRecord(&s, text, oldTag, tag, legacy, &mode) || !Take(&s, &count)) return false;
  // Has to come before ReadCells, which reserves room for the whole count at once.
  if (!CountFits(&s, count, mode)) return false;
  T staging;
  if (!ReadCells(&s, mode, &staging.m_proxy, proxyKind, &staging, &staging.m_items, &staging.m_capacity, count,
                 &staging.m_count))
    return false;
  target->Swap(staging);  // the old contents go with the staging container (a list's nested structures too)
  return true;
}

}  // namespace

void CDS_List::WriteText(char** out) const { *out = WriteCounted(*this, kList); }

bool CDS_List::ReadText(const char* text, bool legacy) {
  return ReadCounted(this, text, legacy, kListOld, kList, DS_GCPROXY_LIST);
}

void CDS_Stack::WriteText(char** out) const { *out = WriteCounted(*this, kStack); }

bool CDS_Stack::ReadText(const char* text, bool legacy) {
  return ReadCounted(this, text, legacy, kStackOld, kStack, DS_GCPROXY_STACK);
}

void CDS_Queue::WriteText(char** out) const {
  CStream s;
  s.WriteInteger(kQueue);
  s.WriteInteger(m_tail);
  s.WriteInteger(m_head);
  s.WriteInteger(m_capacity);
  // All cells are written, also those outside head and tail, so both indexes point at the same
  // cells after reading and nothing has to be moved.
  for (int32_t i = 0; i < m_capacity; ++i) DS_WriteValue(&s, &m_items[i]);
  *out = Finish(&s);
}

bool CDS_Queue::ReadText(const char* text, bool legacy) {
  CStream s;
  int32_t mode;
  int32_t tail = 0, head = 0, n = 0;
  if (!OpenRecord(&s, text, kQueueOld, kQueue, legacy, &mode) || !Take(&s, &tail) || !Take(&s, &head) ||
      !Take(&s, &n))
    return false;
  // Keeps 0 <= head <= tail <= n. With n = 4, head 1 and tail 3 pass, while tail 5 is refused;
  // equal indexes pass.
  if (head < 0 || head > tail || tail > n || !CountFits(&s, n, mode)) return false;
  CDS_Queue staging;
  if (!ReadCells(&s, mode, &staging.m_proxy, DS_GCPROXY_QUEUE, &staging, &staging.m_items, &staging.m_capacity, n,
                 nullptr))
    return false;
  // ReadCells got no counter, so the indexes are set here, once every cell is stored.
  staging.m_head = head;
  staging.m_tail = tail;
  Swap(staging);
  return true;
}

void CDS_Priority::WriteText(char** out) const {
  CStream s;
  s.WriteInteger(kPriority);
  s.WriteInteger(m_count);
  // For two entries the order is p0, p1, v0, v1. Entry i is matched only by its position, so both
  // loops must run in the same order.
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&s, &m_priorities[i]);
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&s, &m_values[i]);
  *out = Finish(&s);
}

bool CDS_Priority::ReadText(const char* text, bool legacy) {
  CStream s;
  int32_t mode;
  int32_t count = 0;
  if (!OpenRecord(&s, text, kPriorityOld, kPriority, legacy, &mode) || !Take(&s, &count)) return false;
  // Each entry brings two values, so a current count of 3 needs at least 3 * 2 * 4 = 24 bytes
  // left.
  if (!CountFits(&s, count, mode, 2)) return false;
  CDS_Priority staging;
  if (!ReadCells(&s, mode, &staging.m_proxy, DS_GCPROXY_PRIORITY, &staging, &staging.m_priorities,
                 &staging.m_priorityCapacity, count, nullptr) ||
      !ReadCells(&s, mode, &staging.m_proxy, DS_GCPROXY_PRIORITY, &staging, &staging.m_values, &staging.m_capacity,
                 count, nullptr))
    return false;
  // The two blocks have capacities of their own but share this count, so it is set only when both
  // are full.
  staging.m_count = count;
  Swap(staging);
  return true;
}

void CDS_Grid::WriteText(char** out) const {
  CStream s;
  s.WriteInteger(kGrid);
  s.WriteInteger(m_width);
  s.WriteInteger(m_height);
  // The height test skips the columns at once when they have no cells.
  for (int32_t x = 0; x < m_width && m_height > 0; ++x)
    for (int32_t y = 0; y < m_height; ++y) DS_WriteValue(&s, Cell(x, y));
  *out = Finish(&s);
}

bool CDS_Grid::ReadText(const char* text, bool legacy) {
  CStream s;
  int32_t mode;
  int32_t width = 0, height = 0;
  if (!OpenRecord(&s, text, kGridOld, kGrid, legacy, &mode) || !Take(&s, &width) || !Take(&s, &height)) return false;
  // The size is checked before staging is built with it, and the product is taken in 64 bits so
  // two large sides do not overflow.
  if (!DS_GridSizeValid(width, height) || !CountFits(&s, int64_t(width) * height, mode)) return false;
  CDS_Grid staging(width, height);
  // x is the outer loop as in the writer: a 2 by 3 grid reads (0,0), (0,1), (0,2), (1,0), (1,1),
  // (1,2). Swapping the loops would misplace the cells.
  for (int32_t x = 0; x < staging.m_width && staging.m_height > 0; ++x) {
    for (int32_t y = 0; y < staging.m_height; ++y) {
      RValue v;
      const bool ok = ReadValueAt(&v, &s, mode, 0);
      if (ok) staging.Set(x, y, &v);
      RValue_Free(&v);
      if (!ok) return false;
    }
  }
  Swap(staging);
  return true;
}

void CDS_Map::WriteText(char** out) const {
  CStream s;
  s.WriteInteger(kMap);
  // Must equal the number of pairs ForEach visits, since the reader takes exactly that many.
  s.WriteInteger(Size());
  ForEach([&s](const RValuePair* e) {
    DS_WriteValue(&s, &e->key);
    DS_WriteValue(&s, &e->value);
  });
  *out = Finish(&s);
}

bool CDS_Map::ReadText(const char* text) {
  // Read into a map of its own: a text that is no map's leaves this one as
  // it was; a good one replaces its contents (the old ones go with the
  // staging map, by the destroy-on-clear rule).
  CDS_Map staging;
  if (!staging.ReadTextInto(text)) return false;
  Swap(staging);
  return true;
}

bool CDS_Map::ReadTextInto(const char* text) {
  if (!text || !text[0] || !text[1]) return false;
  // The second character tells the forms apart: a hex record has a digit there, never a colon.
  if (text[1] == ':') {
    // The old map text: type digit, separator, key token, separator, value
    // token, separator, ...; bit 0 of the digit makes the key a string, bit
    // 1 the value.
    const char* p = text;
    // For "1:4869:3FF0" the type is 1, so the key is the string "Hi" and the value, with bit 1
    // clear, the real 1.0. Each turn consumes at least the type character, so the loop ends.
    while (*p) {
      const int type = *p++ - '0';
      // Each separator is skipped only if the text has not ended, so a text cut short does not
      // push p past its terminator.
      if (*p) ++p;
      RValue key, value;
      for (int part = 0; part < 2; ++part) {
        RValue& v = part == 0 ? key : value;
        if (type & (part == 0 ? 1 : 2)) {
          char* token = DS_ReadLegacyStringToken(&p);
          v.InitString(token);
          KX_FREE(token);
        } else {
          v = RValue_Real(DS_ReadLegacyRealToken(&p));
        }
        if (part == 0 && *p) ++p;
      }
      InsertUnchecked(&key, &value);
      RValue_Free(&key);
      RValue_Free(&value);
      if (*p) ++p;
    }
    return true;
  }
  CStream s;
  int32_t mode;
  int32_t count = 0;
  if (!OpenRecord(&s, text, kMapOld, kMap, false, &mode) || !Take(&s, &count)) return false;
  if (!CountFits(&s, count, DS_TEXT_CURRENT, 2)) return false;
  for (int32_t i = 0; i < count; ++i) {
    RValue key, value;
    bool ok = ReadValueAt(&key, &s, DS_TEXT_CURRENT, 0);
    if (ok) {
      // A key array stays reachable while the value's arrays are made.
      WriteTargetScope keep(DS_IsCollectable(&key) ? key.pObj : nullptr);
      ok = ReadValueAt(&value, &s, DS_TEXT_CURRENT, 0);
    }
    if (ok) Add(&key, &value);
    RValue_Free(&key);
    RValue_Free(&value);
    if (!ok) {
      // A failure among the pairs empties the map, so no partial set stays for a direct caller.
      Clear();
      return false;
    }
  }
  return true;
}

// ---- the old map text's tokens ----------------------------------------------

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // not a digit: reads as 0
}

// The terminator counts as an end, so the token scans need no bounds test of their own.
bool TokenEnd(char c) { return c == 0 || c == ':' || c == ','; }

}  // namespace

double DS_ReadLegacyRealToken(const char** cursor) {
  const char* p = *cursor;
  uint64_t bits = 0;
  // Two digits make a byte, placed from the top: in "3FF0", 3F is shifted by 56 and F0 by 48,
  // giving 0x3FF0000000000000, which is 1.0. p[0] is tested first, so p[1] is not read beyond the
  // terminator.
  for (int byte = 0; !TokenEnd(p[0]) && !TokenEnd(p[1]); p += 2, ++byte)
    if (byte < 8) bits |= uint64_t(HexDigit(p[0]) << 4 | HexDigit(p[1])) << (56 - 8 * byte);
  while (!TokenEnd(*p)) ++p;
  *cursor = p;
  double d;
  static_assert(sizeof d == sizeof bits);
  // Copies the bit pattern; a cast would convert the integer's numeric value instead.
  __builtin_memcpy(&d, &bits, sizeof d);
  return d;
}

char* DS_ReadLegacyStringToken(const char** cursor) {
  const char* p = *cursor;
  const char* end = p;
  while (!TokenEnd(*end)) ++end;
  // Five digits "48692" give 2 bytes, "Hi"; the cursor still moves past the fifth.
  const size_t bytes = size_t(end - p) / 2;
  char* text = static_cast<char*>(KX_ALLOC(bytes + 1));
  for (size_t i = 0; i < bytes; ++i) text[i] = char(HexDigit(p[2 * i]) << 4 | HexDigit(p[2 * i + 1]));
  text[bytes] = 0;
  *cursor = end;
  return text;
}
