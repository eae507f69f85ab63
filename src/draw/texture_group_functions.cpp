// The texture-group built-ins: prefetch, flush and readiness of a group's
// textures (or of one texture id), the lists of a group, and the texture
// debug level. Registered only in the layer mode.
#include "base/console.h"
#include "base/game_header.h"
#include "draw/graphic_functions.h"
#include "gfx/device_texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_table.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

#define GROUP_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// Null both for an id without a record and for a record without a texture, so callers need a
// single test.
DeviceTexture* TextureOf(int id) {
  TextureRecord* r = GR_Texture_Get(id);
  return r ? r->texture : nullptr;
}

// Each texture a value names: a group name's textures in order, or one id.
// False (after the warning) for a name no group has.
template <typename Visit>
bool ForEachTexture(RValue* a, const char* who, Visit&& visit) {
  // Any value that is not a string is read as a texture id. The id goes to visit unchecked, which
  // is why the visitors go through TextureOf. A group without textures visits nothing and still
  // returns true.
  if (a[0].kind != KIND_STRING) {
    visit(KXGetInt32(a, 0));
    return true;
  }
  const char* name = KXGetString(a, 0);
  const TextureGroup* g = TextureGroup_Find(name);
  if (!g) {
    ErrorConsole->Output("%s(): Texture group %s not found\n", who, name);
    return false;
  }
  for (int32_t k = 0; k < g->textureCount; ++k) visit(g->textures[k]);
  return true;
}

GROUP_BUILTIN(F_TexturePrefetch) {
  BuiltinArgs<1> a(args, argc);
  ForEachTexture(a, "texture_prefetch", [](int id) {
    if (DeviceTexture* t = TextureOf(id)) Graphics_PrefetchTexture(t);
  });
  // The result is -1 whether or not the group was found; a missing group shows only in the
  // console.
  Builtin_SetReal(result, -1);
}

GROUP_BUILTIN(F_TextureFlush) {
  BuiltinArgs<1> a(args, argc);
  ForEachTexture(a, "texture_flush", [](int id) {
    if (DeviceTexture* t = TextureOf(id)) Graphics_FlushTexture(t);
  });
  Builtin_SetReal(result, -1);
}

GROUP_BUILTIN(F_TextureIsReady) {
  BuiltinArgs<1> a(args, argc);
  bool ready = true;
  // Starts from ready and lets any texture veto: one with no record, no texture or no copy clears
  // the flag. A known but empty group therefore answers 1, while an unknown name answers 0.
  const bool found = ForEachTexture(a, "texture_is_ready", [&](int id) {
    const DeviceTexture* t = TextureOf(id);
    if (!t || !t->copy) ready = false;
  });
  Builtin_SetReal(result, found && ready ? 1 : 0);
}

GROUP_BUILTIN(F_TextureDebugMessages) {
  BuiltinArgs<1> a(args, argc);
  TextureGroup_SetMessageLevel(KXGetInt32(a, 0));
  Builtin_SetReal(result, -1);
}

// texturegroup_get_textures, _sprites, _fonts, _tilesets.
template <int which>
void GroupList(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  static const char* const kWhat[] = {"textures", "sprites", "fonts", "tilesets"};
  if (argc != 1) {
    Builtin_SetReal(result, -1);
    VM_Error("texturegroup_get_%s() - needs the name of the texture group", kWhat[which]);
    return;
  }
  const TextureGroup* g = TextureGroup_Find(KXGetString(args, 0));
  RValue_Free(result);
  *result = RValue_Real(0);
  // The array is made before the group is tested, so an unknown name gives an empty array, without
  // the console warning that ForEachTexture prints.
  RValue_SetNewArray(result);
  if (!g) return;
  const int32_t count = which == 0 ? g->textureCount : which == 1 ? g->spriteCount : which == 2 ? g->fontCount
                                                                                                 : g->tilesetCount;
  // For textures this pointer is set but not read: they come from an array of ids, while the other
  // three are byte lists that must go through TextureGroup_ListEntry.
  const uint8_t* list = which == 1 ? g->sprites : which == 2 ? g->fonts : g->tilesets;
  for (int32_t i = 0; i < count; ++i) {
    const RValue v = RValue_Real(which == 0 ? g->textures[i] : TextureGroup_ListEntry(list, i));
    RValue_ArraySet(result, &v, i);
  }
}

}  // namespace

void GraphicFunctions_RegisterTextureGroups() {
  // Without newerRuntime none of the names below is registered, so they appear or are absent
  // together.
  if (!g_GameHeader.newerRuntime) return;
  Code_Function_Add("texture_is_ready", F_TextureIsReady, 1);
  Code_Function_Add("texture_prefetch", F_TexturePrefetch, 1);
  Code_Function_Add("texture_flush", F_TextureFlush, 1);
  Code_Function_Add("texturegroup_get_textures", GroupList<0>, 1);
  Code_Function_Add("texturegroup_get_sprites", GroupList<1>, 1);
  Code_Function_Add("texturegroup_get_fonts", GroupList<2>, 1);
  Code_Function_Add("texturegroup_get_tilesets", GroupList<3>, 1);
  Code_Function_Add("texture_debug_messages", F_TextureDebugMessages, 1);
}
