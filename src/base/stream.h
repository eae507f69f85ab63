// CStream: an in-memory byte stream with a cursor. Loaders read typed
// little-endian values out of it; savers append values and take the written
// bytes. It carries zlib-compressed sub-streams (an int32 length and one zlib
// stream), converts to and from hexadecimal text, loads from the save area or
// the bundle, and unscrambles stored script texts.
//
// A written stream's content is the bytes before the position; its size is
// the buffer's capacity and the bytes after the position are zero. Typed
// reads at or past the end read 0 and leave the position; a value that starts
// before the end but runs past it reads the missing bytes as zero.
//
// A write that cannot be made (out of memory, a stream past 2 GB, a
// compression that fails) marks the stream failed: its content then lacks
// bytes, so it gives no hexadecimal text and saves no file. Typed writes
// answer nothing; the saver looks at the stream once, at the end.
#pragma once
#include <cstdint>
#include <cstring>


class CStream {
 public:
  explicit CStream(int64_t size = 0);
  ~CStream();
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // Reads the given memory from position 0 without owning it (the previous
  // buffer, when owned, is freed first).
  void Wrap(void* memory, int64_t size);
  // True when the bytes belong to someone else; the stream then never frees
  // them (growing copies them into a block of its own).
  bool NotOwned() const { return m_notOwned; }
  void SetNotOwned(bool notOwned) { m_notOwned = notOwned; }
  // Empties the stream (the failed mark too).
  void Free();
  // Whether a write since the last Free could not be made.
  bool Failed() const { return m_failed; }

  uint8_t* GetMemory() const { return m_data; }
  // Sizes and positions are 64-bit throughout: a stream may pass 2 GB.
  int64_t GetSize() const { return m_size; }
  int64_t GetPosition() const { return m_position; }
  void SetPosition(int64_t position) { m_position = position < 0 ? 0 : position; }
  // Origin 0 start, 1 current, 2 end; other origins change nothing. A result
  // before the start is held at 0. Returns the new position.
  int64_t Seek(int64_t offset, int origin);

  // Raw bytes. Write answers the bytes written: n, or 0 when it failed
  // (the stream is then marked failed) or n is not positive.
  [[nodiscard]] int64_t Read(void* destination, int64_t n);
  int64_t Write(const void* source, int64_t n);
  int64_t Reserve(int64_t n);
  int64_t CopyFrom(CStream* source, int64_t n, bool share);

  // Typed writes (little-endian).
  void WriteInteger(int32_t v) { WriteScalar(v); }
  void WriteBoolean(bool v) { WriteScalar(int32_t(v ? 1 : 0)); }
  void WriteInt64(int64_t v) { WriteScalar(v); }
  void WriteReal(double v) { WriteScalar(v); }
  void WriteString(const char* text);
  // Deflates the whole of `source` (its size, zero tail included) and writes
  // the compressed length and bytes; the source's position is kept.
  int64_t WriteCompressedStream(CStream* source);

  // Typed reads.
  int32_t ReadInteger() { return ReadScalar<int32_t>(); }
  bool ReadBoolean() { return ReadScalar<int32_t>() != 0; }
  int64_t ReadInt64() { return ReadScalar<int64_t>(); }
  double ReadReal() { return ReadScalar<double>(); }
  // A new allocator text (null for length 0) through `out`; returns the bytes
  // read.
  int64_t ReadString(char** out);
  char* ReadStringNew();
  void SkipBlock();
  // A new owned stream with a copy of the next length-prefixed block (length
  // 0: the whole source), position 0.
  CStream* ReadStream();
  // A new owned stream with the inflated next compressed block (length 0: the
  // whole source), position 0; null when zlib reports an error.
  CStream* ReadCompressedStream();

  // Hexadecimal text of the bytes before the position (a new allocator text,
  // null when the position is 0 or the stream failed); replace the contents
  // by a hex text.
  char* ToHexString();
  void FromHexString(const char* text);

  // Whole file from the save area, else the bundle, dropping `skip` leading
  // bytes; stays empty when neither has it.
  void LoadFromFile(const char* name, int64_t skip);
  // Writes the bytes before the position to an already resolved path; false
  // for a failed stream.
  [[nodiscard]] bool SaveToFile(const char* path);

  // Replaces each byte of [start, start + count) by its unscrambled value
  // (count below 1: up to the size).
  void Descramble(uint32_t seed, int64_t start, int64_t count);

 private:
  bool GrowFor(int64_t needed);
  template <typename T>
  void WriteScalar(T v) {
    Write(&v, sizeof v);
  }
  template <typename T>
  T ReadScalar() {
    if (m_position < 0 || m_position >= m_size) return T(0);
    uint8_t bytes[sizeof(T)] = {};
    int64_t left = m_size - m_position;
    std::memcpy(bytes, m_data + m_position, size_t(left < int64_t(sizeof(T)) ? left : int64_t(sizeof(T))));
    m_position += sizeof(T);
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }

  bool m_notOwned = false;
  bool m_failed = false;
  int64_t m_size = 0;
  int64_t m_position = 0;
  uint8_t* m_data = nullptr;
};

// zlib engines over streams, in 16 KB steps. Deflate compresses the source
// from its position to its size and appends to the destination: 0, zlib's
// initialisation error, or -1 when the destination took fewer bytes than
// produced. Inflate: 0 when the zlib stream ended, -3 when the input ended
// first or asked for a dictionary, -4 out of memory, -1 a short write.
[[nodiscard]] int Stream_Deflate(CStream* source, CStream* destination, int level);
int Stream_Inflate(CStream* source, CStream* destination);

// Builds the program-wide permutation of a seed and its inverse.
void Stream_BuildScrambleTables(uint32_t seed);
const uint8_t* Stream_ScrambleTable();
const uint8_t* Stream_DescrambleTable();
