// The ini built-ins: at most one ini file is open at a time; its changes are
// written to the save area when it is closed (or replaced, or at shutdown),
// never to the bundle.
#include <cstdio>
#include <cstdlib>

#include "base/console.h"
#include "base/ini_file.h"
#include "base/memory_manager.h"
#include "data/file_functions.h"
#include "data/ini_functions.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"

namespace {

struct IniFunctionsState {
  CIniFile* open = nullptr;
};
IniFunctionsState g_IniFunctions;

CIniFile* OpenIni(const char* error) {
  if (!g_IniFunctions.open) VM_Error("%s", error);
  return g_IniFunctions.open;
}

constexpr char kReadError[] = "Trying to read from undefined INI file";
constexpr char kWriteError[] = "Trying to write to undefined INI file";
constexpr char kChangeError[] = "Trying to change undefined INI file";

}  // namespace

char* Ini_CloseToText() {
  CIniFile* ini = g_IniFunctions.open;
  if (!ini) return nullptr;
  g_IniFunctions.open = nullptr;
  struct Owner {
    CIniFile* p;
    ~Owner() { delete p; }
  } owner{ini};
  return ini->WriteToString();
}

double Ini_ReadReal(const char* section, const char* key, double def) {
  const CIniFile::Entry* e = g_IniFunctions.open ? g_IniFunctions.open->FindKey(section, key) : nullptr;
  return e && e->value ? std::atof(e->value) : def;
}

FILE_BUILTIN(F_IniOpen) {
  const char* name = KXGetString(args, 0);
  if (!*name) return;
  KX_FREE(Ini_CloseToText());
  g_IniFunctions.open = new CIniFile(name, true);
}

FILE_BUILTIN(F_IniOpenFromString) {
  const char* text = KXGetString(args, 0);
  KX_FREE(Ini_CloseToText());
  auto* ini = new CIniFile();
  g_IniFunctions.open = ini;
  ini->OpenFromString(text);
}

FILE_BUILTIN(F_IniClose) {
  char* text = Ini_CloseToText();
  result->SetString(text);
  KX_FREE(text);
}

FILE_BUILTIN(F_IniReadString) {
  CIniFile* ini = OpenIni(kReadError);
  if (!ini) return;
  const CIniFile::Entry* e = ini->FindKey(KXGetString(args, 0), KXGetString(args, 1));
  result->SetString(e && e->value ? e->value : KXGetString(args, 2));
}

FILE_BUILTIN(F_IniReadReal) {
  if (!OpenIni(kReadError)) return;
  Builtin_SetReal(result, Ini_ReadReal(KXGetString(args, 0), KXGetString(args, 1), KXGetReal(args, 2)));
}

namespace {

// Writes one entry, or reports on the console why the file cannot keep it
// (it would not read back as written).
void WriteEntry(CIniFile* ini, const char* builtin, const char* section, const char* key, const char* value) {
  if (ini->WriteString(section, key, value)) return;
  if (const char* fault = CIniFile::NameFault(section, key))
    ErrorConsole->Output("%s: %s, which an ini file cannot keep (section %s, key %s); not written\n", builtin, fault,
                         section, key);
  else if (!CIniFile::CanHold(value))
    ErrorConsole->Output(
        "%s: the value of key %s in section %s holds a line break or both quote marks, which an ini file cannot "
        "keep; not written\n",
        builtin, key, section);
}

}  // namespace

FILE_BUILTIN(F_IniWriteString) {
  CIniFile* ini = OpenIni(kWriteError);
  if (!ini) return;
  WriteEntry(ini, "ini_write_string", KXGetString(args, 0), KXGetString(args, 1), KXGetString(args, 2));
}

FILE_BUILTIN(F_IniWriteReal) {
  CIniFile* ini = OpenIni(kWriteError);
  if (!ini) return;
  // Six decimals after all the digits before them (the largest double has 309).
  char text[400];
  std::snprintf(text, sizeof text, "%f", KXGetReal(args, 2));
  WriteEntry(ini, "ini_write_real", KXGetString(args, 0), KXGetString(args, 1), text);
}

FILE_BUILTIN(F_IniKeyExists) {
  if (CIniFile* ini = OpenIni(kReadError))
    Builtin_SetReal(result, ini->FindKey(KXGetString(args, 0), KXGetString(args, 1)) ? 1 : 0);
}

FILE_BUILTIN(F_IniSectionExists) {
  if (CIniFile* ini = OpenIni(kReadError)) Builtin_SetReal(result, ini->FindSection(KXGetString(args, 0)) ? 1 : 0);
}

FILE_BUILTIN(F_IniKeyDelete) {
  if (CIniFile* ini = OpenIni(kChangeError)) ini->DeleteKey(KXGetString(args, 0), KXGetString(args, 1));
}

FILE_BUILTIN(F_IniSectionDelete) {
  if (CIniFile* ini = OpenIni(kChangeError)) ini->DeleteSection(KXGetString(args, 0));
}
