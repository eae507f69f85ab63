// The sound registrar: the legacy sound_* built-ins, the cd_* built-ins,
// MCI_command and the audio_* built-ins of the audio engine, registered in
// one fixed order; and the "audio_system_status" event of a game's start.
#include <cstring>

#include "audio/audio_buffer_sound.h"
#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_recording.h"
#include "audio/audio_sync_group.h"
#include "audio/cd_audio.h"
#include "audio/mci.h"
#include "audio/sound.h"
#include "base/console.h"
#include "data/async_requests.h"
#include "data/ds_tables.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "gfx/graphics_display.h"

namespace {

// The arguments a handler reads: those past the ones passed read as
// undefined (and the readers refuse them with their type error). Nine is the
// most any of these handlers reads.
struct Args {
  // The size follows audio_play_sound_at, which reads arguments 0 to 8. A new handler that reads
  // argument 9 needs a larger number here first.
  BuiltinArgs<9> values;
  Args(RValue* argv, int argc) : values(argv, argc) {}
  int32_t Int(int i) const { return KXGetInt32Sat(values, i); }
  // These readers raise the type errors, at the moment an argument is read. A handler that returns
  // before it reads an argument therefore never complains about it.
  double Real(int i) const { return KXGetReal(values, i); }
  float Float(int i) const { return KXGetFloat(values, i); }
  const char* Text(int i) const { return KXGetString(values, i); }
};

// Writes a handler's numeric answer. It shares its name with Args::Real: a bare Real(result, x)
// writes the result, while a.Real(i) reads an argument. Integers, floats and the 1 or 0 of a
// yes/no answer all widen to double on the way in.
void Real(RValue* result, double value) { Builtin_SetReal(result, value); }

// The legacy built-ins work only in games without the audio engine.
bool LegacyOff() { return Audio_IsOff() || Audio_IsNewSystem(); }

// The legacy sound of argument 0, or a script error.
CSound* LookUp(const Args& a) {
  // The error call does not stand in for a return: null still goes back to the caller, so every
  // caller must test the pointer before it uses the sound.
  CSound* s = Sound_Get(a.Int(0));
  if (!s) VM_Error("Sound does not exist.");
  return s;
}

}  // namespace

// Defines the handler F_Name with the signature Code_Function_Add receives. The two object
// parameters have no names, so no handler here can use the calling instances. The REGISTER macro
// at the end pastes the same F_ prefix, so the two have to change together.
#define BUILTIN(Name) void F_##Name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* argv)
// Declares the local `a` that the handler bodies read from. The cast and the maybe_unused mark
// keep handlers that give no result or take no arguments free of warnings. AUDIO_ARGS adds its
// early return after this, before an argument is read, so while audio is off a call with wrong
// argument types raises no type error and leaves the result untouched.
#define ARGS \
  (void)result; \
  [[maybe_unused]] const Args a(argv, argc)
// The audio_* built-ins return at once while audio is off.
#define AUDIO_ARGS \
  ARGS;            \
  if (Audio_IsOff()) return

// ---- legacy sounds ---------------------------------------------------------------------------

static void PlayLegacy(const Args& a, bool loop) {
  // This test comes before the lookup, so in a game that uses the audio engine, or with audio off,
  // a bad sound id passes silently instead of raising the script error.
  if (LegacyOff()) return;
  CSound* s = LookUp(a);
  if (!s) return;
  // The sample id is fetched once, so that the play and the volume call below are sure to address
  // the same slot.
  const int32_t slot = s->GetSampleId();
  Sound_Play(s->fileName, slot, loop);
  // The volume goes on after the play has been started on the slot. It comes from the sound's
  // record, so a value set earlier by sound_volume holds for this play too. The last argument is
  // the one sound_fade fills with its time.
  Sound_SetVolume(slot, s->volume, 1);
}

// Looks the sound up and reads `count` more arguments; nothing else.
static void ReadOnly(const Args& a, int count) {
  // The lookup still matters although nothing is played: it raises the script error for an id that
  // names no sound, and the arguments are then left unread.
  if (LegacyOff() || !LookUp(a)) return;
  // The values are dropped; reading them serves to raise the type error for a bad one. The count
  // leaves out argument 0, so it is one less than in the registration table: sound_effect_chorus
  // is registered with 8 arguments and passes 7 here.
  for (int i = 1; i <= count; ++i) a.Real(i);
}

BUILTIN(SoundPlay) {
  ARGS;
  PlayLegacy(a, false);
}
BUILTIN(SoundLoop) {
  ARGS;
  PlayLegacy(a, true);
}
// Stopping needs both the file name and the sample id from the record, the same pair that
// PlayLegacy started the sound with.
BUILTIN(SoundStop) {
  ARGS;
  if (LegacyOff()) return;
  if (CSound* s = LookUp(a)) Sound_Stop(s->fileName, s->GetSampleId());
}
BUILTIN(SoundStopAll) {
  ARGS;
  if (!LegacyOff()) Sound_StopAll();
}
// Uses Sound_Get directly instead of LookUp, so asking about a sound that does not exist answers 0
// and raises no script error. When the legacy system is off the result is not written at all.
BUILTIN(SoundIsplaying) {
  ARGS;
  if (LegacyOff()) return;
  CSound* s = Sound_Get(a.Int(0));
  // The && binds tighter than the ?:, so a null sound gives 0.0 before its file name or sample id
  // is touched.
  Real(result, s && Sound_IsPlaying(s->fileName, s->GetSampleId()) ? 1.0 : 0.0);
}
// The new volume is stored in the sound's record as well as applied to the slot. Without the
// store, the next sound_play would go back to the old value, since PlayLegacy reads it from the
// record.
BUILTIN(SoundVolume) {
  ARGS;
  if (LegacyOff()) return;
  CSound* s = LookUp(a);
  if (!s) return;
  s->volume = a.Real(1);
  Sound_SetVolume(s->GetSampleId(), s->volume, 1);
}
// Unlike sound_volume, this leaves the record's volume alone: the faded level applies to the slot
// now, and the next sound_play starts again at the stored volume. The sound is looked up first, so
// a bad id is reported before a bad argument type.
BUILTIN(SoundFade) {
  ARGS;
  if (LegacyOff()) return;
  if (CSound* s = LookUp(a)) Sound_SetVolume(s->GetSampleId(), a.Real(1), a.Int(2));
}
BUILTIN(SoundPan) {
  ARGS;
  ReadOnly(a, 1);
}
// Argument 0 is a number here and not a sound, so there is no lookup. The value is checked for its
// type and then dropped.
BUILTIN(SoundBackgroundTempo) {
  ARGS;
  if (!LegacyOff()) a.Real(0);
}
// Acts on the legacy system as a whole, so no sound is looked up and no record's volume changes.
BUILTIN(SoundGlobalVolume) {
  ARGS;
  if (!LegacyOff()) Sound_SetGlobalVolume(a.Float(0));
}
// The text is read for its type check alone; the directory is not kept anywhere, and later plays
// still use each sound's own file name.
BUILTIN(SoundSetSearchDirectory) {
  ARGS;
  if (!LegacyOff()) a.Text(0);
}
// This and the effect and 3d handlers that follow all go through ReadOnly: they check the sound
// and the argument types, change no sound, and leave the result untouched.
BUILTIN(SoundEffectSet) {
  ARGS;
  ReadOnly(a, 1);
}
BUILTIN(SoundEffectChorus) {
  ARGS;
  ReadOnly(a, 7);
}
BUILTIN(SoundEffectCompressor) {
  ARGS;
  ReadOnly(a, 6);
}
BUILTIN(SoundEffectEcho) {
  ARGS;
  ReadOnly(a, 5);
}
BUILTIN(SoundEffectFlanger) {
  ARGS;
  ReadOnly(a, 7);
}
BUILTIN(SoundEffectGargle) {
  ARGS;
  ReadOnly(a, 2);
}
BUILTIN(SoundEffectEqualizer) {
  ARGS;
  ReadOnly(a, 3);
}
BUILTIN(SoundEffectReverb) {
  ARGS;
  ReadOnly(a, 4);
}
BUILTIN(Sound3dSetSoundPosition) {
  ARGS;
  ReadOnly(a, 3);
}
BUILTIN(Sound3dSetSoundVelocity) {
  ARGS;
  ReadOnly(a, 3);
}
BUILTIN(Sound3dSetSoundDistance) {
  ARGS;
  ReadOnly(a, 2);
}
// Six values follow the sound, which makes the seven arguments of the registration table.
BUILTIN(Sound3dSetSoundCone) {
  ARGS;
  ReadOnly(a, 6);
}

// ---- CD and MCI -------------------------------------------------------------------------------

BUILTIN(CdInit) {
  // The cd_* handlers and MCI_command use plain ARGS and test neither LegacyOff nor Audio_IsOff.
  // They reach the CD and MCI modules whichever sound system the game uses, and with audio off as
  // well.
  ARGS;
  CD_Init();
}
BUILTIN(CdPresent) {
  ARGS;
  Real(result, CD_Present() ? 1 : 0);
}
BUILTIN(CdNumber) {
  ARGS;
  Real(result, CD_Number());
}
BUILTIN(CdPlaying) {
  ARGS;
  Real(result, CD_Playing() ? 1 : 0);
}
BUILTIN(CdPaused) {
  ARGS;
  Real(result, CD_Paused() ? 1 : 0);
}
BUILTIN(CdTrack) {
  ARGS;
  Real(result, CD_Track());
}
BUILTIN(CdLength) {
  ARGS;
  Real(result, CD_Length());
}
BUILTIN(CdTrackLength) {
  // The track number goes on as the script gave it, with no range check at this level.
  ARGS;
  Real(result, CD_TrackLength(a.Int(0)));
}
BUILTIN(CdPosition) {
  ARGS;
  Real(result, CD_Position());
}
BUILTIN(CdTrackPosition) {
  ARGS;
  Real(result, CD_TrackPosition());
}
// Both arguments are passed on as read, with no check here of the one against the other.
BUILTIN(CdPlay) {
  ARGS;
  CD_Play(a.Int(0), a.Int(1));
}
BUILTIN(CdStop) {
  ARGS;
  CD_Stop();
}
BUILTIN(CdPause) {
  ARGS;
  CD_Pause();
}
BUILTIN(CdResume) {
  ARGS;
  CD_Resume();
}
BUILTIN(CdSetPosition) {
  ARGS;
  CD_SetPosition(a.Int(0));
}
BUILTIN(CdSetTrackPosition) {
  ARGS;
  CD_SetTrackPosition(a.Int(0));
}
BUILTIN(CdOpenDoor) {
  ARGS;
  CD_OpenDoor();
}
BUILTIN(CdCloseDoor) {
  ARGS;
  CD_CloseDoor();
}
BUILTIN(MCICommand) {
  ARGS;
  // The buffer's size goes along with it in the call below, so the length can be changed here
  // alone.
  char reply[256];
  // The built-in gives the reply alone: a command that fails leaves it
  // empty (it is cleared first), and its error code is not the result.
  (void)MCI_SendString(a.Text(0), reply, sizeof reply);
  result->SetString(reply);
}

// ---- listener and emitters ------------------------------------------------------------------------

BUILTIN(AudioListenerPosition) {
  AUDIO_ARGS;
  // The older listener built-ins have no index argument and work on listener 0. Their
  // audio_listener_set_* counterparts take the index as argument 0, which moves the coordinates up
  // by one.
  Audio_SetListenerPosition(0, float(a.Real(0)), float(a.Real(1)), float(a.Real(2)));
}
BUILTIN(AudioListenerVelocity) {
  AUDIO_ARGS;
  Audio_SetListenerVelocity(0, float(a.Real(0)), float(a.Real(1)), float(a.Real(2)));
}
BUILTIN(AudioListenerOrientation) {
  AUDIO_ARGS;
  // Arguments 0 to 2 are the direction the listener looks in and 3 to 5 its up vector. The order
  // matters, because all six are plain floats and the compiler would not notice a swap.
  Audio_SetListenerOrientation(0, float(a.Real(0)), float(a.Real(1)), float(a.Real(2)), float(a.Real(3)),
                               float(a.Real(4)), float(a.Real(5)));
}
// Argument 0 is the emitter id, so the coordinates are arguments 1 to 3. The engine stores
// positions as floats, hence the narrowing from the script's doubles.
BUILTIN(AudioEmitterPosition) {
  AUDIO_ARGS;
  Audio_EmitterSetPosition(a.Int(0), float(a.Real(1)), float(a.Real(2)), float(a.Real(3)));
}
BUILTIN(AudioEmitterVelocity) {
  AUDIO_ARGS;
  Audio_EmitterSetVelocity(a.Int(0), float(a.Real(1)), float(a.Real(2)), float(a.Real(3)));
}
// Answers 1 for the audio engine and 0 for the legacy system. With audio off the handler returns
// first, so neither number is written.
BUILTIN(AudioSystem) {
  AUDIO_ARGS;
  Real(result, Audio_IsNewSystem() ? 1 : 0);
}
// The id given back is what the other audio_emitter_* built-ins and audio_play_sound_on expect as
// their argument 0.
BUILTIN(AudioEmitterCreate) {
  AUDIO_ARGS;
  Real(result, Audio_CreateEmitter());
}
BUILTIN(AudioEmitterFree) {
  AUDIO_ARGS;
  Audio_FreeEmitter(a.Int(0));
}

// ---- sounds and voices ---------------------------------------------------------------------------------

BUILTIN(AudioPlaySound) {
  AUDIO_ARGS;
  // The answer is the new voice id, or -1 when the voice could not start. The script passes
  // priority before loop here; the two sibling built-ins below take loop first. C++ leaves open in
  // which order these arguments are read, so with several of a wrong type it is not fixed which
  // one is reported first.
  Real(result, Audio_PlaySound(a.Int(0), a.Real(1), a.Int(2)));
}
// Argument 0 is the emitter and argument 1 the sound, followed by loop and then priority. In
// audio_play_sound those last two are the other way round.
BUILTIN(AudioPlaySoundOn) {
  AUDIO_ARGS;
  Real(result, Audio_PlaySoundOn(a.Int(0), a.Int(1), a.Int(2), a.Real(3)));
}
// Arguments 1 to 3 are the position, 4 to 6 the falloff reference distance, maximum distance and
// factor, 7 is loop and 8 the priority. This is the longest argument list in the table, with nine
// entries.
BUILTIN(AudioPlaySoundAt) {
  AUDIO_ARGS;
  Real(result, Audio_PlaySoundAt(a.Int(0), a.Real(1), a.Real(2), a.Real(3), a.Real(4), a.Real(5), a.Real(6),
                                 a.Int(7), a.Real(8)));
}
BUILTIN(AudioFalloffSetModel) {
  AUDIO_ARGS;
  Audio_SetFalloffModel(a.Int(0));
}
// The id is passed on without being sorted into sound or voice here; the engine tells them apart
// by the number ranges listed in audio_engine.h, where 400000 and above are voice ids.
BUILTIN(AudioStopSound) {
  AUDIO_ARGS;
  Audio_StopSound(a.Int(0));
}
BUILTIN(AudioPauseSound) {
  AUDIO_ARGS;
  Audio_PauseSound(a.Int(0));
}
BUILTIN(AudioResumeSound) {
  AUDIO_ARGS;
  Audio_ResumeSound(a.Int(0));
}
BUILTIN(AudioPauseAll) {
  AUDIO_ARGS;
  Audio_PauseAll();
}
BUILTIN(AudioResumeAll) {
  AUDIO_ARGS;
  Audio_ResumeAll();
}
BUILTIN(AudioIsPlaying) {
  AUDIO_ARGS;
  Real(result, Audio_IsPlaying(a.Int(0)) ? 1 : 0);
}
BUILTIN(AudioIsPaused) {
  AUDIO_ARGS;
  Real(result, Audio_IsPaused(a.Int(0)) ? 1 : 0);
}
BUILTIN(AudioExists) {
  AUDIO_ARGS;
  Real(result, Audio_Exists(a.Int(0)) ? 1 : 0);
}
// Uses ARGS and not AUDIO_ARGS, so it answers 1 in every case, even while audio is off.
BUILTIN(AudioSystemIsAvailable) {
  ARGS;
  Real(result, 1);
}
// Makes the same lookup as audio_exists but without the early return. With audio off audio_exists
// leaves its result untouched, while this one still writes an answer.
BUILTIN(AudioSoundIsPlayable) {
  ARGS;
  Real(result, Audio_Exists(a.Int(0)) ? 1 : 0);
}
// Sets the gain of listener 0; audio_set_master_gain does the same with the listener index as an
// extra first argument.
BUILTIN(AudioMasterGain) {
  AUDIO_ARGS;
  Audio_SetMasterGain(0, float(a.Real(0)));
}
BUILTIN(AudioEmitterExists) {
  AUDIO_ARGS;
  Real(result, Audio_EmitterExists(a.Int(0)) ? 1 : 0);
}
BUILTIN(AudioGetType) {
  AUDIO_ARGS;
  Real(result, Audio_GetType(a.Int(0)));
}
BUILTIN(AudioEmitterGain) {
  AUDIO_ARGS;
  Audio_EmitterSetGain(a.Int(0), float(a.Real(1)));
}
BUILTIN(AudioEmitterPitch) {
  AUDIO_ARGS;
  Audio_EmitterSetPitch(a.Int(0), float(a.Real(1)));
}
BUILTIN(AudioEmitterFalloff) {
  AUDIO_ARGS;
  Audio_EmitterSetFalloff(a.Int(0), float(a.Real(1)), float(a.Real(2)), float(a.Real(3)));
}
// The count is not clamped here. The most a script may ask for is kAudioMaxSources, 256.
BUILTIN(AudioChannelNum) {
  AUDIO_ARGS;
  Audio_SetChannelCount(a.Int(0));
}

// The older music interface: gone, each call says so.
#define DEPRECATED_MUSIC(Name, text)                                \
  BUILTIN(Name) {                                                   \
    AUDIO_ARGS;                                                     \
    ErrorConsole->Output(text " :: deprecated function\n");         \
  }
// The text must be a string literal, because the macro joins it to the rest of the message at
// compile time. The handlers read no arguments and write no result, so even audio_music_is_playing
// gives no answer of its own.
DEPRECATED_MUSIC(AudioPlayMusic, "audio_play_music")
DEPRECATED_MUSIC(AudioStopMusic, "audio_stop_music")
DEPRECATED_MUSIC(AudioPauseMusic, "audio_pause_music")
DEPRECATED_MUSIC(AudioResumeMusic, "audio_resume_music")
DEPRECATED_MUSIC(AudioMusicGain, "audio_music_gain")
DEPRECATED_MUSIC(AudioMusicIsPlaying, "audio_music_is_playing")
#undef DEPRECATED_MUSIC

BUILTIN(AudioSoundGain) {
  AUDIO_ARGS;
  // Argument 2 is the time in milliseconds over which the gain moves to the value of argument 1.
  Audio_SetSoundGain(a.Int(0), a.Float(1), a.Int(2));
}
BUILTIN(AudioSoundPitch) {
  AUDIO_ARGS;
  Audio_SetPitch(a.Int(0), a.Float(1));
}
// The false is the `hard` flag: a script's stop is the soft kind, which a voice follows with its
// `stopping` countdown.
BUILTIN(AudioStopAll) {
  AUDIO_ARGS;
  Audio_StopAll(false);
}
BUILTIN(AudioSoundLength) {
  AUDIO_ARGS;
  Real(result, Audio_GetSoundLength(a.Int(0)));
}
BUILTIN(AudioEmitterGetGain) {
  AUDIO_ARGS;
  Real(result, Audio_EmitterGetGain(a.Int(0)));
}
BUILTIN(AudioEmitterGetPitch) {
  AUDIO_ARGS;
  Real(result, Audio_EmitterGetPitch(a.Int(0)));
}

// Serves the six audio_emitter_get_x to audio_emitter_get_vz built-ins. The engine hands out whole
// vectors, so all three numbers are fetched and one is picked. `component` must be 0 for x, 1 for
// y or 2 for z: audio_emitter_get_vy passes true and 1, which reads the velocity and answers v[1].
static void EmitterComponent(RValue* result, const Args& a, bool velocity, int component) {
  float v[3];
  if (velocity)
    Audio_EmitterGetVelocity(a.Int(0), &v[0], &v[1], &v[2]);
  else
    Audio_EmitterGetPosition(a.Int(0), &v[0], &v[1], &v[2]);
  Real(result, v[component]);
}
BUILTIN(AudioEmitterGetX) {
  AUDIO_ARGS;
  EmitterComponent(result, a, false, 0);
}
BUILTIN(AudioEmitterGetY) {
  AUDIO_ARGS;
  EmitterComponent(result, a, false, 1);
}
BUILTIN(AudioEmitterGetZ) {
  AUDIO_ARGS;
  EmitterComponent(result, a, false, 2);
}
BUILTIN(AudioEmitterGetVx) {
  AUDIO_ARGS;
  EmitterComponent(result, a, true, 0);
}
BUILTIN(AudioEmitterGetVy) {
  AUDIO_ARGS;
  EmitterComponent(result, a, true, 1);
}
BUILTIN(AudioEmitterGetVz) {
  AUDIO_ARGS;
  EmitterComponent(result, a, true, 2);
}
// Argument 0 is the listener index, and the coordinates follow as arguments 1 to 3.
BUILTIN(AudioListenerSetPosition) {
  AUDIO_ARGS;
  Audio_SetListenerPosition(a.Int(0), float(a.Real(1)), float(a.Real(2)), float(a.Real(3)));
}
BUILTIN(AudioListenerSetVelocity) {
  AUDIO_ARGS;
  Audio_SetListenerVelocity(a.Int(0), float(a.Real(1)), float(a.Real(2)), float(a.Real(3)));
}
// With the index in front, the look direction is arguments 1 to 3 and the up vector 4 to 6, seven
// in all.
BUILTIN(AudioListenerSetOrientation) {
  AUDIO_ARGS;
  Audio_SetListenerOrientation(a.Int(0), float(a.Real(1)), float(a.Real(2)), float(a.Real(3)), float(a.Real(4)),
                               float(a.Real(5)), float(a.Real(6)));
}
BUILTIN(AudioListenerGetData) {
  AUDIO_ARGS;
  Real(result, Audio_GetListenerData(a.Int(0)));
}
BUILTIN(AudioSetMasterGain) {
  AUDIO_ARGS;
  Audio_SetMasterGain(a.Int(0), float(a.Real(1)));
}
BUILTIN(AudioGetMasterGain) {
  AUDIO_ARGS;
  Real(result, Audio_GetMasterGain(a.Int(0)));
}
BUILTIN(AudioSoundGetGain) {
  AUDIO_ARGS;
  Real(result, Audio_GetGain(a.Int(0)));
}
BUILTIN(AudioSoundGetPitch) {
  AUDIO_ARGS;
  Real(result, Audio_GetPitch(a.Int(0)));
}
// An id without a sound gives "<undefined>". With audio off not even that is written, as the
// handler has returned by then.
BUILTIN(AudioGetName) {
  AUDIO_ARGS;
  result->SetString(Audio_GetName(a.Int(0)));
}
// The position is in seconds, unlike the fade times of the gain built-ins, which are in
// milliseconds.
BUILTIN(AudioSoundSetTrackPosition) {
  AUDIO_ARGS;
  Audio_SetTrackPos(a.Int(0), a.Float(1));
}
BUILTIN(AudioSoundGetTrackPosition) {
  AUDIO_ARGS;
  Real(result, Audio_GetTrackPos(a.Int(0)));
}

// ---- groups ---------------------------------------------------------------------------------------------

BUILTIN(AudioGroupLoad) {
  AUDIO_ARGS;
  // The group calls answer with a bool, turned into 1 or 0 because scripts receive it as a number.
  Real(result, g_AudioGroups.Load(a.Int(0)) ? 1 : 0);
}
BUILTIN(AudioGroupUnload) {
  AUDIO_ARGS;
  Real(result, g_AudioGroups.Unload(a.Int(0)) ? 1 : 0);
}
BUILTIN(AudioGroupIsLoaded) {
  AUDIO_ARGS;
  Real(result, g_AudioGroups.IsLoaded(a.Int(0)) ? 1 : 0);
}
BUILTIN(AudioGroupLoadProgress) {
  AUDIO_ARGS;
  Real(result, g_AudioGroups.GetProgress(a.Int(0)));
}
BUILTIN(AudioGroupName) {
  AUDIO_ARGS;
  result->SetString(g_AudioGroups.GetName(a.Int(0)));
}
// Stopping and setting the gain go to the engine's own functions and not to g_AudioGroups, which
// the other group built-ins use for loading, state and names.
BUILTIN(AudioGroupStopAll) {
  AUDIO_ARGS;
  Audio_StopGroup(a.Int(0));
}
BUILTIN(AudioGroupSetGain) {
  AUDIO_ARGS;
  Audio_SetGroupGain(a.Int(0), a.Float(1), a.Int(2));
}

// ---- buffer sounds, queues, recording ------------------------------------------------------------------

BUILTIN(AudioCreateBufferSound) {
  AUDIO_ARGS;
  // All six arguments are read as integers and passed on in script order. The ids of buffer sounds
  // start at 100000, so they cannot be mistaken for sound assets.
  Real(result, Audio_CreateBufferSound(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Int(5)));
}
BUILTIN(AudioFreeBufferSound) {
  AUDIO_ARGS;
  Real(result, Audio_FreeBufferSound(a.Int(0)));
}
// Play queues get ids from 200000 up, a range apart from buffer sounds and streams.
BUILTIN(AudioCreatePlayQueue) {
  AUDIO_ARGS;
  Real(result, Audio_CreatePlayQueue(a.Int(0), a.Int(1), a.Int(2)));
}
BUILTIN(AudioFreePlayQueue) {
  AUDIO_ARGS;
  Real(result, Audio_FreePlayQueue(a.Int(0)));
}
BUILTIN(AudioQueueSound) {
  AUDIO_ARGS;
  Real(result, Audio_QueueSound(a.Int(0), a.Int(1), a.Int(2), a.Int(3)));
}
BUILTIN(AudioStartRecording) {
  AUDIO_ARGS;
  Real(result, Audio_StartRecording(a.Int(0)));
}
// Plain ARGS: this call goes through and writes its result even with audio off, while
// audio_start_recording returns early then.
BUILTIN(AudioStopRecording) {
  ARGS;
  Real(result, Audio_StopRecording(a.Int(0)));
}
BUILTIN(AudioGetRecorderCount) {
  AUDIO_ARGS;
  Real(result, Audio_GetRecorderCount());
}
BUILTIN(AudioGetRecorderInfo) {
  AUDIO_ARGS;
  Real(result, Audio_GetRecorderInfo(a.Int(0)));
}

// ---- listener masks ---------------------------------------------------------------------------------------

BUILTIN(AudioSoundGetListenerMask) {
  AUDIO_ARGS;
  Real(result, Audio_GetVoiceListenerMask(a.Int(0)));
}
BUILTIN(AudioSoundSetListenerMask) {
  // The id is meant for a playing instance: the mask is kept per voice, not per sound. Emitters
  // have their own mask and their own pair of built-ins.
  AUDIO_ARGS;
  Audio_SetVoiceListenerMask(a.Int(0), a.Int(1));
}
BUILTIN(AudioEmitterGetListenerMask) {
  AUDIO_ARGS;
  Real(result, Audio_EmitterGetListenerMask(a.Int(0)));
}
BUILTIN(AudioEmitterSetListenerMask) {
  AUDIO_ARGS;
  Audio_EmitterSetListenerMask(a.Int(0), a.Int(1));
}
BUILTIN(AudioGetListenerMask) {
  AUDIO_ARGS;
  Real(result, Audio_GetListenerMask());
}
BUILTIN(AudioSetListenerMask) {
  AUDIO_ARGS;
  Audio_SetListenerMask(a.Int(0));
}
BUILTIN(AudioGetListenerInfo) {
  AUDIO_ARGS;
  Real(result, Audio_GetListenerInfo(a.Int(0)));
}
BUILTIN(AudioGetListenerCount) {
  AUDIO_ARGS;
  Real(result, Audio_GetListenerCount());
}

// ---- sync groups and streams ---------------------------------------------------------------------------------

BUILTIN(AudioCreateSyncGroup) {
  AUDIO_ARGS;
  // A positive number gives true; 0 and negative numbers give false. A plain conversion to bool
  // would turn -1 into true.
  Real(result, Audio_CreateSyncGroup(a.Int(0) > 0));
}
BUILTIN(AudioDestroySyncGroup) {
  AUDIO_ARGS;
  Audio_DestroySyncGroup(a.Int(0));
}
BUILTIN(AudioPlayInSyncGroup) {
  AUDIO_ARGS;
  Real(result, Audio_PlayInSyncGroup(a.Int(0), a.Int(1)));
}
BUILTIN(AudioStartSyncGroup) {
  AUDIO_ARGS;
  Audio_StartSyncGroup(a.Int(0));
}
BUILTIN(AudioPauseSyncGroup) {
  AUDIO_ARGS;
  Audio_PauseSyncGroup(a.Int(0));
}
BUILTIN(AudioResumeSyncGroup) {
  AUDIO_ARGS;
  Audio_ResumeSyncGroup(a.Int(0));
}
BUILTIN(AudioStopSyncGroup) {
  AUDIO_ARGS;
  Audio_StopSyncGroup(a.Int(0));
}
BUILTIN(AudioSyncGroupGetTrackPos) {
  AUDIO_ARGS;
  Real(result, Audio_SyncGroupGetTrackPos(a.Int(0)));
}
BUILTIN(AudioSyncGroupDebug) {
  AUDIO_ARGS;
  // Read once, because the value both selects the group and decides the overlay flag.
  const int32_t group = a.Int(0);
  Audio_SetSyncGroupDebug(group);
  // This assigns the whole flag word and does not merge into it. Group 3 leaves exactly 32, which
  // drops the 16 that audio_debug may have set, and group -1 clears everything.
  Graphics_OverlayFlags() = group == -1 ? 0 : 32;
}
BUILTIN(AudioSyncGroupIsPlaying) {
  AUDIO_ARGS;
  Real(result, Audio_SyncGroupIsPlaying(a.Int(0)) ? 1 : 0);
}
BUILTIN(AudioCreateStream) {
  AUDIO_ARGS;
  // The argument is text, the file to stream, and the answer is an id from the stream range that
  // starts at 300000.
  Real(result, Audio_CreateStream(a.Text(0)));
}
BUILTIN(AudioDestroyStream) {
  AUDIO_ARGS;
  Real(result, Audio_DestroyStream(a.Int(0)));
}
BUILTIN(AudioDebug) {
  AUDIO_ARGS;
  // As in audio_sync_group_debug the whole word is replaced: 1 leaves 16 alone set, and 0 or a
  // negative number clears the other overlay's 32 too.
  Graphics_OverlayFlags() = a.Int(0) > 0 ? 16 : 0;
}

#undef AUDIO_ARGS
#undef ARGS
#undef BUILTIN

// The registration order and argument counts.
#define SOUND_FUNCTIONS(X)                                                                                      \
  X("sound_play", SoundPlay, 1) X("sound_loop", SoundLoop, 1) X("sound_stop", SoundStop, 1)                    \
  X("sound_stop_all", SoundStopAll, 0) X("sound_isplaying", SoundIsplaying, 1)                                  \
  X("sound_volume", SoundVolume, 2) X("sound_fade", SoundFade, 3) X("sound_pan", SoundPan, 2)                  \
  X("sound_background_tempo", SoundBackgroundTempo, 1) X("sound_global_volume", SoundGlobalVolume, 1)           \
  X("sound_set_search_directory", SoundSetSearchDirectory, 1) X("sound_effect_set", SoundEffectSet, 2)          \
  X("sound_effect_chorus", SoundEffectChorus, 8) X("sound_effect_compressor", SoundEffectCompressor, 7)         \
  X("sound_effect_echo", SoundEffectEcho, 6) X("sound_effect_flanger", SoundEffectFlanger, 8)                   \
  X("sound_effect_gargle", SoundEffectGargle, 3) X("sound_effect_equalizer", SoundEffectEqualizer, 4)           \
  X("sound_effect_reverb", SoundEffectReverb, 5) X("sound_3d_set_sound_position", Sound3dSetSoundPosition, 4)   \
  X("sound_3d_set_sound_velocity", Sound3dSetSoundVelocity, 4)                                                  \
  X("sound_3d_set_sound_distance", Sound3dSetSoundDistance, 3)                                                  \
  X("sound_3d_set_sound_cone", Sound3dSetSoundCone, 7) X("cd_init", CdInit, 0) X("cd_present", CdPresent, 0)    \
  X("cd_number", CdNumber, 0) X("cd_playing", CdPlaying, 0) X("cd_paused", CdPaused, 0)                         \
  X("cd_track", CdTrack, 0) X("cd_length", CdLength, 0) X("cd_track_length", CdTrackLength, 1)                  \
  X("cd_position", CdPosition, 0) X("cd_track_position", CdTrackPosition, 0) X("cd_play", CdPlay, 2)            \
  X("cd_stop", CdStop, 0) X("cd_pause", CdPause, 0) X("cd_resume", CdResume, 0)                                 \
  X("cd_set_position", CdSetPosition, 1) X("cd_set_track_position", CdSetTrackPosition, 1)                      \
  X("cd_open_door", CdOpenDoor, 0) X("cd_close_door", CdCloseDoor, 0) X("MCI_command", MCICommand, 1)           \
  X("audio_listener_position", AudioListenerPosition, 3) X("audio_listener_velocity", AudioListenerVelocity, 3) \
  X("audio_listener_orientation", AudioListenerOrientation, 6)                                                  \
  X("audio_emitter_position", AudioEmitterPosition, 4) X("audio_emitter_velocity", AudioEmitterVelocity, 4)     \
  X("audio_system", AudioSystem, 0) X("audio_emitter_create", AudioEmitterCreate, 0)                            \
  X("audio_emitter_free", AudioEmitterFree, 1) X("audio_play_sound", AudioPlaySound, 3)                         \
  X("audio_play_sound_on", AudioPlaySoundOn, 4) X("audio_play_sound_at", AudioPlaySoundAt, 9)                   \
  X("audio_falloff_set_model", AudioFalloffSetModel, 1) X("audio_stop_sound", AudioStopSound, 1)                \
  X("audio_pause_sound", AudioPauseSound, 1) X("audio_resume_sound", AudioResumeSound, 1)                       \
  X("audio_pause_all", AudioPauseAll, 0) X("audio_resume_all", AudioResumeAll, 0)                               \
  X("audio_is_playing", AudioIsPlaying, 1) X("audio_is_paused", AudioIsPaused, 1)                               \
  X("audio_exists", AudioExists, 1) X("audio_system_is_available", AudioSystemIsAvailable, 0)                   \
  X("audio_sound_is_playable", AudioSoundIsPlayable, 1) X("audio_master_gain", AudioMasterGain, 1)              \
  X("audio_emitter_exists", AudioEmitterExists, 1) X("audio_get_type", AudioGetType, 1)                         \
  X("audio_emitter_gain", AudioEmitterGain, 2) X("audio_emitter_pitch", AudioEmitterPitch, 2)                   \
  X("audio_emitter_falloff", AudioEmitterFalloff, 4) X("audio_channel_num", AudioChannelNum, 1)                 \
  X("audio_play_music", AudioPlayMusic, 2) X("audio_stop_music", AudioStopMusic, 0)                             \
  X("audio_pause_music", AudioPauseMusic, 0) X("audio_resume_music", AudioResumeMusic, 0)                       \
  X("audio_music_is_playing", AudioMusicIsPlaying, 0) X("audio_music_gain", AudioMusicGain, 2)                  \
  X("audio_sound_gain", AudioSoundGain, 3) X("audio_sound_pitch", AudioSoundPitch, 2)                           \
  X("audio_stop_all", AudioStopAll, 0) X("audio_sound_length", AudioSoundLength, 1)                             \
  X("audio_emitter_get_gain", AudioEmitterGetGain, 1) X("audio_emitter_get_pitch", AudioEmitterGetPitch, 1)     \
  X("audio_emitter_get_x", AudioEmitterGetX, 1) X("audio_emitter_get_y", AudioEmitterGetY, 1)                   \
  X("audio_emitter_get_z", AudioEmitterGetZ, 1) X("audio_emitter_get_vx", AudioEmitterGetVx, 1)                 \
  X("audio_emitter_get_vy", AudioEmitterGetVy, 1) X("audio_emitter_get_vz", AudioEmitterGetVz, 1)               \
  X("audio_listener_set_position", AudioListenerSetPosition, 4)                                                 \
  X("audio_listener_set_velocity", AudioListenerSetVelocity, 4)                                                 \
  X("audio_listener_set_orientation", AudioListenerSetOrientation, 7)                                           \
  X("audio_listener_get_data", AudioListenerGetData, 1) X("audio_set_master_gain", AudioSetMasterGain, 2)       \
  X("audio_get_master_gain", AudioGetMasterGain, 1) X("audio_sound_get_gain", AudioSoundGetGain, 1)             \
  X("audio_sound_get_pitch", AudioSoundGetPitch, 1) X("audio_get_name", AudioGetName, 1)                        \
  X("audio_sound_set_track_position", AudioSoundSetTrackPosition, 2)                                            \
  X("audio_sound_get_track_position", AudioSoundGetTrackPosition, 1)                                            \
  X("audio_group_load", AudioGroupLoad, 1) X("audio_group_unload", AudioGroupUnload, 1)                         \
  X("audio_group_is_loaded", AudioGroupIsLoaded, 1) X("audio_group_load_progress", AudioGroupLoadProgress, 1)   \
  X("audio_group_name", AudioGroupName, 1) X("audio_group_stop_all", AudioGroupStopAll, 1)                      \
  X("audio_group_set_gain", AudioGroupSetGain, 3) X("audio_create_buffer_sound", AudioCreateBufferSound, 6)     \
  X("audio_free_buffer_sound", AudioFreeBufferSound, 1) X("audio_create_play_queue", AudioCreatePlayQueue, 3)   \
  X("audio_free_play_queue", AudioFreePlayQueue, 0) X("audio_queue_sound", AudioQueueSound, 4)                  \
  X("audio_start_recording", AudioStartRecording, 1) X("audio_stop_recording", AudioStopRecording, 1)           \
  X("audio_get_recorder_count", AudioGetRecorderCount, 0)                                                       \
  X("audio_get_recorder_info", AudioGetRecorderInfo, 1)                                                         \
  X("audio_sound_get_listener_mask", AudioSoundGetListenerMask, 1)                                              \
  X("audio_sound_set_listener_mask", AudioSoundSetListenerMask, 2)                                              \
  X("audio_emitter_get_listener_mask", AudioEmitterGetListenerMask, 1)                                          \
  X("audio_emitter_set_listener_mask", AudioEmitterSetListenerMask, 2)                                          \
  X("audio_get_listener_mask", AudioGetListenerMask, 0) X("audio_set_listener_mask", AudioSetListenerMask, 1)   \
  X("audio_get_listener_info", AudioGetListenerInfo, 0) X("audio_get_listener_count", AudioGetListenerCount, 0) \
  X("audio_create_sync_group", AudioCreateSyncGroup, 1) X("audio_destroy_sync_group", AudioDestroySyncGroup, 1) \
  X("audio_play_in_sync_group", AudioPlayInSyncGroup, 4) X("audio_start_sync_group", AudioStartSyncGroup, 1)    \
  X("audio_pause_sync_group", AudioPauseSyncGroup, 1) X("audio_resume_sync_group", AudioResumeSyncGroup, 1)     \
  X("audio_stop_sync_group", AudioStopSyncGroup, 1)                                                             \
  X("audio_sync_group_get_track_pos", AudioSyncGroupGetTrackPos, 1)                                             \
  X("audio_sync_group_debug", AudioSyncGroupDebug, 1)                                                           \
  X("audio_sync_group_is_playing", AudioSyncGroupIsPlaying, 1) X("audio_create_stream", AudioCreateStream, 1)   \
  X("audio_destroy_stream", AudioDestroyStream, 1) X("audio_debug", AudioDebug, 1)

// Walks the table once, top to bottom, so the order of its entries is the order of registration. A
// new built-in needs a BUILTIN handler above and an entry in the table; an entry without a handler
// does not compile.
void InitSoundFunctions() {
// The first entry becomes Code_Function_Add("sound_play", F_SoundPlay, 1). The semicolon belongs
// to the macro because the table's entries stand side by side with nothing between them.
#define REGISTER(name, handler, count) Code_Function_Add(name, F_##handler, count);
  SOUND_FUNCTIONS(REGISTER)
#undef REGISTER
}

void Audio_PostSystemStatus() {
  // The 2 counts the entries that follow, each made of a key, a number and a text, and must be
  // changed along with them. The map ends up with event_type "audio_system_status" and status
  // "available".
  const int32_t map = DS_MapCreateFromPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
  // Nothing is tested before the post, so the event reports "available" with audio off as well, in
  // line with audio_system_is_available.
  LoadSave_PostAsyncEvent(map, ASYNC_EVENT_SYSTEM);
}

// No flag is tested here, so the quit is called whichever sound system the game has used.
void Audio_Finish() { Sound_Quit(); }
