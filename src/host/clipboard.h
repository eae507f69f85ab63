// The clipboard's text. Without a display the clipboard is private to the
// process: what is set can be read back.
#pragma once
#include <string>

// False when the system clipboard refuses the text (nothing changed).
[[nodiscard]] bool HostClipboard_SetText(const char* utf8);
bool HostClipboard_HasText();
std::string HostClipboard_GetText();
