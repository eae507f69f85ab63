// The uv arrays handed to scripts: a page entry's rectangle over its page's
// size, the trimmed offset and kept fraction, and the default array for
// texture ids, -1 and handles that are no registered entry.
#include <gtest/gtest.h>

#include <vector>

#include "draw/texture_info.h"
#include "gfx/gfx_test_support.h"
#include "gfx/texture_table.h"

namespace {

using TextureInfo = RecordedGraphics;

TEST_F(TextureInfo, EntryAndHandleUVs) {
  std::vector<uint32_t> page(64 * 16, 0xFFFFFFFFu);
  const int id = GR_Texture_Create(64, 16, page.data(), int(page.size() * 4));
  ASSERT_GE(id, 0);
  // 16 x 8 taken from (8, 4), placed at (2, 3) of a 20 x 12 image.
  TPageEntry entry{8, 4, 16, 8, 2, 3, 16, 8, 20, 12, int16_t(id)};
  double uv[8];
  ASSERT_TRUE(TextureInfo_EntryUVs(&entry, uv));
  const double want[8] = {0.125, 0.25, 0.375, 0.75, 2, 3, 0.8, 8.0 / 12};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(uv[i], want[i], 1e-6) << i;
  // Unregistered, the entry's address is no handle a script may use.
  const double defaults[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  for (intptr_t handle : {intptr_t(-1), intptr_t(id), reinterpret_cast<intptr_t>(&entry)}) {
    EXPECT_FALSE(TextureInfo_HandleUVs(handle, uv));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(uv[i], defaults[i]);
  }
  GR_Texture_RegisterPageEntry(&entry);
  EXPECT_TRUE(TextureInfo_HandleUVs(reinterpret_cast<intptr_t>(&entry), uv));
  EXPECT_NEAR(uv[2], 0.375, 1e-6);
  GR_Texture_UnregisterPageEntry(&entry);
  // An entry whose page is no texture answers nothing.
  TPageEntry orphan = entry;
  orphan.texture = 999;
  EXPECT_FALSE(TextureInfo_EntryUVs(&orphan, uv));
}

}  // namespace
