// The binary and text file tables of the file built-ins (file_slots.cpp).
#pragma once
#include <cstdint>

// Empty the tables (registration).
void File_InitTextTable();
void File_InitBinaryTable();
// Closes every open binary file, text file and the single file, writing
// back those opened for writing.
void File_CloseOpenFiles();
// The binary and text files open now.
int32_t File_OpenCount();
