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
#include "value/stored_conversion.h"

class DS_GCProxy;

// Cell operations.
enum DsGridOp : int32_t { DS_GRIDOP_SET = 1, DS_GRIDOP_ADD = 2, DS_GRIDOP_MULTIPLY = 3 };

// True when width and height are not negative and their product fits.
bool DS_GridSizeValid(int64_t width, int64_t height);

// The numbers of the struct cells a multiply reads, converted from counted
// copies before the grid is walked: a struct's valueOf may resize or
// destroy the grid, so the built-in lets it go and finds it again after.
class DS_GridNumbers {
 public:
  // Copies an object cell (nothing for other values).
  void Add(const RValue* cell);
  void Convert();
  // The number of an object converted here; false for any other.
  bool Find(const RValue* v, double* out) const;

 private:
  StoredReals m_reals;
  std::vector<std::pair<const void*, size_t>> m_objects;  // sorted after Convert
};

// The operation on one cell: set; add (two strings concatenate, at most 1023
// bytes; an object, or one string against a number, sets; numbers add);
// multiply (nothing when either side is a string; numbers multiply; an
// object's number is the one `numbers` converted, and a cell or value
// holding an object it did not convert is left as it is). A side without a
// number raises RValue_ToReal's error. Other ops do nothing.
void DS_GridApplyOp(int32_t op, RValue* cell, const RValue* value, const DS_GridNumbers* numbers = nullptr);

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
  // index first) to the debug console.
  // The value of a multiply is a number (a struct value is converted by the
  // call first); `numbers` holds the struct cells' numbers (the Collect
  // forms below, run first).
  void CellOp(int32_t index, int32_t op, int32_t x, int32_t y, const RValue* v, const DS_GridNumbers* numbers = nullptr);
  void RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v,
                const DS_GridNumbers* numbers = nullptr);
  void DiskOp(int32_t op, double cx, double cy, double r, const RValue* v, const DS_GridNumbers* numbers = nullptr);
  // The operation from each cell of the source's rectangle onto this grid,
  // its top-left corner landing on (dx, dy); cells landing outside are
  // skipped. Overlapping regions of one grid read every cell before writing it.
  void GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                    int32_t dy, const DS_GridNumbers* numbers = nullptr);
  // Copies of the object cells each operation above reads (the cells of a
  // grid region: this grid's cells that are written and the source's).
  void CollectCell(int32_t x, int32_t y, DS_GridNumbers* numbers) const;
  void CollectRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, DS_GridNumbers* numbers) const;
  void CollectDisk(double cx, double cy, double r, DS_GridNumbers* numbers) const;
  void CollectGridRegion(const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
                         int32_t dy, DS_GridNumbers* numbers) const;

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
  bool ReadText(const char* text, bool legacy);

  void PushMarks() const;
  void Swap(CDS_Grid& other);

  RValue* m_cells = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  DS_GCProxy* m_proxy = nullptr;
};
