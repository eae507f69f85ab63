// The clipboard's text. Without a display the clipboard is private to the
// process: what is set can be read back.
#pragma once
#include <string>

bool HostClipboard_SetText(const char* utf8);
bool HostClipboard_HasText();
std::string HostClipboard_GetText();
