/*
 * Builds the table from page number to texture id, then uses it to patch the texture-page entries
 * and to resolve the texture groups. The patching happens inside the game image, so a second pass
 * over the same image would take texture ids for page numbers.
 */
#include "game/texture_pages.h"

#include <algorithm>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"

TexturePagesState g_TexturePages;

// Frees only the id table; the textures behind the ids are not released here.
void TXTR_Free() {
  if (g_TexturePages.textureIds) KX_FREE(g_TexturePages.textureIds);
  g_TexturePages = {};
}

void TXTR_Load(const uint8_t* body, uint32_t length) {
  GameDataList pages = GameData_ChunkList(body, length, "texture pages");
  TXTR_Free();
  g_TexturePages.count = pages.count;
  if (pages.count > 0)
    g_TexturePages.textureIds =
        static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * static_cast<size_t>(pages.count)));

  const bool newer = g_GameHeader.newerRuntime;
  for (int32_t i = 0; i < pages.count; ++i) {
    // A newer record is 12 bytes with the mip level count at 4 and the data offset at 8; an older
    // one is 8 bytes with the data offset at 4.
    const uint8_t* record = GameData_At(pages.Word(i), newer ? 12 : 8, "texture page record");
    uint32_t flags = GameData_U32(record);
    uint32_t mipLevels = newer ? GameData_U32(record + 4) : 0;
    uint32_t dataOffset = GameData_U32(record + (newer ? 8 : 4));
    const uint8_t* data = GameData_At(dataOffset, 1, "texture page data");
    // The decoder may read no further than the end of the image.
    size_t limit = std::min<size_t>(length, static_cast<size_t>(g_GameData.end - data));
    int32_t id = Texture_AddFromData(data, limit, 0, (flags & 1u) != 0);
    g_TexturePages.textureIds[i] = id;
    if (newer && mipLevels != 0) Texture_SetMipLevels(id, static_cast<int32_t>(mipLevels));
  }

  if (!g_GameData.tpagBody) {
    if (pages.count > 0)
      ErrorConsole->Output("Texture pages come before their entries; no entry names its texture\n");
  } else {
    GameDataList entries = GameData_ChunkList(g_GameData.tpagBody, g_GameData.tpagLength, "texture-page entries");
    for (int32_t i = 0; i < entries.count; ++i) {
      uint8_t* entry = GameData_At(entries.Word(i), kTPageEntrySize, "texture-page entry");
      // Read as signed, so 0xFFFF becomes -1 and fails the range test, which leaves the entry
      // unchanged. With ids {7, 8, 9}, page 2 is rewritten to 9.
      int16_t page = static_cast<int16_t>(GameData_U16(entry + kTPageTexture));
      if (page >= 0 && page < pages.count)
        GameData_PutU16(entry + kTPageTexture, static_cast<uint16_t>(g_TexturePages.textureIds[page]));
      else
        ErrorConsole->Output("what!!!!\n");
    }
  }
  TextureGroup_ResolveTextures(g_TexturePages.textureIds, g_TexturePages.count);
}
