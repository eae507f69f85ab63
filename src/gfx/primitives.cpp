/*
 * Draws 2D shapes by reserving vertices from the batcher and filling them in place at the current
 * 3D depth. One module-wide g_draw holds the state they share: the colour with its alpha, the
 * offsets, the circle tables and the primitive builder. The simple shape calls pass the current
 * colour on to core functions such as GR_Draw_RectangleColour and GR_Draw_EllipseCore, which apply
 * the offsets and put the draw alpha into each colour. Script primitives take a separate path:
 * GR_Draw_PrimitiveBegin resets the builder, the vertex calls fill it with positions as given, and
 * GR_Draw_PrimitiveEnd submits it.
 */
#include "gfx/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/colour_packing.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_error.h"
#include "gfx/graphics_states.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"

namespace {

constexpr int kMaxPrecision = 64;
constexpr int kBuilderVertices = 1001;

// Begin sets the kind and texture and the vertex calls add to the array. End only reads, so the
// contents stay until the next Begin.
struct PrimitiveBuilder {
  int kind = 0;
  int count = 0;
  VertexPosColourTex vertices[kBuilderVertices];
  int texture = -1;
  const TPageEntry* entry = nullptr;
  float pageWidth = 0, pageHeight = 0;
};

struct DrawModule {
  // The top byte matches alpha below; SetColour and SetAlpha both keep it so.
  uint32_t colour = 0xFF000000u;
  uint32_t defaultColour = 0xFFFFFF;
  uint32_t alpha = 255;
  // 0 means the tables below are not filled yet, which EnsurePrecision tests for.
  int precision = 0;
  float cosTable[kMaxPrecision + 1] = {};
  float sinTable[kMaxPrecision + 1] = {};
  float offsetX = 1.0f, offsetY = 1.0f;
  bool cornerId = false;
  // The alpha the white arrays were built with; it counts only once whiteCached is set.
  float whiteAlpha = 1.0f;
  bool whiteCached = false;
  uint32_t white[4] = {}, whiteMarked[4] = {};
  uint32_t other[4] = {}, otherMarked[4] = {};
  PrimitiveBuilder builder;
};

DrawModule g_draw;

DeviceTexture* WhiteTexture() { return GR_Texture_GetDeviceTexture(GR_D3D_GetWhiteTextureId()); }

// Replaces the top byte, whatever it held: with alpha 128, 0x0000FF becomes 0x800000FF. alpha must
// fit in a byte.
uint32_t WithDrawAlpha(uint32_t colour) { return (colour & 0xFFFFFFu) | g_draw.alpha << 24; }

VertexPosColour* Alloc16(int type, int count) {
  return (VertexPosColour*)Graphics_AllocVerts(type, WhiteTexture(), kFormatPosColour, count);
}

VertexPosColourTex* Alloc24(int type, int count) {
  return (VertexPosColourTex*)Graphics_AllocVerts(type, WhiteTexture(), kFormatPosColourTex, count);
}

VertexPosColour V16(float x, float y, uint32_t c) { return VertexPosColour{x, y, GR_3D_GetDepth(), c}; }

// Shapes do not address the white texel; coordinates stay 0.
VertexPosColourTex V24(float x, float y, uint32_t c) { return VertexPosColourTex{0, 0, c, x, y, GR_3D_GetDepth()}; }

// Without this, unfilled tables would read as zeros and put each rim vertex on its centre.
void EnsurePrecision() {
  if (g_draw.precision == 0) GR_Draw_SetCirclePrecision(24);
}

// Writes the corner number, 0 to 3, into bits 0 and 16, changing two channels by at most one step.
// Opaque white becomes 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF.
void MarkCorners(const uint32_t in[4], uint32_t out[4]) {
  out[0] = in[0] & ~0x10001u;
  out[1] = (in[1] & ~0x10000u) | 1u;
  out[2] = (in[2] & ~1u) | 0x10000u;
  out[3] = in[3] | 0x10001u;
}

void ThickLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
  float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (length == 0) return;
  float h = width * 0.5f;
  // (dx, dy) is measured across the line and is half the width long: (0, 0) to (10, 0) at width 4
  // gives (0, 2), so the quad reaches 2 to either side.
  float dx = (y2 - y1) * h / length, dy = (x2 - x1) * h / length;
  x1 += g_draw.offsetX, y1 += g_draw.offsetY, x2 += g_draw.offsetX, y2 += g_draw.offsetY;
  VertexPosColour* v = Alloc16(kPrimTriangleFan, 4);
  v[0] = V16(x1 - dx, y1 + dy, c1);
  v[1] = V16(x2 - dx, y2 + dy, c2);
  v[2] = V16(x2 + dx, y2 - dy, c2);
  v[3] = V16(x1 + dx, y1 - dy, c1);
}

}  // namespace

// Red takes the lowest byte: 255, 128, 0 gives 0x0080FF. Inputs above 255 keep only their low
// byte, so 256 counts as 0.
uint32_t GR_MakeColour(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16; }

uint32_t GR_MakeColourAlpha(uint32_t colour, float alpha) { return GR_ColourWithAlpha(colour, GR_AlphaToByte(alpha)); }

void GR_Draw_Init() { GR_Draw_SetCirclePrecision(24); }

// The argument's own top byte is dropped; the alpha changes only through GR_Draw_SetAlpha.
void GR_Draw_SetColour(uint32_t colour) { g_draw.colour = WithDrawAlpha(colour); }

void GR_Draw_SetAlpha(float alpha) {
  g_draw.alpha = (uint32_t)GR_AlphaToByte(alpha);
  // Rebuilt at once because the arrow head and the builder's vertices read the stored colour
  // directly.
  g_draw.colour = WithDrawAlpha(g_draw.colour);
}

uint32_t GR_Draw_GetColour() { return g_draw.colour; }
void GR_Draw_SetDefaultColour(uint32_t colour) { g_draw.defaultColour = colour; }
uint32_t GR_Draw_GetDefaultColour() { return g_draw.defaultColour; }

// The answer comes in steps of 1/255, since only a byte is kept.
float GR_Draw_GetAlpha() { return (float)g_draw.alpha / 255.0f; }

void GR_Draw_SetCirclePrecision(int n) {
  // A multiple of 4 makes a quarter circle a whole number of steps, which the rounded rectangle
  // needs: 30 becomes 28, and 2 becomes 4.
  n = std::clamp(n, 4, kMaxPrecision) & ~3;
  g_draw.precision = n;
  // Entry n is a full turn and repeats entry 0, so loops can read entry i + 1 and close the rim
  // without wrapping. This is why the tables are one longer than the largest precision.
  for (int i = 0; i <= n; ++i) {
    double a = i * 2.0 * 3.14159265358979323846 / n;
    g_draw.cosTable[i] = (float)std::cos(a);
    g_draw.sinTable[i] = (float)std::sin(a);
  }
}

int GR_Draw_GetCirclePrecision() {
  EnsurePrecision();
  return g_draw.precision;
}

// Answers four corner colours in arrays that belong to g_draw; a later call may overwrite them, so
// use or copy them before calling again.
const uint32_t* GR_Draw_QuadColours(uint32_t colour, float alpha) {
  if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
    // Written as a negated test so that a NaN alpha, which fails the comparison, rebuilds the
    // arrays. The plain and marked forms are built together, so switching corner marks needs no
    // rebuild.
    if (!g_draw.whiteCached || !(std::fabs(alpha - g_draw.whiteAlpha) <= 0.0001f)) {
      uint32_t c = GR_MakeColourAlpha(colour, alpha);
      std::fill(g_draw.white, g_draw.white + 4, c);
      MarkCorners(g_draw.white, g_draw.whiteMarked);
      g_draw.whiteAlpha = alpha;
      g_draw.whiteCached = true;
    }
    return g_draw.cornerId ? g_draw.whiteMarked : g_draw.white;
  }
  // Other colours are not cached: they are worked out on each call, and marked only when the marks
  // are on.
  uint32_t c = GR_MakeColourAlpha(colour, alpha);
  std::fill(g_draw.other, g_draw.other + 4, c);
  if (!g_draw.cornerId) return g_draw.other;
  MarkCorners(g_draw.other, g_draw.otherMarked);
  return g_draw.otherMarked;
}

void GR_Draw_SetCornerId(bool on) { g_draw.cornerId = on; }

bool GR_Draw_GetCornerId() { return g_draw.cornerId; }

void GR_D3D_Clear(uint32_t colour) {
  // What is already batched must be drawn before the clear, or it would appear on top of the
  // cleared target.
  Graphics_Flush();
  Graphics_Clear(colour, 1.0f, 7);
}

void GR_D3D_ClearAlpha(uint32_t colour, float alpha) {
  GR_D3D_Clear(GR_ColourWithAlpha(colour, GR_AlphaToByte(alpha)));
}

void GR_Draw_Point(float x, float y) { GR_Draw_PointColour(x, y, g_draw.colour); }

void GR_Draw_PointColour(float x, float y, uint32_t colour) {
  Alloc16(kPrimPointList, 1)[0] = V16(x + g_draw.offsetX, y + g_draw.offsetY, WithDrawAlpha(colour));
}

void GR_Draw_Line(float x1, float y1, float x2, float y2) {
  GR_Draw_LineColour(x1, y1, x2, y2, g_draw.colour, g_draw.colour);
}

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2) {
  VertexPosColour* v = Alloc16(kPrimLineList, 2);
  v[0] = V16(x1 + g_draw.offsetX, y1 + g_draw.offsetY, WithDrawAlpha(colour1));
  v[1] = V16(x2 + g_draw.offsetX, y2 + g_draw.offsetY, WithDrawAlpha(colour2));
}

// The same line as GR_Draw_Line but in the textured vertex format; it still uses the white
// texture, with coordinates 0.
void GR_Draw_LineTextured(float x1, float y1, float x2, float y2) {
  const uint32_t c = WithDrawAlpha(g_draw.colour);
  VertexPosColourTex* v = Alloc24(kPrimLineList, 2);
  v[0] = V24(x1 + g_draw.offsetX, y1 + g_draw.offsetY, c);
  v[1] = V24(x2 + g_draw.offsetX, y2 + g_draw.offsetY, c);
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
  ThickLine(x1, y1, x2, y2, width, g_draw.colour, g_draw.colour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2) {
  // A zero-length line has no direction to be thick across: nothing is drawn.
  ThickLine(x1, y1, x2, y2, width, WithDrawAlpha(colour1), WithDrawAlpha(colour2));
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
  float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (length == 0) return;
  // The head is no longer than the line. For (0, 0) to (30, 0) and size 9, (gx, gy) is (9, 0), so
  // the head's base sits at x = 21 and reaches 3 to either side, before offsets.
  float s = std::min(length, size);
  float gx = (x2 - x1) * s / length, gy = (y2 - y1) * s / length;
  GR_Draw_Line(x1, y1, x2, y2);
  // GR_Draw_Line adds the offsets itself, but the head's vertices are placed directly and need
  // them here.
  const float ox = g_draw.offsetX, oy = g_draw.offsetY;
  VertexPosColourTex* v = Alloc24(kPrimTriangleList, 3);
  v[0] = V24(x2 - gx - gy / 3 + ox, y2 - gy + gx / 3 + oy, g_draw.colour);
  v[1] = V24(x2 + ox, y2 + oy, g_draw.colour);
  v[2] = V24(x2 - gx + gy / 3 + ox, y2 - gy - gx / 3 + oy, g_draw.colour);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
  uint32_t c = g_draw.colour;
  GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             bool outline) {
  // Only the second corner is offset, so both end pixels are covered: x from 10 to 19 with offset
  // 1 spans 10 to 20, ten pixels.
  float X2 = x2 + g_draw.offsetX, Y2 = y2 + g_draw.offsetY;
  // Sorting swaps coordinates but not colours: c1 lands on the lowest x and y, and c2 to c4 follow
  // round from there.
  if (x1 > X2) std::swap(x1, X2);
  if (y1 > Y2) std::swap(y1, Y2);
  // An edge on a whole number is pushed just past it: 20 becomes 20.01.
  if (X2 == std::floor(X2)) X2 += 0.01f;
  if (Y2 == std::floor(Y2)) Y2 += 0.01f;
  c1 = WithDrawAlpha(c1), c2 = WithDrawAlpha(c2), c3 = WithDrawAlpha(c3), c4 = WithDrawAlpha(c4);
  // Five vertices serve both forms: the last one closes the outline, and in the fan it adds only a
  // triangle without area.
  VertexPosColourTex* v = Alloc24(outline ? kPrimLineStrip : kPrimTriangleFan, 5);
  v[0] = V24(x1, y1, c1);
  v[1] = V24(X2, y1, c2);
  v[2] = V24(X2, Y2, c3);
  v[3] = V24(x1, Y2, c4);
  v[4] = V24(x1, y1, c1);
  if (!outline) return;
  v = Alloc24(kPrimPointList, 4);
  v[0] = V24(x1, y1, c1);
  v[1] = V24(X2, y1, c2);
  v[2] = V24(X2, Y2, c3);
  v[3] = V24(x1, Y2, c4);
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float xradius, float yradius, bool outline) {
  GR_Draw_RoundRectColour(x1, y1, x2, y2, xradius, yradius, g_draw.colour, g_draw.colour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t centre,
                             uint32_t edge, bool outline) {
  float left = std::min(x1, x2), top = std::min(y1, y2), right = std::max(x1, x2), bottom = std::max(y1, y2);
  if (right == std::floor(right)) right += 0.01f;
  if (bottom == std::floor(bottom)) bottom += 0.01f;
  GR_Draw_RoundRectCore(left, top, right, bottom, xradius, yradius, centre, edge, outline);
}

void GR_Draw_RoundRectCore(float left, float top, float right, float bottom, float xradius, float yradius,
                           uint32_t centre, uint32_t edge, bool outline) {
  EnsurePrecision();
  const int n = g_draw.precision, q = n / 4;
  left += g_draw.offsetX, right += g_draw.offsetX, top += g_draw.offsetY, bottom += g_draw.offsetY;
  float cx = (left + right) / 2, cy = (top + bottom) / 2;
  float w = std::fabs(right - left), h = std::fabs(bottom - top);
  // The radii act as full corner widths, halved where the arcs are placed, so their limit is w,
  // not w / 2. With w = 100 and xradius = 20 the arc centres lie 40 from the middle, and the arcs
  // add 10 to reach the edge at 50.
  float rx = std::min(w, xradius), ry = std::min(h, yradius);
  float bx = w / 2 - rx / 2, by = h / 2 - ry / 2;
  centre = WithDrawAlpha(centre), edge = WithDrawAlpha(edge);
  // One centre, four arcs of q + 1 points and a closing point: n = 24 gives 1 + 28 + 1 = 30.
  const int count = n + 6;
  VertexPosColourTex* v = Alloc24(outline ? kPrimLineStrip : kPrimTriangleFan, count);
  v[0] = V24(cx, cy, centre);
  int k = 1;
  // The corners stand in the order in which the table's angles reach them, from +x, +y onwards, so
  // one pass through the table goes round the whole shape.
  const float corners[4][2] = {{cx + bx, cy + by}, {cx - bx, cy + by}, {cx - bx, cy - by}, {cx + bx, cy - by}};
  for (int arc = 0; arc < 4; ++arc)
    for (int i = arc * q; i <= (arc + 1) * q; ++i)
      v[k++] = V24(corners[arc][0] + g_draw.cosTable[i] * rx / 2, corners[arc][1] + g_draw.sinTable[i] * ry / 2, edge);
  v[k] = v[1];
  // An outline has no centre; without this the strip would start with a line from the middle to
  // the rim.
  if (outline) v[0] = v[1];
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
  uint32_t c = g_draw.colour;
  GR_Draw_TriangleColour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline) {
  const float ox = g_draw.offsetX, oy = g_draw.offsetY;
  c1 = WithDrawAlpha(c1), c2 = WithDrawAlpha(c2), c3 = WithDrawAlpha(c3);
  VertexPosColourTex* v = Alloc24(outline ? kPrimLineStrip : kPrimTriangleList, outline ? 4 : 3);
  v[0] = V24(x1 + ox, y1 + oy, c1);
  v[1] = V24(x2 + ox, y2 + oy, c2);
  v[2] = V24(x3 + ox, y3 + oy, c3);
  if (outline) v[3] = v[0];
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
  GR_Draw_EllipseCore(x1, y1, x2, y2, g_draw.colour, g_draw.colour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  GR_Draw_EllipseCore(x1, y1, x2, y2, centre, edge, outline);
}

void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  EnsurePrecision();
  const int n = g_draw.precision;
  float cx = (x1 + x2) / 2 + g_draw.offsetX, cy = (y1 + y2) / 2 + g_draw.offsetY;
  // Absolute values let the box corners come in either order.
  float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
  centre = WithDrawAlpha(centre), edge = WithDrawAlpha(edge);
  const float* cs = g_draw.cosTable;
  const float* sn = g_draw.sinTable;
  if (outline) {
    VertexPosColourTex* v = Alloc24(kPrimLineStrip, n + 1);
    for (int i = 0; i <= n; ++i) v[i] = V24(cs[i] * rx + cx, sn[i] * ry + cy, edge);
    return;
  }
  // A triangle list shares no vertices, so the centre is repeated in each slice: n = 24 takes 72
  // vertices.
  VertexPosColourTex* v = Alloc24(kPrimTriangleList, 3 * n);
  for (int i = 0; i < n; ++i) {
    v[3 * i] = V24(cx, cy, centre);
    v[3 * i + 1] = V24(cs[i] * rx + cx, sn[i] * ry + cy, edge);
    v[3 * i + 2] = V24(cs[i + 1] * rx + cx, sn[i + 1] * ry + cy, edge);
  }
}

void GR_Draw_Circle(float x, float y, float radius, bool outline) {
  GR_Draw_EllipseCore(x - radius, y - radius, x + radius, y + radius, g_draw.colour, g_draw.colour, outline);
}

void GR_Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline) {
  GR_Draw_EllipseCore(x - radius, y - radius, x + radius, y + radius, centre, edge, outline);
}

// The bevel is two triangles that split the box along a diagonal, light at the top left and dark
// at the bottom right when up. The face, drawn last and 2 in from each side, covers all but their
// rim.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
  uint32_t light = up ? 0xFFFFFFu : 0x808080u, dark = up ? 0x808080u : 0xFFFFFFu;
  GR_Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
  GR_Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
  uint32_t c = g_draw.colour;
  GR_Draw_RectangleColour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, c, c, c, c, false);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minimum,
                       uint32_t middle, uint32_t maximum, int direction, bool showBack, bool showBorder) {
  if (showBack) {
    GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
    // Colour 0 has its top byte replaced by the draw alpha, so the border is black and fades with
    // the bar.
    if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
  }
  float t = std::clamp(amount, 0.0f, 100.0f);
  // An empty bar still shows its back, which is already drawn.
  if (t == 0) return;
  // One edge moves and the opposite one stays. For x from 0 to 200 at 25, the default moves x2 to
  // 50, while direction 1 moves x1 to 150; 2 keeps y1 and 3 keeps y2.
  switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * t / 100; break;
    case 2: y2 = y1 + (y2 - y1) * t / 100; break;
    case 3: y1 = y2 - (y2 - y1) * t / 100; break;
    default: x2 = x1 + (x2 - x1) * t / 100; break;
  }
  // The two halves blend separately: 75 uses factor 0.5 between middle and maximum, and 25 uses
  // 0.5 between minimum and middle.
  uint32_t c = t > 50 ? GR_MergeColour(middle, maximum, (t - 50) / 50) : GR_MergeColour(minimum, middle, t / 50);
  GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
  if (showBorder) GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void GR_Draw_PrimitiveBegin(int kind, intptr_t texture) {
  PrimitiveBuilder& b = g_draw.builder;
  b.count = 0;
  b.kind = kind;
  b.entry = nullptr;
  int id = -1;
  TPageEntry* entry = nullptr;
  switch (GR_Texture_ResolveHandle(texture, &id, &entry)) {
    case kTextureHandleIllegal:
      GR_ScriptError("Illegal texture supplied.");
      return;
    case kTextureHandleEntry: {
      b.entry = entry;
      b.texture = id;
      TextureRecord* r = GR_Texture_Get(id);
      // Without a record the page size is 0, and EntryUV then leaves coordinates unchanged.
      b.pageWidth = r ? (float)r->width : 0;
      b.pageHeight = r ? (float)r->height : 0;
      return;
    }
    default:
      b.texture = id;
      return;
  }
}

static void AddVertex(float x, float y, float u, float v, uint32_t colour) {
  PrimitiveBuilder& b = g_draw.builder;
  // Vertices past the 1001st are dropped without an error, which keeps the write inside the array.
  if (b.count > kBuilderVertices - 1) return;
  b.vertices[b.count++] = VertexPosColourTex{u, v, colour, x, y, GR_3D_GetDepth()};
}

// Maps coordinates within an entry to its texture page: with targetWidth 32, sourceX 64 and a page
// 256 wide, u = 0.5 becomes (16 + 64) / 256 = 0.3125. Without an entry they pass unchanged.
static void EntryUV(float* u, float* v) {
  const PrimitiveBuilder& b = g_draw.builder;
  if (!b.entry || b.pageWidth == 0 || b.pageHeight == 0) return;
  *u = (b.entry->targetWidth * *u + b.entry->sourceX) / b.pageWidth;
  *v = (b.entry->targetHeight * *v + b.entry->sourceY) / b.pageHeight;
}

void GR_Draw_Vertex(float x, float y) { AddVertex(x, y, 0, 0, g_draw.colour); }

// The alpha argument is used here in place of the draw alpha, and no offset is added.
void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha) {
  AddVertex(x, y, 0, 0, GR_ColourWithAlpha(colour, GR_AlphaToByte(alpha)));
}

void GR_Draw_VertexTexture(float x, float y, float u, float v) {
  // Mapped before storing, as the builder keeps final coordinates; the entry must therefore be set
  // by Begin before the vertex calls.
  EntryUV(&u, &v);
  AddVertex(x, y, u, v, g_draw.colour);
}

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
  EntryUV(&u, &v);
  AddVertex(x, y, u, v, GR_ColourWithAlpha(colour, GR_AlphaToByte(alpha)));
}

void GR_Draw_PrimitiveEnd() {
  const PrimitiveBuilder& b = g_draw.builder;
  int primitives = 0;
  switch (b.kind) {
    case kPrimPointList: primitives = b.count; break;
    case kPrimLineList: primitives = b.count / 2; break;
    case kPrimLineStrip: primitives = b.count - 1; break;
    case kPrimTriangleList: primitives = b.count / 3; break;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: primitives = b.count - 2; break;
    default: break;
  }
  // Too few vertices leave 0 or less, such as a two-point fan with 2 - 2 = 0 or an empty one with
  // -2. An unknown kind stays at 0, so it draws nothing either.
  if (primitives < 1) return;
  // The device texture is looked up from the stored id now, not when the primitive was begun.
  void* out = Graphics_AllocVerts(b.kind, GR_Texture_GetDeviceTexture(b.texture), kFormatPosColourTex, b.count);
  std::memcpy(out, b.vertices, sizeof(VertexPosColourTex) * (size_t)b.count);
}
