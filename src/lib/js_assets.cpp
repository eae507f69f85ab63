// The asset-name object of the script object model: "resource" maps every
// asset name of the game to its index.
#include "lib/js_assets.h"

#include "anim/timeline.h"
#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "assets/background.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "gfx/shader.h"
#include "lib/js_object_builder.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "vm/script.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room_table.h"

namespace {

// One asset family: its table's slot count, whether a slot holds an asset,
// and the asset's name.
struct AssetFamily {
  int32_t (*count)();
  bool (*exists)(int index);
  const char* (*name)(int index);
};

bool ObjectExists(int i) { return Object_Exists(i); }
bool AudioAssetExists(int i) { return Audio_GetAssetName(i) != nullptr; }
bool TimeLineExists(int i) { return TimeLine_Find(i) != nullptr; }
bool RoomExists(int i) { return Room_Exists(i); }
bool ShaderExists(int i) { return Shader_GetName(i) != nullptr; }

// The families in the order their names are entered: a later family's name
// replaces an earlier one's.
constexpr AssetFamily kFamilies[] = {
    {Object_Count, ObjectExists, Object_GetName},
    {Sprite_Count, Sprite_Exists, Sprite_Name},
    {Sound_Count, Sound_Exists, Sound_GetName},
    {Audio_GetAssetCount, AudioAssetExists, Audio_GetAssetName},
    {Background_Count, Background_Exists, Background_Name},
    {Path_Number, Path_Exists, Path_GetName},
    {Font_Count, Font_Exists, Font_Name},
    {TimeLine_Count, TimeLineExists, TimeLine_GetName},
    {Script_Count, Script_Exists, Script_GetName},
    {Room_Count, RoomExists, Room_GetName},
    {Shader_Count, ShaderExists, Shader_GetName},
};

}  // namespace

void JS_CreateAssetObject() {
  KXObjectBase* assets = JSBuild_Prototype("Object", g_JSObjectModel.objectPrototype);
  for (const AssetFamily& family : kFamilies) {
    const int32_t count = family.count();
    for (int32_t i = 0; i < count; ++i) {
      const char* name = family.exists(i) ? family.name(i) : nullptr;
      if (name && *name) assets->AddReal(name, i, FLAG_ENUMERABLE);
    }
  }
  JSBuild_AddGlobal("resource", assets, FLAG_ENUMERABLE);
}
