// The game file's string table (STRG).
#pragma once

// The position of the text in the string table, or -1.
int GameStrings_Find(const char* text);
