// The operations of IBuffer that work on a range of bytes: copies between
// buffers and memory, files, Base64, digests, filling and zlib. The copies
// to and from surfaces are lib/buffer_functions'.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/crc32.h"
#include "base/digests.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_encodings.h"
#include "data/buffer.h"

namespace {

int32_t Wrapped(int64_t offset, int32_t size) { return int32_t(((offset % size) + size) % size); }

// The start and length of a digest's range: a negative size means the whole
// buffer; a wrap buffer wraps the offset (its range may run on past the end
// and continue at 0), any other buffer clamps the offset and limits the
// size to the bytes after it.
struct DigestRange {
  int32_t offset;
  int64_t size;
};

DigestRange RangeOf(const IBuffer& b, int32_t offset, int32_t size) {
  if (b.m_Size <= 0) return {0, 0};
  int64_t n = size < 0 ? b.m_Size : size;
  if (b.m_Type == buffer_wrap) return {Wrapped(offset, b.m_Size), n};
  offset = std::clamp(offset, 0, b.m_Size - 1);
  return {offset, std::min<int64_t>(n, b.m_Size - offset)};
}

// Feeds the range to a digest piece by piece (a wrap buffer's range
// continues at byte 0).
template <class Feed>
void ForEachPiece(const IBuffer& b, DigestRange r, Feed feed) {
  int32_t at = r.offset;
  int64_t left = r.size;
  while (left > 0) {
    const int32_t piece = int32_t(std::min<int64_t>(left, b.m_Size - at));
    feed(b.m_pData + at, size_t(piece));
    left -= piece;
    at += piece;
    if (at >= b.m_Size) at = 0;
  }
}

// An allocator block freed on every way out (allocation failures raise
// script errors, which unwind through here).
struct Block {
  uint8_t* p = nullptr;
  Block() = default;
  explicit Block(void* block) : p(static_cast<uint8_t*>(block)) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { KX_FREE(p); }
  uint8_t* Release() {
    uint8_t* q = p;
    p = nullptr;
    return q;
  }
};

void SetText(RValue* out, const char* text) {
  RValue_Free(out);
  out->InitString(text);
}

}  // namespace

namespace {

// The source side of a copy: a wrapping source wraps its offset, any other
// clamps it and limits the length to the bytes after it.
void NormaliseSource(int32_t sourceLength, bool sourceWraps, int32_t* offset, int32_t* length) {
  if (*length < 0) *length = sourceLength;
  if (sourceWraps) {
    *offset = Wrapped(*offset, sourceLength);
  } else {
    *offset = std::clamp(*offset, 0, sourceLength - 1);
    *length = std::min(*length, sourceLength - *offset);
  }
}

}  // namespace

int32_t Buffer_CopyInto(IBuffer* destination, const void* source, int32_t sourceLength, int32_t sourceOffset,
                        int32_t length, int32_t destinationOffset, bool growAllowed, bool destinationWraps,
                        bool sourceWraps) {
  if (!destination || !source || sourceLength < 1) return -1;
  NormaliseSource(sourceLength, sourceWraps, &sourceOffset, &length);
  if (growAllowed && destination->m_Type == buffer_grow) {
    if (destinationOffset < 0) destinationOffset = 0;
    const int64_t end = int64_t(destinationOffset) + length;
    if (end > destination->m_Size) {
      if (end > kBufferMaxSize) return -1;
      destination->Resize(int32_t(end));
      if (destination->m_Size < end) return -1;
    }
    destinationWraps = false;
  }
  const int32_t size = destination->m_Size;
  const int32_t end = Buffer_CopyBlock(destination->m_pData, size, source, sourceLength, sourceOffset, length,
                                       destinationOffset, destinationWraps, false);
  if (end < 0) return -1;
  // The bytes written run from the start on, past a wrapping destination's
  // end to its start, or up to a fixed destination's end.
  const int32_t start = destinationWraps ? Wrapped(destinationOffset, size) : std::max(destinationOffset, 0);
  destination->RaiseUsedTo(std::min<int64_t>(int64_t(start) + length, size));
  return end;
}

int32_t Buffer_CopyBlock(void* destination, int32_t destinationLength, const void* source, int32_t sourceLength,
                         int32_t sourceOffset, int32_t length, int32_t destinationOffset, bool destinationWraps,
                         bool sourceWraps) {
  if (!destination || !source || sourceLength < 1 || destinationLength < 1) return -1;
  NormaliseSource(sourceLength, sourceWraps, &sourceOffset, &length);
  if (destinationWraps) {
    destinationOffset = Wrapped(destinationOffset, destinationLength);
  } else {
    destinationOffset = std::max(destinationOffset, 0);
    if (destinationOffset >= destinationLength) return -1;
    length = std::min(length, destinationLength - destinationOffset);
  }
  const uint8_t* src = static_cast<const uint8_t*>(source);
  uint8_t* dst = static_cast<uint8_t*>(destination);
  if (int64_t(destinationOffset) + length <= destinationLength && int64_t(sourceOffset) + length <= sourceLength) {
    if (length > 0) std::memmove(dst + destinationOffset, src + sourceOffset, size_t(length));
    return destinationOffset + length;
  }
  // One side wraps past its end: copy in pieces, both offsets wrapping.
  int64_t left = length;
  while (left > 0) {
    const int32_t piece = int32_t(
        std::min<int64_t>({left, int64_t(destinationLength) - destinationOffset, int64_t(sourceLength) - sourceOffset}));
    std::memmove(dst + destinationOffset, src + sourceOffset, size_t(piece));
    left -= piece;
    destinationOffset += piece;
    sourceOffset += piece;
    if (destinationOffset >= destinationLength) destinationOffset = 0;
    if (sourceOffset >= sourceLength) sourceOffset = 0;
  }
  return destinationOffset;
}

Status IBuffer::Copy(int32_t sourceOffset, int32_t size, IBuffer* destination, int32_t destinationOffset) {
  if (!destination) return false;
  if (m_Size <= 0) return true;  // (an empty source: nothing to copy)
  return Buffer_CopyInto(destination, m_pData, m_Size, sourceOffset, size, destinationOffset, true,
                         destination->m_Type == buffer_wrap, m_Type == buffer_wrap) >= 0;
}

bool IBuffer::CopyFromMemory(const void* memory, int32_t length, int32_t sourceOffset, int32_t size,
                             int32_t destinationOffset) {
  if (!memory) return false;
  if (length <= 0) return true;  // (an empty file or text: nothing to copy)
  return Buffer_CopyInto(this, memory, length, sourceOffset, size, destinationOffset, true, m_Type == buffer_wrap,
                         false) >= 0;
}

bool IBuffer::GetRange(uint8_t** memory, int32_t* length, int32_t offset, int32_t size) const {
  *memory = nullptr;
  *length = 0;
  if (m_UsedSize <= 0) return true;
  offset = std::clamp(offset, 0, m_UsedSize - 1);
  if (size < 0) size = m_UsedSize;
  size = std::min(size, m_UsedSize - offset);
  if (size <= 0) return true;
  *memory = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, false));
  if (!*memory) return false;
  std::memcpy(*memory, m_pData + offset, size_t(size));
  *length = size;
  return true;
}

Status IBuffer::Save(HostWriteSite site, const char* name, int32_t offset, int32_t size) {
  Block range;
  int32_t length = 0;
  if (!GetRange(&range.p, &length, offset, size)) return false;
  return LoadSave_WriteSaveFile(site, name, range.p, length);
}

Status IBuffer::Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destinationOffset) {
  if (!name || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return false;
  int32_t length = 0;
  Block bytes;
  if (LoadSave_SaveFileExists(name))
    bytes.p = LoadSave_ReadSaveFile(name, &length);
  else if (LoadSave_BundleFileExists(name))
    bytes.p = LoadSave_ReadBundleFile(name, &length);
  if (!bytes.p) return false;
  return CopyFromMemory(bytes.p, length, sourceOffset, size, destinationOffset);
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t size) {
  if (!out) return;
  Block range;
  int32_t length = 0;
  if (!GetRange(&range.p, &length, offset, size)) length = 0;  // (no block for the range: its text is empty)
  Block text(KX_ALLOC(Base64_EncodedSize(size_t(length))));
  if (text.p) Base64_Encode(range.p, size_t(length), reinterpret_cast<char*>(text.p));
  SetText(out, text.p ? reinterpret_cast<char*>(text.p) : "");
}

Status IBuffer::Base64Decode(const char* text, int32_t offset, int32_t size) {
  if (!text) return false;
  const int length = Base64_DecodedLength(text);
  if (length <= 0) return false;
  Block block(KX_ALLOC(size_t(length)));
  if (!block.p) return false;
  const int decoded = Base64_Decode(text, length, block.p, false);
  return CopyFromMemory(block.p, decoded, 0, size, offset);
}

void IBuffer::MD5(RValue* out, int32_t offset, int32_t size) {
  if (!out || m_Size == 0) return;
  MD5Context ctx;
  MD5Init(&ctx);
  ForEachPiece(*this, RangeOf(*this, offset, size), [&](const uint8_t* p, size_t n) { MD5Update(&ctx, p, n); });
  MD5Final(&ctx);
  char hex[33];
  MD5_HexDigest(&ctx, hex);
  SetText(out, hex);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t size) {
  if (!out) return;
  SHA1Context ctx;
  SHA1Reset(&ctx);
  ForEachPiece(*this, RangeOf(*this, offset, size), [&](const uint8_t* p, size_t n) { SHA1Input(&ctx, p, n); });
  (void)SHA1Result(&ctx);  // (read once, after all its input: never corrupted)
  char hex[41];
  SHA1_HexDigest(&ctx, hex);
  SetText(out, hex);
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t size) {
  if (!out) return;
  uint32_t crc = 0xFFFFFFFFu;
  ForEachPiece(*this, RangeOf(*this, offset, size),
               [&](const uint8_t* p, size_t n) { crc = CRC32_Continue(crc, p, n); });
  RValue_Free(out);
  *out = RValue_Real(crc);
}

void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, RValue* value, int32_t stride, bool zeroGaps) {
  if (m_Size <= 0 || type < eBuffer_U8 || type > eBuffer_Text) return;
  // The value's bytes, encoded as Write encodes them, through a one-value
  // scratch buffer.
  Buffer_Standard scratch(0, buffer_grow, 1);
  if (!scratch.Write(type, value)) return;
  int64_t n = scratch.m_UsedSize;
  if (n <= 0) return;
  int64_t total = size < 0 ? m_Size : size;
  if (m_Type == buffer_wrap) {
    offset = Wrapped(offset, m_Size);
  } else {
    if (offset < 0 || offset >= m_Size) return;
    total = std::min<int64_t>(total, m_Size - offset);
  }
  if (stride >= 1) n = std::min<int64_t>(n, stride);
  const int64_t step = stride >= 1 ? stride : m_Alignment;
  const int64_t origin = stride >= 1 ? offset : 0;  // element starts: origin + k * step
  const int64_t end = int64_t(offset) + total;
  int64_t p = offset;
  auto put = [&](const uint8_t* bytes, int64_t count) {
    // Logical positions [p, p + count): a wrap buffer continues at 0.
    for (int64_t done = 0; done < count;) {
      const int32_t at = int32_t(p % m_Size);
      const int32_t piece = int32_t(std::min<int64_t>(count - done, m_Size - at));
      if (bytes)
        std::memcpy(m_pData + at, bytes + done, size_t(piece));
      else
        std::memset(m_pData + at, 0, size_t(piece));
      done += piece;
      p += piece;
      RaiseUsedTo(at + piece);
    }
  };
  while (p < end) {
    const bool elementStart = (p - origin) % step == 0;
    if (elementStart) {
      if (end - p < n) break;  // no whole value fits: the rest stays as it was
      put(scratch.m_pData, n);
      continue;
    }
    const int64_t next = std::min(end, origin + ((p - origin) / step + 1) * step);
    if (zeroGaps)
      put(nullptr, next - p);
    else
      p = next;
  }
}

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, int32_t* length) {
  *length = 0;
  Block range;
  int32_t n = 0;
  if (!GetRange(&range.p, &n, offset, size) || n <= 0) return nullptr;
  uLongf capacity = std::max<uLongf>(uLongf(n) + uLongf(n) / 100 + 12, compressBound(uLong(n)));
  Block block(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
  if (!block.p || compress(block.p, &capacity, range.p, uLong(n)) != Z_OK || capacity > uLongf(kBufferMaxSize))
    return nullptr;
  *length = int32_t(capacity);
  return block.Release();
}

uint8_t* IBuffer::Decompress(int32_t* length) {
  *length = 0;
  if (!m_pData || m_UsedSize <= 0) return nullptr;
  struct Inflater {
    z_stream z{};
    bool open = false;
    ~Inflater() {
      if (open) inflateEnd(&z);
    }
  } inflater;
  z_stream& z = inflater.z;
  int rc = inflateInit(&z);
  if (rc != Z_OK) {
    ErrorConsole->Output("inflateInit failed with error:%d\n", rc);
    return nullptr;
  }
  inflater.open = true;
  // The output grows by its starting size whenever it is full, up to the
  // largest buffer: a stream that inflates beyond that is refused.
  const int64_t step = std::max<int64_t>(8192, int64_t(m_UsedSize) * 2);
  int64_t capacity = std::min<int64_t>(step, kBufferMaxSize);
  Block out(MemoryManager::Alloc(size_t(capacity), __FILE__, __LINE__, false));
  if (!out.p) return nullptr;
  z.next_in = m_pData;
  z.avail_in = uInt(m_UsedSize);
  for (;;) {
    z.next_out = out.p + z.total_out;
    z.avail_out = uInt(capacity - int64_t(z.total_out));
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK && z.avail_out == 0 && capacity < kBufferMaxSize) {
      capacity = std::min<int64_t>(capacity + step, kBufferMaxSize);
      void* grown = KX_REALLOC(out.p, size_t(capacity));
      if (!grown) return nullptr;
      out.p = static_cast<uint8_t*>(grown);
      continue;
    }
    if (rc == Z_OK) rc = Z_BUF_ERROR;  // the input ended early, or the output is full
    ErrorConsole->Output("inflate failed with error:%d %s\n", rc, z.msg ? z.msg : "");
    return nullptr;
  }
  *length = int32_t(z.total_out);
  return out.Release();
}
