/*
 * Keeps a sprite's frames, of bitmap, vector or skeletal kind, and what is derived from them:
 * textures, page entries, bounding box, cull radius and masks. LoadFromChunk fills a sprite from
 * the game image, where the bitmap frames are page entries that belong to the image; run-time
 * operations build pictures instead and derive textures and own page entries from them.
 * m_ownsPageEntries tells the two apart, and several methods refuse or skip a sprite on the game's
 * entries. Own textures must be made before own entries, which store their ids. Clear returns a
 * sprite to an empty bitmap one before it is refilled.
 */
#include "assets/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "assets/vector_sprite.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_error.h"
#include "gfx/image_decode.h"
#include "gfx/texture_table.h"
#include "value/instance.h"
#include "value/object_base.h"

namespace {

// Reads the words of a record inside the game image; each read is checked.
struct RecordReader {
  const uint8_t* at;
  uint32_t Word(size_t offset) const { return GameData_U32(GameData_Check(at + offset, 4, "sprite record")); }
  int32_t Int(size_t offset) const { return static_cast<int32_t>(Word(offset)); }
  float Float(size_t offset) const { return GameData_F32(GameData_Check(at + offset, 4, "sprite record")); }
};

// A checked array of `count` page-entry pointers from file offsets at `words`.
// Every offset is checked before the array is made: a damaged one throws
// with nothing allocated.
TPageEntry** ReadPageEntries(const uint8_t* words, int32_t count) {
  GameData_Check(words, static_cast<size_t>(count) * 4, "sprite frame entries");
  auto entryAt = [words](int32_t i) -> TPageEntry* {
    const uint32_t offset = GameData_U32(words + 4 * static_cast<size_t>(i));
    // Offset 0 stands for a frame without an entry and stays null, so GetPageEntry can give null
    // for a frame in range.
    return offset ? reinterpret_cast<TPageEntry*>(GameData_At(offset, sizeof(TPageEntry), "page entry")) : nullptr;
  };
  for (int32_t i = 0; i < count; ++i) (void)entryAt(i);  // (a check: an entry outside the image throws its load error)
  auto** entries = static_cast<TPageEntry**>(KX_ALLOC(sizeof(TPageEntry*) * static_cast<size_t>(std::max(count, 1))));
  for (int32_t i = 0; i < count; ++i) entries[i] = entryAt(i);
  return entries;
}

// The entry covers its whole texture: source, target and bound sizes agree and the offsets are 0.
// It is registered here, so it must be unregistered before it is freed, as FreeOwnPageEntries
// does.
TPageEntry* NewOwnEntry(int width, int height, int textureId) {
  auto* e = static_cast<TPageEntry*>(KX_ALLOC(sizeof(TPageEntry)));
  e->sourceX = e->sourceY = 0;
  e->sourceWidth = e->targetWidth = e->boundWidth = static_cast<int16_t>(width);
  e->sourceHeight = e->targetHeight = e->boundHeight = static_cast<int16_t>(height);
  e->targetX = e->targetY = 0;
  e->texture = static_cast<int16_t>(textureId);
  GR_Texture_RegisterPageEntry(e);
  return e;
}

}  // namespace

namespace {
SpriteSkeletonHooks g_skeletonHooks;
}  // namespace

void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks& hooks) { g_skeletonHooks = hooks; }
const SpriteSkeletonHooks& Sprite_SkeletonHooks() { return g_skeletonHooks; }

// The new skeleton is loaded before Clear, so a file that does not load leaves the sprite as it
// was.
bool CSprite::LoadSkeletonFile(const char* path) {
  if (!g_skeletonHooks.loadFromFile) return false;
  void* skeleton = g_skeletonHooks.loadFromFile(path);
  if (!skeleton) return false;
  Clear();
  m_skeletonData = skeleton;
  m_type = SPRITE_TYPE_SKELETON;
  // The largest int32 stands for an open frame count: a check of a frame against m_numFrames then
  // refuses only negative frames and that value itself.
  m_numFrames = 0x7FFFFFFF;
  return true;
}

bool CSprite::FindSkeletonSlots(CInstance* inst, float x, float y, int32_t list) {
  if (!inst || m_type != SPRITE_TYPE_SKELETON || !m_skeletonData || !g_skeletonHooks.findSlots) return false;
  g_skeletonHooks.findSlots(this, inst, inst->GetImageIndex(), x, y, list);
  return true;
}

CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

void CSprite::FreeOwnPageEntries() {
  if (!m_ownsPageEntries) return;
  for (int32_t i = 0; i < m_ownPageEntryCount && i < m_pageEntryCount; ++i) {
    if (!m_pageEntries[i]) continue;
    GR_Texture_UnregisterPageEntry(m_pageEntries[i]);
    KX_FREE(m_pageEntries[i]);
  }
  KX_FREE(m_pageEntries);
  m_pageEntries = nullptr;
  m_pageEntryCount = 0;
  m_ownPageEntryCount = 0;
  m_ownsPageEntries = false;
}

// Deletes the pictures past `count` and moves the rest to a new array. Slots that are added are
// not set: growing from 3 to 5 leaves slots 3 and 4 for the caller to fill before anything reads
// them.
void CSprite::ResizePictures(int count) {
  for (int32_t i = count; i < m_pictureCount; ++i) delete m_pictures[i];
  auto** pictures = count > 0 ? static_cast<CBitmap32**>(KX_ALLOC(sizeof(CBitmap32*) * static_cast<size_t>(count))) : nullptr;
  for (int32_t i = 0; i < std::min(count, m_pictureCount); ++i) pictures[i] = m_pictures[i];
  KX_FREE(m_pictures);
  m_pictures = pictures;
  m_pictureCount = count;
}

// Also run by the constructor, so the pointers, counts and ownership flag it reads need their
// initial values by then. m_pName and m_index are reset too; an operation that keeps the sprite's
// identity saves them first, as Refill and CopyFrom do.
void CSprite::Clear() {
  if (m_skeletonData && g_skeletonHooks.destroy) g_skeletonHooks.destroy(m_skeletonData);
  m_skeletonData = nullptr;
  FreeVectorData();
  FreeOwnPageEntries();
  for (int32_t i = 0; i < m_pictureCount; ++i) delete m_pictures[i];
  m_hasSequence = false;
  if (m_pSequence) GCRoots_Remove(m_pSequence);  // left to the collector
  m_pSequence = nullptr;
  FreeTextures();
  KX_FREE(m_pictures);
  m_pictures = nullptr;
  KX_FREE(m_textures);
  m_textures = nullptr;
  m_pictureCount = m_numFrames = m_textureCount = 0;
  // Entries of the game image are not the sprite's: the array is.
  KX_FREE(m_pageEntries);
  m_pageEntries = nullptr;
  m_pageEntryCount = 0;
  m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
  m_width = m_height = 1;
  m_transparent = true;
  m_smooth = false;
  m_preload = true;
  m_precise = true;
  m_bboxMode = 0;
  m_xOrigin = m_yOrigin = 0;
  FreeMasks();
  m_pName = nullptr;
  m_index = 0;
  m_type = SPRITE_TYPE_BITMAP;
}

// The radius reaches from the origin to the farthest corner, rounded up, so a circle about the
// origin covers the picture. A 32 x 32 sprite with origin (0, 0) gets sqrt(2048) = 45.3, so 46;
// with origin (16, 16) it gets 23.
void CSprite::ComputeCullRadius() {
  const int corners[4][2] = {{0, 0}, {m_width, 0}, {0, m_height}, {m_width, m_height}};
  int32_t radius = 0;
  for (const auto& c : corners) {
    const int64_t dx = int64_t(c[0]) - m_xOrigin, dy = int64_t(c[1]) - m_yOrigin;
    const float d = std::ceil(std::sqrt(float(dx * dx) + float(dy * dy)));
    radius = std::max(radius, Saturate_ToInt32(d));
  }
  m_cullRadius = radius;
}

// Reads the fixed fields by offset, then walks the rest of the record with `at`, whose start
// depends on the record's form. Damage is reported through GameData_Damaged and the checks, not
// through the result, which is true whenever the end is reached.
bool CSprite::LoadFromChunk(const uint8_t* record, uint32_t) {
  Clear();
  const RecordReader r{record};
  m_width = r.Int(4);
  m_height = r.Int(8);
  m_bboxLeft = r.Int(12);
  // The file's order is left, right, bottom, top, unlike that of SetBoundingBox.
  m_bboxRight = r.Int(16);
  m_bboxBottom = r.Int(20);
  m_bboxTop = r.Int(24);
  m_transparent = r.Word(28) != 0;
  m_smooth = r.Word(32) != 0;
  m_preload = r.Word(36) != 0;
  m_bboxMode = r.Int(40);
  const int32_t collision = r.Int(44);
  m_precise = collision == 1;
  m_rotatedBox = collision == 2;
  m_xOrigin = r.Int(48);
  m_yOrigin = r.Int(52);
  // This word is either the frame count, with the body at 60, or -1, which marks the longer
  // header. After that header the body starts at 68, or for the newer runtime at 76, or at 80 when
  // the version is above 1 and a sequence offset is stored.
  const int32_t countWord = r.Int(56);
  const bool layerMode = g_GameHeader.newerRuntime;
  size_t at = 60;
  uint32_t sequenceOffset = 0;
  if (countWord == -1) {
    const int32_t version = r.Int(60);
    m_type = r.Int(64);
    at = 68;
    if (layerMode) {
      m_playbackSpeed = r.Float(68);
      m_playbackSpeedType = r.Int(72);
      at = 76;
      if (version > 1) {
        sequenceOffset = r.Word(76);
        at = 80;
      }
    }
    m_numFrames = 0;
  } else {
    m_type = SPRITE_TYPE_BITMAP;
    m_numFrames = countWord;
  }
  if (m_bboxMode < 0 || m_bboxMode > 2)
    GameData_Damaged("sprite: bounding-box mode %d is not 0 (automatic), 1 (full image) or 2 (manual)", m_bboxMode);
  if (m_type < SPRITE_TYPE_BITMAP || m_type > SPRITE_TYPE_SKELETON)
    GameData_Damaged("sprite: kind %d is not 0 (bitmap), 1 (vector) or 2 (skeletal)", m_type);
  // Sizes and counts come from the file: a negative one is damage, not a sprite.
  if (m_width < 0 || m_height < 0 || m_numFrames < 0)
    GameData_Damaged("sprite of size %d x %d with %d frames", m_width, m_height, m_numFrames);

  if (m_type == SPRITE_TYPE_BITMAP) {
    // The longer header holds no count, so m_numFrames is still 0 and the count is the first word
    // of the body. It is read after the sign check above and so needs its own.
    if (layerMode && m_numFrames == 0) {
      m_numFrames = r.Int(at);
      at += 4;
      if (m_numFrames < 0) GameData_Damaged("sprite with %d frames", m_numFrames);
    }
    m_pageEntries = ReadPageEntries(record + at, m_numFrames);
    m_pageEntryCount = m_numFrames;
    at += 4 * static_cast<size_t>(m_numFrames);
    const int32_t masks = r.Int(at);
    at += 4;
    if (masks < 0) GameData_Damaged("sprite with %d masks", masks);
    if (masks > 0) {
      // Each mask expands to width x height bytes, which must fit a mask's
      // count; then the packed block (at most 2^62 bytes, so the product
      // cannot wrap) must lie whole in the image.
      if (Sprite_MaskBytes(m_width, m_height) < 0)
        GameData_Damaged("sprite masks of %d x %d pixels", m_width, m_height);
      // One bit a pixel, each row padded to whole bytes: 20 x 10 pixels take 3 * 10 = 30 bytes.
      const size_t maskBytes = size_t((int64_t(m_width) + 7) / 8) * size_t(m_height);
      GameData_Check(record + at, maskBytes * size_t(masks), "sprite masks");
      // The masks are not copied here, so the game image must stay loaded while m_storedMasks is
      // in use.
      m_storedMasks = record + at;
      m_storedMaskCount = masks;
      m_separateMasks = masks == m_numFrames;
    } else {
      m_storedMasks = nullptr;
      m_storedMaskCount = 0;
    }
    ComputeCullRadius();
  } else if (m_type == SPRITE_TYPE_VECTOR) {
    // The pictures of its gradients and bitmaps, then the vector blob.
    const uint32_t words = r.Word(at);
    at += 4;
    if (words >= 8) {
      const int32_t count = r.Int(at);
      at += 4;
      if (count < 0) GameData_Damaged("vector sprite with %d pictures", count);
      m_pageEntries = ReadPageEntries(record + at, count);
      m_pageEntryCount = count;
      at += 4 * size_t(count);
    }
    m_vectorFromGame = true;
    // The check puts the blob's start inside the image, so that the length left to its end cannot
    // come out negative and wrap as a size_t.
    const uint8_t* blob = GameData_Check(record + at, 4, "vector sprite data");
    if (!LoadVectorData(blob, size_t(g_GameData.end - blob), m_xOrigin, m_yOrigin))
      GameData_Damaged("vector sprite data that do not hold what they say");
  } else if (m_type == SPRITE_TYPE_SKELETON) {
    m_numFrames = 0x7FFFFFFF;
    // The skeleton block: its lengths are checked against the rest of the
    // image; a skeleton that does not load leaves the sprite in the table
    // without one.
    const uint8_t* block = GameData_Check(record + at, 16, "skeleton data");
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    m_skeletonData = hooks.loadFromBlock ? hooks.loadFromBlock(block, size_t(g_GameData.end - block)) : nullptr;
    if (!m_skeletonData) {
      static const char kBar[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
      const char* name = GameData_Text(r.Word(0), "sprite name");
      DebugConsole->Output("%s\n%s\n", kBar, kBar);
      DebugConsole->Output("Spine Error Detected: %s - %s\n", name ? name : "",
                           hooks.lastError ? hooks.lastError() : "no skeleton runtime");
      DebugConsole->Output("%s\n%s\n", kBar, kBar);
    }
  }
  // Read last, because a sequence that loads replaces the origin taken from the record.
  m_hasSequence = layerMode && sequenceOffset != 0;
  if (m_hasSequence) {
    // The sequence record lies a word past the offset; its origin is the
    // sprite's, truncated.
    float xorigin = 0, yorigin = 0;
    m_pSequence = Sprite_ReadSequence(GameData_At(sequenceOffset, 8, "sprite sequence") + 4, &xorigin, &yorigin);
    if (m_pSequence) {
      m_xOrigin = Saturate_ToInt32(xorigin);
      m_yOrigin = Saturate_ToInt32(yorigin);
    }
  }
  return true;
}

// The ids are set to -1 but the array and its count stay, so a second call frees nothing twice.
void CSprite::FreeTextures() {
  for (int32_t i = 0; i < m_textureCount; ++i) {
    if (m_textures[i] >= 0) GR_Texture_Free(m_textures[i]);
    m_textures[i] = -1;
  }
}

void CSprite::CreateTextures() {
  FreeTextures();
  // Frames on the game's pages get no textures of their own.
  if (m_pageEntries && !m_ownsPageEntries) return;
  KX_FREE(m_textures);
  m_textureCount = m_numFrames;
  m_textures = m_numFrames > 0 ? static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * size_t(m_numFrames))) : nullptr;
  for (int32_t i = 0; i < m_numFrames; ++i) {
    m_textures[i] = i < m_pictureCount && m_pictures[i] ? GR_Texture_CreateFromBitmap(m_pictures[i]) : -1;
    if (m_preload && m_textures[i] >= 0) GR_Texture_Preload(m_textures[i]);
  }
}

// Must follow CreateTextures, since each entry stores its frame's texture id, and must run again
// whenever the textures are remade.
void CSprite::MakePageEntries() {
  if (m_pageEntries && !m_ownsPageEntries) return;
  FreeOwnPageEntries();
  if (m_pictureCount <= 0) return;
  m_pageEntries = static_cast<TPageEntry**>(KX_ALLOC(sizeof(TPageEntry*) * size_t(m_pictureCount)));
  for (int32_t i = 0; i < m_pictureCount; ++i) {
    const CBitmap32* p = m_pictures[i];
    // A missing texture's -1 becomes 65535 here and -1 again when NewOwnEntry narrows it to
    // int16_t.
    m_pageEntries[i] = NewOwnEntry(p ? p->GetWidth() : 0, p ? p->GetHeight() : 0, GetTextureId(i) & 0xFFFF);
  }
  m_pageEntryCount = m_pictureCount;
  m_ownsPageEntries = true;
  m_ownPageEntryCount = m_pictureCount;
}

int32_t CSprite::GetTextureId(int frame) const {
  return frame >= 0 && frame < m_textureCount && m_textures ? m_textures[frame] : -1;
}

CBitmap32* CSprite::GetPicture(int frame) const {
  return frame >= 0 && frame < m_pictureCount ? m_pictures[frame] : nullptr;
}

TPageEntry* CSprite::GetPageEntry(int frame) const {
  return m_pageEntries && frame >= 0 && frame < m_pageEntryCount ? m_pageEntries[frame] : nullptr;
}

// Turns the game's frames into pictures, each laid out in its full bounds with the trimmed border
// restored. One frame that has no entry, texture or pixels ends the read with false; frames read
// before it stay in m_pictures.
bool CSprite::ReadFramesFromPages() {
  if (m_type != SPRITE_TYPE_BITMAP || !m_pageEntries) return false;
  if (m_pictureCount > 0 && m_pictures[0]) {
    delete m_pictures[0];
    m_pictures[0] = nullptr;
  }
  ResizePictures(0);
  auto** pictures = m_numFrames > 0 ? static_cast<CBitmap32**>(KX_ALLOC(sizeof(CBitmap32*) * size_t(m_numFrames))) : nullptr;
  m_pictures = pictures;
  for (int32_t i = 0; i < m_numFrames; ++i) {
    const TPageEntry* e = GetPageEntry(i);
    DeviceTexture* t = e ? GR_Texture_GetDeviceTexture(e->texture) : nullptr;
    if (!t || e->sourceWidth <= 0 || e->sourceHeight <= 0) return false;
    // Outside the page the read gives zero pixels: a page smaller than its
    // entry never reads past its texture.
    uint8_t* rows = Graphics_ReadTexturePixels(t, e->sourceX, e->sourceY, e->sourceWidth, e->sourceHeight);
    if (!rows) return false;
    // A frame may be packed smaller than it is drawn. With source width 64, target width 128 and
    // bound width 256 the scale is 2, so the picture is 128 wide and a target offset of 20 becomes
    // 10. BecomeOwnFromPages puts the drawn size back.
    int scale = e->sourceWidth > 0 ? int(float(e->targetWidth) / float(e->sourceWidth)) : 1;
    if (scale < 1) scale = 1;
    const int w = std::max(1, e->boundWidth / scale), h = std::max(1, e->boundHeight / scale);
    const int ox = e->targetX / scale, oy = e->targetY / scale;
    std::vector<uint8_t> whole(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < e->sourceHeight; ++y) {
      const int ty = oy + y;
      if (ty < 0 || ty >= h) continue;
      for (int x = 0; x < e->sourceWidth; ++x) {
        const int tx = ox + x;
        if (tx < 0 || tx >= w) continue;
        std::memcpy(&whole[(size_t(ty) * size_t(w) + size_t(tx)) * 4],
                    rows + (size_t(y) * size_t(e->sourceWidth) + size_t(x)) * 4, 4);
      }
    }
    KX_FREE(rows);
    m_pictures[i] = new CBitmap32(whole.data(), size_t(w) * 4, w, h, false, false, true);
    // Raised only after the picture is stored, so Clear and ResizePictures do not reach slots that
    // were never set.
    m_pictureCount = i + 1;
  }
  return true;
}

// The cull radius is refreshed in all modes, then the case is chosen: manual keeps the box, a
// vector sprite takes the bounds of its vector data, full image takes the whole frame, and an
// automatic bitmap sprite scans its opaque pixels.
void CSprite::ComputeBoundingBox() {
  ComputeCullRadius();
  if (m_bboxMode == 2) return;
  // Right and bottom are inclusive: a width of 32 gives 0 to 31. In mode 0 this box is
  // provisional, since the scan below replaces it once the frames' pictures are at hand.
  if (!m_transparent || m_bboxMode == 1) {
    m_bboxLeft = 0;
    m_bboxTop = 0;
    m_bboxRight = m_width - 1;
    m_bboxBottom = m_height - 1;
  }
  if (m_numFrames == 0) {
    m_bboxLeft = m_bboxTop = m_bboxRight = m_bboxBottom = 0;
  }
  if (m_type == SPRITE_TYPE_VECTOR) {
    // A vector sprite's box is always the overall bounds of its frames.
    if (m_vector) {
      m_bboxLeft = Saturate_ToInt32(m_vector->left);
      m_bboxRight = Saturate_ToInt32(m_vector->right);
      m_bboxTop = Saturate_ToInt32(m_vector->top);
      m_bboxBottom = Saturate_ToInt32(m_vector->bottom);
    }
    return;
  }
  if (m_bboxMode != 0 || m_type != SPRITE_TYPE_BITMAP || m_numFrames <= 0) return;
  // A box from some of the frames would leave the others' pixels out: it
  // stays as the game gave it unless every frame could be read.
  if (m_pictureCount == 0 && !ReadFramesFromPages()) return;
  if (m_pictureCount == 0) return;
  // Starts inside out, so that the first bounds win both comparisons: frames spanning 4 to 20 and
  // 2 to 15 give 2 to 20.
  int32_t left = m_width - 1, top = m_height - 1, right = 0, bottom = 0;
  for (int32_t i = 0; i < m_numFrames && i < m_pictureCount; ++i) {
    if (!m_pictures[i]) continue;
    OpaqueBounds* b = m_pictures[i]->GetOpaqueBounds();
    if (!b) continue;
    left = std::min(left, b->left);
    top = std::min(top, b->top);
    right = std::max(right, b->right);
    bottom = std::max(bottom, b->bottom);
    KX_FREE(b);
  }
  m_bboxLeft = left;
  m_bboxTop = top;
  m_bboxRight = right;
  m_bboxBottom = bottom;
}

// Going to mode 2 keeps the box as it stands, because ComputeBoundingBox returns early for it;
// SetBoundingBox can then change it.
void CSprite::SetBoundingBoxMode(int mode) {
  if (mode < 0 || mode > 2 || mode == m_bboxMode) return;
  m_bboxMode = mode;
  ComputeBoundingBox();
}

void CSprite::SetBoundingBox(int left, int top, int right, int bottom) {
  if (m_bboxMode != 2) return;
  m_bboxLeft = left;
  m_bboxTop = top;
  m_bboxRight = right;
  m_bboxBottom = bottom;
}

OpaqueBounds* CSprite::GetFrameBounds(int frame) const {
  auto* out = static_cast<OpaqueBounds*>(KX_ALLOC(sizeof(OpaqueBounds)));
  if (frame < 0 || frame >= m_numFrames) return out;
  if (m_type == SPRITE_TYPE_VECTOR) {
    // Its page entries hold the pictures of its fills, not its frames.
    if (m_vector && size_t(frame) < m_vector->frames.size()) {
      const VectorFrame& f = m_vector->frames[size_t(frame)];
      out->left = Saturate_ToInt32(f.left);
      out->top = Saturate_ToInt32(f.top);
      out->right = Saturate_ToInt32(f.right);
      out->bottom = Saturate_ToInt32(f.bottom);
    }
    return out;
  }
  if (m_pageEntries) {
    if (const TPageEntry* e = GetPageEntry(frame)) {
      out->left = e->targetX;
      out->top = e->targetY;
      out->right = e->targetX + e->sourceWidth;
      out->bottom = e->targetY + e->sourceHeight;
    }
    return out;
  }
  if (const CBitmap32* p = GetPicture(frame)) {
    OpaqueBounds* b = p->GetOpaqueBounds();
    if (b) {
      *out = *b;
      KX_FREE(b);
    }
  }
  return out;
}

// Unlike GetPageEntry and GetTextureId, this wraps the frame: with 4 frames, 5 gives 1, and -1
// gives -1 % 4 + 4 = 3. The result is an entry handle when there are page entries, else a texture
// id; -1 means none.
intptr_t CSprite::GetTexture(int frame) const {
  if (m_type == SPRITE_TYPE_VECTOR || m_numFrames <= 0) return -1;
  int i = frame % m_numFrames;
  if (i < 0) i += m_numFrames;
  if (m_pageEntries) {
    const TPageEntry* e = GetPageEntry(i);
    return e ? GR_Texture_EntryHandle(e) : -1;
  }
  return GetTextureId(i);
}

// Works from pictures alone, so a sprite still on the game's pages gives null until its frames
// have been read.
TBitmap* CSprite::GetFrameBitmap32(int frame) const {
  if (m_type != SPRITE_TYPE_BITMAP || frame < 0 || frame >= m_numFrames) return nullptr;
  const CBitmap32* p = GetPicture(frame);
  return p ? p->CreateBitmap32() : nullptr;
}

// The four closing steps of every operation that changes a run-time
// sprite's frames.
#define SPRITE_CLOSE_FRAMES() \
  do {                        \
    CreateTextures();         \
    MakePageEntries();        \
    ComputeBoundingBox();     \
    BuildMasks();             \
  } while (0)

// Empties the sprite and sets it up for `frames` pictures, keeping name and index across Clear.
// The picture slots are left unset: the caller must fill each of them and then run
// SPRITE_CLOSE_FRAMES.
void CSprite::Refill(int frames, int width, int height, bool precise, bool transparent, bool smooth, bool preload,
                     int xorigin, int yorigin) {
  const char* name = m_pName;
  const int32_t index = m_index;
  Clear();
  m_pName = name;
  m_index = index;
  m_numFrames = frames;
  m_width = width;
  m_height = height;
  m_precise = precise;
  m_transparent = transparent;
  m_smooth = smooth;
  m_preload = preload;
  m_xOrigin = xorigin;
  m_yOrigin = yorigin;
  m_bboxMode = 0;
  ResizePictures(frames);
}

int CSprite::CreateFromBitmap(IBitmap* picture, bool precise, bool transparent, bool smooth, bool preload,
                              int xorigin, int yorigin, bool keepAlpha) {
  Refill(1, picture->GetWidth(), picture->GetHeight(), precise, transparent, smooth, preload, xorigin, yorigin);
  m_pictures[0] = new CBitmap32(picture, transparent, smooth, keepAlpha);
  SPRITE_CLOSE_FRAMES();
  return 0;
}

// The first frame sets the sprite's size; a later one is resized to it.
void CSprite::AddFromBitmap(IBitmap* picture, bool transparent, bool smooth, bool keepAlpha) {
  if (m_numFrames == 0) {
    m_width = picture->GetWidth();
    m_height = picture->GetHeight();
  }
  const int32_t old = m_pictureCount;
  ++m_numFrames;
  // Page entries of both kinds are dropped, since CreateTextures and MakePageEntries return early
  // while the game's entries are in place.
  FreeOwnPageEntries();
  KX_FREE(m_pageEntries);
  m_pageEntries = nullptr;
  m_pageEntryCount = 0;
  ResizePictures(m_numFrames);
  for (int32_t i = old; i < m_numFrames - 1; ++i) m_pictures[i] = nullptr;
  CBitmap32* p = new CBitmap32(picture, transparent, smooth, keepAlpha);
  p->Resize(m_width, m_height);
  m_pictures[m_numFrames - 1] = p;
  SPRITE_CLOSE_FRAMES();
}

// The sprite is not touched until decoding has succeeded, so on false it keeps its frames.
bool CSprite::LoadFromImageData(const void* data, int size, int frames, bool precise, bool transparent, bool smooth,
                                int xorigin, int yorigin, bool keepAlpha) {
  int w = 0, h = 0;
  if (frames < 1) frames = 1;
  // Each frame becomes a texture: a strip whose frames the graphics device
  // could not hold is refused on its header's size, before it is decoded.
  const int64_t side = Graphics_LargestTextureSide();
  const ImageSizeLimit limit{side * frames, side};
  uint8_t* pixels = Image_DecodeByContent(data, size, &w, &h, &limit);
  if (!pixels || w <= 0 || h <= 0) {
    KX_FREE(pixels);
    return false;
  }
  // A strip cut into more frames than it has columns would give frames no
  // pixel wide: it gives one frame per column instead.
  if (frames > w) frames = w;
  // Columns left over by the division are dropped: 100 wide in 3 frames gives 33 each, and column
  // 99 is unused.
  const int frameWidth = w / frames;
  Refill(frames, frameWidth, h, precise, transparent, smooth, true, xorigin, yorigin);
  // Keeping the picture's alpha, the background is not removed (nor are
  // edges smoothed): the alpha forms ask for both transparent and keep alpha.
  const bool removeBack = transparent && !keepAlpha, smoothEdges = smooth && !keepAlpha;
  // One frame keeps the decoded block itself as its picture; the frames of a
  // strip each copy their part of it once.
  if (frames == 1) {
    m_pictures[0] = new CBitmap32(kBitmap32Adopt, pixels, w, h, removeBack, smoothEdges, keepAlpha);
    // The picture owns the block now; null keeps the loop and the KX_FREE below off it.
    pixels = nullptr;
  }
  for (int i = 0; pixels && i < frames; ++i)
    m_pictures[i] = new CBitmap32(pixels + size_t(i) * size_t(frameWidth) * 4, size_t(w) * 4, frameWidth, h,
                                  removeBack, smoothEdges, keepAlpha);
  KX_FREE(pixels);
  SPRITE_CLOSE_FRAMES();
  return true;
}

// The box and cull radius are copied rather than computed, so this does not end with
// SPRITE_CLOSE_FRAMES. Name and index stay those of the destination.
void CSprite::CopyFrom(const CSprite* source) {
  // A sprite copied onto itself is already the copy: clearing it first
  // would empty the source too.
  if (!source || source == this || source->m_type != SPRITE_TYPE_BITMAP) return;
  const char* name = m_pName;
  const int32_t index = m_index;
  Clear();
  m_pName = name;
  m_index = index;
  m_width = source->m_width;
  m_height = source->m_height;
  m_bboxLeft = source->m_bboxLeft;
  m_bboxTop = source->m_bboxTop;
  m_bboxRight = source->m_bboxRight;
  m_bboxBottom = source->m_bboxBottom;
  m_transparent = source->m_transparent;
  m_smooth = source->m_smooth;
  m_preload = source->m_preload;
  m_bboxMode = source->m_bboxMode;
  m_precise = source->m_precise;
  m_xOrigin = source->m_xOrigin;
  m_yOrigin = source->m_yOrigin;
  m_numFrames = source->m_numFrames;
  m_cullRadius = source->m_cullRadius;
  const bool shares = source->m_pageEntries && !source->m_ownsPageEntries;
  if (shares) {
    m_pageEntries = static_cast<TPageEntry**>(KX_ALLOC(sizeof(TPageEntry*) * size_t(std::max(source->m_pageEntryCount, 1))));
    std::copy(source->m_pageEntries, source->m_pageEntries + source->m_pageEntryCount, m_pageEntries);
    m_pageEntryCount = source->m_pageEntryCount;
  }
  ResizePictures(source->m_pictureCount);
  for (int32_t i = 0; i < source->m_pictureCount; ++i)
    m_pictures[i] = source->m_pictures[i] ? new CBitmap32(*source->m_pictures[i]) : nullptr;
  CreateTextures();
  if (!shares) MakePageEntries();
  BuildMasks();
}

void CSprite::Merge(const CSprite* source) {
  if (m_numFrames == 0) {
    m_width = source->m_width;
    m_height = source->m_height;
  }
  if (m_pictureCount == 0) {
    GR_ScriptError("sprite_merge() requires the destination sprite to have been duplicated");
    return;
  }
  if (source->m_pictureCount == 0) {
    GR_ScriptError("sprite_merge() requires the source sprite to have been duplicated");
    return;
  }
  const int32_t old = m_pictureCount;
  const int32_t added = source->m_numFrames;
  const int64_t frames = int64_t(old) + added;
  const int64_t bytes = frames * std::max<int64_t>(m_width, 1) * std::max<int64_t>(m_height, 1) * 4;
  // Tested before the pictures are resized, so a refusal leaves the frames alone. The products are
  // 64-bit: 10 frames of 64 x 64 make 163840 bytes.
  if (frames > kSpriteMaxFrames || bytes > kSpriteMaxPixelBytes) {
    GR_ScriptError("sprite_merge() would make a sprite of %lld frames of %dx%d, more than %lld frames or %lld bytes",
                   static_cast<long long>(frames), m_width, m_height, static_cast<long long>(kSpriteMaxFrames),
                   static_cast<long long>(kSpriteMaxPixelBytes));
    return;
  }
  ResizePictures(int32_t(frames));
  for (int32_t i = 0; i < added; ++i) {
    const CBitmap32* s = source->GetPicture(i);
    CBitmap32* copy = s ? new CBitmap32(*s) : nullptr;
    if (copy) copy->Resize(m_width, m_height);
    m_pictures[old + i] = copy;
  }
  m_numFrames += added;
  SPRITE_CLOSE_FRAMES();
}

void CSprite::SetAlphaFromSprite(const CSprite* source) {
  if (!source || source->m_numFrames <= 0) return;
  if (m_pageEntries && !m_ownsPageEntries) {
    GR_ScriptError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    return;
  }
  if (source->m_pageEntries && !source->m_ownsPageEntries) {
    GR_ScriptError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    return;
  }
  // Also keeps the modulo below from dividing by zero.
  if (source->m_pictureCount <= 0) return;
  // The textures go first: they hold the pictures' pixels, which would
  // otherwise be copied before they change.
  FreeTextures();
  // The source's pictures repeat when it has fewer: 5 frames with a source of 2 use 0, 1, 0, 1, 0.
  for (int32_t i = 0; i < m_pictureCount; ++i)
    if (m_pictures[i]) m_pictures[i]->SetAlphaFromBitmap(source->m_pictures[i % source->m_pictureCount]);
  CreateTextures();
  MakePageEntries();
}

// Clears the slot in the sprite's own array; the entry in the game image is untouched.
// GetPageEntry then gives null for the frame, and ReadFramesFromPages fails when it reaches it.
void CSprite::DropPageEntry(int frame) {
  if (m_ownsPageEntries || !m_pageEntries || frame < 0 || frame >= m_pageEntryCount) return;
  m_pageEntries[frame] = nullptr;
}

// Moves a sprite from the game's pages to pictures, textures and entries of its own. The game's
// entries are not given up until all frames have been read; when one cannot be, they stay in use.
void CSprite::BecomeOwnFromPages() {
  if (m_pictureCount > 0 || !m_pageEntries || m_ownsPageEntries) return;
  if (!ReadFramesFromPages()) return;
  std::vector<TPageEntry> old;
  for (int32_t i = 0; i < m_pageEntryCount; ++i) old.push_back(m_pageEntries[i] ? *m_pageEntries[i] : TPageEntry{});
  // Without this, CreateTextures and MakePageEntries would take the entries for the game's and
  // return early.
  KX_FREE(m_pageEntries);
  m_pageEntries = nullptr;
  m_pageEntryCount = 0;
  CreateTextures();
  MakePageEntries();
  for (int32_t i = 0; i < m_pageEntryCount && i < int32_t(old.size()); ++i) {
    const TPageEntry& o = old[size_t(i)];
    // Source 64 and target 128 give k = 2: a picture 128 wide, made from a bound width of 256,
    // gets an entry whose target and bound widths are 256 again.
    const int k = o.sourceWidth > 0 ? o.targetWidth / o.sourceWidth : 1;
    TPageEntry* e = m_pageEntries[i];
    if (!e || k <= 1) continue;
    e->targetWidth = int16_t(e->targetWidth * k);
    e->boundWidth = int16_t(e->boundWidth * k);
    e->targetHeight = int16_t(e->targetHeight * k);
    e->boundHeight = int16_t(e->boundHeight * k);
  }
  BuildMasks();
}
