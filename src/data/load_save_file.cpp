/*
 * Turns a named file into an in-memory buffer and back. Opening loads the bytes and sets the
 * position and used size; reads, writes, seeks and end tests then act on that one shared position,
 * and closing saves the bytes up to the used size. Every handle that was opened must end in
 * exactly one close or discard, since both free it. Apart from those two, the calls use the handle
 * without a null check.
 */
#include "data/load_save_file.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "data/buffer.h"

LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode, FileReadFault* fault) {
  FileReadFault ignored = FileReadFault::kNone;
  FileReadFault& why = fault ? *fault : ignored;
  // Reset first, so a caller's old fault value cannot be taken for the outcome of this open.
  why = FileReadFault::kNone;
  if (!name || !mode) return nullptr;
  bool text = std::strchr(mode, 't') != nullptr;
  bool read = std::strchr(mode, 'r') != nullptr;
  bool write = std::strchr(mode, 'w') != nullptr;
  bool append = false;
  if (std::strchr(mode, 'a')) read = write = append = true;
  bool writable = write || std::strchr(mode, '+') != nullptr;

  Buffer_Standard* buffer = nullptr;
  if (read) {
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile(name, &size, &why);
    // The save area is tried only when the bundle lacks the file; a bundle file that fails to read
    // is not replaced by a saved copy of the same name.
    if (!bytes && why == FileReadFault::kMissing) bytes = LoadSave_ReadSaveFile(name, &size, &why);
    // A file that is there but cannot be read whole is not opened: a handle
    // that writes would start from nothing and its close replace the file.
    if (!bytes && why != FileReadFault::kMissing) return nullptr;
    if (bytes) {
      buffer = new Buffer_Standard(size, buffer_grow, 1);
      std::memcpy(buffer->m_pData, bytes, size_t(size));
      // The file's bytes are its content: a handle that writes some of them
      // back keeps the rest of the file.
      buffer->m_UsedSize = size;
      // A text handle starts after a UTF-8 byte order mark. The mark stays in the buffer, so a
      // write-back keeps it.
      if (text && size > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) buffer->m_Position = 3;
      KX_FREE(bytes);
    }
  }
  // With the file missing, "r" ends here, while "r+" and "a" go on with an empty buffer.
  if (!buffer && !writable) return nullptr;

  LoadSaveFile* file = new LoadSaveFile{nullptr, text, nullptr, 0};
  if (writable) {
    if (!buffer) {
      buffer = new Buffer_Standard(0, buffer_grow, 1);
    } else if (append) {
      // Appending starts behind the last byte and overrides the start set after a byte order mark.
      buffer->m_Position = buffer->m_Size;
    }
    // The used size is the larger of position and used size, capped at the buffer size: a 10-byte
    // text file starting at 3 keeps length 10.
    int32_t used = buffer->m_Position > buffer->m_UsedSize ? buffer->m_Position : buffer->m_UsedSize;
    buffer->m_UsedSize = used < buffer->m_Size ? used : buffer->m_Size;
    file->name = Common_CopyText(name);
    file->write = 1;
  }
  file->buffer = buffer;
  return file;
}

bool LoadSaveFile_Close(HostWriteSite site, LoadSaveFile* file) {
  if (!file) return false;
  bool ok = true;
  // The length saved is the used size, not the position, so seeking back before closing does not
  // cut the file short.
  if (file->write == 1 && file->name) ok = bool(file->buffer->Save(site, file->name, 0, file->buffer->m_UsedSize));
  LoadSaveFile_Discard(file);
  return ok;
}

void LoadSaveFile_Discard(LoadSaveFile* file) {
  if (!file) return;
  KX_FREE(file->name);
  delete file->buffer;
  delete file;
}

int32_t LoadSaveFile_GetChar(LoadSaveFile* file) {
  IBuffer* b = file->buffer;
  // The position moves on even past the end, which is why the end tests compare with >= and not
  // ==.
  if (b->m_Position < 0 || b->m_Position >= b->m_Size) {
    ++b->m_Position;
    return 0xFF;
  }
  return b->m_pData[b->m_Position++];
}

int32_t LoadSaveFile_Read(LoadSaveFile* file, void* memory, int32_t elementSize, int32_t count) {
  return file->buffer->ReadBlock(memory, elementSize, count).Count();
}

int32_t LoadSaveFile_Write(LoadSaveFile* file, const void* memory, int32_t elementSize, int32_t count) {
  return file->buffer->WriteBlock(memory, elementSize, count).Count();
}

Counted LoadSaveFile_PutString(LoadSaveFile* file, const char* text) {
  if (!text || !*text) return {0, true};
  size_t n = std::strlen(text);
  // Counts the line feeds without a CR before them, to size the copy exactly: "a\nb\r\n" has one,
  // so its 5 bytes become 6. The i == 0 test keeps the look-back inside the text.
  size_t lone = 0;
  for (size_t i = 0; i < n; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lone;
  if (lone == 0) return file->buffer->WriteBlock(text, 1, int32_t(n));
  char* copy = static_cast<char*>(KX_ALLOC(n + lone));
  if (!copy) return {0, false};
  char* o = copy;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) *o++ = '\r';
    *o++ = text[i];
  }
  const Counted written = file->buffer->WriteBlock(copy, 1, int32_t(n + lone));
  KX_FREE(copy);
  return written;
}

// From "  12.5x" this skips two blanks, stores 12.5, returns 4 and leaves the position at the x;
// the skipped blanks are not counted.
int32_t LoadSaveFile_ReadReal(LoadSaveFile* file, double* value) {
  IBuffer* b = file->buffer;
  while (b->m_Position >= 0 && b->m_Position < b->m_Size && std::isspace(b->m_pData[b->m_Position])) ++b->m_Position;
  *value = 0.0;
  if (b->m_Position < 0 || b->m_Position >= b->m_Size) return 0;
  // The buffer holds no terminator: convert from a bounded, terminated copy.
  char scratch[512];
  int32_t n = b->m_Size - b->m_Position;
  // One byte is kept for the terminator, so at most 511 characters of a number are seen.
  if (n > int32_t(sizeof scratch) - 1) n = int32_t(sizeof scratch) - 1;
  std::memcpy(scratch, b->m_pData + b->m_Position, size_t(n));
  scratch[n] = '\0';
  char* end = scratch;
  *value = std::strtod(scratch, &end);
  // Without a number strtod leaves end at the start: the result is 0, the value 0.0, and only the
  // white space is passed.
  int32_t used = int32_t(end - scratch);
  b->m_Position += used;
  return used;
}

int32_t LoadSaveFile_Seek(LoadSaveFile* file, int32_t offset, int32_t origin) {
  // An origin outside 0 to 2 moves nothing, and the unchanged position is returned.
  if (origin >= 0 && origin <= 2) file->buffer->Seek(origin, offset);
  return file->buffer->m_Position;
}

int32_t LoadSaveFile_Tell(LoadSaveFile* file) { return file->buffer->m_Position; }

bool LoadSaveFile_EOF(LoadSaveFile* file) { return file->buffer->m_Position >= file->buffer->m_Size; }

bool LoadSaveFile_EOLN(LoadSaveFile* file) {
  IBuffer* b = file->buffer;
  // Outside the bytes either way (a relative seek can wrap the position below
  // zero) counts as the end, as for GetChar.
  if (b->m_Position < 0 || b->m_Position >= b->m_Size) return true;
  // The line-end byte is only looked at, not consumed; either half of a CR LF pair counts.
  uint8_t c = b->m_pData[b->m_Position];
  return c == '\r' || c == '\n';
}
