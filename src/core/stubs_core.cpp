// Stand-ins for platform services the graphics subsystem calls.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/console.h"
#include "core/embedded_images.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/message_box.h"
#include "core/timing.h"

// stub: replaced when core is built
uint64_t Timing_Time() {
  static const auto start = std::chrono::steady_clock::now();
  return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// stub: replaced when core is built
void Timing_Sleep(int64_t microseconds) {
  if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// stub: replaced when core is built
void Common_ShowMessage(const char* text) { ErrorConsole->Output("%s\n", text ? text : ""); }

// stub: replaced when core is built
bool EmbeddedImage_Contains(const void*) { return false; }

// stub: replaced when core is built
void LoadSave_SaveFileName(char* buffer, size_t size, const char* name) {
  if (!buffer || size == 0) return;
  std::snprintf(buffer, size, "%s", name ? name : "");
}

struct LoadSaveFile {
  std::FILE* f;
};

// stub: replaced when core is built
LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode) {
  std::FILE* f = name ? std::fopen(name, mode) : nullptr;
  return f ? new LoadSaveFile{f} : nullptr;
}

// stub: replaced when core is built
size_t LoadSaveFile_Write(const void* data, size_t size, size_t count, LoadSaveFile* file) {
  return file ? std::fwrite(data, size, count, file->f) : 0;
}

// stub: replaced when core is built
bool LoadSaveFile_Close(LoadSaveFile* file) {
  if (!file) return false;
  bool ok = std::fclose(file->f) == 0;
  delete file;
  return ok;
}
