// Backgrounds: one image drawn whole, in part, stretched, transformed or
// tiled. Game-file backgrounds draw from a texture-page entry of the game
// (not owned); backgrounds made at run time hold a CBitmap32, a texture and
// their own entry. In the layer mode a background is also a tile set.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/tpage_entry.h"

class CBitmap32;
class IBitmap;

class CBackground {
 public:
  CBackground() { Clear(); }
  ~CBackground();
  CBackground(const CBackground&) = delete;
  CBackground& operator=(const CBackground&) = delete;

  void Clear();
  // One BGND entry (a pointer into the game image; every word checked).
  bool LoadFromChunk(const uint8_t* entry);
  void Assign(const CBackground* other);
  void CreateBlank(int width, int height, uint32_t colour, bool preload);
  void CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
  void CreateFromBitmap(IBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha);
  // The picture of a file of the save area, else of the bundle; false when
  // the file could not be read or does not decode (the background is then
  // left without a picture).
  [[nodiscard]] bool LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);
  // False, with a console message, when the bytes do not decode.
  [[nodiscard]] bool LoadFromImageData(const char* name, const void* data, int size, bool transparent, bool smooth, bool preload,
                         bool keepAlpha);
  void SetAlphaFromBackground(const CBackground* other);
  void MakeBitmap();
  void InitTexture();
  void CreateTPE();
  void FreeTexture();
  // Drops the page entry (one that is no texture-page entry of the game).
  void DropPageEntry() {
    if (!m_ownsEntry) m_entry = nullptr;
  }

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  bool GetTransparent() const { return m_transparent; }
  bool GetSmooth() const { return m_smooth; }
  bool GetPreload() const { return m_preload; }
  // The page entry's address when there is one, else the texture id.
  intptr_t GetTexture() const;
  TPageEntry* GetPageEntry() const { return m_entry; }
  int GetTextureId() const { return m_textureId; }
  const CBitmap32* GetBitmap() const { return m_image; }

  void DrawSimple(float x, float y);
  void Draw(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
  void DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha);
  void DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                uint32_t colour, float alpha);
  void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
  void DrawTiled(float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown, float areaX,
                 float areaY, float areaWidth, float areaHeight, uint32_t colour, float alpha);

  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_transparent = false, m_smooth = false, m_preload = false;
  // Tile set (layer mode).
  int32_t m_tileWidth = 0, m_tileHeight = 0, m_tileBorderX = 0, m_tileBorderY = 0, m_tileColumns = 0;
  int32_t m_framesPerTile = 0, m_tileCount = 0;
  int64_t m_frameLength = 0;
  const uint8_t* m_frameTable = nullptr;  // tile count x frames per tile words in the game image

 private:
  // Ends every operation that gives the background a new own image.
  void NewImageTexture();
  // Clears the background for a new picture of width x height with the
  // options; false, with its message and a small placeholder picture (each
  // side at most 64), when the size is above the largest texture.
  [[nodiscard]] bool StartPicture(int width, int height, bool transparent, bool smooth, bool preload);

  int m_textureId = -1;
  CBitmap32* m_image = nullptr;
  TPageEntry* m_entry = nullptr;
  bool m_ownsEntry = false;
};

// Empties the table before the chunks are read (Background_Init).
void Background_Reset();
void Background_Init();
// BGND reader.
bool Background_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void Background_InitTextures();
// Frees every background at shutdown (Background_Shutdown).
void Background_FreeAll();
void Background_Shutdown();
bool Background_Exists(int index);
// The record, null when there is none.
CBackground* Background_Data(int index);
const char* Background_Name(int index);
int Background_Find(const char* name);
int32_t Background_Count();
int Background_Create();
// From an image file of the save area or the bundle, or from a web address:
// then the new index comes back at once, holding a background without an
// image until the async pass fills it and raises the image-loaded event
// (assets/image_web_load); replacing from a web address answers false at
// once the same way.
int Background_Add(const char* name, bool transparent, bool smooth, bool preload);
int Background_AddAlpha(const char* name, bool preload);
[[nodiscard]] bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload);
[[nodiscard]] bool Background_ReplaceAlpha(int index, const char* name, bool preload);
bool Background_Assign(int destination, int source);
int Background_Duplicate(int index);
bool Background_Delete(int index);
