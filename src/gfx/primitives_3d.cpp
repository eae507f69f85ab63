/*
 * Gathers 3D vertices in one global builder and emits them to the vertex batch or, while a
 * recorder is set, to that recorder. A primitive starts with the begin call, which empties the
 * builder and resolves the texture; the vertex calls then append through Add, and the end call
 * emits what remains. A primitive that outgrows the builder is emitted in pieces that join up. The
 * solid shapes go through the same builder inside a ShapeFrame, so drawing one between a begin and
 * its end discards the vertices gathered so far.
 */
#include "gfx/primitives_3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/graphics_core.h"
#include "gfx/graphics_recorder.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"

namespace {

constexpr int kBuilderVertices = 1000;

// The fields below recorder's line describe the vertices being built, and those above it the
// current primitive. The begin call rewrites the primitive's fields but leaves the recorder, which
// therefore stays in force across primitives.
struct Builder3D {
  int type = kPrimTriangleList;
  int count = 0;
  int limit = kBuilderVertices;
  int texture = -1;
  const TPageEntry* entry = nullptr;
  float pageWidth = 0, pageHeight = 0;
  GraphicsRecorder* recorder = nullptr;
  VertexPosNormalColourTex vertices[kBuilderVertices];
};

Builder3D g_builder;

uint32_t DrawColourTag() { return GR_Draw_GetColour() & ~1u; }

uint32_t OwnColourTag(uint32_t colour, float alpha) {
  const float a = std::clamp(alpha, 0.0f, 1.0f);  // NaN stays NaN and is taken as no alpha
  // The self-comparison is false only for NaN, whose conversion to an integer would be undefined.
  const uint32_t byte = a == a ? uint32_t(a * 255.0f) : 0u;
  return byte << 24 | ((colour | 1u) & 0xFFFFFFu);
}

// A type outside the known range or an empty primitive is dropped here, so the begin call can
// accept any type number.
void Emit(const VertexPosNormalColourTex* v, int count) {
  const Builder3D& b = g_builder;
  if (b.type < kPrimPointList || b.type > kPrimTriangleFan || count <= 0) return;
  // The recorder takes precedence over the batch and is given no texture; only type, count and
  // vertices reach it.
  if (b.recorder) {
    b.recorder->AddPrimitive(b.type, count, v);
    return;
  }
  DeviceTexture* texture = b.texture >= 0 ? GR_Texture_GetDeviceTexture(b.texture) : nullptr;
  // When no room is handed out, the piece is skipped and the builder carries on.
  if (void* out = Graphics_AllocVerts(b.type, texture, kFormatPosNormalColourTex, count))
    std::memcpy(out, v, sizeof *v * size_t(count));
}

// The builder is full inside a primitive: what it holds is emitted, and it
// keeps what the primitive needs to go on without a gap.
void EmitAndContinue() {
  Builder3D& b = g_builder;
  const int n = b.count;
  Emit(b.vertices, n);
  VertexPosNormalColourTex* v = b.vertices;
  switch (b.type) {
    case kPrimLineStrip:
      // The last point starts the next piece, so the segment between the two pieces is still
      // drawn.
      v[0] = v[n - 1];
      b.count = 1;
      break;
    case kPrimTriangleStrip: {
      const VertexPosNormalColourTex a = v[n - 2], c = v[n - 1];
      // Strip triangles alternate their winding, so the next piece must start at the same parity.
      // After an odd n the next triangle is a reversed one: repeating a makes one empty triangle
      // first, which shifts the real one to an odd place. After an even n, as with a full 1000,
      // the last two vertices suffice.
      if (n % 2 == 1) {
        v[0] = a, v[1] = a, v[2] = c;
        b.count = 3;
      } else {
        v[0] = a, v[1] = c;
        b.count = 2;
      }
      break;
    }
    case kPrimTriangleFan:
      // The centre is still in v[0], so only the last rim point has to be moved beside it.
      v[1] = v[n - 1];
      b.count = 2;
      break;
    // Lists share no vertices between their shapes, and their limits are whole multiples of a
    // shape, so nothing is carried over.
    default: b.count = 0; break;
  }
}

// Makes room before storing, so a primitive that exactly fills the builder is left for the end
// call to emit.
void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
  Builder3D& b = g_builder;
  if (b.count >= b.limit) EmitAndContinue();
  if (b.entry && b.pageWidth != 0 && b.pageHeight != 0) {
    // Maps a coordinate within the entry to one on its page. With an entry 32 wide at x 64 on a
    // page 256 wide, u 0.5 becomes (32 * 0.5 + 64) / 256 = 0.3125. Without a page size the
    // coordinates pass unchanged, which also avoids dividing by zero.
    u = (float(b.entry->targetWidth) * u + float(b.entry->sourceX)) / b.pageWidth;
    v = (float(b.entry->targetHeight) * v + float(b.entry->sourceY)) / b.pageHeight;
  }
  b.vertices[b.count++] = VertexPosNormalColourTex{x, y, z, nx, ny, nz, colour, u, v};
}

// Every shape: the batch flushed around it, texture repeat on while it is
// built, and the repeat switch as it was afterwards.
class ShapeFrame {
 public:
  ShapeFrame() : repeat_(GR_D3D_GetRepeat()) {
    // Flushing before the switch draws the waiting vertices under the old repeat setting.
    Graphics_Flush();
    GR_D3D_SetRepeat(true);
  }
  ~ShapeFrame() {
    // The shape has to leave the batch before the old setting returns, or it would be drawn
    // without the repeat it relies on.
    Graphics_Flush();
    GR_D3D_SetRepeat(repeat_);
  }
  ShapeFrame(const ShapeFrame&) = delete;
  ShapeFrame& operator=(const ShapeFrame&) = delete;

 private:
  bool repeat_;
};

// The angle table of the round shapes: steps clamped to 3..128.
struct Ring {
  // Entry n repeats the angle of entry 0 after a full turn, which closes the ring; at 128 steps
  // that makes the 129 entries.
  int n;
  float cosine[129], sine[129];
  explicit Ring(int steps) : n(std::clamp(steps, 3, 128)) {
    for (int k = 0; k <= n; ++k) {
      const float theta = float(k) * 2.0f * 3.14159265f / float(n);
      cosine[k] = float(std::cos(double(theta)));
      sine[k] = float(std::sin(double(theta)));
    }
  }
};

// Centre and half extents of the two corners. Swapped corners give negative half extents, which
// mirror the shape about its centre.
struct Box {
  float cx, cy, cz, rx, ry, rz;
  Box(float x1, float y1, float z1, float x2, float y2, float z2)
      : cx((x1 + x2) / 2), cy((y1 + y2) / 2), cz((z1 + z2) / 2), rx((x2 - x1) / 2), ry((y2 - y1) / 2),
        rz((z2 - z1) / 2) {}
};

// The closed base of a cylinder or cone: a fan at z1, centre first, the
// ring walked backwards, facing down.
void BaseFan(const Box& box, const Ring& ring, float z1, intptr_t texture) {
  const uint32_t c = DrawColourTag();
  GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
  Add(box.cx, box.cy, z1, 0, 0, -1, c, 0, 0);
  // Walking backwards reverses the winding against the cylinder's lid, so that both face away from
  // the body.
  for (int k = ring.n; k >= 0; --k)
    Add(box.cx + box.rx * ring.cosine[k], box.cy + box.ry * ring.sine[k], z1, 0, 0, -1, c, 0, 0);
  GR_3D_PrimitiveEnd();
}

}  // namespace

void GR_3D_SetRecorder(GraphicsRecorder* recorder) { g_builder.recorder = recorder; }

void GR_3D_PrimitiveBegin(int type, intptr_t texture) {
  Builder3D& b = g_builder;
  // Vertices of a primitive that was begun but not ended are dropped.
  b.count = 0;
  b.type = type;
  b.texture = -1;
  b.entry = nullptr;
  int id = -1;
  TPageEntry* entry = nullptr;
  switch (GR_Texture_ResolveHandle(texture, &id, &entry)) {
    case kTextureHandleId: b.texture = id; break;
    case kTextureHandleEntry: {
      b.texture = id;
      b.entry = entry;
      // An entry whose page does not exist keeps zero sizes, which makes Add leave the coordinates
      // alone.
      const TextureRecord* page = GR_Texture_Exists(id) ? GR_Texture_Get(id) : nullptr;
      b.pageWidth = page ? float(page->width) : 0;
      b.pageHeight = page ? float(page->height) : 0;
      break;
    }
    default: break;  // none, or a value naming nothing: untextured
  }
  // A triangle list stops at 999 vertices, which is 333 whole triangles; at 1000 a triangle would
  // be cut in two.
  b.limit = type == kPrimTriangleList ? kBuilderVertices - 1 : kBuilderVertices;
}

void GR_3D_Vertex(float x, float y, float z) { Add(x, y, z, 0, 0, 0, DrawColourTag(), 0, 0); }
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha) {
  Add(x, y, z, 0, 0, 0, OwnColourTag(colour, alpha), 0, 0);
}
void GR_3D_VertexTexture(float x, float y, float z, float u, float v) { Add(x, y, z, 0, 0, 0, DrawColourTag(), u, v); }
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha) {
  Add(x, y, z, 0, 0, 0, OwnColourTag(colour, alpha), u, v);
}
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  Add(x, y, z, nx, ny, nz, DrawColourTag(), 0, 0);
}
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha) {
  Add(x, y, z, nx, ny, nz, OwnColourTag(colour, alpha), 0, 0);
}
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  Add(x, y, z, nx, ny, nz, DrawColourTag(), u, v);
}
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha) {
  Add(x, y, z, nx, ny, nz, OwnColourTag(colour, alpha), u, v);
}

// The count stays as it is until the next begin clears it.
void GR_3D_PrimitiveEnd() { Emit(g_builder.vertices, g_builder.count); }

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v) {
  ShapeFrame frame;
  const uint32_t c = DrawColourTag();
  GR_3D_PrimitiveBegin(kPrimTriangleList, texture);
  // Each face: two triangles over its four corners a, b, d, e, with texture
  // coordinates 0 0, 0 V, H V, H 0 (the top face: 0 0, H 0, H V, 0 V).
  struct Corner {
    float x, y, z;
  };
  // The corners must be listed so that the cross product of b - a and d - a points along the given
  // normal, which holds for the calls below when the second bounds are the larger ones. The
  // normals are fixed and do not follow swapped bounds.
  auto face = [&](Corner a, Corner b, Corner d, Corner e, float nx, float ny, float nz, bool top = false) {
    const Corner corners[6] = {a, b, d, d, e, a};
    const float side[6][2] = {{0, 0}, {0, v}, {h, v}, {h, v}, {h, 0}, {0, 0}};
    const float lid[6][2] = {{0, 0}, {h, 0}, {h, v}, {h, v}, {0, v}, {0, 0}};
    const float(&uv)[6][2] = top ? lid : side;
    for (int i = 0; i < 6; ++i) Add(corners[i].x, corners[i].y, corners[i].z, nx, ny, nz, c, uv[i][0], uv[i][1]);
  };
  face({x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}, 0, 0, -1);
  face({x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}, 0, 0, 1, true);
  face({x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}, 0, 1, 0);
  face({x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}, 1, 0, 0);
  face({x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}, 0, -1, 0);
  face({x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}, -1, 0, 0);
  GR_3D_PrimitiveEnd();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v,
                        bool closed, int steps) {
  ShapeFrame frame;
  const uint32_t c = DrawColourTag();
  const Ring ring(steps);
  const Box box(x1, y1, z1, x2, y2, z2);
  auto at = [&](int k) { return std::pair{box.cx + box.rx * ring.cosine[k], box.cy + box.ry * ring.sine[k]}; };
  if (closed) {
    GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
    Add(box.cx, box.cy, z2, 0, 0, 1, c, 0, v);
    for (int k = 0; k <= ring.n; ++k) Add(at(k).first, at(k).second, z2, 0, 0, 1, c, 0, v);
    GR_3D_PrimitiveEnd();
  }
  GR_3D_PrimitiveBegin(kPrimTriangleStrip, texture);
  for (int k = 0; k <= ring.n; ++k) {
    // The last column lies on the first but has u equal to h, so the texture runs on to the seam:
    // 4 steps with h 2 give 0, 0.5, 1, 1.5 and 2.
    const float u = float(k) * h / float(ring.n);
    Add(at(k).first, at(k).second, z2, ring.cosine[k], ring.sine[k], 0, c, u, v);
    Add(at(k).first, at(k).second, z1, ring.cosine[k], ring.sine[k], 0, c, u, 0);
  }
  GR_3D_PrimitiveEnd();
  if (closed) BaseFan(box, ring, z1, texture);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v,
                    bool closed, int steps) {
  ShapeFrame frame;
  const uint32_t c = DrawColourTag();
  const Ring ring(steps);
  const Box box(x1, y1, z1, x2, y2, z2);
  GR_3D_PrimitiveBegin(kPrimTriangleStrip, texture);
  for (int k = 0; k <= ring.n; ++k) {
    const float u = float(k) * h / float(ring.n);
    // The apex is repeated at every step to carry its own u. Half of the strip's triangles
    // therefore have two corners at the apex and cover nothing; the others form the side.
    Add(box.cx, box.cy, z2, 0, 0, 1, c, u, v);
    Add(box.cx + box.rx * ring.cosine[k], box.cy + box.ry * ring.sine[k], z1, ring.cosine[k], ring.sine[k], 0, c, u,
        0);
  }
  GR_3D_PrimitiveEnd();
  if (closed) BaseFan(box, ring, z1, texture);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h,
                         float v, int steps) {
  ShapeFrame frame;
  const uint32_t c = DrawColourTag();
  const Ring ring(steps);
  const Box box(x1, y1, z1, x2, y2, z2);
  // Half as many bands as steps, rounded up, as they span half a turn: 24 steps give 12 bands of
  // 15 degrees, and 3 steps give 2.
  const int bands = (ring.n + 1) / 2;
  for (int j = 0; j < bands; ++j) {
    // The angle runs from the pole at z2 down to the one at z1. The lower edge of a band is
    // computed just like the upper edge of the next, so no gap opens between the strips.
    const float phi[2] = {float(j) * 3.14159265f / float(bands), float(j + 1) * 3.14159265f / float(bands)};
    GR_3D_PrimitiveBegin(kPrimTriangleStrip, texture);
    for (int k = 0; k <= ring.n; ++k)
      for (int e = 0; e < 2; ++e) {
        const float s = float(std::sin(double(phi[e]))), co = float(std::cos(double(phi[e])));
        const float nx = ring.cosine[k] * s, ny = ring.sine[k] * s;
        Add(box.cx + box.rx * nx, box.cy + box.ry * ny, box.cz + box.rz * co, nx, ny, co, c,
            float(k) * h / float(ring.n), float(j + e) * v / float(bands));
      }
    GR_3D_PrimitiveEnd();
  }
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v) {
  const float m = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  // A wall without horizontal length has no normal to compute; leaving before the frame also
  // spares the flushes.
  if (m == 0) return;
  ShapeFrame frame;
  const uint32_t c = DrawColourTag();
  // The horizontal direction turned by a quarter: a wall from 0 0 to 10 0 has the normal 0 -1 0.
  // The height plays no part, since the wall is upright.
  const float nx = (y2 - y1) / m, ny = -(x2 - x1) / m;
  GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
  Add(x1, y1, z1, nx, ny, 0, c, 0, 0);
  Add(x2, y2, z1, nx, ny, 0, c, h, 0);
  Add(x2, y2, z2, nx, ny, 0, c, h, v);
  Add(x1, y1, z2, nx, ny, 0, c, 0, v);
  GR_3D_PrimitiveEnd();
}

void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float h, float v) {
  const float m = std::sqrt((z2 - z1) * (z2 - z1) + (x2 - x1) * (x2 - x1));
  if (m == 0) return;
  ShapeFrame frame;
  const uint32_t c = DrawColourTag();
  // The floor slopes along x only, from z1 at x1 to z2 at x2. A level one with x2 above x1 has the
  // normal 0 0 1; a rise of 10 over 10 tilts it to about -0.71 0 0.71.
  const float nx = -(z2 - z1) / m, nz = (x2 - x1) / m;
  GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
  Add(x1, y1, z1, nx, 0, nz, c, 0, 0);
  Add(x1, y2, z1, nx, 0, nz, c, 0, v);
  Add(x2, y2, z2, nx, 0, nz, c, h, v);
  Add(x2, y1, z2, nx, 0, nz, c, h, 0);
  GR_3D_PrimitiveEnd();
}
