/*
 * Keeps one table of image names and their texture page entries, filled from a block of game data;
 * each successful load replaces it whole.
 */
#include "gfx/embedded_image.h"

#include <cstring>

#include "base/memory_manager.h"
#include "base/game_data.h"

namespace {

struct EmbeddedModule {
  EmbeddedImage* table = nullptr;
  int count = 0;
};

EmbeddedModule g_embedded;

}  // namespace

bool EmbeddedImage_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  if (GameData_BodyWord(body, length, 0, "EMBI version") != 1) return false;
  uint32_t count = GameData_BodyWord(body, length, 1, "EMBI count");
  // After 8 header bytes each image takes 8, so a 40-byte body holds at most (40 - 8) / 8 = 4.
  if (count > (length - 8) / 8) GameData_Damaged("EMBI lists %u images but holds fewer", count);
  auto* table = (EmbeddedImage*)KX_ALLOC(sizeof(EmbeddedImage) * (count ? count : 1));
  // The table stays local until filled: if a read throws, it is freed and the previous one remains
  // in use.
  try {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t name = GameData_BodyWord(body, length, 2 + 2 * i, "EMBI name");
      uint32_t image = GameData_BodyWord(body, length, 3 + 2 * i, "EMBI image");
      table[i].name = GameData_Text(name, "EMBI image name");
      table[i].image = image ? (TPageEntry*)GameData_At(image, sizeof(TPageEntry), "EMBI image entry") : nullptr;
    }
  } catch (...) {
    KX_FREE(table);
    throw;
  }
  EmbeddedImage_Free();
  g_embedded.table = table;
  g_embedded.count = (int)count;
  return true;
}

// The first match in table order wins; the result points into the table, so it dies with the next
// load or free.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool partial) {
  if (!name) return nullptr;
  for (int i = 0; i < g_embedded.count; ++i) {
    const char* n = g_embedded.table[i].name;
    if (!n) continue;
    if (partial ? std::strstr(n, name) != nullptr : std::strcmp(n, name) == 0) return &g_embedded.table[i];
  }
  return nullptr;
}

void EmbeddedImage_Free() {
  KX_FREE(g_embedded.table);
  g_embedded.table = nullptr;
  g_embedded.count = 0;
}
