// Neutral bodies for the buffer, file and JSON calls that other modules make
// before those parts exist.
#include <json-c/json.h>

#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "data/buffer.h"
#include "data/buffer_manager.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/file_functions.h"
#include "data/js_json.h"
#include "data/json_codec.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_error.h"

// stub: replaced when data structures, buffers and files is built
void File_CloseAll() {}

// stub: replaced when data structures, buffers and files is built
void InitFileFunctions() {}

