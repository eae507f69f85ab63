// Neutral bodies for calls into parts of this area that are not built yet.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/ini_file.h"
#include "core/load_save.h"
#include "core/runner_functions.h"
#include "core/main_window.h"
#include "core/common.h"
#include "core/os_queries.h"

// stub: replaced when core is built
void InitQVLFunctions() {}
// stub: replaced when core is built
void Window_SetColour(uint32_t) {}
// stub: replaced when core is built
void Common_ShowMessage(const char*) {}
// stub: replaced when core is built
void OS_LockOrientation(bool, bool, bool, bool) {}

// stub: replaced when core is built (no ini parser yet: every key is missing)
CIniFile::CIniFile(const char*, int) {}
CIniFile::~CIniFile() = default;
const char* CIniFile::GetValue(const char*, const char*) const { return nullptr; }

// stub: replaced when core is built (plain paths, no sandbox yet)
bool File_Exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
bool LoadSave_BundleFileExists(const char* name) { return File_Exists(name); }
bool LoadSave_SaveFileExists(const char* name) { return File_Exists(name); }
void LoadSave_BundleFileName(char* out, int size, const char* name) { std::snprintf(out, static_cast<size_t>(size), "%s", name); }
void LoadSave_SaveFileName(char* out, int size, const char* name) { std::snprintf(out, static_cast<size_t>(size), "%s", name); }
uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* length) {
  *length = 0;
  FILE* f = std::fopen(name, "rb");
  if (!f) return nullptr;
  uint8_t* data = nullptr;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      data = static_cast<uint8_t*>(KX_ALLOC(static_cast<size_t>(size) + 1));
      if (std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) {
        *length = static_cast<size_t>(size);
      } else {
        KX_FREE(data);
        data = nullptr;
      }
    }
  }
  std::fclose(f);
  return data;
}
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* length) { return LoadSave_ReadBundleFile(name, length); }
