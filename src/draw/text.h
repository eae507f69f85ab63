// Text layout and drawing: the current font and alignments, splitting a
// UTF-8 text into lines (line breaks, wrapping at a width), placing the
// lines by alignment and drawing each through the font in one of four forms.
// A negative separation means the font's line height; a negative width means
// no wrapping. Angles are in degrees, counter-clockwise on screen; colours
// are 0xBBGGRR and alpha 0 to 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CFontQV;

// The lines of a text: each a zero-terminated run of code points inside one
// buffer that the list owns. Reused across calls, so splitting allocates
// only when a text is longer than any before.
class TStringList {
 public:
  int Count() const { return int(m_lines.size()); }
  const uint32_t* Line(int i) const { return m_buffer.data() + m_lines[size_t(i)]; }
  void Clear() {
    m_lines.clear();
    m_buffer.clear();
  }

 private:
  friend void GR_Text_SplitLines(const char* text, int width, TStringList* list);
  std::vector<uint32_t> m_buffer;
  std::vector<uint32_t> m_lines;  // start of each line in the buffer
  std::vector<char> m_copy;       // the text with "#" rewritten
};

// -1 or an index that is no font selects the built-in default font.
void GR_Text_SetFont(int index);
void GR_Text_SetHAlign(int value);  // 0 left, 1 centre, 2 right; others 0
void GR_Text_SetVAlign(int value);  // 0 top, 1 middle, 2 bottom; others 0
int GR_Text_GetFont();
int GR_Text_GetHAlign();
int GR_Text_GetVAlign();
// The font the text operations use now (the default font made on first need).
CFontQV* GR_Text_CurrentFont();
// Game restart: font -1, alignments 0, the game's draw colour, opaque.
void GR_Text_Reset();
// Shutdown: the default font goes, then as GR_Text_Reset.
void GR_Text_Free();

void GR_Text_SplitLines(const char* text, int width, TStringList* list);
void GR_Text_Draw(float x, float y, const char* text, int separation, int width);
void GR_Text_DrawColour(float x, float y, const char* text, int separation, int width, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int width, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int width, float xscale,
                                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha);
// The widest line, and the height of all lines (in 64 bits: a separation
// near the integer end times the lines passes it).
int GR_Text_Width(const char* text, int width);
int64_t GR_Text_Height(const char* text, int separation, int width);
