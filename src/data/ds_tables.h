// The data-structure tables: the "DsMutex" lock that guards every ds_map and
// the map table, and the native builders with which other subsystems (the
// async request list, HTTP, extension DLLs) create and fill event maps.
#pragma once
#include <cstdint>

// Take and release "DsMutex" (re-entrant, made on first use). When both are
// needed, "HttpMutex" is taken first.
void DS_Lock();
void DS_Unlock();

// A new empty map (256 buckets); its index.
int32_t DS_MapCreate();
// A new map holding n triples passed as variable arguments: text key, double
// real, text or null; the text wins when given. Returns the new map's index.
int32_t DS_MapCreateFromPairs(int32_t n, ...);
// Destroys the map of an index under "DsMutex"; an empty slot is ignored.
void DS_MapDestroyIndex(int32_t index);
// Add a key with a real or a copied text under "DsMutex"; false when the key
// was already present (the first value wins).
bool DS_MapPutReal(int32_t index, const char* key, double value);
bool DS_MapPutString(int32_t index, const char* key, const char* value);

// Scoped "DsMutex".
class DSLock {
 public:
  DSLock() { DS_Lock(); }
  ~DSLock() { DS_Unlock(); }
  DSLock(const DSLock&) = delete;
  DSLock& operator=(const DSLock&) = delete;
};

// A new ds_grid of width × height cells; its index.
int32_t DS_GridCreate(int32_t width, int32_t height);
// Stores a copy of the text as a string value in a cell (no bounds test;
// callers test).
void DS_GridSetString(int32_t grid, int32_t x, int32_t y, const char* text);
