// Vector blobs written word by word from the blob layout, for the vector
// sprite tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace vector_blob {

// Little-endian words.
class Blob {
 public:
  Blob& U(uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
    return *this;
  }
  Blob& I(int32_t v) { return U(uint32_t(v)); }
  Blob& F(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return U(b);
  }
  Blob& B(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    while (bytes.size() % 4) bytes.push_back(0);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// One vector shape: a group with a solid fill of `rgba` and one subshape,
// the triangle (0, 0), (200, 0), (0, 200) in twentieths (10 pixels); the
// version-6 form adds one fringe pair and three fringe offsets.
inline void SolidTriangleShape(Blob& b, int version, uint32_t rgba, int id) {
  b.I(1).I(id);
  b.U(0).U(0).U(0).U(0).U(1);  // four kept words, one style group
  b.U(1).U(0).U(1);            // one fill, no lines, one subshape
  b.U(1).U(rgba);              // solid fill
  b.U(0).I(0).I(-1).U(3).U(0).U(1).U(0).U(0);  // fill 0, no line, 3 points, 1 triangle
  const bool fringe = version >= 6;
  if (version >= 5) b.U(fringe ? 1 : 0).U(fringe ? 3 : 0);
  if (version >= 6) b.U(0).U(0);
  b.F(0).F(0).F(200).F(0).F(0).F(200);
  b.U(0).U(1).U(2);
  if (fringe) b.U(0).U(1).F(-20).F(-20).F(20).F(-20).F(-20).F(20);
}

// A frame instance: shown, shape, depth, clip depth, a colour transform
// (identity unless given: multiplier 256, addend 0; stored blue, green, red,
// alpha), the matrix.
inline void Instance(Blob& b, int shape, int depth, int clip, std::initializer_list<float> m = {1, 0, 0, 0, 1, 0},
                     std::initializer_list<int32_t> add = {0, 0, 0, 0},
                     std::initializer_list<int32_t> mul = {256, 256, 256, 256}) {
  b.U(1).I(shape).I(depth).I(clip);
  for (int32_t k : mul) b.I(k);
  for (int32_t a : add) b.I(a);
  b.F(0).F(0).F(0).F(0);
  for (float f : m) b.F(f);
  b.U(0).U(0).U(0);
}

// A whole blob: header, shapes, `frames` frames of the given instance
// writers, masks (of maskWidth x maskHeight, each the same 8 pixels of
// runs), the overall bounds left, right, top, bottom in twentieths.
template <typename Frames>
inline std::vector<uint8_t> MakeBlob(int version, int frameCount, Frames&& frames, int masks = 0,
                                     int32_t maskWidth = 4, int32_t maskHeight = 2,
                                     std::initializer_list<float> bounds = {0, 200, 0, 100}) {
  Blob b;
  if (version == 4)
    b.U(0);  // no JPEG tables, version 4
  else
    b.U(0x80000000u).I(version);
  b.U(1);
  SolidTriangleShape(b, version, 0xFF0000FFu, 77);
  b.U(0).U(uint32_t(frameCount));
  for (float f : bounds) b.F(f);
  b.U(uint32_t(masks)).I(maskWidth).I(maskHeight);
  frames(b);
  if (masks) {
    // 4 x 2: three clear, two solid, three clear.
    b.U(3).B({0x02, 0x81, 0x02});
  }
  return b.bytes;
}

// The frame of one instance of the triangle, placed as it is.
inline void OneTriangleFrame(Blob& b) {
  b.U(1).F(0).F(200).F(0).F(200);
  Instance(b, 0, 1, 0);
}

// One frame of one instance of the triangle: 10 by 5 pixels of bounds, the
// triangle's corners at (0, 0), (10, 0), (0, 10) from the origin.
inline std::vector<uint8_t> OneTriangle() { return MakeBlob(4, 1, OneTriangleFrame); }

}  // namespace vector_blob
