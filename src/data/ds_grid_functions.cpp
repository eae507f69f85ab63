// The ds_grid built-ins. Cells outside a grid are console lines, never
// script errors; regions, disks and grid regions clip silently. Sizes from
// scripts are checked: a negative or too large grid is a script error.
#include "base/console.h"
#include "data/ds_functions.h"
#include "data/ds_grid.h"
#include "data/ds_tables.h"
#include "value/arg_readers.h"
#include "value/script_error.h"

namespace {

// Reads argument i as a grid id and looks it up. Callers test the pointer, and where it is null
// they return with the result cell as it was.
CDS_Grid* GridArg(RValue* args, int i) { return DS_Find(g_DsTables.grids, KXGetInt32Sat(args, i)); }

// A size a script gave: not negative, within the cell limit.
bool SizeAllowed(int32_t width, int32_t height) {
  // A size of 0 passes: [0,5] is accepted and gives a grid without storage, while [-1,5] is
  // refused.
  if (DS_GridSizeValid(width, height)) return true;
  // Callers must stop on false, so that a refused size reaches neither DS_GridCreate nor Resize.
  VM_Error("Invalid grid size [%d,%d]", width, height);
  return false;
}

// The grid must not be null, since its size goes into the line. Writing cell (5,0) of grid 2,
// sized 5 by 3, gives "Grid 2, index out of bounds writing [5,0] - size is [5,3]".
void OutOfBounds(const char* what, int32_t id, int32_t x, int32_t y, const CDS_Grid* g) {
  DebugConsole->Output("Grid %d, index out of bounds %s [%d,%d] - size is [%d,%d]\n", id, what, x, y, g->m_width,
                       g->m_height);
}

// The grid and cell of (id, x, y) for a checked store; null after the grid
// message or the writing line.
CDS_Grid* CellForWrite(RValue* args, int32_t* x, int32_t* y) {
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_Grid* g = DS_Find(g_DsTables.grids, id);
  // The coordinates are still unset here, so callers may use x and y only after a non-null return.
  if (!g) return nullptr;
  *x = KXGetInt32Sat(args, 1);
  *y = KXGetInt32Sat(args, 2);
  if (g->Contains(*x, *y)) return g;
  OutOfBounds("writing", id, *x, *y, g);
  return nullptr;
}

// The operations read every argument first; a multiply's value as a number
// (a struct converted by the call). A multiply goes cell by cell in visiting
// order, converting the struct cells it meets from copies with the grid let
// go, and finding the grid again (DS_GridMultiply).
const RValue* OpValue(RValue* args, int i, int32_t op, RValue* number) {
  // Everything but a multiply by a struct is passed on as the argument itself, so set and add
  // still see strings and objects. The converted number lives in the caller's variable, which must
  // outlast the returned pointer.
  if (op != DS_GRIDOP_MULTIPLY || args[i].Kind() != KIND_OBJECT || !args[i].pObj) return &args[i];
  *number = RValue_Real(RValue_ToReal(&args[i]));
  return number;
}

// Arguments are read and a struct value converted before the grid is looked up. A conversion may
// change the grid table, so a pointer taken earlier could be stale by the time the cell is
// written.
void CellOp(RValue* args, int32_t op) {
  const int32_t id = KXGetInt32Sat(args, 0), x = KXGetInt32Sat(args, 1), y = KXGetInt32Sat(args, 2);
  RValue number;
  const RValue* v = OpValue(args, 3, op, &number);
  CDS_Grid* g = DS_Find(g_DsTables.grids, id);
  if (!g) return;
  // A multiply outside the grid, say at x = -1, takes the other branch on purpose:
  // CDS_Grid::CellOp prints the writing line, where a walk would skip the cell silently.
  if (op == DS_GRIDOP_MULTIPLY && g->Contains(x, y))
    DS_GridMultiply(id, DS_GridWalk::Cell(x, y), v);
  else
    g->CellOp(id, op, x, y, v);
}

void RegionOp(RValue* args, int32_t op) {
  const int32_t id = KXGetInt32Sat(args, 0);
  // This first lookup only ends the call early, before the remaining arguments are read or
  // converted; its pointer is not kept.
  if (!DS_Find(g_DsTables.grids, id)) return;
  const int32_t x1 = KXGetInt32Sat(args, 1), y1 = KXGetInt32Sat(args, 2), x2 = KXGetInt32Sat(args, 3), y2 = KXGetInt32Sat(args, 4);
  RValue number;
  const RValue* v = OpValue(args, 5, op, &number);
  // Looked up again because converting the value may have destroyed or replaced the grid.
  CDS_Grid* g = DS_Find(g_DsTables.grids, id);
  if (!g) return;
  // The walk is clipped to the size the grid has now. The multiply gets the id rather than the
  // pointer, so it can find the grid again after each conversion.
  if (op == DS_GRIDOP_MULTIPLY)
    DS_GridMultiply(id, DS_GridWalk::Rect(g, x1, y1, x2, y2), v);
  else
    g->RegionOp(op, x1, y1, x2, y2, v);
}

// Same two lookups as RegionOp, but centre and radius stay doubles. A disk at (1.5, 1.5) with
// radius 1 takes the four cells (1,1), (1,2), (2,1) and (2,2), each about 0.71 away; (0,1) is
// about 1.58 away and stays out.
void DiskOp(RValue* args, int32_t op) {
  const int32_t id = KXGetInt32Sat(args, 0);
  if (!DS_Find(g_DsTables.grids, id)) return;
  const double cx = KXGetReal(args, 1), cy = KXGetReal(args, 2), r = KXGetReal(args, 3);
  RValue number;
  const RValue* v = OpValue(args, 4, op, &number);
  CDS_Grid* g = DS_Find(g_DsTables.grids, id);
  if (!g) return;
  if (op == DS_GRIDOP_MULTIPLY)
    DS_GridMultiply(id, DS_GridWalk::Disk(g, cx, cy, r), v);
  else
    g->DiskOp(op, cx, cy, r, v);
}

void GridRegionOp(RValue* args, int32_t op) {
  const int32_t id = KXGetInt32Sat(args, 0);
  if (!DS_Find(g_DsTables.grids, id)) return;
  const int32_t sourceId = KXGetInt32Sat(args, 1);
  if (!DS_Find(g_DsTables.grids, sourceId)) return;
  // Four source corners, then the landing cell. With 1, 1, 2, 2, 4, 0 source cell (1,1) lands on
  // (4,0) and (2,2) on (5,1).
  int32_t n[6];
  for (int i = 0; i < 6; ++i) n[i] = KXGetInt32Sat(args, 2 + i);
  // Both pointers are taken after the last argument is read. The two ids may name the same grid.
  CDS_Grid* g = DS_Find(g_DsTables.grids, id);
  const CDS_Grid* source = DS_Find(g_DsTables.grids, sourceId);
  if (!g || !source) return;
  // No value is passed: with a source id given, each factor comes from the source cell the walk
  // pairs with the target.
  if (op == DS_GRIDOP_MULTIPLY)
    DS_GridMultiply(id, DS_GridWalk::Region(source, n[0], n[1], n[2], n[3], n[4], n[5]), nullptr, sourceId);
  else
    g->GridRegionOp(op, source, n[0], n[1], n[2], n[3], n[4], n[5]);
}

// The rectangle statistics (id, x1, y1, x2, y2).
template <typename Op>
void Region(RValue* result, RValue* args, Op op) {
  // The operation is a pointer to a CDS_Grid member, so max, min, mean and sum share this argument
  // reading. Clipping is left to the member.
  if (CDS_Grid* g = GridArg(args, 0))
    (g->*op)(result, KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2), KXGetInt32Sat(args, 3), KXGetInt32Sat(args, 4));
}

// The disk statistics (id, cx, cy, r).
template <typename Op>
void Disk(RValue* result, RValue* args, Op op) {
  if (CDS_Grid* g = GridArg(args, 0)) (g->*op)(result, KXGetReal(args, 1), KXGetReal(args, 2), KXGetReal(args, 3));
}

// The number chooses the answer: 0 whether the value occurs, 1 its x, 2 its y. The value sought is
// passed on unconverted, so strings can be searched for too.
void RegionValue(RValue* result, RValue* args, int what) {
  if (CDS_Grid* g = GridArg(args, 0))
    g->RegionValue(result, what, KXGetInt32Sat(args, 1), KXGetInt32Sat(args, 2), KXGetInt32Sat(args, 3), KXGetInt32Sat(args, 4),
                   &args[5]);
}

// The value sought is argument 4 here, one earlier than for a rectangle, because a disk takes
// three numbers instead of four.
void DiskValue(RValue* result, RValue* args, int what) {
  if (CDS_Grid* g = GridArg(args, 0))
    g->DiskValue(result, what, KXGetReal(args, 1), KXGetReal(args, 2), KXGetReal(args, 3), &args[4]);
}

}  // namespace

DS_BUILTIN(F_DsGridCreate) {
  const int32_t width = KXGetInt32Sat(args, 0), height = KXGetInt32Sat(args, 1);
  // On a refused size the result is left unwritten and no grid is made.
  if (!SizeAllowed(width, height)) return;
  DS_SetResultReal(result, DS_GridCreate(width, height));
}

DS_BUILTIN(F_DsGridDestroy) { DS_Destroy(g_DsTables.grids, KXGetInt32Sat(args, 0), true); }

DS_BUILTIN(F_DsGridWidth) {
  if (CDS_Grid* g = GridArg(args, 0)) DS_SetResultReal(result, g->m_width);
}

DS_BUILTIN(F_DsGridHeight) {
  if (CDS_Grid* g = GridArg(args, 0)) DS_SetResultReal(result, g->m_height);
}

DS_BUILTIN(F_DsGridResize) {
  CDS_Grid* g = GridArg(args, 0);
  if (!g) return;
  const int32_t width = KXGetInt32Sat(args, 1), height = KXGetInt32Sat(args, 2);
  // Going from 4 by 4 to 2 by 6 keeps the 8 cells with x below 2 and y below 4.
  if (SizeAllowed(width, height)) g->Resize(width, height);
}

DS_BUILTIN(F_DsGridClear) {
  if (CDS_Grid* g = GridArg(args, 0)) g->Clear(&args[1]);
}

DS_BUILTIN(F_DsGridCopy) {
  CDS_Grid* g = GridArg(args, 0);
  // The source id is looked up only once the target is found.
  CDS_Grid* source = g ? GridArg(args, 1) : nullptr;
  if (source) g->Assign(source);
}

DS_BUILTIN(F_DsGridGet) {
  const int32_t id = KXGetInt32Sat(args, 0);
  CDS_Grid* g = DS_Find(g_DsTables.grids, id);
  if (!g) return;
  const int32_t x = KXGetInt32Sat(args, 1), y = KXGetInt32Sat(args, 2);
  // Must come before Cell, which does no test of its own: on a grid 5 wide, (5,0) would index the
  // same storage as (0,1).
  if (!g->Contains(x, y)) {
    OutOfBounds("reading", id, x, y, g);
    // An outside cell answers undefined, whereas an unknown grid returned above with the result
    // untouched.
    DS_SetResultUndefined(result);
    return;
  }
  RValue_Assign(result, g->Cell(x, y));
}

DS_BUILTIN(F_DsGridSet) {
  int32_t x, y;
  if (CDS_Grid* g = CellForWrite(args, &x, &y)) g->Set(x, y, &args[3]);
}

DS_BUILTIN(F_DsGridSetPre) {
  int32_t x, y;
  CDS_Grid* g = CellForWrite(args, &x, &y);
  if (!g) return;
  g->Set(x, y, &args[3]);
  // Read back after the store, so the script receives the new content of the cell.
  RValue_Assign(result, g->Cell(x, y));
}

DS_BUILTIN(F_DsGridSetPost) {
  int32_t x, y;
  CDS_Grid* g = CellForWrite(args, &x, &y);
  if (!g) return;
  // The old content must be copied out before Set overwrites it; swapping these two lines would
  // answer the new value, as F_DsGridSetPre does.
  RValue_Assign(result, g->Cell(x, y));
  g->Set(x, y, &args[3]);
}

DS_BUILTIN(F_DsGridGetUnchecked) {
  CDS_Grid* g = g_DsTables.grids.At(KXGetInt32Sat(args, 0));
  const int32_t x = KXGetInt32Sat(args, 1), y = KXGetInt32Sat(args, 2);
  // The bounds are still tested, but an outside cell prints no line here, and an unknown grid
  // answers undefined as well, unlike in F_DsGridGet.
  if (g && g->Contains(x, y))
    RValue_Assign(result, g->Cell(x, y));
  else
    DS_SetResultUndefined(result);
}

DS_BUILTIN(F_DsGridSetUnchecked) {
  CDS_Grid* g = g_DsTables.grids.At(KXGetInt32Sat(args, 0));
  const int32_t x = KXGetInt32Sat(args, 1), y = KXGetInt32Sat(args, 2);
  // A store outside the grid is dropped without a console line.
  if (g && g->Contains(x, y)) g->Set(x, y, &args[3]);
}

DS_BUILTIN(F_DsGridAdd) { CellOp(args, DS_GRIDOP_ADD); }
DS_BUILTIN(F_DsGridMultiply) { CellOp(args, DS_GRIDOP_MULTIPLY); }
DS_BUILTIN(F_DsGridSetRegion) { RegionOp(args, DS_GRIDOP_SET); }
DS_BUILTIN(F_DsGridAddRegion) { RegionOp(args, DS_GRIDOP_ADD); }
DS_BUILTIN(F_DsGridMultiplyRegion) { RegionOp(args, DS_GRIDOP_MULTIPLY); }
DS_BUILTIN(F_DsGridSetDisk) { DiskOp(args, DS_GRIDOP_SET); }
DS_BUILTIN(F_DsGridAddDisk) { DiskOp(args, DS_GRIDOP_ADD); }
DS_BUILTIN(F_DsGridMultiplyDisk) { DiskOp(args, DS_GRIDOP_MULTIPLY); }
DS_BUILTIN(F_DsGridSetGridRegion) { GridRegionOp(args, DS_GRIDOP_SET); }
DS_BUILTIN(F_DsGridAddGridRegion) { GridRegionOp(args, DS_GRIDOP_ADD); }
DS_BUILTIN(F_DsGridMultiplyGridRegion) { GridRegionOp(args, DS_GRIDOP_MULTIPLY); }

DS_BUILTIN(F_DsGridGetMax) { Region(result, args, &CDS_Grid::RegionMax); }
DS_BUILTIN(F_DsGridGetMin) { Region(result, args, &CDS_Grid::RegionMin); }
DS_BUILTIN(F_DsGridGetMean) { Region(result, args, &CDS_Grid::RegionMean); }
DS_BUILTIN(F_DsGridGetSum) { Region(result, args, &CDS_Grid::RegionSum); }
DS_BUILTIN(F_DsGridGetDiskMax) { Disk(result, args, &CDS_Grid::DiskMax); }
DS_BUILTIN(F_DsGridGetDiskMin) { Disk(result, args, &CDS_Grid::DiskMin); }
DS_BUILTIN(F_DsGridGetDiskMean) { Disk(result, args, &CDS_Grid::DiskMean); }
DS_BUILTIN(F_DsGridGetDiskSum) { Disk(result, args, &CDS_Grid::DiskSum); }
DS_BUILTIN(F_DsGridValueExists) { RegionValue(result, args, 0); }
DS_BUILTIN(F_DsGridValueX) { RegionValue(result, args, 1); }
DS_BUILTIN(F_DsGridValueY) { RegionValue(result, args, 2); }
DS_BUILTIN(F_DsGridValueDiskExists) { DiskValue(result, args, 0); }
DS_BUILTIN(F_DsGridValueDiskX) { DiskValue(result, args, 1); }
DS_BUILTIN(F_DsGridValueDiskY) { DiskValue(result, args, 2); }

DS_BUILTIN(F_DsGridShuffle) {
  if (CDS_Grid* g = GridArg(args, 0)) g->Shuffle();
}

DS_BUILTIN(F_DsGridSort) {
  // A true argument sorts ascending (1) and a false one descending (-1); the comparison is
  // multiplied by this number.
  if (CDS_Grid* g = GridArg(args, 0)) g->Sort(KXGetInt32Sat(args, 1), KXGetBool(args, 2) ? 1 : -1);
}

DS_BUILTIN(F_DsGridWrite) {
  if (CDS_Grid* g = GridArg(args, 0)) DS_SetResultWritten(result, *g);
}

DS_BUILTIN(F_DsGridRead) {
  // (the built-in answers nothing: a text of another kind leaves the grid as it was)
  if (CDS_Grid* g = GridArg(args, 0)) (void)g->ReadText(KXGetString(args, 1), DS_LegacyArg(argc, args));
}
