#include "gfx/texture_group.h"

#include <cstring>

#include "base/game_data.h"
#include "base/memory_manager.h"

namespace {

// Module state: the group table and the texture debug level.
struct TextureGroupState {
  TextureGroup* groups = nullptr;
  int32_t count = 0;
  int messageLevel = 0;
};
TextureGroupState g_groups;

// A counted list at a file offset: its count and first entry (none for 0).
const uint8_t* List(uint32_t offset, int32_t* count, const char* what) {
  *count = 0;
  if (!offset) return nullptr;
  GameDataList list = GameData_List(GameData_At(offset, 4, what), what);
  *count = list.count;
  return list.words;
}

}  // namespace

void TextureGroup_Free() {
  for (int32_t i = 0; i < g_groups.count; ++i)
    if (g_groups.groups[i].textures) KX_FREE(g_groups.groups[i].textures);
  if (g_groups.groups) KX_FREE(g_groups.groups);
  g_groups.groups = nullptr;
  g_groups.count = 0;
}

bool TextureGroup_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  const int32_t version = int32_t(GameData_BodyWord(body, length, 0, "texture groups"));
  if (version > 1) return false;
  TextureGroup_Free();
  const uint32_t n = GameData_BodyWord(body, length, 1, "texture groups");
  if (n > length / 4) GameData_Damaged("texture groups: %u groups do not fit in the chunk", n);
  auto* groups = static_cast<TextureGroup*>(KX_ALLOC(sizeof(TextureGroup) * (n ? n : 1)));
  std::memset(groups, 0, sizeof(TextureGroup) * (n ? n : 1));
  g_groups.groups = groups;
  g_groups.count = int32_t(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* record = GameData_At(GameData_BodyWord(body, length, 2 + i, "texture groups"), 24, "texture group");
    TextureGroup& g = groups[i];
    g.name = GameData_Text(GameData_U32(record), "texture group name");
    int32_t pages = 0;
    const uint8_t* pageList = List(GameData_U32(record + 4), &pages, "texture group pages");
    g.sprites = List(GameData_U32(record + 8), &g.spriteCount, "texture group sprites");
    g.skeletons = List(GameData_U32(record + 12), &g.skeletonCount, "texture group skeletal sprites");
    g.fonts = List(GameData_U32(record + 16), &g.fontCount, "texture group fonts");
    g.tilesets = List(GameData_U32(record + 20), &g.tilesetCount, "texture group tilesets");
    // Skeletal sprites add the textures of their atlas pages once sprites
    // carry skeletons; until then the page list is the whole texture list.
    const int64_t total = pages;
    g.pageCount = pages;
    g.textureCount = int32_t(total);
    g.textures = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * size_t(total ? total : 1)));
    for (int32_t k = 0; k < pages; ++k) g.textures[k] = TextureGroup_ListEntry(pageList, k);
  }
  return true;
}

int32_t TextureGroup_ListEntry(const uint8_t* list, int32_t i) { return GameData_I32(list + 4 * size_t(i)); }

void TextureGroup_ResolveTextures(const int32_t* pageTextures, int32_t pageCount) {
  for (int32_t i = 0; i < g_groups.count; ++i) {
    TextureGroup& g = g_groups.groups[i];
    for (int32_t k = 0; k < g.pageCount; ++k)
      if (g.textures[k] >= 0 && g.textures[k] < pageCount && pageTextures) g.textures[k] = pageTextures[g.textures[k]];
  }
}

TextureGroup* TextureGroup_Find(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < g_groups.count; ++i)
    if (g_groups.groups[i].name && std::strcmp(g_groups.groups[i].name, name) == 0) return &g_groups.groups[i];
  return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int32_t texture) {
  for (int32_t i = 0; i < g_groups.count; ++i) {
    const TextureGroup& g = g_groups.groups[i];
    for (int32_t k = 0; k < g.textureCount; ++k)
      if (g.textures[k] == texture) return &g_groups.groups[i];
  }
  return nullptr;
}

int32_t TextureGroup_Count() { return g_groups.count; }
int TextureGroup_MessageLevel() { return g_groups.messageLevel; }
void TextureGroup_SetMessageLevel(int level) { g_groups.messageLevel = level; }
bool TextureGroup_MessagesEnabled() { return g_groups.messageLevel != 0; }
