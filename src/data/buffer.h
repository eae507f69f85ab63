// IBuffer: a block of raw memory with a read/write position, an alignment
// and a kind that decides what happens at the end of the block (fixed stops,
// grow enlarges, wrap continues at the start). The file handles, the network
// layer, game saves and the buffer built-ins keep their bytes in one.
//
// Built so far: the fields, the three constructors, Seek, Resize, the block
// reads and writes, GetRange and Save (what the file handles use); the typed
// values, the remaining range operations and the buffer table come with the
// buffer built-ins.
#pragma once
#include <cstdint>

struct RValue;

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

class IBuffer {
 public:
  // An owned, zero-filled block of `size` bytes at the given alignment.
  IBuffer(int32_t size, int32_t type, int32_t alignment);
  // Wraps the caller's memory; `owns` says whether deletion releases it.
  IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
  // An empty grow buffer (filled later by Load or a decode).
  IBuffer();
  virtual ~IBuffer();
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;

  virtual int32_t Seek(int32_t base, int32_t offset);
  // Writes bytes [offset, offset + size) of the used bytes to a file in the
  // save area; true when the write succeeded.
  virtual bool Save(const char* name, int32_t offset, int32_t size);
  // Reallocates to `newSize` bytes (kept bytes unchanged, new bytes zero); a
  // negative size is refused.
  virtual void Resize(int32_t newSize);

  // Converts the value (a real or an int64; a string for eBuffer_String) to
  // the data type and writes it at the position, which advances.
  virtual int32_t Write(int32_t type, RValue* value);
  // Reads one item of the data type into the value: a real for the numeric
  // types, an int64 for eBuffer_U64, a string for eBuffer_String.
  virtual int32_t Read(int32_t type, RValue* out);
  // Writes the text with its terminating zero as eBuffer_String.
  int32_t WriteString(const char* text);
  // Reads an eBuffer_String item: a new allocator copy the caller frees
  // (null when the item is not a string).
  char* ReadString();

  int32_t WriteBlock(const void* memory, int32_t elementSize, int32_t count);
  int32_t ReadBlock(void* memory, int32_t elementSize, int32_t count);
  // A copy of a range of the used bytes in a new allocator block (none when
  // the range is empty).
  bool GetRange(uint8_t** memory, int32_t* length, int32_t offset, int32_t size) const;
  // The used bytes a read can still take from the position (all of them for
  // a wrap buffer): what bounds a count read from the buffer itself.
  int32_t BytesLeft() const {
    if (m_Type == buffer_wrap) return m_UsedSize;
    return m_UsedSize > m_Position ? m_UsedSize - m_Position : 0;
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
  bool m_OwnsBlock = true;
  int32_t m_RefCount = 0;

 private:
  void RaiseUsed() {
    int32_t used = m_UsedSize > m_Position ? m_UsedSize : m_Position;
    m_UsedSize = used < m_Size ? used : m_Size;
  }
};

class Buffer_Standard : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Standard() override = default;
};

// The smallest power of two not below the request, from 1 to 1024.
int32_t Buffer_Alignment(int32_t requested);
