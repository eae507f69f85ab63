// MP3 decoding through libmpg123 (see audio_mp3.h).
#include "audio/audio_mp3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// What an MPEG audio frame header says.
struct FrameHeader {
  int32_t version;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int32_t layer;    // 3 layer I, 2 layer II, 1 layer III
  int32_t rate;
  int32_t padding;  // bytes the padding bit adds
  int32_t bytes;    // the whole frame's; 0 for free format
};

// Kilobits a second by bit rate index, for MPEG-1 layers I, II, III and
// MPEG-2 (and 2.5) layers I and II-III.
constexpr int16_t kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int32_t kRates[3] = {44100, 48000, 32000};
// The smallest free-format frame looked for: a header and side information.
constexpr int32_t kFreeFormatMinBytes = 16;

// A header naming a version, a layer, a bit rate or free format (bit rate
// index 0) and a rate.
bool ParseHeader(const uint8_t* b, FrameHeader* h) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  h->version = (b[1] >> 3) & 3;
  h->layer = (b[1] >> 1) & 3;
  const int32_t bitRate = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
  if (h->version == 1 || h->layer == 0 || bitRate == 15 || rateIndex == 3) return false;
  h->rate = kRates[rateIndex] >> (h->version == 3 ? 0 : h->version == 2 ? 1 : 2);
  h->padding = padding * (h->layer == 3 ? 4 : 1);
  h->bytes = 0;
  if (bitRate == 0) return true;
  const bool mpeg1 = h->version == 3;
  const int32_t table = mpeg1 ? 3 - h->layer : h->layer == 3 ? 3 : 4;
  const int32_t bits = kBitRates[table][bitRate] * 1000;
  if (h->layer == 3)
    h->bytes = (12 * bits / h->rate + padding) * 4;
  else
    h->bytes = (h->layer == 1 && !mpeg1 ? 72 : 144) * bits / h->rate + padding;
  return true;
}

// Another frame of the stream `first` began.
bool SameStream(const FrameHeader& first, const FrameHeader& next) {
  return next.version == first.version && next.layer == first.layer && next.rate == first.rate &&
         (next.bytes == 0) == (first.bytes == 0);
}

// Whether the header at `at` (parsed into h) is followed by the stream's
// next frame: for a frame of a bit rate, where its size says; for free
// format (whose size only the next header tells), the next two headers, as
// far apart as the first two (but for padding).
bool FrameFollows(const uint8_t* b, size_t size, size_t at, const FrameHeader& h, bool whole) {
  FrameHeader next, third;
  if (h.bytes > 0) {
    const size_t end = at + static_cast<size_t>(h.bytes);
    if (end + 4 <= size) return ParseHeader(b + end, &next) && SameStream(h, next);
    return whole && end == size;
  }
  for (size_t gap = kFreeFormatMinBytes; gap <= static_cast<size_t>(kMp3FreeFormatMaxBytes); ++gap) {
    const size_t second = at + gap;
    if (second + 4 > size) return false;
    if (b[second] != 0xFF || !ParseHeader(b + second, &next) || !SameStream(h, next)) continue;
    const size_t end = second + (gap - static_cast<size_t>(h.padding)) + static_cast<size_t>(next.padding);
    if (end + 4 <= size) {
      if (ParseHeader(b + end, &third) && SameStream(h, third)) return true;
    } else if (whole && end == size) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool Mp3_LooksLikeMp3(const uint8_t* b, size_t size, bool whole) {
  if (!b || size < 4) return false;
  if (size >= 10 && std::memcmp(b, "ID3", 3) == 0)
    return b[3] != 0xFF && b[4] != 0xFF && b[6] < 0x80 && b[7] < 0x80 && b[8] < 0x80 && b[9] < 0x80;
  FrameHeader h;
  if (ParseHeader(b, &h)) return true;
  // Past other data, a frame counts only with the next one behind it: a
  // sync word alone turns up by chance in any data.
  const size_t last = std::min(size - 4, static_cast<size_t>(kMp3SyncLimit));
  for (size_t at = 1; at <= last; ++at)
    if (b[at] == 0xFF && ParseHeader(b + at, &h) && FrameFollows(b, size, at, h, whole)) return true;
  return false;
}

// ---- sources -------------------------------------------------------------------------

int64_t Mp3MemorySource::ReadAt(int64_t offset, void* out, size_t count) {
  if (offset < 0) return -1;
  if (static_cast<uint64_t>(offset) >= size_) return 0;
  const size_t n = std::min(count, size_ - static_cast<size_t>(offset));
  std::memcpy(out, bytes_ + offset, n);
  return static_cast<int64_t>(n);
}

Mp3FileSource::Mp3FileSource(FILE* file) : file_(file) {
  if (file_ && std::fseek(file_, 0, SEEK_END) == 0) size_ = std::max<int64_t>(0, std::ftell(file_));
}

Mp3FileSource::~Mp3FileSource() {
  if (file_) (void)std::fclose(file_);  // read only: nothing of ours is in it to lose
}

int64_t Mp3FileSource::ReadFile(int64_t offset, void* out, size_t count) {
  if (!file_ || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return -1;
  const size_t n = std::fread(out, 1, count, file_);
  if (n == 0 && std::ferror(file_)) {
    std::clearerr(file_);
    return -1;
  }
  return static_cast<int64_t>(n);
}

const Mp3FileSource::Window* Mp3FileSource::WindowAt(int64_t offset) {
  for (Window& w : windows_) {
    if (w.bytes && offset >= w.at && offset < w.at + w.filled) {
      w.used = ++uses_;
      return &w;
    }
  }
  Window& w = windows_[0].used <= windows_[1].used ? windows_[0] : windows_[1];
  if (!w.bytes) w.bytes = std::make_unique<uint8_t[]>(kMp3FileWindowBytes);
  // From a little before the offset: a decoder steps back a few bytes at times.
  w.at = offset - offset % 4096;
  w.filled = ReadFile(w.at, w.bytes.get(), kMp3FileWindowBytes);
  w.used = ++uses_;
  if (w.filled < 0) {
    w.filled = 0;
    return nullptr;
  }
  return &w;
}

int64_t Mp3FileSource::ReadAt(int64_t offset, void* out, size_t count) {
  if (!file_ || offset < 0) return -1;
  if (offset >= size_ || count == 0) return 0;
  count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
  if (count >= static_cast<size_t>(kMp3FileWindowBytes)) return ReadFile(offset, out, count);
  auto* to = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < count) {
    const int64_t at = offset + static_cast<int64_t>(done);
    const Window* w = WindowAt(at);
    if (!w) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (at >= w->at + w->filled) break;  // the file ends sooner than its size said
    const size_t n = std::min(count - done, static_cast<size_t>(w->at + w->filled - at));
    std::memcpy(to + done, w->bytes.get() + (at - w->at), n);
    done += n;
  }
  return static_cast<int64_t>(done);
}

// ---- the decoder -----------------------------------------------------------------------

Mp3Decoder::~Mp3Decoder() { Close(); }

ssize_t Mp3Decoder::ReadBlock(void* self, void* out, size_t count) {
  auto* d = static_cast<Mp3Decoder*>(self);
  const int64_t n = d->source_->ReadAt(d->position_, out, count);
  if (n > 0) d->position_ += n;
  return static_cast<ssize_t>(n);
}

off_t Mp3Decoder::SeekBlock(void* self, off_t offset, int whence) {
  auto* d = static_cast<Mp3Decoder*>(self);
  const int64_t size = d->source_->Size();
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = d->position_; break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  if (offset < -base || offset > size - base) return -1;
  d->position_ = base + offset;
  return static_cast<off_t>(d->position_);
}

bool Mp3Decoder::Open(const uint8_t* bytes, size_t size) {
  Close();
  ownSource_ = std::make_unique<Mp3MemorySource>(bytes, size);
  source_ = ownSource_.get();
  return OpenSource();
}

bool Mp3Decoder::Open(Mp3Source* source) {
  Close();
  source_ = source;
  return OpenSource();
}

bool Mp3Decoder::OpenSource() {
  InitLibrary();
  position_ = 0;
  lastError_ = -1;
  int error = MPG123_OK;
  handle_ = source_ ? mpg123_new(nullptr, &error) : nullptr;
  if (!handle_) {
    error_ = "the MP3 decoder could not be made";
    return false;
  }
  // 16-bit output at whatever rate and channel count the stream has; the
  // library keeps quiet on the error stream, drops encoder delay and
  // padding, and looks as far for a frame past damage as before the first.
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  mpg123_param(handle_, MPG123_RESYNC_LIMIT, kMp3SyncLimit, 0.0);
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
  rate_ = static_cast<int32_t>(rate);
  channels_ = channels;
  // What the head tells; the stream is not read through for it.
  const off_t length = mpg123_length(handle_);
  lengthFrames_ = length > 0 ? static_cast<int64_t>(length) : 0;
  lengthKnown_ = false;
  ended_ = false;
  readSinceSeek_ = false;
  foreign_ = false;
  foreignFrames_ = 0;
  return true;
}

bool Mp3Decoder::PassedDamage() {
  if (position_ == lastError_) return false;
  lastError_ = position_;
  return true;
}

void Mp3Decoder::EndAt(int64_t frames) {
  lengthFrames_ = std::max<int64_t>(0, frames);
  lengthKnown_ = true;
}

int32_t Mp3Decoder::Read(uint8_t* out, int32_t bytes) {
  if (!handle_ || ended_ || bytes <= 0) return 0;
  const size_t frame = static_cast<size_t>(FrameBytes()), room = static_cast<size_t>(bytes);
  size_t got = 0;
  int idle = 0;  // reads that brought nothing and moved nowhere
  uint8_t scratch[4608];  // a foreign stretch's samples, dropped
  while (got + frame <= room) {
    size_t done = 0;
    const int64_t from = position_;
    // (what one read returns is in the format before any change it reports)
    const bool foreign = foreign_;
    const int r = foreign ? mpg123_read(handle_, scratch, sizeof scratch, &done)
                          : mpg123_read(handle_, out + got, room - got, &done);
    if (foreign) {
      foreignFrames_ += done > 0 ? 1 : 0;  // (a frame gives one read at least)
    } else {
      got += done;
      if (done > 0) readSinceSeek_ = true;
    }
    idle = done == 0 && position_ == from ? idle + 1 : 0;
    if (r == MPG123_DONE) {
      // The end, where the decode from the last seek reached it: the length.
      if (readSinceSeek_) EndAt(mpg123_tell(handle_));
      ended_ = true;
      break;
    }
    if (r == MPG123_NEW_FORMAT) {
      NoteFormat();
    } else if (r != MPG123_OK && !PassedDamage()) {
      ended_ = true;  // damage the library cannot get past
      break;
    }
    if (idle > 16 || foreignFrames_ > kMp3ForeignFrames) {
      ended_ = true;
      break;
    }
  }
  got -= got % frame;
  return static_cast<int32_t>(got);
}

void Mp3Decoder::NoteFormat() {
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_getformat(handle_, &rate, &channels, &encoding);
  foreign_ = rate != rate_ || channels != channels_;
  // Damage read as frames gives formats that change from frame to frame; a
  // run of one format is the stream's.
  foreignFrames_ = 0;
}

bool Mp3Decoder::Scan(int64_t bytes) {
  if (!handle_ || lengthKnown_) return true;
  for (const int64_t from = position_; position_ - from < bytes;) {
    const int r = mpg123_framebyframe_next(handle_);
    if (r == MPG123_DONE) {
      EndAt(mpg123_length(handle_));
      return true;
    }
    if (r == MPG123_NEW_FORMAT) NoteFormat();
    // Where the decode ends too: damage it cannot pass, a change of format.
    if ((r != MPG123_OK && r != MPG123_NEW_FORMAT && !PassedDamage()) ||
        (foreign_ && ++foreignFrames_ > kMp3ForeignFrames)) {
      EndAt(mpg123_tell(handle_));
      return true;
    }
  }
  return false;
}

void Mp3Decoder::TakeIndex(const Mp3Decoder& other) {
  if (!handle_ || !other.handle_) return;
  off_t* offsets = nullptr;
  off_t step = 0;
  size_t fill = 0;
  // (the library copies the index)
  if (mpg123_index(other.handle_, &offsets, &step, &fill) == MPG123_OK && fill > 0)
    mpg123_set_index(handle_, offsets, step, fill);
}

int64_t Mp3Decoder::Seek(int64_t frame) {
  if (!handle_) return -1;
  frame = std::max<int64_t>(0, frame);
  if (lengthKnown_) frame = std::min(frame, lengthFrames_);
  ended_ = false;
  readSinceSeek_ = false;
  lastError_ = -1;
  foreign_ = false;
  foreignFrames_ = 0;
  const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

void Mp3Decoder::Close() {
  if (handle_) {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
  handle_ = nullptr;
  ownSource_.reset();
  source_ = nullptr;
  ended_ = false;
  rate_ = channels_ = 0;
  lengthFrames_ = 0;
  lengthKnown_ = false;
}
