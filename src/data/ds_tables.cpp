#include "data/ds_tables.h"

#include "base/mutex.h"

namespace {

// Module state of the data-structure tables.
struct DsTablesState {
  CMutex dsMutex;  // "DsMutex", made on first use
};
DsTablesState g_DsTables;

}  // namespace

void DS_Lock() { g_DsTables.dsMutex.Lock(); }
void DS_Unlock() { g_DsTables.dsMutex.Unlock(); }
