// Stand-ins for file services the graphics subsystem calls.
#include <filesystem>
#include <string>
#include <system_error>

#include "data/file_paths.h"

// stub: replaced when data is built
void File_CreatePathDirectories(const char* path) {
  if (!path) return;
  std::string p = path;
  size_t cut = p.find_last_of("/\\");
  if (cut == std::string::npos || cut == 0) return;
  std::error_code ec;
  std::filesystem::create_directories(p.substr(0, cut), ec);
}
