// The MP3 decoder over bytes in memory: the fixtures' tones (made with lame
// from synthesized sines: tone440_mono.mp3 is 1 s of 440 Hz at half scale,
// 44100 Hz mono, 64 kbit/s with its Info tag (encoder delay 576, padding
// 1404); tone_stereo22k.mp3 is 0.5 s of 300 Hz left and 600 Hz right at 0.4
// scale, 22050 Hz), damaged and truncated files, streams behind other data,
// the length learnt by a scan, free-format streams, files read through
// windows, and telling MP3 bytes from others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio_mp3.h"
#include "audio_fixture.h"

namespace {

// The whole decode, as 16-bit samples.
std::vector<int16_t> DecodeAll(Mp3Decoder& d) {
  std::vector<int16_t> out;
  std::vector<uint8_t> block(4096);
  for (int32_t n; (n = d.Read(block.data(), static_cast<int32_t>(block.size()))) > 0;) {
    EXPECT_EQ(n % d.FrameBytes(), 0);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) / 2);
    std::memcpy(out.data() + at, block.data(), static_cast<size_t>(n));
  }
  return out;
}

// Upward zero crossings per second of one channel, and its peak.
double Frequency(const std::vector<int16_t>& s, int channels, int channel, int rate, int* peak) {
  int crossings = 0;
  *peak = 0;
  const size_t frames = s.size() / static_cast<size_t>(channels);
  for (size_t i = 1; i < frames; ++i) {
    const int a = s[(i - 1) * channels + channel], b = s[i * channels + channel];
    if (a < 0 && b >= 0) ++crossings;
    *peak = std::max(*peak, std::abs(b));
  }
  return crossings * static_cast<double>(rate) / static_cast<double>(frames);
}

std::vector<int16_t> DecodeBytes(const std::vector<uint8_t>& bytes) {
  Mp3Decoder d;
  EXPECT_TRUE(d.Open(bytes.data(), bytes.size())) << d.Error();
  return DecodeAll(d);
}

TEST(Mp3Decoder, DecodesTheFixturesTonesWholeAndGapless) {
  const struct {
    const char* file;
    int32_t rate, channels;
    int64_t frames;
    double hz[2];
    double scale;
  } cases[] = {
      {"tone440_mono.mp3", 44100, 1, 44100, {440, 0}, 0.5},
      {"tone_stereo22k.mp3", 22050, 2, 11025, {300, 600}, 0.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = AudioFixture(c.file);
    ASSERT_TRUE(Mp3_LooksLikeMp3(bytes.data(), bytes.size()));
    Mp3Decoder d;
    ASSERT_TRUE(d.Open(bytes.data(), bytes.size())) << d.Error();
    EXPECT_EQ(d.Rate(), c.rate);
    EXPECT_EQ(d.Channels(), c.channels);
    EXPECT_EQ(d.LengthFrames(), c.frames);
    const std::vector<int16_t> s = DecodeAll(d);
    EXPECT_EQ(static_cast<int64_t>(s.size()), c.frames * c.channels);  // no encoder delay, no padding
    for (int ch = 0; ch < c.channels; ++ch) {
      int peak = 0;
      EXPECT_NEAR(Frequency(s, c.channels, ch, c.rate, &peak), c.hz[ch], 6.0) << "channel " << ch;
      EXPECT_NEAR(peak / 32767.0, c.scale, 0.05) << "channel " << ch;
    }
    // A seek goes to that frame: what follows is what the whole decode had there.
    ASSERT_GE(d.Seek(c.frames / 2), 0);
    std::vector<int16_t> after = DecodeAll(d);
    ASSERT_EQ(after.size(), s.size() - static_cast<size_t>(c.frames / 2 * c.channels));
    int worst = 0;
    for (size_t i = 0; i < after.size(); ++i)
      worst = std::max(worst, std::abs(after[i] - s[i + static_cast<size_t>(c.frames / 2 * c.channels)]));
    EXPECT_LE(worst, 2);
  }
}

// Damaged or cut files decode what they can and end; none reads outside
// its bytes (the block is exactly the file's size) or decodes past its length.
TEST(Mp3Decoder, DamagedAndTruncatedFilesDecodeWhatTheyCanAndEnd) {
  const std::vector<uint8_t> good = AudioFixture("tone440_mono.mp3");
  ASSERT_GT(good.size(), 1000u);
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
  auto scramble = [&](size_t from, size_t count) {
    std::vector<uint8_t> b = good;
    for (size_t i = from; i < from + count && i < b.size(); ++i) b[i] = static_cast<uint8_t>(b[i] * 31 + 7);
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool opens;
    int64_t atLeast;  // frames that must still decode
  } cases[] = {
      {"half", cut(good.size() / 2), true, 15000},
      {"a header only", cut(4), false, 0},
      {"nothing", {}, false, 0},
      {"scrambled middle", scramble(good.size() / 2, 300), true, 15000},
      {"a tag and then text", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 'x', 'y', 'z', 'z', 'y'}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    Mp3Decoder d;
    ASSERT_EQ(d.Open(bytes.data(), bytes.size()), c.opens) << d.Error();
    if (!c.opens) {
      EXPECT_STRNE(d.Error(), "");
      continue;
    }
    const std::vector<int16_t> s = DecodeAll(d);
    EXPECT_GE(static_cast<int64_t>(s.size()), c.atLeast);
    EXPECT_LE(static_cast<int64_t>(s.size()), 44100 + 1152);
    EXPECT_EQ(d.Read(reinterpret_cast<uint8_t*>(bytes.data()), 0), 0);
  }
}

// Other data or tags ahead of the stream (not an ID3v2 tag, which the
// stream's head names) are looked through, as far as decoders look, and
// the whole stream plays; data that only holds a chance sync word is not
// taken for a stream.
TEST(Mp3Decoder, AStreamBehindOtherDataIsFoundWithinTheBound) {
  const std::vector<uint8_t> good = AudioFixture("tone440_mono.mp3");
  const std::vector<int16_t> whole = DecodeBytes(good);
  ASSERT_EQ(whole.size(), 44100u);
  std::vector<uint8_t> ape = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 7, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                              0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  for (const char* text : {"Title", "A tune\xFF\xFB"}) ape.insert(ape.end(), text, text + std::strlen(text) + 1);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool plays;
  } cases[] = {
      {"5,000 bytes of other data", Joined(OtherData(5000, 7), good), true},
      {"an APE tag", Joined(ape, good), true},
      {"60,000 bytes of other data", Joined(OtherData(60000, 11), good), true},
      {"70,000 bytes: past the bound", Joined(OtherData(70000, 13), good), false},
      {"other data alone", OtherData(200000, 17), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mp3_LooksLikeMp3(c.bytes.data(), c.bytes.size()), c.plays);
    if (c.plays) {
      EXPECT_EQ(DecodeBytes(c.bytes), whole) << "the whole stream, as without the data ahead";
    }
  }
}

// Damage in the middle of a stream is passed: the library finds the next
// frame and the stream plays on to its end, losing only the frames hit.
TEST(Mp3Decoder, DamageInTheMiddleIsPassedAndTheStreamPlaysOn) {
  const std::vector<uint8_t> good = AudioFixture("tone440_mono.mp3");
  const size_t at = good.size() * 6 / 10;
  auto inserted = [&](std::vector<uint8_t> junk) {
    std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(at));
    b.insert(b.end(), junk.begin(), junk.end());
    b.insert(b.end(), good.begin() + static_cast<long>(at), good.end());
    return b;
  };
  auto zeroed = [&](size_t count) {
    std::vector<uint8_t> b = good;
    std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + count), 0);
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t atLeast;  // frames: the whole but for the frames hit
  } cases[] = {
      {"5,000 bytes of other data inside", inserted(OtherData(5000, 3)), 44100 - 4 * 1152},
      {"1,000 bytes zeroed", zeroed(1000), 44100 - 8 * 1152},
      {"70,000 bytes of other data inside", inserted(OtherData(70000, 5)), 44100 - 4 * 1152},
      // A stream of another rate and channel count behind: the first ends.
      {"another format behind", Joined(good, AudioFixture("tone_stereo22k.mp3")), 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> s = DecodeBytes(c.bytes);
    EXPECT_GE(static_cast<int64_t>(s.size()), c.atLeast);
    EXPECT_LE(static_cast<int64_t>(s.size()), 44100 + 1152);
    // What follows the damage is the tone, to the end (before its fade and
    // the encoder's padding, which a stream short of frames keeps).
    const std::vector<int16_t> tail(s.end() - 4410, s.end() - 1900);
    int peak = 0;
    EXPECT_NEAR(Frequency(tail, 1, 0, 44100, &peak), 440, 20);
    EXPECT_NEAR(peak / 32767.0, 0.5, 0.05);
  }
}

// A cut stream starts as the whole one does, without the encoder's delay,
// and ends where its bytes do; its length is what the decode gives, learnt
// by the decode reaching the end or by a scan over its frames. Until then
// the length is what the stream's head tells.
TEST(Mp3Decoder, ACutStreamLosesItsDelayAndItsLengthIsLearnt) {
  const std::vector<uint8_t> good = AudioFixture("tone440_mono.mp3");
  const std::vector<int16_t> whole = DecodeBytes(good);
  const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() * 6 / 10));
  Mp3Decoder d;
  ASSERT_TRUE(d.Open(cut.data(), cut.size()));
  EXPECT_EQ(d.LengthFrames(), 44100) << "what the Info tag tells";
  EXPECT_FALSE(d.LengthKnown());
  const std::vector<int16_t> s = DecodeAll(d);
  ASSERT_GE(s.size(), 22000u);
  ASSERT_LT(s.size(), whole.size());
  EXPECT_TRUE(std::equal(s.begin(), s.end(), whole.begin())) << "the start of the whole stream's decode";
  EXPECT_TRUE(d.LengthKnown());
  EXPECT_EQ(d.LengthFrames(), static_cast<int64_t>(s.size()));
  for (const auto* bytes : {&cut, &good}) {
    Mp3Decoder scan;
    ASSERT_TRUE(scan.Open(bytes->data(), bytes->size()));
    int turns = 0;
    while (!scan.Scan(8)) ++turns;
    EXPECT_GT(turns, 1) << "a slice at a time";
    EXPECT_TRUE(scan.LengthKnown());
    EXPECT_EQ(scan.LengthFrames(), static_cast<int64_t>(bytes == &cut ? s.size() : whole.size()));
  }
}

// A free-format stream (no bit rate in its headers) is told for MP3 at
// the start and behind other data, and decodes as the same frames with
// their bit rate do; a free-format header alone in other data is not one.
TEST(Mp3Decoder, FreeFormatStreamsPlayAsOthersDo) {
  const std::vector<int16_t> whole = DecodeBytes(AudioFixture("tone440_mono.mp3"));
  ASSERT_EQ(whole.size(), 44100u);
  const std::vector<uint8_t> free = FreeFormatTone();
  std::vector<uint8_t> chance = OtherData(20000, 9);
  chance[5000] = 0xFF, chance[5001] = 0xFB, chance[5002] = 0x00, chance[5003] = 0x64;
  chance[5300] = 0xFF, chance[5301] = 0xFB, chance[5302] = 0x00, chance[5303] = 0x64;  // two, but no third
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool plays;
  } cases[] = {
      {"free format", free, true},
      {"behind 60,000 bytes of other data", Joined(OtherData(60000, 11), free), true},
      {"behind an APE-like tag", Joined({'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xFF, 0xFB}, free), true},
      {"two chance headers in other data", chance, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Mp3_LooksLikeMp3(c.bytes.data(), c.bytes.size()), c.plays);
    if (!c.plays) continue;
    Mp3Decoder d;
    ASSERT_TRUE(d.Open(c.bytes.data(), c.bytes.size())) << d.Error();
    EXPECT_EQ(d.Rate(), 44100);
    EXPECT_EQ(d.Channels(), 1);
    EXPECT_EQ(DecodeAll(d), whole);
  }
}

// A file is read through the source's windows: looking through 60,000
// bytes of other data a byte at a time, and decoding on, read the file a
// few times, not once a byte; what decodes is the whole stream.
TEST(Mp3Decoder, AFileIsReadAWindowAtATime) {
  const std::vector<uint8_t> good = AudioFixture("tone440_mono.mp3");
  struct File {
    std::vector<uint8_t> bytes;
    int64_t at = 0;
    int reads = 0, seeks = 0;
  } file{Joined(OtherData(60000, 21), good)};
  cookie_io_functions_t io{};
  io.read = [](void* c, char* out, size_t n) -> ssize_t {
    auto* f = static_cast<File*>(c);
    ++f->reads;
    const size_t k = std::min(n, f->bytes.size() - static_cast<size_t>(std::min<int64_t>(f->at, int64_t(f->bytes.size()))));
    std::memcpy(out, f->bytes.data() + f->at, k);
    f->at += static_cast<int64_t>(k);
    return static_cast<ssize_t>(k);
  };
  io.seek = [](void* c, off64_t* offset, int whence) -> int {
    auto* f = static_cast<File*>(c);
    ++f->seeks;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : int64_t(f->bytes.size());
    f->at = base + *offset;
    *offset = f->at;
    return 0;
  };
  Mp3FileSource source(fopencookie(&file, "rb", io));
  ASSERT_EQ(source.Size(), static_cast<int64_t>(file.bytes.size()));
  Mp3Decoder d;
  ASSERT_TRUE(d.Open(&source)) << d.Error();
  EXPECT_EQ(DecodeAll(d), DecodeBytes(good));
  EXPECT_LE(file.reads + file.seeks, 24) << file.reads << " reads and " << file.seeks << " seeks of a "
                                         << file.bytes.size() << "-byte file";
}

TEST(Mp3Decoder, MP3BytesAreToldFromOthers) {
  const std::vector<uint8_t> wav = MakeWav(8000, 1, 16, {1, 2, 3});
  const struct {
    std::vector<uint8_t> bytes;
    bool mp3;
  } cases[] = {
      {AudioFixture("tone440_mono.mp3"), true},
      {{0xFF, 0xFB, 0x90, 0x64}, true},   // MPEG-1 layer III, 128 kbit/s, 44100 Hz
      {{0xFF, 0xFB, 0x00, 0x64}, true},   // the same in free format
      {{0xFF, 0xFB, 0xF0, 0x64}, false},  // bit rate index 15
      {{0xFF, 0xFB, 0x9C, 0x64}, false},  // rate index 3
      {{0xFF, 0xF9, 0x90, 0x64}, false},  // layer 0
      {wav, false},
      {AudioFixture("short.ogg"), false},
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, false},  // a size byte is not sync-safe
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Mp3_LooksLikeMp3(cases[i].bytes.data(), cases[i].bytes.size()), cases[i].mp3) << i;
}

}  // namespace
