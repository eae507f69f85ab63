// Files written whole: bytes are collected and saved at close.
#pragma once
#include <cstddef>

struct LoadSaveFile;

// Null when the file cannot be opened with the mode.
LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode);
size_t LoadSaveFile_Write(const void* data, size_t size, size_t count, LoadSaveFile* file);
// Saves the collected bytes and frees the handle; false when saving failed.
bool LoadSaveFile_Close(LoadSaveFile* file);
