/*
 * Hands out small integer ids for device textures and turns ids or script handles back into
 * textures. The creators build a device texture from pixels, encoded data or a bitmap and pass it
 * to Register, which fills a slot in g_table; lookups go through GR_Texture_Exists, so an unknown
 * or freed id yields null, not a stale record. Script handles are resolved against the ids first,
 * then against two sets of known page-entry addresses. Freeing a texture keeps its slot for reuse,
 * while GR_Texture_FreeAll empties the whole table.
 */
#include "gfx/texture_table.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/console.h"
#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_error.h"
#include "gfx/shared_pixels.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "base/game_data.h"

namespace {

// The array holds pointers, so growing it moves only the pointers: a TextureRecord* from
// GR_Texture_Get keeps its address until GR_Texture_ClearTable.
struct TextureTableModule {
  TextureRecord** records = nullptr;
  int count = 0;
  bool surfacesHaveDepth = true;
  std::unordered_set<const TPageEntry*>* entries = nullptr;  // registered page entries
  std::unordered_set<const TPageEntry*>* gameEntries = nullptr;  // the game file's TPAG entries
  const uint8_t* gameEntriesOf = nullptr;                       // the TPAG body they were read from
};

TextureTableModule g_table;

// Null gives -1 without taking a slot, which lets the creators pass on a failed creation
// unchecked.
int Register(DeviceTexture* t, int width, int height) {
  if (!t) return -1;
  int id = GR_Texture_AllocSlot();
  TextureRecord* r = g_table.records[id];
  r->inUse = 1;
  r->texture = t;
  r->width = (int16_t)width;
  r->height = (int16_t)height;
  // Scales follow the device texture, which may be larger than the image: a 100-pixel image on a
  // 128-pixel texture gets 1/128, so its right edge is at 100/128 = 0.78125. A size of 0 falls
  // back to 1 to avoid dividing by zero.
  r->uScale = t->width > 0 ? 1.0f / (float)t->width : 1.0f;
  r->vScale = t->height > 0 ? 1.0f / (float)t->height : 1.0f;
  t->id = id;
  return id;
}

}  // namespace

// Reuses the lowest free slot before growing the table by one. The slot is not claimed here: it
// counts as free until the caller sets inUse, as Register does at once.
int GR_Texture_AllocSlot() {
  for (int i = 0; i < g_table.count; ++i)
    if (!g_table.records[i]->inUse) return i;
  g_table.records = (TextureRecord**)KX_REALLOC(g_table.records, sizeof(TextureRecord*) * (size_t)(g_table.count + 1));
  g_table.records[g_table.count] = (TextureRecord*)KX_ALLOC(sizeof(TextureRecord));
  return g_table.count++;
}

int GR_Texture_Create(int width, int height, const void* data, int size) {
  if (!data || width < 0 || height < 0) return -1;
  TextureDescription d{};
  DeviceTexture* t;
  // The product is taken in 64 bits because it can exceed an int: 65536 x 65536 x 4 is 2^34, which
  // would not match any int size.
  if ((int64_t)size == (int64_t)width * height * 4) {
    t = Graphics_CreateTextureFromPixels(data, width, height, &d);
  } else {
    t = Graphics_CreateTextureFromData(data, size, &d, false);
  }
  return Register(t, width, height);
}

int GR_Texture_CreateFromBitmap(CBitmap32* bitmap) {
  if (!bitmap || !bitmap->IsValid()) return -1;
  // The texture holds the picture's own pixels where it can, rather than a
  // copy of them.
  SharedPixels* pixels = bitmap->SharePixels();
  DeviceTexture* t = Graphics_CreateTextureFromShared(pixels, bitmap->GetWidth(), bitmap->GetHeight(), nullptr);
  // Drops this function's own hold on the pixels, and only after the texture has been created from
  // them.
  pixels->Release();
  return Register(t, bitmap->GetWidth(), bitmap->GetHeight());
}

int GR_Texture_CreateFromAlpha8(int width, int height, const uint8_t* coverage) {
  if (!coverage || width <= 0 || height <= 0) return -1;
  auto* pixels = (uint32_t*)KX_ALLOC((size_t)width * height * 4);
  // Coverage becomes the alpha of a white pixel, so 0x80 gives 0x80FFFFFF and the drawing colour
  // alone decides the tint.
  for (size_t i = 0; i < (size_t)width * height; ++i) pixels[i] = (uint32_t)coverage[i] << 24 | 0xFFFFFF;
  DeviceTexture* t = Graphics_CreateTexture(width, height, 0, 0, kTexFormatRGBA8);
  int id = Register(t, width, height);
  bool ok = Graphics_SetTexturePixels(t, width, height, pixels);
  KX_FREE(pixels);
  if (!ok) {
    // The texture was registered before its pixels were set, so a failure has to give back both
    // the slot and the device texture.
    GR_Texture_Free(id);
    return -1;
  }
  return id;
}

// kTexKeepFullSize only steers the creation call, where it is passed inverted; it is masked out of
// the flags stored on the texture. The recorded size is the one the loader put in the description.
int GR_Texture_CreateFromPage(const void* data, int size, int flags) {
  TextureDescription d{};
  DeviceTexture* t = Graphics_CreateTextureFromData(data, size, &d, !(flags & kTexKeepFullSize));
  if (!t) return -1;
  t->flags |= flags & ~kTexKeepFullSize;
  return Register(t, d.width, d.height);
}

int GR_Texture_CreateFromEncoded(const void* data, int size) {
  TextureDescription d{};
  DeviceTexture* t = Graphics_CreateTextureFromData(data, size, &d, false);
  return Register(t, d.width, d.height);
}

int GR_Texture_CreateEmpty(int width, int height, bool target, bool depth, int kind) {
  int flags = 0;
  // Depth matters only for a render target; a plain texture ignores both the argument and the
  // surfacesHaveDepth setting.
  if (target) {
    flags = kCreateRenderTarget;
    if (g_table.surfacesHaveDepth) flags |= kCreateDepth;
    if (depth) flags |= 8;
  }
  int format = kind == 1 ? 12 : kind == 2 ? 13 : kTexFormatRGBA8;
  return Register(Graphics_CreateTexture(width, height, 0, flags, format), width, height);
}

int GR_Texture_AddDeviceTexture(DeviceTexture* texture, int width, int height) {
  int id = Register(texture, width, height);
  if (id < 0) return id;
  // Texture coordinates are scaled by the given size, not the device texture's.
  TextureRecord* r = g_table.records[id];
  r->uScale = width > 0 ? 1.0f / (float)width : 1.0f;
  r->vScale = height > 0 ? 1.0f / (float)height : 1.0f;
  return id;
}

void GR_Texture_Free(int id) {
  if (!GR_Texture_Exists(id)) return;
  TextureRecord* r = g_table.records[id];
  // When the back end declines to free the texture, the record stays in use and the id remains
  // valid.
  if (!Graphics_FreeTexture(r->texture)) return;
  r->texture = nullptr;
  r->inUse = 0;
}

void GR_Texture_FreeAll() {
  // Every texture goes, also one a script left set as the target: the
  // targets name nothing from here on.
  Graphics_ResetRenderTargetStack();
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.records[i]->inUse)
      (void)Graphics_FreeTexture(g_table.records[i]->texture);  // (no texture is a target after the reset)
  GR_Texture_ClearTable();
  GR_Surface_ClearTable();
}

// Releases the records only, not the device textures they point to, so GR_Texture_FreeAll frees
// those first. Every id and TextureRecord* is invalid afterwards.
void GR_Texture_ClearTable() {
  for (int i = 0; i < g_table.count; ++i) KX_FREE(g_table.records[i]);
  KX_FREE(g_table.records);
  g_table.records = nullptr;
  g_table.count = 0;
}

bool GR_Texture_Exists(int id) { return id >= 0 && id < g_table.count && g_table.records[id]->inUse; }

TextureRecord* GR_Texture_Get(int id) { return GR_Texture_Exists(id) ? g_table.records[id] : nullptr; }

DeviceTexture* GR_Texture_GetDeviceTexture(int id) { return GR_Texture_Exists(id) ? g_table.records[id]->texture : nullptr; }

// The u coordinate of the image's right edge, or 1 for an unknown id.
float GR_Texture_GetWidthUV(int id) {
  TextureRecord* r = GR_Texture_Get(id);
  return r ? r->width * r->uScale : 1.0f;
}

float GR_Texture_GetHeightUV(int id) {
  TextureRecord* r = GR_Texture_Get(id);
  return r ? r->height * r->vScale : 1.0f;
}

TextureRecord* GR_Texture_Preload(int id) { return GR_Texture_Get(id); }

void GR_Texture_SetPriority(int, float) {}

// Walks the back end's own list of textures, so it also reaches those without an id here. Unless
// all is set, textures flagged kTexKeepOnFlush are passed over.
void GR_Texture_FlushAll(bool all) {
  for (DeviceTexture* t = Graphics_FirstTexture(); t; t = t->next)
    if (all || !(t->flags & kTexKeepOnFlush)) Graphics_FlushTexture(t);
}

// The length of the table, free slots included: an upper bound for ids, not the number of live
// textures.
int GR_Texture_Count() { return g_table.count; }

void GR_Texture_SetSurfacesHaveDepth(bool on) { g_table.surfacesHaveDepth = on; }

namespace {

// Whether an address is one of the game file's texture-page entries.
bool IsGameEntry(const TPageEntry* e) {
  if (!g_GameData.tpagBody || !g_GameData.image) return false;
  // The set is built on first use and rebuilt when the TPAG body's address changes; other lookups
  // cost one hash probe.
  if (g_table.gameEntriesOf != g_GameData.tpagBody) {
    if (!g_table.gameEntries) g_table.gameEntries = new std::unordered_set<const TPageEntry*>;
    g_table.gameEntries->clear();
    // Noted before reading, so a table that throws is not read again on each lookup.
    g_table.gameEntriesOf = g_GameData.tpagBody;
    try {
      GameDataList list = GameData_ChunkList(g_GameData.tpagBody, g_GameData.tpagLength, "texture-page entries");
      for (int32_t i = 0; i < list.count; ++i)
        g_table.gameEntries->insert((const TPageEntry*)GameData_At(list.Word(i), sizeof(TPageEntry), "entry"));
    } catch (const GameDataError&) {
      // A damaged table names no entry.
    }
  }
  return g_table.gameEntries->count(e) != 0;
}

}  // namespace

// The outputs are reset first, so they hold -1 and null unless a match is found. For an entry, id
// receives the entry's texture field unchecked, and the caller must test it with
// GR_Texture_Exists.
TextureHandleKind GR_Texture_ResolveHandle(intptr_t handle, int* id, TPageEntry** entry) {
  if (id) *id = -1;
  if (entry) *entry = nullptr;
  // The range test comes before the cast, which would otherwise cut a 64-bit value down to a false
  // id: 0x100000001 would become 1.
  if (handle >= INT32_MIN && handle <= INT32_MAX && GR_Texture_Exists((int)handle)) {
    if (id) *id = (int)handle;
    return kTextureHandleId;
  }
  if (handle == -1) return kTextureHandleNone;
  const auto* e = (const TPageEntry*)handle;
  // The address is only compared with the known ones here; it is read as an entry after it has
  // been found.
  if (handle > 16384 && ((g_table.entries && g_table.entries->count(e)) || IsGameEntry(e))) {
    if (entry) *entry = (TPageEntry*)handle;
    if (id) *id = ((TPageEntry*)handle)->texture;
    return kTextureHandleEntry;
  }
  return kTextureHandleIllegal;
}

void GR_Texture_RegisterPageEntry(TPageEntry* entry) {
  if (!entry) return;
  if (!g_table.entries) g_table.entries = new std::unordered_set<const TPageEntry*>;
  g_table.entries->insert(entry);
}

// Must run before a registered entry's memory is released, because GR_Texture_ResolveHandle reads
// through any address still in the set.
void GR_Texture_UnregisterPageEntry(TPageEntry* entry) {
  if (g_table.entries) g_table.entries->erase(entry);
}

intptr_t GR_Texture_EntryHandle(const TPageEntry* entry) { return (intptr_t)entry; }

DeviceTexture* GR_Texture_HandleDeviceTexture(intptr_t handle) {
  int id = -1;
  const TextureHandleKind kind = GR_Texture_ResolveHandle(handle, &id, nullptr);
  return kind == kTextureHandleId || (kind == kTextureHandleEntry && GR_Texture_Exists(id)) ? GR_Texture_GetDeviceTexture(id)
                                                                                             : nullptr;
}

int32_t Texture_AddFromData(const uint8_t* data, size_t sizeLimit, int32_t, bool flag) {
  // The size parameter further down is an int, so larger limits are held to its maximum instead of
  // turning negative.
  int size = (int)std::min<size_t>(sizeLimit, 0x7FFFFFFF);
  return GR_Texture_CreateFromPage(data, size, flag ? 0 : kTexKeepFullSize);
}

// Only records the wish on the device texture; a level count of zero or less leaves earlier
// settings alone.
void Texture_SetMipLevels(int32_t texture, int32_t levels) {
  DeviceTexture* t = GR_Texture_GetDeviceTexture(texture);
  if (!t || levels <= 0) return;
  t->flags |= kTexWantsMips;
  t->extraMips = levels;
}
