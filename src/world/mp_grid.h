// Motion-planning grids: cells laid over the room, each free (0) or
// forbidden (-1), and a breadth-first search for the shortest path in cells
// between two points, written into a path.
//
// A grid is column by column: the cell in column h and row v is element
// h x vertical cells + v. During a search the cells it reaches hold their
// distance from the start plus 1; they are all 0 again before it returns.
// Grid ids are slots of the grid table; a destroyed grid's id is reused.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

// The most cells one grid may hold: a script asking for more gets an error.
constexpr int64_t kMPGridMaxCells = int64_t(1) << 24;

class CGrid {
 public:
  // All cells free; MPGrid_Create checks the size first.
  CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
  virtual ~CGrid();
  CGrid(const CGrid&) = delete;
  CGrid& operator=(const CGrid&) = delete;

  bool Contains(int32_t h, int32_t v) const { return h >= 0 && h < m_hcells && v >= 0 && v < m_vcells; }
  int32_t& Cell(int32_t h, int32_t v) { return m_cells[int64_t(h) * m_vcells + v]; }
  // The cell range of a rectangle in room units, clamped to the grid; false
  // when it is empty.
  bool CellRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* h1, int32_t* v1, int32_t* h2,
                 int32_t* v2) const;
  void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
  void AddInstance(CInstance* inst, bool precise);
  bool FindPath(CPath* path, int32_t sx, int32_t sy, int32_t gx, int32_t gy, bool diagonal);
  void Draw();

  int32_t m_left, m_top;
  int32_t m_cellWidth, m_cellHeight;
  int32_t m_hcells, m_vcells;
  int32_t* m_cells = nullptr;
  int32_t m_cellCount = 0;

 private:
  // The column and row of a room position, false outside the grid.
  bool CellOf(int32_t x, int32_t y, int32_t* h, int32_t* v) const;
  // Every reached cell back to 0.
  void ClearMarks();
};

// mp_grid_create: a new grid id, -1 (after a script error) for a size of
// zero or less, cells not above 0 in size, or more than kMPGridMaxCells.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight);
// The operations below do nothing (or answer false or -1) for an id without
// a grid.
void MPGrid_Destroy(int32_t id);
void MPGrid_ClearAll(int32_t id);
void MPGrid_AddCell(int32_t id, int32_t h, int32_t v);
void MPGrid_ClearCell(int32_t id, int32_t h, int32_t v);
// The cell's value; -1 outside the grid or without a grid.
int32_t MPGrid_GetCell(int32_t id, int32_t h, int32_t v);
void MPGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MPGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Forbids the cells under the instance.
void MPGrid_AddInstance(int32_t id, CInstance* inst, bool precise);
// The shortest path in cells from the start to the goal, written into the
// path; false (path untouched) when either point is outside the grid or on a
// forbidden cell, or the goal cannot be reached.
bool MPGrid_Path(int32_t id, CPath* path, int32_t sx, int32_t sy, int32_t gx, int32_t gy, bool diagonal);
void MPGrid_Draw(int32_t id);
// Copies the cell values into the ds_grid (script errors for a missing grid
// or one of another size).
void MPGrid_ToDsGrid(int32_t id, int32_t dsGrid);
// The grid of an id, null for none.
CGrid* MPGrid_Get(int32_t id);
// The number of grids.
int32_t MPGrid_Count();
// Deletes every grid and frees the table.
void MPGrid_FreeAll();
