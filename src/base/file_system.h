// Thin file-system services behind the file and directory built-ins, the
// file sandbox and the start-up (the temporary folder). Paths are UTF-8 and
// taken as given: callers pass paths the sandbox has already resolved. Text
// results are new allocator blocks that the caller frees.
#pragma once
#include <cstdint>

// Path texts: "/" and "\" both count as separators.
char* File_GetPath(const char* path, bool keepSeparator);
char* File_GetName(const char* path);
char* File_GetExt(const char* path);
char* File_GetDrive(const char* path);
char* File_StripTrailingBackslash(char* text);

bool File_Exists(const char* path);           // a regular file
bool File_DirectoryExists(const char* path);
bool File_MakeDirectory(const char* path);    // one folder
[[nodiscard]] bool File_CreateDirectory(const char* path);  // with its missing parents
// And everything below it; links inside are removed, never followed, and a
// path that is itself a link loses only the link.
[[nodiscard]] bool File_DeleteDirectory(const char* path);
// Makes the folders of a file path (everything before its last separator).
void File_CreatePathDirectories(const char* path);

// The attribute bits of a path, masked with 0x37: 1 read-only (the owner
// may not write), 2 hidden (a name starting with "."), 16 folder, 32 archive
// (every plain file); 0 when it does not exist.
int32_t File_GetAttributes(const char* path);
// Calls `add` with the name (no folder part) of each entry of the pattern's
// folder whose name matches the pattern's last part ("*" any run, "?" one
// character, letter case ignored, "*.*" everything) and passes the attribute
// filter: a folder when `attributes` has 16; anything else when
// `attributes` is 0 or exactly 16, or shares a bit of 0x37 with the entry's.
void File_FindFiles(const char* pattern, uint32_t attributes, void (*add)(void* ctx, const char* name), void* ctx);

// The value of an environment variable (a new allocator text), null when it
// is not set.
char* File_GetEnvironmentVariable(const char* name);

char* File_GetCurrentDirectory();
char* File_GetFullPath(const char* path);

// The temporary folder: $TMPDIR, else "/tmp", without a trailing separator.
const char* File_InitTempDirectory();
char* File_GetTempDirectory();
void File_ShutdownHook();
// "%s/a%d%s": the temporary folder, a random number below 100000 and the
// suffix, drawn again while a file of that name exists.
char* File_GetTempFileName(const char* suffix);
