// Loading a skeletal sprite's atlas, page textures and skeleton data; the
// sprite-level queries and lists; the rates that map frames onto time; and
// the hooks through which sprites (assets/) reach all this.
#include "anim/skeleton_sprite.h"

#include <cmath>
#include <cstring>

#include "anim/skeleton_instance.h"
#include "assets/sprite.h"
#include "base/console.h"
#include "base/frame_timer.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "gfx/image_decode.h"
#include "gfx/texture_group.h"
#include "gfx/texture_table.h"
#include "value/instance.h"
#include "value/rvalue.h"

namespace {

// Builds a CSkeletonSprite from a packed block or from loose files and answers questions about its
// contents. Both loaders empty the sprite, read the atlas, give its pages textures and sizes, and
// only then call Build, because the JSON reader takes the atlas as input. A failed load leaves the
// sprite empty and puts the reason in the caller's string, which for the hooks is g_lastError. The
// rates read the room speed through g_world, so those hooks should be set before it matters.
// Skeleton_InstallHooks hands sprite code the entry points, and there the skeleton travels as a
// void pointer.
SkeletonWorldHooks g_world;
std::string g_lastError;

// Built byte by byte as little-endian, so neither the alignment of p nor the machine's byte order
// matters: 01 02 00 00 reads as 513.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A whole file from the save area, else the bundle; empty when neither has it.
bool ReadWhole(const std::string& name, std::string* out) {
  int32_t size = 0;
  uint8_t* data = nullptr;
  // The save area comes first, so a file there replaces the bundled one of the same name.
  if (LoadSave_SaveFileExists(name.c_str())) data = LoadSave_ReadSaveFile(name.c_str(), &size);
  else if (LoadSave_BundleFileExists(name.c_str())) data = LoadSave_ReadBundleFile(name.c_str(), &size);
  if (!data) return false;
  // The text is copied so that the buffer can be freed here. An empty file still counts as read;
  // only a missing buffer returns false.
  out->assign(reinterpret_cast<const char*>(data), size_t(size < 0 ? 0 : size));
  KX_FREE(data);
  return true;
}

void AddString(CDS_List* list, const std::string& text) {
  RValue v = RValue_Real(0);
  v.SetString(text.c_str());
  list->Add(&v);
  RValue_Free(&v);
}

// The attachment name is passed in because the callers differ: the sprite gives the setup one, an
// instance the one now shown. The slot's bone index is used unchecked and must be valid.
int32_t SlotMap(const SkSlotData& slot, const SkSkeletonData& data, const char* attachment) {
  return DS_MapCreateFromPairs(3, "name", 0.0, slot.name.c_str(), "bone", 0.0,
                               data.bones[size_t(slot.bone)].name.c_str(), "attachment", 0.0, attachment);
}

// e(a, b) of the slot search: which side of the edge a-b the point lies on.
float Edge(const float* a, const float* b, float px, float py) {
  // For an edge from (0, 0) to (10, 0), the point (5, 3) gives -30 and (5, -3) gives 30. A point
  // on the line gives 0, which the callers count as outside.
  return (b[1] - a[1]) * (px - a[0]) - (b[0] - a[0]) * (py - a[1]);
}

// The slot must have an attachment, and the skeleton's world transforms must be current. The
// scratch buffer is the caller's, so one buffer serves a whole search.
bool AttachmentHolds(const SkSkeleton& sk, const SkSlot& slot, float px, float py, std::vector<float>& scratch) {
  const SkAttachment* a = slot.attachment;
  if (a->type == SkAttachmentType::Region) {
    float p[8];
    SkRegion_ComputeWorldVertices(a, sk.bones[size_t(slot.bone)], p);
    // Corners run clockwise on screen; inside lies on the same side of all four.
    const float e0 = Edge(p, p + 2, px, py), e1 = Edge(p + 2, p + 4, px, py), e2 = Edge(p + 4, p + 6, px, py),
                e3 = Edge(p + 6, p, px, py);
    // Both signs are accepted because a sprite mirrored by a negative scale turns the corners the
    // other way round.
    return (e0 < 0 && e1 < 0 && e2 < 0 && e3 < 0) || (e0 > 0 && e1 > 0 && e2 > 0 && e3 > 0);
  }
  if (a->type == SkAttachmentType::Mesh || a->type == SkAttachmentType::BoundingBox) {
    scratch.resize(size_t(a->worldVerticesLength));
    SkVertices_ComputeWorldVertices(a, sk, slot, scratch.data());
    const float* v = scratch.data();
    if (a->type == SkAttachmentType::Mesh) {
      // One triangle around the point is enough. The triangle list holds vertex indices, each
      // standing for two floats, hence the factor of 2.
      for (size_t t = 0; t + 2 < a->triangles.size(); t += 3) {
        const float* p0 = v + 2 * a->triangles[t];
        const float* p1 = v + 2 * a->triangles[t + 1];
        const float* p2 = v + 2 * a->triangles[t + 2];
        const float e0 = Edge(p0, p1, px, py), e1 = Edge(p1, p2, px, py), e2 = Edge(p2, p0, px, py);
        if ((e0 < 0 && e1 < 0 && e2 < 0) || (e0 > 0 && e1 > 0 && e2 > 0)) return true;
      }
      return false;
    }
    // Two floats make a point, and fewer than three points enclose nothing.
    const size_t n = scratch.size() / 2;
    if (n < 3) return false;
    bool allPos = true, allNeg = true;
    for (size_t i = 0; i < n; ++i) {
      // The modulo closes the outline: the last edge runs from the final point back to point 0.
      const float e = Edge(v + 2 * i, v + 2 * ((i + 1) % n), px, py);
      allPos = allPos && e > 0, allNeg = allNeg && e < 0;
    }
    return allPos || allNeg;
  }
  // Attachments of the remaining types are never hit.
  return false;
}

}  // namespace

// ---- text scrambling ----

void Skeleton_ScrambleText(uint8_t* text, size_t length) {
  // The key series depends only on the starting key and the position, not on the text, which is
  // what lets the other function undo it. Each step works modulo 256: a key of 2 would go on to 6,
  // 42 and then 14.
  uint8_t k = kSkeletonTextKey;
  for (size_t i = 0; i < length; ++i) {
    text[i] = uint8_t(text[i] + k);
    k = uint8_t(k * (k + 1));
  }
}

void Skeleton_UnscrambleText(uint8_t* text, size_t length) {
  // Runs through the same keys as the scrambling, so it has to start at the first byte of a text;
  // a piece from the middle would meet the wrong ones.
  uint8_t k = kSkeletonTextKey;
  for (size_t i = 0; i < length; ++i) {
    text[i] = uint8_t(text[i] - k);
    k = uint8_t(k * (k + 1));
  }
}

// ---- rates ----

void Skeleton_SetWorldHooks(const SkeletonWorldHooks& hooks) { g_world = hooks; }
const SkeletonWorldHooks& Skeleton_WorldHooks() { return g_world; }

namespace {
float RoomSpeed() {
  // Without a hook, or with a speed of zero or below, the rate is 30, so callers get a positive
  // number.
  const int32_t speed = g_world.roomSpeed ? g_world.roomSpeed() : 0;
  return speed > 0 ? float(speed) : 30.0f;
}
}  // namespace

float Skeleton_GameRate() {
  // The newer runtime takes the frame timer's rate cut to a whole number; otherwise the room speed
  // decides.
  if (g_GameHeader.newerRuntime) return std::trunc(float(CFrameTimer_GetFPS()));
  return RoomSpeed();
}

float Skeleton_AnimationRate(const CSprite* sprite) {
  // Without the newer runtime the sprite's own playback speed is not looked at.
  if (!g_GameHeader.newerRuntime) return RoomSpeed();
  // Any speed type but 1 gives the sprite's own speed as the rate. Type 1 and a missing sprite
  // both go on to the frame timer.
  if (sprite && sprite->m_playbackSpeedType != 1) return sprite->m_playbackSpeed;
  return float(CFrameTimer_GetFPS());
}

int32_t Skeleton_FirstAnimationFrames(const CSprite* sprite) {
  // The cast from a void pointer is unchecked, so m_skeletonData must be null or really point to a
  // CSkeletonSprite.
  const auto* s = sprite ? static_cast<const CSkeletonSprite*>(sprite->m_skeletonData) : nullptr;
  if (!s || !s->Data() || s->Data()->animations.empty()) return 1;
  // An animation of 2 seconds at a rate of 30 gives 60 frames. The product is held within 32 bits,
  // and the result is at least 1 even for an animation of no length.
  const int32_t frames = Saturate_ToInt32(double(s->Data()->animations[0].duration) * Skeleton_AnimationRate(sprite));
  return frames > 0 ? frames : 1;
}

// ---- loading ----

bool CSkeletonSprite::Build(const char* json, size_t jsonLength, std::string* error) {
  std::string err;
  // m_atlas must be complete by now, as the reader works with it. A null result means failure; the
  // error text is passed on only if the caller gave a string.
  m_data = SkSkeletonData_ReadJson(json, jsonLength, m_atlas, &err);
  if (!m_data) {
    if (error) *error = err;
    return false;
  }
  return true;
}

// The block is a header, the JSON text, the atlas text and then the textures. Version 2 has a
// 16-byte header ending in a texture count; earlier ones have 24 bytes, with the size, width and
// height of a single texture at 12, 16 and 20.
bool CSkeletonSprite::LoadFromBlock(const uint8_t* block, size_t size, std::string* error) {
  Free();
  // The message is copied before Free, and returning false from here lets every check below fail
  // in one statement.
  const auto fail = [&](const char* text) {
    if (error) *error = text;
    Free();
    return false;
  };
  // Sixteen bytes cover the words read before the version is known; the longer header is checked
  // once it is.
  if (size < 16) return fail("skeleton block shorter than its header");
  const uint32_t version = U32(block), jsonLength = U32(block + 4), atlasLength = U32(block + 8);
  if (version > 2) return fail("skeleton block of an unknown version");
  const size_t header = version == 2 ? 16 : 24;
  if (size < header) return fail("skeleton block shorter than its header");
  // Added in 64 bits, as two large 32-bit lengths could wrap to a small sum and pass: 0xFFFFFFFF
  // plus 2 would become 1.
  if (uint64_t(jsonLength) + atlasLength > size - header) return fail("skeleton texts run past the block");
  std::string json(reinterpret_cast<const char*>(block + header), jsonLength);
  std::string atlas(reinterpret_cast<const char*>(block + header + jsonLength), atlasLength);
  // Each text was scrambled on its own, so the key starts afresh for each. The work is done on
  // copies, and the block stays unchanged.
  Skeleton_UnscrambleText(reinterpret_cast<uint8_t*>(json.data()), json.size());
  Skeleton_UnscrambleText(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
  // The page textures: encoded images, one for each page in order (later
  // pages share the last).
  struct Tex {
    uint32_t width, height, size;
    const uint8_t* data;
  };
  std::vector<Tex> textures;
  size_t at = header + jsonLength + atlasLength;
  if (version == 2) {
    const uint32_t count = U32(block + 12);
    // Each texture needs at least its 12 bytes of header, which bounds the count before the loop.
    // The check inside is still needed, since image data uses up the same space.
    if (count > (size - at) / 12) return fail("skeleton textures run past the block");
    for (uint32_t i = 0; i < count; ++i) {
      if (size - at < 12) return fail("skeleton textures run past the block");
      Tex t{U32(block + at), U32(block + at + 4), U32(block + at + 8), nullptr};
      at += 12;
      // Compared with what is left instead of adding to the position, so a huge size cannot
      // overflow the sum.
      if (t.size > size - at) return fail("skeleton textures run past the block");
      t.data = block + at;
      at += t.size;
      textures.push_back(t);
    }
  } else {
    Tex t{U32(block + 16), U32(block + 20), U32(block + 12), block + at};
    if (t.size > size - at) return fail("skeleton texture runs past the block");
    // A size of 0 means that no texture is stored, and the pages are then left without one from
    // here.
    if (t.size) textures.push_back(t);
  }
  std::string err;
  if (!SkAtlas_Read(atlas.data(), atlas.size(), &m_atlas, &err)) return fail(("atlas: " + err).c_str());
  for (size_t i = 0; i < m_atlas.pages.size() && !textures.empty(); ++i) {
    // With three pages and two textures, the pages take textures 0, 1 and 1, each creating a
    // texture of its own.
    const Tex& t = textures[std::min(i, textures.size() - 1)];
    // The length is passed on as an int, so a larger image is skipped and its page stays as the
    // atlas gave it.
    if (t.size > uint32_t(INT32_MAX)) continue;
    // The texture keeps its encoded source: one in the game image is read
    // in place, any other is copied for the texture to own.
    const uint8_t* source = t.data;
    if (!GameData_Contains(t.data)) {
      // At least one byte is asked for, so an empty image still gets a buffer of its own.
      auto* copy = static_cast<uint8_t*>(KX_ALLOC(t.size ? t.size : 1));
      std::memcpy(copy, t.data, t.size);
      source = copy;
    }
    m_atlas.pages[i].texture = GR_Texture_CreateFromEncoded(source, int(t.size));
    // A zero or oversized width or height is ignored, and the page keeps the size it had from the
    // atlas text.
    if (t.width > 0 && t.height > 0 && t.width <= 16384 && t.height <= 16384)
      SkAtlas_SetPageSize(&m_atlas, int32_t(i), int32_t(t.width), int32_t(t.height));
  }
  if (!Build(json.data(), json.size(), error)) {
    Free();
    return false;
  }
  return true;
}

bool CSkeletonSprite::LoadFromFile(const char* path, std::string* error) {
  Free();
  const std::string p(path ? path : "");
  const size_t sep = p.find_last_of("/\\");
  const std::string folder = sep == std::string::npos ? "" : p.substr(0, sep + 1);
  std::string base = sep == std::string::npos ? p : p.substr(sep + 1);
  // The extension is looked for after the folder has been split off, so a dot in a folder name
  // does no harm. For spr/hero.json the files read are spr/hero.atlas and spr/hero.json; the
  // extension passed in plays no part.
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.resize(dot);
  std::string atlas, json;
  if (!ReadWhole(folder + base + ".atlas", &atlas) || !ReadWhole(folder + base + ".json", &json)) {
    if (error) *error = "skeleton files not found";
    return false;
  }
  std::string err;
  if (!SkAtlas_Read(atlas.data(), atlas.size(), &m_atlas, &err)) {
    if (error) *error = "atlas: " + err;
    Free();
    return false;
  }
  for (size_t i = 0; i < m_atlas.pages.size(); ++i) {
    std::string png;
    // Page images are looked for beside the atlas under the names it gives. One that is missing or
    // too large is skipped and does not fail the load.
    if (!ReadWhole(folder + m_atlas.pages[i].name, &png) || png.size() > size_t(INT32_MAX)) continue;
    int w = 0, h = 0;
    uint8_t* pixels = PNG_Decode(png.data(), int(png.size()), &w, &h, false);
    if (pixels && w > 0 && h > 0) {
      // The pixels are four bytes each and belong to the decoder, so the texture has to be made
      // before PNG_Free. That call also follows a failed decode.
      m_atlas.pages[i].texture = GR_Texture_Create(w, h, pixels, w * h * 4);
      SkAtlas_SetPageSize(&m_atlas, int32_t(i), w, h);
    }
    PNG_Free();
  }
  if (!m_atlas.regions.empty())
    ErrorConsole->Output("First region name: %s, x: %d, y: %d\n", m_atlas.regions[0].name.c_str(),
                         m_atlas.regions[0].x, m_atlas.regions[0].y);
  ErrorConsole->Output("First page name: %s, size: %d, %d\n", m_atlas.pages[0].name.c_str(), m_atlas.pages[0].width,
                       m_atlas.pages[0].height);
  if (!Build(json.data(), json.size(), error)) {
    ErrorConsole->Output("Error: %s\n", error ? error->c_str() : "");
    Free();
    return false;
  }
  ErrorConsole->Output("Default skin name: %s\n", m_data->defaultSkin ? m_data->defaultSkin->name.c_str() : "");
  return true;
}

// Also serves to empty a sprite before loading and after a failure. Posed skeletons point into
// m_data, so none of them may be used once this has run.
void CSkeletonSprite::Free() {
  m_data.reset();
  for (SkAtlasPage& p : m_atlas.pages)
    if (p.texture >= 0) GR_Texture_Free(p.texture), p.texture = -1;
  // The page records hold the texture numbers, so the textures are freed before the atlas is
  // replaced.
  m_atlas = SkAtlas();
  m_clipper.End();
}

int32_t CSkeletonSprite::GetAtlasPageTexture(int32_t n) const {
  if (m_atlas.pages.empty()) return -1;
  // A page number out of range falls back to page 0, so -1 comes back only when there are no pages
  // or the page has no texture.
  if (n < 0 || size_t(n) >= m_atlas.pages.size()) n = 0;
  return m_atlas.pages[size_t(n)].texture;
}

float CSkeletonSprite::GetAnimationDuration(const char* name) const {
  const SkAnimation* a = m_data && name ? m_data->FindAnimation(name) : nullptr;
  if (!a) {
    ErrorConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
    return 0;
  }
  return a->duration;
}

int32_t CSkeletonSprite::GetAnimationFrameCount(const char* name) const {
  const SkAnimation* a = m_data && name ? m_data->FindAnimation(name) : nullptr;
  if (!a) {
    ErrorConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
    return 0;
  }
  // Adds half a frame to round to the nearest: 1.25 seconds at 30 is 37.5, which becomes 38. This
  // uses the game's rate, not the sprite's own speed.
  return Saturate_ToInt32(double(Skeleton_GameRate()) * a->duration + 0.5);
}

void CSkeletonSprite::ListAnimations(int32_t list) const {
  CDS_List* l = DS_GetList(list);
  // Names are appended in the order of the data; unlike FindSlotsAt, the listing functions do not
  // clear the list first.
  if (!l || !m_data) return;
  for (const SkAnimation& a : m_data->animations) AddString(l, a.name);
}

void CSkeletonSprite::ListSkins(int32_t list) const {
  CDS_List* l = DS_GetList(list);
  if (!l || !m_data) return;
  for (const auto& s : m_data->skins) AddString(l, s->name);
}

void CSkeletonSprite::ListBones(int32_t list) const {
  CDS_List* l = DS_GetList(list);
  if (!l || !m_data) return;
  for (const SkBoneData& b : m_data->bones) AddString(l, b.name);
}

void CSkeletonSprite::ListSlots(int32_t list) const {
  CDS_List* l = DS_GetList(list);
  if (!l || !m_data) return;
  for (const SkSlotData& s : m_data->slots) AddString(l, s.name);
}

void CSkeletonSprite::ListSlotData(int32_t list) const {
  if (!DS_GetList(list) || !m_data) return;
  // These are the setup attachments; what an instance shows at the moment comes from
  // CSkeletonInstance::ListSlotData.
  for (const SkSlotData& s : m_data->slots)
    DS_ListAddMap(list, SlotMap(s, *m_data, s.attachment.empty() ? "(none)" : s.attachment.c_str()));
}

void CSkeletonInstance::ListSlotData(int32_t list) const {
  if (!m_skeleton || !DS_GetList(list)) return;
  const SkSkeletonData& data = *m_skeleton->data;
  // Goes through the posed slots, so changes made by animations or by the game appear here.
  for (const SkSlot& s : m_skeleton->slots)
    DS_ListAddMap(list, SlotMap(*s.data, data, s.attachment ? s.attachment->name.c_str() : "(none)"));
}

void CSkeletonSprite::FindSlotsAt(CInstance* inst, float frame, float x, float y, float xscale, float yscale,
                                  float angle, float px, float py, int32_t list) {
  CDS_List* l = DS_GetList(list);
  if (!l || !m_data) return;
  // Cleared before any further check, so an early return leaves an empty list and not the result
  // of an older search.
  l->Clear();
  CSkeletonInstance* own = inst ? inst->GetSkeletonAnimation() : nullptr;
  std::unique_ptr<CSkeletonInstance> temporary;
  // The instance's own state is used only if it was made from this skeleton. Otherwise a temporary
  // one stands in, freed on return.
  if (!own || own->Sprite() != this) {
    temporary = std::make_unique<CSkeletonInstance>(this);
    own = temporary.get();
  }
  if (!own->HasSkeleton()) return;
  // This poses the instance's own state anew when that is in use. The world update must follow,
  // because the hit test reads the bones' world matrices.
  own->Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
  own->Skeleton()->UpdateWorldTransform();
  const SkSkeleton& sk = *own->Skeleton();
  std::vector<float> scratch;
  // Walked from the end of the draw order, so the slot drawn last, which lies on top, comes first
  // in the list.
  for (size_t i = sk.drawOrder.size(); i-- > 0;) {
    const SkSlot& slot = sk.slots[size_t(sk.drawOrder[i])];
    if (slot.attachment && AttachmentHolds(sk, slot, px, py, scratch)) AddString(l, slot.data->name);
  }
}

// ---- sprite hooks ----

namespace {

void* LoadBlock(const uint8_t* block, size_t size) {
  auto s = std::make_unique<CSkeletonSprite>();
  if (!s->LoadFromBlock(block, size, &g_lastError)) return nullptr;
  // Ownership leaves the smart pointer here, and the caller must end it through Destroy. On
  // failure the half-loaded object is deleted, and g_lastError keeps the reason.
  return s.release();
}

void* LoadFile(const char* path) {
  auto s = std::make_unique<CSkeletonSprite>();
  if (!s->LoadFromFile(path, &g_lastError)) return nullptr;
  return s.release();
}

// The sprite lets go of its share: states made from the skeleton keep it.
void Destroy(void* skeleton) { static_cast<CSkeletonSprite*>(skeleton)->Release(); }

// The pointer is into g_lastError, so it is good only until a later load changes that text.
const char* LastError() { return g_lastError.c_str(); }

void DrawHook(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
              uint32_t colour, float alpha) {
  // The drawing holds a share: its scripts may let the sprite go.
  auto* s = static_cast<CSkeletonSprite*>(sprite->m_skeletonData);
  const SkeletonSpriteHold hold(s);
  if (s) s->Draw(sprite, frame, x, y, xscale, yscale, angle, colour, alpha);
}

int32_t PageCount(const void* skeleton) {
  return skeleton ? static_cast<const CSkeletonSprite*>(skeleton)->GetAtlasPageCount() : 0;
}

int32_t PageTexture(const void* skeleton, int32_t n) {
  // A sprite without skeleton data answers -1, the same as one without pages.
  return skeleton ? static_cast<const CSkeletonSprite*>(skeleton)->GetAtlasPageTexture(n) : -1;
}

void FindSlots(CSprite* sprite, CInstance* inst, float frame, float px, float py, int32_t list) {
  // The position, scale and angle come from the instance, so inst must not be null here, although
  // FindSlotsAt itself allows that.
  if (auto* s = static_cast<CSkeletonSprite*>(sprite->m_skeletonData))
    s->FindSlotsAt(inst, frame, inst->i_x, inst->i_y, inst->i_imagescalex, inst->i_imagescaley, inst->i_imageangle,
                   px, py, list);
}

}  // namespace

// Has to run before the first skeletal sprite is loaded or drawn, since sprite code reaches the
// functions above through this table.
void Skeleton_InstallHooks() {
  SpriteSkeletonHooks h;
  h.loadFromBlock = LoadBlock;
  h.loadFromFile = LoadFile;
  h.destroy = Destroy;
  h.lastError = LastError;
  h.draw = DrawHook;
  h.pageCount = PageCount;
  h.pageTexture = PageTexture;
  h.findSlots = FindSlots;
  Sprite_SetSkeletonHooks(h);
  TextureGroupSkeletonPages pages;
  pages.count = [](int32_t sprite) {
    const CSprite* s = Sprite_Data(sprite);
    // Other kinds of sprite count no pages. The texture function below does not check the type, so
    // it should be asked only for pages that were counted here.
    return s && s->m_type == SPRITE_TYPE_SKELETON ? PageCount(s->m_skeletonData) : 0;
  };
  pages.texture = [](int32_t sprite, int32_t n) {
    const CSprite* s = Sprite_Data(sprite);
    return s ? PageTexture(s->m_skeletonData, n) : -1;
  };
  TextureGroup_SetSkeletonPages(pages);
}
