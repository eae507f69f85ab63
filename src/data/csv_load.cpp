/*
 * Turns a comma-separated text into a ds_grid. CSV_Load reads the file, cuts the text into lines
 * in place, takes the width from the first line and lets CSV_FillGrid pass unquoted fields to
 * SetCell. The line pointers point into the loaded bytes, so these are freed only after the grid
 * is filled. Counting and splitting treat empty lines differently, and CSV_Load reconciles the two
 * numbers.
 */
#include "data/csv_load.h"

#include <string>
#include <vector>

#include "base/load_save.h"
#include "base/memory_manager.h"
#include "data/ds_tables.h"

int32_t CSV_CountLines(const char* text) {
  if (!text) return 0;
  int32_t ends = 0;
  bool inCrRun = false;  // after a CR, further line-end characters belong to it
  bool lastWasCrRun = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      if (!inCrRun) ++ends;
      inCrRun = true;
      lastWasCrRun = true;
    } else if (*p == '\n') {
      if (!inCrRun) ++ends;
      lastWasCrRun = inCrRun;
    } else {
      inCrRun = false;
      lastWasCrRun = false;
    }
  }
  // A closing CR run starts no further line, but a closing lone LF does: "a" CR LF counts 1, "a"
  // LF counts 2.
  return lastWasCrRun ? ends : ends + 1;
}

int32_t CSV_SplitLines(char* text, char** lines, int32_t max) {
  if (!text || !*text) return 0;
  int32_t count = 0;
  char* p = text;
  bool atStart = true;
  while (*p) {
    if (*p == '\r' || *p == '\n') {
      bool cr = *p == '\r';
      *p++ = '\0';
      // A CR swallows the line-end characters that follow it.
      if (cr)
        while (*p == '\r' || *p == '\n') *p++ = '\0';
      atStart = true;
      if (!*p && count < max) lines[count++] = p;  // a text ending in a line end: a final empty line
      continue;
    }
    if (atStart) {
      // Lines beyond max are still cut but not recorded, so the result never exceeds the room in
      // the array.
      if (count < max) lines[count++] = p;
      atStart = false;
    }
    ++p;
  }
  return count;
}

int32_t CSV_CountFields(const char* line) {
  int32_t n = 1;
  bool quoted = false;
  for (const char* p = line; *p; ++p) {
    if (*p == '"') {
      // A quote opens only at the start of a field and closes only before a comma or the end, so
      // "a,b",c with its quotes counts as 2 fields.
      if (!quoted && (p == line || p[-1] == ','))
        quoted = true;
      else if (quoted && (p[1] == ',' || p[1] == '\0'))
        quoted = false;
    } else if (*p == ',' && !quoted) {
      ++n;
    }
  }
  return n;
}

bool CSV_FillGrid(char** lines, int32_t count, CSVCellSetter setCell, void* ctx) {
  std::string field;
  for (int32_t row = 0; row < count; ++row) {
    const char* line = lines[row];
    // The quote state starts afresh with each line, so an unclosed quote cannot reach into the
    // next row.
    bool quoted = false, pending = false, fieldStart = true;
    int32_t column = 0;
    field.clear();
    for (const char* p = line; *p; ++p) {
      char c = *p;
      if (c == ',' && !quoted) {
        setCell(ctx, column++, row, field.c_str());
        field.clear();
        fieldStart = true;
        pending = false;
        continue;
      }
      if (c == '"') {
        if (quoted && (p[1] == ',' || p[1] == '\0')) {
          quoted = false;
        } else if (fieldStart) {
          quoted = true;
        } else if (pending) {
          field += '"';
          pending = false;
        } else {
          // The first quote of a pair is only remembered; the second one adds a single quote
          // character. The quoted field "a""b" thus becomes a"b.
          pending = true;
        }
      } else {
        field += c;
      }
      fieldStart = false;
    }
    // The last field has no comma after it and is stored here; an empty line stores one empty
    // field in column 0.
    setCell(ctx, column, row, field.c_str());
  }
  return true;
}

namespace {

struct GridTarget {
  int32_t grid, width, height;
};

void SetCell(void* ctx, int32_t column, int32_t row, const char* text) {
  auto* g = static_cast<GridTarget*>(ctx);
  // Drops fields beyond the first line's width, and the extra final line that a closing CR LF
  // makes.
  if (column >= 0 && column < g->width && row >= 0 && row < g->height) DS_GridSetString(g->grid, column, row, text);
}

}  // namespace

int32_t CSV_Load(const char* name) {
  int32_t size = 0;
  uint8_t* bytes = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size) : nullptr;
  if (!bytes && LoadSave_BundleFileExists(name)) bytes = LoadSave_ReadBundleFile(name, &size);
  if (!bytes) return -1;
  char* text = reinterpret_cast<char*>(bytes);
  int32_t rows = CSV_CountLines(text);
  // One more than counted, because splitting adds a final empty line after a closing CR run: "a"
  // CR LF counts 1 line but splits into 2.
  std::vector<char*> lines(size_t(rows > 0 ? rows : 0) + 1);
  int32_t count = CSV_SplitLines(text, lines.data(), int32_t(lines.size()));
  int32_t result = -1;
  int32_t columns = count > 0 ? CSV_CountFields(lines[0]) : 0;
  if (count > 0 && columns > 0) {
    // Empty lines are counted but make no line: the grid has no more rows
    // than there are lines, so no row stays without one.
    int32_t height = rows < count ? rows : count;
    GridTarget target{DS_GridCreate(columns, height), columns, height};
    if (target.grid >= 0 && CSV_FillGrid(lines.data(), count, SetCell, &target)) result = target.grid;
  }
  KX_FREE(bytes);
  return result;
}
