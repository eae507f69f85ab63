// The font record, the FONT chunk, glyph lookup, sprite fonts, the built-in
// default font and the font table. Drawing and measuring are font_draw.cpp;
// TrueType loading and the glyph cache are glyph_cache.cpp.
#include "assets/font.h"
#include "base/saturate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/console.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "base/utf8_text.h"
#include "assets/glyph_cache.h"
#include "assets/sprite.h"
#include "gfx/bitmap32.h"
#include "gfx/embedded_images.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

namespace {

// Module state: the table and the settings of fonts added later.
struct FontState {
  // Slots are addressed by font index. A deleted font leaves a null slot, so the indices after it
  // stay valid.
  std::vector<CFontQV*> fonts;
  // Runs parallel to fonts, one entry per slot at the same index; the strings are owned by the
  // table and may be null.
  std::vector<char*> names;
  FT_Library freeType = nullptr;
  int32_t texturePageSize = 1024;
  bool addAntialias = true;
};
FontState g_fonts;

int32_t Count() { return int32_t(g_fonts.fonts.size()); }

// Empties the slot without removing it. Setting both pointers to null lets Font_Exists report it
// as free and makes a second call harmless.
void FreeSlot(size_t i) {
  delete g_fonts.fonts[i];
  g_fonts.fonts[i] = nullptr;
  if (g_fonts.names[i]) KX_FREE(g_fonts.names[i]);
  g_fonts.names[i] = nullptr;
}

void FreeTable() {
  for (size_t i = 0; i < g_fonts.fonts.size(); ++i) FreeSlot(i);
  g_fonts.fonts.clear();
  g_fonts.names.clear();
}

// Appends a font under "__newfont<n>" (or the given name); an invalid font
// is deleted and gives -1.
int Append(CFontQV* font, const char* fixedName) {
  // Ownership passes to the table on entry, so after a -1 the caller's pointer is dead.
  if (!font->IsValid()) {
    delete font;
    return -1;
  }
  // The new index is the slot count, so empty slots are not reused: with three slots, one of them
  // deleted, the new font gets index 3 and the name "__newfont3".
  const int n = Count();
  char name[64];
  std::snprintf(name, sizeof name, "__newfont%d", n);
  if (g_fonts.fonts.size() == g_fonts.fonts.capacity()) {
    g_fonts.fonts.reserve(g_fonts.fonts.size() + 5);
    g_fonts.names.reserve(g_fonts.names.size() + 5);
  }
  g_fonts.fonts.push_back(font);
  g_fonts.names.push_back(Common_CopyText(fixedName ? fixedName : name));
  return n;
}

// The sprite-font characters of `first` and the frame count after it, as UTF-8.
// The frames a sprite gives a font: a glyph is a frame of a bitmap or vector
// sprite; a skeletal sprite has no frame list (its frame count stands for
// any frame of an animation) and gives none.
int32_t FontFrames(const CSprite* s) { return s->m_type == SPRITE_TYPE_SKELETON ? 0 : s->m_numFrames; }

// Four bytes for each character is the longest UTF-8 form, plus one for the terminator. With first
// 65 and count 3 the text is "ABC".
std::vector<char> CharactersFrom(int first, int count) {
  std::vector<char> text(size_t(std::max(count, 0)) * 4 + 1, 0);
  char* p = text.data();
  for (int i = 0; i < count; ++i) {
    // Added in 64 bits so that a first near the integer maximum does not overflow before the range
    // test.
    const int64_t ch = int64_t(first) + i;
    // Stops instead of skipping: a first of 0 or below gives an empty text, because a zero
    // character would end the string.
    if (ch <= 0 || ch > 0x10FFFF) break;
    UTF8_AddChar(&p, uint32_t(ch));
  }
  *p = 0;
  return text;
}

}  // namespace

// ---- the record ---------------------------------------------------------------

CFontQV::CFontQV() { Clear(); }

CFontQV::~CFontQV() { Clear(); }

// Serves the constructor, the destructor and MakeDefault. The constructor can call it because the
// in-class initialisers have already made the pointers null and the texture id -1.
void CFontQV::Clear() {
  delete m_pCache;  // releases the FreeType face, which reads the file data
  m_pCache = nullptr;
  if (m_pName) KX_FREE(m_pName);
  m_pName = nullptr;
  if (m_pFileData) KX_FREE(m_pFileData);
  m_pFileData = nullptr;
  m_fileSize = 0;
  m_xScale = m_yScale = 1;
  m_size = 12;
  m_ascenderOffset = 0;
  m_bold = m_italic = false;
  m_first = 32;
  m_last = 128;
  m_glyphBorder = 0;
  // A cleared font counts as valid; a load that fails is what turns this off, and Append looks at
  // it.
  m_valid = true;
  m_spriteIndex = -1;
  m_charset = 0;
  m_antialias = 0;
  // Null for fonts of the game file, whose glyph records lie in the game image; only the pointer
  // array below is theirs to free.
  if (m_pOwnGlyphs) KX_FREE(m_pOwnGlyphs);
  m_pOwnGlyphs = nullptr;
  if (m_ppGlyphs) KX_FREE(m_ppGlyphs);
  m_ppGlyphs = nullptr;
  m_numGlyphs = 0;
  FreeTexture();
  // An entry that lies in the game image is just forgotten. One made by MakeDefault is
  // unregistered before its memory goes, so the register does not keep a dangling address.
  if (m_ownsEntry) {
    GR_Texture_UnregisterPageEntry(m_pTPE);
    KX_FREE(m_pTPE);
  }
  m_pTPE = nullptr;
  m_ownsEntry = false;
  m_pageWidth = m_pageHeight = 0;
  m_lineHeight = 0;
}

// Resetting the id makes repeated calls harmless: Font_FreeTextures calls this, and the destructor
// then reaches it again through Clear.
void CFontQV::FreeTexture() {
  if (m_textureId >= 0) GR_Texture_Free(m_textureId);
  m_textureId = -1;
}

// The page entry comes first because the default font has both an entry and a texture of its own.
intptr_t CFontQV::GetTexture() const {
  if (m_pTPE) return GR_Texture_EntryHandle(m_pTPE);
  if (m_pCache) return m_pCache->TextureId();
  return m_textureId;
}

// GetGlyph's binary search depends on this order. Only the pointers move, and glyphs with equal
// characters keep their relative order.
void CFontQV::SortGlyphs() {
  std::stable_sort(m_ppGlyphs, m_ppGlyphs + m_numGlyphs,
                   [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
}

// Expects a freshly made font, since fields that the entry leaves out keep the defaults of Clear.
// Word 0, the table name, is read by Font_Load.
bool CFontQV::LoadFromChunk(const uint8_t* entry) {
  const bool extended = g_GameHeader.version >= 17;
  auto word = [&](size_t k) { return GameData_U32(GameData_Check(entry + 4 * k, 4, "font entry")); };
  const char* display = GameData_Text(word(1), "font display name");
  m_pName = Common_CopyText(display ? display : "");
  const uint32_t size = word(2);
  // From version 17 a set top bit marks a size stored as a negated float: 0xC1400000 loses the
  // bit, becomes 0x41400000 and reads as 12.0. Without the bit the word is a plain integer, so 12
  // also gives 12.0.
  if (extended && (size & 0x80000000u)) {
    const uint32_t bits = size & 0x7FFFFFFFu;
    std::memcpy(&m_size, &bits, 4);
  } else {
    m_size = float(int32_t(size));
  }
  m_bold = word(3) != 0;
  m_italic = word(4) != 0;
  // Three values share this word: the first character in the low 16 bits, the charset in the next
  // 8 and the antialias level plus one in the top 8. 0x02010020 gives first 32, charset 1 and
  // antialias 1; a zero byte leaves the default.
  const uint32_t firstWord = word(5);
  m_first = int(firstWord & 0xFFFF);
  if (firstWord & 0xFF0000u) m_charset = int((firstWord >> 16) & 0xFF);
  if (firstWord > 0xFFFFFFu) m_antialias = int(firstWord >> 24) - 1;
  m_last = int32_t(word(6));
  // Offset 0 means no page entry. Otherwise the pointer goes into the game image and m_ownsEntry
  // stays false, so Clear does not free it.
  const uint32_t entryOffset = word(7);
  m_pTPE = entryOffset ? reinterpret_cast<TPageEntry*>(GameData_At(entryOffset, sizeof(TPageEntry), "font page entry"))
                       : nullptr;
  std::memcpy(&m_xScale, GameData_Check(entry + 32, 4, "font entry"), 4);
  std::memcpy(&m_yScale, GameData_Check(entry + 36, 4, "font entry"), 4);
  // Words 8 and 9 were the scales. From version 17 word 10 is the ascender offset and the count
  // moves to word 11; before that the count is word 10 itself. The running index k covers both
  // layouts.
  size_t k = 10;
  if (extended) m_ascenderOffset = int32_t(word(k++));
  const uint32_t count = word(k++);
  // Each glyph offset is a word of the entry and each glyph at least 16 bytes.
  GameData_Check(entry + 4 * k, size_t(count) * 4, "font glyph table");
  m_numGlyphs = int(count);
  m_ppGlyphs = static_cast<FontGlyph**>(KX_ALLOC(sizeof(FontGlyph*) * std::max<size_t>(count, 1)));
  // Counts the glyphs kept. Zero offsets are skipped and the array is closed up, so no null
  // pointer reaches the sort or the search.
  int n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = word(k + i);
    if (!at) continue;
    auto* g = reinterpret_cast<FontGlyph*>(GameData_At(at, sizeof(FontGlyph), "font glyph"));
    // The pair count can be read because the 16-byte record was checked just before; the pairs
    // that follow it need their own check.
    GameData_Check(reinterpret_cast<uint8_t*>(g) + sizeof(FontGlyph), size_t(g->kerningCount) * 4,
                   "font kerning pairs");
    m_ppGlyphs[n++] = g;
    m_lineHeight = std::max<int>(m_lineHeight, g->height);
  }
  m_numGlyphs = n;
  SortGlyphs();
  if (m_pTPE) {
    m_pageWidth = m_pTPE->sourceWidth;
    m_pageHeight = m_pTPE->sourceHeight;
  }
  return true;
}

// Binary search over the sorted pointers. The outer loop runs at most twice, once for the
// character and once for the fallback. An empty font has hi at -1 and never touches the array.
FontGlyph* CFontQV::GetGlyph(uint32_t ch) {
  for (;;) {
    int lo = 0, hi = m_numGlyphs - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) >> 1;
      FontGlyph* g = m_ppGlyphs[mid];
      if (g->ch == ch) {
        if (m_pCache) {
          GlyphCache::Cell* cell = m_pCache->CellOf(mid);
          const uint64_t frame = Graphics_GetFrameStamp();
          // A cached glyph has to be placed when its x is negative, when it has no cell or when
          // its cell now holds another glyph. Place can change x and y, so callers read the
          // coordinates after this method returns.
          if (g->x < 0 || !cell || cell->glyph != g)
            m_pCache->Place(g, mid, frame, m_antialias);
          else
            m_pCache->Touch(cell, frame);
        }
        return g;
      }
      if (g->ch < ch)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    // Ends the search when the fallback itself is missing; without this test the loop would not
    // stop.
    if (ch == kFontFallbackChar) return nullptr;
    ch = kFontFallbackChar;
  }
}

// The unscaled advance. A missing character measures as the fallback glyph, and 0 comes back when
// that is missing as well. For a TrueType font this call may also place the glyph in the cache.
int CFontQV::GetShift(uint32_t ch) {
  FontGlyph* g = GetGlyph(ch);
  return g ? g->shift : 0;
}

// Expects a new or cleared font, because the glyph blocks are allocated without freeing earlier
// ones. Characters are paired with frames in order, then sorted.
bool CFontQV::LoadFromSprite(int spriteIndex, const char* characters, bool proportional, int separation) {
  CSprite* sprite = Sprite_Data(spriteIndex);
  if (!sprite || FontFrames(sprite) <= 0 || !characters) {
    m_valid = false;
    return false;
  }
  std::vector<uint32_t> chars;
  bool hasSpace = false;
  for (const char* p = characters; *p;) {
    const uint32_t ch = UTF8_NextChar(&p);
    // Dropped before the pairing, so such a character uses up no frame and the next one takes its
    // place.
    if (ch > 0xFFFF) continue;  // glyph records hold 16-bit characters
    chars.push_back(ch);
  }
  // The shorter list decides: "abc" on a sprite of two frames gives glyphs for a and b.
  const size_t n = std::min(chars.size(), size_t(FontFrames(sprite)));
  chars.resize(n);
  // Looked for after the cut, so a space that got no frame still receives the added glyph below.
  for (uint32_t c : chars) hasSpace |= c == ' ';
  const size_t total = n + (hasSpace ? 0 : 1);
  m_pOwnGlyphs = static_cast<FontGlyph*>(KX_ALLOC(sizeof(FontGlyph) * std::max<size_t>(total, 1)));
  m_ppGlyphs = static_cast<FontGlyph**>(KX_ALLOC(sizeof(FontGlyph*) * std::max<size_t>(total, 1)));
  int widest = 0;
  for (size_t j = 0; j < n; ++j) {
    FontGlyph& g = m_pOwnGlyphs[j];
    g = FontGlyph{};
    g.ch = uint16_t(chars[j]);
    // The frame number is kept in the record because sorting separates a glyph's position from its
    // frame; the drawing methods read it back from width.
    g.width = int16_t(j);
    g.height = int16_t(sprite->m_height);
    const TPageEntry* e = sprite->m_type == SPRITE_TYPE_BITMAP ? sprite->GetPageEntry(int(j)) : nullptr;
    if (proportional && sprite->m_type == SPRITE_TYPE_VECTOR) {
      // The bounds belong to the caller and are freed below. With left 3, right 10 and separation
      // 2 the offset is -3 and the advance 9, so the visible part starts at the pen.
      OpaqueBounds* b = sprite->GetFrameBounds(int(j));
      g.offset = Saturate_ToInt<int16_t>(-double(b->left));
      g.shift = Saturate_ToInt<int16_t>(double(separation) + double(b->right) - double(b->left));
      KX_FREE(b);
    } else if (proportional && e) {
      // The same idea from the page entry: targetX 4, targetWidth 9 and separation 1 give offset
      // -4 and advance 10.
      g.offset = int16_t(-e->targetX);
      g.shift = Saturate_ToInt<int16_t>(double(separation) + e->targetWidth);
    } else {
      // Used for fixed spacing, and also when a proportional bitmap frame has no page entry.
      g.offset = 0;
      g.shift = Saturate_ToInt<int16_t>(double(separation) + sprite->m_width);
    }
    if (g.ch != ' ') widest = std::max<int>(widest, g.shift);
    m_ppGlyphs[j] = &g;
  }
  // The added space is as wide as the widest advance. Its frame number may lie past the last
  // frame, which does no harm because the drawing methods skip spaces and just advance.
  if (!hasSpace) {
    FontGlyph& g = m_pOwnGlyphs[n];
    g = FontGlyph{};
    g.ch = ' ';
    g.width = int16_t(n);
    g.height = int16_t(sprite->m_height);
    g.shift = int16_t(widest);
    m_ppGlyphs[n] = &g;
  }
  m_numGlyphs = int(total);
  SortGlyphs();
  m_first = m_numGlyphs ? m_ppGlyphs[0]->ch : 0;
  m_last = m_first + m_numGlyphs;
  m_spriteIndex = spriteIndex;
  for (int i = 0; i < m_numGlyphs; ++i) m_lineHeight = std::max<int>(m_lineHeight, m_ppGlyphs[i]->height);
  return true;
}

void CFontQV::MakeDefault() {
  Clear();
  const bool layerMode = g_GameHeader.newerRuntime;
  m_pName = Common_CopyText(layerMode ? "builtin" : "debug");
  m_size = layerMode ? 11 : 10;
  m_bold = layerMode;
  m_first = 32;
  m_last = layerMode ? 127 : 136;
  m_antialias = layerMode ? 2 : 0;
  m_glyphBorder = layerMode ? 0 : 0.5f;
  // The picture of the debug overlay's font: a raw block of 256 x 128.
  int size = 0;
  const uint8_t* image = EmbeddedImage_ProgramImage(15, &size);
  constexpr int kW = 256, kH = 128;
  // The pixels start 16 bytes in, so the block must hold at least 16 + 131072 bytes. Without it
  // the font has no texture or entry, but its glyph metrics are still built.
  if (image && size >= 16 + kW * kH * 4) m_textureId = GR_Texture_Create(kW, kH, image + 16, kW * kH * 4);
  if (m_textureId >= 0) {
    // One entry that covers the whole texture lets the default font draw through the same
    // page-entry path as game-file fonts. Setting m_ownsEntry makes Clear undo both the allocation
    // and the registration.
    m_pTPE = static_cast<TPageEntry*>(KX_ALLOC(sizeof(TPageEntry)));
    *m_pTPE = TPageEntry{0, 0, kW, kH, 0, 0, kW, kH, kW, kH, int16_t(m_textureId)};
    m_ownsEntry = true;
    GR_Texture_RegisterPageEntry(m_pTPE);
    m_pageWidth = kW;
    m_pageHeight = kH;
  }
  const DebugFontGlyph* table = EmbeddedImage_DebugFontGlyphs();
  // Both ends count: 32 to 127 gives 96 glyphs, 32 to 136 gives 105.
  const int count = m_last - m_first + 1;
  m_pOwnGlyphs = static_cast<FontGlyph*>(KX_ALLOC(sizeof(FontGlyph) * size_t(count)));
  m_ppGlyphs = static_cast<FontGlyph**>(KX_ALLOC(sizeof(FontGlyph*) * size_t(count)));
  // Records are made in ascending character order, so no sort is needed before GetGlyph can search
  // them. The advance is simply the glyph width.
  for (int i = 0; i < count; ++i) {
    const int ch = m_first + i;
    const DebugFontGlyph d = ch < 256 ? table[ch] : DebugFontGlyph{};
    m_pOwnGlyphs[i] = FontGlyph{uint16_t(ch), int16_t(d.x), int16_t(d.y), int16_t(d.width), int16_t(d.height),
                                int16_t(d.width), 0, 0};
    m_ppGlyphs[i] = &m_pOwnGlyphs[i];
    m_lineHeight = std::max<int>(m_lineHeight, d.height);
  }
  m_numGlyphs = count;
}

// ---- the table ----------------------------------------------------------------

void Font_Init() {
  // Faces belong to the library: the fonts go first.
  FreeTable();
  if (g_fonts.freeType) FT_Done_FreeType(g_fonts.freeType);
  g_fonts.freeType = nullptr;
  // A failed start leaves the handle null, and Font_FreeTypeLibrary tries again when the library
  // is next needed.
  if (FT_Error e = FT_Init_FreeType(&g_fonts.freeType)) {
    g_fonts.freeType = nullptr;
    ErrorConsole->Output("Error while initialising FreeType %d\n", int(e));
  }
}

void Font_FreeTextures() {
  for (CFontQV* f : g_fonts.fonts)
    if (f) f->FreeTexture();
  // Must come before FT_Done_FreeType, since deleting a font releases its face and the face needs
  // the library.
  FreeTable();
  g_fonts.fonts.shrink_to_fit();
  g_fonts.names.shrink_to_fit();
  if (g_fonts.freeType) FT_Done_FreeType(g_fonts.freeType);
  g_fonts.freeType = nullptr;
}

void* Font_FreeTypeLibrary() {
  // Started on first need too, for fonts added before any game was read.
  if (!g_fonts.freeType && FT_Init_FreeType(&g_fonts.freeType)) g_fonts.freeType = nullptr;
  return g_fonts.freeType;
}

bool Font_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataList list = GameData_ChunkList(body, length, "font list");
  FreeTable();
  // One slot for each list word, so a font's index is its position in the chunk even when zero
  // offsets leave gaps.
  g_fonts.fonts.assign(size_t(list.count), nullptr);
  g_fonts.names.assign(size_t(list.count), nullptr);
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t offset = list.Word(i);
    if (!offset) continue;
    // 44 bytes cover words 0 to 10; anything further is checked as LoadFromChunk reaches it.
    const uint8_t* entry = GameData_At(offset, 44, "font entry");
    const char* name = GameData_Text(GameData_U32(entry), "font name");
    auto* f = new CFontQV();
    try {
      // The font is not in the table yet, so a throw from a damaged entry has to free it here.
      f->LoadFromChunk(entry);
    } catch (...) {
      delete f;
      throw;
    }
    g_fonts.fonts[size_t(i)] = f;
    g_fonts.names[size_t(i)] = Common_CopyText(name ? name : "");
  }
  return true;
}

int Font_Add(const char* file, float size, bool bold, bool italic, int first, int last) {
  if (!file) return -1;
  auto* f = new CFontQV();
  // LoadFreeType reads these fields, so they are set before it is called.
  f->m_pName = Common_CopyText(file);
  f->m_size = size;
  f->m_bold = bold;
  f->m_italic = italic;
  f->m_first = std::max(first, 0);
  f->m_last = std::min(last, 255);
  // Taken from the switch at this moment; changing the switch later does not alter fonts already
  // added.
  f->m_antialias = g_fonts.addAntialias ? 3 : 0;
  // (a file that does not load was said on the console; the font is added all the same, invalid, and draws nothing)
  (void)f->LoadFreeType();
  return Append(f, nullptr);
}

int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation) {
  auto* f = new CFontQV();
  // (a sprite without frames gives a font all the same, invalid, and drawing nothing)
  (void)f->LoadFromSprite(sprite, characters, proportional, separation);
  return Append(f, nullptr);
}

// Gives the frames consecutive characters: first 48 on a sprite of ten frames yields the digits 0
// to 9. Without a sprite the load fails and the result is -1.
int Font_AddSprite(int sprite, int first, bool proportional, int separation) {
  CSprite* s = Sprite_Data(sprite);
  std::vector<char> chars = CharactersFrom(first, s ? FontFrames(s) : 0);
  return Font_AddSpriteExt(sprite, chars.data(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation) {
  // Only the range is tested, so a slot emptied by Font_Delete can be filled again.
  if (index < 0 || index >= Count()) return false;
  auto* f = new CFontQV();
  // The new font is built completely before the old one is touched, so a failure leaves the slot
  // as it was.
  if (!f->LoadFromSprite(sprite, characters, proportional, separation)) {
    delete f;
    return false;
  }
  // Pointers that Font_Data gave out for this index are dead from here on.
  delete g_fonts.fonts[size_t(index)];
  g_fonts.fonts[size_t(index)] = f;
  // An existing name is kept, so Font_Find still finds the replaced font; only a slot without a
  // name gets a generated one.
  if (!g_fonts.names[size_t(index)]) {
    char name[64];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_fonts.names[size_t(index)] = Common_CopyText(name);
  }
  return true;
}

bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation) {
  CSprite* s = Sprite_Data(sprite);
  std::vector<char> chars = CharactersFrom(first, s ? FontFrames(s) : 0);
  return Font_ReplaceSpriteExt(index, sprite, chars.data(), proportional, separation);
}

bool Font_Delete(int index) {
  if (!Font_Exists(index)) return false;
  FreeSlot(size_t(index));
  return true;
}

bool Font_Exists(int index) { return index >= 0 && index < Count() && g_fonts.fonts[size_t(index)]; }

// Null both for an index out of range and for an empty slot. The table keeps ownership.
CFontQV* Font_Data(int index) { return index >= 0 && index < Count() ? g_fonts.fonts[size_t(index)] : nullptr; }

// The text belongs to the table and lasts until the slot is freed.
const char* Font_Name(int index) {
  if (!Font_Exists(index) || !g_fonts.names[size_t(index)]) return "<undefined>";
  return g_fonts.names[size_t(index)];
}

// An exact, case-sensitive comparison; among equal names the lowest index wins.
int Font_Find(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < Count(); ++i)
    if (g_fonts.fonts[size_t(i)] && g_fonts.names[size_t(i)] && std::strcmp(g_fonts.names[size_t(i)], name) == 0)
      return i;
  return -1;
}

// Counts empty slots too, so it is the upper bound for indices and not the number of fonts.
int32_t Font_Count() { return Count(); }

int32_t Font_CountUsed() {
  return int32_t(std::count_if(g_fonts.fonts.begin(), g_fonts.fonts.end(), [](CFontQV* f) { return f != nullptr; }));
}

int Font_AddInMemory(CFontQV* font, const char* name) { return Append(font, name); }

int32_t Font_GetTexturePageSize() { return g_fonts.texturePageSize; }
void Font_SetTexturePageSize(int32_t size) { g_fonts.texturePageSize = size; }
bool Font_GetAddAntialias() { return g_fonts.addAntialias; }
void Font_SetAddAntialias(bool on) { g_fonts.addAntialias = on; }
