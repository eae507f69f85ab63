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
bool File_CreateDirectory(const char* path);  // with its missing parents
bool File_DeleteDirectory(const char* path);  // and everything below it
// Makes the folders of a file path (everything before its last separator).
void File_CreatePathDirectories(const char* path);

char* File_GetCurrentDirectory();
char* File_GetFullPath(const char* path);

// The temporary folder: $TMPDIR, else "/tmp", without a trailing separator.
const char* File_InitTempDirectory();
char* File_GetTempDirectory();
void File_ShutdownHook();
// "%s/a%d%s": the temporary folder, a random number below 100000 and the
// suffix, drawn again while a file of that name exists.
char* File_GetTempFileName(const char* suffix);
