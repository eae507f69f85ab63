/*
 * Grows, clears and copies the value blocks behind the data structures. Cells given up are reset
 * to real 0, so a later release or reuse finds a plain value.
 */
#include "data/ds_cells.h"

#include "base/memory_manager.h"
#include "data/ds_gc_proxy.h"
#include "value/script_error.h"

void DS_SizeError(int64_t cells) {
  VM_Error("Data structure too large (%lld cells, the limit is %lld)", static_cast<long long>(cells),
           static_cast<long long>(DS_MAX_CELLS));
}

bool DS_ReserveCells(RValue** cells, int32_t* capacity, int64_t wanted) {
  if (wanted <= *capacity) return true;
  if (wanted > DS_MAX_CELLS) {
    DS_SizeError(wanted);
    return false;
  }
  // The result is kept apart until checked, so a failed growth leaves the caller's block and
  // capacity as they were.
  auto* grown = static_cast<RValue*>(KX_REALLOC(*cells, sizeof(RValue) * static_cast<size_t>(wanted)));
  if (!grown) return false;
  *cells = grown;
  *capacity = static_cast<int32_t>(wanted);
  return true;
}

void DS_ReleaseCells(RValue* cells, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    RValue_Free(&cells[i]);
    cells[i] = RValue_Real(0);
  }
}

void DS_AssignCells(DS_GCProxy** proxy, int32_t kind, void* container, RValue** cells, int32_t* capacity,
                    const RValue* source, int32_t sourceCapacity, bool sourceHasProxy) {
  // Going on would free each value just before copying it from the same cell.
  if (*cells == source) return;  // a container copied onto itself
  const int32_t old = *capacity;
  if (!DS_ReserveCells(cells, capacity, sourceCapacity)) return;
  // The proxy has to exist before the write scope below is opened on it.
  if (sourceHasProxy && !*proxy) *proxy = new DS_GCProxy(kind, container);
  DSWriteScope target(*proxy);
  RValue* c = *cells;
  for (int32_t i = 0; i < sourceCapacity; ++i) {
    RValue_Free(&c[i]);
    RValue_Copy(&c[i], &source[i]);
  }
  // With 8 old cells and 5 in the source this clears cells 5 to 7; when the source is at least as
  // large it does nothing.
  DS_ReleaseCells(c, sourceCapacity, old);
}
