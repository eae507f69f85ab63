// MP3 decoding through libmpg123. The decoder reads its bytes through an
// Mp3Source, bytes in memory or an open file read at an offset, so the
// library never opens a path itself and two decoders (the one playing and
// the one learning the length) read one source each at their own place.
// Output is 16-bit interleaved samples at the stream's own rate, mono or
// stereo, without the encoder's delay and padding whenever the stream's
// Info tag gives them, a cut stream included (gapless). Free-format streams
// (no bit rate in their headers, frames of the size the stream keeps) play
// as others do. Damage is passed: the library looks for the next frame (up
// to kMp3SyncLimit bytes at a time, as many times as the stream goes on).
// Frames of another rate or channel count are dropped (damage read as
// frames); more than kMp3ForeignFrames in a row of one such format are a
// change of format, which ends the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <sys/types.h>

struct mpg123_handle_struct;

// Bytes looked through for a frame at once: before the first one (other
// data or tags ahead of the stream) and past damage.
constexpr int32_t kMp3SyncLimit = 65536;
constexpr int32_t kMp3ForeignFrames = 16;
// The largest free-format frame a decoder takes, header included.
constexpr int32_t kMp3FreeFormatMaxBytes = 3460;
// What a file source reads of the file at once.
constexpr int32_t kMp3FileWindowBytes = 65536;

// Where a decoder's bytes come from. A source is read by one thread at a
// time (the decoders of one stream share theirs on the one thread).
class Mp3Source {
 public:
  virtual ~Mp3Source() = default;
  // Up to `count` bytes from `offset`: the bytes read, 0 at the end, -1 on
  // an error.
  [[nodiscard]] virtual int64_t ReadAt(int64_t offset, void* out, size_t count) = 0;
  virtual int64_t Size() const = 0;
};

// Bytes the caller holds (they outlive the source).
class Mp3MemorySource final : public Mp3Source {
 public:
  Mp3MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(bytes ? size : 0) {}
  [[nodiscard]] int64_t ReadAt(int64_t offset, void* out, size_t count) override;
  int64_t Size() const override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// An open file, which the source closes. It is read through two windows of
// kMp3FileWindowBytes: a decoder's small reads (a byte at a time while it
// looks through other data for a frame) are served from memory, and the two
// decoders of a stream, each reading on from its own place, keep a window
// each (the one used least recently is refilled). A read of a window or
// more goes to the file at once.
class Mp3FileSource final : public Mp3Source {
 public:
  explicit Mp3FileSource(FILE* file);
  ~Mp3FileSource() override;
  Mp3FileSource(const Mp3FileSource&) = delete;
  Mp3FileSource& operator=(const Mp3FileSource&) = delete;
  [[nodiscard]] int64_t ReadAt(int64_t offset, void* out, size_t count) override;
  int64_t Size() const override { return size_; }

 private:
  struct Window {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t at = 0;      // the file offset of its first byte
    int64_t filled = 0;  // bytes it holds
    uint64_t used = 0;   // when it was used last
  };
  // The window holding the offset, filled from the file when none does;
  // null on an error of the file.
  const Window* WindowAt(int64_t offset);
  [[nodiscard]] int64_t ReadFile(int64_t offset, void* out, size_t count);

  FILE* file_;
  int64_t size_ = 0;
  Window windows_[2];
  uint64_t uses_ = 0;
};

class Mp3Decoder {
 public:
  Mp3Decoder() = default;
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // Opens the bytes (which must outlive the decoder), or a source (which
  // must outlive it too), and learns rate and channels from the first
  // frame, reading no more than the head of the stream; false with a reason
  // (Error) when no frame decodes.
  bool Open(const uint8_t* bytes, size_t size);
  bool Open(Mp3Source* source);
  // Decodes whole frames into `out` (at most `bytes` bytes); the bytes
  // written, 0 at the end of the stream.
  [[nodiscard]] int32_t Read(uint8_t* out, int32_t bytes);
  // Goes to a frame (clamped to the stream once its length is known); the
  // frame reached, -1 when the library refuses.
  [[nodiscard]] int64_t Seek(int64_t frame);
  // Steps over MPEG frames without decoding them, until about `bytes` more
  // of the stream are read (one frame at least); true once the end is
  // reached, when the length is known.
  bool Scan(int64_t bytes);
  // Takes the frame index of another decoder of the same bytes (one that
  // scanned them): a seek then goes straight to its frame.
  void TakeIndex(const Mp3Decoder& other);
  void Close();

  int32_t Rate() const { return rate_; }
  int32_t Channels() const { return channels_; }
  // Frames of the whole stream: exact once LengthKnown (the decode or a
  // scan reached its end), until then what the stream's head tells (its
  // Info tag, or its size over the first frame's), 0 when it tells nothing.
  int64_t LengthFrames() const { return lengthFrames_; }
  bool LengthKnown() const { return lengthKnown_; }
  int32_t FrameBytes() const { return channels_ * 2; }
  const char* Error() const { return error_; }

 private:
  static ssize_t ReadBlock(void* self, void* out, size_t count);
  static off_t SeekBlock(void* self, off_t offset, int whence);
  bool OpenSource();
  // Whether the library may go on after an error: it got further into the
  // stream since the last one.
  bool PassedDamage();
  void EndAt(int64_t frames);
  // Takes a format the library reports: foreign when not the stream's.
  void NoteFormat();

  mpg123_handle_struct* handle_ = nullptr;
  std::unique_ptr<Mp3MemorySource> ownSource_;
  Mp3Source* source_ = nullptr;
  int64_t position_ = 0;   // the library's place in the source
  int64_t lastError_ = -1;  // the place of the last error
  bool ended_ = false;
  bool readSinceSeek_ = false;
  bool foreign_ = false;       // frames of another format are coming
  int32_t foreignFrames_ = 0;  // of that one format, in a row
  int32_t rate_ = 0;
  int32_t channels_ = 0;
  int64_t lengthFrames_ = 0;
  bool lengthKnown_ = false;
  const char* error_ = "";
};

// Whether bytes hold an MP3 stream where a decoder finds one: an ID3v2 tag
// or the header of an MPEG audio frame (layer I, II or III) that names a
// rate and a bit rate (or free format) at the start; or, within the first
// kMp3SyncLimit bytes, such a header followed by the next frame's of the
// same version, layer and rate (for free format, the next two, as far apart
// as the first two). `whole` says the bytes are all there is (a frame may
// end at their end).
bool Mp3_LooksLikeMp3(const uint8_t* bytes, size_t size, bool whole = true);
