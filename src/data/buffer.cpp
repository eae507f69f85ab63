/*
 * Implements a byte buffer with a cursor, on which typed values are written, read, peeked and
 * poked. The buffer's type decides what happens at the end: a grow buffer can enlarge its block, a
 * wrap buffer can continue at 0, and others stop there. Write and Read align the cursor first, and
 * m_AlignmentPhase carries the alignment across wraps as if the buffer were one endless stream.
 * Peek and Poke take an offset and leave the cursor alone. Buffer_Fast replaces these four with
 * byte-only versions that do not align.
 */
#include "data/buffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "value/arg_readers.h"
#include "value/ref_string.h"

// Rounds up to a power of two, at most 1024: 5 gives 8, 3000 gives 1024, and 0 or less gives 1.
// AlignUp's mask depends on the power of two.
int32_t Buffer_Alignment(int32_t requested) {
  int32_t a = 1;
  while (a < requested && a < 1024) a <<= 1;
  return a;
}

// Texts have no fixed size and give 0 like unknown types, so callers must handle them separately.
int32_t Buffer_SizeOfType(int32_t type) {
  switch (type) {
    case eBuffer_U8:
    case eBuffer_S8:
    case eBuffer_Bool:
      return 1;
    case eBuffer_U16:
    case eBuffer_S16:
    case eBuffer_F16:
      return 2;
    case eBuffer_U32:
    case eBuffer_S32:
    case eBuffer_F32:
      return 4;
    case eBuffer_F64:
    case eBuffer_U64:
      return 8;
    default:
      return 0;
  }
}

uint16_t Half_FromFloat(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude > 0x7F800000u) return uint16_t(sign | 0x7E00u);    // NaN
  // 65520 lies halfway between 65504, the largest finite half, and 65536, so rounding away from
  // zero already leads to infinity.
  if (magnitude >= 0x477FF000u) return uint16_t(sign | 0x7C00u);   // 65520 and up, infinities
  // Bit 12 is the highest bit that the shift by 13 drops; adding it one place higher rounds up. 1
  // + 2^-11 is 0x3F801000, becomes 0x3F803000 and ends as 0x3C01.
  magnitude += (magnitude & 0x1000u) << 1;                         // round the 10-bit mantissa, ties away
  // The subtraction takes 112 off the exponent, from bias 127 to bias 15: 1.0 is 0x3F800000,
  // leaves 0x07800000, and shifts down to 0x3C00.
  if (magnitude >= 0x38800000u) return uint16_t(sign | ((magnitude - 0x38000000u) >> 13));  // normal
  // Below 2^-14: a multiple of 2^-24, truncated toward zero.
  const float rounded = std::bit_cast<float>(magnitude);
  // The factor is 2^24, so the product is the subnormal mantissa itself: 2^-15 gives 512, or
  // 0x0200.
  return uint16_t(sign | uint16_t(rounded * 16777216.0f));
}

float Half_ToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16;
  const uint32_t exponent = (h >> 10) & 0x1Fu;
  const uint32_t mantissa = h & 0x3FFu;
  if (exponent == 0) {
    // Zero or subnormal: mantissa x 2^-24, exact in single precision.
    const float value = float(mantissa) * (1.0f / 16777216.0f);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(value) | sign);
  }
  // The mantissa moves along, so 0 remains an infinity and anything else a NaN.
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  // Adding 112 goes from bias 15 to bias 127: 0x3C00 has exponent 15, which becomes 127, the
  // exponent of 1.0f.
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

namespace {

// Moves an address up to the next multiple: 0x1003 at 16 becomes 0x1010. It advances by at most
// alignment - 1 bytes, so the block must be that much longer than its data.
uint8_t* AlignUp(void* block, int32_t alignment) {
  uintptr_t p = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<uint8_t*>((p + uintptr_t(alignment) - 1) & ~(uintptr_t(alignment) - 1));
}

// One value encoded for writing: numbers in `bytes`, texts in place.
struct Encoded {
  uint8_t bytes[8];
  // Points into this struct's own bytes or into the text of the encoded value. A copied Encoded
  // would still point at the first one, and the value must outlive its use.
  const uint8_t* data;
  int32_t n;
};

template <class T>
void Put(Encoded* e, T v) {
  std::memcpy(e->bytes, &v, sizeof v);
  e->data = e->bytes;
  e->n = int32_t(sizeof v);
}

// Encodes by the data type; false for a type outside 1..13. The readers'
// type errors are raised through VM_Error.
bool Encode(int32_t type, RValue* value, Encoded* e) {
  switch (type) {
    case eBuffer_U8:
    // Signedness matters only in Decode: -1 is stored as 0xFF and comes back as 255 or -1. Larger
    // numbers keep their low byte, so 300 is stored as 44.
    case eBuffer_S8: Put<uint8_t>(e, uint8_t(KXGetInt32Sat(value, 0))); return true;
    case eBuffer_U16: Put<uint16_t>(e, uint16_t(KXGetUint32(value, 0))); return true;
    case eBuffer_S16: Put<uint16_t>(e, uint16_t(KXGetInt32Sat(value, 0))); return true;
    case eBuffer_U32: Put<uint32_t>(e, KXGetUint32(value, 0)); return true;
    case eBuffer_S32: Put<int32_t>(e, KXGetInt32Sat(value, 0)); return true;
    case eBuffer_F16: Put<uint16_t>(e, Half_FromFloat(float(KXGetReal(value, 0)))); return true;
    case eBuffer_F32: Put<float>(e, KXGetFloat(value, 0)); return true;
    case eBuffer_F64: Put<double>(e, KXGetReal(value, 0)); return true;
    case eBuffer_Bool: Put<uint8_t>(e, KXGetBool(value, 0) ? 1 : 0); return true;
    case eBuffer_U64: Put<int64_t>(e, RValue_ToInt64(value)); return true;
    case eBuffer_String:
    case eBuffer_Text: {
      const char* text = KXGetString(value, 0);
      // eBuffer_String stores the terminating zero as well; eBuffer_Text stores the characters
      // alone.
      const size_t length = std::strlen(text) + (type == eBuffer_String ? 1 : 0);
      e->data = reinterpret_cast<const uint8_t*>(text);
      e->n = length > size_t(kBufferMaxSize) ? kBufferMaxSize : int32_t(length);
      return true;
    }
    default: return false;
  }
}

template <class T>
T Get(const uint8_t* bytes) {
  T v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// The value of n bytes read as the data type.
void Decode(int32_t type, const uint8_t* bytes, RValue* out) {
  switch (type) {
    case eBuffer_U8: *out = RValue_Int32(bytes[0]); break;
    case eBuffer_S8: *out = RValue_Int32(int8_t(bytes[0])); break;
    case eBuffer_U16: *out = RValue_Int32(Get<uint16_t>(bytes)); break;
    case eBuffer_S16: *out = RValue_Int32(Get<int16_t>(bytes)); break;
    // Values above 2147483647 do not fit a signed 32-bit result, so this type comes back as
    // 64-bit.
    case eBuffer_U32: *out = RValue_Int64(Get<uint32_t>(bytes)); break;
    case eBuffer_S32: *out = RValue_Int32(Get<int32_t>(bytes)); break;
    case eBuffer_F16: *out = RValue_Real(Half_ToFloat(Get<uint16_t>(bytes))); break;
    case eBuffer_F32: *out = RValue_Real(Get<float>(bytes)); break;
    case eBuffer_F64: *out = RValue_Real(Get<double>(bytes)); break;
    case eBuffer_Bool: *out = RValue_Int32(bytes[0]); break;
    case eBuffer_U64: *out = RValue_Int64(Get<int64_t>(bytes)); break;
    default: *out = RValue_Real(0); break;
  }
}

// A string value of the bytes from `at` up to the first zero byte or `end`;
// answers the text's length.
int32_t TextAt(const uint8_t* data, int32_t at, int32_t end, RValue* out) {
  // Without a zero byte in the range, the text simply runs up to end.
  const void* zero = at < end ? std::memchr(data + at, 0, size_t(end - at)) : nullptr;
  const int32_t length = zero ? int32_t(static_cast<const uint8_t*>(zero) - (data + at)) : end - at;
  out->flags = 0;
  out->kind = KIND_STRING;
  out->pRefString = RefString::Create(length > 0 ? reinterpret_cast<const char*>(data + at) : "", length);
  return length;
}

// Copies n bytes between `bytes` and a block, starting at `at` and
// continuing at 0 past the end (byte order as a byte-by-byte copy would
// leave it). Answers the offset after the last byte.
int32_t CopyWrapped(uint8_t* block, int32_t size, int32_t at, uint8_t* bytes, int32_t n, bool write) {
  while (n > 0) {
    const int32_t piece = std::min(n, size - at);
    if (write)
      std::memcpy(block + at, bytes, size_t(piece));
    else
      std::memcpy(bytes, block + at, size_t(piece));
    bytes += piece;
    n -= piece;
    at += piece;
    if (at >= size) at = 0;
  }
  return at;
}

}  // namespace

uint64_t Buffer_NextSerial() {
  // Relaxed order is enough, as only distinct numbers matter and nothing else is published through
  // them. Counting starts at 1.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment) {
  m_Alignment = Buffer_Alignment(alignment);
  m_Type = type;
  size = std::clamp(size, 0, kBufferMaxSize);
  // The extra m_Alignment bytes leave room for AlignUp to move the start of the data.
  m_pBlock = KX_ALLOC(size_t(size) + size_t(m_Alignment));
  if (m_pBlock) {
    m_Size = size;
    m_blockLength = size + m_Alignment;
    m_pData = AlignUp(m_pBlock, m_Alignment);
  }
  m_OwnsBlock = true;
}

// Lays a buffer over existing memory without moving its start to the alignment. With owns set, the
// destructor hands the memory to KX_FREE, so it must come from the matching allocator.
IBuffer::IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns) {
  m_Alignment = Buffer_Alignment(alignment);
  m_Type = type;
  m_pBlock = memory;
  m_pData = static_cast<uint8_t*>(memory);
  m_Size = memory ? std::max(size, 0) : 0;
  m_blockLength = m_Size;
  m_OwnsBlock = owns;
}

IBuffer::IBuffer() = default;

IBuffer::~IBuffer() {
  RValue_Free(&m_Scratch);
  if (m_OwnsBlock && m_pBlock) KX_FREE(m_pBlock);
}

void IBuffer::AlignPosition() {
  if (m_Position < 0) m_Position = 0;
  const int64_t a = m_Alignment;
  int64_t p = m_Position;
  // Position plus phase is what gets rounded up, not the position alone. At alignment 4, position
  // 5 goes to 8 with phase 0, but to 6 with phase 2, since 6 + 2 is a multiple of 4.
  if (a > 1) p = (p + m_AlignmentPhase + a - 1) / a * a - m_AlignmentPhase;
  if (m_Type == buffer_wrap && m_Size > 0 && p >= m_Size) {
    // Each lap adds the size to the phase. With size 10 and alignment 4, position 9 aligns to 12,
    // wraps to 2 and leaves phase 2, so 2 + 2 still counts as aligned.
    const int64_t laps = p / m_Size;
    p -= laps * m_Size;
    m_AlignmentPhase = int32_t((m_AlignmentPhase + (laps % a) * (m_Size % a)) % a);
  }
  m_Position = int32_t(std::min<int64_t>(p, INT32_MAX));
}

void IBuffer::WrapCopy(uint8_t* bytes, int32_t n, bool write) {
  // Each time the copy reaches the end it continues at 0 and the phase
  // moves on by the size; the used size follows every piece written. An
  // empty buffer takes and gives nothing.
  if (m_Size <= 0) return;
  while (n > 0) {
    // Relies on the cursor lying inside the buffer, which AlignPosition sees to for a wrap buffer
    // that is not empty.
    const int32_t piece = std::min(n, m_Size - m_Position);
    if (write) {
      std::memcpy(m_pData + m_Position, bytes, size_t(piece));
      RaiseUsedTo(int64_t(m_Position) + piece);
    } else {
      std::memcpy(bytes, m_pData + m_Position, size_t(piece));
    }
    bytes += piece;
    n -= piece;
    m_Position += piece;
    if (m_Position >= m_Size) {
      m_Position = 0;
      m_AlignmentPhase = (m_AlignmentPhase + m_Size) % m_Alignment;
    }
  }
}

StatusCode IBuffer::Write(int32_t type, RValue* value) {
  AlignPosition();
  // An empty wrap buffer also ends here, because AlignPosition has no size to wrap it by.
  if (m_Position >= m_Size && m_Type != buffer_grow) return -2;
  Encoded e;
  if (!Encode(type, value, &e)) return -1;
  const int64_t end = int64_t(m_Position) + e.n;
  if (end > m_Size) {
    if (m_Type == buffer_grow) {
      if (end > kBufferMaxSize) return -2;
      // Doubles until the value fits: size 16 with end 40 goes to 32, then 64. An empty buffer
      // starts from end, since doubling 0 would never get there.
      int64_t size = m_Size > 0 ? m_Size : end;
      while (size < end) size *= 2;
      Resize(int32_t(std::min<int64_t>(size, kBufferMaxSize)));
      // Resize reports no failure; a size that is still too small is the only sign of one.
      if (m_Size < end) return -2;
    } else if (m_Type != buffer_wrap) {
      return -2;
    }
  }
  if (m_Type == buffer_wrap) {
    // The cast is only for the shared signature: with write set, WrapCopy just reads from these
    // bytes.
    WrapCopy(const_cast<uint8_t*>(e.data), e.n, true);
  } else {
    if (e.n > 0) std::memcpy(m_pData + m_Position, e.data, size_t(e.n));
    m_Position += e.n;
  }
  RaiseUsedTo(m_Position);
  return 0;
}

StatusCode IBuffer::WriteArray(int32_t type, const void* memory, int32_t length) {
  // Takes raw bytes only and, unlike Write, does not align the cursor.
  if (type != eBuffer_U8) return -4;
  if (!memory || length <= 0) return 0;
  const int64_t end = int64_t(std::max(m_Position, 0)) + length;
  if (end > m_Size) {
    // Only a grow buffer makes room; a wrap buffer also answers -2 here instead of continuing at
    // 0.
    if (m_Type != buffer_grow || end > kBufferMaxSize) return -2;
    Resize(int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(m_Size) * 2, end), kBufferMaxSize)));
    if (m_Size < end) return -2;
  }
  if (m_Position < 0) m_Position = 0;
  std::memcpy(m_pData + m_Position, memory, size_t(length));
  m_Position += length;
  RaiseUsedTo(m_Position);
  return 0;
}

// The old value of out is released first, so out must hold a valid value on entry. Reading past
// the end gives -1 with -3.0 in out, while an unknown type gives -1 with 0.
StatusCode IBuffer::Read(int32_t type, RValue* out) {
  RValue_Free(out);
  *out = RValue_Real(0);
  AlignPosition();
  if (m_Position >= m_Size) {
    *out = RValue_Real(-3.0);
    return -1;
  }
  if (type == eBuffer_String || type == eBuffer_Text) {
    const int32_t length = TextAt(m_pData, m_Position, m_Size, out);
    m_Position += length + 1;  // the terminator, or one past the end
    return 0;
  }
  const int32_t n = Buffer_SizeOfType(type);
  if (n == 0) return -1;
  uint8_t bytes[8];
  if (m_Type == buffer_wrap) {
    WrapCopy(bytes, n, false);
  } else {
    if (int64_t(m_Position) + n > m_Size) {
      *out = RValue_Real(-3.0);
      return -1;
    }
    std::memcpy(bytes, m_pData + m_Position, size_t(n));
    m_Position += n;
  }
  Decode(type, bytes, out);
  return 0;
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  switch (base) {
    case buffer_seek_start:
      m_AlignmentPhase = 0;
      // Not limited to the size: the cursor may stand past the end, and a later Write then grows,
      // wraps or fails according to the type.
      m_Position = std::max(offset, 0);
      break;
    case buffer_seek_relative:
      if (m_Type == buffer_wrap) {
        if (m_Size <= 0) break;  // nowhere to wrap to
        const int64_t a = m_Alignment;
        int64_t p = int64_t(m_Position) + offset;
        if (p < 0) {
          // Rounds the laps up, so that p lands in 0 to size - 1. With size 10, alignment 4 and
          // phase 0, going back 5 from 3 gives -2, one lap and position 8; the phase becomes -2,
          // brought into range as 2.
          const int64_t laps = (-p + m_Size - 1) / m_Size;
          p += laps * m_Size;
          m_AlignmentPhase = int32_t(((m_AlignmentPhase - (laps % a) * (m_Size % a)) % a + a) % a);
        }
        if (p >= m_Size) {
          const int64_t laps = p / m_Size;
          p -= laps * m_Size;
          m_AlignmentPhase = int32_t((m_AlignmentPhase + (laps % a) * (m_Size % a)) % a);
        }
        m_Position = int32_t(p);
      } else {
        m_Position = int32_t(std::clamp<int64_t>(int64_t(m_Position) + offset, 0, INT32_MAX));
      }
      break;
    case buffer_seek_end:
      m_AlignmentPhase = 0;
      // The offset counts back from the end: in 100 bytes, 10 gives 90, anything above 100 gives
      // 0, and a negative offset gives 100.
      m_Position = m_Size - std::min(std::max(offset, 0), m_Size);
      break;
    default:
      break;
  }
  return m_Position;
}

// An offset out of range leaves out untouched, whereas an unknown type at a valid offset sets it
// to 0.
void IBuffer::Peek(int32_t offset, int32_t type, RValue* out) {
  if (offset < 0) return;
  const int32_t n = Buffer_SizeOfType(type);
  if (m_Type == buffer_wrap) {
    if (m_Size <= 0) return;
    offset %= m_Size;
  } else if (int64_t(offset) > int64_t(m_Size) - n) {
    return;
  }
  RValue_Free(out);
  if (type == eBuffer_String || type == eBuffer_Text) {
    (void)TextAt(m_pData, offset, m_Size, out);  // (a peek leaves the position: the length is not needed)
    return;
  }
  if (n == 0) {
    *out = RValue_Real(0);
    return;
  }
  uint8_t bytes[8];
  (void)CopyWrapped(m_pData, m_Size, offset, bytes, n, false);  // (a peek leaves the position)
  Decode(type, bytes, out);
}

void IBuffer::Poke(int32_t offset, int32_t type, RValue* value) {
  if (offset < 0 || type < eBuffer_U8 || type > eBuffer_Text) return;
  Encoded e;
  if (!Encode(type, value, &e)) return;
  if (m_Type == buffer_wrap) {
    if (m_Size <= 0) return;
    offset %= m_Size;
  } else if (int64_t(offset) > int64_t(m_Size) - e.n || offset >= m_Size) {
    return;
  }
  RaiseUsedTo(int64_t(offset) + e.n);
  (void)CopyWrapped(m_pData, m_Size, offset, const_cast<uint8_t*>(e.data), e.n, true);  // (a poke leaves the position)
}

// Moves the contents to a new block, so pointers taken from m_pData earlier are stale afterwards.
// A refused size or a failed allocation changes nothing, and callers compare m_Size to find out.
void IBuffer::Resize(int32_t newSize) {
  if (newSize < 0 || newSize > kBufferMaxSize) return;
  const int32_t length = newSize + m_Alignment;
  void* block = KX_ALLOC(size_t(length));
  if (!block) return;
  uint8_t* data = AlignUp(block, m_Alignment);
  const int32_t keep = std::min(m_Size, newSize);
  if (keep > 0 && m_pData) std::memcpy(data, m_pData, size_t(keep));
  // Memory the buffer does not own is left alone; from here on it owns the new copy.
  if (m_OwnsBlock && m_pBlock) KX_FREE(m_pBlock);
  m_pBlock = block;
  m_blockLength = length;
  m_pData = data;
  m_OwnsBlock = true;
  m_Size = newSize;
  // A cursor that is no longer inside goes back to the start, even one exactly at the new end.
  // Code that grows the buffer to write at the cursor therefore has to ask for more than the
  // cursor's offset.
  if (m_Position >= newSize) {
    m_Position = 0;
    m_AlignmentPhase = 0;
  }
  m_UsedSize = std::min(std::max(m_UsedSize, m_Position), newSize);
}

StatusCode IBuffer::WriteString(const char* text) {
  // A null text is stored as the single character 0x04, which keeps it apart from an empty one.
  // ReadString hands that character back as text, not as null.
  m_Scratch.SetString(text ? text : "\x04");
  const StatusCode result = Write(eBuffer_String, &m_Scratch);
  RValue_Free(&m_Scratch);
  return result;
}

// The result is a fresh copy that the caller has to release.
char* IBuffer::ReadString() {
  (void)Read(eBuffer_String, &m_Scratch);  // (a failed read leaves no string: the result is null)
  char* copy = m_Scratch.Kind() == KIND_STRING ? Common_CopyText(m_Scratch.GetString()) : nullptr;
  RValue_Free(&m_Scratch);
  return copy;
}

Counted IBuffer::WriteBlock(const void* memory, int32_t elementSize, int32_t count) {
  // Multiplied in 64 bits, so a large element size times a large count cannot overflow before the
  // limit is checked.
  const int64_t n64 = int64_t(elementSize) * count;
  if (n64 <= 0 || !memory) {
    RaiseUsedTo(m_Position);
    return {0, true};
  }
  if (n64 > kBufferMaxSize) return {0, false};
  const int32_t n = int32_t(n64);
  const uint8_t* src = static_cast<const uint8_t*>(memory);
  const int32_t start = std::max(m_Position, 0);
  if (m_Type == buffer_grow && int64_t(start) + n > m_Size) {
    if (int64_t(start) + n > kBufferMaxSize) return {0, false};
    // Grows to exactly the bytes needed, without the doubling that Write does.
    Resize(start + n);
    if (m_Size < start + n) return {0, false};
  }
  if (m_Type == buffer_wrap) {
    if (m_Size <= 0) return {0, false};
    int32_t at = start % m_Size;
    int32_t left = n;
    while (left > 0) {
      const int32_t piece = std::min(left, m_Size - at);
      std::memcpy(m_pData + at, src, size_t(piece));
      src += piece;
      left -= piece;
      at += piece;
      RaiseUsedTo(at);
      if (at >= m_Size) at = 0;
    }
    m_Position = at;
    return {n, true};
  }
  if (m_Size <= 0 || start >= m_Size) return {0, false};
  // A block that does not fit is cut short: with size 10 and the cursor at 8, writing 4 bytes
  // stores 2 and returns 2 with false.
  const int32_t written = std::min(n, m_Size - start);
  std::memcpy(m_pData + start, src, size_t(written));
  m_Position = start + written;
  RaiseUsedTo(m_Position);
  return {m_Type == buffer_grow ? n : written, written == n};
}

Counted IBuffer::ReadBlock(void* memory, int32_t elementSize, int32_t count) {
  const int64_t n64 = int64_t(elementSize) * count;
  // Asking for nothing succeeds, but asking for bytes without a destination fails.
  if (n64 <= 0 || !memory) return {0, n64 <= 0};
  if (n64 > kBufferMaxSize) return {0, false};
  const int32_t n = int32_t(n64);
  uint8_t* dst = static_cast<uint8_t*>(memory);
  if (m_Type == buffer_wrap) {
    if (m_Size <= 0) return {0, false};
    // Adding the size before the second remainder brings a negative cursor into range: -3 in 10
    // bytes becomes 7.
    m_Position = CopyWrapped(m_pData, m_Size, ((m_Position % m_Size) + m_Size) % m_Size, dst, n, false);
    return {n, true};
  }
  const int32_t start = std::max(m_Position, 0);
  if (start >= m_Size) return {0, false};
  const int32_t got = std::min(n, m_Size - start);
  std::memcpy(dst, m_pData + start, size_t(got));
  m_Position = start + got;
  return {got, got == n};
}

// ---- Buffer_Fast ---------------------------------------------------------

StatusCode Buffer_Fast::Write(int32_t type, RValue* value) {
  // Bytes only: other types get -4, and a full buffer gets -2, with no growing or wrapping.
  if (type != eBuffer_U8) return -4;
  if (m_Position < 0 || m_Position >= m_Size) return -2;
  if (m_Position >= m_UsedSize) m_UsedSize = m_Position + 1;
  m_pData[m_Position++] = uint8_t(KXGetInt32Sat(value, 0));
  return 0;
}

StatusCode Buffer_Fast::Read(int32_t type, RValue* out) {
  RValue_Free(out);
  *out = RValue_Real(0);
  if (type != eBuffer_U8) return -4;
  if (m_Position < 0 || m_Position >= m_Size) return -2;
  *out = RValue_Real(m_pData[m_Position++]);
  return 0;
}

// Unlike IBuffer::Peek, this replaces out in every case, with 0 for another type or an offset
// outside the buffer.
void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* out) {
  RValue_Free(out);
  *out = RValue_Real(type == eBuffer_U8 && offset >= 0 && offset < m_Size ? m_pData[offset] : 0);
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, RValue* value) {
  if (type != eBuffer_U8 || offset < 0 || offset >= m_Size) return;
  if (offset >= m_UsedSize) m_UsedSize = offset + 1;
  m_pData[offset] = uint8_t(KXGetInt32Sat(value, 0));
}
