#include "assets/vector_sprite.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "assets/sprite.h"
#include "gfx/colour_packing.h"
#include "gfx/device_texture.h"
#include "gfx/image_decode.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_quads.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"

namespace {

constexpr size_t kMaxPoints = 65536;

struct Affine {
  float a, b, c, d, tx, ty;  // x' = a x + c y + tx, y' = b x + d y + ty
  float X(float x, float y) const { return a * x + c * y + tx; }
  float Y(float x, float y) const { return b * x + d * y + ty; }
};

// First p, then q.
Affine Then(const Affine& p, const Affine& q) {
  return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c,
          p.c * q.b + p.d * q.d, p.tx * q.a + p.ty * q.c + q.tx, p.tx * q.b + p.ty * q.d + q.ty};
}

// Stencil modes: masks count up into the stencil; shapes draw where it
// equals the number of open masks.
constexpr int kStencilRef = 30, kStencilEnable = 25, kStencilFunc = 29, kStencilPass = 28, kColourWrite = 24,
              kDepthWrite = 4;
constexpr int kCompareEqual = 3, kCompareAlways = 8, kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8;

struct SavedStates {
  int v[6];
  static constexpr int kStates[6] = {kStencilRef, kStencilEnable, kStencilFunc, kStencilPass, kColourWrite, kDepthWrite};
  void Save() {
    for (int i = 0; i < 6; ++i) v[i] = g_RenderStateManager.GetRenderState(kStates[i]);
  }
  void Restore() const {
    for (int i = 0; i < 6; ++i) g_RenderStateManager.SetRenderState(kStates[i], v[i]);
  }
};

// A mask of a draw_shape sequence, kept until a shape of a greater depth or
// the sequence's end takes it away again: what drawing it again needs.
struct ShapeMask {
  const CSprite* sprite;
  int shapeId, clipDepth;
  Affine m;
  int drawMul[4];
  VectorInstance colours;  // the colour transform of the call
};

// At most this many masks are open in one draw_shape sequence.
constexpr size_t kMaxShapeMasks = 256;

// Module state: the anti-aliasing switch, the scratch point tables and the
// draw_shape sequence (its saved states and open masks).
struct VectorState {
  bool antialias = false;
  float level = 1.0f;
  std::vector<float> fill, fringe, line, lineFringe;  // transformed x, y pairs
  std::vector<float> uv;                              // texture coordinates of a fill
  bool shapeSequence = false;
  SavedStates shapeSaved{};
  std::vector<ShapeMask> shapeMasks;
};
VectorState g_vector;

// Little-endian words of a blob; past the end every read gives 0 and the
// reader turns bad.
class BlobReader {
 public:
  BlobReader(const uint8_t* p, size_t size) : p_(p), end_(p + size) {}
  uint32_t U32() {
    if (Left() < 4) return Fail(), 0u;
    uint32_t v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  int32_t I32() { return int32_t(U32()); }
  float F32() {
    uint32_t b = U32();
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }
  const uint8_t* Bytes(size_t n) {
    if (Left() < n) return Fail(), nullptr;
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }
  // A count of items of at least `itemBytes` bytes each that must fit.
  uint32_t Count(size_t itemBytes) {
    const uint32_t n = U32();
    if (itemBytes && n > Left() / itemBytes) return Fail(), 0u;
    return n;
  }
  // Steps over n bytes that are not used (a short blob turns the reader bad).
  void Skip(size_t n) { (void)Bytes(n); }
  void Pad(size_t done) { Skip((4 - done % 4) % 4); }
  size_t Left() const { return ok_ ? size_t(end_ - p_) : 0; }
  bool Ok() const { return ok_; }
  const uint8_t* At() const { return p_; }

 private:
  void Fail() {
    ok_ = false;
    p_ = end_;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

void ReadFloats(BlobReader& r, std::vector<float>& out, uint32_t pairs) {
  out.resize(size_t(pairs) * 2);
  for (float& f : out) f = r.F32();
}

void ReadIndices16(BlobReader& r, std::vector<uint16_t>& out, uint32_t triangles) {
  out.resize(size_t(triangles) * 3);
  for (uint16_t& i : out) i = uint16_t(r.U32());
}

void ReadIndices32(BlobReader& r, std::vector<uint32_t>& out, uint32_t pairs) {
  out.resize(size_t(pairs) * 2);
  for (uint32_t& i : out) i = r.U32();
}

int MakeGradientTexture(const VectorFill& f) {
  if (f.kind == 0) {
    uint32_t px[256];
    for (int i = 0; i < 256; ++i) px[i] = VectorGradient_ColourAt(f.stops, i);
    return GR_Texture_Create(256, 1, px, sizeof px);
  }
  if (f.kind == 1) {
    std::vector<uint32_t> px(64 * 64);
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j)
        px[size_t(i) * 64 + size_t(j)] =
            VectorGradient_ColourAt(f.stops, int(std::sqrt(float((j - 31) * (j - 31) + (i - 31) * (i - 31))) / 31 * 255));
    return GR_Texture_Create(64, 64, px.data(), int(px.size() * 4));
  }
  return -1;
}

// A decoded picture, freed on every path out.
struct DecodedBlock {
  uint8_t* pixels = nullptr;
  ~DecodedBlock() { KX_FREE(pixels); }
};

// The picture of a bitmap shape of a blob below version 8.
int DecodeVectorBitmap(int type, int width, int height, const uint8_t* image, uint32_t imageBytes,
                       const uint8_t* alpha, uint32_t alphaBytes, const uint8_t* table, uint32_t tableBytes,
                       const uint8_t* jpegTables, uint32_t jpegTableBytes) {
  int w = width, h = height;
  // The picture becomes a texture: one larger than the device holds is
  // refused on its header's size, before it is decoded.
  const int64_t side = Graphics_LargestTextureSide();
  const ImageSizeLimit limit{side, side};
  // A picture in an image file is decoded into a block that becomes the
  // texture as it is: nothing is copied on the way.
  DecodedBlock decoded;
  auto decode = [&](const uint8_t* data, size_t size) {
    decoded.pixels = Image_DecodeByContent(data, int(std::min<size_t>(size, 0x7FFFFFFF)), &w, &h, &limit);
    return decoded.pixels != nullptr;
  };
  if (type == 0 && jpegTables && jpegTableBytes) {
    // The shared tables end where the image's own data begin: the end and
    // start markers between them go.
    std::vector<uint8_t> joined(jpegTables, jpegTables + jpegTableBytes);
    if (joined.size() >= 2 && joined[joined.size() - 2] == 0xFF && joined.back() == 0xD9) joined.resize(joined.size() - 2);
    size_t skip = imageBytes >= 2 && image[0] == 0xFF && image[1] == 0xD8 ? 2 : 0;
    joined.insert(joined.end(), image + skip, image + imageBytes);
    if (!decode(joined.data(), joined.size())) return -1;
  } else if (type <= 4) {
    if (!decode(image, imageBytes)) return -1;
    if (type == 2 && alpha && alphaBytes) {
      std::vector<uint8_t> a(size_t(w) * size_t(h));
      uLongf n = uLongf(a.size());
      if (uncompress(a.data(), &n, alpha, alphaBytes) == Z_OK)
        for (size_t i = 0; i < size_t(n); ++i) decoded.pixels[i * 4 + 3] = a[i];
    }
  }
  if (decoded.pixels) return GR_Texture_Create(w, h, decoded.pixels, int(int64_t(w) * h * 4));
  if (type != 5 && type != 8 && type != 6 && type != 7 && type != 9) return -1;
  // Raw pixels: the size in the blob must be one the image's bytes hold,
  // before a picture of that size is made.
  if (w <= 0 || h <= 0 || w > side || h > side || int64_t(w) * h > (int64_t(1) << 26)) return -1;
  const bool indexed = type == 5 || type == 8;
  const size_t stride = indexed ? (size_t(w) + 3) & ~size_t(3) : size_t(w) * 4;
  if (imageBytes < stride * size_t(h)) return -1;
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c;
      if (indexed) {
        const size_t k = image[size_t(y) * stride + size_t(x)];
        if (k * 4 + 4 > tableBytes) continue;
        c = table + k * 4;
      } else {
        c = image + size_t(y) * stride + size_t(x) * 4;
      }
      uint8_t* o = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
      o[0] = c[2], o[1] = c[1], o[2] = c[0], o[3] = c[3];
    }
  return GR_Texture_Create(w, h, pixels.data(), int(pixels.size()));
}

void ReadFill(BlobReader& r, int version, VectorFill& f) {
  f.type = r.I32();
  if (f.type == 1) {
    f.colour = r.U32();
  } else if (f.type == 2) {
    f.kind = r.I32();
    f.pageIndex = version >= 8 ? r.I32() : -1;
    for (float& m : f.matrix) m = r.F32();
    r.Skip(12);
    const uint32_t k = r.Count(8);
    for (uint32_t i = 0; i < k; ++i) {
      const uint8_t ratio = uint8_t(r.U32());
      f.stops.emplace_back(ratio, r.U32());
    }
  } else if (f.type == 3) {
    f.kind = r.I32();
    f.bitmapShape = r.I32();  // the id for now; resolved to an index below
    for (float& m : f.matrix) m = r.F32();
    r.Skip(12);
  }
}

void ReadSubshape(BlobReader& r, int version, VectorSubshape& s) {
  r.Skip(4);
  s.fill = r.I32();
  s.line = r.I32();
  const uint32_t points = r.U32(), unusedPairs = r.U32(), triangles = r.U32(), linePoints = r.U32(),
                 lineTriangles = r.U32();
  uint32_t e = 0, o = 0, e2 = 0, o2 = 0;
  if (version >= 5) e = r.U32(), o = r.U32();
  if (version >= 6) e2 = r.U32(), o2 = r.U32();
  // Every array is word-sized per element: all of them must fit.
  const uint64_t words = uint64_t(points) * 2 + uint64_t(unusedPairs) * 2 + uint64_t(triangles) * 3 +
                         uint64_t(linePoints) * 2 + uint64_t(lineTriangles) * 3 + uint64_t(e) * 2 + uint64_t(o) * 2 +
                         uint64_t(e2) * 2 + uint64_t(o2) * 2;
  if (!r.Ok() || words > r.Left() / 4) {
    r.Skip(r.Left() + 1);
    return;
  }
  ReadFloats(r, s.points, points);
  r.Skip(size_t(unusedPairs) * 8);
  ReadIndices16(r, s.triangles, triangles);
  ReadFloats(r, s.linePoints, linePoints);
  ReadIndices16(r, s.lineTriangles, lineTriangles);
  ReadIndices32(r, s.fringePairs, e);
  ReadFloats(r, s.fringeOffsets, o);
  ReadIndices32(r, s.lineFringePairs, e2);
  ReadFloats(r, s.lineFringeOffsets, o2);
}

// ---- drawing ----------------------------------------------------------------------

// A colour of bytes red, green, blue, alpha through the draw multiplier and
// the instance's colour transform, as a vertex colour word. The transform's
// words come from the file whole: the sums are worked out in 64 bits.
uint32_t Transform(uint32_t rgba, const int drawMul[4], const int mul[4], const int add[4]) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const int64_t byte = int64_t((rgba >> (8 * k)) & 0xFF) * drawMul[k] >> 8;
    out |= uint32_t(std::clamp<int64_t>(add[k] + ((mul[k] * byte) >> 8), 0, 255)) << (8 * k);
  }
  return out;
}

struct DrawContext {
  const CSprite* sprite;
  const VectorSprite* data;
  int drawMul[4], fringeMul[4];
  bool fringe;
  float fringeScale;
};

// Triangles of the indexed points, in chunks that fit one batch; indices
// outside the points are skipped.
void EmitTriangles(const std::vector<uint16_t>& tris, const float* xy, size_t points, uint32_t colour,
                   DeviceTexture* texture, const float* uv) {
  const float z = GR_3D_GetDepth();
  const size_t maxTris = size_t(Graphics_MaxBatchVerts() / 3);
  for (size_t t0 = 0; t0 < tris.size() / 3; t0 += maxTris) {
    const size_t n = std::min(maxTris, tris.size() / 3 - t0);
    if (texture) {
      auto* v = static_cast<VertexPosColourTex*>(Graphics_AllocVerts(kPrimTriangleList, texture, kFormatPosColourTex, int(n * 3)));
      size_t used = 0;
      for (size_t t = t0; t < t0 + n; ++t) {
        if (tris[t * 3] >= points || tris[t * 3 + 1] >= points || tris[t * 3 + 2] >= points) continue;
        for (int k = 0; k < 3; ++k) {
          const size_t i = tris[t * 3 + size_t(k)];
          v[used++] = VertexPosColourTex{uv[i * 2], uv[i * 2 + 1], colour, xy[i * 2], xy[i * 2 + 1], z};
        }
      }
      Graphics_UnallocVerts(int(n * 3 - used));
    } else {
      auto* v = static_cast<VertexPosColour*>(Graphics_AllocVerts(kPrimTriangleList, nullptr, kFormatPosColour, int(n * 3)));
      size_t used = 0;
      for (size_t t = t0; t < t0 + n; ++t) {
        if (tris[t * 3] >= points || tris[t * 3 + 1] >= points || tris[t * 3 + 2] >= points) continue;
        for (int k = 0; k < 3; ++k) {
          const size_t i = tris[t * 3 + size_t(k)];
          v[used++] = VertexPosColour{xy[i * 2], xy[i * 2 + 1], z, colour};
        }
      }
      Graphics_UnallocVerts(int(n * 3 - used));
    }
  }
}

// The fringe quads along the edge pairs: inner colour on the fill points,
// outer colour on the fringe points (untextured).
void EmitFringe(const std::vector<uint32_t>& pairs, const float* inner, const float* outer, size_t points,
                uint32_t c0, uint32_t c1) {
  const float z = GR_3D_GetDepth();
  const size_t maxQuads = size_t(Graphics_MaxBatchVerts() / 6);
  for (size_t q0 = 0; q0 < pairs.size() / 2; q0 += maxQuads) {
    const size_t n = std::min(maxQuads, pairs.size() / 2 - q0);
    auto* v = static_cast<VertexPosColour*>(Graphics_AllocVerts(kPrimTriangleList, nullptr, kFormatPosColour, int(n * 6)));
    size_t used = 0;
    for (size_t q = q0; q < q0 + n; ++q) {
      const size_t i = pairs[q * 2], j = pairs[q * 2 + 1];
      if (i >= points || j >= points) continue;
      const VertexPosColour fi{inner[i * 2], inner[i * 2 + 1], z, c0}, fj{inner[j * 2], inner[j * 2 + 1], z, c0};
      const VertexPosColour oi{outer[i * 2], outer[i * 2 + 1], z, c1}, oj{outer[j * 2], outer[j * 2 + 1], z, c1};
      v[used++] = fi, v[used++] = fj, v[used++] = oi;
      v[used++] = oi, v[used++] = fj, v[used++] = oj;
    }
    Graphics_UnallocVerts(int(n * 6 - used));
  }
}

// Points through the matrix into a scratch table; with offsets, the fringe
// points beside them.
void TransformPoints(const std::vector<float>& in, size_t points, const Affine& m, std::vector<float>& out) {
  out.resize(points * 2);
  for (size_t i = 0; i + 1 < points * 2; i += 2) {
    out[i] = m.X(in[i], in[i + 1]);
    out[i + 1] = m.Y(in[i], in[i + 1]);
  }
}

void FringePoints(const std::vector<float>& base, const std::vector<float>& offsets, const Affine& m, float scale,
                  std::vector<float>& out) {
  out.assign(base.begin(), base.end());
  for (size_t i = 0; i + 1 < offsets.size() && i + 1 < out.size(); i += 2) {
    const float ox = offsets[i] * scale, oy = offsets[i + 1] * scale;
    out[i] += m.a * ox + m.c * oy;
    out[i + 1] += m.b * ox + m.d * oy;
  }
}

// The texture and texture coordinates of a gradient or bitmap fill.
DeviceTexture* FillTexture(const DrawContext& dc, const VectorFill& f, const std::vector<float>& points,
                           std::vector<float>& uv) {
  Affine tex{f.matrix[0], f.matrix[3], f.matrix[1], f.matrix[4], f.matrix[2], f.matrix[5]};
  TextureRecord* r = nullptr;
  float sx = 1, sy = 1, ox = 0, oy = 0;
  if (f.type == 2) {
    // Shape space to the ramp: a scale by 1/32768 and half a texture across.
    tex = Then(tex, Affine{1.0f / 32768, 0, 0, 1.0f / 32768, 0.5f, 0.5f});
    const TPageEntry* e = f.pageIndex >= 0 ? dc.sprite->GetPageEntry(f.pageIndex) : nullptr;
    if (e && (r = GR_Texture_Get(e->texture))) {
      sx = float(e->sourceWidth - 1) * r->uScale, sy = float(e->sourceHeight - 1) * r->vScale;
      ox = float(e->sourceX) * r->uScale, oy = float(e->sourceY) * r->vScale;
    } else {
      r = GR_Texture_Get(f.textureId);
    }
  } else {
    if (f.bitmapShape < 0 || size_t(f.bitmapShape) >= dc.data->shapes.size()) return nullptr;
    const VectorShape& b = dc.data->shapes[size_t(f.bitmapShape)];
    const TPageEntry* e = b.pageIndex >= 0 ? dc.sprite->GetPageEntry(b.pageIndex) : nullptr;
    if (e && (r = GR_Texture_Get(e->texture))) {
      sx = e->boundWidth ? float(e->sourceWidth) / float(e->boundWidth) * r->uScale : r->uScale;
      sy = e->boundHeight ? float(e->sourceHeight) / float(e->boundHeight) * r->vScale : r->vScale;
      ox = float(e->sourceX) * r->uScale, oy = float(e->sourceY) * r->vScale;
    } else if ((r = GR_Texture_Get(b.textureId))) {
      sx = b.width ? 1.0f / float(b.width) : 0, sy = b.height ? 1.0f / float(b.height) : 0;
    }
  }
  if (!r) return nullptr;
  uv.resize(points.size());
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    uv[i] = tex.X(points[i], points[i + 1]) * sx + ox;
    uv[i + 1] = tex.Y(points[i], points[i + 1]) * sy + oy;
  }
  const int address = f.type == 3 && (f.kind == 0 || f.kind == 2) ? 0 : 1;
  g_RenderStateManager.SetSamplerState(0, 2, address);
  g_RenderStateManager.SetSamplerState(0, 3, address);
  return r->texture;
}

void DrawVectorShape(const DrawContext& dc, const VectorShape& shape, const Affine& m, const VectorInstance& inst,
                     bool fringe) {
  std::vector<float>& uv = g_vector.uv;
  for (const VectorStyleGroup& group : shape.groups) {
    for (const VectorSubshape& s : group.subshapes) {
      const bool hasFill = s.fill >= 0 && size_t(s.fill) < group.fills.size() && !s.triangles.empty();
      if (hasFill) {
        if (s.points.size() / 2 > kMaxPoints) {
          ErrorConsole->Output("SWF subshape has too many verts!!\n");
          continue;
        }
        if (fringe && s.fringeOffsets.size() / 2 > kMaxPoints) {
          ErrorConsole->Output("SWF subshape has too many aa verts!!\n");
          continue;
        }
        const VectorFill& f = group.fills[size_t(s.fill)];
        const size_t points = s.points.size() / 2;
        TransformPoints(s.points, points, m, g_vector.fill);
        const bool withFringe = fringe && !s.fringeOffsets.empty();
        if (withFringe) FringePoints(g_vector.fill, s.fringeOffsets, m, dc.fringeScale, g_vector.fringe);
        if (f.type == 1) {
          const uint32_t c = Transform(f.colour, dc.drawMul, inst.mul, inst.add);
          const uint32_t fc = Transform(f.colour, dc.fringeMul, inst.mul, inst.add2);
          if (withFringe) EmitFringe(s.fringePairs, g_vector.fill.data(), g_vector.fringe.data(), points, c, fc);
          EmitTriangles(s.triangles, g_vector.fill.data(), points, c, nullptr, nullptr);
        } else if (f.type == 2 || f.type == 3) {
          DeviceTexture* t = FillTexture(dc, f, s.points, uv);
          if (!t) break;  // the rest of the style group is skipped
          const uint32_t c = Transform(0xFFFFFFFFu, dc.drawMul, inst.mul, inst.add);
          EmitTriangles(s.triangles, g_vector.fill.data(), points, c, t, uv.data());
        }
      }
      if (s.line >= 0 && size_t(s.line) < group.lines.size() && !s.lineTriangles.empty()) {
        const size_t points = std::min(s.linePoints.size() / 2, kMaxPoints);
        TransformPoints(s.linePoints, points, m, g_vector.line);
        const uint32_t lc = group.lines[size_t(s.line)];
        const uint32_t c = Transform(lc, dc.drawMul, inst.mul, inst.add);
        if (fringe && !s.lineFringeOffsets.empty()) {
          FringePoints(g_vector.line, s.lineFringeOffsets, m, dc.fringeScale, g_vector.lineFringe);
          EmitFringe(s.lineFringePairs, g_vector.line.data(), g_vector.lineFringe.data(), points, c,
                     Transform(lc, dc.fringeMul, inst.mul, inst.add2));
        }
        EmitTriangles(s.lineTriangles, g_vector.line.data(), points, c, nullptr, nullptr);
      }
    }
  }
}

void MaskMode(int op) {
  g_RenderStateManager.SetRenderState(kStencilEnable, 1);
  g_RenderStateManager.SetRenderState(kStencilFunc, kCompareAlways);
  g_RenderStateManager.SetRenderState(kStencilPass, op);
  g_RenderStateManager.SetRenderState(kColourWrite, 0);
  g_RenderStateManager.SetRenderState(kDepthWrite, 0);
}

void NormalMode(const SavedStates& saved, int openMasks) {
  g_RenderStateManager.SetRenderState(kStencilRef, openMasks);
  g_RenderStateManager.SetRenderState(kStencilFunc, kCompareEqual);
  g_RenderStateManager.SetRenderState(kStencilPass, kOpKeep);
  g_RenderStateManager.SetRenderState(kColourWrite, saved.v[4]);
  g_RenderStateManager.SetRenderState(kDepthWrite, saved.v[5]);
}

// Shape space (twentieths, about the origin) to the room: scale, turn
// counter-clockwise on screen, move.
Affine Placement(float xorigin, float yorigin, float x, float y, float xscale, float yscale, float angle) {
  const float a = angle * 3.1415927f / 180.0f, s = std::sin(a), c = std::cos(a);
  const Affine toRoom{0.05f * xscale * c, -0.05f * xscale * s, 0.05f * yscale * s, 0.05f * yscale * c, 0, 0};
  const Affine sprite = Then(Affine{1, 0, 0, 1, -xorigin / 0.05f, -yorigin / 0.05f}, toRoom);
  return Then(sprite, Affine{1, 0, 0, 1, x, y});
}

// The draw multiplier (colour with alpha) and the fringe multiplier (its
// colour with alpha 0), bytes red, green, blue, alpha.
void SetMultipliers(DrawContext& dc, uint32_t colour, float alpha) {
  const uint32_t packed = GR_MakeColourAlpha(colour, alpha);
  for (int k = 0; k < 4; ++k) {
    dc.drawMul[k] = int((packed >> (8 * k)) & 0xFF);
    dc.fringeMul[k] = k == 3 ? 0 : dc.drawMul[k];
  }
}

// The fringe is a fixed width on screen whatever the scale.
float FringeScale(const Affine& m) {
  const float k = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
  return k > 0 ? g_vector.level / (k * 0.5f) : g_vector.level;
}

// Draws an open draw_shape mask again in removal mode; a mask whose sprite
// lost its data meanwhile has nothing left to draw.
void RemoveShapeMask(const ShapeMask& mask) {
  MaskMode(kOpDecrement);
  const VectorSprite* data = mask.sprite->GetVector();
  const VectorShape* shape = data ? data->FindShape(mask.shapeId) : nullptr;
  if (!shape) return;
  DrawContext dc{mask.sprite, data, {}, {}, false, 1};
  std::copy(mask.drawMul, mask.drawMul + 4, dc.drawMul);
  DrawVectorShape(dc, *shape, mask.m, mask.colours, false);
}

}  // namespace

// ---- the switches and the ramp ---------------------------------------------------------

void VectorSprite_SetAntialias(bool on) { g_vector.antialias = on; }
bool VectorSprite_GetAntialias() { return g_vector.antialias; }
void VectorSprite_SetAntialiasLevel(float level) { g_vector.level = level < 0 ? 0 : level > 1 ? 1 : level; }
float VectorSprite_GetAntialiasLevel() { return g_vector.level; }

uint32_t VectorGradient_ColourAt(const std::vector<std::pair<uint8_t, uint32_t>>& stops, int p) {
  if (stops.empty()) return 0;
  p = std::clamp(p, 0, 255);
  if (p < stops.front().first) return stops.front().second;
  size_t i = 0;
  while (i < stops.size() && stops[i].first < p) ++i;
  if (i == stops.size()) return stops.back().second;
  if (i == 0) return stops[0].second;
  const int r0 = stops[i - 1].first, r1 = stops[i].first;
  const int t = r1 == r0 ? 0 : ((p - r0) << 8) / (r1 - r0);
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8) {
    const int b0 = int((stops[i - 1].second >> k) & 0xFF), b1 = int((stops[i].second >> k) & 0xFF);
    out |= uint32_t((t * b1 / 256 + ((b0 * (256 - t)) >> 8)) & 0xFF) << k;
  }
  return out;
}

// ---- parsing --------------------------------------------------------------------

VectorSprite::~VectorSprite() {
  for (VectorShape& s : shapes) {
    if (s.textureId >= 0) GR_Texture_Free(s.textureId);
    for (VectorStyleGroup& g : s.groups)
      for (VectorFill& f : g.fills)
        if (f.textureId >= 0) GR_Texture_Free(f.textureId);
  }
}

const VectorShape* VectorSprite::FindShape(int id) const {
  for (const VectorShape& s : shapes)
    if (s.id == id) return &s;
  return nullptr;
}

VectorSprite* VectorSprite::Parse(const uint8_t* data, size_t size) {
  if (!data) return nullptr;
  auto* v = new VectorSprite();
  BlobReader r(data, size);
  const uint32_t first = r.U32();
  uint32_t tableBytes = first;
  int version = 4;
  if (first & 0x80000000u) {
    tableBytes = first & 0x7FFFFFFFu;
    version = r.I32();
  }
  const uint8_t* tables = r.Bytes(tableBytes);
  r.Pad(tableBytes);
  const uint32_t shapeCount = r.Count(8);
  v->shapes.resize(shapeCount);
  for (uint32_t i = 0; i < shapeCount && r.Ok(); ++i) {
    VectorShape& s = v->shapes[i];
    s.type = r.I32();
    s.id = r.I32();
    if (s.type == 1) {
      r.Skip(16);
      s.groups.resize(r.Count(12));
      for (VectorStyleGroup& g : s.groups) {
        const uint32_t fills = r.U32(), lines = r.U32(), subshapes = r.U32();
        if (fills > r.Left() / 4 || lines > r.Left() / 4 || subshapes > r.Left() / 32) {
          r.Skip(r.Left() + 1);
          break;
        }
        g.fills.resize(fills);
        for (VectorFill& f : g.fills) {
          ReadFill(r, version, f);
          if (f.type == 2) f.textureId = MakeGradientTexture(f);
          if (f.type == 3) {
            // The id of a bitmap shape defined earlier becomes its index.
            const int id = f.bitmapShape;
            f.bitmapShape = -1;
            for (uint32_t k = 0; k < i; ++k)
              if (v->shapes[k].id == id) {
                f.bitmapShape = int(k);
                break;
              }
          }
        }
        g.lines.resize(lines);
        for (uint32_t& c : g.lines) c = r.U32();
        g.subshapes.resize(subshapes);
        for (VectorSubshape& sub : g.subshapes) ReadSubshape(r, version, sub);
      }
    } else if (s.type == 2) {
      const int bitmapType = r.I32();
      s.width = r.I32();
      s.height = r.I32();
      if (version >= 8) {
        s.pageIndex = r.I32();
      } else {
        const uint32_t image = r.U32(), alpha = r.U32(), table = r.U32();
        const uint8_t* pi = r.Bytes(image);
        const uint8_t* pa = r.Bytes(alpha);
        const uint8_t* pt = r.Bytes(table);
        r.Pad(size_t(image) + alpha + table);
        if (r.Ok())
          s.textureId = DecodeVectorBitmap(bitmapType, s.width, s.height, pi, image, pa, alpha, pt, table, tables,
                                           tableBytes);
      }
    }
  }
  r.Skip(4);
  const uint32_t frameCount = r.Count(20);
  v->left = r.F32() * 0.05f;
  v->right = r.F32() * 0.05f;
  v->top = r.F32() * 0.05f;
  v->bottom = r.F32() * 0.05f;
  const uint32_t masks = r.U32();
  v->maskWidth = r.I32();
  v->maskHeight = r.I32();
  v->frames.resize(frameCount);
  for (VectorFrame& f : v->frames) {
    const uint32_t count = r.Count(100);
    f.left = r.F32() * 0.05f, f.right = r.F32() * 0.05f, f.top = r.F32() * 0.05f, f.bottom = r.F32() * 0.05f;
    f.instances.resize(count);
    for (VectorInstance& in : f.instances) {
      in.shown = r.U32() != 0;
      in.shape = r.I32();
      in.depth = r.I32();
      in.clipDepth = r.I32();
      // Stored blue, green, red, alpha; used red, green, blue, alpha.
      int stored[8];
      for (int& k : stored) k = r.I32();
      const int order[4] = {2, 1, 0, 3};
      for (int k = 0; k < 4; ++k) {
        in.mul[k] = stored[order[k]];
        in.add[k] = stored[4 + order[k]];
        in.add2[k] = k == 3 ? 0 : in.add[k];
      }
      r.Skip(16);
      for (float& m : in.m) m = r.F32();
      r.Skip(12);
    }
  }
  if (masks > r.Left() / 4) r.Skip(r.Left() + 1);
  // A run covers at most 128 pixels: a mask larger than its runs can cover
  // (or of negative sides) is not one, and nothing is allocated for it.
  const int64_t pixels = masks ? Sprite_MaskBytes(v->maskWidth, v->maskHeight) : 0;
  if (pixels < 0) r.Skip(r.Left() + 1);
  for (uint32_t i = 0; i < masks && r.Ok(); ++i) {
    const uint32_t bytes = r.U32();
    const uint8_t* runs = r.Bytes(bytes);
    r.Pad(bytes);
    if (pixels > int64_t(bytes) * 128) r.Skip(r.Left() + 1);
    if (runs && r.Ok()) v->maskRuns.emplace_back(runs, bytes);
  }
  if (!r.Ok()) {
    delete v;
    return nullptr;
  }
  return v;
}

// ---- the sprite's side ------------------------------------------------------------

bool CSprite::LoadVectorFile(const char* path, int xorigin, int yorigin) {
  int32_t size = 0;
  uint8_t* data = nullptr;
  if (LoadSave_SaveFileExists(path))
    data = LoadSave_ReadSaveFile(path, &size);
  else if (LoadSave_BundleFileExists(path))
    data = LoadSave_ReadBundleFile(path, &size);
  if (!data) return false;
  const bool ok = LoadVectorData(data, size_t(std::max(size, 0)), xorigin, yorigin);
  KX_FREE(data);
  return ok;
}

void CSprite::FreeVectorData() {
  // Open draw_shape masks of this sprite cannot be drawn again: they go.
  std::vector<ShapeMask>& masks = g_vector.shapeMasks;
  masks.erase(std::remove_if(masks.begin(), masks.end(), [this](const ShapeMask& m) { return m.sprite == this; }),
              masks.end());
  delete m_vector;
  m_vector = nullptr;
}

bool CSprite::LoadVectorData(const uint8_t* blob, size_t size, int xorigin, int yorigin) {
  FreeVectorData();
  m_vector = VectorSprite::Parse(blob, size);
  if (!m_vector) return false;
  const VectorSprite& v = *m_vector;
  const int masks = int(v.maskRuns.size());
  FreeMasks();
  if (masks > 0) {
    m_width = v.maskWidth;
    m_height = v.maskHeight;
    if (!m_vectorFromGame) m_precise = true;
    // The runs are expanded now: a run of (byte & 0x7F) + 1 pixels of value
    // byte >> 7; runs past the mask's end are cut. The parse bounded the
    // size by what the runs cover; a block the allocator refuses leaves the
    // sprite without masks.
    if (m_precise && m_width > 0 && m_height > 0) {
      const size_t pixels = size_t(m_width) * size_t(m_height);
      m_masks = new SpriteMask[size_t(masks)];
      for (int i = 0; i < masks; ++i) {
        m_masks[i].size = int32_t(pixels);
        m_masks[i].pixels = static_cast<uint8_t*>(KX_ALLOC(pixels));
        if (!m_masks[i].pixels) break;
        m_maskCount = i + 1;
        size_t at = 0;
        for (uint32_t k = 0; k < v.maskRuns[size_t(i)].second && at < pixels; ++k) {
          const uint8_t b = v.maskRuns[size_t(i)].first[k];
          const size_t n = std::min<size_t>(size_t(b & 0x7F) + 1, pixels - at);
          std::memset(m_masks[i].pixels + at, b >> 7, n);
          at += n;
        }
      }
      m_masksExpanded = m_maskCount == masks;
      if (!m_masksExpanded) FreeMasks();
    }
    m_vector->maskRuns.clear();  // they point into the caller's bytes
  } else {
    m_width = Saturate_ToInt32(v.right);
    m_height = Saturate_ToInt32(v.bottom);
    if (!m_vectorFromGame) m_precise = false;
  }
  if (!m_vectorFromGame) {
    m_bboxMode = 0;
    m_preload = true;
  }
  if (!m_vectorFromGame || m_precise) {
    m_bboxLeft = Saturate_ToInt32(v.left);
    m_bboxRight = Saturate_ToInt32(v.right);
    m_bboxTop = Saturate_ToInt32(v.top);
    m_bboxBottom = Saturate_ToInt32(v.bottom);
    m_xOrigin = xorigin;
    m_yOrigin = yorigin;
  }
  m_numFrames = int32_t(v.frames.size());
  m_transparent = true;
  float radius = 0;
  for (float cx : {v.left, v.right})
    for (float cy : {v.top, v.bottom}) {
      const float dx = cx - float(xorigin), dy = cy - float(yorigin);
      radius = std::max(radius, std::sqrt(dx * dx + dy * dy));
    }
  m_cullRadius = Saturate_ToInt32(radius);
  m_type = SPRITE_TYPE_VECTOR;
  return true;
}

void CSprite::DrawVector(int frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha) {
  if (!m_vector || m_vector->shapes.empty() || m_vector->frames.empty()) return;
  const VectorSprite& v = *m_vector;
  const int n = int(v.frames.size());
  frame = ((frame % n) + n) % n;
  SavedStates saved;
  saved.Save();
  const int addressU = g_RenderStateManager.GetSamplerState(0, 2), addressV = g_RenderStateManager.GetSamplerState(0, 3);

  const Affine placed = Placement(xorigin, yorigin, x, y, xscale, yscale, angle);
  DrawContext dc{this, &v, {}, {}, g_vector.antialias, 1};
  SetMultipliers(dc, colour, alpha);
  std::vector<const VectorInstance*> open;
  auto shapeOf = [&](const VectorInstance& in) -> const VectorShape* {
    return in.shape >= 0 && size_t(in.shape) < v.shapes.size() ? &v.shapes[size_t(in.shape)] : nullptr;
  };
  auto matrixOf = [&](const VectorInstance& in) {
    return Then(Affine{in.m[0], in.m[3], in.m[1], in.m[4], in.m[2], in.m[5]}, placed);
  };
  auto removeMask = [&](const VectorInstance& in) {
    MaskMode(kOpDecrement);
    if (const VectorShape* sh = shapeOf(in)) DrawVectorShape(dc, *sh, matrixOf(in), in, false);
  };
  for (const VectorInstance& in : v.frames[size_t(frame)].instances) {
    if (!in.shown) continue;
    bool removed = false;
    for (size_t k = open.size(); k-- > 0;) {
      if (open[k]->clipDepth >= in.depth) continue;
      removeMask(*open[k]);
      open.erase(open.begin() + ptrdiff_t(k));
      removed = true;
    }
    if (removed) NormalMode(saved, int(open.size()));
    const VectorShape* sh = shapeOf(in);
    const Affine m = matrixOf(in);
    if (in.clipDepth > 0) {
      MaskMode(kOpIncrement);
      if (sh) DrawVectorShape(dc, *sh, m, in, false);
      open.push_back(&in);
      NormalMode(saved, int(open.size()));
      continue;
    }
    if (open.empty()) g_RenderStateManager.SetRenderState(kStencilEnable, 0);
    if (sh) {
      if (dc.fringe) dc.fringeScale = FringeScale(m);
      DrawVectorShape(dc, *sh, m, in, dc.fringe);
    }
  }
  while (!open.empty()) {
    removeMask(*open.back());
    open.pop_back();
  }
  saved.Restore();
  g_RenderStateManager.SetSamplerState(0, 2, addressU);
  g_RenderStateManager.SetSamplerState(0, 3, addressV);
}

void CSprite::DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tileAcross, bool tileDown,
                              float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                              float alpha) {
  if (!m_vector || xscale == 0 || yscale == 0) return;
  // One axis: where the first copy goes and how many follow. A tiled axis
  // starts at or before the area's start and runs past its end; an axis
  // that is not tiled has the one copy at its position.
  struct Axis {
    double first = 0, step = 0;
    int64_t count = 0;
  };
  auto axis = [](float pos, float scale, int size, int origin, bool tiled, float start, float extent) {
    Axis out;
    out.step = std::fabs(double(scale)) * size;
    if (!tiled) {
      out.first = pos, out.count = 1;
      return out;
    }
    if (!(out.step > 0) || !std::isfinite(out.step)) return out;
    const double offset = double(origin) * scale + (scale < 0 ? out.step : 0);
    double p = std::fmod(double(pos) - start - offset, out.step);
    if (!std::isfinite(p)) return out;
    if (p < 0) p += out.step;
    if (p > 0) p -= out.step;
    out.first = p + start + offset;
    out.count = GR_Texture_TileCount(std::ceil(double(extent) / out.step) + 1);
    return out;
  };
  const Axis across = axis(x, xscale, m_width, m_xOrigin, tileAcross, areaLeft, areaWidth);
  Axis down = axis(y, yscale, m_height, m_yOrigin, tileDown, areaTop, areaHeight);
  GR_Texture_BoundTileCells(across.count, &down.count);
  for (int64_t i = 0; i < across.count; ++i)
    for (int64_t j = 0; j < down.count; ++j)
      DrawVector(frame, float(m_xOrigin), float(m_yOrigin), float(across.first + double(i) * across.step),
                 float(down.first + double(j) * down.step), xscale, yscale, 0, colour, alpha);
}

void CSprite::DrawShape(int id, int depth, int clipDepth, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour1, uint32_t colour2, float alpha) {
  VectorState& st = g_vector;
  if (id == -1) {
    st.shapeSaved.Save();
    st.shapeSequence = true;
    return;
  }
  if (id == -2) {
    if (!st.shapeSequence) return;
    while (!st.shapeMasks.empty()) {
      RemoveShapeMask(st.shapeMasks.back());
      st.shapeMasks.pop_back();
    }
    st.shapeSaved.Restore();
    st.shapeSequence = false;
    return;
  }
  // A shape drawn without a begun sequence begins one, so that the states
  // the masks change come back as they were and not as never saved.
  if (!st.shapeSequence) {
    st.shapeSaved.Save();
    st.shapeSequence = true;
  }
  const int addressU = g_RenderStateManager.GetSamplerState(0, 2), addressV = g_RenderStateManager.GetSamplerState(0, 3);
  const Affine m = Placement(0, 0, x, y, xscale, yscale, angle);
  DrawContext dc{this, m_vector, {}, {}, false, 1};
  SetMultipliers(dc, colour1, alpha);
  // The call's colour transform: the second colour added to the first.
  VectorInstance colours;
  const uint32_t add = GR_MakeColourAlpha(colour2, alpha);
  for (int k = 0; k < 4; ++k) {
    colours.mul[k] = 255;
    colours.add[k] = int((add >> (8 * k)) & 0xFF);
    colours.add2[k] = k == 3 ? 0 : colours.add[k];
  }
  bool removed = false;
  for (size_t k = st.shapeMasks.size(); k-- > 0;) {
    if (st.shapeMasks[k].clipDepth >= depth) continue;
    RemoveShapeMask(st.shapeMasks[k]);
    st.shapeMasks.erase(st.shapeMasks.begin() + ptrdiff_t(k));
    removed = true;
  }
  if (removed) NormalMode(st.shapeSaved, int(st.shapeMasks.size()));
  const VectorShape* shape = m_vector ? m_vector->FindShape(id) : nullptr;
  if (shape && clipDepth >= 1) {
    // A mask beyond the last that can be taken away again is not drawn.
    if (st.shapeMasks.size() < kMaxShapeMasks) {
      if (st.shapeMasks.capacity() == 0) st.shapeMasks.reserve(kMaxShapeMasks);
      ShapeMask mask{this, id, clipDepth, m, {}, colours};
      std::copy(dc.drawMul, dc.drawMul + 4, mask.drawMul);
      st.shapeMasks.push_back(mask);
      MaskMode(kOpIncrement);
      DrawVectorShape(dc, *shape, m, colours, false);
      NormalMode(st.shapeSaved, int(st.shapeMasks.size()));
    }
  } else if (shape) {
    dc.fringe = st.antialias;
    if (dc.fringe) dc.fringeScale = FringeScale(m);
    DrawVectorShape(dc, *shape, m, colours, dc.fringe);
  }
  g_RenderStateManager.SetSamplerState(0, 2, addressU);
  g_RenderStateManager.SetSamplerState(0, 3, addressV);
}

void CSprite::DrawShapeString(int, const char*, float, float, float, float, float, int, int, float) {}
