// The ini built-ins: at most one ini file is open at a time; its changes are
// written to the save area when it is closed (or replaced, or at shutdown),
// never to the bundle.
#include <cstdio>
#include <cstdlib>
#include <string>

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

// Reading an argument may run a struct's toString or valueOf, and that
// script may close or replace the open ini: the built-ins below read their
// arguments first and only then take the ini that is open now (none: they
// stop quietly, the missing-ini error having been raised before the reads).
CIniFile* IniAfterReads() { return g_IniFunctions.open; }

// The display text of ini_read_string's default, of any kind: a real 3
// reads "3", 2.5 "2.50", undefined "undefined".
std::string DefaultText(const RValue* v) {
  if (v->Kind() == KIND_STRING) return v->GetString() ? v->GetString() : "";
  char* text = nullptr;
  {
    ScratchScope scratch;  // texts handed out before stay valid
    text = RValue_ToText(v);
  }
  std::string s = text ? text : "";
  KX_FREE(text);
  return s;
}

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
  const FileReadFault fault = g_IniFunctions.open->ReadFault();
  if (fault != FileReadFault::kNone && fault != FileReadFault::kMissing)
    ErrorConsole->Output("ini_open: unable to read %s: %s; the file is left as it is, and what the game writes to "
                         "this ini is not kept\n",
                         name, LoadSave_ReadFaultText(fault));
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
  if (!OpenIni(kReadError)) return;
  const std::string section = KXGetString(args, 0), key = KXGetString(args, 1);
  const std::string fallback = DefaultText(&args[2]);
  CIniFile* ini = IniAfterReads();
  if (!ini) return;
  const CIniFile::Entry* e = ini->FindKey(section.c_str(), key.c_str());
  result->SetString(e && e->value ? e->value : fallback.c_str());
}

FILE_BUILTIN(F_IniReadReal) {
  if (!OpenIni(kReadError)) return;
  const char* section = KXGetString(args, 0);
  const char* key = KXGetString(args, 1);
  const double fallback = KXGetReal(args, 2);
  if (IniAfterReads()) Builtin_SetReal(result, Ini_ReadReal(section, key, fallback));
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
  if (!OpenIni(kWriteError)) return;
  const char* section = KXGetString(args, 0);
  const char* key = KXGetString(args, 1);
  const char* value = KXGetString(args, 2);
  if (CIniFile* ini = IniAfterReads()) WriteEntry(ini, "ini_write_string", section, key, value);
}

FILE_BUILTIN(F_IniWriteReal) {
  if (!OpenIni(kWriteError)) return;
  const char* section = KXGetString(args, 0);
  const char* key = KXGetString(args, 1);
  // Six decimals after all the digits before them (the largest double has 309).
  char text[400];
  std::snprintf(text, sizeof text, "%f", KXGetReal(args, 2));
  if (CIniFile* ini = IniAfterReads()) WriteEntry(ini, "ini_write_real", section, key, text);
}

FILE_BUILTIN(F_IniKeyExists) {
  if (!OpenIni(kReadError)) return;
  const char* section = KXGetString(args, 0);
  const char* key = KXGetString(args, 1);
  if (CIniFile* ini = IniAfterReads()) Builtin_SetReal(result, ini->FindKey(section, key) ? 1 : 0);
}

FILE_BUILTIN(F_IniSectionExists) {
  if (!OpenIni(kReadError)) return;
  const char* section = KXGetString(args, 0);
  if (CIniFile* ini = IniAfterReads()) Builtin_SetReal(result, ini->FindSection(section) ? 1 : 0);
}

FILE_BUILTIN(F_IniKeyDelete) {
  if (!OpenIni(kChangeError)) return;
  const char* section = KXGetString(args, 0);
  const char* key = KXGetString(args, 1);
  if (CIniFile* ini = IniAfterReads()) ini->DeleteKey(section, key);
}

FILE_BUILTIN(F_IniSectionDelete) {
  if (!OpenIni(kChangeError)) return;
  const char* section = KXGetString(args, 0);
  if (CIniFile* ini = IniAfterReads()) ini->DeleteSection(section);
}
