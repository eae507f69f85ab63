// The file registrar and the shutdown of the file family.
#include "data/file_registrar.h"

#include "base/memory_manager.h"
#include "data/async_requests.h"
#include "data/file_functions.h"
#include "data/file_slots.h"
#include "data/ini_functions.h"
#include "value/builtin_args.h"
#include "vm/code_function.h"

void InitFileFunctions() {
  // The table resets drop file pointers without closing them, so unsaved bytes would be lost if
  // this ran while files were open; call File_CloseAll first.
  File_InitBinaryTable();
  File_InitTextTable();
#define FILE_REGISTER(NAME, HANDLER, ARGC) Code_Function_Add(NAME, Builtin_Padded<HANDLER, ARGC>, ARGC);
  FILE_FUNCTIONS(FILE_REGISTER)
#undef FILE_REGISTER
}

void File_CloseAll() {
  File_CloseOpenFiles();
  // The returned text is not needed at shutdown, but it belongs to the caller and is freed here.
  KX_FREE(Ini_CloseToText());
  LoadSave_ClearRequests();
}
