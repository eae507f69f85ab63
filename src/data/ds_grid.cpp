/*
 * Stores a two-dimensional array of script values row by row in one block, and runs bulk
 * operations over rectangles, disks and regions of another grid. Requests are clipped to a Box,
 * walked column by column, and each cell is handed to DS_GridApplyOp or to a small accumulator
 * that writes the result at the end. Writers first make sure the grid's collector proxy exists and
 * open a DSWriteScope. Conversions that may run script can change or destroy a grid, so
 * DS_GridMultiply finds its grids again by id after them, and RegionSum converts structs only
 * after its walk.
 */
#include "data/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/random.h"
#include "data/ds_cells.h"
#include "data/ds_compare.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_tables.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/script_exception.h"
#include "value/stored_conversion.h"

namespace {

// The grid and column of the sort in progress (sorts do not nest).
struct DsGridSortState {
  const CDS_Grid* grid = nullptr;
  int32_t column = 0;
  int direction = 1;
};
// qsort hands its comparison no context pointer, so Sort fills this in just before the call and
// DS_GridSortCompare reads it.
DsGridSortState g_DsGridSort;

// An inclusive range of cells; empty when x0 > x1 or y0 > y1.
struct Box {
  int32_t x0, x1, y0, y1;
  bool Empty() const { return x0 > x1 || y0 > y1; }
};

// The corners may come in either order. On a grid 5 wide, x1 = 7 and x2 = 2 give columns 2 to 4,
// while 6 and 8 give x0 = 6 and x1 = 4, which Empty reports.
Box RectBox(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return Box{std::max(0, std::min(x1, x2)), std::min(g->m_width - 1, std::max(x1, x2)), std::max(0, std::min(y1, y2)),
             std::min(g->m_height - 1, std::max(y1, y2))};
}

// floor(lo) .. ceil(hi) held to 0 .. size - 1; a NaN bound leaves it empty.
void DiskRange(double lo, double hi, int32_t size, int32_t* first, int32_t* last) {
  lo = std::floor(lo);
  hi = std::ceil(hi);
  // The first test is written negated because a comparison with NaN is false. It also catches
  // inverted bounds: centre 2 with radius -1 gives lo = 3 and hi = 1. Clamping below happens in
  // double, so the casts stay in range even for a huge radius.
  if (!(lo <= hi) || size <= 0 || hi < 0 || lo > size - 1) {
    *first = 0;
    *last = -1;
    return;
  }
  *first = int32_t(std::max(lo, 0.0));
  *last = int32_t(std::min(hi, double(size - 1)));
}

// This is only the square around the disk, rounded outward; its corner cells still have to pass
// InDisk.
Box DiskBox(const CDS_Grid* g, double cx, double cy, double r) {
  Box b;
  DiskRange(cx - r, cx + r, g->m_width, &b.x0, &b.x1);
  DiskRange(cy - r, cy + r, g->m_height, &b.y0, &b.y1);
  return b;
}

// Distance is measured to the cell's integer coordinates and the edge counts as inside. Centre (2,
// 2) with radius 1 takes five cells: (2, 2) and its four direct neighbours, since (1, 1) has a
// squared distance of 2.
bool InDisk(int32_t x, int32_t y, double cx, double cy, double r) {
  const double dx = x - cx, dy = y - cy;
  return r * r >= dx * dx + dy * dy;
}

// The visitor is taken by reference, so an accumulator passed by name keeps its state for the
// caller to deliver. Cells come column by column with y rising inside each column, and this order
// decides which cell is "first" in Extreme and ValueSearch.
template <typename F>
void ForRect(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& visit) {
  const Box b = RectBox(g, x1, y1, x2, y2);
  if (b.Empty()) return;  // no rows: the columns are not walked either
  for (int32_t x = b.x0; x <= b.x1; ++x)
    for (int32_t y = b.y0; y <= b.y1; ++y) visit(x, y, g->Cell(x, y));
}

template <typename F>
void ForDisk(const CDS_Grid* g, double cx, double cy, double r, F&& visit) {
  const Box b = DiskBox(g, cx, cy, r);
  if (b.Empty()) return;
  for (int32_t x = b.x0; x <= b.x1; ++x)
    for (int32_t y = b.y0; y <= b.y1; ++y)
      if (InDisk(x, y, cx, cy, r)) visit(x, y, g->Cell(x, y));
}

bool IsString(const RValue* v) { return v->kind == KIND_STRING; }

double NumberOf(const RValue* v) { return v->kind == KIND_REAL ? v->val : RValue_ToReal(v); }

// The largest (sign 1) or smallest (sign -1) cell; the first visited wins
// among equals. A mix of strings and other values is noted while checks are on.
class Extreme {
 public:
  explicit Extreme(int sign) : m_sign(sign) {}
  void operator()(int32_t, int32_t, const RValue* c) {
    // The first visited cell becomes the starting best, so no artificial minimum or maximum is
    // needed.
    if (!m_best) {
      m_best = c;
      return;
    }
    const int cmp = DS_CompareValues(m_best, c, DS_Precision());
    if (g_DsTables.checksEnabled && IsString(m_best) != IsString(c)) m_mix = true;
    // The comparison is strict so that a tie keeps the earlier cell: for a maximum over 3, 7, 7
    // the first 7 stays.
    if (m_sign > 0 ? cmp < 0 : cmp > 0) m_best = c;
  }
  void Deliver(RValue* out, const char* warning) const {
    // When no cell was visited, out is left exactly as the caller passed it.
    if (!m_best) return;
    if (m_mix) DebugConsole->Output("%s", warning);
    RValue_Assign(out, m_best);
  }

 private:
  int m_sign;
  const RValue* m_best = nullptr;
  bool m_mix = false;
};

constexpr const char* kMaxWarning =
    "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";

// Mean of the cells that are reals, or the sum of them.
class RealTotal {
 public:
  void operator()(int32_t, int32_t, const RValue* c) {
    // Other kinds add neither to the sum nor to the count: cells 2, "a" and 4 give a sum of 6 and
    // a mean of 3.
    if (c->kind != KIND_REAL) return;
    m_sum += c->val;
    ++m_count;
  }
  void Mean(RValue* out) const {
    RValue_Free(out);
    *out = RValue_Real(m_count > 0 ? m_sum / double(m_count) : 0.0);
  }
  void Sum(RValue* out) const {
    RValue_Free(out);
    *out = RValue_Real(m_sum);
  }

 private:
  double m_sum = 0;
  int64_t m_count = 0;
};

// The first cell equal to a value: exists 1 / 0, its x, or its y (-1 when none).
class ValueSearch {
 public:
  ValueSearch(int what, const RValue* v) : m_what(what), m_value(v) {}
  void operator()(int32_t x, int32_t y, const RValue* c) {
    // The walk cannot be stopped early, so once a match is found the remaining cells are passed
    // over here. With matches at (1, 0) and (0, 3), the second is reported, because column 0 is
    // walked first.
    if (m_found || DS_CompareValues(c, m_value, DS_Precision()) != 0) return;
    m_found = true;
    m_x = x;
    m_y = y;
  }
  void Deliver(RValue* out) const {
    double r;
    if (m_what == 0)
      r = m_found ? 1 : 0;
    else
      r = !m_found ? -1 : (m_what == 1 ? m_x : m_y);
    RValue_Free(out);
    *out = RValue_Real(r);
  }

 private:
  // 0 asks whether the value exists, 1 asks for its x, and anything else asks for its y.
  int m_what;
  const RValue* m_value;
  bool m_found = false;
  int32_t m_x = -1, m_y = -1;
};

}  // namespace

// The arguments point at row numbers, not cells; the values compared are those rows' entries in
// the sort column. A direction of -1 flips the sign and so reverses the order.
int DS_GridSortCompare(const void* i, const void* j) {
  const DsGridSortState& s = g_DsGridSort;
  return DS_CompareValues(s.grid->Cell(s.column, *static_cast<const int32_t*>(i)),
                          s.grid->Cell(s.column, *static_cast<const int32_t*>(j)), DS_Precision()) *
         s.direction;
}

// Zero sizes are valid. The product is taken in 64 bits, so two 32-bit sizes cannot overflow it
// before the limit is checked.
bool DS_GridSizeValid(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width * height <= DS_MAX_CELLS;
}

// Setting and adding can both store an object in the cell, yet no proxy is made here. The caller
// must already have ensured the proxy and opened the write scope, as ApplyAt, RegionOp, DiskOp and
// GridRegionOp do.
void DS_GridApplyOp(int32_t op, RValue* cell, const RValue* value) {
  const bool cs = IsString(cell), vs = IsString(value);
  switch (op) {
    case DS_GRIDOP_SET:
      RValue_Assign(cell, value);
      return;
    case DS_GRIDOP_ADD: {
      if (cs && vs) {
        // The text is joined in a separate buffer because a points at the cell's own string, which
        // SetString replaces. The result is cut to 1023 bytes plus the terminator.
        char joined[1024];
        const char* a = cell->GetString();
        const char* b = value->GetString();
        std::snprintf(joined, sizeof joined, "%s%s", a ? a : "", b ? b : "");
        cell->SetString(joined);
      } else if (cell->Kind() == KIND_OBJECT || value->Kind() == KIND_OBJECT || cs != vs) {
        // Values that cannot be added replace the cell instead: 3 plus "a" leaves "a", and an
        // object on either side leaves the new value.
        RValue_Assign(cell, value);
      } else {
        // The sum is finished before the cell is freed, since NumberOf still reads the old value.
        const double sum = NumberOf(cell) + NumberOf(value);
        RValue_Free(cell);
        *cell = RValue_Real(sum);
      }
      return;
    }
    case DS_GRIDOP_MULTIPLY: {
      // A string on either side leaves the cell unchanged.
      if (cs || vs) return;
      // A script run from here could alter the grid while cell still points into it, so such
      // values are left alone. DS_GridMultiply converts them beforehand and stores the product
      // with DS_GRIDOP_SET.
      if (StoredConversion_MayRunScript(cell) || StoredConversion_MayRunScript(value)) return;
      const double a = NumberOf(cell), b = NumberOf(value);
      RValue_Free(cell);
      *cell = RValue_Real(a * b);
      return;
    }
    default:
      return;
  }
}

// The coordinates are not checked against a grid here; DS_GridMultiply tests each visited cell
// with Contains.
DS_GridWalk DS_GridWalk::Cell(int32_t x, int32_t y) {
  DS_GridWalk w;
  w.m_x0 = w.m_x1 = x;
  w.m_y0 = w.m_y1 = y;
  return w;
}

DS_GridWalk DS_GridWalk::Rect(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  DS_GridWalk w;
  const Box b = RectBox(g, x1, y1, x2, y2);
  w.m_x0 = b.x0, w.m_x1 = b.x1, w.m_y0 = b.y0, w.m_y1 = b.y1;
  return w;
}

DS_GridWalk DS_GridWalk::Disk(const CDS_Grid* g, double cx, double cy, double r) {
  DS_GridWalk w;
  const Box b = DiskBox(g, cx, cy, r);
  w.m_x0 = b.x0, w.m_x1 = b.x1, w.m_y0 = b.y0, w.m_y1 = b.y1;
  // Next walks the bounding box and uses this flag to drop the cells that lie outside the circle.
  w.m_disk = true;
  w.m_cx = cx, w.m_cy = cy, w.m_r = r;
  return w;
}

DS_GridWalk DS_GridWalk::Region(const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                                int32_t dy) {
  DS_GridWalk w;
  const Box b = RectBox(source, x1, y1, x2, y2);
  w.m_x0 = b.x0, w.m_x1 = b.x1, w.m_y0 = b.y0, w.m_y1 = b.y1;
  // As GridRegionOp: away from the destination.
  w.m_xDown = dx > b.x0;
  w.m_yDown = dy > b.y0;
  // The offset is measured from the clipped corner, so the first source cell inside the grid lands
  // on dx, dy. It is kept in 64 bits because the difference of two 32-bit values may not fit in
  // 32.
  w.m_ox = int64_t(dx) - b.x0;
  w.m_oy = int64_t(dy) - b.y0;
  return w;
}

// Yields one target cell (x, y) with its source cell (sx, sy) per call, and false when the walk is
// done, leaving the outputs untouched. A 2 by 3 box gives three cells of one column, then three of
// the next. An empty box has a width or height of zero or less and ends at once.
bool DS_GridWalk::Next(int32_t* x, int32_t* y, int32_t* sx, int32_t* sy) {
  const int64_t width = int64_t(m_x1) - m_x0 + 1, height = int64_t(m_y1) - m_y0 + 1;
  if (width <= 0 || height <= 0) return false;
  while (m_i < width) {
    // The counters move on before any cell is rejected, so the continue statements below cannot
    // stay on the same cell.
    const int32_t j = m_j++;
    const int32_t i = m_i;
    if (m_j >= height) {
      m_j = 0;
      ++m_i;
    }
    const int32_t cx = m_xDown ? m_x1 - i : m_x0 + i, cy = m_yDown ? m_y1 - j : m_y0 + j;
    if (m_disk && !InDisk(cx, cy, m_cx, m_cy, m_r)) continue;
    const int64_t tx = cx + m_ox, ty = cy + m_oy;
    // A target that does not fit in 32 bits is skipped rather than wrapped into some other cell.
    if (tx < INT32_MIN || tx > INT32_MAX || ty < INT32_MIN || ty > INT32_MAX) continue;
    *sx = cx, *sy = cy;
    *x = int32_t(tx), *y = int32_t(ty);
    return true;
  }
  return false;
}

namespace {

// The number of one side of a multiply: a struct's from a counted copy,
// converted with nothing held.
double SideNumber(const RValue* v) {
  // Values that cannot run script are read directly and need no copy.
  if (!StoredConversion_MayRunScript(v)) return NumberOf(v);
  StoredReals copy;
  copy.Add(v);
  copy.Convert(StoredReals::AS_VALUE);
  return copy.Real(0);
}

// The grids of one step, found by id; false when either is gone.
bool FindGrids(int32_t id, int32_t sourceId, CDS_Grid** g, const CDS_Grid** source) {
  *g = DS_Find(g_DsTables.grids, id);
  *source = sourceId >= 0 ? DS_Find(g_DsTables.grids, sourceId) : nullptr;
  // A negative sourceId means the multiply uses a single value, so a null source is no failure
  // then.
  return *g && (sourceId < 0 || *source);
}

}  // namespace

void DS_GridMultiply(int32_t id, DS_GridWalk walk, const RValue* value, int32_t sourceId) {
  // First every product that needs a conversion, in visiting order, each
  // side converted from a counted copy with the grids let go and found again
  // after it; nothing is written until all are made, so a conversion that
  // throws leaves the grid as it was. Then the walk again: those products,
  // and every other cell multiplied as it stands then (no script runs).
  struct Product {
    int32_t x, y;
    double value;
  };
  std::vector<Product> converted;
  int32_t x = 0, y = 0, sx = 0, sy = 0;
  CDS_Grid* g = nullptr;
  const CDS_Grid* source = nullptr;
  // Captures by reference, so it tests the grids found last at the current position. A conversion
  // may have resized either grid, hence the repeated calls.
  auto inside = [&] { return g->Contains(x, y) && (!source || source->Contains(sx, sy)); };
  // The first pass runs on a copy of the walk, so the original is still at its start for the
  // second pass.
  for (DS_GridWalk first = walk; first.Next(&x, &y, &sx, &sy);) {
    // Looked up again for each cell, because a conversion in the previous step may have destroyed
    // a grid and left its pointer dangling.
    if (!FindGrids(id, sourceId, &g, &source)) return;
    if (!inside()) continue;
    const RValue* cell = g->Cell(x, y);
    const RValue* other = source ? source->Cell(sx, sy) : value;
    if (!StoredConversion_MayRunScript(cell) && !StoredConversion_MayRunScript(other)) continue;
    // Strings are never multiplied, so the other side's conversion is not run for them.
    if (IsString(cell) || IsString(other)) continue;
    // The cell's number, then the other side's read again after it.
    const double a = SideNumber(cell);
    // Leaving here, after a conversion that threw or removed a grid, drops the products gathered
    // so far before any is written.
    if (g_ScriptException.resuming || !FindGrids(id, sourceId, &g, &source)) return;
    if (!inside()) continue;
    const double b = SideNumber(source ? source->Cell(sx, sy) : value);
    if (g_ScriptException.resuming || !FindGrids(id, sourceId, &g, &source)) return;
    if (!inside()) continue;
    converted.push_back({x, y, a * b});
  }
  if (!FindGrids(id, sourceId, &g, &source)) return;
  size_t next = 0;
  while (walk.Next(&x, &y, &sx, &sy)) {
    if (!inside()) continue;
    if (next < converted.size() && converted[next].x == x && converted[next].y == y) {
      const RValue product = RValue_Real(converted[next++].value);
      g->ApplyAt(DS_GRIDOP_SET, x, y, &product);
    } else {
      g->ApplyAt(DS_GRIDOP_MULTIPLY, x, y, source ? source->Cell(sx, sy) : value);
    }
  }
}

CDS_Grid::CDS_Grid(int32_t width, int32_t height) { Alloc(width, height); }

CDS_Grid::~CDS_Grid() {
  // Releases the cells and their block first; the proxy is then detached so that the collector no
  // longer reaches into this grid.
  Alloc(0, 0);
  DS_GCProxy::Release(&m_proxy);
}

// Discards the old contents and leaves every cell a real 0. The size is zeroed before anything can
// fail, so a failed allocation leaves a 0 x 0 grid that no walk enters.
void CDS_Grid::Alloc(int32_t width, int32_t height) {
  DS_ReleaseCells(m_cells, 0, m_width * m_height);
  m_width = m_height = 0;
  if (width <= 0 || height <= 0 || !DS_GridSizeValid(width, height)) {
    KX_FREE(m_cells);
    m_cells = nullptr;
    // A grid without cells keeps the size it was given (5 x 0 reads width
    // 5); every walk of it finds no row to visit.
    if (DS_GridSizeValid(width, height)) {
      m_width = width;
      m_height = height;
    }
    return;
  }
  const size_t n = size_t(width) * size_t(height);
  auto* cells = static_cast<RValue*>(KX_REALLOC(m_cells, sizeof(RValue) * n));
  if (!cells) return;
  m_cells = cells;
  // The new block is raw memory, and later stores free a cell's old value first, so every cell
  // needs a valid value now.
  for (size_t i = 0; i < n; ++i) m_cells[i] = RValue_Real(0);
  m_width = width;
  m_height = height;
}

void CDS_Grid::Resize(int32_t width, int32_t height) {
  RValue* old = m_cells;
  const int32_t ow = m_width, oh = m_height;
  // Detaching the block makes Alloc start a new one instead of releasing the cells that are about
  // to be copied.
  m_cells = nullptr;
  m_width = m_height = 0;
  Alloc(width, height);
  // Uses the size Alloc really set, so nothing is copied after a failure. Going from 3 x 2 to 2 x
  // 4 keeps the 2 x 2 overlap, and cell (1, 1) is read from old[1 + 1 * 3], index 4, using the old
  // width.
  const int32_t w = std::min(m_width, ow), h = std::min(m_height, oh);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) Set(x, y, &old[x + y * ow]);
  // Set stored copies, so the old cells still hold their own values and must be released,
  // including those outside the overlap.
  DS_ReleaseCells(old, 0, ow * oh);
  KX_FREE(old);
}

void CDS_Grid::Set(int32_t x, int32_t y, const RValue* v) { DS_StoreCell(&m_proxy, DS_GCPROXY_GRID, this, Cell(x, y), v); }

void CDS_Grid::Clear(const RValue* v) {
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_GRID, this, v);
  // One scope covers the whole loop, since every cell receives the same value and has the same
  // holder.
  DSWriteScope target(m_proxy);
  const int32_t n = m_width * m_height;
  for (int32_t i = 0; i < n; ++i) RValue_Assign(&m_cells[i], v);
}

void CDS_Grid::Assign(const CDS_Grid* source) {
  // Without this test Alloc would release the very cells that are to be copied.
  if (source == this) return;
  Alloc(source->m_width, source->m_height);
  // The source having a proxy stands for "may hold collectable values", which avoids checking each
  // cell before the copy.
  if (source->m_proxy && !m_proxy) m_proxy = new DS_GCProxy(DS_GCPROXY_GRID, this);
  DSWriteScope target(m_proxy);
  const int32_t n = m_width * m_height;
  for (int32_t i = 0; i < n; ++i) RValue_Assign(&m_cells[i], &source->m_cells[i]);
}

// index serves only the message; the grid written is this one.
void CDS_Grid::CellOp(int32_t index, int32_t op, int32_t x, int32_t y, const RValue* v) {
  if (!Contains(x, y)) {
    DebugConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y, m_width,
                         m_height);
    return;
  }
  ApplyAt(op, x, y, v);
}

// x and y must already be known to lie inside the grid, as no bounds are checked here.
void CDS_Grid::ApplyAt(int32_t op, int32_t x, int32_t y, const RValue* v) {
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_GRID, this, v);
  DSWriteScope target(m_proxy);
  DS_GridApplyOp(op, Cell(x, y), v);
}

void CDS_Grid::RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v) {
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_GRID, this, v);
  DSWriteScope target(m_proxy);
  ForRect(this, x1, y1, x2, y2, [op, v](int32_t, int32_t, RValue* c) { DS_GridApplyOp(op, c, v); });
}

void CDS_Grid::DiskOp(int32_t op, double cx, double cy, double r, const RValue* v) {
  DS_EnsureProxy(&m_proxy, DS_GCPROXY_GRID, this, v);
  DSWriteScope target(m_proxy);
  ForDisk(this, cx, cy, r, [op, v](int32_t, int32_t, RValue* c) { DS_GridApplyOp(op, c, v); });
}

void CDS_Grid::GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t dx, int32_t dy) {
  const Box b = RectBox(source, x1, y1, x2, y2);
  // An empty source region returns before a proxy is made for nothing.
  if (b.Empty()) return;
  if (source->m_proxy && !m_proxy) m_proxy = new DS_GCProxy(DS_GCPROXY_GRID, this);
  DSWriteScope target(m_proxy);
  // Visiting away from the destination reads every overlapping cell of one
  // grid before it is written.
  const int64_t ox = int64_t(dx) - b.x0, oy = int64_t(dy) - b.y0;
  // Copying columns 0 to 2 of a grid onto itself at dx = 1 writes column 3 first, then 2, then 1.
  // In rising order column 1 would be overwritten by column 0 before being read.
  const bool xDown = dx > b.x0, yDown = dy > b.y0;
  for (int32_t i = 0; i <= b.x1 - b.x0; ++i) {
    const int32_t x = xDown ? b.x1 - i : b.x0 + i;
    for (int32_t j = 0; j <= b.y1 - b.y0; ++j) {
      const int32_t y = yDown ? b.y1 - j : b.y0 + j;
      const int64_t tx = x + ox, ty = y + oy;
      // Each target is tested on its own, so a region hanging over the edge is still copied where
      // it fits.
      if (Contains(tx, ty)) DS_GridApplyOp(op, Cell(int32_t(tx), int32_t(ty)), source->Cell(x, y));
    }
  }
}

void CDS_Grid::RegionMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  Extreme e(1);
  ForRect(this, x1, y1, x2, y2, e);
  e.Deliver(out, kMaxWarning);
}

void CDS_Grid::RegionMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  Extreme e(-1);
  ForRect(this, x1, y1, x2, y2, e);
  e.Deliver(out, "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
}

void CDS_Grid::DiskMax(RValue* out, double cx, double cy, double r) const {
  Extreme e(1);
  ForDisk(this, cx, cy, r, e);
  e.Deliver(out, kMaxWarning);
}

void CDS_Grid::DiskMin(RValue* out, double cx, double cy, double r) const {
  Extreme e(-1);
  ForDisk(this, cx, cy, r, e);
  e.Deliver(out, "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
}

void CDS_Grid::RegionMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  RealTotal t;
  ForRect(this, x1, y1, x2, y2, t);
  t.Mean(out);
}

void CDS_Grid::DiskMean(RValue* out, double cx, double cy, double r) const {
  RealTotal t;
  ForDisk(this, cx, cy, r, t);
  t.Mean(out);
}

// Counts real cells only, unlike RegionSum, which converts the other kinds through KXGetReal.
void CDS_Grid::DiskSum(RValue* out, double cx, double cy, double r) const {
  RealTotal t;
  ForDisk(this, cx, cy, r, t);
  t.Sum(out);
}

void CDS_Grid::RegionSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  RValue_Free(out);
  *out = RValue_Real(0);
  double sum = 0;
  // Read as argument 1 of the running built-in: its error names that built-in.
  // A struct's number comes from its valueOf, which may change or destroy
  // this grid: structs are held and converted after the walk.
  std::vector<std::unique_ptr<HeldValue>> objects;
  ForRect(this, x1, y1, x2, y2, [&sum, &objects](int32_t, int32_t, RValue* c) {
    if (c->Kind() == KIND_OBJECT)
      objects.push_back(std::make_unique<HeldValue>(c));
    else
      sum += KXGetReal(c, 0);
  });
  const StoredConversionScope copies;
  // Structs are added after all other cells, in the order they were visited. Only the held values
  // are read here, so the grid itself is no longer needed.
  for (const std::unique_ptr<HeldValue>& o : objects) sum += KXGetReal(&o->v, 0);
  RValue_Free(out);
  *out = RValue_Real(sum);
}

void CDS_Grid::RegionValue(RValue* out, int what, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           const RValue* v) const {
  ValueSearch s(what, v);
  ForRect(this, x1, y1, x2, y2, s);
  s.Deliver(out);
}

void CDS_Grid::DiskValue(RValue* out, int what, double cx, double cy, double r, const RValue* v) const {
  ValueSearch s(what, v);
  ForDisk(this, cx, cy, r, s);
  s.Deliver(out);
}

// Orders whole rows by their value in one column. Only row numbers are sorted: with 30, 10, 20 in
// the column and direction 1, rows becomes 1, 2, 0, so row 0 receives old row 1. Rows that compare
// equal may end in either order, as qsort is not stable.
void CDS_Grid::Sort(int32_t column, int32_t direction) {
  if (column < 0 || column >= m_width || m_height < 2) return;
  std::vector<int32_t> rows(static_cast<size_t>(m_height));
  for (int32_t r = 0; r < m_height; ++r) rows[size_t(r)] = r;
  g_DsGridSort = DsGridSortState{this, column, direction};
  std::qsort(rows.data(), rows.size(), sizeof(int32_t), DS_GridSortCompare);
  const size_t rowBytes = sizeof(RValue) * size_t(m_width);
  // Rows are moved as raw bytes with no copy or free. This is sound because rows is a permutation:
  // each value ends up in the grid exactly once, so the grid owns the same values as before.
  std::vector<uint8_t> scratch(rowBytes * size_t(m_height));
  std::memcpy(scratch.data(), static_cast<const void*>(m_cells), scratch.size());
  for (int32_t r = 0; r < m_height; ++r) {
    const int32_t s = rows[size_t(r)];
    if (s != r)
      std::memcpy(static_cast<void*>(Cell(0, r)), scratch.data() + rowBytes * size_t(s), rowBytes);
  }
}

void CDS_Grid::Shuffle() {
  if (m_width <= 0 || m_height <= 0) return;
  // Eight exchanges are tried per cell, so a 3 x 2 grid makes 48 rounds; the count is kept in 64
  // bits.
  const int64_t rounds = int64_t(m_width) * m_height * 8;
  for (int64_t n = 0; n < rounds; ++n) {
    const int32_t x1 = Random_Int(m_width), x2 = Random_Int(m_width);
    const int32_t y1 = Random_Int(m_height), y2 = Random_Int(m_height);
    if (x1 == x2 && y1 == y2) continue;
    RValue held;
    // The copy keeps the first cell's value alive, because the next Set frees that cell before the
    // value reaches its new place.
    RValue_Copy(&held, Cell(x1, y1));
    Set(x1, y1, Cell(x2, y2));
    Set(x2, y2, &held);
    RValue_Free(&held);
  }
}

// Called from DS_GCProxy::Mark for a proxy of kind DS_GCPROXY_GRID. It passes on every cell,
// whatever its kind.
void CDS_Grid::PushMarks() const {
  const int32_t n = m_width * m_height;
  for (int32_t i = 0; i < n; ++i) GC_PushRValueMarkList(&m_cells[i]);
}

void CDS_Grid::Swap(CDS_Grid& other) {
  std::swap(m_cells, other.m_cells);
  std::swap(m_width, other.m_width);
  std::swap(m_height, other.m_height);
  // The proxies must change places along with the cells, so that each one marks the grid that now
  // holds its values.
  DS_GCProxy::Swap(&m_proxy, this, &other.m_proxy, &other);
}
