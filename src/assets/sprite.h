// Sprites: CSprite is a named, numbered sequence of frames with a size, an
// origin, a bounding box, collision masks and a playback speed. A bitmap
// sprite of the game file draws straight from the game's texture-page
// entries (not owned, no pictures of its own); a sprite made or changed at
// run time holds one CBitmap32 per frame, one texture per frame and its own
// page entries. Drawing (sprite_draw.cpp), masks and per-pixel collision
// (sprite_masks.cpp) and the sprite table (sprite_table.cpp) are its other
// modules.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/tpage_entry.h"

class CBitmap32;
class CInstance;
class VectorSprite;
class IBitmap;
class TBitmap;
struct InstanceBBox;
struct OpaqueBounds;

constexpr int32_t SPRITE_TYPE_BITMAP = 0;
constexpr int32_t SPRITE_TYPE_VECTOR = 1;
constexpr int32_t SPRITE_TYPE_SKELETON = 2;

// One expanded collision mask: one byte per pixel, 1 solid, 0 clear.
struct SpriteMask {
  int32_t size;
  uint8_t* pixels;
};

// The byte count of an expanded mask of width x height pixels, worked out in
// 64 bits: -1 when a side is negative or the count does not fit a mask's
// 32-bit size (sizes from a file are refused before any mask is made).
int64_t Sprite_MaskBytes(int64_t width, int64_t height);

class KXObjectBase;

// The most frames, and bytes of frame pictures, that a sprite grows to at
// run time: more is refused with a script error.
constexpr int64_t kSpriteMaxFrames = int64_t(1) << 16;
constexpr int64_t kSpriteMaxPixelBytes = int64_t(1) << 30;

class CSprite {
 public:
  CSprite();
  virtual ~CSprite();
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  // Back to the empty state (the name pointer is dropped: callers that keep
  // the name save it around the call).
  void Clear();

  // ---- reading and making frames ----
  // Fills the sprite from one SPRT record (a pointer into the game image);
  // every word read is checked against the image.
  bool LoadFromChunk(const uint8_t* record, uint32_t chunkPosition);
  // A skeleton description (".json" with its ".atlas" beside it): true when
  // it loaded and the sprite became skeletal; the sprite is unchanged else.
  bool LoadSkeletonFile(const char* path);
  // Adds to the list the skeleton slots of the instance's pose that hold
  // the point; false when the sprite is not skeletal or there is no list.
  bool FindSkeletonSlots(CInstance* inst, float x, float y, int32_t list);
  int CreateFromBitmap(IBitmap* picture, bool precise, bool transparent, bool smooth, bool preload, int xorigin,
                       int yorigin, bool keepAlpha);
  void AddFromBitmap(IBitmap* picture, bool transparent, bool smooth, bool keepAlpha);
  // Frames cut from one decoded picture: `frames` pictures side by side
  // (a strip); false when the data decodes as no image. A sprite filled so
  // (from a file or a web address) is always marked for preloading.
  bool LoadFromImageData(const void* data, int size, int frames, bool precise, bool transparent, bool smooth,
                         int xorigin, int yorigin, bool keepAlpha);
  void CreateTextures();
  void MakePageEntries();
  void FreeTextures();
  // The frames read back from their texture pages as own pictures; false
  // when a frame could not be read (the frames before it are kept).
  [[nodiscard]] bool ReadFramesFromPages();
  // The rest of a duplicate of a page-drawn sprite: its frames read back
  // from the pages become its own textures and entries, sized as the pages
  // held them.
  void BecomeOwnFromPages();
  // Forgets a frame's page entry (one that is no texture-page entry).
  void DropPageEntry(int frame);
  void CopyFrom(const CSprite* source);
  // Appends the source's frame pictures; a script error when either has
  // none, or when the sprite would then hold more than kSpriteMaxFrames
  // frames or kSpriteMaxPixelBytes of pictures (merging a sprite into itself
  // doubles it), and the sprite is left as it was.
  void Merge(const CSprite* source);
  void SetAlphaFromSprite(const CSprite* source);

  // ---- bounding box and geometry ----
  void ComputeBoundingBox();
  void SetBoundingBoxMode(int mode);
  void SetBoundingBox(int left, int top, int right, int bottom);
  // A new record the caller frees with MemoryManager::Free.
  OpaqueBounds* GetFrameBounds(int frame) const;
  // -1 for no texture, else a page entry's address or a texture id.
  intptr_t GetTexture(int frame) const;
  TBitmap* GetFrameBitmap32(int frame) const;
  // The page entry of a frame (null when the sprite draws without entries).
  TPageEntry* GetPageEntry(int frame) const;
  bool OwnsPageEntries() const { return m_ownsPageEntries; }
  int32_t GetCullRadius() const { return m_cullRadius; }
  int32_t GetPictureCount() const { return m_pictureCount; }
  CBitmap32* GetPicture(int frame) const;
  int32_t GetTextureId(int frame) const;
  const char* GetName() const { return m_pName ? m_pName : "<undefined>"; }

  // ---- drawing (sprite_draw.cpp) ----
  void DrawInstance(CInstance* inst);
  void DrawInstanceSimple(CInstance* inst);
  void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
  void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                float yscale, uint32_t colour, float alpha);
  void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
               uint32_t colour, float alpha);
  void DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha);
  void DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                 float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);

  // ---- vector sprites (vector_sprite.cpp) ----
  // Reads a vector blob of `size` bytes (at most) with the origin given;
  // false when it is not one. Masks are expanded from their runs at once.
  bool LoadVectorData(const uint8_t* blob, size_t size, int xorigin, int yorigin);
  // A ".kxs" vector file of the save area or the bundle.
  bool LoadVectorFile(const char* path, int xorigin, int yorigin);
  void FreeVectorData();
  void DrawVector(int frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale, float angle,
                  uint32_t colour, float alpha);
  // Copies of a frame from the position on over an area, across and down
  // (each axis as asked), the copies unturned; an axis that is not tiled
  // has the one copy at its position.
  void DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                       float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);
  // One shape of the vector data, by its id, placed by the script. Id -1
  // begins a sequence (the stencil states are saved), id -2 ends it (open
  // masks are taken away again, the states come back). A clip depth of 1 or
  // more makes the shape a mask: later shapes of a depth up to that clip
  // depth show only inside it; a shape of a greater depth takes it away.
  // Colour 1 with the alpha multiplies the shape's colours, colour 2 with
  // the alpha is added to them.
  void DrawShape(int id, int depth, int clipDepth, float x, float y, float xscale, float yscale, float angle,
                 uint32_t colour1, uint32_t colour2, float alpha);
  // Shapes from a string: draws nothing.
  void DrawShapeString(int frame, const char* text, float x, float y, float xscale, float yscale, float angle, int a,
                       int b, float alpha);
  const VectorSprite* GetVector() const { return m_vector; }

  // ---- masks and per-pixel collision (sprite_masks.cpp) ----
  void ExpandMasks(int frame);
  void FreeMasks();
  void BuildMasks();
  void SetPrecise(bool precise);
  void SetCollisionMask(bool separate, int mode, const int box[4], int kind, uint32_t tolerance);
  void BuildFrameMask(const SpriteMask* merge, SpriteMask* target, const CBitmap32* picture, int kind,
                      uint32_t tolerance);
  // The mask of a frame (frame modulo the mask count), null without masks.
  const uint8_t* MaskOf(int frame) const;
  int32_t GetMaskCount() const { return m_maskCount; }
  bool MasksExpanded() const { return m_masksExpanded; }
  // Per-pixel tests of the placed frame (frame, the instance's box, the
  // rounded position, scales and angle) against a point, a rectangle
  // {left, top, right, bottom}, a segment (x1 <= x2, clipped to the box) or
  // the ellipse inside a rectangle.
  bool CollisionPoint(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale, float angle,
                      int px, int py);
  bool CollisionRectangle(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale,
                          float angle, int left, int top, int right, int bottom);
  bool CollisionLine(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale, float angle,
                     int x1, int y1, int x2, int y2);
  bool CollisionEllipse(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale, float angle,
                        int left, int top, int right, int bottom);

  // ---- fields others read ----
  int32_t m_width = 1;
  int32_t m_height = 1;
  int32_t m_xOrigin = 0;
  int32_t m_yOrigin = 0;
  int32_t m_numFrames = 0;
  // Bounding box in frame pixels, inclusive.
  int32_t m_bboxLeft = 0;
  int32_t m_bboxTop = 0;
  int32_t m_bboxRight = 0;
  int32_t m_bboxBottom = 0;
  int32_t m_bboxMode = 0;  // 0 automatic, 1 full image, 2 manual
  int32_t m_type = SPRITE_TYPE_BITMAP;
  void* m_skeletonData = nullptr;
  bool m_precise = true;      // per-pixel collision is wanted
  bool m_rotatedBox = false;  // collision tests use the instance's rotated box
  bool m_transparent = true;
  bool m_smooth = false;
  bool m_preload = true;
  bool m_separateMasks = true;
  // Newer-runtime animation: frames per game frame (type 1) or per second
  // (type 0).
  float m_playbackSpeed = 30.0f;
  int32_t m_playbackSpeedType = 0;
  int32_t m_index = 0;         // the sprite's index in the table
  const char* m_pName = nullptr;  // owned by the sprite table
  bool m_hasSequence = false;  // frames come from a sequence
  // The sequence they come from (a collector root while the sprite holds
  // it), read by the sequence code through the sequence reader hook.
  KXObjectBase* m_pSequence = nullptr;
  bool m_vectorFromGame = false;  // set before a vector sprite is read from the game file

 private:
  friend struct SpriteDrawAccess;
  void FreeOwnPageEntries();
  // Back to the empty state with the name and index kept, then the size,
  // switches and origin of a sprite of `frames` new pictures (slots empty).
  void Refill(int frames, int width, int height, bool precise, bool transparent, bool smooth, bool preload,
              int xorigin, int yorigin);
  void ComputeCullRadius();
  void ResizePictures(int count);

  // Frame pictures (run-time sprites, or frames read back from the pages).
  int32_t m_pictureCount = 0;
  CBitmap32** m_pictures = nullptr;
  // Texture id per frame, -1 none.
  int32_t m_textureCount = 0;
  int32_t* m_textures = nullptr;
  // Page entry per frame (null entries allowed); may point into the game image.
  TPageEntry** m_pageEntries = nullptr;
  int32_t m_pageEntryCount = 0;  // entries of the array
  int32_t m_ownPageEntryCount = 0;
  bool m_ownsPageEntries = false;
  // Packed masks in the game image (read-only) and their count.
  const uint8_t* m_storedMasks = nullptr;
  int32_t m_storedMaskCount = 0;
  // Expanded masks.
  int32_t m_maskCount = 0;
  SpriteMask* m_masks = nullptr;
  bool m_masksExpanded = false;
  int32_t m_cullRadius = 0;
  VectorSprite* m_vector = nullptr;  // kind 1: its shapes and frames
};

// Whether two placed frames share a solid pixel over the overlap of their boxes.
bool PreciseCollision(CSprite* a, int frameA, const InstanceBBox& boxA, int xA, int yA, float xscaleA,
                      float yscaleA, float angleA, CSprite* b, int frameB, const InstanceBBox& boxB, int xB, int yB,
                      float xscaleB, float yscaleB, float angleB);

// Room pixels mapped onto a placed frame under the rule of the per-pixel
// shape tests (pixel centres, floats, floor): the frame at the rounded
// position x, y with its scales and angle (turned only when `rotate`). A
// pixel is solid when it lands inside the frame on a set mask byte, or
// anywhere inside the frame without a mask. Positions mapped past the
// integers stop at their ends, outside the frame.
struct SpriteShapeMapper {
  SpriteShapeMapper(const CSprite& sprite, const uint8_t* mask, int x, int y, float xscale, float yscale, float angle,
                    bool rotate);
  bool Solid(float px, float py) const;
  float x, y, c, s, xscale, yscale, ox, oy;
  int width, height;
  const uint8_t* mask;
};

// What sprites need of the skeleton runtime (anim/), which stands above
// them; filled at start-up (Skeleton_InstallHooks). Until then skeletal
// sprites do not load. The skeleton is the sprite's m_skeletonData.
struct SpriteSkeletonHooks {
  // A skeleton from a sprite's block of `size` bytes at most, or from a
  // file path; null when it does not load (lastError says why).
  void* (*loadFromBlock)(const uint8_t* block, size_t size) = nullptr;
  void* (*loadFromFile)(const char* path) = nullptr;
  void (*destroy)(void* skeleton) = nullptr;
  const char* (*lastError)() = nullptr;
  // Draws the sprite's skeleton for the instance being drawn, if any.
  void (*draw)(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
               uint32_t colour, float alpha) = nullptr;
  int32_t (*pageCount)(const void* skeleton) = nullptr;
  int32_t (*pageTexture)(const void* skeleton, int32_t page) = nullptr;
  void (*findSlots)(CSprite* sprite, CInstance* inst, float frame, float px, float py, int32_t list) = nullptr;
};
void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks& hooks);
const SpriteSkeletonHooks& Sprite_SkeletonHooks();

// ---- drawing by frame number (sprite_draw.cpp) ----
// A skeletal sprite drawn while an instance showing it is being drawn poses
// that instance's skeleton and runs its Animation Update.
void SpriteDraw(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                uint32_t colour, float alpha);
// A frame of a bitmap or vector sprite, as SpriteDraw draws it; a skeletal
// sprite has no frames and draws nothing. It runs no script code.
void SpriteDrawFrame(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha);
void SpriteDrawSimple(CSprite* sprite, int frame, float x, float y);
// The instance being drawn (read by skeletal drawing), null outside one.
void Sprite_SetDrawingInstance(CInstance* inst);
CInstance* Sprite_GetDrawingInstance();
// x - floor(x / m) * m in floats; x itself when m <= 0.
float WrapFloat(float value, float range);

// ---- the sprite table (sprite_table.cpp) ----
// Empties the table before the chunks are read (Sprite_Free).
void Sprite_Reset();
void Sprite_Free();
// SPRT reader.
bool Sprite_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Textures and own page entries of every sprite, after the device exists;
// page entries that are not texture-page entries of the game are dropped.
void Sprite_InitTextures();
// Frees every sprite at shutdown.
void Sprite_FreeAll();
bool Sprite_Exists(int index);
// The sprite record, null when out of range or empty.
CSprite* Sprite_Data(int index);
const char* Sprite_Name(int index);
int32_t Sprite_Count();
int32_t Sprite_CountUsed();
int Sprite_Find(const char* name);
int Sprite_Create();
int Sprite_Duplicate(int index);
bool Sprite_Assign(int destination, int source);
bool Sprite_Delete(int index);
// From an image file of the save area or the bundle (frames side by side),
// or from a web address: then the new index comes back at once, holding a
// sprite without frames until the async pass fills it and raises the
// image-loaded event (assets/image_web_load); replacing from a web address
// answers false at once the same way. Whatever `preload` asks, a sprite
// filled from an image is marked for preloading and its textures preload.
int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int xorigin,
               int yorigin);
int Sprite_AddAlpha(const char* name, int frames, bool precise, bool preload, int xorigin, int yorigin);
bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xorigin, int yorigin);
bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, bool preload, int xorigin,
                         int yorigin);
// The sequence a sprite's frames come from is read and read back by the
// sequence code, which stands above the assets; it installs these at
// start-up (Sequence_InstallHooks, anim). Until then no sprite has one.
struct SpriteSequenceHooks {
  // Reads the sequence record at `record` (inside the game image) into a new
  // sequence, made a collector root, and gives its origin.
  KXObjectBase* (*read)(const uint8_t* record, float* xorigin, float* yorigin) = nullptr;
  // Its frames track's keyframes: their count, and each one's start and length.
  int (*framesKeyframeCount)(KXObjectBase* sequence) = nullptr;
  bool (*framesKeyframe)(KXObjectBase* sequence, int key, float* start, float* length) = nullptr;
};
void Sprite_InstallSequenceHooks(const SpriteSequenceHooks& hooks);
// The sequence record read through the hook (null without one).
KXObjectBase* Sprite_ReadSequence(const uint8_t* record, float* xorigin, float* yorigin);

// Called with the index of a sprite a web load filled, so that the instances
// showing it recompute their boxes (the game loading fills it at start-up).
void Sprite_SetWebLoadedHook(void (*hook)(int32_t sprite));
// Keyframes of the sprite's sequence frames track: their count (0 when the
// frames do not come from a sequence) and each one's start frame and length.
int Sprite_FramesKeyframeCount(CSprite* sprite);
bool Sprite_FramesKeyframe(CSprite* sprite, int key, float* start, float* length);
// Adds a sprite record made in memory and kept alive by the caller (tests
// and tools that run without a game file); the table never frees it.
// Returns its index.
int Sprite_AddInMemory(CSprite* sprite);
// Forgets the sprites added in memory (their slots become empty).
void Sprite_ClearInMemory();
