/*
 * Draws and measures text by cutting it into lines of code points and handing each line to a font.
 * A drawing or measuring call takes the current font, splits the text into the one list held in
 * g_text and walks that list before it returns, so no other text operation may start during the
 * walk. The font index and alignments stay in g_text between calls, while colour and alpha belong
 * to the GR_Draw state. Wrapping measures with the same current font that later draws the lines.
 * Alignment shifts the drawn lines but plays no part in the measured width and height.
 */
#include "draw/text.h"

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/utf8_text.h"
#include "assets/font.h"
#include "base/support_services.h"
#include "gfx/primitives.h"
#include "vm/vm_error.h"

namespace {

constexpr uint32_t kCR = 13, kLF = 10;

// Module state.
struct TextState {
  int font = -1;
  int halign = 0, valign = 0;
  CFontQV* defaultFont = nullptr;
  TStringList lines;  // the split of the operation under way
};
TextState g_text;

bool IsBreak(uint32_t c) { return c == kCR || c == kLF; }

// A break at a line start that completes CR LF or LF CR with the one that
// ended the previous line.
bool Pairs(uint32_t c, uint32_t remembered) {
  return (c == kLF && remembered == kCR) || (c == kCR && remembered == kLF);
}

// The call stack string is this function's to release, with KX_FREE; a null one prints as empty.
void ReportUnfit(const char* text, int width) {
  char* stack = VM_CallStackString();
  DebugConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, width,
                       stack ? stack : "");
  if (stack) KX_FREE(stack);
}

// Splits with the module's list; the list stays valid until the next split.
TStringList& Split(const char* text, int width) {
  GR_Text_SplitLines(text, width, &g_text.lines);
  return g_text.lines;
}

// Zero counts as a real separation and puts all lines at the same height; only negative values are
// replaced.
int Separation(CFontQV* font, int separation) { return separation < 0 ? font->TextHeight() : separation; }

}  // namespace

// Decodes the text into the list's buffer and cuts it in place, so a line is just a start index
// and a zero written over the character that ended it. Null or empty text gives no lines.
void GR_Text_SplitLines(const char* text, int width, TStringList* list) {
  list->Clear();
  if (!text) return;
  // The rewrite works on a copy: callers' texts are never changed.
  const size_t bytes = std::strlen(text);
  list->m_copy.assign(text, text + bytes + 1);
  Support_ConvertHashNewlines(list->m_copy.data());
  std::vector<uint32_t>& buf = list->m_buffer;
  for (const char* p = list->m_copy.data(); *p;) buf.push_back(UTF8_NextChar(&p));
  const size_t n = buf.size();
  if (n == 0) return;
  // One slot past the text: the last line ends at index n, and addLine writes its zero there.
  buf.push_back(0);
  // The zero replaces a break or space that no line needs, so "ab LF cd" becomes a b 0 c d 0 with
  // starts 0 and 3. It destroys buf[end], so a caller that still needs that character must read it
  // first.
  auto addLine = [&](size_t start, size_t end) {
    buf[end] = 0;
    list->m_lines.push_back(uint32_t(start));
  };

  uint32_t remembered = 0;  // the break that ended the previous line
  size_t pos = 0;
  if (width < 0) {
    while (pos < n) {
      // With CR LF, the CR ends the line and the LF is skipped here; two LFs do not pair, so the
      // second yields an empty line.
      if (IsBreak(buf[pos]) && Pairs(buf[pos], remembered)) {
        ++pos;
        continue;
      }
      size_t end = pos;
      while (end < n && !IsBreak(buf[end])) ++end;
      remembered = end < n ? buf[end] : 0;
      addLine(pos, end);
      // Steps over the break. A break at the very end of the text leaves pos at n, so "a LF" is
      // one line, with no empty one after it.
      pos = end + 1;
    }
    return;
  }

  CFontQV* font = GR_Text_CurrentFont();
  while (pos < n) {
    const size_t start = pos;
    // Leading spaces stay in the line but are left out of the measured width.
    size_t m = start;
    while (m < n && buf[m] == ' ') ++m;
    const size_t measured = m;
    int sum = 0;
    // Stops at the first glyph that reaches or passes the width. A code point without a glyph adds
    // nothing.
    while (m < n && sum < width && !IsBreak(buf[m])) {
      FontGlyph* g = font ? font->GetGlyph(buf[m]) : nullptr;
      sum += g ? g->shift : 0;
      ++m;
    }
    // Takes back the glyph that went over. With a width of 10 and shifts of 4 the sums run 4, 8,
    // 12, so m returns from 3 to 2 and two glyphs fit; a sum of exactly 10 would keep its last
    // glyph.
    if (sum > width) --m;
    const uint32_t c = m < n ? buf[m] : 0;
    if (m == start && IsBreak(c) && Pairs(c, remembered)) {
      pos = m + 1;
      continue;
    }
    // A break within the width ends the line as it stands: spaces before it are kept, unlike at a
    // wrap.
    if (IsBreak(c)) {
      remembered = c;
      addLine(start, m);
      pos = m + 1;
      continue;
    }
    // Not even the first glyph after the spaces fits, as with width 0. Splitting stops for the
    // whole text, and the lines found so far remain in the list.
    if (m < n && m == measured) {
      ReportUnfit(list->m_copy.data(), width);
      return;
    }
    size_t cut = m;
    // The limit fell inside or at the start of a word, so the cut goes back to the space before
    // it. If "ab cd" fits four glyphs, m is 4, the cut is 2 and the next line starts at "cd". With
    // no space since the line start, the cut runs forward to the end of the word, which then stays
    // whole and wider than the limit.
    if (m < n && c != ' ') {
      size_t space = m;
      while (space > start && buf[space - 1] != ' ') --space;
      if (space > start) {
        cut = space - 1;
      } else {
        while (cut < n && buf[cut] != ' ' && !IsBreak(buf[cut])) ++cut;
      }
    }
    size_t end = cut;
    while (end > start && buf[end - 1] == ' ') --end;
    // Must be read before addLine, which may write its zero on this very position. It is a break
    // only when an overlong word ran up to one, and is remembered so that its other half is
    // skipped.
    const uint32_t consumed = cut < n ? buf[cut] : 0;
    remembered = IsBreak(consumed) ? consumed : 0;
    // A stretch of spaces alone, such as the indent before a word that had to wrap, makes no line.
    if (end > start) addLine(start, end);
    pos = cut + 1;
  }
}

// ---- state ---------------------------------------------------------------------

CFontQV* GR_Text_CurrentFont() {
  // If the chosen font no longer has data, the default font serves instead and g_text.font keeps
  // its index.
  if (CFontQV* f = Font_Data(g_text.font)) return f;
  if (!g_text.defaultFont) {
    g_text.defaultFont = new CFontQV();
    g_text.defaultFont->MakeDefault();
  }
  return g_text.defaultFont;
}

void GR_Text_SetFont(int index) {
  if (Font_Exists(index)) {
    g_text.font = index;
    return;
  }
  g_text.font = -1;
  // Called for its side effect: with no font data for -1, the default font is built now instead of
  // at the first draw.
  GR_Text_CurrentFont();
}

void GR_Text_SetHAlign(int value) { g_text.halign = value == 1 || value == 2 ? value : 0; }
void GR_Text_SetVAlign(int value) { g_text.valign = value == 1 || value == 2 ? value : 0; }
int GR_Text_GetFont() { return g_text.font; }
int GR_Text_GetHAlign() { return g_text.halign; }
int GR_Text_GetVAlign() { return g_text.valign; }

void GR_Text_Reset() {
  g_text.font = -1;
  g_text.halign = g_text.valign = 0;
  GR_Draw_SetColour(GR_Draw_GetDefaultColour());
  GR_Draw_SetAlpha(1);
}

void GR_Text_Free() {
  // Clearing the pointer lets a later text operation build the default font again. Assigning a
  // fresh list gives up the buffers, which Clear would keep.
  delete g_text.defaultFont;
  g_text.defaultFont = nullptr;
  g_text.lines = TStringList();
  GR_Text_Reset();
}

// ---- drawing and measuring ---------------------------------------------------------

namespace {

// The plain forms: lines stepped down by the separation, each moved left by
// its alignment (integer halves, truncated).
// Separations and widths reach the integer ends: the products and negations
// are worked out in 64 bits.
template <typename DrawLine>
void DrawLines(CFontQV* font, float x, float y, const TStringList& lines, int separation, DrawLine&& draw) {
  // Separation 5 with 3 lines moves the block up by 15 / 2 = 7. The separation is already resolved
  // here, so it is not negative unless the font's height is.
  if (g_text.valign == 1) y -= float(int64_t(separation) * lines.Count() / 2);
  if (g_text.valign == 2) y -= float(int64_t(separation) * lines.Count());
  for (int i = 0; i < lines.Count(); ++i) {
    const uint32_t* line = lines.Line(i);
    // An empty line is not drawn but still takes its step in y.
    if (*line) {
      int64_t dx = 0;
      if (g_text.halign == 1) dx = -(int64_t(font->TextWidth(line)) / 2);
      if (g_text.halign == 2) dx = -int64_t(font->TextWidth(line));
      draw(x + float(dx), y, line);
    }
    y += float(separation);
  }
}

}  // namespace

void GR_Text_Draw(float x, float y, const char* text, int separation, int width) {
  CFontQV* font = GR_Text_CurrentFont();
  const TStringList& lines = Split(text, width);
  const uint32_t colour = GR_Draw_GetColour();
  const float alpha = GR_Draw_GetAlpha();
  DrawLines(font, x, y, lines, Separation(font, separation), [&](float lx, float ly, const uint32_t* line) {
    font->Draw(lx, ly, line, colour, alpha);
  });
}

void GR_Text_DrawColour(float x, float y, const char* text, int separation, int width, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha) {
  CFontQV* font = GR_Text_CurrentFont();
  const TStringList& lines = Split(text, width);
  DrawLines(font, x, y, lines, Separation(font, separation), [&](float lx, float ly, const uint32_t* line) {
    font->DrawColour(lx, ly, line, c1, c2, c3, c4, alpha);
  });
}

namespace {

// The transformed forms: lines stepped along the turned y axis, each moved
// back along the turned x axis by its alignment.
template <typename DrawLine>
void DrawTurnedLines(CFontQV* font, float x, float y, const TStringList& lines, int separation, float xscale,
                     float yscale, float angle, DrawLine&& draw) {
  // At 90 degrees s is 1 and c is 0: following lines step to the right, and a centred line moves
  // back down the screen, since its text runs upwards. Halves are kept here, so a width of 7
  // centres by 3.5, not 3.
  const float a = angle * 3.1415927f / 180.0f, s = std::sin(a), c = std::cos(a);
  const float stepX = s * yscale * float(separation), stepY = c * yscale * float(separation);
  const float count = float(lines.Count());
  if (g_text.valign == 1) x -= stepX * count / 2, y -= stepY * count / 2;
  if (g_text.valign == 2) x -= stepX * count, y -= stepY * count;
  for (int i = 0; i < lines.Count(); ++i) {
    const uint32_t* line = lines.Line(i);
    if (*line) {
      float m = 0;
      if (g_text.halign == 1) m = -float(font->TextWidth(line)) * xscale * 0.5f;
      if (g_text.halign == 2) m = -float(font->TextWidth(line)) * xscale;
      draw(x + m * c, y - m * s, line);
    }
    x += stepX;
    y += stepY;
  }
}

}  // namespace

void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int width, float xscale,
                             float yscale, float angle) {
  CFontQV* font = GR_Text_CurrentFont();
  const TStringList& lines = Split(text, width);
  separation = Separation(font, separation);
  // The glyphs are drawn at the font's own scale times the caller's, while DrawTurnedLines spaces
  // and aligns with the caller's scale alone.
  const float gx = font->m_xScale * xscale, gy = font->m_yScale * yscale;
  const uint32_t colour = GR_Draw_GetColour();
  const float alpha = GR_Draw_GetAlpha();
  DrawTurnedLines(font, x, y, lines, separation, xscale, yscale, angle, [&](float lx, float ly, const uint32_t* line) {
    font->DrawTransformed(lx, ly, line, gx, gy, angle, colour, alpha);
  });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int width, float xscale,
                                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha) {
  CFontQV* font = GR_Text_CurrentFont();
  const TStringList& lines = Split(text, width);
  separation = Separation(font, separation);
  const float gx = font->m_xScale * xscale, gy = font->m_yScale * yscale;
  DrawTurnedLines(font, x, y, lines, separation, xscale, yscale, angle, [&](float lx, float ly, const uint32_t* line) {
    font->DrawTransformedColour(lx, ly, line, gx, gy, angle, c1, c2, c3, c4, alpha);
  });
}

int GR_Text_Width(const char* text, int width) {
  CFontQV* font = GR_Text_CurrentFont();
  const TStringList& lines = Split(text, width);
  int widest = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    const int w = font->TextWidth(lines.Line(i));
    if (w > widest) widest = w;
  }
  return widest;
}

int64_t GR_Text_Height(const char* text, int separation, int width) {
  CFontQV* font = GR_Text_CurrentFont();
  const TStringList& lines = Split(text, width);
  separation = Separation(font, separation);
  if (lines.Count() == 0) return 0;
  // The last line counts with its font height, not the separation: height 20, separation 30 and 3
  // lines give 20 + 60 = 80.
  return int64_t(font->TextHeight()) + int64_t(separation) * (lines.Count() - 1);
}
