// Legacy tiles of a live room.
#include <algorithm>
#include <cstring>

#include "base/game_data.h"
#include "base/memory_manager.h"
#include "world/room.h"

namespace {

// Left never exceeds right, nor top bottom, whatever the signs of the tile's scales.
struct TileBox {
  float left, top, right, bottom;
};

// A negative scale extends the tile left or up from its position, so the corners are sorted: x
// 100, width 16 and xscale -2 give 68 to 100.
TileBox BoxOf(const RoomTile& t) {
  float x1 = t.x, x2 = t.x + float(t.width) * t.xscale, y1 = t.y, y2 = t.y + float(t.height) * t.yscale;
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Half-open, so a point on the edge shared by two adjoining tiles belongs to one of them, and a
// tile scaled to zero holds nothing.
bool Holds(const RoomTile& t, float x, float y) {
  const TileBox b = BoxOf(t);
  return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
}

}  // namespace

// The copy gets a fresh id in place of the one passed in. The argument must not refer into
// m_tiles, since growing can move the array before the copy is made.
int32_t CRoom::AddTile(const RoomTile& tile) {
  if (m_tileCount == m_tileCapacity) {
    m_tileCapacity += 10;
    m_tiles = static_cast<RoomTile*>(KX_REALLOC(m_tiles, sizeof(RoomTile) * size_t(m_tileCapacity)));
  }
  RoomTile& t = m_tiles[m_tileCount];
  t = tile;
  t.id = Room_NextTileId(this);
  m_lastTileIndex = m_tileCount;
  return m_tileCount++;
}

// m_lastTileIndex is only a hint: deleting and sorting leave it stale, so its range and id are
// checked before it is trusted.
int32_t CRoom::FindTile(int32_t id) {
  if (m_lastTileIndex >= 0 && m_lastTileIndex < m_tileCount && m_tiles[m_lastTileIndex].id == id)
    return m_lastTileIndex;
  for (int32_t i = 0; i < m_tileCount; ++i)
    if (m_tiles[i].id == id) return m_lastTileIndex = i;
  return -1;
}

void CRoom::DeleteTile(int32_t index) {
  if (index < 0 || index >= m_tileCount) return;
  // Closes the gap and keeps the order of the rest; with 5 tiles, deleting index 1 moves 3.
  std::memmove(m_tiles + index, m_tiles + index + 1, sizeof(RoomTile) * size_t(m_tileCount - index - 1));
  if (--m_tileCount == 0) {
    KX_FREE(m_tiles);
    m_tiles = nullptr;
    m_tileCapacity = 0;
  }
}

void CRoom::SetTile(int32_t index, const RoomTile& tile) {
  if (index >= 0 && index < m_tileCount) m_tiles[index] = tile;
}

// Depth must match exactly. Among the tiles holding the point, the one with the nearest centre
// wins, the earlier on a tie; squared distances suffice for comparing.
int32_t CRoom::FindTileAt(float depth, float x, float y) {
  int32_t best = -1;
  float bestDistance = 0;
  for (int32_t i = 0; i < m_tileCount; ++i) {
    const RoomTile& t = m_tiles[i];
    if (t.depth != depth || !Holds(t, x, y)) continue;
    const TileBox b = BoxOf(t);
    const float dx = x - (b.left + b.right) / 2, dy = y - (b.top + b.bottom) / 2;
    const float d = dx * dx + dy * dy;
    if (best == -1 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// Compacts in place, in order. kept never passes i, so a tile is read before its slot is
// overwritten.
template <typename F>
void CRoom::RemoveTilesWhere(F test) {
  int32_t kept = 0;
  for (int32_t i = 0; i < m_tileCount; ++i)
    if (!test(m_tiles[i])) m_tiles[kept++] = m_tiles[i];
  m_tileCount = kept;
  if (kept == 0) {
    KX_FREE(m_tiles);
    m_tiles = nullptr;
    m_tileCapacity = 0;
  }
}

void CRoom::DeleteTilesAt(float depth, float x, float y) {
  RemoveTilesWhere([&](const RoomTile& t) { return t.depth == depth && Holds(t, x, y); });
}

void CRoom::DeleteTileLayer(float depth) {
  RemoveTilesWhere([&](const RoomTile& t) { return t.depth == depth; });
}

// Tiles keep their array positions, so depth order may be lost until SortTilesByDepth runs.
void CRoom::SetTileLayerDepth(float depth, float newDepth) {
  for (int32_t i = 0; i < m_tileCount; ++i)
    if (m_tiles[i].depth == depth) m_tiles[i].depth = newDepth;
}

void CRoom::ShowTileLayer(float depth) {
  for (int32_t i = 0; i < m_tileCount; ++i)
    if (m_tiles[i].depth == depth) m_tiles[i].visible = true;
}

void CRoom::HideTileLayer(float depth) {
  for (int32_t i = 0; i < m_tileCount; ++i)
    if (m_tiles[i].depth == depth) m_tiles[i].visible = false;
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy) {
  for (int32_t i = 0; i < m_tileCount; ++i)
    if (m_tiles[i].depth == depth) m_tiles[i].x += dx, m_tiles[i].y += dy;
}

// Largest depth first; tiles of equal depth keep their relative order.
void CRoom::SortTilesByDepth() {
  bool sorted = true;
  for (int32_t i = 1; i < m_tileCount && sorted; ++i) sorted = m_tiles[i - 1].depth >= m_tiles[i].depth;
  if (sorted) return;
  // Insertion sort: stable, and the array is nearly sorted when it is not sorted.
  for (int32_t i = 1; i < m_tileCount; ++i) {
    RoomTile t = m_tiles[i];
    int32_t j = i;
    // The strict comparison stops at an equal depth, which keeps the sort stable. Depths 30, 10,
    // 20: 10 shifts right and 20 lands between.
    for (; j > 0 && m_tiles[j - 1].depth < t.depth; --j) m_tiles[j] = m_tiles[j - 1];
    m_tiles[j] = t;
  }
}
