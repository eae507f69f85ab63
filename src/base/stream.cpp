/*
 * Implements a seekable byte buffer that owns its block or views another's, and builds
 * length-prefixed strings, nested streams, hex text, file access and zlib packing on it. Reads
 * stop at m_size. Writes go through GrowFor, which can leave m_size beyond the bytes written, so
 * the position marks the end of written data, and the code that packs, saves or prints a stream
 * takes its length from there. The substitution tables are one global pair shared by all streams.
 */
#include "base/stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/stream_scramble.h"
#include "host/file_write.h"

namespace {

// A single write must stay below 2^31 bytes; GrowFor holds a grown buffer below twice that.
constexpr int64_t kMaxWrite = int64_t(1) << 31;
constexpr unsigned kZlibStep = 16384;

// The substitution tables, program-wide and rebuilt on every call.
struct StreamScrambleState {
  uint8_t permutation[256];
  uint8_t inverse[256];
};
StreamScrambleState g_StreamScramble;

voidpf ZAlloc(voidpf, uInt items, uInt size) {
  // Widening items to size_t keeps the product from wrapping at 32 bits.
  return MemoryManager::Alloc(size_t(items) * size, __FILE__, __LINE__, false);
}
void ZFree(voidpf, voidpf p) { MemoryManager::Free(p); }

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // The text's terminator lands here too, which is what ends the pair scan in FromHexString.
  return -1;
}

}  // namespace

CStream::CStream(int64_t size) {
  if (size > 0) {
    m_data = static_cast<uint8_t*>(KX_ALLOC(size_t(size)));
    if (m_data) m_size = size;
  }
}

CStream::~CStream() { Free(); }

// An owned block goes back to the allocator, while a view just drops its pointer. The position and
// m_notOwned stay as they were.
void CStream::Free() {
  if (!m_notOwned && m_data) {
    KX_FREE(m_data);
    m_size = 0;
  }
  m_data = nullptr;
  if (m_notOwned) m_size = 0;
  m_failed = false;
}

// The memory is borrowed and must outlive the view. A write that fits goes straight into it; one
// that needs growth first moves the stream to a block of its own.
void CStream::Wrap(void* memory, int64_t size) {
  Free();
  m_data = static_cast<uint8_t*>(memory);
  m_size = memory ? std::max<int64_t>(size, 0) : 0;
  m_position = 0;
  m_notOwned = true;
}

int64_t CStream::Seek(int64_t offset, int origin) {
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = m_position; break;
    case 2: base = m_size; break;
    default: return m_position;
  }
  int64_t p;
  // On overflow the offset's sign tells which end was passed. Positions beyond m_size are allowed:
  // Read gives 0 there.
  if (__builtin_add_overflow(base, offset, &p)) p = offset < 0 ? 0 : INT64_MAX;
  m_position = p < 0 ? 0 : p;
  return m_position;
}

bool CStream::GrowFor(int64_t needed) {
  if (m_size - m_position >= needed) return true;
  // Doubling keeps runs of small writes cheap, and the second term covers a large one: size 100,
  // position 90 and needed 300 give 390, not 200.
  int64_t newSize = std::max(m_size * 2, m_position + needed);
  if (newSize >= kMaxWrite * 2) return false;
  uint8_t* grown;
  // A borrowed block isn't this stream's to reallocate, so its bytes are copied and the stream
  // becomes an owner.
  if (m_notOwned || !m_data) {
    grown = static_cast<uint8_t*>(KX_ALLOC(size_t(newSize)));
    if (!grown) return false;
    if (m_data) std::memcpy(grown, m_data, size_t(m_size));
    m_notOwned = false;
  } else {
    grown = static_cast<uint8_t*>(KX_REALLOC(m_data, size_t(newSize)));
    if (!grown) return false;
    // m_size covers the new tail at once, so reads can reach it before it is written.
    std::memset(grown + m_size, 0, size_t(newSize - m_size));
  }
  m_data = grown;
  m_size = newSize;
  return true;
}

int64_t CStream::Read(void* destination, int64_t n) {
  if (!destination || n <= 0 || m_position >= m_size) return 0;
  n = std::min(n, m_size - m_position);
  std::memcpy(destination, m_data + m_position, size_t(n));
  m_position += n;
  return n;
}

int64_t CStream::Write(const void* source, int64_t n) {
  if (n <= 0) return 0;
  if (n >= kMaxWrite || !source || !GrowFor(n)) {
    // Stays set until Free, so that ToHexString and SaveToFile refuse a stream that lost a write.
    m_failed = true;
    return 0;
  }
  std::memmove(m_data + m_position, source, size_t(n));
  m_position += n;
  return n;
}

// Makes room at the position without moving it; unlike in Write, a failure doesn't set m_failed.
int64_t CStream::Reserve(int64_t n) {
  if (n <= 0) return 0;
  return GrowFor(n) ? n : 0;
}

int64_t CStream::CopyFrom(CStream* source, int64_t n, bool share) {
  if (!source || n < 0) return 0;
  // Zero asks for the whole source from its first byte, wherever its position stands.
  if (n == 0) {
    int64_t count = Write(source->m_data, source->m_size);
    source->m_position = source->m_size;
    return count;
  }
  int64_t left = std::max<int64_t>(source->m_size - source->m_position, 0);
  // Clamped after the test for zero, so an exhausted source copies nothing instead of everything.
  n = std::min(n, left);
  if (share) {
    Free();
    // The view points into the source's block, so it is valid only while that block stays in
    // place. Its position is left at the end, as after a write; rewind before reading.
    m_data = source->m_data + source->m_position;
    m_size = n;
    m_position = n;
    m_notOwned = true;
    source->m_position += n;
    return n;
  }
  int64_t count = Write(source->m_data + source->m_position, n);
  source->m_position += count;
  return count;
}

// Null and "" are both stored as length 0, and ReadString gives null for both.
void CStream::WriteString(const char* text) {
  int32_t n = text ? int32_t(std::strlen(text)) : 0;
  WriteInteger(n);
  Write(text, n);
}

int64_t CStream::WriteCompressedStream(CStream* source) {
  int64_t kept = source->m_position;
  source->m_position = 0;
  CStream packed;
  if (Stream_Deflate(source, &packed, Z_DEFAULT_COMPRESSION) != 0) m_failed = true;
  // The position is the packed length; m_size may include spare capacity.
  WriteInteger(int32_t(packed.m_position));
  Write(packed.m_data, packed.m_position);
  source->m_position = kept;
  return kept;
}

int64_t CStream::ReadString(char** out) {
  int32_t n = ReadInteger();
  if (n <= 0) {
    *out = nullptr;
    return 0;
  }
  // Missing bytes read as zero, so a block no longer than what is left holds
  // the same text however long the stored length claims to be.
  int64_t left = std::max<int64_t>(m_size - m_position, 0);
  int64_t room = std::min<int64_t>(n, left);
  // The caller owns this block. A stored length of 1000 with 20 bytes left allocates 21 and
  // returns 20.
  char* text = static_cast<char*>(KX_ALLOC(size_t(room) + 1));
  int64_t got = Read(text, room);
  *out = text;
  return got;
}

char* CStream::ReadStringNew() {
  char* text = nullptr;
  ReadString(&text);
  return text;
}

void CStream::SkipBlock() {
  int32_t n = ReadInteger();
  if (n > 0) Seek(n, 1);
}

CStream* CStream::ReadStream() {
  int32_t n = ReadInteger();
  CStream* s = new CStream();
  // A stored length of 0 reaches CopyFrom's whole-source case, while a negative one gives an empty
  // stream.
  if (n >= 0) s->CopyFrom(this, n, false);
  s->m_position = 0;
  return s;
}

// Inflates from a view, so the packed bytes aren't copied first. A length of 0 takes the whole
// block from its start; a negative one leaves the view empty, which fails. The position has
// already passed the packed block when null is returned. The caller owns the result.
CStream* CStream::ReadCompressedStream() {
  int32_t n = ReadInteger();
  CStream view;
  if (n == 0) {
    view.Wrap(m_data, m_size);
    m_position = m_size;
  } else if (n > 0) {
    view.CopyFrom(this, n, true);
    view.m_position = 0;
  }
  ErrorConsole->Output("ZDecompressStream %d\n", n);
  CStream* out = new CStream();
  int rc = Stream_Inflate(&view, out);
  ErrorConsole->Output("Done ZDecompressStream\n");
  if (rc != 0) {
    delete out;
    return nullptr;
  }
  // The inflated stream is data read from somewhere: its size is the data's
  // length, not the capacity its growth left.
  out->m_size = out->m_position;
  out->m_position = 0;
  return out;
}

char* CStream::ToHexString() {
  if (m_position <= 0 || m_failed) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  // The position may lie past the end after a Seek, so m_size bounds it.
  int64_t n = std::min(m_position, m_size);
  char* text = static_cast<char*>(KX_ALLOC(size_t(n) * 2 + 1));
  for (int64_t i = 0; i < n; ++i) {
    text[2 * i] = kHex[m_data[i] >> 4];
    text[2 * i + 1] = kHex[m_data[i] & 15];
  }
  text[2 * n] = '\0';
  return text;
}

void CStream::FromHexString(const char* text) {
  if (!text || !*text) return;
  int64_t pairs = 0;
  while (text[2 * pairs] && HexValue(text[2 * pairs]) >= 0 && HexValue(text[2 * pairs + 1]) >= 0) ++pairs;
  // Freed only after the text has been measured, so null or empty text leaves the stream alone.
  // The scan stops at the first incomplete pair: "4A6" gives the single byte 0x4A.
  Free();
  m_notOwned = false;
  if (pairs > 0) {
    m_data = static_cast<uint8_t*>(KX_ALLOC(size_t(pairs)));
    if (!m_data) pairs = 0;
    for (int64_t i = 0; i < pairs; ++i)
      m_data[i] = uint8_t(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
  }
  m_size = pairs;
  m_position = 0;
}

void CStream::LoadFromFile(const char* name, int64_t skip) {
  Free();
  m_notOwned = false;
  int32_t size = 0;
  uint8_t* bytes = nullptr;
  if (LoadSave_SaveFileExists(name))
    bytes = LoadSave_ReadSaveFile(name, &size);
  else if (LoadSave_BundleFileExists(name))
    bytes = LoadSave_ReadBundleFile(name, &size);
  if (!bytes) return;
  // A skip past the end leaves the stream empty instead of reading outside the file's bytes.
  skip = std::clamp<int64_t>(skip, 0, size);
  if (size - skip > 0) {
    m_data = static_cast<uint8_t*>(KX_ALLOC(size_t(size - skip)));
    if (m_data) {
      std::memcpy(m_data, bytes + skip, size_t(size - skip));
      m_size = size - skip;
    }
  }
  KX_FREE(bytes);
}

bool CStream::SaveToFile(const char* path) {
  if (!m_data || m_failed || !path || !*path) return false;
  // Saves up to the position, so a rewound stream would write no bytes.
  const size_t n = size_t(std::min(m_position, m_size));
  return HostFile_WriteWhole(HostWriteSite{"stream_save"}, path, m_data, n);
}

void CStream::Descramble(uint32_t seed, int64_t start, int64_t count) {
  Stream_BuildScrambleTables(seed);
  // A count below 1 runs to the end. With size 12, start 10 and count 5, bytes 10 and 11 change,
  // in place.
  int64_t end = count < 1 ? m_size : std::min(m_size, start + count);
  for (int64_t i = std::max<int64_t>(start, 0); i < end; ++i) m_data[i] = g_StreamScramble.inverse[m_data[i]];
}

// ---- zlib engines --------------------------------------------------------

int Stream_Deflate(CStream* source, CStream* destination, int level) {
  z_stream z{};
  int rc = deflateInit(&z, level);
  if (rc != Z_OK) return rc;
  uint8_t out[kZlibStep];
  int result = 0;
  int flush;
  do {
    int64_t left = std::max<int64_t>(source->GetSize() - source->GetPosition(), 0);
    unsigned step = unsigned(std::min<int64_t>(left, kZlibStep));
    z.next_in = source->GetMemory() ? source->GetMemory() + source->GetPosition() : nullptr;
    z.avail_in = step;
    source->Seek(step, 1);
    // The last chunk carries Z_FINISH: 20000 bytes go as 16384 and then 3616. An empty source
    // still makes one pass, which writes a complete zlib stream.
    flush = int64_t(step) == left ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean more is pending, so deflate runs again on the same input until
    // it leaves room.
    do {
      z.next_out = out;
      z.avail_out = kZlibStep;
      deflate(&z, flush);
      int64_t have = kZlibStep - z.avail_out;
      if (have && destination->Write(out, have) != have) result = -1;
    } while (z.avail_out == 0 && result == 0);
  } while (flush != Z_FINISH && result == 0);
  deflateEnd(&z);
  return result;
}

int Stream_Inflate(CStream* source, CStream* destination) {
  z_stream z{};
  z.zalloc = ZAlloc;
  z.zfree = ZFree;
  int rc = inflateInit(&z);
  if (rc != Z_OK) return rc == Z_MEM_ERROR ? Z_MEM_ERROR : rc;
  uint8_t out[kZlibStep];
  int result = 0;
  rc = Z_OK;
  do {
    int64_t left = std::max<int64_t>(source->GetSize() - source->GetPosition(), 0);
    unsigned step = unsigned(std::min<int64_t>(left, kZlibStep));
    if (step == 0) {
      result = Z_DATA_ERROR;  // the input ended before the zlib stream did
      break;
    }
    z.next_in = source->GetMemory() + source->GetPosition();
    z.avail_in = step;
    // Takes the whole chunk up front; the unused part is given back below. With 350 bytes taken
    // and 50 left over, the position ends at 300.
    source->Seek(step, 1);
    do {
      z.next_out = out;
      z.avail_out = kZlibStep;
      rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR isn't a failure here: it can follow an exactly filled output buffer, and the
      // outer loop then supplies more input.
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) {
        result = Z_DATA_ERROR;
        break;
      }
      if (rc == Z_MEM_ERROR) {
        result = Z_MEM_ERROR;
        break;
      }
      int64_t have = kZlibStep - z.avail_out;
      if (have && destination->Write(out, have) != have) {
        result = -1;
        break;
      }
    } while (z.avail_out == 0);
    // Input the inflater did not take belongs after the zlib stream.
    if (z.avail_in) source->Seek(-int64_t(z.avail_in), 1);
  } while (result == 0 && rc != Z_STREAM_END);
  inflateEnd(&z);
  return result;
}

// ---- substitution --------------------------------------------------------

void Stream_BuildScrambleTables(uint32_t seed) {
  Scramble_BuildPermutation(seed, g_StreamScramble.permutation);
  // Inverts the permutation: if permutation[3] is 200, inverse[200] becomes 3.
  for (int i = 0; i < 256; ++i) g_StreamScramble.inverse[g_StreamScramble.permutation[i]] = uint8_t(i);
}

// Both pointers lead to the shared tables, so a later build with another seed changes what they
// show.
const uint8_t* Stream_ScrambleTable() { return g_StreamScramble.permutation; }
const uint8_t* Stream_DescrambleTable() { return g_StreamScramble.inverse; }
