// The texture and texture-group built-ins (newer-runtime mode): textures of
// a group or one texture loaded, released and tested, a group's members
// listed, and the texture debug level of gfx/texture_group's log lines.
#include <cstring>

#include "base/console.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "gfx/device_texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_table.h"
#include "value/script_error.h"

namespace {

// The device texture of a texture id, null when the slot is empty.
DeviceTexture* DeviceOf(int32_t id) {
  const TextureRecord* r = GR_Texture_Get(id);
  return r ? r->texture : nullptr;
}

bool Ready(int32_t id) {
  const DeviceTexture* t = DeviceOf(id);
  return t && (t->flags & kTexAnnounced);
}

// Every texture of the group (a string) or the one texture (an id); a
// missing group gets the warning "<name>(): Texture group %s not found".
template <typename F>
bool ForEachTexture(RValue* v, const char* builtin, F&& each) {
  if (v->Kind() != KIND_STRING) {
    each(KXGetInt32Sat(v, 0));
    return true;
  }
  const char* name = v->GetString() ? v->GetString() : "";
  const TextureGroup* group = TextureGroup_Find(name);
  if (!group) {
    Resource_Warning("%s(): Texture group %s not found\n", builtin, name);
    return false;
  }
  for (int32_t i = 0; i < group->textureCount; ++i) each(group->textures[i]);
  return true;
}

RESOURCE_HANDLER(F_TextureFlush) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, -1);
  ForEachTexture(&a[0], "texture_flush", [](int32_t id) {
    if (DeviceTexture* t = DeviceOf(id)) Graphics_FlushTexture(t);
  });
}

RESOURCE_HANDLER(F_TexturePrefetch) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, -1);
  ForEachTexture(&a[0], "texture_prefetch", [](int32_t id) {
    if (DeviceTexture* t = DeviceOf(id)) Graphics_PrefetchTexture(t);
  });
}

RESOURCE_HANDLER(F_TextureIsReady) {
  BuiltinArgs<1> a(args, argc);
  bool ready = true;
  const bool found = ForEachTexture(&a[0], "texture_is_ready", [&](int32_t id) { ready = ready && Ready(id); });
  Resource_SetReal(result, found && ready ? 1 : 0);
}

RESOURCE_HANDLER(F_TextureDebugMessages) {
  BuiltinArgs<1> a(args, argc);
  TextureGroup_SetMessageLevel(KXGetInt32Sat(a, 0));
  Resource_SetReal(result, -1);
}

// The four member lists: exactly one argument, the group's name.
template <int32_t TextureGroup::*Count, const int32_t* TextureGroup::*Items>
void GroupMembers(RValue* result, int argc, RValue* args, const char* builtin) {
  if (argc != 1) {
    VM_Error("%s() - needs the name of the texture group", builtin);
    Resource_SetReal(result, -1);
    return;
  }
  const TextureGroup* group = TextureGroup_Find(KXGetString(args, 0));
  Resource_SetRealArray(result, group ? group->*Items : nullptr, group ? group->*Count : 0);
}

RESOURCE_HANDLER(F_TextureGroupGetTextures) {
  GroupMembers<&TextureGroup::textureCount, &TextureGroup::textures>(result, argc, args,
                                                                      "texturegroup_get_textures");
}
RESOURCE_HANDLER(F_TextureGroupGetSprites) {
  GroupMembers<&TextureGroup::spriteCount, &TextureGroup::sprites>(result, argc, args, "texturegroup_get_sprites");
}
RESOURCE_HANDLER(F_TextureGroupGetFonts) {
  GroupMembers<&TextureGroup::fontCount, &TextureGroup::fonts>(result, argc, args, "texturegroup_get_fonts");
}
RESOURCE_HANDLER(F_TextureGroupGetTilesets) {
  GroupMembers<&TextureGroup::tilesetCount, &TextureGroup::tilesets>(result, argc, args,
                                                                      "texturegroup_get_tilesets");
}

constexpr auto Newer = ResourceVariant::Newer;

const ResourceFunction kTextureGroupFunctions[] = {
    {"texture_is_ready", F_TextureIsReady, 1, Newer},
    {"texture_prefetch", F_TexturePrefetch, 1, Newer},
    {"texture_flush", F_TextureFlush, 1, Newer},
    {"texturegroup_get_textures", F_TextureGroupGetTextures, 1, Newer},
    {"texturegroup_get_sprites", F_TextureGroupGetSprites, 1, Newer},
    {"texturegroup_get_fonts", F_TextureGroupGetFonts, 1, Newer},
    {"texturegroup_get_tilesets", F_TextureGroupGetTilesets, 1, Newer},
    {"texture_debug_messages", F_TextureDebugMessages, 1, Newer},
};

}  // namespace

void Resource_RegisterTextureGroupFunctions() { Resource_Register(kTextureGroupFunctions); }
