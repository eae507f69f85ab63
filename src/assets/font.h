// Fonts: CFontQV is a table of glyph records sorted by character code plus
// the texture the glyphs are cut from. Fonts of the game file (FONT chunk)
// read their glyphs in place in the game image from a texture page; TrueType
// fonts (font_add) rasterise glyphs on demand into a glyph cache
// (glyph_cache.h); sprite fonts take each glyph from a frame of a sprite; and
// the built-in default font serves when no font is set. The font table holds
// them by index, each with a name. Text layout and drawing are text.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/tpage_entry.h"

class GlyphCache;

// A glyph record: 16 bytes followed by 4 bytes per kerning pair, the same in
// memory and in the FONT data. x, y place the glyph on its page (TrueType:
// its cache cell, -1, -1 while not resident). Sprite fonts keep the frame in
// `width` and the sprite height in `height`. Kerning pairs are kept, never
// applied.
struct __attribute__((packed)) FontGlyph {
  uint16_t ch;
  int16_t x, y, width, height;
  int16_t shift;   // the advance
  int16_t offset;  // left bearing added to the pen x
  uint16_t kerningCount;
};
static_assert(sizeof(FontGlyph) == 16);

// The character drawn for characters a font lacks.
constexpr uint32_t kFontFallbackChar = 0x25AF;

class CFontQV {
 public:
  CFontQV();
  virtual ~CFontQV();
  CFontQV(const CFontQV&) = delete;
  CFontQV& operator=(const CFontQV&) = delete;

  // Back to the empty state: every owned part freed, the defaults set.
  void Clear();
  void FreeTexture();

  // Reads one FONT entry (a pointer into the game image); every word and
  // glyph is checked against the image (a damaged one throws).
  bool LoadFromChunk(const uint8_t* entry);
  // The TrueType form: name, size, bold, italic, first, last and antialias
  // are set by the caller; false (and invalid, with a console message) when
  // the file does not load.
  [[nodiscard]] bool LoadFreeType();
  // The sprite forms: characters as UTF-8, one glyph per frame; false (and
  // invalid) without a sprite that has frames, or without characters.
  [[nodiscard]] bool LoadFromSprite(int sprite, const char* characters, bool proportional, int separation);
  // The built-in default font of the current mode.
  void MakeDefault();

  // The glyph of a character, the U+25AF glyph when it is missing, null
  // when that is missing too. TrueType glyphs become resident here.
  FontGlyph* GetGlyph(uint32_t ch);
  int GetShift(uint32_t ch);

  // ---- measuring and drawing one line of code points (text.cpp) ----
  int TextWidth(const uint32_t* line);
  int TextHeight() const;
  void Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha);
  void DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                  float alpha);
  void DrawTransformed(float x, float y, const uint32_t* line, float xscale, float yscale, float angle,
                       uint32_t colour, float alpha);
  void DrawTransformedColour(float x, float y, const uint32_t* line, float xscale, float yscale, float angle,
                             uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

  // ---- getters ----
  const char* GetName() const { return m_pName ? m_pName : ""; }
  float GetSize() const { return m_size; }
  bool GetBold() const { return m_bold; }
  bool GetItalic() const { return m_italic; }
  int GetFirst() const { return m_first; }
  int GetLast() const { return m_last; }
  // The page entry's address when there is one, else the texture id (-1 none).
  intptr_t GetTexture() const;
  TPageEntry* GetPageEntry() const { return m_pTPE; }
  bool IsValid() const { return m_valid; }
  int GlyphCount() const { return m_numGlyphs; }
  FontGlyph* GlyphAt(int i) const { return i >= 0 && i < m_numGlyphs ? m_ppGlyphs[i] : nullptr; }
  int LineHeight() const { return m_lineHeight; }
  GlyphCache* Cache() const { return m_pCache; }

  // ---- fields set by the table's operations ----
  char* m_pName = nullptr;  // owned
  float m_size = 12;
  int m_ascenderOffset = 0;
  int m_charset = 0;
  int m_antialias = 0;
  int m_first = 32, m_last = 128;
  int m_spriteIndex = -1;
  float m_xScale = 1, m_yScale = 1;
  float m_glyphBorder = 0;
  bool m_bold = false, m_italic = false;
  bool m_valid = true;

 private:
  friend class GlyphCache;
  // Sorts the glyph pointers by character.
  void SortGlyphs();
  // The texture glyph quads come from: the page's, else the own texture.
  struct DeviceTexture* QuadTexture(float* texelW, float* texelH) const;

  TPageEntry* m_pTPE = nullptr;  // not owned unless m_ownsEntry
  bool m_ownsEntry = false;
  FontGlyph** m_ppGlyphs = nullptr;
  int m_numGlyphs = 0;
  FontGlyph* m_pOwnGlyphs = nullptr;  // the glyph records this font made (one block)
  uint8_t* m_pFileData = nullptr;     // TrueType file, kept while the font lives
  int m_fileSize = 0;
  GlyphCache* m_pCache = nullptr;
  int m_pageWidth = 0, m_pageHeight = 0;
  int m_lineHeight = 0;
  int m_textureId = -1;  // a texture this font made (cache page or default font)
};

// ---- the font table ----
// Empties the table (and (re)starts the rasteriser) before the chunks are read.
void Font_Init();
// FONT reader.
bool Font_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Frees every font's own texture, then everything (the shutdown step).
void Font_FreeTextures();
// TrueType font from a file of the save area or the bundle; index or -1.
int Font_Add(const char* file, float size, bool bold, bool italic, int first, int last);
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation);
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation);
bool Font_Delete(int index);
bool Font_Exists(int index);
CFontQV* Font_Data(int index);
const char* Font_Name(int index);
int Font_Find(const char* name);
int32_t Font_Count();
int32_t Font_CountUsed();
// Adds a font made in memory (tests and tools); the table owns it.
int Font_AddInMemory(CFontQV* font, const char* name);

// The settings of TrueType fonts added later: the dynamic texture size
// (1024 at start) and the antialias switch (on at start).
int32_t Font_GetTexturePageSize();
void Font_SetTexturePageSize(int32_t size);
bool Font_GetAddAntialias();
void Font_SetAddAntialias(bool on);
// The FreeType library handle (null when it did not start).
void* Font_FreeTypeLibrary();
