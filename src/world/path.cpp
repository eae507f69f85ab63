/*
 * Keeps control points for straight or smoothed paths, turns them into a dense list of computed
 * points, and answers positions along that list by fraction of length. An edit writes m_points and
 * then rebuilds m_computed and m_length through Compute, while GetPosition and Draw read the
 * computed results. InsertPoint has a shortcut that extends an open straight path in place. The
 * second half owns the global table g_Paths, two parallel arrays of paths and names sharing one
 * index. Path_Load fills it from game data, Path_Add and Path_Duplicate append to it, and
 * Path_Delete empties a slot without moving the others.
 */
#include "world/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/game_data.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/graphics_core.h"
#include "gfx/vertex_batcher.h"
#include "vm/vm_error.h"

namespace {

constexpr float kPi = 3.1415927f;
// GetPoint returns a reference, so the out-of-range answer needs an object that outlives the call.
const CPathPoint kOutsidePoint{0.0f, 0.0f, 1.0f};

CPathPoint Middle(const CPathPoint& a, const CPathPoint& b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

// Left squared to save a root; SmoothCurve compares it with 16, the square of 4 pixels.
float SquaredDistance(const CPathPoint& a, const CPathPoint& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Room for `needed` elements: at least that, growing by half again so that
// appending one point at a time stays linear.
template <typename T>
void Reserve(T*& items, int32_t& capacity, int32_t needed, int32_t minimumStep) {
  if (needed <= capacity) return;
  // The larger of the two sizes wins, so small arrays grow by the step and large ones by half.
  // With step 6, capacity 0 becomes 7 for the first point, then 14, 21 and 31. The sum is done in
  // 64 bits so that it cannot overflow before the clamp.
  int64_t grown = std::max<int64_t>(int64_t(needed) + minimumStep, int64_t(capacity) + capacity / 2);
  grown = std::min<int64_t>(grown, INT32_MAX);
  items = static_cast<T*>(KX_REALLOC(items, sizeof(T) * size_t(grown)));
  capacity = int32_t(grown);
}

}  // namespace

CPath::~CPath() {
  KX_FREE(m_points);
  KX_FREE(m_computed);
}

// ---- control points --------------------------------------------------------------

void CPath::ReservePoints(int32_t count) { Reserve(m_points, m_pointCapacity, count, 6); }
void CPath::ReserveComputed(int32_t count) { Reserve(m_computed, m_computedCapacity, count, 10); }

int CPath::AddPoint(float x, float y, float speed) {
  const int at = m_pointCount;
  InsertPoint(at, x, y, speed);
  return at;
}

void CPath::InsertPoint(int at, float x, float y, float speed) {
  // The position equal to the count is allowed and means append, which is how AddPoint uses it.
  if (at < 0 || at > m_pointCount || m_pointCount == INT32_MAX) return;
  ReservePoints(m_pointCount + 1);
  std::memmove(m_points + at + 1, m_points + at, sizeof(CPathPoint) * size_t(m_pointCount - at));
  m_points[at] = CPathPoint{x, y, speed};
  ++m_pointCount;
  // The count test confirms that the computed list held one entry per control point before this
  // insertion. Any other case, such as a closed path with its repeated first point, needs the full
  // rebuild.
  if (m_kind == PATH_KIND_STRAIGHT && !m_closed && at == m_pointCount - 1 && m_computedCount == m_pointCount - 1) {
    // An open straight path only grows by its new end: the list and the
    // length are extended as a full computation would give them.
    AddComputed(m_points[at]);
    CPathComputedPoint* c = m_computed + m_computedCount - 1;
    if (m_computedCount > 1) {
      const CPathComputedPoint& p = c[-1];
      c->distance = p.distance + std::sqrt((c->x - p.x) * (c->x - p.x) + (c->y - p.y) * (c->y - p.y));
    }
    // For the very first point the distance is still the 0 that AddComputed stored, so the length
    // is 0 too.
    m_length = c->distance;
    return;
  }
  Compute();
}

void CPath::ChangePoint(int at, float x, float y, float speed) {
  if (at < 0 || at >= m_pointCount) return;
  m_points[at] = CPathPoint{x, y, speed};
  Compute();
}

void CPath::DeletePoint(int at) {
  if (at < 0 || at >= m_pointCount) return;
  // The ranges overlap, hence memmove; deleting the last point moves zero bytes.
  std::memmove(m_points + at, m_points + at + 1, sizeof(CPathPoint) * size_t(m_pointCount - at - 1));
  --m_pointCount;
  Compute();
}

void CPath::Clear() {
  // Only the control point buffer is released. Compute then resets the computed count and the
  // length, and kind, closed and precision keep their values.
  KX_FREE(m_points);
  m_points = nullptr;
  m_pointCapacity = 0;
  m_pointCount = 0;
  Compute();
}

bool CPath::Append(const CPath* other) {
  if (!other || other->m_pointCount == 0) return true;
  const int64_t total = int64_t(m_pointCount) + other->m_pointCount;
  if (total > kPathMaxAppendedPoints) return false;
  // The other path may be this one: its points are read before they move.
  const int32_t n = other->m_pointCount;
  ReservePoints(int32_t(total));
  // other->m_points must be read after ReservePoints: when a path is appended to itself, growing
  // may move the buffer, and the member then already holds the new address.
  std::memmove(m_points + m_pointCount, other->m_points, sizeof(CPathPoint) * size_t(n));
  m_pointCount = int32_t(total);
  Compute();
  return true;
}

void CPath::Assign(const CPath* other) {
  // Self-assignment must stop here, because the count is set to 0 below before the other path's
  // count is read.
  if (!other || other == this) return;
  m_kind = other->m_kind;
  m_closed = other->m_closed;
  m_precision = other->m_precision;
  m_pointCount = 0;
  ReservePoints(other->m_pointCount);
  // The test keeps memcpy away from a null source, which a path without points may have.
  if (other->m_pointCount) std::memcpy(m_points, other->m_points, sizeof(CPathPoint) * size_t(other->m_pointCount));
  m_pointCount = other->m_pointCount;
  Compute();
}

void CPath::SetKind(int kind) {
  m_kind = kind == PATH_KIND_SMOOTH ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
  Compute();
}

void CPath::SetClosed(bool closed) {
  m_closed = closed;
  Compute();
}

void CPath::SetPrecision(int precision) {
  m_precision = std::clamp(precision, 0, kPathMaxPrecision);
  Compute();
}

// Takes the middle of the bounding box, not the average: x values 0, 0 and 10 give 5. Without
// points the start values cancel out and the result is (0, 0).
void CPath::Centre(float* cx, float* cy) const {
  float maxX = -100000000.0f, minX = 100000000.0f, maxY = -100000000.0f, minY = 100000000.0f;
  for (int32_t i = 0; i < m_pointCount; ++i) {
    maxX = std::max(maxX, m_points[i].x);
    minX = std::min(minX, m_points[i].x);
    maxY = std::max(maxY, m_points[i].y);
    minY = std::min(minY, m_points[i].y);
  }
  *cx = (maxX + minX) / 2;
  *cy = (maxY + minY) / 2;
}

void CPath::Shift(float dx, float dy) {
  for (int32_t i = 0; i < m_pointCount; ++i) {
    m_points[i].x += dx;
    m_points[i].y += dy;
  }
  Compute();
}

void CPath::Flip() {
  float cx, cy;
  Centre(&cx, &cy);
  // Reflects y about the centre line: with cy 5, a point at y 2 goes to 8.
  for (int32_t i = 0; i < m_pointCount; ++i) m_points[i].y = -(m_points[i].y - cy) + cy;
  Compute();
}

void CPath::Mirror() {
  float cx, cy;
  Centre(&cx, &cy);
  for (int32_t i = 0; i < m_pointCount; ++i) m_points[i].x = -(m_points[i].x - cx) + cx;
  Compute();
}

// With y growing downwards, a positive angle turns anticlockwise: 90 degrees takes the offset (1,
// 0) to (0, -1). The centre is taken afresh from the extent on each call, and turning can shift
// that extent's middle, so two turns of 45 degrees may land elsewhere than one of 90.
void CPath::Rotate(float degrees) {
  float cx, cy;
  Centre(&cx, &cy);
  const float r = degrees * kPi / 180.0f;
  const float c = float(std::cos(double(r))), s = float(std::sin(double(r)));
  for (int32_t i = 0; i < m_pointCount; ++i) {
    const float x = m_points[i].x - cx, y = m_points[i].y - cy;
    m_points[i].x = x * c + y * s + cx;
    m_points[i].y = y * c - x * s + cy;
  }
  Compute();
}

// A negative factor also mirrors that axis, and a factor of 0 flattens the points onto the centre
// line.
void CPath::Scale(float sx, float sy) {
  float cx, cy;
  Centre(&cx, &cy);
  for (int32_t i = 0; i < m_pointCount; ++i) {
    m_points[i].x = (m_points[i].x - cx) * sx + cx;
    m_points[i].y = (m_points[i].y - cy) * sy + cy;
  }
  Compute();
}

void CPath::Reverse() {
  if (m_pointCount < 2) return;
  std::reverse(m_points, m_points + m_pointCount);
  Compute();
}

// ---- the computed list ---------------------------------------------------------

void CPath::AddComputed(const CPathPoint& p) {
  // The distance stays 0 here; ComputeLength or the shortcut in InsertPoint fills it in
  // afterwards.
  ReserveComputed(m_computedCount + 1);
  m_computed[m_computedCount++] = CPathComputedPoint{p.x, p.y, p.speed, 0.0f};
}

void CPath::Compute() {
  // Only the count is reset, so the buffer is reused. The length must come last because it sums
  // over the finished list.
  m_computedCount = 0;
  if (m_kind == PATH_KIND_SMOOTH)
    ComputeSmooth();
  else
    ComputeStraight();
  ComputeLength();
}

void CPath::ComputeStraight() {
  ReserveComputed(m_pointCount + 1);
  for (int32_t i = 0; i < m_pointCount; ++i) AddComputed(m_points[i]);
  // Repeating the first point makes the closing side part of the length: a square of side 10 gets
  // five computed points and length 40.
  if (m_closed && m_pointCount > 0) AddComputed(m_points[0]);
}

void CPath::ComputeSmooth() {
  const int32_t n = m_pointCount;
  if (n == 0) return;
  // The smoothing depth: a precision read from a game file is taken as it
  // stands, but refines no deeper than the setter allows, so a damaged value
  // cannot make a curve of millions of points.
  const int depth = std::clamp(m_precision, 0, kPathMaxPrecision);
  if (!m_closed) AddComputed(m_points[0]);
  // A closed path smooths all n corners, ending with corner 0 through the modulo. An open one
  // smooths only the inner points 1 to n - 2, so two points give a plain line.
  const int32_t last = m_closed ? n : n - 2;
  for (int32_t i = 1; i <= last; ++i) {
    const CPathPoint& p = m_points[i % n];
    // Each corner's curve runs between the middles of its two sides with the corner as control
    // point, so neighbouring curves meet at a shared middle. The path bends towards inner control
    // points rather than passing through them.
    const CPathPoint a = Middle(m_points[(i - 1) % n], p);
    const CPathPoint b = Middle(p, m_points[(i + 1) % n]);
    SmoothCurve(a, p, b, depth);
  }
  if (m_closed) {
    // A closed path of precision 0 computes no curve point: it stays empty
    // rather than repeating a point that was never computed.
    if (m_computedCount > 0) AddComputed(CPathPoint{m_computed[0].x, m_computed[0].y, m_computed[0].speed});
  } else {
    // An open path starts and ends exactly on its outer control points. With a single point the
    // list holds it twice and the length is 0.
    AddComputed(m_points[n - 1]);
  }
}

// Adds the points of the quadratic curve from s to e with control c, neither
// end included, refining while a control leg is longer than 4 pixels.
void CPath::SmoothCurve(const CPathPoint& s0, const CPathPoint& c0, const CPathPoint& e0, int depth) {
  CPathPoint s = s0, c = c0;
  const CPathPoint e = e0;
  while (depth > 0) {
    // The curve's halfway point, which splits it into two smaller quadratic curves. For s (0, 0),
    // c (8, 0), e (8, 8) it is (6, 2); with depth 2 or more the points added are (3.5, 0.5), (6,
    // 2) and (7.5, 4.5).
    const CPathPoint m{(s.x + 2 * c.x + e.x) / 4, (s.y + 2 * c.y + e.y) / 4, (s.speed + 2 * c.speed + e.speed) / 4};
    // The first half is finished recursively before m is added, which keeps the list in order from
    // s to e. The second half continues in the loop. A depth of d adds at most 2^d - 1 points, so
    // 255 at depth 8.
    if (SquaredDistance(s, c) > 16) SmoothCurve(s, Middle(s, c), m, depth - 1);
    AddComputed(m);
    if (!(SquaredDistance(c, e) > 16)) return;
    s = m;
    c = Middle(c, e);
    --depth;
  }
}

// Distances are running sums and so do not decrease along the list, which the search in
// GetPosition relies on.
void CPath::ComputeLength() {
  m_length = 0.0f;
  if (m_computedCount == 0) return;
  m_computed[0].distance = 0.0f;
  for (int32_t i = 1; i < m_computedCount; ++i) {
    const CPathComputedPoint& p = m_computed[i - 1];
    CPathComputedPoint& c = m_computed[i];
    c.distance = p.distance + std::sqrt((c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y));
  }
  m_length = m_computed[m_computedCount - 1].distance;
}

// ---- reading ----------------------------------------------------------------------

void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
  *x = 0.0f;
  *y = 0.0f;
  *speed = 100.0f;
  if (m_computedCount == 0) return;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const CPathComputedPoint* c = m_computed;
  // A zero length means the points coincide, so the first one answers for any t.
  if (m_computedCount == 1 || m_length == 0.0f || t == 0.0f) {
    *x = c[0].x, *y = c[0].y, *speed = c[0].speed;
    return;
  }
  if (t == 1.0f) {
    const CPathComputedPoint& last = c[m_computedCount - 1];
    *x = last.x, *y = last.y, *speed = last.speed;
    return;
  }
  const float l = m_length * t;
  // Finds the pair of points around l, stopping at the last pair so that i + 1 stays inside the
  // list. With distances 0, 10 and 30 and t 0.5, l is 15, i ends at 1 and f is 0.25.
  int32_t i = 0;
  while (i < m_computedCount - 2 && l >= c[i + 1].distance) ++i;
  const float span = c[i + 1].distance - c[i].distance;
  // Two coinciding points would otherwise cause a division by zero below.
  if (span == 0.0f) {
    *x = c[i].x, *y = c[i].y, *speed = c[i].speed;
    return;
  }
  const float f = (l - c[i].distance) / span;
  *x = c[i].x + (c[i + 1].x - c[i].x) * f;
  *y = c[i].y + (c[i + 1].y - c[i].y) * f;
  *speed = c[i].speed + (c[i + 1].speed - c[i].speed) * f;
}

// Each of these three getters does the whole search, so a caller needing several values does
// better with GetPosition.
float CPath::GetX(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return x;
}

float CPath::GetY(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return y;
}

float CPath::GetSpeed(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return s;
}

// Reads the control points, not the computed list. The reference points into m_points and goes
// stale when an edit moves or frees that array.
const CPathPoint& CPath::GetPoint(int index) const {
  return index >= 0 && index < m_pointCount ? m_points[index] : kOutsidePoint;
}

void CPath::Draw(float x, float y, bool absolute) const {
  // Rounded to the nearest whole number, so a path of length 40 gives 10, and one shorter than 2
  // pixels draws nothing.
  const int32_t s = int32_t(std::lrint(double(m_length) / 4));
  if (s <= 0) return;
  const int32_t v = s + (m_closed ? 1 : 0);
  float ox = x, oy = y;
  if (!absolute) {
    ox = x - GetX(0.0f);
    oy = y - GetY(0.0f);
  }
  DeviceTexture* blank = GR_Texture_GetDeviceTexture(GR_D3D_GetWhiteTextureId());
  const uint32_t colour = GR_Draw_GetColour();
  const float z = GR_3D_GetDepth();
  // Long paths go out in strips that fit one batch, each starting where the
  // previous one ended.
  const int32_t most = Graphics_MaxBatchVerts();
  for (int32_t first = 0;;) {
    const int32_t count = std::min(most, v - first);
    auto* verts = static_cast<VertexPosColour*>(Graphics_AllocVerts(kPrimLineStrip, blank, kFormatPosColour, count));
    if (!verts) return;
    for (int32_t k = 0; k < count; ++k) {
      float px, py, unused;
      GetPosition(float(first + k) / float(v), &px, &py, &unused);
      verts[k] = VertexPosColour{px + ox, py + oy, z, colour};
    }
    if (first + count >= v) break;
    // Stepping back by one repeats the joining vertex. With 150 vertices and batches of 100, the
    // strips cover 0 to 99 and 99 to 149. The step needs a batch size of at least 2 to advance.
    first += count - 1;
  }
}

// ---- the path table ---------------------------------------------------------------

namespace {

// The count includes emptied slots. Entries from count up to capacity hold null in both arrays.
struct PathTable {
  CPath** paths = nullptr;
  char** names = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
PathTable g_Paths;

void SetCapacity(int32_t capacity) {
  PathTable& t = g_Paths;
  t.paths = static_cast<CPath**>(KX_REALLOC(t.paths, sizeof(CPath*) * size_t(capacity)));
  t.names = static_cast<char**>(KX_REALLOC(t.names, sizeof(char*) * size_t(capacity)));
  // New entries must be null because SetName frees the old name first and Path_FreeAll walks the
  // whole capacity.
  for (int32_t i = t.capacity; i < capacity; ++i) {
    t.paths[i] = nullptr;
    t.names[i] = nullptr;
  }
  t.capacity = capacity;
}

void SetName(int32_t index, const char* name) {
  KX_FREE(g_Paths.names[index]);
  g_Paths.names[index] = Common_CopyText(name ? name : "");
}

// A new slot at the end named "__newpath%d"; its index.
int32_t NewSlot(CPath* path, int32_t capacity) {
  PathTable& t = g_Paths;
  // The capacity passed in is used only when the table is full, and must then exceed the count.
  if (t.count >= t.capacity) SetCapacity(capacity);
  const int32_t index = t.count++;
  t.paths[index] = path;
  char name[32];
  std::snprintf(name, sizeof name, "__newpath%d", index);
  SetName(index, name);
  return index;
}

// Reads one path record at a file offset of the loaded game data.
CPath* ReadRecord(uint32_t offset, const char** name) {
  // A record is 20 bytes: name offset, kind, closed, precision and point count, then 12 bytes per
  // point. Three points make 56 bytes.
  const uint8_t* r = GameData_At(offset, 20, "path record");
  *name = GameData_Text(GameData_U32(r), "path name");
  const int32_t points = GameData_I32(r + 16);
  // Tested before the cast to size_t below, where a negative count would become a huge size.
  if (points < 0) GameData_Damaged("path record has %d points", points);
  const uint8_t* p = GameData_At(offset + 20, size_t(points) * 12, "path points");
  auto* path = new CPath();
  path->m_kind = GameData_I32(r + 4) == PATH_KIND_SMOOTH ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
  path->m_closed = GameData_I32(r + 8) != 0;
  path->m_precision = GameData_I32(r + 12);
  path->m_pointCount = 0;
  if (points > 0) {
    path->m_points = static_cast<CPathPoint*>(KX_ALLOC(sizeof(CPathPoint) * size_t(points)));
    // The buffer has no spare room, so the first point added later reallocates it.
    path->m_pointCapacity = points;
    for (int32_t i = 0; i < points; ++i, p += 12)
      path->m_points[i] = CPathPoint{GameData_F32(p), GameData_F32(p + 4), GameData_F32(p + 8)};
    path->m_pointCount = points;
  }
  // Any change recomputes the list; a closed flag set to itself does it here.
  path->SetClosed(path->m_closed);
  return path;
}

}  // namespace

void Path_Init() { Path_FreeAll(); }
void Path_Free() { Path_FreeAll(); }

bool Path_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataList list = GameData_ChunkList(body, length, "path list");
  Path_FreeAll();
  if (list.count > 0) SetCapacity(list.count);
  g_Paths.count = list.count;
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t offset = list.Word(i);
    // The slot stays null but keeps its index, so paths after it are still found under their
    // stored numbers.
    if (!offset) continue;
    const char* name = nullptr;
    g_Paths.paths[i] = ReadRecord(offset, &name);
    SetName(i, name);
  }
  return true;
}

// The table keeps ownership of the path. The pointer survives growth of the table, which moves
// only the array of pointers, but not Path_Delete or Path_FreeAll.
CPath* Path_Find(int index) { return index >= 0 && index < g_Paths.count ? g_Paths.paths[index] : nullptr; }

bool Path_Exists(int index) { return Path_Find(index) != nullptr; }

const char* Path_GetName(int index) {
  if (!Path_Find(index)) return "<undefined>";
  // A path can lack a name when Path_Assign created it in an emptied slot.
  return g_Paths.names[index] ? g_Paths.names[index] : "";
}

int32_t Path_FindByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_Paths.count; ++i)
    if (g_Paths.paths[i] && g_Paths.names[i] && std::strcmp(g_Paths.names[i], name) == 0) return i;
  return -1;
}

int Path_Add() {
  const PathTable& t = g_Paths;
  // Gives capacities 10, 20, 30 and then 45 as paths are added one at a time to an empty table.
  const int32_t capacity = std::max(t.capacity + t.capacity / 2, t.count + 10);
  return NewSlot(new CPath(), capacity);
}

int32_t Path_Duplicate(int32_t index) {
  CPath* source = Path_Find(index);
  if (!source) return -1;
  auto* copy = new CPath();
  copy->Assign(source);
  // Makes room for just one more slot when the table is full, unlike Path_Add.
  return NewSlot(copy, g_Paths.count + 1);
}

bool Path_Assign(int32_t target, int32_t source) {
  // Compared before either index is looked up, so equal indexes raise the error even when they
  // hold no path.
  if (target == source) {
    VM_Error("ERROR: Can not assign a path to itself!");
    return false;
  }
  CPath* from = Path_Find(source);
  if (!from || target < 0 || target >= g_Paths.count) return false;
  // The new path gets no name here; an existing target keeps its own.
  if (!g_Paths.paths[target]) g_Paths.paths[target] = new CPath();
  g_Paths.paths[target]->Assign(from);
  return true;
}

bool Path_Delete(int32_t index) {
  CPath* path = Path_Find(index);
  if (!path) return false;
  delete path;
  // Both entries are set to null so that Path_FreeAll does not free them a second time.
  g_Paths.paths[index] = nullptr;
  KX_FREE(g_Paths.names[index]);
  g_Paths.names[index] = nullptr;
  return true;
}

int32_t Path_Count() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_Paths.count; ++i) n += g_Paths.paths[i] != nullptr;
  return n;
}

int32_t Path_Number() { return g_Paths.count; }

void Path_FreeAll() {
  PathTable& t = g_Paths;
  for (int32_t i = 0; i < t.capacity; ++i) {
    delete t.paths[i];
    KX_FREE(t.names[i]);
  }
  KX_FREE(t.paths);
  KX_FREE(t.names);
  // Clears the pointers and both counts, so the table can be filled or freed again.
  t = PathTable();
}
