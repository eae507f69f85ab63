// Files and folders: existence, deletion, renaming, copying, folders, the
// found-name list of file_find_first and file_find_next, attributes and the
// parts of file names. Reads look in the save area and the bundle; changes
// happen in the save area only.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/utf8_text.h"
#include "data/file_functions.h"
#include "data/file_paths.h"
#include "host/file_write.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"

namespace fs = std::filesystem;

namespace {

// Path room of the built-ins: file_delete and file_rename take 2048 bytes,
// the others 1024.
constexpr int kPathRoom = 1024;
constexpr int kLongPathRoom = 2048;

// The names found by file_find_first, in finding order without repeats.
struct FindListState {
  int32_t cursor = 0;
  std::vector<std::string> names;
  bool searchOpen = false;
};
FindListState g_FindList;

void FindList_Add(void*, const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
  for (const std::string& n : g_FindList.names)
    if (n == name) return;
  g_FindList.names.emplace_back(name);
}

void FindList_Clear() {
  g_FindList.names.clear();
  g_FindList.cursor = 0;
}

void SetText(RValue* result, const std::string& text) { result->SetString(text.c_str()); }

// The part of a name before its last separator (found over UTF-8
// sequences), with the separator when asked; null when there is none.
const char* LastSeparator(const char* name) { return UTF8_FindLastOf(name, '\\', '/'); }

std::string FolderOf(const std::string& path, bool keepSeparator) {
  char* folder = File_GetPath(path.c_str(), keepSeparator);
  std::string s = folder;
  KX_FREE(folder);
  return s;
}

}  // namespace

FILE_BUILTIN(F_FileExists) {
  const char* name = KXGetString(args, 0);
  Builtin_SetReal(result, LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name) ? 1 : 0);
}

FILE_BUILTIN(F_FileDelete) {
  const char* name = KXGetString(args, 0);
  if (!LoadSave_SaveFileExists(name)) return;
  const std::string path = File_SavePath(name, kLongPathRoom);
  Builtin_SetReal(result, !path.empty() && LoadSave_DeleteSaveFile(path.c_str()) ? 1 : 0);
}

FILE_BUILTIN(F_FileRename) {
  const char* from = KXGetString(args, 0);
  if (!LoadSave_SaveFileExists(from)) return;
  const std::string source = File_SavePath(from, kLongPathRoom);
  const std::string destination = File_SavePath(KXGetString(args, 1), kLongPathRoom);
  if (source.empty() || destination.empty()) return;
  // The move never replaces a file at the new name (the run-time library's
  // rename refuses one): a game's file is not lost to another's name.
  Builtin_SetReal(result, HostFile_MoveNoReplace(source.c_str(), destination.c_str()) ? 1 : 0);
}

FILE_BUILTIN(F_FileCopy) {
  Builtin_SetReal(result, -1);
  const char* from = KXGetString(args, 0);
  const char* to = KXGetString(args, 1);
  const std::string source = File_ReadPath(from, kPathRoom);
  const std::string destination = File_SavePath(to, kPathRoom);
  if (!destination.empty()) File_CreatePathDirectories(destination.c_str());

  int32_t size = 0;
  uint8_t* whole = nullptr;
  FILE* in = source.empty() ? nullptr : LoadSave_OpenFile(source.c_str(), "rb");
  if (!in) whole = LoadSave_ReadBundleFile(from, &size);
  if (!in && !whole) {
    ErrorConsole->Output("Unable to open source file %s\n", from);
    return;
  }
  if (destination.empty()) {
    ErrorConsole->Output("Unable to open destination file %s\n", to);
    if (in) (void)std::fclose(in);  // (opened for reading: nothing of it can be lost)
    KX_FREE(whole);
    return;
  }
  // The copy is written whole or not at all: a copy whose bytes did not all
  // reach the destination (a full disk, a source that fails half way, a
  // failing close) is not reported as done, and an older file there stays.
  HostFileWriter out(HostWriteSite{"file_copy"}, destination.c_str());
  bool ok = out.Ok();
  if (in) {
    char block[4096];
    for (size_t n; ok && (n = std::fread(block, 1, sizeof block, in)) > 0;) ok = out.Write(block, n);
    if (std::ferror(in)) ok = false;
    (void)std::fclose(in);  // (opened for reading: nothing of it can be lost)
  } else {
    ok = out.Write(whole, size_t(size));
  }
  KX_FREE(whole);
  if (!ok || !out.Commit()) {
    ErrorConsole->Output("Unable to write destination file %s\n", to);
    return;
  }
  Builtin_SetReal(result, 0);
}

FILE_BUILTIN(F_DirectoryExists) {
  const char* name = KXGetString(args, 0);
  const std::string save = File_SavePath(name, kPathRoom);
  const std::string bundle = File_BundlePath(name, kPathRoom);
  Builtin_SetReal(result, File_DirectoryExists(save.c_str()) || File_DirectoryExists(bundle.c_str()) ? 1 : 0);
}

FILE_BUILTIN(F_DirectoryCreate) {
  const std::string path = File_SavePath(KXGetString(args, 0), kPathRoom);
  Builtin_SetReal(result, !path.empty() && File_CreateDirectory(path.c_str()) ? 1 : 0);
}

FILE_BUILTIN(F_DirectoryDestroy) {
  // The sandbox refuses a folder that leads out of the save area; the save
  // area itself (the empty name, ".", "a/..") and the bundle are refused
  // here, so no name removes every save at once.
  const char* name = KXGetString(args, 0);
  const std::string path = File_SavePath(name, kPathRoom);
  if (path.empty()) return;
  if (LoadSave_HoldsRoot(path.c_str())) {
    ErrorConsole->Output("directory_destroy: '%s' would remove a root of the file sandbox; refused\n", name);
    return;
  }
  if (!File_DeleteDirectory(path.c_str())) ErrorConsole->Output("directory_destroy: unable to remove '%s'\n", name);
}

FILE_BUILTIN(F_FileFindFirst) {
  g_FindList.searchOpen = false;
  FindList_Clear();
  const char* pattern = KXGetString(args, 0);
  const uint32_t attributes = KXGetUint32(args, 1);
  result->SetString(nullptr);
  const std::string save = File_SavePath(pattern, kPathRoom);
  const std::string bundle = File_BundlePath(pattern, kPathRoom);
  if (!save.empty()) File_FindFiles(save.c_str(), attributes, FindList_Add, nullptr);
  if (!bundle.empty()) File_FindFiles(bundle.c_str(), attributes, FindList_Add, nullptr);
  if (g_FindList.names.empty()) return;
  g_FindList.searchOpen = true;
  SetText(result, g_FindList.names[0]);
}

FILE_BUILTIN(F_FileFindNext) {
  result->SetString(nullptr);
  if (!g_FindList.searchOpen) return;
  if (g_FindList.cursor + 1 < int32_t(g_FindList.names.size())) {
    ++g_FindList.cursor;
    SetText(result, g_FindList.names[size_t(g_FindList.cursor)]);
  } else {
    g_FindList.cursor = int32_t(g_FindList.names.size());
  }
}

FILE_BUILTIN(F_FileFindClose) {
  if (g_FindList.searchOpen) FindList_Clear();
  g_FindList.searchOpen = false;
}

FILE_BUILTIN(F_FileAttributes) {
  // A folder has attributes too: the save area's entry, else the bundle's.
  const char* name = KXGetString(args, 0);
  const std::string save = File_SavePath(name, kPathRoom);
  int32_t bits = save.empty() ? 0 : File_GetAttributes(save.c_str());
  if (!bits) {
    const std::string bundle = File_BundlePath(name, kPathRoom);
    bits = bundle.empty() ? 0 : File_GetAttributes(bundle.c_str());
  }
  Builtin_SetReal(result, bits & 0x37);
}

FILE_BUILTIN(F_FilenameName) {
  const char* name = KXGetString(args, 0);
  const char* sep = LastSeparator(name);
  SetText(result, sep ? sep + 1 : name);
}

namespace {

// The folder part of a name (with its separator when asked); for a bare
// name, the folder of the file's full path in the save area or the bundle,
// or nothing when it is in neither. False after the error of a missing
// text.
bool FolderOfName(RValue* args, bool keepSeparator, const char* nullError, std::string* folder) {
  if (args[0].Kind() == KIND_STRING && !args[0].GetString()) {
    VM_Error("%s", nullError);
    return false;
  }
  const char* name = KXGetString(args, 0);
  const char* sep = LastSeparator(name);
  *folder = sep ? std::string(name, size_t(sep - name) + (keepSeparator ? 1 : 0)) : std::string();
  if (folder->empty()) {
    const std::string full = File_ReadPath(name, kPathRoom);
    if (!full.empty()) *folder = FolderOf(full, keepSeparator);
  }
  return true;
}

}  // namespace

FILE_BUILTIN(F_FilenamePath) {
  std::string path;
  if (!FolderOfName(args, true, "null string passed to filename_path", &path)) return;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  SetText(result, path);
}

FILE_BUILTIN(F_FilenameDir) {
  std::string dir;
  if (!FolderOfName(args, false, "null string passed to filename_dir", &dir)) return;
  if (dir.size() >= 2 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  SetText(result, dir);
}

FILE_BUILTIN(F_FilenameDrive) {
  char* drive = File_GetDrive(KXGetString(args, 0));
  result->SetString(drive);
  KX_FREE(drive);
}

FILE_BUILTIN(F_FilenameExt) {
  const char* name = KXGetString(args, 0);
  const char* dot = UTF8_FindLastOf(name, '.', '.');
  SetText(result, dot ? dot : "");
}

FILE_BUILTIN(F_FilenameChangeExt) {
  if (args[0].Kind() == KIND_STRING && !args[0].GetString()) {
    result->SetString(nullptr);
    return;
  }
  const std::string name = KXGetString(args, 0);
  const std::string ext = KXGetString(args, 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    SetText(result, name.substr(0, dot) + ext);
  else if (!ext.empty() && ext[0] != '.')
    SetText(result, name + "." + ext);
  else
    SetText(result, name + ext);
}
