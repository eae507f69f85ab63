// Names of files in the save area.
#pragma once
#include <cstddef>

// Writes the full path of name resolved into the save area.
void LoadSave_SaveFileName(char* buffer, size_t size, const char* name);
