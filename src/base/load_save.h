// The file sandbox: every file name that a script, a loader or a built-in
// hands to the file layer is resolved against one of two roots before the
// file system sees it: the bundle (the read-only folder of the game file and
// the author's included files) and the save area (the writable folder named
// after the game). A name is made absolute against the current directory
// ("\" read as "/", "." and ".." folded), then re-rooted onto a root, passed
// through when it already lies in the save area or on an allow list, or
// refused: the resolved name is then the empty string, on which every later
// open fails.
//
// Safe forms: prefix tests compare whole path components; symbolic links
// are followed before a path is judged, so a link inside the save area that
// leads out of it (or one in the bundle that leads out of both) refuses the
// name, also when its target does not exist yet; with no save
// prefix (a game without a name) nothing is re-rooted and no absolute path
// passes; a bundle name that does not exist as written is matched
// case-insensitively inside the bundle, since games written for a
// case-blind file system mix the letter case of their included files.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "host/file_write.h"

// One entry of an allow list: an exact file (folder false, matched without
// letter case) or a folder under which everything is allowed.
struct AllowedPath {
  AllowedPath* next;
  char* path;
  bool folder;
};

// Where the roots come from. The resolvers read them on every call; the
// defaults ask the process record (base/runner_state), tests point them
// elsewhere. Each answers a UTF-8 text ("" when unknown) that stays valid
// until the next call.
struct LoadSaveRootProviders {
  const char* (*gameDirectory)();  // folder of the game file, with separator
  const char* (*savePrefix)();     // save-area folder, with separator; "" without a game name
  const char* (*workingFolder)();  // `working_directory`; "" or null when absent
};

// Module state of the sandbox.
struct LoadSaveState {
  LoadSaveRootProviders roots;
  AllowedPath* bundleAllowList;   // exact files picked in open-file dialogs
  AllowedPath* saveAllowList;     // folders (workshop items)
  char* parentSaveFolder;         // set while running as a child game; null otherwise
  bool sandboxOff;                // the game's options turned the sandbox off
};

extern LoadSaveState g_LoadSave;

// Resets the roots to the process record's and clears the parent save folder
// and the sandbox-off flag (allow lists are kept for the process's life).
void LoadSave_ResetRoots();
void LoadSave_SetParentSaveFolder(const char* folder);

// Resolvers. `out` receives the resolved path ("" when refused) bounded by
// `capacity`; a path that would not fit is refused. Done when a path was
// given: a null name, a name the sandbox refuses and a path too long for
// `capacity` are not (the output is then "").
Status LoadSave_BundleFileName(char* out, int capacity, const char* name);
Status LoadSave_SaveFileName(char* out, int capacity, const char* name);

// Whether removing the path would remove a root of the sandbox (the save
// area, the bundle, the parent game's save area) or a folder holding one,
// once links are followed on both sides.
bool LoadSave_HoldsRoot(const char* path);

// Allow lists.
const char* LoadSave_AddAllowedPath(AllowedPath** head, const char* path, bool folder);
// The matching entry's path (for a file entry, its own letter case), or null.
const char* LoadSave_FindAllowedPath(const AllowedPath* head, const char* path);
bool LoadSave_IsAllowedPath(const AllowedPath* head, const char* path);
bool LoadSave_IsUnderAllowedFolder(const AllowedPath* head, const char* path);

// Why a whole file was not read. A file that is there but could not be read
// whole is told apart from a missing one: a caller that writes the file
// back from what it read must not take it for an empty file.
enum class FileReadFault : uint8_t {
  kNone,        // read whole
  kMissing,     // no file at the path (a refused name, a folder, nothing there)
  kUnreadable,  // there, but the system refused it or failed while it was read
  kTooLarge,    // there, but larger than a block of the runner can hold (2 GiB)
};
// The words that say a fault in a console line ("it cannot be read", ...).
const char* LoadSave_ReadFaultText(FileReadFault fault);

// Whole-file operations on script names; a refused name behaves as a
// missing file. Read results are allocator blocks of size + 1 bytes with a
// terminating zero; the caller frees them.
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// Whether the save area holds the file. A name the save area does not admit
// answers false without the refusal message: the loader looks there for a
// game file the bundle lacks, and a game file in neither place is missing,
// not refused.
bool LoadSave_SaveAreaHolds(const char* name);
int32_t LoadSave_BundleFileSize(const char* name);
int32_t LoadSave_SaveFileSize(const char* name);
// (`fault`, when given, receives why nothing was read)
uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size, FileReadFault* fault = nullptr);
uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size, FileReadFault* fault = nullptr);
// Creates the missing folders and writes the bytes whole (host/file_write):
// true when the file holds them, false when it is as it was. `site` names
// the caller's write path.
[[nodiscard]] bool LoadSave_WriteSaveFile(HostWriteSite site, const char* name, const void* data, int32_t length);
// Deletes the file; false for a file the user may not change
// (HostFile_MayChange), which stays.
[[nodiscard]] bool LoadSave_DeleteSaveFile(const char* name);

// Operations on resolved (or raw) paths: no resolution.
FILE* LoadSave_OpenFile(const char* path, const char* mode);
bool LoadSave_FileExists(const char* path);
int32_t LoadSave_FileSize(const char* path);
uint8_t* LoadSave_ReadFile(const char* path, int32_t* size, FileReadFault* fault = nullptr);
// Writes the bytes whole to the raw path; false (and the file as it was)
// when any step failed.
[[nodiscard]] bool _WriteFile(HostWriteSite site, const char* path, const void* data, int32_t length);
void LoadSave_GameLoadedHook(const void* game);

// Folds a script name into an absolute "/"-separated path: backslashes become
// "/", a relative name is joined to the current directory, "." and ".."
// segments fold away. Exposed for the resolvers' tests and the file
// built-ins.
[[nodiscard]] bool LoadSave_FullPath(const char* name, char* out, int capacity);
