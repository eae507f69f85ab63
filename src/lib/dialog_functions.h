// The dialog, message, high-score, splash and GPIO built-ins of the
// interaction family, and the services the legacy actions share with them.
#pragma once
#include <cstdint>

// Registers the family's 70 built-ins (called by the interaction registrar).
void InitDialogFunctions();

// The title every dialog shows: the window caption, or the default one.
const char* Dialogs_Caption();
// A modal yes/no question with the dialogs' title; input is cleared by the
// caller. A connected debugger is told ("Show modal dialog") and keeps
// being answered while the dialog is up, as for the message box.
bool Dialogs_Question(const char* caption, const char* prompt);
// The modal message box with the text.
void Dialogs_ShowMessage(const char* text);
// Opens a web address (http, https, mailto); false when it could not be.
bool Dialogs_OpenURL(const char* address);
// The full-screen choice of the show built-ins (and its windowed opposite).
void Dialogs_SetFullscreenFlag(bool fullscreen);
bool Dialogs_FullscreenFlag();
// Draws the high-score table in the rectangle: ten rows, names from x1,
// scores ending at x2.
void Dialogs_DrawHighscore(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
