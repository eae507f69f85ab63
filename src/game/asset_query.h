// Lookups of assets by name.
#pragma once

// The index of the first asset with exactly this name, searching the asset
// tables in a fixed order (`kind` tells which table answered), or -1.
int Asset_Find(const char* name, int* kind);
