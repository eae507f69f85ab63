// The file family's registrar and shutdown (file_registrar.cpp).
#pragma once

// Clears the binary and text file tables and registers the 75 file
// built-ins in their order.
void InitFileFunctions();
// Shutdown: every open binary and text file, the single file and the open
// ini file are closed, written back when they were opened for writing; then
// the async request list is emptied (requests whose thread still runs are
// left to end alone).
void File_CloseAll();
