// Convex decomposition of clipping polygons and the clipping of triangles
// against the parts.
#include "anim/skeleton_clipper.h"

#include <algorithm>

namespace {

// Twice the signed area of (a, b, c): positive when they turn the way of
// positive polygon area.
float Cross(const float* p, int32_t a, int32_t b, int32_t c) {
  return (p[2 * b] - p[2 * a]) * (p[2 * c + 1] - p[2 * a + 1]) - (p[2 * b + 1] - p[2 * a + 1]) * (p[2 * c] - p[2 * a]);
}

bool Same(const float* p, int32_t a, int32_t b) { return p[2 * a] == p[2 * b] && p[2 * a + 1] == p[2 * b + 1]; }

// Buffers reused from one decomposition to the next (drawing runs on one
// thread).
struct Scratch {
  std::vector<int32_t> ring, work, triangles, position;
  std::vector<std::vector<int32_t>> parts;
  std::vector<int32_t> merged;
};

Scratch& Buffers() {
  static thread_local Scratch s;
  return s;
}

bool Convex(const float* p, const std::vector<int32_t>& poly) {
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i)
    if (Cross(p, poly[(i + n - 1) % n], poly[i], poly[(i + 1) % n]) < 0) return false;
  return true;
}

}  // namespace

void SkPolygon_Decompose(const float* p, size_t count, std::vector<float>* out, std::vector<uint32_t>* ends) {
  out->clear();
  ends->clear();
  Scratch& s = Buffers();
  // The ring of distinct points, turned to positive area.
  s.ring.clear();
  for (size_t i = 0; i < count; ++i)
    if (s.ring.empty() || !Same(p, s.ring.back(), int32_t(i))) s.ring.push_back(int32_t(i));
  while (s.ring.size() > 1 && Same(p, s.ring.back(), s.ring.front())) s.ring.pop_back();
  if (s.ring.size() < 3) return;
  float area = 0;
  for (size_t i = 0, j = s.ring.size() - 1; i < s.ring.size(); j = i++)
    area += p[2 * s.ring[j]] * p[2 * s.ring[i] + 1] - p[2 * s.ring[i]] * p[2 * s.ring[j] + 1];
  if (area == 0) return;
  if (area < 0) std::reverse(s.ring.begin(), s.ring.end());

  // Ear clipping: a convex corner whose triangle holds no other point of
  // the ring is cut off, until three points are left.
  s.work = s.ring;
  s.triangles.clear();
  size_t at = 0;
  while (s.work.size() > 3) {
    const size_t m = s.work.size();
    bool cut = false;
    for (size_t tries = 0; tries < m && !cut; ++tries) {
      if (at >= m) at = 0;
      const int32_t a = s.work[(at + m - 1) % m], b = s.work[at], c = s.work[(at + 1) % m];
      bool ear = Cross(p, a, b, c) > 0;
      for (size_t k = 0; k < m && ear; ++k) {
        const int32_t q = s.work[k];
        if (q == a || q == b || q == c || Same(p, q, a) || Same(p, q, b) || Same(p, q, c)) continue;
        ear = !(Cross(p, a, b, q) >= 0 && Cross(p, b, c, q) >= 0 && Cross(p, c, a, q) >= 0);
      }
      if (!ear) {
        ++at;
        continue;
      }
      s.triangles.insert(s.triangles.end(), {a, b, c});
      s.work.erase(s.work.begin() + std::ptrdiff_t(at));
      cut = true;
    }
    if (cut) continue;
    // No ear: a straight corner, or a ring that crosses itself. Drop a
    // straight corner, else cut the first convex one regardless, so the
    // loop always ends.
    size_t drop = m;
    for (size_t i = 0; i < m && drop == m; ++i)
      if (Cross(p, s.work[(i + m - 1) % m], s.work[i], s.work[(i + 1) % m]) == 0) drop = i;
    if (drop == m) {
      for (size_t i = 0; i < m && drop == m; ++i)
        if (Cross(p, s.work[(i + m - 1) % m], s.work[i], s.work[(i + 1) % m]) > 0) drop = i;
      if (drop == m) drop = 0;
      const int32_t a = s.work[(drop + m - 1) % m], b = s.work[drop], c = s.work[(drop + 1) % m];
      if (Cross(p, a, b, c) > 0) s.triangles.insert(s.triangles.end(), {a, b, c});
    }
    s.work.erase(s.work.begin() + std::ptrdiff_t(drop));
    at = 0;
  }
  if (Cross(p, s.work[0], s.work[1], s.work[2]) > 0) s.triangles.insert(s.triangles.end(), s.work.begin(), s.work.end());

  // Merging: the two pieces on each side of a cut join when the joined
  // piece is still convex.
  const size_t n = s.ring.size();
  s.position.assign(count, -1);
  for (size_t i = 0; i < n; ++i) s.position[size_t(s.ring[i])] = int32_t(i);
  const auto side = [&](int32_t a, int32_t b) { return size_t(s.position[size_t(b)]) == (size_t(s.position[size_t(a)]) + 1) % n; };
  const size_t pieces = s.triangles.size() / 3;
  if (s.parts.size() < pieces) s.parts.resize(pieces);
  for (size_t t = 0; t < pieces; ++t) s.parts[t].assign(s.triangles.begin() + std::ptrdiff_t(3 * t), s.triangles.begin() + std::ptrdiff_t(3 * t + 3));
  // The piece holding the edge a -> b, and where in it a stands.
  const auto find = [&](int32_t a, int32_t b, size_t* where) -> size_t {
    for (size_t k = 0; k < pieces; ++k) {
      const std::vector<int32_t>& part = s.parts[k];
      for (size_t i = 0; i < part.size(); ++i)
        if (part[i] == a && part[(i + 1) % part.size()] == b) {
          *where = i;
          return k;
        }
    }
    return pieces;
  };
  for (size_t t = 0; t < s.triangles.size(); t += 3) {
    for (size_t e = 0; e < 3; ++e) {
      const int32_t a = s.triangles[t + e], b = s.triangles[t + (e + 1) % 3];
      if (a > b || side(a, b) || side(b, a)) continue;
      size_t ia = 0, ib = 0;
      const size_t P = find(a, b, &ia), Q = find(b, a, &ib);
      if (P == pieces || Q == pieces || P == Q) continue;
      // P from b round to a, then Q's points between a and b.
      const std::vector<int32_t>& pp = s.parts[P];
      const std::vector<int32_t>& qq = s.parts[Q];
      s.merged.clear();
      for (size_t i = 0; i < pp.size(); ++i) s.merged.push_back(pp[(ia + 1 + i) % pp.size()]);
      for (size_t i = 2; i < qq.size(); ++i) s.merged.push_back(qq[(ib + i) % qq.size()]);
      if (!Convex(p, s.merged)) continue;
      s.parts[P].swap(s.merged);
      s.parts[Q].clear();
    }
  }
  for (size_t k = 0; k < pieces; ++k) {
    if (s.parts[k].size() < 3) continue;
    for (const int32_t i : s.parts[k]) out->insert(out->end(), {p[2 * i], p[2 * i + 1]});
    ends->push_back(uint32_t(out->size() / 2));
  }
}

void SkClipper::Start(const SkSkeleton& skeleton, const SkSlot& slot, const SkAttachment* clip) {
  if (m_active || !clip || clip->worldVerticesLength < 6) return;
  m_polygon.resize(size_t(clip->worldVerticesLength));
  SkVertices_ComputeWorldVertices(clip, skeleton, slot, m_polygon.data());
  SkPolygon_Decompose(m_polygon.data(), m_polygon.size() / 2, &m_parts, &m_ends);
  m_endSlot = clip->endSlot;
  m_active = true;
}

void SkClipper::EndSlot(int32_t slotIndex) {
  if (m_active && slotIndex == m_endSlot) End();
}

void SkClipper::End() {
  m_active = false;
  m_endSlot = -1;
}

void SkClipper::ClipTriangles(const float* vertices, const float* uvs, const int32_t* indices, size_t indexCount,
                              std::vector<float>* outVertices, std::vector<float>* outUVs,
                              std::vector<int32_t>* outIndices) {
  outVertices->clear(), outUVs->clear(), outIndices->clear();
  for (size_t t = 0; t + 2 < indexCount; t += 3) {
    for (size_t part = 0, begin = 0; part < m_ends.size(); begin = m_ends[part++]) {
      const size_t end = m_ends[part], edges = end - begin;
      const float* poly = &m_parts[2 * begin];
      m_poly.clear();
      for (size_t k = 0; k < 3; ++k) {
        const size_t i = size_t(indices[t + k]);
        m_poly.push_back({vertices[2 * i], vertices[2 * i + 1], uvs[2 * i], uvs[2 * i + 1]});
      }
      // Cut by each edge of the convex part in turn, keeping the inner side.
      for (size_t e = 0; e < edges && !m_poly.empty(); ++e) {
        const float ax = poly[2 * e], ay = poly[2 * e + 1];
        const float bx = poly[2 * ((e + 1) % edges)], by = poly[2 * ((e + 1) % edges) + 1];
        const auto inner = [&](const Point& q) { return (bx - ax) * (q.y - ay) - (by - ay) * (q.x - ax); };
        m_next.clear();
        for (size_t i = 0; i < m_poly.size(); ++i) {
          const Point& a = m_poly[i];
          const Point& b = m_poly[(i + 1) % m_poly.size()];
          const float sa = inner(a), sb = inner(b);
          if (sa >= 0) m_next.push_back(a);
          if ((sa >= 0) != (sb >= 0)) {
            const float f = sa / (sa - sb);
            m_next.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.u + (b.u - a.u) * f,
                              a.v + (b.v - a.v) * f});
          }
        }
        m_poly.swap(m_next);
      }
      if (m_poly.size() < 3) continue;
      const int32_t base = int32_t(outVertices->size() / 2);
      for (const Point& q : m_poly) {
        outVertices->insert(outVertices->end(), {q.x, q.y});
        outUVs->insert(outUVs->end(), {q.u, q.v});
      }
      for (size_t i = 1; i + 1 < m_poly.size(); ++i)
        outIndices->insert(outIndices->end(), {base, base + int32_t(i), base + int32_t(i) + 1});
    }
  }
}
