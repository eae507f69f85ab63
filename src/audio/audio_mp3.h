// MP3 decoding through libmpg123. The decoder reads a block of bytes the
// caller holds in memory (a music file read through the sandboxed file
// layer): libmpg123's reader is replaced by one over that block, so the
// library never opens a path itself. Output is 16-bit interleaved samples at
// the stream's own rate, mono or stereo, without the encoder's delay and
// padding (gapless). A damaged stream decodes what it can: frames the
// library cannot resync past, or a change of rate or channel count in the
// middle, end the stream.
#pragma once
#include <cstddef>
#include <cstdint>

#include <sys/types.h>

struct mpg123_handle_struct;

class Mp3Decoder {
 public:
  Mp3Decoder() = default;
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // Opens the bytes (which must outlive the decoder) and learns rate,
  // channels and length; false with a reason (Error) when no frame decodes.
  bool Open(const uint8_t* bytes, size_t size);
  // Decodes whole frames into `out` (at most `bytes` bytes); the bytes
  // written, 0 at the end of the stream.
  int32_t Read(uint8_t* out, int32_t bytes);
  // Goes to a frame (clamped to the stream); the frame reached, -1 when the
  // library refuses.
  int64_t Seek(int64_t frame);
  void Close();

  int32_t Rate() const { return rate_; }
  int32_t Channels() const { return channels_; }
  // Frames of the whole stream (0 when unknown).
  int64_t LengthFrames() const { return lengthFrames_; }
  int32_t FrameBytes() const { return channels_ * 2; }
  const char* Error() const { return error_; }

 private:
  static ssize_t ReadBlock(void* self, void* out, size_t count);
  static off_t SeekBlock(void* self, off_t offset, int whence);

  mpg123_handle_struct* handle_ = nullptr;
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  bool ended_ = false;
  int32_t rate_ = 0;
  int32_t channels_ = 0;
  int64_t lengthFrames_ = 0;
  const char* error_ = "";
};

// Whether bytes begin as an MP3 file does: an ID3v2 tag, or the header of an
// MPEG audio frame (layer I, II or III) that names a rate and a bit rate.
bool Mp3_LooksLikeMp3(const uint8_t* bytes, size_t size);
