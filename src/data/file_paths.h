// Folder helpers of the file built-ins.
#pragma once

// Creates the folders of a file path (everything before the last separator).
void File_CreatePathDirectories(const char* path);
