// The sound resource built-ins. Sounds of a game on the audio engine live
// there and the older table is empty: names and existence are then asked of
// the engine, and the rows that add, replace, delete, discard or restore an
// older sound do nothing and answer 0.
#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "value/script_error.h"

namespace {

// The older table's sound of the first argument, or null.
CSound* OlderSound(RValue* args) { return Sound_Get(KXGetInt32Sat(args, 0)); }

RESOURCE_HANDLER(F_SoundGetName) {
  BuiltinArgs<1> a(args, argc);
  const int32_t sound = KXGetInt32Sat(a, 0);
  Resource_SetString(result, Audio_IsNewSystem() ? Audio_GetName(sound) : Sound_GetName(sound));
}

RESOURCE_HANDLER(F_SoundExists) {
  BuiltinArgs<1> a(args, argc);
  const int32_t sound = KXGetInt32Sat(a, 0);
  Resource_SetReal(result, (Audio_IsNewSystem() ? Audio_Exists(sound) : Sound_Exists(sound)) ? 1 : 0);
}

RESOURCE_HANDLER(F_SoundGetKind) {
  BuiltinArgs<1> a(args, argc);
  const CSound* s = OlderSound(a);
  Resource_SetReal(result, s ? s->kind : -1);
}

RESOURCE_HANDLER(F_SoundGetPreload) {
  BuiltinArgs<1> a(args, argc);
  const CSound* s = OlderSound(a);
  Resource_SetReal(result, s && s->preload ? 1 : 0);
}

RESOURCE_HANDLER(F_SoundDiscard) {
  BuiltinArgs<1> a(args, argc);
  if (Audio_IsNewSystem()) return;
  if (CSound* s = OlderSound(a)) s->FreeSample();
}

RESOURCE_HANDLER(F_SoundRestore) {
  BuiltinArgs<1> a(args, argc);
  if (Audio_IsNewSystem()) return;
  if (CSound* s = OlderSound(a)) s->LoadSample();
}

RESOURCE_HANDLER(F_SoundAdd) {
  BuiltinArgs<3> a(args, argc);
  if (Audio_IsNewSystem()) return;
  Resource_SetReal(result, Sound_Add(KXGetString(a, 0), KXGetInt32Sat(a, 1), KXGetBool(a, 2)));
}

RESOURCE_HANDLER(F_SoundReplace) {
  BuiltinArgs<4> a(args, argc);
  if (Audio_IsNewSystem()) return;
  const int32_t sound = KXGetInt32Sat(a, 0);
  Resource_SetReal(result, 0);
  if (Sound_Exists(sound))
    Resource_SetReal(result, Sound_Replace(sound, KXGetString(a, 1), KXGetInt32Sat(a, 2), KXGetBool(a, 3)) ? 1 : 0);
}

RESOURCE_HANDLER(F_SoundDelete) {
  BuiltinArgs<1> a(args, argc);
  if (Audio_IsNewSystem()) return;
  const int32_t sound = KXGetInt32Sat(a, 0);
  Resource_SetReal(result, 0);
  if (!Sound_Exists(sound)) {
    VM_Error("Trying to delete non-existing sound.");
    return;
  }
  Resource_SetReal(result, Sound_Delete(sound) ? 1 : 0);
}

constexpr auto Always = ResourceVariant::Always;

const ResourceFunction kSoundFunctions[] = {
    {"sound_name", F_SoundGetName, 1, Always},
    {"sound_get_name", F_SoundGetName, 1, Always},
    {"sound_exists", F_SoundExists, 1, Always},
    {"sound_get_kind", F_SoundGetKind, 1, Always},
    {"sound_get_preload", F_SoundGetPreload, 1, Always},
    {"sound_discard", F_SoundDiscard, 1, Always},
    {"sound_restore", F_SoundRestore, 1, Always},
    {"sound_add", F_SoundAdd, 3, Always},
    {"sound_replace", F_SoundReplace, 4, Always},
    {"sound_delete", F_SoundDelete, 1, Always},
    {"audio_delete", F_SoundDelete, 1, Always},
};

}  // namespace

void Resource_RegisterSoundFunctions() { Resource_Register(kSoundFunctions); }
