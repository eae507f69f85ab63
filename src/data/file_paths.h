// Script names resolved by the sandbox for the file built-ins: the full path
// in the save area or the bundle ("" when refused, or when longer than the
// built-in's path room of `capacity` bytes), and the path a file is read
// from.
#pragma once
#include <string>

#include "base/load_save.h"

inline std::string File_SavePath(const char* name, int capacity) {
  std::string path(size_t(capacity), '\0');
  if (!LoadSave_SaveFileName(path.data(), capacity, name)) return std::string();
  path.resize(path.find('\0'));
  return path;
}

inline std::string File_BundlePath(const char* name, int capacity) {
  std::string path(size_t(capacity), '\0');
  if (!LoadSave_BundleFileName(path.data(), capacity, name)) return std::string();
  path.resize(path.find('\0'));
  return path;
}

// The save area's path when the file is there, else the bundle's when it is
// there, else "".
inline std::string File_ReadPath(const char* name, int capacity) {
  if (LoadSave_SaveFileExists(name)) return File_SavePath(name, capacity);
  if (LoadSave_BundleFileExists(name)) return File_BundlePath(name, capacity);
  return std::string();
}
