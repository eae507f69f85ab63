// Comma-separated files into ds_grids (the load_csv built-in). Lines end at
// CR, LF or CR LF; a field is quoted when a double quote opens it, and inside
// quotes a doubled double quote stands for one. The grid is as wide as the
// first line has fields; fields beyond that are dropped.
#pragma once
#include <cstdint>

// Number of lines of a text (CR runs end one line; empty lines count).
int32_t CSV_CountLines(const char* text);
// Ends lines in place with zero bytes; fills `lines` (room for `max`) with
// the start of each line and returns how many there are. A text ending in a
// line end gets a final empty line.
int32_t CSV_SplitLines(char* text, char** lines, int32_t max);
int32_t CSV_CountFields(const char* line);
// Parses each line into fields and hands them to `setCell`, which stores a
// field when column and row lie inside the grid.
using CSVCellSetter = void (*)(void* ctx, int32_t column, int32_t row, const char* text);
bool CSV_FillGrid(char** lines, int32_t count, CSVCellSetter setCell, void* ctx);
// A new ds_grid holding the fields of a file (save area first, then the
// bundle), or -1.
[[nodiscard]] int32_t CSV_Load(const char* name);
