/*
 * Keeps grids of free and forbidden cells in a table indexed by id, and finds paths through them
 * with a breadth-first search. A search writes each reached cell's step count into the grid
 * itself, walks back from the goal along falling counts, then wipes the counts so that the next
 * search sees only free and forbidden cells. All grids share one search queue and the cells double
 * as scratch space, so searches must run one after another. The functions taking an id look it up
 * through MPGrid_Get, and an id without a grid changes nothing.
 */
#include "world/mp_grid.h"

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"
#include "data/ds_grid.h"
#include "data/ds_tables.h"
#include "assets/sprite.h"
#include "gfx/primitives.h"
#include "value/instance.h"
#include "vm/vm_error.h"
#include "world/instance_geometry.h"
#include "world/path.h"

namespace {

constexpr int32_t kFree = 0;
// The sign separates the states: searches write 1 and up, so ClearMarks can remove those and leave
// forbidden cells alone.
constexpr int32_t kForbidden = -1;
// Must be a power of two, since the ring wraps its indices with capacity - 1 as a mask.
constexpr int32_t kFirstQueueCapacity = 4096;

// The search queue: one ring of cell indices for the process, reused by
// every search; its capacity is a power of two and doubles, keeping the
// queued cells in order, when an insert would fill it.
struct SearchQueue {
  int32_t* cells = nullptr;
  int32_t capacity = 0;
  int32_t head = 0;
  int32_t tail = 0;
  int32_t count = 0;

  void Clear() { head = tail = count = 0; }
  void Push(int32_t cell) {
    // Also makes the first allocation, as capacity starts at 0. A ring of 4096 grows when 4095
    // cells are queued.
    if (count + 1 >= capacity) Grow();
    cells[tail] = cell;
    tail = (tail + 1) & (capacity - 1);
    ++count;
  }
  // Needs count above 0, which is not checked here; FindPath tests it before each call.
  int32_t Pop() {
    const int32_t cell = cells[head];
    head = (head + 1) & (capacity - 1);
    --count;
    return cell;
  }
  void Grow() {
    const int32_t grown = capacity ? capacity * 2 : kFirstQueueCapacity;
    auto* fresh = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * size_t(grown)));
    // Copied from head onwards, because a wrapped ring keeps its oldest cells at the end of the
    // array: with head 4000 of 4096, the first 96 come from there and the rest from index 0.
    for (int32_t i = 0; i < count; ++i) fresh[i] = cells[(head + i) & (capacity - 1)];
    KX_FREE(cells);
    cells = fresh;
    capacity = grown;
    head = 0;
    tail = count;
  }
};

struct MPGridState {
  // Owned grids by id; a null slot is an id whose grid was destroyed and that can be given out
  // again.
  CGrid** grids = nullptr;
  int32_t length = 0;
  SearchQueue queue;
};
MPGridState g_MPGrid;

}  // namespace

// ---- the grid ----------------------------------------------------------------------

CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells),
      m_vcells(vcells), m_cellCount(hcells * vcells) {
  // Sizes are not checked here. MPGrid_Create refuses zero and negative ones, and CellRange and
  // CellOf divide by the cell sizes.
  m_cells = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * size_t(m_cellCount)));
}

CGrid::~CGrid() { KX_FREE(m_cells); }

bool CGrid::CellRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* h1, int32_t* v1, int32_t* h2,
                      int32_t* v2) const {
  // Integer divisions truncating toward zero: a rectangle that ends less
  // than one cell left of or above the grid still reaches column or row 0.
  const int64_t first = (int64_t(std::min(x1, x2)) - m_left) / m_cellWidth;
  const int64_t last = (int64_t(std::max(x1, x2)) - m_left) / m_cellWidth;
  const int64_t top = (int64_t(std::min(y1, y2)) - m_top) / m_cellHeight;
  const int64_t bottom = (int64_t(std::max(y1, y2)) - m_top) / m_cellHeight;
  *h1 = int32_t(std::max<int64_t>(first, 0));
  *h2 = int32_t(std::min<int64_t>(last, m_hcells - 1));
  *v1 = int32_t(std::max<int64_t>(top, 0));
  *v2 = int32_t(std::min<int64_t>(bottom, m_vcells - 1));
  // A rectangle wholly outside leaves a reversed range: with left 100 and width 32, x 40 to 60
  // gives a last column of -1 against a first of 0.
  return *h1 <= *h2 && *v1 <= *v2;
}

// The corners may come in either order, and the cells holding them are included.
void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  int32_t h1, v1, h2, v2;
  if (!CellRange(x1, y1, x2, y2, &h1, &v1, &h2, &v2)) return;
  for (int32_t h = h1; h <= h2; ++h)
    for (int32_t v = v1; v <= v2; ++v) Cell(h, v) = value;
}

void CGrid::AddInstance(CInstance* inst, bool precise) {
  // The cell range comes from the box, so a stale one would mark the cells where the instance used
  // to be.
  if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, true);
  const InstanceBBox& b = inst->i_bbox;
  int32_t h1, v1, h2, v2;
  if (!CellRange(b.left, b.top, b.right, b.bottom, &h1, &v1, &h2, &v2)) return;
  const CSprite* sprite = Sprite_Exists(inst->i_spriteindex) ? Sprite_Data(inst->i_spriteindex) : nullptr;
  // Without precise checking the whole box is forbidden, unless the shape is
  // a rotated box, whose cells are tested one by one.
  const bool wholeBox = !precise && (inst->i_maskindex >= 0 || !sprite || !sprite->m_rotatedBox);
  for (int32_t h = h1; h <= h2; ++h) {
    for (int32_t v = v1; v <= v2; ++v) {
      int32_t& cell = Cell(h, v);
      if (wholeBox) {
        cell = kForbidden;
        continue;
      }
      // Nothing here frees a cell, so a forbidden one needs no collision test and several
      // instances can be added in turn.
      if (cell == kForbidden) continue;
      const float left = float(int64_t(m_left) + int64_t(h) * m_cellWidth);
      const float top = float(int64_t(m_top) + int64_t(v) * m_cellHeight);
      // The far edge is the cell's last pixel: a 32 wide cell at 0 tests 0 to 31, so touching
      // pixel 32 does not forbid it.
      if (CInstance_CollisionRectangle(inst, left, top, left + float(m_cellWidth - 1), top + float(m_cellHeight - 1),
                                       true))
        cell = kForbidden;
    }
  }
}

bool CGrid::CellOf(int32_t x, int32_t y, int32_t* h, int32_t* v) const {
  const int64_t dx = int64_t(x) - m_left, dy = int64_t(y) - m_top;
  // Negative offsets are refused before dividing, as -10 / 32 truncates to 0 and would put a point
  // outside into the first column.
  if (dx < 0 || dy < 0 || dx >= int64_t(m_hcells) * m_cellWidth || dy >= int64_t(m_vcells) * m_cellHeight)
    return false;
  *h = int32_t(dx / m_cellWidth);
  *v = int32_t(dy / m_cellHeight);
  return true;
}

void CGrid::ClearMarks() {
  for (int32_t i = 0; i < m_cellCount; ++i)
    if (m_cells[i] > 0) m_cells[i] = kFree;
}

bool CGrid::FindPath(CPath* path, int32_t sx, int32_t sy, int32_t gx, int32_t gy, bool diagonal) {
  int32_t sh, sv, gh, gv;
  if (!path || !CellOf(sx, sy, &sh, &sv) || !CellOf(gx, gy, &gh, &gv)) return false;
  if (Cell(sh, sv) == kForbidden || Cell(gh, gv) == kForbidden) return false;
  // A cell's value outside the grid reads as forbidden.
  auto at = [&](int32_t h, int32_t v) { return Contains(h, v) ? Cell(h, v) : kForbidden; };

  SearchQueue& q = g_MPGrid.queue;
  q.Clear();
  // Starts at 1 because 0 means free, and the start would be visited again. Cells are marked when
  // queued, so none is queued twice in a search.
  Cell(sh, sv) = 1;
  q.Push(sh * m_vcells + sv);
  bool found = false;
  while (q.count > 0) {
    const int32_t c = q.Pop();
    // Undoes the packing used by Push: with 10 rows, cell (3, 4) is queued as 34, and 34 / 10 = 3,
    // 34 % 10 = 4.
    const int32_t h = c / m_vcells, v = c % m_vcells;
    if (h == gh && v == gv) {
      found = true;
      break;
    }
    const int32_t d = Cell(h, v) + 1;
    // Whether each orthogonal neighbour was free before this expansion.
    const bool left = at(h - 1, v) == kFree, right = at(h + 1, v) == kFree;
    // Read before the visits below, which mark these neighbours. One reached by an earlier
    // expansion is no longer free either, so it rules out the diagonals beside it.
    const bool up = at(h, v - 1) == kFree, down = at(h, v + 1) == kFree;
    auto visit = [&](int32_t nh, int32_t nv) {
      if (at(nh, nv) != kFree) return;
      Cell(nh, nv) = d;
      q.Push(nh * m_vcells + nv);
    };
    visit(h - 1, v);
    visit(h + 1, v);
    visit(h, v - 1);
    visit(h, v + 1);
    if (diagonal) {
      // A diagonal adds one to the count, the same as a straight step.
      if (left && down) visit(h - 1, v + 1);
      if (left && up) visit(h - 1, v - 1);
      if (right && down) visit(h + 1, v + 1);
      if (right && up) visit(h + 1, v - 1);
    }
  }

  if (found) {
    path->Clear();
    path->SetKind(PATH_KIND_STRAIGHT);
    path->SetClosed(false);
    // The path is built from the goal back and reversed at the end. Its two ends are the exact
    // points passed in; the points between are cell centres.
    path->AddPoint(float(gx), float(gy), 100.0f);
    int32_t h = gh, v = gv;
    while (!(h == sh && v == sv)) {
      const int32_t want = Cell(h, v) - 1;
      // A diagonal step back never passes the corner of a forbidden cell
      // (the search itself never steps so): both cells beside it are free.
      auto step = [&](int32_t dh, int32_t dv) {
        if (at(h + dh, v + dv) != want) return false;
        if (dh && dv && (at(h + dh, v) == kForbidden || at(h, v + dv) == kForbidden)) return false;
        h += dh;
        v += dv;
        return true;
      };
      // step moves h and v when it succeeds, so the chain must stop at the first success. Straight
      // steps are preferred to diagonal ones.
      const bool moved = step(-1, 0) || step(1, 0) || step(0, -1) || step(0, 1) ||
                         (diagonal && (step(-1, 1) || step(1, 1) || step(-1, -1) || step(1, -1)));
      if (!moved) {
        found = false;  // cannot happen: every reached cell has a way back
        break;
      }
      // Leaves before the start cell's centre is added, since the exact start point follows. With
      // start and goal in one cell the loop never runs and the path is just those two points.
      if (h == sh && v == sv) break;
      const int64_t cx = int64_t(m_left) + int64_t(h) * m_cellWidth + m_cellWidth / 2;
      const int64_t cy = int64_t(m_top) + int64_t(v) * m_cellHeight + m_cellHeight / 2;
      path->AddPoint(float(cx), float(cy), 100.0f);
    }
    if (found) {
      path->AddPoint(float(sx), float(sy), 100.0f);
      path->Reverse();
    }
  }
  // Needed after a failed search too: leftover counts are not free, and later searches would treat
  // them as blocked.
  ClearMarks();
  return found;
}

void CGrid::Draw() {
  for (int32_t h = 0; h < m_hcells; ++h) {
    for (int32_t v = 0; v < m_vcells; ++v) {
      const uint32_t colour = Cell(h, v) == kForbidden ? 0x0000FFu : 0x008000u;
      const float x1 = float(int64_t(m_left) + int64_t(h) * m_cellWidth);
      const float y1 = float(int64_t(m_top) + int64_t(v) * m_cellHeight);
      GR_Draw_RectangleColour(x1, y1, x1 + float(m_cellWidth), y1 + float(m_cellHeight), colour, colour, colour,
                              colour, false);
    }
  }
}

// ---- the grid table ------------------------------------------------------------------

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight) {
  // Multiplied in 64 bits, since 65536 x 65536 cells would overflow the 32-bit product that the
  // constructor forms.
  if (hcells <= 0 || vcells <= 0 || cellWidth <= 0 || cellHeight <= 0 ||
      int64_t(hcells) * vcells > kMPGridMaxCells) {
    VM_Error("mp_grid_create :: a grid of %d x %d cells of %d x %d is refused (cells and sizes above 0, at most "
             "%lld cells)",
             hcells, vcells, cellWidth, cellHeight, static_cast<long long>(kMPGridMaxCells));
    return -1;
  }
  MPGridState& s = g_MPGrid;
  // Takes the lowest empty slot: with grids 0, 1 and 2 and 1 destroyed, the next grid gets id 1,
  // so an old id can come to name a new grid.
  int32_t id = 0;
  while (id < s.length && s.grids[id]) ++id;
  if (id == s.length) {
    s.grids = static_cast<CGrid**>(KX_REALLOC(s.grids, sizeof(CGrid*) * size_t(s.length + 1)));
    s.grids[s.length++] = nullptr;
  }
  s.grids[id] = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
  return id;
}

CGrid* MPGrid_Get(int32_t id) { return id >= 0 && id < g_MPGrid.length ? g_MPGrid.grids[id] : nullptr; }

void MPGrid_Destroy(int32_t id) {
  if (CGrid* g = MPGrid_Get(id)) {
    delete g;
    g_MPGrid.grids[id] = nullptr;
  }
}

void MPGrid_ClearAll(int32_t id) {
  // Clearing bytes works because kFree is 0.
  if (CGrid* g = MPGrid_Get(id)) std::memset(g->m_cells, 0, sizeof(int32_t) * size_t(g->m_cellCount));
}

void MPGrid_AddCell(int32_t id, int32_t h, int32_t v) {
  CGrid* g = MPGrid_Get(id);
  if (g && g->Contains(h, v)) g->Cell(h, v) = kForbidden;
}

void MPGrid_ClearCell(int32_t id, int32_t h, int32_t v) {
  CGrid* g = MPGrid_Get(id);
  if (g && g->Contains(h, v)) g->Cell(h, v) = kFree;
}

int32_t MPGrid_GetCell(int32_t id, int32_t h, int32_t v) {
  CGrid* g = MPGrid_Get(id);
  // A missing grid or a cell outside it reads as -1, which the caller cannot tell from a forbidden
  // cell.
  return g && g->Contains(h, v) ? g->Cell(h, v) : kForbidden;
}

void MPGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (CGrid* g = MPGrid_Get(id)) g->SetRectangle(x1, y1, x2, y2, kForbidden);
}

void MPGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (CGrid* g = MPGrid_Get(id)) g->SetRectangle(x1, y1, x2, y2, kFree);
}

void MPGrid_AddInstance(int32_t id, CInstance* inst, bool precise) {
  if (CGrid* g = MPGrid_Get(id)) g->AddInstance(inst, precise);
}

bool MPGrid_Path(int32_t id, CPath* path, int32_t sx, int32_t sy, int32_t gx, int32_t gy, bool diagonal) {
  CGrid* g = MPGrid_Get(id);
  return g && g->FindPath(path, sx, sy, gx, gy, diagonal);
}

void MPGrid_Draw(int32_t id) {
  if (CGrid* g = MPGrid_Get(id)) g->Draw();
}

void MPGrid_ToDsGrid(int32_t id, int32_t dsGrid) {
  CGrid* g = MPGrid_Get(id);
  int32_t count = 0;
  CDS_Grid** table = DS_GetGridTable(&count);
  CDS_Grid* d = dsGrid >= 0 && dsGrid < count ? table[dsGrid] : nullptr;
  if (!g || !d) {
    VM_Error("Invalid source or destination grid");
    return;
  }
  // Columns must equal width and rows height, as the copy below is cell for cell without scaling
  // or clipping.
  if (d->m_width != g->m_hcells || d->m_height != g->m_vcells) {
    VM_Error("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    return;
  }
  for (int32_t h = 0; h < g->m_hcells; ++h) {
    for (int32_t v = 0; v < g->m_vcells; ++v) {
      const RValue value = RValue_Real(g->Cell(h, v));
      d->Set(h, v, &value);
    }
  }
}

int32_t MPGrid_Count() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_MPGrid.length; ++i) n += g_MPGrid.grids[i] != nullptr;
  return n;
}

void MPGrid_FreeAll() {
  MPGridState& s = g_MPGrid;
  // Slots of destroyed grids are null, and deleting null does nothing.
  for (int32_t i = 0; i < s.length; ++i) delete s.grids[i];
  KX_FREE(s.grids);
  s.grids = nullptr;
  // Ids start from 0 again after this; the search ring is kept for later searches.
  s.length = 0;
}
