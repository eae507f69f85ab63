// Vector sprites: frames of shape instances that the game tool turned into
// triangles in advance. Each shape is a list of style groups (fill styles:
// solid, gradient, bitmap; line colours; subshapes with their fill and
// outline triangles and optional anti-aliasing fringes). Coordinates are in
// twentieths of a pixel. CSprite owns one VectorSprite while it is of kind 1
// (its LoadVectorData, FreeVectorData and DrawVector are defined in
// vector_sprite.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The vector anti-aliasing switch and level (draw_enable_swf_aa,
// draw_set_swf_aa_level; off and 1.0 at start).
void VectorSprite_SetAntialias(bool on);
bool VectorSprite_GetAntialias();
void VectorSprite_SetAntialiasLevel(float level);
float VectorSprite_GetAntialiasLevel();

// Ramp colour at position p (0 to 255) between gradient stops of {ratio,
// colour bytes red, green, blue, alpha from the low byte up}.
uint32_t VectorGradient_ColourAt(const std::vector<std::pair<uint8_t, uint32_t>>& stops, int p);

struct VectorFill {
  int type = 0;             // 1 solid, 2 gradient, 3 bitmap; others draw nothing
  uint32_t colour = 0;      // solid: bytes red, green, blue, alpha from the low byte up
  int kind = 0;             // gradient: 0 linear, 1 radial; bitmap: 0 and 2 repeat, others clamp
  int pageIndex = -1;       // gradient: the sprite's page entry holding the ramp
  int bitmapShape = -1;     // bitmap: index of the bitmap shape it draws
  float matrix[6] = {};     // u = a x + b y + tx, v = c x + d y + ty (a, b, tx, c, d, ty)
  std::vector<std::pair<uint8_t, uint32_t>> stops;
  int textureId = -1;       // gradient ramp texture made at load
};

struct VectorSubshape {
  int fill = -1, line = -1;
  std::vector<float> points;             // x, y pairs
  std::vector<uint16_t> triangles;       // 3 point indices each
  std::vector<float> linePoints;
  std::vector<uint16_t> lineTriangles;
  std::vector<uint32_t> fringePairs;     // 2 indices each
  std::vector<float> fringeOffsets;      // x, y pairs
  std::vector<uint32_t> lineFringePairs;
  std::vector<float> lineFringeOffsets;
};

struct VectorStyleGroup {
  std::vector<VectorFill> fills;
  std::vector<uint32_t> lines;  // line colours
  std::vector<VectorSubshape> subshapes;
};

struct VectorShape {
  int type = 0;  // 1 vector shape, 2 bitmap shape; others are empty
  int id = 0;
  std::vector<VectorStyleGroup> groups;
  // Bitmap shapes: the picture's texture (made at load) or the sprite's
  // page entry that holds it, and its size.
  int textureId = -1, pageIndex = -1, width = 0, height = 0;
};

struct VectorInstance {
  bool shown = false;
  int shape = 0, depth = 0, clipDepth = 0;
  int mul[4] = {}, add[4] = {}, add2[4] = {};  // red, green, blue, alpha
  float m[6] = {};                              // x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5
};

struct VectorFrame {
  float left = 0, right = 0, top = 0, bottom = 0;
  std::vector<VectorInstance> instances;
};

class VectorSprite {
 public:
  ~VectorSprite();
  std::vector<VectorShape> shapes;
  std::vector<VectorFrame> frames;
  float left = 0, right = 0, top = 0, bottom = 0;  // overall bounds, pixels
  int maskWidth = 0, maskHeight = 0;
  // Run-length masks, pointing into the parsed bytes (valid while they are).
  std::vector<std::pair<const uint8_t*, uint32_t>> maskRuns;

  // Parses a blob; null when it does not hold what it says. Every count is
  // checked against the bytes left before anything is made of it; indices
  // are checked where they are used.
  static VectorSprite* Parse(const uint8_t* data, size_t size);
  const VectorShape* FindShape(int id) const;
};
