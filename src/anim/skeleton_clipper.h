// Clipping of a skeleton's triangles by the polygon of a clipping
// attachment. The polygon may be concave: it is cut into convex parts
// (ears clipped off, then neighbouring pieces merged while they stay
// convex) and each triangle is clipped against each part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/skeleton_pose.h"

// Cuts a simple polygon (x, y pairs, either winding) into convex parts.
// Parts are written one after another into `points` (x, y pairs, all
// turning the way of positive signed area); `ends` holds where each part
// ends, in points. Repeated points are passed over; a polygon that crosses
// itself is still cut into pieces, though they may not cover it exactly.
void SkPolygon_Decompose(const float* points, size_t count, std::vector<float>* parts, std::vector<uint32_t>* ends);

class SkClipper {
 public:
  void Start(const SkSkeleton& skeleton, const SkSlot& slot, const SkAttachment* clip);
  void EndSlot(int32_t slotIndex);
  void End();
  bool IsClipping() const { return m_active; }
  // Clips the triangle list; results replace the outputs (vertices and uvs
  // two floats each).
  void ClipTriangles(const float* vertices, const float* uvs, const int32_t* indices, size_t indexCount,
                     std::vector<float>* outVertices, std::vector<float>* outUVs, std::vector<int32_t>* outIndices);

 private:
  struct Point {
    float x, y, u, v;
  };
  bool m_active = false;
  int32_t m_endSlot = -1;
  std::vector<float> m_polygon;  // the clipping polygon in world space
  std::vector<float> m_parts;    // its convex parts
  std::vector<uint32_t> m_ends;
  std::vector<Point> m_poly, m_next;  // a triangle as it is cut
};
