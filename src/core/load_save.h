// The file sandbox: the bundle (the game's folder) and the save area.
#pragma once
#include <cstddef>
#include <cstdint>

bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// The resolved path of a name in the bundle or save area; empty when refused.
void LoadSave_BundleFileName(char* out, int size, const char* name);
void LoadSave_SaveFileName(char* out, int size, const char* name);
// The whole file followed by a zero byte in a MemoryManager block, and its
// length; null when the file cannot be read.
uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* length);
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* length);
// True when the path names an existing file on disk (not a folder).
bool File_Exists(const char* path);
