// The legacy sound system: samples with four sources, fades, music through
// the in-process player, and the legacy built-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "audio/al_internal.h"
#include "audio/mci.h"
#include "audio/sound.h"
#include "audio/sound_hardware.h"
#include "audio_fixture.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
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
    MCI_CloseAll();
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
  EXPECT_NE(console.text.find("only WAV and Ogg Vorbis music is decoded"), std::string::npos);
  EXPECT_FALSE(Music_IsPlaying());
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
    MCI_SendString("play tune", reply, sizeof reply);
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
// conversion: music seeks far outside the file, a fade at a game speed near
// nothing.
TEST_F(LegacySound, SeeksAndFadesOutOfRangeSaturate) {
  WriteFile(Game("song.wav"), MakeWav(8000, 1, 16, std::vector<int32_t>(8000, 3000)));
  char reply[64];
  ASSERT_EQ(MCI_SendString("open \"song.wav\" type mpegvideo alias tune", reply, sizeof reply), MCI_OK);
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
    MCI_SendString("play tune", reply, sizeof reply);
    if (r.position) {
      MCI_SendString("status tune position", reply, sizeof reply);
      EXPECT_STREQ(reply, r.position);
    }
    library.Mix(16);
    MCI_SendString("status tune mode", reply, sizeof reply);
    EXPECT_STREQ(reply, r.mode);
  }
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
