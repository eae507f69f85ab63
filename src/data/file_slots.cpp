// Binary and text files by handle. Handles 1 to 31 of two fixed tables
// serve the file_bin_ and file_text_ built-ins; slot 0 of the text table is
// the one implicit file of the single-file built-ins (file_open_read and
// kin). A binary or text file lives in memory as a LoadSaveFile and reaches
// the disk, whole, when it is closed; so does the single file opened for
// writing (opened for reading it is a stream). Every name goes
// through the sandbox: reads from the save area, else the bundle; writes to
// the save area, where a bundle file opened for changing is copied first.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "data/buffer.h"
#include "data/file_functions.h"
#include "data/file_paths.h"
#include "data/file_slots.h"
#include "data/load_save_file.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"

namespace {

constexpr int32_t kSlots = 32;
constexpr int kPathRoom = 1024;

struct BinaryRecord {
  char* name;  // resolved path
  int32_t mode;
  LoadSaveFile* file;
};

struct TextRecord {
  char* name;
  LoadSaveFile* file;  // handles 1 to 31, and slot 0 open for writing
  FILE* stream;        // slot 0 open for reading
};

enum : int32_t { TEXT_FREE = 0, TEXT_READ = 1, TEXT_WRITE = 2 };

struct FileSlotsState {
  BinaryRecord binary[kSlots];
  uint8_t binaryState[kSlots];
  TextRecord text[kSlots];
  int32_t textState[kSlots];
};
FileSlotsState g_FileSlots;

// Says why a file was not opened when it is there but cannot be read whole
// (a file to be changed is then left as it is: what would be written back
// could not hold what it holds).
void SayNotReadWhole(const char* builtin, const char* name, FileReadFault fault) {
  if (fault == FileReadFault::kNone || fault == FileReadFault::kMissing) return;
  ErrorConsole->Output("%s: unable to open %s: %s; the file is left as it is\n", builtin, name,
                       LoadSave_ReadFaultText(fault));
}

// A bundle file that is about to be changed is copied whole into the save
// area first (the bundle never changes). False when it is there but cannot
// be read whole (said): the open is refused, so that no file of the save
// area stands for the game's own one without its bytes.
bool CopyBundleFileToSaveArea(const char* builtin, const char* name) {
  if (LoadSave_SaveFileExists(name) || !LoadSave_BundleFileExists(name)) return true;
  int32_t size = 0;
  FileReadFault fault = FileReadFault::kNone;
  uint8_t* bytes = LoadSave_ReadBundleFile(name, &size, &fault);
  if (!bytes) {
    SayNotReadWhole(builtin, name, fault);
    return fault == FileReadFault::kMissing;
  }
  if (!LoadSave_WriteSaveFile(HostWriteSite{"bundle_copy"}, name, bytes, size))
    ErrorConsole->Output("Unable to copy the game's file %s into the save area\n", name);
  KX_FREE(bytes);
  return true;
}

// Whether a file can be made at the path: its folder takes new files and
// its name is one the file system takes. Nothing is written to find out.
bool CanMake(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return false;
  const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most > 0 && name.size() > size_t(most)) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

// The save-area path for a file opened for writing, its folders made, or
// "" when no file can be made there (a name part longer than the file
// system takes, say). Files opened for writing are written when closed: a
// path that cannot take them fails the open, not only the close.
std::string WritablePath(const char* name) {
  std::string path = File_SavePath(name, kPathRoom);
  if (path.empty()) return path;
  File_CreatePathDirectories(path.c_str());
  return CanMake(path) ? path : std::string();
}

int32_t FreeSlot(const uint8_t* binaryStates, const int32_t* textStates) {
  for (int32_t i = 1; i < kSlots; ++i)
    if (binaryStates ? binaryStates[i] == 0 : textStates[i] == TEXT_FREE) return i;
  return -1;
}

void ReplaceName(char** field, const char* name) {
  KX_FREE(*field);
  *field = name ? Common_CopyText(name) : nullptr;
}

// Closes a file, writing it back (whole, through `site`) when it may write;
// a failed write is said, since nothing else will see it, and leaves the
// file on disk as it was.
void CloseFile(HostWriteSite site, LoadSaveFile* file) {
  if (!file) return;
  const char* name = file->name;
  std::string shown = name ? name : "";
  if (!LoadSaveFile_Close(site, file)) ErrorConsole->Output("Unable to write file %s\n", shown.c_str());
}

// Bytes that did not go into an open file (its bytes could not grow) are
// said at once: the close would write the file without them.
void SayUnwritten(const LoadSaveFile* file) {
  ErrorConsole->Output("Unable to write file %s\n", file->name ? file->name : "");
}

void PutOrReport(LoadSaveFile* file, const char* text) {
  if (!LoadSaveFile_PutString(file, text)) SayUnwritten(file);
}

BinaryRecord* Binary(int32_t handle) {
  return handle >= 1 && handle < kSlots && g_FileSlots.binaryState[handle] == 1 ? &g_FileSlots.binary[handle] : nullptr;
}

BinaryRecord* BinaryArg(RValue* args, const char* error) {
  BinaryRecord* r = Binary(KXGetInt32(args, 0));
  if (!r) VM_Error("%s", error);
  return r;
}

LoadSaveFile* Text(int32_t handle, int32_t state) {
  return handle >= 1 && handle < kSlots && g_FileSlots.textState[handle] == state ? g_FileSlots.text[handle].file
                                                                                   : nullptr;
}

LoadSaveFile* TextArg(RValue* args, int32_t state, const char* error) {
  LoadSaveFile* f = Text(KXGetInt32(args, 0), state);
  if (!f) VM_Error("%s", error);
  return f;
}

// The writers below read their value before they take the file: a struct's
// toString or valueOf may close it (or the slot may hold another file
// afterwards, which is then the one written).

// The text slot taken by an open built-in, or -1 after the error.
int32_t TakeTextSlot() {
  const int32_t slot = FreeSlot(nullptr, g_FileSlots.textState);
  if (slot < 0) VM_Error("Cannot open another file (maximum exceeded).");
  return slot;
}

void OpenTextSlot(RValue* result, const char* builtin, int32_t slot, const char* scriptName, const std::string& path,
                  const char* mode, int32_t state) {
  TextRecord& r = g_FileSlots.text[slot];
  ReplaceName(&r.name, nullptr);
  FileReadFault fault = FileReadFault::kNone;
  LoadSaveFile* file = path.empty() ? nullptr : LoadSaveFile_Open(path.c_str(), mode, &fault);
  if (!file) {
    SayNotReadWhole(builtin, path.c_str(), fault);
    ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.empty() ? scriptName : path.c_str());
    return;
  }
  r.name = Common_CopyText(path.c_str());
  r.file = file;
  g_FileSlots.textState[slot] = state;
  Builtin_SetReal(result, slot);
}

// ---- the single file (slot 0) ----

TextRecord& Single() { return g_FileSlots.text[0]; }

void CloseSingle() {
  TextRecord& r = Single();
  if (r.stream) (void)std::fclose(r.stream);  // (opened for reading: nothing of it can be lost)
  r.stream = nullptr;
  LoadSaveFile* file = r.file;
  r.file = nullptr;
  g_FileSlots.textState[0] = TEXT_FREE;
  CloseFile(HostWriteSite{"file_single"}, file);
  ReplaceName(&r.name, nullptr);
}

FILE* SingleFor(int32_t state, const char* error) {
  if (g_FileSlots.textState[0] == state && Single().stream) return Single().stream;
  VM_Error("%s", error);
  return nullptr;
}

// The single file open for writing, or null.
LoadSaveFile* SingleWriting() { return g_FileSlots.textState[0] == TEXT_WRITE ? Single().file : nullptr; }

// Writes bytes into the single file unchanged; bytes that did not go in are
// said at once.
void PutSingle(const char* text, size_t length) {
  LoadSaveFile* f = SingleWriting();
  if (!f || length == 0) return;
  if (length > size_t(INT32_MAX) || LoadSaveFile_Write(f, text, 1, int32_t(length)) != int32_t(length)) SayUnwritten(f);
}

void OpenSingleForWriting(RValue* args, const char* builtin, const char* mode, const char* error) {
  const char* name = KXGetString(args, 0);
  CloseSingle();
  const std::string path = *name ? File_SavePath(name, kPathRoom) : std::string();
  if (path.empty()) {
    VM_Error("%s", error);
    return;
  }
  if (mode[0] == 'a' && !CopyBundleFileToSaveArea(builtin, name)) {
    VM_Error("%s", error);
    return;
  }
  File_CreatePathDirectories(path.c_str());
  FileReadFault fault = FileReadFault::kNone;
  LoadSaveFile* file = CanMake(path) ? LoadSaveFile_Open(path.c_str(), mode, &fault) : nullptr;
  if (!file) {
    SayNotReadWhole(builtin, path.c_str(), fault);
    VM_Error("%s", error);
    return;
  }
  Single().name = Common_CopyText(path.c_str());
  Single().file = file;
  g_FileSlots.textState[0] = TEXT_WRITE;
}

// Up to 1023 characters of the single file, ending at the end, a line feed
// or (unless `keepLineFeed`) a carriage return; the line feed is kept in the
// text when `keepLineFeed`, the ending character is consumed either way.
std::string ReadSingleLine(FILE* stream, bool keepLineFeed) {
  std::string text;
  for (int c; text.size() < 1023 && (c = std::fgetc(stream)) != EOF;) {
    if (c == '\n') {
      if (keepLineFeed) text += '\n';
      break;
    }
    if (c == '\r' && !keepLineFeed) break;
    text += char(c);
  }
  return text;
}

}  // namespace

void File_InitTextTable() {
  for (int32_t i = 0; i < kSlots; ++i) {
    ReplaceName(&g_FileSlots.text[i].name, nullptr);
    g_FileSlots.text[i] = TextRecord{nullptr, nullptr, nullptr};
    g_FileSlots.textState[i] = TEXT_FREE;
  }
}

void File_InitBinaryTable() {
  for (int32_t i = 0; i < kSlots; ++i) {
    ReplaceName(&g_FileSlots.binary[i].name, nullptr);
    g_FileSlots.binary[i] = BinaryRecord{nullptr, 0, nullptr};
    g_FileSlots.binaryState[i] = 0;
  }
}

int32_t File_OpenCount() {
  int32_t n = 0;
  for (int32_t i = 1; i < kSlots; ++i) n += (g_FileSlots.binaryState[i] != 0) + (g_FileSlots.textState[i] != TEXT_FREE);
  return n;
}

void File_CloseOpenFiles() {
  for (int32_t i = 1; i < kSlots; ++i) {
    if (g_FileSlots.binaryState[i]) {
      CloseFile(HostWriteSite{"file_bin_at_shutdown"}, g_FileSlots.binary[i].file);
      g_FileSlots.binary[i].file = nullptr;
      g_FileSlots.binaryState[i] = 0;
    }
    ReplaceName(&g_FileSlots.binary[i].name, nullptr);
    if (g_FileSlots.textState[i] != TEXT_FREE) {
      CloseFile(HostWriteSite{"file_text_at_shutdown"}, g_FileSlots.text[i].file);
      g_FileSlots.text[i].file = nullptr;
      g_FileSlots.textState[i] = TEXT_FREE;
    }
    ReplaceName(&g_FileSlots.text[i].name, nullptr);
  }
  CloseSingle();
}

// ---- binary files ----------------------------------------------------------

FILE_BUILTIN(F_FileBinOpen) {
  Builtin_SetReal(result, -1);
  const int32_t slot = FreeSlot(g_FileSlots.binaryState, nullptr);
  if (slot < 0) {
    VM_Error("Cannot open another file (maximum exceeded).");
    return;
  }
  const char* name = KXGetString(args, 0);
  const int32_t mode = KXGetInt32(args, 1);
  // Reading takes the file where it is; writing always writes the save
  // area's copy.
  std::string path;
  if (mode == 0) {
    path = File_ReadPath(name, kPathRoom);
    if (path.empty()) path = File_SavePath(name, kPathRoom);
  } else if (mode == 1 || CopyBundleFileToSaveArea("file_bin_open", name)) {
    path = WritablePath(name);
  }
  BinaryRecord& r = g_FileSlots.binary[slot];
  ReplaceName(&r.name, path.c_str());
  FileReadFault fault = FileReadFault::kNone;
  LoadSaveFile* file =
      path.empty() ? nullptr : LoadSaveFile_Open(path.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw", &fault);
  if (!file) {
    SayNotReadWhole("file_bin_open", path.c_str(), fault);
    ErrorConsole->Output("Error opening binary file %s\n", name);
    return;
  }
  r.file = file;
  r.mode = mode;
  g_FileSlots.binaryState[slot] = 1;
  Builtin_SetReal(result, slot);
}

FILE_BUILTIN(F_FileBinRewrite) {
  BinaryRecord* r = BinaryArg(args, "Trying to rewrite unopened file.");
  if (!r) return;
  CloseFile(HostWriteSite{"file_bin_rewrite"}, r->file);
  r->file = LoadSaveFile_Open(r->name, "wb+");
  LoadSaveFile_Seek(r->file, 0, 0);
  r->mode = 1;
}

FILE_BUILTIN(F_FileBinClose) {
  const int32_t handle = KXGetInt32(args, 0);
  BinaryRecord* r = Binary(handle);
  if (!r) {
    VM_Error("Trying to close unopened file.");
    return;
  }
  CloseFile(HostWriteSite{"file_bin"}, r->file);
  r->file = nullptr;
  ReplaceName(&r->name, nullptr);
  g_FileSlots.binaryState[handle] = 0;
}

FILE_BUILTIN(F_FileBinPosition) {
  if (BinaryRecord* r = BinaryArg(args, "File is not opened.")) Builtin_SetReal(result, LoadSaveFile_Tell(r->file));
}

FILE_BUILTIN(F_FileBinSize) {
  BinaryRecord* r = BinaryArg(args, "File is not opened.");
  if (!r) return;
  const int32_t at = LoadSaveFile_Tell(r->file);
  Builtin_SetReal(result, LoadSaveFile_Seek(r->file, 0, 2));
  LoadSaveFile_Seek(r->file, at, 0);
}

FILE_BUILTIN(F_FileBinSeek) {
  const int32_t handle = KXGetInt32(args, 0);
  if (!Binary(handle)) {
    VM_Error("File is not opened.");
    return;
  }
  const int32_t position = KXGetInt32(args, 1);
  if (BinaryRecord* r = Binary(handle)) LoadSaveFile_Seek(r->file, position, 0);
}

FILE_BUILTIN(F_FileBinReadByte) {
  BinaryRecord* r = BinaryArg(args, "File is not opened.");
  if (!r) return;
  uint8_t byte = 0;
  if ((r->mode != 0 && r->mode != 2) || LoadSaveFile_Read(r->file, &byte, 1, 1) != 1) {
    VM_Error("Error reading byte.");
    return;
  }
  Builtin_SetReal(result, byte);
}

FILE_BUILTIN(F_FileBinWriteByte) {
  const int32_t handle = KXGetInt32(args, 0);
  if (!Binary(handle)) {
    VM_Error("File is not opened.");
    return;
  }
  const uint8_t byte = uint8_t(KXGetInt32(args, 1));
  BinaryRecord* r = Binary(handle);
  if (r && (r->mode == 1 || r->mode == 2) && LoadSaveFile_Write(r->file, &byte, 1, 1) != 1) SayUnwritten(r->file);
}

// ---- text files ------------------------------------------------------------

FILE_BUILTIN(F_FileTextOpenRead) {
  Builtin_SetReal(result, -1);
  const int32_t slot = TakeTextSlot();
  if (slot < 0) return;
  const char* name = KXGetString(args, 0);
  const std::string path = File_ReadPath(name, kPathRoom);
  if (path.empty()) {
    ReplaceName(&g_FileSlots.text[slot].name, nullptr);
    ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  OpenTextSlot(result, "file_text_open_read", slot, name, path, "rt", TEXT_READ);
}

namespace {

// file_text_open_write and file_text_open_append: always the save area (a
// bundle file to append to is copied there first), its folders made.
void OpenTextForWriting(RValue* result, RValue* args, const char* builtin, const char* mode) {
  Builtin_SetReal(result, -1);
  const int32_t slot = TakeTextSlot();
  if (slot < 0) return;
  const char* name = KXGetString(args, 0);
  const bool open = mode[0] != 'a' || CopyBundleFileToSaveArea(builtin, name);
  OpenTextSlot(result, builtin, slot, name, open ? WritablePath(name) : std::string(), mode, TEXT_WRITE);
}

}  // namespace

FILE_BUILTIN(F_FileTextOpenWrite) { OpenTextForWriting(result, args, "file_text_open_write", "w"); }

FILE_BUILTIN(F_FileTextOpenAppend) { OpenTextForWriting(result, args, "file_text_open_append", "a+"); }

FILE_BUILTIN(F_FileTextOpenFromString) {
  Builtin_SetReal(result, -1);
  const int32_t slot = TakeTextSlot();
  if (slot < 0) return;
  if (args[0].kind != KIND_STRING) {
    ErrorConsole->Output("ERROR!!! :: wrong type for filename\n");
    return;
  }
  const char* text = args[0].GetString() ? args[0].GetString() : "";
  const int32_t length = int32_t(std::strlen(text));
  auto* buffer = new Buffer_Standard(length, buffer_grow, 1);
  if (length > 0) std::memcpy(buffer->m_pData, text, size_t(length));
  buffer->m_UsedSize = buffer->m_Size;
  TextRecord& r = g_FileSlots.text[slot];
  r.file = new LoadSaveFile{buffer, false, nullptr, 0};
  ReplaceName(&r.name, "FileFromString");
  g_FileSlots.textState[slot] = TEXT_READ;
  Builtin_SetReal(result, slot);
}

FILE_BUILTIN(F_FileTextClose) {
  const int32_t handle = KXGetInt32(args, 0);
  if (handle < 1 || handle >= kSlots) {
    VM_Error("Trying to close text file that has not been opened.");
    return;
  }
  if (g_FileSlots.textState[handle] == TEXT_FREE) return;
  TextRecord& r = g_FileSlots.text[handle];
  ReplaceName(&r.name, nullptr);
  CloseFile(HostWriteSite{"file_text"}, r.file);
  r.file = nullptr;
  g_FileSlots.textState[handle] = TEXT_FREE;
}

FILE_BUILTIN(F_FileTextReadString) {
  LoadSaveFile* f = TextArg(args, TEXT_READ, "File is not opened for reading.");
  if (!f) return;
  result->SetString(nullptr);
  const IBuffer* b = f->buffer;
  std::string text;
  int32_t p = std::max(b->m_Position, 0);
  for (; p < b->m_Size; ++p) {
    const uint8_t c = b->m_pData[p];
    if (c == '\n' || c == '\r') break;  // left unread
    if (c != 0xFF) text += char(c);
  }
  f->buffer->m_Position = p;
  result->SetString(text.c_str());
}

FILE_BUILTIN(F_FileTextReadReal) {
  LoadSaveFile* f = TextArg(args, TEXT_READ, "File is not opened for reading.");
  if (!f) return;
  double value = 0;
  LoadSaveFile_ReadReal(f, &value);
  Builtin_SetReal(result, value);
}

FILE_BUILTIN(F_FileTextReadln) {
  LoadSaveFile* f = TextArg(args, TEXT_READ, "File is not opened for reading.");
  if (!f) return;
  result->SetString(nullptr);
  const IBuffer* b = f->buffer;
  int32_t p = std::max(b->m_Position, 0);
  const int32_t start = std::min(p, b->m_Size);
  while (p < b->m_Size && b->m_pData[p++] != '\n') {
  }
  f->buffer->m_Position = p;
  const int32_t end = std::min(p, b->m_Size);
  result->SetString(std::string(reinterpret_cast<const char*>(b->m_pData) + start, size_t(end - start)).c_str());
}

FILE_BUILTIN(F_FileTextEof) {
  if (LoadSaveFile* f = TextArg(args, TEXT_READ, "File is not opened for reading.")) Builtin_SetReal(result, LoadSaveFile_EOF(f));
}

FILE_BUILTIN(F_FileTextEoln) {
  if (LoadSaveFile* f = TextArg(args, TEXT_READ, "File is not opened for reading.")) Builtin_SetReal(result, LoadSaveFile_EOLN(f));
}

FILE_BUILTIN(F_FileTextWriteString) {
  const int32_t handle = KXGetInt32(args, 0);
  if (!Text(handle, TEXT_WRITE)) {
    VM_Error("File not opened for writing.");
    return;
  }
  const char* text = KXGetString(args, 1);
  if (LoadSaveFile* f = Text(handle, TEXT_WRITE)) PutOrReport(f, text);
}

FILE_BUILTIN(F_FileTextWriteReal) {
  const int32_t handle = KXGetInt32(args, 0);
  if (!Text(handle, TEXT_WRITE)) {
    VM_Error("File not opened for writing.");
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%g ", KXGetReal(args, 1));
  if (LoadSaveFile* f = Text(handle, TEXT_WRITE)) PutOrReport(f, text);
}

FILE_BUILTIN(F_FileTextWriteln) {
  if (LoadSaveFile* f = TextArg(args, TEXT_WRITE, "File not opened for writing.")) PutOrReport(f, "\r\n");
}

// ---- the single file -------------------------------------------------------

FILE_BUILTIN(F_FileOpenRead) {
  const char* name = KXGetString(args, 0);
  CloseSingle();
  const std::string path = File_ReadPath(name, kPathRoom);
  if (path.empty() || !File_Exists(path.c_str())) return;
  FILE* stream = LoadSave_OpenFile(path.c_str(), "rb");
  if (!stream) return;
  Single().name = Common_CopyText(path.c_str());
  Single().stream = stream;
  g_FileSlots.textState[0] = TEXT_READ;
}

FILE_BUILTIN(F_FileOpenWrite) { OpenSingleForWriting(args, "file_open_write", "wb+", "Error opening file for writing."); }

FILE_BUILTIN(F_FileOpenAppend) { OpenSingleForWriting(args, "file_open_append", "ab+", "Error opening file for appending."); }

FILE_BUILTIN(F_FileClose) { CloseSingle(); }

FILE_BUILTIN(F_FileReadString) {
  if (FILE* s = SingleFor(TEXT_READ, "File not opened for reading.")) result->SetString(ReadSingleLine(s, false).c_str());
}

FILE_BUILTIN(F_FileReadReal) {
  FILE* s = SingleFor(TEXT_READ, "File not opened for reading.");
  if (!s) return;
  double value = 0;
  if (std::fscanf(s, "%lf", &value) != 1) value = 0;
  Builtin_SetReal(result, value);
}

FILE_BUILTIN(F_FileReadln) {
  if (FILE* s = SingleFor(TEXT_READ, "File not opened for reading.")) result->SetString(ReadSingleLine(s, true).c_str());
}

FILE_BUILTIN(F_FileEof) {
  FILE* s = SingleFor(TEXT_READ, "File is not opened for reading.");
  if (!s) return;
  const int c = std::fgetc(s);
  if (c != EOF) (void)std::ungetc(c, s);  // (one character back into a stream just read: always taken)
  Builtin_SetReal(result, c == EOF ? 1 : 0);
}

// The writers read their value before they take the file (as the text
// files' writers do).
FILE_BUILTIN(F_FileWriteString) {
  if (!SingleWriting()) {
    VM_Error("File not opened for writing.");
    return;
  }
  const char* text = KXGetString(args, 0);
  PutSingle(text, std::strlen(text));
}

FILE_BUILTIN(F_FileWriteReal) {
  if (!SingleWriting()) {
    VM_Error("File not opened for writing.");
    return;
  }
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%10.4f", KXGetReal(args, 0));
  PutSingle(text, n > 0 ? std::min(size_t(n), sizeof text - 1) : 0);
}

FILE_BUILTIN(F_FileWriteln) {
  if (!SingleWriting()) {
    VM_Error("File not opened for writing.");
    return;
  }
  PutSingle("\n", 1);
}
