// MP3 decoding through libmpg123 (see audio_mp3.h).
#include "audio/audio_mp3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

bool Mp3_LooksLikeMp3(const uint8_t* b, size_t size) {
  if (!b || size < 4) return false;
  if (size >= 10 && std::memcmp(b, "ID3", 3) == 0)
    return b[3] != 0xFF && b[4] != 0xFF && b[6] < 0x80 && b[7] < 0x80 && b[8] < 0x80 && b[9] < 0x80;
  const int version = (b[1] >> 3) & 3;  // 1 is reserved
  const int layer = (b[1] >> 1) & 3;    // 0 is reserved
  const int bitRate = b[2] >> 4;        // 0 free format, 15 invalid
  const int sampleRate = (b[2] >> 2) & 3;
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && version != 1 && layer != 0 && bitRate != 0 && bitRate != 15 &&
         sampleRate != 3;
}

Mp3Decoder::~Mp3Decoder() { Close(); }

ssize_t Mp3Decoder::ReadBlock(void* self, void* out, size_t count) {
  auto* d = static_cast<Mp3Decoder*>(self);
  const size_t n = std::min(count, d->size_ - d->position_);
  if (n == 0) return 0;
  std::memcpy(out, d->bytes_ + d->position_, n);
  d->position_ += n;
  return static_cast<ssize_t>(n);
}

off_t Mp3Decoder::SeekBlock(void* self, off_t offset, int whence) {
  auto* d = static_cast<Mp3Decoder*>(self);
  const int64_t size = static_cast<int64_t>(d->size_);
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(d->position_); break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  if (offset < -base || offset > size - base) return -1;
  d->position_ = static_cast<size_t>(base + offset);
  return static_cast<off_t>(d->position_);
}

bool Mp3Decoder::Open(const uint8_t* bytes, size_t size) {
  Close();
  InitLibrary();
  bytes_ = bytes;
  size_ = bytes ? size : 0;
  position_ = 0;
  int error = MPG123_OK;
  handle_ = mpg123_new(nullptr, &error);
  if (!handle_) {
    error_ = "the MP3 decoder could not be made";
    return false;
  }
  // 16-bit output at whatever rate and channel count the stream has; the
  // library keeps quiet on the error stream and drops encoder delay and padding.
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  mpg123_format_none(handle_);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_replace_reader_handle(handle_, ReadBlock, SeekBlock, nullptr) != MPG123_OK ||
      mpg123_open_handle(handle_, this) != MPG123_OK) {
    error_ = "the MP3 data could not be opened";
    Close();
    return false;
  }
  if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || rate > 1000000 ||
      channels < 1 || channels > 2) {
    error_ = "no MPEG audio frame decodes";
    Close();
    return false;
  }
  // The frame index makes the length exact and seeks sample-accurate; it
  // reads frame headers only.
  mpg123_scan(handle_);
  rate_ = static_cast<int32_t>(rate);
  channels_ = channels;
  const off_t length = mpg123_length(handle_);
  lengthFrames_ = length > 0 ? static_cast<int64_t>(length) : 0;
  ended_ = false;
  return true;
}

int32_t Mp3Decoder::Read(uint8_t* out, int32_t bytes) {
  if (!handle_ || ended_ || bytes <= 0) return 0;
  const int32_t frame = FrameBytes();
  size_t got = 0;
  int idle = 0;  // reads that brought nothing without ending
  while (got + static_cast<size_t>(frame) <= static_cast<size_t>(bytes)) {
    size_t done = 0;
    const int r = mpg123_read(handle_, out + got, static_cast<size_t>(bytes) - got, &done);
    got += done;
    if (r == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(handle_, &rate, &channels, &encoding);
      if (rate != rate_ || channels != channels_) {
        ended_ = true;
        break;
      }
    } else if (r != MPG123_OK) {
      ended_ = true;  // the end, or damage the library cannot pass
      break;
    }
    idle = done == 0 ? idle + 1 : 0;
    if (idle > 16) {
      ended_ = true;
      break;
    }
  }
  got -= got % static_cast<size_t>(frame);
  return static_cast<int32_t>(got);
}

int64_t Mp3Decoder::Seek(int64_t frame) {
  if (!handle_) return -1;
  frame = std::max<int64_t>(0, frame);
  if (lengthFrames_ > 0) frame = std::min(frame, lengthFrames_);
  ended_ = false;
  const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

void Mp3Decoder::Close() {
  if (handle_) {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
  handle_ = nullptr;
  ended_ = false;
  rate_ = channels_ = 0;
  lengthFrames_ = 0;
}
