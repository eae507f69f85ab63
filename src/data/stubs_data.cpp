// Neutral bodies for the data-structure calls that the file layer and the
// async request list make before the containers exist.
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "data/buffer_manager.h"
#include "data/ds_manager.h"
#include "data/file_functions.h"

// stub: replaced when data structures are built
int32_t DS_MapCreate() { return -1; }
// stub: replaced when data structures are built
int32_t DS_MapCreateFromPairs(int32_t, ...) { return -1; }
// stub: replaced when data structures are built
void DS_MapDestroyIndex(int32_t) {}
// stub: replaced when data structures are built
bool DS_MapPutReal(int32_t, const char*, double) { return false; }
// stub: replaced when data structures are built
bool DS_MapPutString(int32_t, const char*, const char*) { return false; }
// stub: replaced when data structures are built
void Buffer_Free(int32_t) {}
// stub: replaced when data structures are built
int32_t DS_GridCreate(int32_t, int32_t) { return -1; }
// stub: replaced when data structures are built
void DS_GridSetString(int32_t, int32_t, int32_t, const char*) {}

// stub: replaced when data structures, buffers and files is built
void DS_FreeAll() {}

// stub: replaced when data structures, buffers and files is built
void InitDSFunctions() {}

// stub: replaced when data structures, buffers and files is built
void DS_SetGridChecks(bool checked) {}

// stub: replaced when data structures, buffers and files is built
void Buffer_FreeAll() {}

// stub: replaced when data structures, buffers and files is built
void InitBufferFunctions() {}

// stub: replaced when data structures, buffers and files is built
void File_CloseAll() {}

// stub: replaced when data structures, buffers and files is built
void InitFileFunctions() {}
