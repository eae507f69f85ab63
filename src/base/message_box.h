// The plain message box through which load and start-up failures reach the
// player: titled with the window caption of the moment (empty before the
// window exists), always on top. Headless or without a display the text goes
// to standard error.
#pragma once

void Common_ShowMessage(const char* text);

// Runs before every dialog the runner shows (the graphics area installs its
// dialog hook here); does nothing until one is installed.
void MessageBox_SetDialogHook(void (*hook)());
void MessageBox_RunDialogHook();
