// Neutral bodies of calls into data structures, buffers and files, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "data/buffer_manager.h"
#include "data/ds_manager.h"
#include "data/file_functions.h"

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
