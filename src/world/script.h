// Script records (the parts the value model uses).
#pragma once

// The index of the script with that exact name (highest index wins), or -1.
int Script_FindByName(const char* name);
