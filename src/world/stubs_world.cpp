// Neutral bodies for calls into parts of this area that are not built yet.
#include <cmath>
#include <cstring>

#include "base/memory_manager.h"
#include "world/deferred_lists.h"
#include "value/instance.h"
#include "world/game_commands.h"
#include "world/mp_grid.h"
#include "world/path.h"


// stub: replaced when paths are built
void Path_Free() {}
// stub: replaced when paths are built
bool Path_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when paths are built
void Path_Init() {}

// stub: replaced when paths are built -- straight paths made at run time, enough
// for instances to follow them before the path table exists.
namespace {
struct StubPathTable {
  CPath** paths = nullptr;
  int32_t count = 0;
};
StubPathTable g_StubPaths;

void StubPath_Compute(CPath* p) {
  KX_FREE(p->m_computed);
  int32_t n = p->m_pointCount + (p->m_closed && p->m_pointCount > 0 ? 1 : 0);
  p->m_computed = n ? static_cast<CPathComputedPoint*>(KX_ALLOC(sizeof(CPathComputedPoint) * size_t(n))) : nullptr;
  p->m_computedCount = n;
  p->m_length = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const CPathPoint& src = p->m_points[i % p->m_pointCount];
    float d = 0.0f;
    if (i > 0) {
      float dx = src.x - p->m_computed[i - 1].x, dy = src.y - p->m_computed[i - 1].y;
      d = p->m_computed[i - 1].distance + std::sqrt(dx * dx + dy * dy);
    }
    p->m_computed[i] = {src.x, src.y, src.speed, d};
    p->m_length = d;
  }
}
}  // namespace

// stub: replaced when paths are built
CPath::~CPath() {
  KX_FREE(m_points);
  KX_FREE(m_computed);
}
// stub: replaced when paths are built
int CPath::AddPoint(float x, float y, float speed) {
  auto* grown = static_cast<CPathPoint*>(KX_ALLOC(sizeof(CPathPoint) * size_t(m_pointCount + 1)));
  if (m_pointCount) std::memcpy(grown, m_points, sizeof(CPathPoint) * size_t(m_pointCount));
  KX_FREE(m_points);
  m_points = grown;
  m_points[m_pointCount++] = {x, y, speed};
  StubPath_Compute(this);
  return m_pointCount - 1;
}
// stub: replaced when paths are built
void CPath::SetClosed(bool closed) {
  m_closed = closed;
  StubPath_Compute(this);
}
// stub: replaced when paths are built
void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
  *x = 0.0f;
  *y = 0.0f;
  *speed = 100.0f;
  if (m_computedCount == 0) return;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const CPathComputedPoint* c = m_computed;
  if (m_computedCount == 1 || m_length == 0.0f || t == 0.0f) {
    *x = c[0].x, *y = c[0].y, *speed = c[0].speed;
    return;
  }
  if (t == 1.0f) {
    const CPathComputedPoint& last = c[m_computedCount - 1];
    *x = last.x, *y = last.y, *speed = last.speed;
    return;
  }
  float l = m_length * t;
  int32_t i = 0;
  while (i < m_computedCount - 2 && l >= c[i + 1].distance) ++i;
  float span = c[i + 1].distance - c[i].distance;
  if (span == 0.0f) {
    *x = c[i].x, *y = c[i].y, *speed = c[i].speed;
    return;
  }
  float f = (l - c[i].distance) / span;
  *x = c[i].x + (c[i + 1].x - c[i].x) * f;
  *y = c[i].y + (c[i + 1].y - c[i].y) * f;
  *speed = c[i].speed + (c[i + 1].speed - c[i].speed) * f;
}
// stub: replaced when paths are built
float CPath::GetX(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return x;
}
// stub: replaced when paths are built
float CPath::GetY(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return y;
}
// stub: replaced when paths are built
CPath* Path_Find(int index) {
  return index >= 0 && index < g_StubPaths.count ? g_StubPaths.paths[index] : nullptr;
}
// stub: replaced when paths are built
int Path_Add() {
  auto** grown = static_cast<CPath**>(KX_ALLOC(sizeof(CPath*) * size_t(g_StubPaths.count + 1)));
  if (g_StubPaths.count) std::memcpy(grown, g_StubPaths.paths, sizeof(CPath*) * size_t(g_StubPaths.count));
  KX_FREE(g_StubPaths.paths);
  g_StubPaths.paths = grown;
  g_StubPaths.paths[g_StubPaths.count] = new CPath();
  return g_StubPaths.count++;
}
// stub: replaced when paths are built
int32_t Path_Count() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_StubPaths.count; ++i) n += g_StubPaths.paths[i] != nullptr;
  return n;
}
// stub: replaced when paths are built
void Path_FreeAll() {
  for (int32_t i = 0; i < g_StubPaths.count; ++i) delete g_StubPaths.paths[i];
  KX_FREE(g_StubPaths.paths);
  g_StubPaths = StubPathTable();
}

// stub: replaced when motion-planning grids are built
void MPGrid_FreeAll() {}

// stub: replaced when motion-planning grids are built
int32_t MPGrid_Count() { return 0; }
// stub: replaced when the zip built-in is built
int32_t Command_Unzip(const char*, const char*) { return 0; }

// stub: replaced when world is built
void Run_MarkActiveListsChanged() {}
