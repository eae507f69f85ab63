// The legacy sound system: samples with four sources, fades, music through
// the in-process player, and the legacy built-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/al_internal.h"
#include "audio/audio_mp3.h"
#include "audio/mci.h"
#include "audio/music_stream.h"
#include "audio/sound.h"
#include "audio/sound_hardware.h"
#include "audio_fixture.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "base/runner_state.h"
#include "support/captured_console.h"
#include "vm/code_function.h"

namespace {

// A legacy game (the new-audio option off) on a manual device.
class LegacySound : public SandboxTest {
 protected:
  struct Library : Nested<AudioLibraryTest> {
    using AudioLibraryTest::context;
    using AudioLibraryTest::Mix;
  } library;
  CapturedConsole console;
  tagIConsole* saved = nullptr;
  std::vector<std::vector<uint8_t>> images;

  void SetUp() override {
    SandboxTest::SetUp();
    library.Begin();
    Runner_CommandLine().noAudio = false;
    Audio_SetNewAudioOption(false);
    saved = ErrorConsole;
    ErrorConsole = &console;
  }
  void TearDown() override {
    SoundHardware::StopMusic();
    MCI_Shutdown();
    ErrorConsole = saved;
    Sound_Reset();
    for (SoundSlot& s : g_SoundHardware.slots) delete s.sample;
    g_SoundHardware.slots.clear();
    library.End();
    SandboxTest::TearDown();
  }
  // A legacy sound of a kind over a WAV image in memory; its index.
  int32_t AddSound(const char* file, int32_t kind, std::vector<uint8_t> wav) {
    images.push_back(std::move(wav));
    auto* s = new CSound;
    s->kind = kind;
    const char* dot = std::strrchr(file, '.');
    s->extension = static_cast<char*>(MemoryManager::Alloc(std::strlen(dot) + 1, __FILE__, __LINE__, true));
    std::strcpy(s->extension, dot);
    s->fileName = static_cast<char*>(MemoryManager::Alloc(std::strlen(file) + 1, __FILE__, __LINE__, true));
    std::strcpy(s->fileName, file);
    s->audoEntry = images.back().data();
    s->audoLength = static_cast<int32_t>(images.back().size());
    g_Sound.sounds.push_back(s);
    g_Sound.names.push_back(nullptr);
    return Sound_Count() - 1;
  }
};

std::vector<uint8_t> Wav() { return MakeWav(48000, 1, 16, std::vector<int32_t>(480, 5000)); }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST_F(LegacySound, FivePlaysUseTheFourSourcesInTurn) {
  CSound* s = Sound_Get(AddSound("hit.wav", 0, Wav()));
  const int32_t slot = s->GetSampleId();
  SoundHardwareSample* sample = g_SoundHardware.slots[static_cast<size_t>(slot)].sample;
  ASSERT_NE(sample, nullptr);
  const int32_t expect[5] = {sample->sources[0], sample->sources[1], sample->sources[2], sample->sources[3],
                             sample->sources[0]};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sample->sources[sample->nextSource], expect[i]);
    Sound_Play(s->fileName, slot, false);
  }
  EXPECT_TRUE(Sound_IsPlaying(s->fileName, slot));
  Sound_StopAll();
  EXPECT_FALSE(Sound_IsPlaying(s->fileName, slot));
}

TEST_F(LegacySound, AFadeAtThirtyFramesASecondTakesThirtySteps) {
  CSound* s = Sound_Get(AddSound("hit.wav", 0, Wav()));
  const int32_t slot = s->GetSampleId();
  SoundHardwareSample* sample = g_SoundHardware.slots[static_cast<size_t>(slot)].sample;
  Sound_SetVolume(slot, 0.5, 1000);
  EXPECT_EQ(sample->fadeFrames, 30);
  EXPECT_FLOAT_EQ(sample->volumeStep, (0.5f - 1.0f) / 30.0f);
  g_SoundHardware.initialised = true;
  for (int i = 0; i < 30; ++i) SoundHardware::Tick();
  g_SoundHardware.initialised = false;
  EXPECT_NEAR(sample->volume, 0.5f, 1e-5f);
}

TEST_F(LegacySound, MusicEndingsAreCaseSensitive) {
  const int32_t mid = AddSound("music.mid", 1, {});
  const int32_t upper = AddSound("music.MP3", 0, Wav());
  Sound_Play("music.mid", Sound_Get(mid)->GetSampleId(), false);
  EXPECT_NE(console.text.find("music.mp3"), std::string::npos);  // the .mid plays its .mp3
  EXPECT_NE(console.text.find("error opening mp3 file"), std::string::npos);
  CSound* s = Sound_Get(upper);
  const int32_t slot = s->GetSampleId();
  Sound_Play("music.MP3", slot, false);  // a sample, not music
  EXPECT_TRUE(SoundHardware::Playing(g_SoundHardware.slots[static_cast<size_t>(slot)].sample));
}

TEST_F(LegacySound, FloatWavesAndMusicKindsGetNoSample) {
  CSound* fl = Sound_Get(AddSound("f.wav", 0, MakeWav(48000, 1, 16, std::vector<int32_t>(8, 1), 3)));
  fl->GetSampleId();
  EXPECT_NE(console.text.find("error on loading sfx\n"), std::string::npos);
  CSound* music = Sound_Get(AddSound("loop.wav", 1, Wav()));
  const int32_t slot = music->GetSampleId();
  EXPECT_EQ(g_SoundHardware.slots[static_cast<size_t>(slot)].sample, nullptr);
  Sound_Play(music->fileName, slot, false);  // nothing to play
  EXPECT_FALSE(Sound_IsPlaying(music->fileName, slot));
}

TEST_F(LegacySound, WavAndOggMusicPlaysThroughTheInProcessPlayer) {
  const std::vector<uint8_t> wav = MakeWav(22050, 1, 16, std::vector<int32_t>(22050, 3000));
  std::ofstream(Game("song.mp3"), std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
  std::ofstream(Game("real.mp3"), std::ios::binary) << "ID3\x03 not decodable here";
  const std::string song = "song.mp3";
  SoundHardware::PlayMP3(song.c_str(), true);
  EXPECT_TRUE(Music_IsPlaying()) << console.text;
  EXPECT_TRUE(Sound_IsPlaying(song.c_str(), -1));
  char reply[64];
  const std::string alias = "MediaFile" + std::to_string(g_SoundHardware.musicAlias);
  EXPECT_EQ(MCI_SendString(("status " + alias + " length").c_str(), reply, sizeof reply), MCI_OK);
  EXPECT_STREQ(reply, "1000");
  Music_SetVolume(0.25f);
  ALsource* src = nullptr;
  for (ALsource* s = library.context->activeHead; s; s = s->next)
    if (s->state == AL_PLAYING) src = s;
  ASSERT_NE(src, nullptr);
  EXPECT_FLOAT_EQ(src->requestedGain, 0.25f);
  SoundHardware::PauseMusic();
  EXPECT_EQ(MCI_SendString(("status " + alias + " mode").c_str(), reply, sizeof reply), MCI_OK);
  EXPECT_STREQ(reply, "paused");
  Sound_Stop(song.c_str(), -1);
  EXPECT_FALSE(Music_IsPlaying());
  EXPECT_EQ(g_SoundHardware.musicAlias, 0);
  const std::string real = "real.mp3";
  SoundHardware::PlayMP3(real.c_str(), false);
  EXPECT_NE(console.text.find("error opening mp3 file"), std::string::npos);
  EXPECT_NE(console.text.find("its audio data is damaged"), std::string::npos);
  EXPECT_FALSE(Music_IsPlaying());
}

// The left channel of what the device plays while the music thread turns
// once a block, for `seconds`.
std::vector<float> Listen(std::function<std::vector<float>(int32_t)> mix, double seconds) {
  std::vector<float> left;
  for (int32_t done = 0; done < static_cast<int32_t>(seconds * 48000); done += 1024) {
    MusicStream_RunCycle();
    const std::vector<float> out = mix(1024);
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  }
  return left;
}

// Frames from the first sound to the last, upward zero crossings a second
// between them, and the peak.
struct Heard {
  int64_t frames = 0;
  double hz = 0;
  float peak = 0;
};
Heard Measure(const std::vector<float>& s) {
  Heard h;
  size_t first = 0, last = s.size();
  while (first < s.size() && s[first] == 0.0f) ++first;
  while (last > first && s[last - 1] == 0.0f) --last;
  h.frames = static_cast<int64_t>(last - first);
  int crossings = 0;
  for (size_t i = first + 1; i < last; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
    h.peak = std::max(h.peak, std::abs(s[i]));
  }
  h.hz = h.frames > 0 ? crossings * 48000.0 / static_cast<double>(h.frames) : 0;
  return h;
}

// MP3 music plays through the same player as WAV and Ogg, decoded while it
// plays by the music thread, resampled to the device's rate: once to its
// end, looping, at a volume, paused and resumed, and from a ".mid" name.
TEST_F(LegacySound, Mp3MusicStreamsThroughThePlayer) {
  WriteFile(Game("song.mp3"), AudioFixture("tone440_mono.mp3"));  // 1 s of 440 Hz at half scale, 44100 Hz
  g_OggAudio.manualThreads = true;
  auto mix = [&](int32_t frames) { return library.Mix(frames); };
  char reply[64];
  auto status = [&](const char* what) {
    const std::string command = "status MediaFile" + std::to_string(g_SoundHardware.musicAlias) + " " + what;
    EXPECT_EQ(MCI_SendString(command.c_str(), reply, sizeof reply), MCI_OK);
    return std::string(reply);
  };

  SoundHardware::PlayMP3("song.mp3", false);
  EXPECT_TRUE(Music_IsPlaying()) << console.text;
  EXPECT_EQ(status("length"), "1000");
  const Heard once = Measure(Listen(mix, 1.5));
  EXPECT_NEAR(static_cast<double>(once.frames), 48000.0, 48.0);
  EXPECT_NEAR(once.hz, 440.0, 3.0);
  EXPECT_NEAR(once.peak, 0.5f, 0.03f);
  EXPECT_FALSE(Music_IsPlaying());
  EXPECT_EQ(status("mode"), "stopped");

  const int32_t finished = g_SoundHardware.musicAlias;
  SoundHardware::PlayMIDI("song.mid", true);  // a new alias; the finished one stays open
  EXPECT_EQ(g_SoundHardware.musicAlias, finished + 1);
  Music_SetVolume(0.25f);
  const std::vector<float> looped = Listen(mix, 2.5);
  const Heard loud = Measure(looped);
  EXPECT_EQ(std::count(looped.begin() + 2048, looped.end(), 0.0f), 0) << "a gap in the loop";
  EXPECT_GE(loud.frames, 2 * 48000 + 16000);
  EXPECT_NEAR(loud.hz, 440.0, 3.0);
  EXPECT_NEAR(loud.peak, 0.125f, 0.01f);
  EXPECT_TRUE(Music_IsPlaying());
  const int position = std::stoi(status("position"));
  EXPECT_GE(position, 0);
  EXPECT_LT(position, 1000);

  SoundHardware::PauseMusic();
  EXPECT_EQ(status("mode"), "paused");
  EXPECT_TRUE(Music_IsPlaying());
  EXPECT_EQ(Measure(Listen(mix, 0.3)).frames, 0);
  SoundHardware::ResumeMusic();
  EXPECT_EQ(status("mode"), "playing");
  EXPECT_NEAR(Measure(Listen(mix, 0.3)).hz, 440.0, 6.0);

  Sound_Stop("song.mp3", -1);
  EXPECT_EQ(g_SoundHardware.musicAlias, 0);
  EXPECT_FALSE(Music_IsPlaying());
  EXPECT_EQ(Measure(Listen(mix, 0.1)).frames, 0);
  g_OggAudio.manualThreads = false;
}

// A file is told by its bytes whatever its name: Ogg named ".mp3" plays,
// and so does a free-format MP3 stream, also behind other data; neither
// WAV, Ogg nor MP3 fails with the reason, and so does MP3 data that does
// not decode.
TEST_F(LegacySound, MusicFilesAreToldByTheirBytes) {
  g_OggAudio.manualThreads = true;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // null: it plays
  } cases[] = {
      {"ogg.mp3", AudioFixture("tone_mono.ogg"), nullptr},
      {"mp3.wav", AudioFixture("tone_stereo22k.mp3"), nullptr},
      {"text.mp3", {'h', 'e', 'l', 'l', 'o', ' ', 'm', 'u', 's', 'i', 'c'},
       "holds no WAV, Ogg Vorbis or MP3 audio"},
      {"tag.mp3", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 'x', 'y', 'z', 'z', 'y', 'y'}, "its audio data is damaged"},
      {"behind.mp3", Joined(OtherData(5000, 1), AudioFixture("tone440_mono.mp3")), nullptr},
      {"far.mp3", Joined(OtherData(70000, 2), AudioFixture("tone440_mono.mp3")),
       "holds no WAV, Ogg Vorbis or MP3 audio"},
      {"free.mp3", FreeFormatTone(), nullptr},
      {"free_behind.mp3", Joined(OtherData(60000, 3), FreeFormatTone()), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Game(c.name), c.bytes);
    console.text.clear();
    SoundHardware::PlayMP3(c.name, false);
    if (!c.error) {
      EXPECT_TRUE(Music_IsPlaying()) << console.text;
      EXPECT_GT(Measure(Listen([&](int32_t f) { return library.Mix(f); }, 0.2)).frames, 0);
      continue;
    }
    EXPECT_FALSE(Music_IsPlaying());
    EXPECT_NE(console.text.find("error opening mp3 file " + std::string(RunnerGetGameDirectory()) + c.name + " - "),
              std::string::npos)
        << console.text;
    EXPECT_NE(console.text.find(c.error), std::string::npos) << console.text;
  }
  g_OggAudio.manualThreads = false;
}

// While MP3 music plays its position never goes back, the end included
// (where the source has played its last buffer before the music thread
// sees it), and a stream whose end is cut off learns its length beside the
// play: first what its Info tag tells, then what is there.
TEST_F(LegacySound, Mp3PositionsNeverGoBackAndACutStreamLearnsItsLength) {
  const std::vector<uint8_t> good = AudioFixture("tone440_mono.mp3");
  WriteFile(Game("song.mp3"), good);
  WriteFile(Game("cut.mp3"), std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() * 6 / 10)));
  g_OggAudio.manualThreads = true;
  char reply[64];
  auto status = [&](const char* what) {
    EXPECT_EQ(MCI_SendString((std::string("status tune ") + what).c_str(), reply, sizeof reply), MCI_OK);
    return std::string(reply);
  };
  const struct {
    const char* file;
    const char* told;    // the length at the open
    const char* length;  // once learnt (25391 frames of 44100 a second for the cut)
  } cases[] = {{"song.mp3", "1000", "1000"}, {"cut.mp3", "1000", "575"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(MCI_SendString((std::string("open \"") + c.file + "\" type mpegvideo alias tune").c_str(), reply,
                             sizeof reply),
              MCI_OK);
    EXPECT_EQ(status("length"), c.told);
    MusicStream_RunCycle();  // a turn of the scan covers these few frames
    EXPECT_EQ(status("length"), c.length);
    EXPECT_EQ(MCI_SendString("seek tune to end", reply, sizeof reply), MCI_OK);
    EXPECT_EQ(status("position"), c.length);
    EXPECT_EQ(MCI_SendString("seek tune to start", reply, sizeof reply), MCI_OK);
    EXPECT_EQ(MCI_SendString("play tune", reply, sizeof reply), MCI_OK);
    int last = 0;
    for (int turn = 0; turn < 200 && status("mode") == "playing"; ++turn) {
      MusicStream_RunCycle();
      for (int k = 0; k < 4; ++k) {  // the mixer moves on between the thread's turns
        library.Mix(256);
        const int now = std::stoi(status("position"));
        EXPECT_GE(now, last) << "turn " << turn;
        last = now;
      }
    }
    EXPECT_EQ(status("mode"), "stopped");
    EXPECT_EQ(std::to_string(last), c.length) << "the end";
    EXPECT_EQ(MCI_SendString("close tune", reply, sizeof reply), MCI_OK);
  }
  g_OggAudio.manualThreads = false;
}

// The fixture's frames 200 times more, behind its Info frame (208 bytes):
// about 200 s of music the length scan reads through.
std::vector<uint8_t> LongMp3() {
  const std::vector<uint8_t> one = AudioFixture("tone440_mono.mp3");
  std::vector<uint8_t> bytes = one;
  for (int i = 0; i < 200; ++i) bytes.insert(bytes.end(), one.begin() + 208, one.end());
  return bytes;
}

// What the music thread's reads of a HeldMp3 wait on; the test keeps its
// share, so that it outlives a source the thread frees.
struct ReadGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false, released = false, waitedOut = false;
  int inside = 0;  // music thread reads waiting now

  // Until the music thread waits in a read; false after 10 s.
  bool WaitUntilReached() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return reached; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// A source whose reads by the music thread from 512 KB on wait until the
// test lets them go (or, should the test itself be kept waiting, 10 s once,
// which is noted).
struct HeldMp3 : Mp3Source {
  HeldMp3(const std::vector<uint8_t>& b, std::shared_ptr<ReadGate> g) : inner(b.data(), b.size()), gate(std::move(g)) {}
  int64_t ReadAt(int64_t offset, void* out, size_t count) override {
    if (std::this_thread::get_id() != test && offset + static_cast<int64_t>(count) > 512 * 1024) {
      std::unique_lock<std::mutex> lock(gate->mutex);
      gate->reached = true;
      ++gate->inside;
      gate->changed.notify_all();
      if (!gate->waitedOut &&
          !gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->released; }))
        gate->waitedOut = true;
      --gate->inside;
    }
    return inner.ReadAt(offset, out, count);
  }
  int64_t Size() const override { return inner.Size(); }
  Mp3MemorySource inner;
  std::shared_ptr<ReadGate> gate;
  const std::thread::id test = std::this_thread::get_id();
};

// Opening a stream reads its head only, and no command reads the file at
// all: the music thread reads it as it decodes, and learns the length.
TEST_F(LegacySound, TheGameThreadNeverReadsAnMp3Through) {
  const std::vector<uint8_t> bytes = LongMp3();
  struct Counting : Mp3Source {
    explicit Counting(const std::vector<uint8_t>& b) : inner(b.data(), b.size()) {}
    int64_t ReadAt(int64_t offset, void* out, size_t count) override {
      const int64_t n = inner.ReadAt(offset, out, count);
      read += std::max<int64_t>(0, n);
      return n;
    }
    int64_t Size() const override { return inner.Size(); }
    Mp3MemorySource inner;
    int64_t read = 0;
  };
  auto source = std::make_unique<Counting>(bytes);
  const Counting* counted = source.get();
  g_OggAudio.manualThreads = true;
  const char* reason = "";
  MusicStream* s = MusicStream::Open(std::move(source), "long", &reason);
  ASSERT_NE(s, nullptr) << reason;
  EXPECT_LT(counted->read, 128 * 1024) << "of " << bytes.size() << " bytes";
  EXPECT_EQ(s->LengthMs(), 1000) << "what the Info tag tells";
  // A turn of the music thread scans a slice.
  int64_t before = counted->read;
  MusicStream_RunCycle();
  EXPECT_LE(counted->read - before, kMusicStreamScanBytes + 128 * 1024);
  EXPECT_EQ(s->LengthMs(), 1000) << "not learnt yet";
  before = counted->read;
  s->SeekToEnd();
  s->PositionMs();
  s->SeekMs(100000);
  s->Play(false);
  s->Pause();
  s->Resume();
  s->PositionMs();
  s->Stop();
  s->Mode();
  EXPECT_EQ(counted->read, before) << "a command read the file";
  // The music thread learns the rest of the length, then makes the seek.
  for (int turns = 0; turns < 100 && s->LengthMs() == 1000; ++turns) MusicStream_RunCycle();
  EXPECT_GT(s->LengthMs(), 190000);
  EXPECT_EQ(s->PositionMs(), 100000);
  EXPECT_GT(counted->read, static_cast<int64_t>(bytes.size()));
  delete s;
  g_OggAudio.manualThreads = false;
}

// The music thread learns the length by reading the file without the lock:
// while that read waits (here on the test), commands answer at once.
TEST_F(LegacySound, CommandsNeverWaitWhileTheLengthScanReads) {
  const std::vector<uint8_t> bytes = LongMp3();
  auto held = std::make_shared<ReadGate>();
  const char* reason = "";
  MusicStream* s = MusicStream::Open(std::make_unique<HeldMp3>(bytes, held), "long", &reason);  // the thread starts
  ASSERT_NE(s, nullptr) << reason;
  ASSERT_TRUE(held->WaitUntilReached()) << "the scan never read that far";
  EXPECT_EQ(s->Mode(), MusicStreamMode::Stopped);
  EXPECT_EQ(s->LengthMs(), 1000) << "what the Info tag tells, until the scan ends";
  s->SeekMs(500);
  EXPECT_EQ(s->PositionMs(), 500);
  s->Stop();
  {
    std::lock_guard<std::mutex> lock(held->mutex);
    EXPECT_FALSE(held->waitedOut) << "a command waited for the scan's read";
  }
  held->Release();
  delete s;
  MusicStream_Shutdown();  // the thread's share of the source goes before the bytes
}

// Closing the last open music hands the stream over and returns: while the
// music thread's length scan waits inside a read of the stream's file, the
// close returns without waiting for the thread (which keeps the source
// until its read ends, and then waits, parked, for the next music); the
// next open wakes it; only the end of the audio waits for it to end.
TEST_F(LegacySound, ClosingTheLastMusicNeverWaitsForTheMusicThread) {
  const std::vector<uint8_t> bytes = LongMp3();
  const int32_t joins = MusicStream_ThreadJoins();
  auto held = std::make_shared<ReadGate>();
  const char* reason = "";
  MusicStream* s = MusicStream::Open(std::make_unique<HeldMp3>(bytes, held), "long", &reason);
  ASSERT_NE(s, nullptr) << reason;
  ASSERT_TRUE(held->WaitUntilReached()) << "the scan never read that far";
  delete s;  // the last open music, closed while its thread reads
  EXPECT_EQ(MusicStream_ThreadJoins(), joins) << "the close waited for the music thread";
  {
    std::lock_guard<std::mutex> lock(held->mutex);
    EXPECT_EQ(held->inside, 1) << "the close returned once the thread's read was over";
    EXPECT_FALSE(held->waitedOut) << "the close waited for the thread's read";
  }
  held->Release();

  // The parked thread takes the next music: it learns its length.
  MusicStream* next = MusicStream::Open(std::make_unique<Mp3MemorySource>(bytes.data(), bytes.size()), "next", &reason);
  ASSERT_NE(next, nullptr) << reason;
  for (int waits = 0; waits < 1000 && next->LengthMs() == 1000; ++waits)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(next->LengthMs(), 190000);
  MusicStream_Shutdown();
  EXPECT_EQ(MusicStream_ThreadJoins(), joins) << "the end of the audio waits for no open music";
  delete next;
  EXPECT_EQ(MusicStream_ThreadJoins(), joins);
  MusicStream_Shutdown();
  EXPECT_EQ(MusicStream_ThreadJoins(), joins + 1) << "the end of the audio waits for the thread";
}

// The library's error word is every sound's and thread's: an error another
// left there makes no open of music fail (WAV and Ogg decoded whole, MP3
// decoded while it plays), and it stays there for whoever left it.
TEST_F(LegacySound, AnEarlierLibraryErrorFailsNoMusicOpen) {
  WriteFile(Game("song.wav"), MakeWav(48000, 1, 16, std::vector<int32_t>(4800, 3000)));
  WriteFile(Game("song.ogg"), AudioFixture("tone_mono.ogg"));
  WriteFile(Game("song.mp3"), AudioFixture("tone440_mono.mp3"));
  g_OggAudio.manualThreads = true;
  for (const char* file : {"song.wav", "song.ogg", "song.mp3"}) {
    SCOPED_TRACE(file);
    char reply[64];
    AL_SetError(AL_INVALID_NAME);
    const std::string open = std::string("open \"") + file + "\" type mpegvideo alias tune";
    EXPECT_EQ(MCI_SendString(open.c_str(), reply, sizeof reply), MCI_OK) << console.text;
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_EQ(MCI_SendString("play tune", reply, sizeof reply), MCI_OK);
    MusicStream_RunCycle();
    const std::vector<float> out = library.Mix(4800);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
    AL_SetError(AL_INVALID_NAME);
    EXPECT_EQ(MCI_SendString("close tune", reply, sizeof reply), MCI_OK);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
  }
  g_OggAudio.manualThreads = false;
}

// A sample's sources keep its buffer when they play out: every play sounds,
// not only the first of each source; and music plays again after its end.
TEST_F(LegacySound, EveryPlaySoundsNotOnlyEachSourcesFirst) {
  CSound* s = Sound_Get(AddSound("hit.wav", 0, Wav()));  // 480 frames
  const int32_t slot = s->GetSampleId();
  auto loud = [](const std::vector<float>& out) {
    return std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; });
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    Sound_Play(s->fileName, slot, false);
    EXPECT_TRUE(loud(library.Mix(600)));
    EXPECT_FALSE(Sound_IsPlaying(s->fileName, slot));
  }
  WriteFile(Game("song.wav"), MakeWav(48000, 1, 16, std::vector<int32_t>(480, 3000)));
  char reply[64];
  ASSERT_EQ(MCI_SendString("open \"song.wav\" type mpegvideo alias tune", reply, sizeof reply), MCI_OK);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MCI_SendString("play tune", reply, sizeof reply), MCI_OK);
    EXPECT_TRUE(loud(library.Mix(600)));
  }
}

// A sound that goes while it plays takes its sample with it: the sample
// stops and its library records go at once, so the mixer never reads the
// file bytes the sound played from after they are freed.
TEST_F(LegacySound, ASoundThatGoesWhilePlayingTakesItsSampleWithIt) {
  WriteFile(Game("boom.wav"), MakeWav(48000, 1, 16, std::vector<int32_t>(4800, 5000)));
  const struct {
    const char* name;
    std::function<void(int32_t index, CSound* sound)> drop;
  } cases[] = {
      {"delete", [](int32_t i, CSound*) { EXPECT_TRUE(Sound_Delete(i)); }},
      {"replace", [](int32_t i, CSound*) { EXPECT_TRUE(Sound_Replace(i, "boom.wav", 0, true)); }},
      {"discard, then delete",
       [](int32_t i, CSound* s) {
         s->FreeSample();
         EXPECT_TRUE(Sound_Delete(i));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t index = Sound_Add("boom.wav", 0, true);
    ASSERT_GE(index, 0);
    CSound* s = Sound_Get(index);
    const int32_t slot = s->GetSampleId();
    Sound_Play(s->fileName, slot, true);
    library.Mix(100);
    const SoundSlot& held = g_SoundHardware.slots[static_cast<size_t>(slot)];
    ASSERT_NE(held.sample, nullptr);
    const int32_t buffer = held.sample->buffer;
    c.drop(index, s);
    library.Mix(100);
    EXPECT_EQ(g_SoundHardware.slots[static_cast<size_t>(slot)].sample, nullptr);
    EXPECT_FALSE(alIsBuffer(buffer));
  }
}

// Reals from scripts become integers through the one saturating
// conversion: music seeks far outside the file (one decoded whole, one
// decoded while it plays), a fade at a game speed near nothing.
TEST_F(LegacySound, SeeksAndFadesOutOfRangeSaturate) {
  WriteFile(Game("song.wav"), MakeWav(8000, 1, 16, std::vector<int32_t>(8000, 3000)));
  WriteFile(Game("song.mp3"), AudioFixture("tone440_mono.mp3"));
  g_OggAudio.manualThreads = true;
  for (const char* file : {"song.wav", "song.mp3"}) {
    SCOPED_TRACE(file);
    char reply[64];
    const std::string open = std::string("open \"") + file + "\" type mpegvideo alias tune";
    ASSERT_EQ(MCI_SendString(open.c_str(), reply, sizeof reply), MCI_OK);
    const struct {
      const char* to;
      const char* position;  // after the play; null: not asked
      const char* mode;      // after a block is mixed
    } rows[] = {
        {"1e20", nullptr, "stopped"},  // past the end: over at once
        {"-1e20", "0", "playing"},
        {"nan", "0", "playing"},
        {"250", "250", "playing"},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.to);
      EXPECT_EQ(MCI_SendString((std::string("seek tune to ") + r.to).c_str(), reply, sizeof reply), MCI_OK);
      EXPECT_EQ(MCI_SendString("play tune", reply, sizeof reply), MCI_OK);
      if (r.position) {
        EXPECT_EQ(MCI_SendString("status tune position", reply, sizeof reply), MCI_OK);
        EXPECT_STREQ(reply, r.position);
      }
      MusicStream_RunCycle();
      library.Mix(16);
      MusicStream_RunCycle();
      EXPECT_EQ(MCI_SendString("status tune mode", reply, sizeof reply), MCI_OK);
      EXPECT_STREQ(reply, r.mode);
    }
    EXPECT_EQ(MCI_SendString("close tune", reply, sizeof reply), MCI_OK);
  }
  g_OggAudio.manualThreads = false;
  // At a game speed near nothing a frame outlasts any fade: one step.
  CSound* s = Sound_Get(AddSound("hit.wav", 0, Wav()));
  const int32_t slot = s->GetSampleId();
  const bool newer = g_GameHeader.newerRuntime;
  const CFrameTimer timer = g_FrameTimer;
  g_GameHeader.newerRuntime = true;
  g_FrameTimer.SetFPS(1e-9);
  Sound_SetVolume(slot, 0.5, 1000);
  g_FrameTimer = timer;
  g_GameHeader.newerRuntime = newer;
  EXPECT_EQ(g_SoundHardware.slots[static_cast<size_t>(slot)].sample->fadeFrames, 1);
}

TEST_F(LegacySound, TheLegacyBuiltinsLookSoundsUpAndStayQuietInNewAudioGames) {
  Code_Function_Clear();
  InitSoundFunctions();
  auto call = [](const char* name, std::vector<RValue> args) {
    int id = -1;
    Code_Function_Find(name, &id);
    BuiltinFunctionHandler h = nullptr;
    Code_Function_Get(id, nullptr, &h, nullptr);
    RValue result = RValue_Real(0);
    h(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
  };
  EXPECT_EQ(ScriptError([&] { call("sound_pan", {RValue_Real(99), RValue_Real(0)}); }), "Sound does not exist.");
  EXPECT_EQ(call("sound_isplaying", {RValue_Real(99)}).val, 0.0);
  Audio_SetNewAudioOption(true);
  EXPECT_EQ(ScriptError([&] { call("sound_play", {RValue_Real(0)}); }), "");
  EXPECT_EQ(ScriptError([&] {
              call("sound_3d_set_sound_cone", std::vector<RValue>(7, RValue_Real(0)));
            }),
            "");
  Audio_SetNewAudioOption(false);
  Code_Function_Clear();
}

}  // namespace
