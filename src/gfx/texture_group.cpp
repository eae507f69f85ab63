/*
 * Reads the texture groups of the game data into a table and finds a group by name or by texture.
 * TextureGroup_Load builds the groups and their lists aside, points each group at its lists and
 * then moves both into g_groups. Page entries are still page numbers until
 * TextureGroup_ResolveTextures turns them into texture ids, so it has to run once after a load and
 * before lookups by texture. The skeleton callbacks must be set before the load that is to use
 * them.
 */
#include "gfx/texture_group.h"

#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/game_data.h"
#include "gfx/device_texture.h"

namespace {

// Module state: the groups and the lists they own.
struct TextureGroupState {
  std::vector<TextureGroup> groups;
  // Group i has its list k at index i * 5 + k, so the fonts (k = 3) of group 2 are lists[13]. The
  // groups hold bare pointers into these lists, so none may grow or shrink after a load.
  std::vector<std::vector<int32_t>> lists;  // five a group: textures, sprites, skeletons, fonts, tilesets
  int32_t messageLevel = 0;                 // texture_debug_messages
};
TextureGroupState g_groups;
TextureGroupSkeletonPages g_skeletonPages;

// A counted list at a file offset (none for 0), copied: its words need not
// be aligned in the image.
std::vector<int32_t> List(uint32_t offset, const char* what) {
  std::vector<int32_t> out;
  if (!offset) return out;
  GameDataList list = GameData_List(GameData_At(offset, 4, what), what);
  out.resize(size_t(list.count));
  for (int32_t i = 0; i < list.count; ++i) out[size_t(i)] = int32_t(list.Word(i));
  return out;
}

// One log line of a flush or an unpack: the group's texture, or (level 2
// and up) any texture.
void LogTexture(DeviceTexture* texture, const char* what) {
  // The level is not tested for a grouped texture, which is logged even at level 0, so callers
  // have to ask TextureGroup_MessagesEnabled first.
  if (!texture || texture->id == -1) return;
  if (const TextureGroup* group = TextureGroup_FindByTexture(texture->id))
    DebugConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                         group->name ? group->name : "", texture->id, texture->width, texture->height);
  else if (g_groups.messageLevel >= 2)
    DebugConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, texture->id,
                         texture->width, texture->height);
}

}  // namespace

void TextureGroup_SetMessageLevel(int32_t level) { g_groups.messageLevel = level; }
bool TextureGroup_MessagesEnabled() { return g_groups.messageLevel != 0; }
void TextureGroup_LogTextureUnpack(DeviceTexture* texture) { LogTexture(texture, "unpacked"); }
void TextureGroup_LogTextureFlush(DeviceTexture* texture) { LogTexture(texture, "flushed"); }

void TextureGroup_Free() {
  g_groups.groups.clear();
  g_groups.lists.clear();
}

void TextureGroup_SetSkeletonPages(const TextureGroupSkeletonPages& pages) { g_skeletonPages = pages; }

bool TextureGroup_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  const int32_t version = int32_t(GameData_BodyWord(body, length, 0, "texture groups"));
  // Refused before TextureGroup_Free, so the table in use survives an unknown version.
  if (version > 1) return false;
  TextureGroup_Free();
  const uint32_t n = GameData_BodyWord(body, length, 1, "texture groups");
  // Each group needs a four-byte offset in the chunk, which bounds the count before it sizes a
  // vector.
  if (n > length / 4) GameData_Damaged("texture groups: %u groups do not fit in the chunk", n);
  std::vector<TextureGroup> groups(n);
  std::vector<std::vector<int32_t>> lists;
  lists.reserve(size_t(n) * 5);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* record = GameData_At(GameData_BodyWord(body, length, 2 + i, "texture groups"), 24, "texture group");
    TextureGroup& g = groups[i];
    g.name = GameData_Text(GameData_U32(record), "texture group name");
    const char* what[5] = {"texture group pages", "texture group sprites", "texture group skeletal sprites",
                           "texture group fonts", "texture group tilesets"};
    for (int k = 0; k < 5; ++k) lists.push_back(List(GameData_U32(record + 4 + 4 * size_t(k)), what[k]));
    // The chunk's pages come first (resolved later); the atlas textures of
    // the skeletal sprites, texture ids already, follow.
    std::vector<int32_t>& textures = lists[size_t(i) * 5];
    // Taken before the atlas textures are appended, so that TextureGroup_ResolveTextures does not
    // treat their ids as page numbers.
    g.pageCount = int32_t(textures.size());
    if (g_skeletonPages.count && g_skeletonPages.texture)
      for (const int32_t sprite : lists[size_t(i) * 5 + 2])
        for (int32_t k = 0, n = g_skeletonPages.count(sprite); k < n; ++k)
          textures.push_back(g_skeletonPages.texture(sprite, k));
  }
  // Pointers are taken once the lists stay where they are.
  for (uint32_t i = 0; i < n; ++i) {
    TextureGroup& g = groups[i];
    auto at = [&](int k) -> const std::vector<int32_t>& { return lists[size_t(i) * 5 + size_t(k)]; };
    g.textureCount = int32_t(at(0).size()), g.textures = at(0).data();
    g.spriteCount = int32_t(at(1).size()), g.sprites = at(1).data();
    g.skeletonCount = int32_t(at(2).size()), g.skeletons = at(2).data();
    g.fontCount = int32_t(at(3).size()), g.fonts = at(3).data();
    g.tilesetCount = int32_t(at(4).size()), g.tilesets = at(4).data();
  }
  // Moving the outer vectors hands over their storage and leaves the lists inside where they are,
  // so the pointers taken above stay good.
  g_groups.groups = std::move(groups);
  g_groups.lists = std::move(lists);
  return true;
}

void TextureGroup_ResolveTextures(const int32_t* pageTextures, int32_t pageCount) {
  if (!pageTextures) return;
  for (size_t i = 0; i < g_groups.groups.size(); ++i) {
    std::vector<int32_t>& textures = g_groups.lists[i * 5];
    for (int32_t k = 0; k < g_groups.groups[i].pageCount; ++k) {
      int32_t& t = textures[size_t(k)];
      // With pageTextures {40, 41}, a page list {1, 0} becomes {41, 40}. The list is rewritten in
      // place, so a second call would take those ids for page numbers. Numbers outside the table
      // stay as they are.
      if (t >= 0 && t < pageCount) t = pageTextures[t];
    }
  }
}

// The result points into g_groups and goes stale at the next load or TextureGroup_Free.
TextureGroup* TextureGroup_Find(const char* name) {
  if (!name) return nullptr;
  for (TextureGroup& g : g_groups.groups)
    if (g.name && std::strcmp(g.name, name) == 0) return &g;
  return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int32_t texture) {
  for (TextureGroup& g : g_groups.groups)
    for (int32_t k = 0; k < g.textureCount; ++k)
      if (g.textures[k] == texture) return &g;
  return nullptr;
}

int32_t TextureGroup_Count() { return int32_t(g_groups.groups.size()); }
