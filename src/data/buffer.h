// IBuffer: a block of raw memory with a read/write position, an alignment
// and a kind that decides what happens at the end of the block: a fixed
// buffer stops, a grow buffer enlarges itself, a wrap buffer continues at the
// start. Scripts reach buffers through the buffer table (data/buffer_table);
// the file handles, game saves, secure map saves, HTTP downloads and the
// network layer use the same objects directly.
//
// Operations report by return value (a StatusCode, [[nodiscard]]) and never
// raise script errors themselves: 0 success; -1 a data type outside 1..13, or a read past the
// end (the value then reads the real -3.0); -2 no room in a buffer that
// cannot grow; -4 a data type other than buffer_u8 where only bytes are
// allowed. Every offset and size a caller passes is checked against the
// block; nothing reads or writes outside it, and a wrap buffer of size 0 (no
// place to wrap to) never loops.
//
// Buffers carry no lock: the main thread uses them, and a caller that hands
// one to another thread does not touch it meanwhile. The reference count
// says how many other users (async loads, requests, sounds) keep the buffer
// for later; the table refuses to delete it while that is above zero.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "host/file_write.h"
#include "value/rvalue.h"

// Data types of the typed reads and writes.
enum BufferDataType : int32_t {
  eBuffer_U8 = 1,
  eBuffer_S8 = 2,
  eBuffer_U16 = 3,
  eBuffer_S16 = 4,
  eBuffer_U32 = 5,
  eBuffer_S32 = 6,
  eBuffer_F16 = 7,
  eBuffer_F32 = 8,
  eBuffer_F64 = 9,
  eBuffer_Bool = 10,
  eBuffer_String = 11,
  eBuffer_U64 = 12,
  eBuffer_Text = 13,
};

enum BufferKind : int32_t {
  buffer_fixed = 0,
  buffer_grow = 1,
  buffer_wrap = 2,
  buffer_fast = 3,
  buffer_vbuffer = 4,
};

enum BufferSeekBase : int32_t {
  buffer_seek_start = 0,
  buffer_seek_relative = 1,
  buffer_seek_end = 2,
};

// The largest buffer: its block (size plus alignment) still fits an int32.
constexpr int32_t kBufferMaxSize = INT32_MAX - 1024;

// The next buffer serial (IBuffer::m_Serial); buffers are made on other
// threads too.
uint64_t Buffer_NextSerial();

class IBuffer {
 public:
  // An owned, zero-filled block of `size` bytes at the given alignment.
  IBuffer(int32_t size, int32_t type, int32_t alignment);
  // Wraps the caller's memory (no rounding); `owns` says whether deletion
  // releases it.
  IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
  // An empty grow buffer of alignment 1 (filled later by Load or a decode).
  IBuffer();
  virtual ~IBuffer();
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;

  // ---- single values (virtual, in slot order) ----
  // Aligns the position, encodes the value by the data type and writes it
  // there; the position moves past it. A grow buffer doubles until it fits,
  // a wrap buffer continues at 0, any other buffer gives -2 and writes
  // nothing.
  virtual StatusCode Write(int32_t type, RValue* value);
  // Copies `length` bytes at the position (type buffer_u8 only, no
  // alignment, no wrapping).
  virtual StatusCode WriteArray(int32_t type, const void* memory, int32_t length);
  // Aligns the position and reads one value into `out` (released first).
  virtual StatusCode Read(int32_t type, RValue* out);
  // Moves the position (buffer_seek_start, _relative, _end) and returns it;
  // a seek cannot fail (a position past the end fails the next read there).
  virtual int32_t Seek(int32_t base, int32_t offset);
  // Reads or writes one value at an offset without moving the position,
  // aligning or growing; an offset outside the buffer leaves `out` as it was
  // (Peek) or does nothing (Poke).
  virtual void Peek(int32_t offset, int32_t type, RValue* out);
  virtual void Poke(int32_t offset, int32_t type, RValue* value);

  // ---- ranges (virtual, in slot order) ----
  // Writes a range of the used bytes to a file of the save area; true when
  // the write succeeded.
  virtual Status Save(HostWriteSite site, const char* name, int32_t offset, int32_t size);
  // Reads `size` bytes (-1 all) from `sourceOffset` of a file (save area,
  // else bundle) into the buffer at `destinationOffset`; false for a missing
  // file or an "http://" or "https://" name.
  virtual Status Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destinationOffset);
  // The Base64 text of a range of the used bytes into `out` (a string).
  virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
  // Decodes Base64 text into the buffer at an offset; false for a missing or
  // empty text.
  virtual Status Base64Decode(const char* text, int32_t offset, int32_t size);
  // Digests of a range of the whole buffer (a wrap buffer's range continues
  // at byte 0): MD5 and SHA-1 as lower-case hexadecimal strings, CRC-32 as
  // the register without its final inversion (a real).
  virtual void MD5(RValue* out, int32_t offset, int32_t size);
  virtual void SHA1(RValue* out, int32_t offset, int32_t size);
  virtual void CRC32(RValue* out, int32_t offset, int32_t size);
  // Reallocates to `newSize` bytes (kept bytes unchanged, new bytes zero); a
  // negative size or one above kBufferMaxSize is refused.
  virtual void Resize(int32_t newSize);
  // Copies a range of this buffer into another (growing a grow destination);
  // false when nothing could be copied (no destination, an empty source, an
  // offset outside a destination that neither grows nor wraps).
  virtual Status Copy(int32_t sourceOffset, int32_t size, IBuffer* destination, int32_t destinationOffset);
  // Repeats one value over [offset, offset + size): every `stride` bytes, or
  // at the multiples of the alignment for a stride of 0 or less; the bytes
  // between values are zeroed when `zeroGaps`.
  virtual void Fill(int32_t offset, int32_t size, int32_t type, RValue* value, int32_t stride, bool zeroGaps);
  // Appends a surface's pixels at the position / copies bytes from an
  // offset over a surface. No buffer kind overrides them, so they are plain
  // members, defined above the graphics core with the surface forms of the
  // buffer built-ins (lib/buffer_functions).
  void GetSurface(int32_t surface, int32_t mode, int32_t offset, int32_t modulo);
  void SetSurface(int32_t surface, int32_t offset, int32_t modulo);
  // A zlib stream of a range of the used bytes / the inflated used bytes, in
  // a new allocator block that the caller takes; null when there is none.
  virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* length);
  virtual uint8_t* Decompress(int32_t* length);

  // ---- non-virtual ----
  // Writes the text (a null text as the one-byte text "\x04") as
  // buffer_string; Write's result.
  StatusCode WriteString(const char* text);
  // Reads a buffer_string value: a new allocator copy the caller frees (null
  // when none could be read).
  char* ReadString();
  // Block copies at the position (no alignment); wrap buffers continue at 0.
  // The count is the bytes requested (wrap and grow buffers) or written
  // (others) / read; whole when every byte asked for was written / read.
  Counted WriteBlock(const void* memory, int32_t elementSize, int32_t count);
  Counted ReadBlock(void* memory, int32_t elementSize, int32_t count);
  // Copies bytes of a memory block in at an offset (Buffer_CopyInto); false
  // when nothing could be copied.
  [[nodiscard]] bool CopyFromMemory(const void* memory, int32_t length, int32_t sourceOffset, int32_t size,
                      int32_t destinationOffset);
  // A copy of a range of the used bytes in a new allocator block (none when
  // the range is empty); false only when that block could not be made.
  [[nodiscard]] bool GetRange(uint8_t** memory, int32_t* length, int32_t offset, int32_t size) const;
  // The used bytes a read can still take from the position (all of them for
  // a wrap buffer): what bounds a count read from the buffer itself.
  int32_t BytesLeft() const {
    if (m_Type == buffer_wrap) return m_UsedSize;
    return m_UsedSize > m_Position ? m_UsedSize - m_Position : 0;
  }

  // Raises the used size to `end` (at most the size).
  void RaiseUsedTo(int64_t end) {
    if (end > m_UsedSize) m_UsedSize = int32_t(end < m_Size ? end : m_Size);
  }

  // Fields, in the order of the data model. Other subsystems read and write
  // the bytes through `m_pData` directly.
  void* m_pBlock = nullptr;
  int32_t m_blockLength = 0;
  uint8_t* m_pData = nullptr;
  int32_t m_Size = 0;
  int32_t m_Alignment = 1;
  int32_t m_Type = buffer_grow;
  int32_t m_Position = 0;
  int32_t m_UsedSize = 0;
  int32_t m_AlignmentPhase = 0;
  RValue m_Scratch = RValue_Real(0);  // WriteString, ReadString and callers' reads
  bool m_OwnsBlock = true;
  int32_t m_RefCount = 0;
  // A number no other buffer of the process had or will have: a buffer is
  // known again by it where its id may have been reused (BufferMade).
  const uint64_t m_Serial = Buffer_NextSerial();

 protected:
  // The aligned position (stored); a wrap buffer's position comes back
  // inside the buffer, advancing the phase.
  void AlignPosition();
  // Steps the position past n bytes of a wrap buffer, advancing the phase
  // at every wrap.
  void WrapCopy(uint8_t* bytes, int32_t n, bool write);
};

// Serves every kind but buffer_fast.
class Buffer_Standard : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Standard() override = default;
};

// Cheap one-byte access: buffer_u8 only, no alignment, no wrapping, no
// growth; reads give reals.
class Buffer_Fast : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Fast() override = default;
  StatusCode Write(int32_t type, RValue* value) override;
  StatusCode Read(int32_t type, RValue* out) override;
  void Peek(int32_t offset, int32_t type, RValue* out) override;
  void Poke(int32_t offset, int32_t type, RValue* value) override;
};

// The smallest power of two not below the request, from 1 to 1024.
int32_t Buffer_Alignment(int32_t requested);
// Bytes of a data type: 1, 2, 4 or 8; 0 for the text types and any other
// value.
int32_t Buffer_SizeOfType(int32_t type);
// IEEE 754 binary16: from a float rounding to nearest (ties away from zero),
// and back exactly.
uint16_t Half_FromFloat(float f);
float Half_ToFloat(uint16_t h);

// Copies `length` bytes (-1 all) from `sourceOffset` of a memory block into
// a buffer at `destinationOffset`; a grow buffer grows when `growAllowed`,
// the wrapping sides continue at 0. The offset after the last byte copied,
// or -1 for missing memory or an offset outside a buffer that neither grows
// nor wraps.
[[nodiscard]] int32_t Buffer_CopyInto(IBuffer* destination, const void* source, int32_t sourceLength, int32_t sourceOffset,
                        int32_t length, int32_t destinationOffset, bool growAllowed, bool destinationWraps,
                        bool sourceWraps);
// The same between two plain memory areas.
[[nodiscard]] int32_t Buffer_CopyBlock(void* destination, int32_t destinationLength, const void* source, int32_t sourceLength,
                         int32_t sourceOffset, int32_t length, int32_t destinationOffset, bool destinationWraps,
                         bool sourceWraps);
