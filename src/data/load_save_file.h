// Buffered file handles of the text and binary file built-ins. A handle
// reads the whole file into a growable buffer when it is opened (bundle
// first, then the save area), serves every read, write and seek from memory,
// and, when it may write, writes the whole buffer back to the save area when
// it is closed. Nothing reaches the disk before the close; several handles on
// one name are independent copies and the last one closed wins.
#pragma once
#include <cstdint>

#include "base/load_save.h"
#include "base/status.h"
#include "host/file_write.h"

class Buffer_Standard;

struct LoadSaveFile {
  Buffer_Standard* buffer;  // its position is the file position, its used size the length
  bool text;                // opened with "t"
  char* name;               // kept for the write-back; null unless the handle may write
  int32_t write;            // 1 when the handle writes back on close
};

// Mode letters anywhere in the text: "r" read, "w" write (starting empty),
// "a" read, write and append, "+" writable, "t" text. Null when a reading
// open finds no file, and when a mode that reads (also one that writes
// after) finds a file it cannot read whole: `fault` (when given) then says
// why, and the file is left as it is.
LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode, FileReadFault* fault = nullptr);
// Writes back when the handle may write (whole, through `site`: the file is
// as it was when that fails); true unless that write failed. The handle is
// gone either way.
[[nodiscard]] bool LoadSaveFile_Close(HostWriteSite site, LoadSaveFile* file);
// Frees the handle without writing anything back: what it holds is not to
// reach the disk (a picture whose encoding failed half way).
void LoadSaveFile_Discard(LoadSaveFile* file);
// The byte at the position, or 0xFF at the end (the position still moves).
int32_t LoadSaveFile_GetChar(LoadSaveFile* file);
[[nodiscard]] int32_t LoadSaveFile_Read(LoadSaveFile* file, void* memory, int32_t elementSize, int32_t count);
[[nodiscard]] int32_t LoadSaveFile_Write(LoadSaveFile* file, const void* memory, int32_t elementSize, int32_t count);
// Writes the text with each lone line feed turned into CR LF; the bytes
// written, whole when every byte went in.
Counted LoadSaveFile_PutString(LoadSaveFile* file, const char* text);
// Skips white space, reads a number; returns the characters used.
int32_t LoadSaveFile_ReadReal(LoadSaveFile* file, double* value);
int32_t LoadSaveFile_Seek(LoadSaveFile* file, int32_t offset, int32_t origin);
int32_t LoadSaveFile_Tell(LoadSaveFile* file);
bool LoadSaveFile_EOF(LoadSaveFile* file);
bool LoadSaveFile_EOLN(LoadSaveFile* file);
