/*
 * Holds the game's backgrounds in a table addressed by index, and loads, builds, copies and draws
 * their pictures. A background draws through a texture-page entry when it has one, otherwise
 * through its bare texture id. The entry is either borrowed from the game data or made and owned
 * by the background for a bitmap of its own. Ways of making a picture share one order: clear the
 * old state, set the bitmap, then create the texture and the entry that records its id. Web loads
 * finish later and find their background again by index and table generation.
 */
#include "assets/background.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "assets/image_web_load.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/image_decode.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;

// The largest side of the picture that stands in for one refused for its
// size (16 KB at most).
constexpr int kStandInSide = 64;

struct BackgroundTable {
  // The two vectors run in parallel and must keep the same length. A null background marks an
  // empty slot, which stays in place so that the other indices do not move.
  std::vector<CBackground*> backgrounds;
  std::vector<char*> names;
  // Moves on whenever the table is emptied, so that a web load begun before
  // fills no background of the new table.
  uint32_t generation = 0;
};
BackgroundTable g_backgrounds;

// The option bits of a web load.
constexpr uint32_t kWebTransparent = 1, kWebSmooth = 2, kWebPreload = 4;

int32_t Count() { return int32_t(g_backgrounds.backgrounds.size()); }

// The new index is the old table size, so slots emptied by a delete are not handed out again. With
// 3 slots in the table, the new background gets index 3 and, without a fixed name, is called
// __newbackground3.
int Append(const char* fixedName) {
  const int n = Count();
  char name[256];
  if (!fixedName) std::snprintf(name, sizeof name, "__newbackground%d", n);
  g_backgrounds.backgrounds.push_back(new CBackground());
  g_backgrounds.names.push_back(Common_CopyText(fixedName ? fixedName : name));
  return n;
}

// The save area is asked first, so a file there hides one of the same name in the game's folder.
// The caller frees the returned block with KX_FREE.
uint8_t* ReadImageFile(const char* name, int32_t* size) {
  if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
  if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
  return nullptr;
}

// A missing file is refused with a console line naming it.
bool Exists(const char* name) {
  // Looks in the same two places as ReadImageFile; the two must agree, or a name accepted here
  // could fail to be read there.
  if (LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name)) return true;
  ErrorConsole->Output("Failed to load background file %s: no such file in the save area or the game's folder\n", name);
  return false;
}

// The bytes of a web load, into its background when that still exists.
void WebLoadArrived(const ImageWebLoad& load, const uint8_t* data, int32_t size, const char* where) {
  // The index alone is not enough: after the table was emptied and filled again it may belong to
  // an unrelated background. The second test covers a background deleted while the load was under
  // way.
  if (load.generation != g_backgrounds.generation || !Background_Exists(load.index)) return;
  const bool transparent = load.options & kWebTransparent;
  // (bytes that do not decode were said on the console; the background stays as it was made)
  (void)g_backgrounds.backgrounds[size_t(load.index)]->LoadFromImageData(where, data, size, transparent,
                                                                         load.options & kWebSmooth,
                                                                         load.options & kWebPreload, !transparent);
}

void StartWebLoad(const char* url, int index, bool transparent, bool smooth, bool preload) {
  ImageWebLoad load;
  load.index = index;
  // Records which filling of the table the index belongs to, for WebLoadArrived to compare.
  load.generation = g_backgrounds.generation;
  load.options = (transparent ? kWebTransparent : 0) | (smooth ? kWebSmooth : 0) | (preload ? kWebPreload : 0);
  load.arrived = WebLoadArrived;
  ImageWebLoad_Start(url, load);
}

}  // namespace

CBackground::~CBackground() { Clear(); }

void CBackground::FreeTexture() {
  // Ids from 0 up are real textures and -1 means none. Resetting the id afterwards makes a
  // repeated call harmless.
  if (m_textureId >= 0) GR_Texture_Free(m_textureId);
  m_textureId = -1;
}

void CBackground::Clear() {
  delete m_image;
  m_image = nullptr;
  // Only an entry made by CreateTPE is unregistered and freed. One that points into the game data
  // is merely forgotten, since other backgrounds may share it through Assign.
  if (m_ownsEntry && m_entry) {
    GR_Texture_UnregisterPageEntry(m_entry);
    KX_FREE(m_entry);
  }
  m_entry = nullptr;
  m_ownsEntry = false;
  FreeTexture();
  m_width = m_height = 0;
  m_transparent = m_smooth = m_preload = false;
  m_tileWidth = m_tileHeight = m_tileBorderX = m_tileBorderY = m_tileColumns = 0;
}

bool CBackground::LoadFromChunk(const uint8_t* entry) {
  Clear();
  // Reads the 32-bit word at byte 4 * k of the entry, checking those four bytes first. Word 4, for
  // instance, is at byte 16.
  auto word = [&](size_t k) { return GameData_U32(GameData_Check(entry + 4 * k, 4, "background entry")); };
  m_transparent = word(1) != 0;
  m_smooth = word(2) != 0;
  m_preload = word(3) != 0;
  // An offset of 0 means the background has no page entry, and its size then becomes 0 by 0.
  const uint32_t page = word(4);
  // The entry is used where it lies in the game data. Clear has set m_ownsEntry to false, and it
  // must stay so, or the next Clear would free memory inside the game data.
  m_entry = page ? reinterpret_cast<TPageEntry*>(GameData_At(page, sizeof(TPageEntry), "background page entry")) : nullptr;
  m_width = m_entry ? m_entry->boundWidth : 0;
  m_height = m_entry ? m_entry->boundHeight : 0;
  // The tile words are read only under both conditions. Background_Load has checked just the first
  // 24 bytes, words 0 to 5, so each later word relies on the check inside the lambda.
  if (g_GameHeader.newerRuntime && int32_t(word(5)) > 1) {
    m_tileWidth = int32_t(word(6));
    m_tileHeight = int32_t(word(7));
    m_tileBorderX = int32_t(word(8));
    m_tileBorderY = int32_t(word(9));
    m_tileColumns = int32_t(word(10));
    m_framesPerTile = int32_t(word(11));
    m_tileCount = int32_t(word(12));
    // Word 14 is the low half and word 15 the high half: 5 and 1 give 4294967296 + 5. Widening
    // before the shift keeps the high half from being lost.
    m_frameLength = int64_t(uint64_t(word(14)) | uint64_t(word(15)) << 32);
    // Negative counts must be caught before the conversion to size_t below, which would turn them
    // into huge sizes. The table takes 4 bytes per frame, so 10 tiles of 3 frames need 120 bytes,
    // starting at byte 64 of the entry.
    if (m_framesPerTile < 0 || m_tileCount < 0)
      GameData_Damaged("tile set of %d tiles with %d frames each", m_tileCount, m_framesPerTile);
    // The frame table is used in place: it must lie whole in the image.
    m_frameTable = GameData_Check(entry + 64, size_t(m_tileCount) * size_t(m_framesPerTile) * 4, "tile frame table");
  }
  return true;
}

// An entry's handle and a plain texture id come back through the same return value; the entry wins
// when there is one.
intptr_t CBackground::GetTexture() const { return m_entry ? GR_Texture_EntryHandle(m_entry) : m_textureId; }

void CBackground::CreateTPE() {
  // A borrowed entry stays in use and is not overwritten, as it belongs to the game data. Code
  // that wants an entry for its own bitmap has to set m_entry to null first, as MakeBitmap does.
  if (m_entry && !m_ownsEntry) return;
  if (m_ownsEntry && m_entry) {
    GR_Texture_UnregisterPageEntry(m_entry);
    KX_FREE(m_entry);
  }
  const int w = m_image ? m_image->GetWidth() : 0, h = m_image ? m_image->GetHeight() : 0;
  m_entry = static_cast<TPageEntry*>(KX_ALLOC(sizeof(TPageEntry)));
  m_entry->sourceWidth = m_entry->targetWidth = m_entry->boundWidth = int16_t(w);
  m_entry->sourceHeight = m_entry->targetHeight = m_entry->boundHeight = int16_t(h);
  // Copies the texture id as it is now, so InitTexture must run before this. When the texture is
  // created anew, the entry has to be rebuilt too, or it would go on naming the freed one.
  m_entry->texture = int16_t(m_textureId);
  m_ownsEntry = true;
  GR_Texture_RegisterPageEntry(m_entry);
}

void CBackground::InitTexture() {
  FreeTexture();
  // Without a bitmap the background is left with no texture of its own, which is the normal state
  // of one that draws from a game texture page.
  if (!m_image) return;
  m_textureId = GR_Texture_CreateFromBitmap(m_image);
  if (m_preload && m_textureId >= 0) GR_Texture_Preload(m_textureId);
}

void CBackground::NewImageTexture() {
  // The order matters: CreateTPE stores the id that InitTexture produces.
  InitTexture();
  CreateTPE();
}

void CBackground::Assign(const CBackground* other) {
  // A background assigned to itself is already the copy: clearing it first
  // would empty the source too.
  if (!other || other == this) return;
  Clear();
  m_width = other->m_width;
  m_height = other->m_height;
  m_transparent = other->m_transparent;
  m_smooth = other->m_smooth;
  m_preload = other->m_preload;
  // A borrowed entry can be shared because neither background frees it. An owned one cannot, since
  // its owner frees it in Clear, so the copy gets its own from CreateTPE.
  const bool shares = other->m_entry && !other->m_ownsEntry;
  if (shares) m_entry = other->m_entry;
  // The bitmap is duplicated, so later changes to either background's pixels leave the other
  // alone.
  if (other->m_image) m_image = new CBitmap32(*other->m_image);
  InitTexture();
  if (!shares) CreateTPE();
}

void CBackground::CreateBlank(int width, int height, uint32_t colour, bool preload) {
  Clear();
  m_preload = preload;
  m_image = new CBitmap32(width, height, colour);
  // The size is taken from the finished bitmap, not from the arguments.
  m_width = m_image->GetWidth();
  m_height = m_image->GetHeight();
  NewImageTexture();
}

void CBackground::CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload) {
  Clear();
  m_preload = preload;
  m_image = new CBitmap32(width, height, colour1, colour2, kind);
  m_width = m_image->GetWidth();
  m_height = m_image->GetHeight();
  NewImageTexture();
}

void CBackground::CreateFromBitmap(IBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha) {
  if (StartPicture(bitmap->GetWidth(), bitmap->GetHeight(), transparent, smooth, preload))
    m_image = new CBitmap32(bitmap, transparent, smooth, keepAlpha);
  NewImageTexture();
}

bool CBackground::StartPicture(int width, int height, bool transparent, bool smooth, bool preload) {
  Clear();
  m_transparent = transparent;
  m_smooth = smooth;
  m_preload = preload;
  m_width = width;
  m_height = height;
  const int most = Graphics_GetMaxTextureSize();
  if (most > 0 && (m_width > most || m_height > most)) {
    ErrorConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d", most);
    // The stand-in shows where the picture would be drawn and costs next to
    // nothing, whatever size was refused.
    m_width = std::clamp(m_width, 1, kStandInSide);
    m_height = std::clamp(m_height, 1, kStandInSide);
    m_image = new CBitmap32(m_width, m_height, 0xFF0000FFu);
    return false;
  }
  return true;
}

bool CBackground::LoadFromImageData(const char* name, const void* data, int size, bool transparent, bool smooth,
                                    bool preload, bool keepAlpha) {
  int w = 0, h = 0;
  // A picture larger than the device holds is refused on its header's size,
  // before it is decoded, with the message and stand-in of any other.
  const int most = Graphics_GetMaxTextureSize();
  // When the device reports no limit, the largest 64-bit value lets any size through to the
  // decoder.
  const int64_t side = most > 0 ? most : INT64_MAX;
  const ImageSizeLimit limit{side, side};
  uint8_t* pixels = Image_DecodeByContent(data, size, &w, &h, &limit);
  if (!pixels && limit.refusedWidth > 0) {
    // (a refused size: this says so and makes the stand-in picture)
    (void)StartPicture(int(limit.refusedWidth), int(limit.refusedHeight), transparent, smooth, preload);
    NewImageTexture();
    return true;
  }
  // StartPicture has not run yet, so a failed decode does not clear the bitmap, entry or options
  // set earlier. Pixels may exist with an unusable size, hence the free.
  if (!pixels || w <= 0 || h <= 0) {
    KX_FREE(pixels);
    ErrorConsole->Output("Failed to decode background data in %s: %s\n", name ? name : "", Image_DecodeFailure());
    return false;
  }
  // The decoded block becomes the picture itself: nothing is copied.
  if (StartPicture(w, h, transparent, smooth, preload))
    m_image = new CBitmap32(kBitmap32Adopt, pixels, w, h, transparent, smooth, keepAlpha);
  else
    KX_FREE(pixels);
  NewImageTexture();
  return true;
}

bool CBackground::LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha) {
  int32_t size = 0;
  uint8_t* data = ReadImageFile(name, &size);
  FreeTexture();
  if (!data) return false;
  const bool decoded = LoadFromImageData(name, data, size, transparent, smooth, preload, keepAlpha);
  // Only the file's bytes go here; the decoded pixels are a separate block that the new bitmap has
  // taken over.
  KX_FREE(data);
  return decoded;
}

void CBackground::SetAlphaFromBackground(const CBackground* other) {
  // Both sides need a bitmap in memory. A background that only draws from a game texture page has
  // none until MakeBitmap gives it one, which Background_Duplicate does.
  if (!m_image || !other->m_image) {
    ErrorConsole->Output("Both bitmaps need to be duplicated first");
    return;
  }
  // The texture goes first: it holds the picture's pixels, which would
  // otherwise be copied before they change.
  FreeTexture();
  m_image->SetAlphaFromBitmap(other->m_image);
  // The entry is rebuilt along with the texture, because the texture id may have changed.
  NewImageTexture();
}

// Gives a background that draws from a texture page a bitmap of its own. It reads the page's
// pixels back, places them in a blank picture of the full size, and switches to a new texture and
// entry made from that. If a step before the switch fails, the background keeps drawing as before.
void CBackground::MakeBitmap() {
  if (m_image || !m_entry) return;
  const TPageEntry e = *m_entry;
  DeviceTexture* t = GR_Texture_GetDeviceTexture(e.texture);
  if (!t || e.sourceWidth <= 0 || e.sourceHeight <= 0) return;
  uint8_t* rows = Graphics_ReadTexturePixels(t, e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight);
  if (!rows) return;
  // The page may hold the picture shrunk, and k is how many times larger it is drawn than stored.
  // With a source width of 128, a target width of 256 and a bound width of 300, k is 2 and the
  // bitmap is 150 wide.
  const int k = std::max(1, e.targetWidth / e.sourceWidth);
  const int w = std::max(1, e.boundWidth / k), h = std::max(1, e.boundHeight / k);
  std::vector<uint32_t> whole(size_t(w) * size_t(h), 0);
  for (int y = 0; y < e.sourceHeight; ++y)
    for (int x = 0; x < e.sourceWidth; ++x) {
      // The target offset is in drawn units and is brought down to stored pixels: with k 2, a
      // targetX of 20 starts at column 10. Cells the source does not cover keep their initial 0.
      const int tx = e.targetX / k + x, ty = e.targetY / k + y;
      // Keeps a source rectangle that reaches past the bounds from writing outside the buffer.
      if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
      std::memcpy(&whole[size_t(ty) * size_t(w) + size_t(tx)], rows + (size_t(y) * size_t(e.sourceWidth) + size_t(x)) * 4, 4);
    }
  KX_FREE(rows);
  BitmapLoader* loader = BitmapLoader::Create(whole.data(), w, h);
  TBitmap* bitmap = loader ? loader->GetBitmap(0) : nullptr;
  if (bitmap) m_image = new CBitmap32(bitmap, false, false, true);
  delete bitmap;
  delete loader;
  if (!m_image) return;
  // Without this CreateTPE would return early on the borrowed entry, and the new texture would
  // never be used for drawing.
  if (!m_ownsEntry) m_entry = nullptr;  // the game's entry is forgotten, not freed
  NewImageTexture();
  // CreateTPE has just set these to the bitmap's stored size. Multiplying by k restores the drawn
  // size, 150 to 300 in the example above, while the source size stays at 150 to match the
  // texture.
  m_entry->targetWidth = int16_t(m_entry->targetWidth * k);
  m_entry->targetHeight = int16_t(m_entry->targetHeight * k);
  m_entry->boundWidth = m_entry->targetWidth;
  m_entry->boundHeight = m_entry->targetHeight;
}

// ---- drawing ----------------------------------------------------------------------

void CBackground::DrawSimple(float x, float y) {
  if (m_entry)
    GR_Texture_DrawSimpleTPE(m_entry, x, y);
  else
    GR_Texture_DrawSimple(m_textureId, x, y);
}

void CBackground::Draw(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) {
  // Callers give degrees and the texture functions get radians: 90 becomes about 1.5708.
  const float a = angle * kDegToRad;
  if (m_entry)
    GR_Texture_DrawExtTPE(m_entry, 0, 0, x, y, xscale, yscale, a, colour, alpha);
  else
    GR_Texture_DrawExt(m_textureId, 0, 0, x, y, xscale, yscale, a, colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha) {
  // The size tests also protect the divisions below from a background that has no picture yet,
  // whose width and height are 0.
  if (width <= 0 || height <= 0 || m_width < 1 || m_height < 1) return;
  // Turns the wanted size into a scale: a background 64 wide, stretched to 160, is drawn at 2.5.
  Draw(x, y, width / float(m_width), height / float(m_height), 0, colour, alpha);
}

void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha) {
  if (m_entry)
    GR_Texture_DrawPartTPE(m_entry, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
  else
    GR_Texture_DrawPart(m_textureId, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) {
  const float a = angle * kDegToRad;
  if (m_entry)
    GR_Texture_DrawGeneralTPE(m_entry, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha);
  else
    GR_Texture_DrawGeneral(m_textureId, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown, float areaX,
                            float areaY, float areaWidth, float areaHeight, uint32_t colour, float alpha) {
  if (m_entry)
    GR_Texture_DrawTiledTPE(m_entry, 0, 0, x, y, xscale, yscale, tileAcross, tileDown, areaX, areaY, areaWidth,
                            areaHeight, colour, alpha);
  else
    GR_Texture_DrawTiled(m_textureId, 0, 0, x, y, xscale, yscale, tileAcross, tileDown, areaX, areaY, areaWidth,
                         areaHeight, colour, alpha);
}

// ---- the table --------------------------------------------------------------------

void Background_Init() {
  // Must change whenever the slots go away, so that web loads still under way no longer match.
  ++g_backgrounds.generation;
  for (size_t i = 0; i < g_backgrounds.backgrounds.size(); ++i) {
    delete g_backgrounds.backgrounds[i];
    KX_FREE(g_backgrounds.names[i]);
  }
  g_backgrounds.backgrounds.clear();
  g_backgrounds.names.clear();
}

void Background_Reset() { Background_Init(); }

void Background_Shutdown() {
  Background_Init();
  // Clearing a vector keeps its storage; this asks for that to be given back as well.
  g_backgrounds.backgrounds.shrink_to_fit();
  g_backgrounds.names.shrink_to_fit();
}

void Background_FreeAll() { Background_Shutdown(); }

bool Background_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataList list = GameData_ChunkList(body, length, "background list");
  Background_Init();
  // Every slot starts out null, so an entry the list leaves out still takes up its index and those
  // after it keep the numbers the game data gave them.
  g_backgrounds.backgrounds.assign(size_t(list.count), nullptr);
  g_backgrounds.names.assign(size_t(list.count), nullptr);
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t offset = list.Word(i);
    if (!offset) continue;
    // 24 bytes cover words 0 to 5: the name's offset, the three options, the page entry's offset
    // and the word that decides whether tile data is read.
    const uint8_t* entry = GameData_At(offset, 24, "background entry");
    const char* name = GameData_Text(GameData_U32(entry), "background name");
    auto* b = new CBackground();
    // The background is not in the table yet, so nothing else would free it if a damaged entry
    // makes the load throw.
    try {
      b->LoadFromChunk(entry);
    } catch (...) {
      delete b;
      throw;
    }
    g_backgrounds.backgrounds[size_t(i)] = b;
    g_backgrounds.names[size_t(i)] = Common_CopyText(name ? name : "");
  }
  return true;
}

void Background_InitTextures() {
  for (int i = 0; i < Count(); ++i) {
    CBackground* b = g_backgrounds.backgrounds[size_t(i)];
    if (!b) continue;
    TPageEntry* e = b->GetPageEntry();
    // An entry whose handle does not resolve to a page entry is dropped here, before anything
    // draws through it.
    if (e && GR_Texture_ResolveHandle(GR_Texture_EntryHandle(e), nullptr, nullptr) != kTextureHandleEntry) {
      ErrorConsole->Output("Background %s names no texture-page entry\n", g_backgrounds.names[size_t(i)]);
      b->DropPageEntry();
    }
    b->InitTexture();
    // InitTexture has just replaced the texture, so an owned entry must be rebuilt to carry the
    // new id. Backgrounds without a bitmap keep the entry from the game data.
    if (b->GetBitmap()) b->CreateTPE();
  }
}

bool Background_Exists(int index) {
  return index >= 0 && index < Count() && g_backgrounds.backgrounds[size_t(index)] != nullptr;
}

CBackground* Background_Data(int index) {
  return index >= 0 && index < Count() ? g_backgrounds.backgrounds[size_t(index)] : nullptr;
}

const char* Background_Name(int index) {
  // A background can exist without a name: Background_Delete clears both, and Background_Replace,
  // Background_ReplaceAlpha or Background_Assign may then refill the slot without giving it one.
  if (!Background_Exists(index) || !g_backgrounds.names[size_t(index)]) return "<undefined>";
  return g_backgrounds.names[size_t(index)];
}

// Compares case-sensitively and returns the lowest matching index; empty and nameless slots are
// passed over.
int Background_Find(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < Count(); ++i)
    if (g_backgrounds.backgrounds[size_t(i)] && g_backgrounds.names[size_t(i)] &&
        std::strcmp(g_backgrounds.names[size_t(i)], name) == 0)
      return i;
  return -1;
}

// Counts slots, including empty ones, so it is the upper bound for an index and not the number of
// backgrounds that exist.
int32_t Background_Count() { return Count(); }

int Background_Create() { return Append(nullptr); }

int Background_Add(const char* name, bool transparent, bool smooth, bool preload) {
  if (!name) return -1;
  if (ImageWebLoad_IsAddress(name)) {
    // The slot is made first, because the load needs an index to deliver to. The caller gets that
    // index at once, while the background stays empty until the data arrives.
    const int n = Append(nullptr);
    StartWebLoad(name, n, transparent, smooth, preload);
    return n;
  }
  // Checked before Append, so a missing file adds no slot.
  if (!Exists(name)) return -1;
  const int n = Append(nullptr);
  // (a file that does not decode was said on the console; the new background stays, without a picture)
  (void)g_backgrounds.backgrounds[size_t(n)]->LoadFromFile(name, transparent, smooth, preload, !transparent);
  return n;
}

int Background_AddAlpha(const char* name, bool preload) {
  if (!name || !Exists(name)) return -1;
  const int n = Append(nullptr);
  // (as in Background_Add)
  (void)g_backgrounds.backgrounds[size_t(n)]->LoadFromFile(name, true, false, preload, true);
  return n;
}

bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload) {
  if (index < 0 || index >= Count() || !name) return false;
  const bool web = ImageWebLoad_IsAddress(name);
  if (!web && !Exists(name)) return false;
  // A deleted slot can be filled again this way, but an index past the end is refused above.
  if (!g_backgrounds.backgrounds[size_t(index)]) g_backgrounds.backgrounds[size_t(index)] = new CBackground();
  if (web) {
    StartWebLoad(name, index, transparent, smooth, preload);
    // False does not mean failure here: the load has only been started, and the old picture stays
    // until the data arrives.
    return false;
  }
  return g_backgrounds.backgrounds[size_t(index)]->LoadFromFile(name, transparent, smooth, preload, !transparent);
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload) {
  if (index < 0 || index >= Count() || !name || !Exists(name)) return false;
  if (!g_backgrounds.backgrounds[size_t(index)]) g_backgrounds.backgrounds[size_t(index)] = new CBackground();
  return g_backgrounds.backgrounds[size_t(index)]->LoadFromFile(name, true, false, preload, true);
}

bool Background_Assign(int destination, int source) {
  // The destination may be an empty slot but must lie within the table; the source has to exist.
  if (destination < 0 || destination >= Count() || !Background_Exists(source)) return false;
  if (!g_backgrounds.backgrounds[size_t(destination)]) g_backgrounds.backgrounds[size_t(destination)] = new CBackground();
  g_backgrounds.backgrounds[size_t(destination)]->Assign(g_backgrounds.backgrounds[size_t(source)]);
  return true;
}

int Background_Duplicate(int index) {
  if (!Background_Exists(index)) return -1;
  const int n = Append(nullptr);
  g_backgrounds.backgrounds[size_t(n)]->Assign(g_backgrounds.backgrounds[size_t(index)]);
  // After Assign the copy may still share the game's page entry; this gives it pixels of its own.
  // When Assign has already copied a bitmap, the call returns at once.
  g_backgrounds.backgrounds[size_t(n)]->MakeBitmap();
  return n;
}

bool Background_Delete(int index) {
  if (!Background_Exists(index)) return false;
  delete g_backgrounds.backgrounds[size_t(index)];
  // The slot is emptied, not erased, so the indices of later backgrounds stay valid.
  g_backgrounds.backgrounds[size_t(index)] = nullptr;
  KX_FREE(g_backgrounds.names[size_t(index)]);
  g_backgrounds.names[size_t(index)] = nullptr;
  return true;
}
