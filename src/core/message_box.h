// Modal messages to the user.
#pragma once

// Shows the UTF-8 text with the game's caption; returns when it is closed.
void Common_ShowMessage(const char* text);
