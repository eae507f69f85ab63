#include "game/asset_query.h"

#include "anim/anim_curve.h"
#include "anim/sequence.h"
#include "anim/timeline.h"
#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "gfx/shader.h"
#include "vm/script.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room_table.h"

namespace {

// One table searched by name: its type number and its finder (index or -1).
struct AssetTable {
  int type;
  int (*find)(const char* name);
};

// The search order: the first table that knows the name answers, so an
// object and a sprite of one name answer as the object.
const AssetTable kSearchOrder[] = {
    {0, [](const char* n) { return int(Object_FindByName(n)); }},
    {1, Sprite_Find},
    {2, [](const char* n) { return int(Sound_Find(n)); }},
    // Several engine sounds may share a name: the newest answers.
    {2, [](const char* n) { return int(Audio_FindAssetByName(n)); }},
    {4, Background_Find},
    {5, [](const char* n) { return int(Path_FindByName(n)); }},
    {7, Font_Find},
    {8, [](const char* n) { return int(TimeLine_FindByName(n)); }},
    // Scripts answer with their index plus 100000, the form scripts call.
    {6, [](const char* n) { return int(Script_FindAsset(n)); }},
    {3, [](const char* n) { return int(Room_FindByName(n)); }},
    {10, Shader_Find},
    {11, [](const char* n) { return int(Sequence_Find(n)); }},
    {12, [](const char* n) { return int(AnimCurve_Find(n)); }},
};

}  // namespace

int Asset_Find(const char* name, int* kind) {
  if (!name) return -1;
  for (const AssetTable& table : kSearchOrder) {
    const int index = table.find(name);
    if (index >= 0) {
      if (kind) *kind = table.type;
      return index;
    }
  }
  return -1;
}

const char* Asset_GetName(int index, int type) {
  switch (type) {
    case 0: return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case 1: return Sprite_Exists(index) ? Sprite_Name(index) : nullptr;
    case 2:
      // A game on the audio engine keeps its sounds there; the older table
      // is then empty.
      if (Audio_IsNewSystem()) return Audio_GetAssetName(index);
      return Sound_Exists(index) ? Sound_GetName(index) : nullptr;
    case 3: return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case 4: return Background_Exists(index) ? Background_Name(index) : nullptr;
    case 5: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case 6: return Script_Exists(index) ? Script_GetName(index) : nullptr;
    case 7: return Font_Exists(index) ? Font_Name(index) : nullptr;
    case 8: return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr;
    case 10: return Shader_GetName(index);
    case 11: return Sequence_GetName(index);
    case 12: return AnimCurve_GetName(index);
    default: return nullptr;
  }
}
