// Lookups of assets by name.
#pragma once

// The index of the first asset with exactly this name, searching the asset
// tables in a fixed order (`kind` tells which table answered), or -1.
int Asset_Find(const char* name, int* kind);
// The name of an existing asset of a type, or null (no such asset, or a
// type without names).
const char* Asset_GetName(int index, int type);
