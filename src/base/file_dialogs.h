// The open-file and save-file dialogs, and opening a web address in the
// player's browser. The dialogs are the host's dialog provider; addresses
// open through xdg-open, the address passed as one argument, never through a
// shell, and only http, https and mailto addresses are opened.
#pragma once
#include <string>

// The chosen path, or false when cancelled. `filter` is description and
// pattern pairs separated by "|"; the folder and title may be null.
bool OS_GetOpenFileName(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string* chosen);
[[nodiscard]] bool OS_GetSaveFileName(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string* chosen);
// The extension of the filter's first pattern ("sav" for "Saves|*.sav|..."),
// proposed by the save dialog; "" when there is none.
std::string OS_FilterDefaultExtension(const char* filter);

// Backslashes become slashes and runs of slashes collapse to one, except
// the "//" after a scheme's ":".
std::string OS_NormaliseURL(const char* url);
// 0 when the browser was started, 1 when not (a scheme other than http,
// https or mailto, or xdg-open could not be started).
int OS_OpenURL(const char* url);
