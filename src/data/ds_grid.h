// CDS_Grid: the two-dimensional array of script values behind a ds_grid
// index. Cell (x, y) is cells[x + y * width], stored inline in row order;
// fresh cells hold real 0. Rectangles are two corners in any order and are
// clipped to the grid; disks are a centre and a radius in doubles, a cell
// belonging when its integer coordinates lie within the radius. Rectangles
// and disks are visited with x ascending in the outer loop and y ascending
// in the inner loop.
//
// Sizes are never negative and width x height stays within DS_MAX_CELLS:
// the built-ins and the text reader refuse anything else before a grid is
// made or resized.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "value/rvalue.h"

class DS_GCProxy;

// Cell operations.
enum DsGridOp : int32_t { DS_GRIDOP_SET = 1, DS_GRIDOP_ADD = 2, DS_GRIDOP_MULTIPLY = 3 };

// True when width and height are not negative and their product fits.
bool DS_GridSizeValid(int64_t width, int64_t height);

// The operation on one cell: set; add (two strings concatenate, at most 1023
// bytes; an object, or one string against a number, sets; numbers add);
// multiply (nothing when either side is a string; numbers multiply; a side
// holding an object is left to DS_GridMultiply, which converts it from a
// copy, and here the cell stays as it is). A side without a number raises
// RValue_ToReal's error. Other ops do nothing.
void DS_GridApplyOp(int32_t op, RValue* cell, const RValue* value);



// The comparison of the row sort: cells of the sort column of rows *i and
// *j times the direction.
int DS_GridSortCompare(const void* i, const void* j);

class CDS_Grid {
 public:
  CDS_Grid(int32_t width, int32_t height);
  ~CDS_Grid();
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;

  // Frees every cell; then width x height fresh cells (or no storage when
  // either size is 0).
  void Alloc(int32_t width, int32_t height);
  // New size keeping the cells that exist in both sizes.
  void Resize(int32_t width, int32_t height);
  // Stores a copy in a cell; no bounds test (callers test).
  void Set(int32_t x, int32_t y, const RValue* v);
  RValue* Cell(int32_t x, int32_t y) const { return &m_cells[x + y * m_width]; }
  bool Contains(int64_t x, int64_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
  // Every cell a copy of the value.
  void Clear(const RValue* v);
  void Assign(const CDS_Grid* source);

  // The operation on one cell after a bounds test; a cell outside writes
  // "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n" (grid
  // index first) to the debug console. A multiply meeting a struct cell
  // leaves it (DS_GridMultiply converts them).
  void CellOp(int32_t index, int32_t op, int32_t x, int32_t y, const RValue* v);
  void RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v);
  void DiskOp(int32_t op, double cx, double cy, double r, const RValue* v);
  // The operation from each cell of the source's rectangle onto this grid,
  // its top-left corner landing on (dx, dy); cells landing outside are
  // skipped. Overlapping regions of one grid read every cell before writing it.
  void GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                    int32_t dy);
  // The operation on cell (x, y), inside the grid.
  void ApplyAt(int32_t op, int32_t x, int32_t y, const RValue* v);

  // Statistics; out is left as it is when the region holds no cell (max,
  // min), starts at 0 (mean, sum) or 0 / -1 (value searches).
  void RegionMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  void RegionMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  void DiskMax(RValue* out, double cx, double cy, double r) const;
  void DiskMin(RValue* out, double cx, double cy, double r) const;
  void RegionMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  void DiskMean(RValue* out, double cx, double cy, double r) const;
  void DiskSum(RValue* out, double cx, double cy, double r) const;
  // Every cell read as a number the way a built-in reads its first argument.
  void RegionSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  // what: 0 exists (1 / 0), 1 the x, 2 the y of the first equal cell (-1).
  void RegionValue(RValue* out, int what, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v) const;
  void DiskValue(RValue* out, int what, double cx, double cy, double r, const RValue* v) const;

  // Reorders whole rows by the cells of one column (+1 ascending, -1
  // descending); a column outside the grid changes nothing.
  void Sort(int32_t column, int32_t direction);
  void Shuffle();

  void WriteText(char** out) const;
  [[nodiscard]] bool ReadText(const char* text, bool legacy);

  void PushMarks() const;
  void Swap(CDS_Grid& other);

  RValue* m_cells = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  DS_GCProxy* m_proxy = nullptr;
};

// The cells a multiply visits, in visiting order: target cell (x, y) of the
// grid and, for a grid region, source cell (sx, sy). Fixed when it is made
// from the grids' sizes then, as the walk of the other operations is.
class DS_GridWalk {
 public:
  static DS_GridWalk Cell(int32_t x, int32_t y);
  static DS_GridWalk Rect(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  static DS_GridWalk Disk(const CDS_Grid* g, double cx, double cy, double r);
  static DS_GridWalk Region(const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                            int32_t dy);
  // The next cell; false after the last.
  bool Next(int32_t* x, int32_t* y, int32_t* sx, int32_t* sy);

 private:
  int32_t m_x0 = 0, m_x1 = -1, m_y0 = 0, m_y1 = -1;
  int32_t m_i = 0, m_j = 0;  // the steps taken along x (outer) and y (inner)
  bool m_xDown = false, m_yDown = false;
  int64_t m_ox = 0, m_oy = 0;  // source to target
  bool m_disk = false;
  double m_cx = 0, m_cy = 0, m_r = 0;
};

// The multiply of grid `id`'s cells along the walk by `value` (a number:
// the call converts a struct value), or, with `sourceId` (0 or more), by the
// walk's cells of that grid. Each cell is multiplied in turn, as the walk
// visits it: a side holding a struct is converted from a counted copy with
// the grids let go (the cell's side first, then the other), and the grids
// are found again by id before the cell is written. So a conversion sees
// the cells before it already multiplied, a cell it wrote is read as it is
// when the walk reaches it, a cell now outside its grid is skipped, and a
// destroyed grid ends the walk.
void DS_GridMultiply(int32_t id, DS_GridWalk walk, const RValue* value, int32_t sourceId = -1);
