// Images of run-time sprites and backgrounds fetched from web addresses. The
// GET runs on a request thread of the HTTP layer (data/http_requests); in
// the async pass its completion hands the bytes, when the server answered
// 200 with some, to the table that asked, and then raises the image-loaded
// event (other event 60) with a map of "filename" (the address), "id" (the
// target index), "http_status" (the server's status) and "status" (0 when
// bytes arrived, else -1). Main thread only, but for the transfer itself.
#pragma once
#include <cstdint>

// An "http://" or "https://" address (the scheme compared as written).
bool ImageWebLoad_IsAddress(const char* name);

// One load: where its image goes and how it is read, as the table that asks
// keeps it. A table whose slots can be emptied and filled anew (a reload of
// the game) gives a generation, which its `arrived` compares, so that bytes
// of an old load never fill a newer resource.
struct ImageWebLoad {
  int32_t index = -1;  // reported as "id"
  uint32_t generation = 0;
  int32_t frames = 1, xorigin = 0, yorigin = 0;
  uint32_t options = 0;
  // The bytes of a 200 answer, before the event runs; `where` is the address
  // without user, password or query, for console lines.
  void (*arrived)(const ImageWebLoad& load, const uint8_t* data, int32_t size, const char* where) = nullptr;
};

// Starts the GET of the address for a copy of `load`, with the request
// layer's error reports on.
void ImageWebLoad_Start(const char* url, const ImageWebLoad& load);
