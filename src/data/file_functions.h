// The file built-ins and their open text files.
#pragma once

// Closes (and writes back) every open text file at shutdown.
void File_CloseAll();
// Registers the file built-ins.
void InitFileFunctions();
