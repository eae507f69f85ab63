// The program, environment, command-line, CSV and zip built-ins.
#include "data/program_functions.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/command_line.h"
#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/program_launch.h"
#include "base/text_conversions.h"
#include "data/csv_load.h"
#include "data/file_functions.h"
#include "data/zip_archive.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"

namespace {

// Moves the allocator's text into a std::string so callers have nothing to free; a null folder
// becomes an empty string.
std::string CurrentFolder() {
  char* cwd = File_GetCurrentDirectory();
  std::string folder = cwd ? cwd : "";
  KX_FREE(cwd);
  return folder;
}

}  // namespace

int32_t Params_Count() { return Runner_GetParameterCount(); }

void Params_Get(char** text, int32_t n) {
  const char* token = Runner_GetParameter(n);
  *text = token ? Common_CopyText(token) : nullptr;
}

double Csv_ReadReal(const char* text) {
  // 63 characters plus the terminator just fill the copy below, so the length test must come
  // before strcpy.
  if (!text || !*text || std::strlen(text) >= 64) return 0;
  char copy[64];
  std::strcpy(copy, text);
  // Every comma becomes a point, and atof stops at the first character that does not fit: "1,5"
  // gives 1.5, "1,2,3" gives 1.2.
  for (char* c = copy; *c; ++c)
    if (*c == ',') *c = '.';
  return std::atof(copy);
}

// The result is written only on failure, as -1; after a successful start it stays as the caller
// passed it in. The temporary folder string lives until the call returns, so its c_str() stays
// valid.
FILE_BUILTIN(F_ExecuteProgram) {
  const char* program = KXGetString(args, 0);
  if (!File_ExecuteProgram(program, KXGetString(args, 1), CurrentFolder().c_str(), KXGetBool(args, 2))) {
    ErrorConsole->Output("Cannot execute %s\n", program);
    Builtin_SetReal(result, -1);
  }
}

FILE_BUILTIN(F_ExecuteShell) {
  const char* file = KXGetString(args, 0);
  // An empty name is no error: nothing is started or printed and the result is left alone.
  if (!*file) return;
  if (!File_ShellExecute(file, KXGetString(args, 1), CurrentFolder().c_str())) {
    ErrorConsole->Output("Cannot execute %s\n", file);
    Builtin_SetReal(result, -1);
  }
}

FILE_BUILTIN(F_EnvironmentGetVariable) {
  char* value = File_GetEnvironmentVariable(KXGetString(args, 0));
  result->SetString(value ? value : "");
  KX_FREE(value);
}

FILE_BUILTIN(F_ParameterCount) { Builtin_SetReal(result, Params_Count()); }

FILE_BUILTIN(F_ParameterString) {
  char* token = nullptr;
  // A number outside the table leaves token null, which the script sees as an empty string.
  Params_Get(&token, KXGetInt32Sat(args, 0));
  result->SetString(token ? token : "");
  KX_FREE(token);
}

FILE_BUILTIN(F_LoadCsv) {
  // Set before the check, so the result is already -1 if VM_Error returns.
  Builtin_SetReal(result, -1);
  if (args[0].Kind() != KIND_STRING) {
    VM_Error("load_csv - parameter should be a filename");
    return;
  }
  Builtin_SetReal(result, CSV_Load(KXGetString(args, 0)));
}

FILE_BUILTIN(F_ZipUnzip) {
  // The result stays 0 when the target folder is refused below.
  Builtin_SetReal(result, 0);
  const char* archive = KXGetString(args, 0);
  char archivePath[1024], target[1024];
  // (an archive name the sandbox refuses leaves its path empty: the
  // extraction then finds no archive and says so)
  if (LoadSave_SaveFileExists(archive) || !LoadSave_BundleFileExists(archive))
    (void)LoadSave_SaveFileName(archivePath, sizeof archivePath, archive);
  else
    (void)LoadSave_BundleFileName(archivePath, sizeof archivePath, archive);
  // Extraction goes to the save area, wherever the archive came from.
  if (!LoadSave_SaveFileName(target, sizeof target, KXGetString(args, 1))) {
    ErrorConsole->Output("zip_unzip: the target folder %s is refused\n", KXGetString(args, 1));
    return;
  }
  Builtin_SetReal(result, Zip_ExtractAll(archivePath, target));
}
