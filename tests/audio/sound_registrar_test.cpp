// The sound registrar: names, order and argument counts, and the rules every
// handler follows (audio off, arguments past those passed, the overlay word).
#include <gtest/gtest.h>

#include <sstream>

#include "audio_fixture.h"
#include "game/game_loading.h"
#include "support/captured_console.h"
#include "vm/code_function.h"
#include "gfx/graphics_display.h"

namespace {

// The registration list, in order, as name/argument count.
const char* const kRegistrations =
      "sound_play/1 sound_loop/1 sound_stop/1 sound_stop_all/0 sound_isplaying/1 sound_volume/2 "
      "sound_fade/3 sound_pan/2 sound_background_tempo/1 sound_global_volume/1 sound_set_search_directory/1 "
      "sound_effect_set/2 sound_effect_chorus/8 sound_effect_compressor/7 sound_effect_echo/6 "
      "sound_effect_flanger/8 sound_effect_gargle/3 sound_effect_equalizer/4 sound_effect_reverb/5 "
      "sound_3d_set_sound_position/4 sound_3d_set_sound_velocity/4 sound_3d_set_sound_distance/3 "
      "sound_3d_set_sound_cone/7 cd_init/0 cd_present/0 cd_number/0 cd_playing/0 cd_paused/0 cd_track/0 "
      "cd_length/0 cd_track_length/1 cd_position/0 cd_track_position/0 cd_play/2 cd_stop/0 cd_pause/0 "
      "cd_resume/0 cd_set_position/1 cd_set_track_position/1 cd_open_door/0 cd_close_door/0 MCI_command/1 "
      "audio_listener_position/3 audio_listener_velocity/3 audio_listener_orientation/6 "
      "audio_emitter_position/4 audio_emitter_velocity/4 audio_system/0 audio_emitter_create/0 "
      "audio_emitter_free/1 audio_play_sound/3 audio_play_sound_on/4 audio_play_sound_at/9 "
      "audio_falloff_set_model/1 audio_stop_sound/1 audio_pause_sound/1 audio_resume_sound/1 "
      "audio_pause_all/0 audio_resume_all/0 audio_is_playing/1 audio_is_paused/1 audio_exists/1 "
      "audio_system_is_available/0 audio_sound_is_playable/1 audio_master_gain/1 audio_emitter_exists/1 "
      "audio_get_type/1 audio_emitter_gain/2 audio_emitter_pitch/2 audio_emitter_falloff/4 "
      "audio_channel_num/1 audio_play_music/2 audio_stop_music/0 audio_pause_music/0 audio_resume_music/0 "
      "audio_music_is_playing/0 audio_music_gain/2 audio_sound_gain/3 audio_sound_pitch/2 audio_stop_all/0 "
      "audio_sound_length/1 audio_emitter_get_gain/1 audio_emitter_get_pitch/1 audio_emitter_get_x/1 "
      "audio_emitter_get_y/1 audio_emitter_get_z/1 audio_emitter_get_vx/1 audio_emitter_get_vy/1 "
      "audio_emitter_get_vz/1 audio_listener_set_position/4 audio_listener_set_velocity/4 "
      "audio_listener_set_orientation/7 audio_listener_get_data/1 audio_set_master_gain/2 "
      "audio_get_master_gain/1 audio_sound_get_gain/1 audio_sound_get_pitch/1 audio_get_name/1 "
      "audio_sound_set_track_position/2 audio_sound_get_track_position/1 audio_group_load/1 "
      "audio_group_unload/1 audio_group_is_loaded/1 audio_group_load_progress/1 audio_group_name/1 "
      "audio_group_stop_all/1 audio_group_set_gain/3 audio_create_buffer_sound/6 audio_free_buffer_sound/1 "
      "audio_create_play_queue/3 audio_free_play_queue/0 audio_queue_sound/4 audio_start_recording/1 "
      "audio_stop_recording/1 audio_get_recorder_count/0 audio_get_recorder_info/1 "
      "audio_sound_get_listener_mask/1 audio_sound_set_listener_mask/2 audio_emitter_get_listener_mask/1 "
      "audio_emitter_set_listener_mask/2 audio_get_listener_mask/0 audio_set_listener_mask/1 "
      "audio_get_listener_info/0 audio_get_listener_count/0 audio_create_sync_group/1 "
      "audio_destroy_sync_group/1 audio_play_in_sync_group/4 audio_start_sync_group/1 "
      "audio_pause_sync_group/1 audio_resume_sync_group/1 audio_stop_sync_group/1 "
      "audio_sync_group_get_track_pos/1 audio_sync_group_debug/1 audio_sync_group_is_playing/1 "
      "audio_create_stream/1 audio_destroy_stream/1 audio_debug/1 ";

// The handlers are reached through the global function table, as scripts reach them, so each test
// starts from a table holding the sound registrations alone. The base fixture is set up before the
// table is filled and torn down after it is emptied.
class SoundRegistrar : public AudioEngineTest {
 protected:
  void SetUp() override {
    AudioEngineTest::SetUp();
    // Emptying the table first puts the first sound registration at index 0. The order test counts
    // its indices from there and expects the total to match.
    Code_Function_Clear();
    InitSoundFunctions();
  }
  void TearDown() override {
    Code_Function_Clear();
    AudioEngineTest::TearDown();
  }
  // Runs a builtin by name with two null pointers in place of the arguments between the result and
  // the count. The handler is told how many arguments were really passed, not how many it was
  // registered with. A string result belongs to the caller, who frees it with RValue_Free.
  RValue Call(const char* name, std::vector<RValue> args) {
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    BuiltinFunctionHandler h = nullptr;
    Code_Function_Get(id, nullptr, &h, nullptr);
    // Starting from real 0 means a handler that never touches its result reads back as 0.0.
    RValue result = RValue_Real(0);
    h(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
  }
};

// Checks the table both ways: each listed entry must sit at its own index, and the table may hold
// nothing beyond the list.
TEST_F(SoundRegistrar, RegistersEveryNameInOrderWithItsCount) {
  std::istringstream list(kRegistrations);
  int index = 0;
  // Reading with >> splits at spaces, so the space that ends each piece of the list gives no empty
  // entry.
  for (std::string entry; list >> entry; ++index) {
    // For "sound_play/1" the slash is at 10: the first 10 characters are the name and the text
    // from 11 on is the count.
    const size_t slash = entry.find('/');
    const char* name = nullptr;
    // No entry has a count of -2, so a count that was never filled in fails the comparison.
    int count = -2;
    Code_Function_Get(index, &name, nullptr, &count);
    // This has to stop the test, because the next line compares the name as a string and cannot
    // take null.
    ASSERT_NE(name, nullptr) << index;
    EXPECT_EQ(name, entry.substr(0, slash)) << index;
    EXPECT_EQ(count, std::stoi(entry.substr(slash + 1))) << entry;
  }
  // After the loop index is the number of entries read. The second check fails if a registration
  // is added to the code but not to the list.
  EXPECT_EQ(index, 137);
  EXPECT_EQ(g_BuiltinFunctions.count, 137);
}

TEST_F(SoundRegistrar, WithAudioOffOnlyThreeBuiltinsAnswer) {
  // The flag is set after the fixture has started and registered everything, so the handlers have
  // to look at it when they are called.
  Runner_CommandLine().noAudio = true;
  RValue r = Call("audio_play_sound", {RValue_Real(0), RValue_Real(1), RValue_Real(0)});
  EXPECT_EQ(r.val, 0.0);  // no result set
  EXPECT_EQ(Call("audio_system_is_available", {}).val, 1.0);
  EXPECT_EQ(Call("audio_sound_is_playable", {RValue_Real(0)}).val, 0.0);
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  // ErrorConsole is a global pointer to a local object here, so it must be put back before the
  // test returns. The checks in between are EXPECTs, which carry on after a failure and so still
  // reach the restore.
  ErrorConsole = &console;
  EXPECT_EQ(Call("audio_stop_recording", {RValue_Real(0)}).val, -1.0);
  ErrorConsole = saved;
  EXPECT_NE(console.text.find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
  // The command line is shared by the whole process; left set, the flag would turn audio off for
  // later tests.
  Runner_CommandLine().noAudio = false;
}

TEST_F(SoundRegistrar, HandlersReadArgumentsTheirCountDoesNotList) {
  // Registered with no arguments, they read one; one missing is refused.
  EXPECT_EQ(Call("audio_get_listener_info", {RValue_Real(1)}).val, -1.0);
  EXPECT_EQ(Call("audio_free_play_queue", {RValue_Real(200000)}).val, 0.0);
  // With an empty vector the count passed is 0 and the argument pointer may be null, so the
  // handler must test the count before it reads its first argument.
  EXPECT_NE(ScriptError([&] { Call("audio_get_listener_info", {}); }), "");
  // Registered with four, it reads two.
  EXPECT_EQ(Call("audio_play_in_sync_group", {RValue_Real(3), RValue_Real(999)}).val, -1.0);
}

TEST_F(SoundRegistrar, DebugViewsReplaceTheOverlayWord) {
  // Starting from 2 tells replacing from adding: a handler that only set its own bit would leave
  // 18, not 16.
  Graphics_OverlayFlags() = 2;
  Call("audio_debug", {RValue_Real(1)});
  EXPECT_EQ(Graphics_OverlayFlags(), 16);
  Call("audio_debug", {RValue_Real(0)});
  EXPECT_EQ(Graphics_OverlayFlags(), 0);
  Call("audio_sync_group_debug", {RValue_Real(3)});
  EXPECT_EQ(Graphics_OverlayFlags(), 32);
  // A group of -1 clears the word here, as 0 does for audio_debug.
  Call("audio_sync_group_debug", {RValue_Real(-1)});
  EXPECT_EQ(Graphics_OverlayFlags(), 0);
}

TEST_F(SoundRegistrar, TheOldMusicInterfaceSaysItIsGone) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  Call("audio_play_music", {RValue_Real(0), RValue_Real(1)});
  EXPECT_EQ(Call("audio_music_is_playing", {}).val, 0.0);
  ErrorConsole = saved;
  // Comparing the whole text also shows that each call writes its line once and nothing else is
  // written.
  EXPECT_EQ(console.text, "audio_play_music :: deprecated function\naudio_music_is_playing :: deprecated function\n");
}

TEST_F(SoundRegistrar, ScriptsPlayQueryAndStopSounds) {
  // The sound is 1000 mono frames at 48000 Hz, about 21 ms.
  const int32_t snd = AddWavAsset("snd", MakeWav(48000, 1, 16, std::vector<int32_t>(1000, 100)));
  const double voice = Call("audio_play_sound", {RValue_Real(snd), RValue_Real(1), RValue_Real(1)}).val;
  // Voice handles lie above 400000, which keeps them apart from small asset indices such as snd.
  // The later calls pass either kind.
  EXPECT_GT(voice, 400000);
  EXPECT_EQ(Call("audio_is_playing", {RValue_Real(voice)}).val, 1.0);
  EXPECT_EQ(Call("audio_exists", {RValue_Real(snd)}).val, 1.0);
  // Given a voice, the handler answers with the name of the asset it plays.
  RValue name = Call("audio_get_name", {RValue_Real(voice)});
  EXPECT_STREQ(name.GetString(), "snd");
  RValue_Free(&name);
  // With 0 as the last argument the new gain can be read back at once, without any mixing in
  // between.
  Call("audio_sound_gain", {RValue_Real(voice), RValue_Real(0.5), RValue_Real(0)});
  EXPECT_NEAR(Call("audio_sound_get_gain", {RValue_Real(voice)}).val, 0.5, 1e-6);
  Call("audio_stop_sound", {RValue_Real(voice)});
  EXPECT_EQ(Call("audio_is_playing", {RValue_Real(voice)}).val, 0.0);
  EXPECT_EQ(Call("audio_system", {}).val, 1.0);
  RValue text = Call("MCI_command", {RValue_Real(0)});
  EXPECT_STREQ(text.GetString(), "");
  // An empty string is still a string result and is freed like any other.
  RValue_Free(&text);
}

}  // namespace
