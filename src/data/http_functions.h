// The HTTP built-ins' header blocks and completion callbacks
// (http_functions.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/async_requests.h"

// The entries of a header map as texts, in the map's order (none for an
// index that names no map). A key or value that is no string takes the text
// its toString gives, which may run script code: a request takes them before
// it looks at anything else. Refused when a key or value holds a CR or LF:
// such a header would split into lines of the caller's choosing.
struct HttpHeaderTexts {
  struct Line {
    std::string name, value;
    bool namedByString;  // the key was a string (a "Content-Length" counts only then)
  };
  std::vector<Line> lines;
  bool refused = false;
};
HttpHeaderTexts Http_HeaderTexts(int32_t mapIndex);
// The header block: one "key: value" line per entry, each ended by CR LF (the
// empty text for no entries). A "Content-Length" entry lowers *contentLength
// (when given) to its value and is written with the result. Null when the
// texts were refused.
char* Http_BuildHeaders(const HttpHeaderTexts& texts, int32_t* contentLength);
// Both, for the map of `mapIndex`.
char* Http_BuildHeaders(int32_t mapIndex, int32_t* contentLength);

// Completions: the event map of a finished request; the event is 62.
// Text: "result" holds the received bytes as text.
int32_t Http_OnTextResult(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
// File (user data: the save-area path): "result" holds the path, "status"
// says whether the bytes were written there.
int32_t Http_OnFileResult(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
// The shutdown's look at an http_get_file record whose event the game will
// not see (its m_pAtShutdown; user data: the save-area path): a download
// that arrived is written, one still on its way is said.
void Http_FileAtShutdown(HTTP_REQ_CONTEXT* record);
// Buffer (user data: the buffer id): the bytes are copied in at the buffer's
// position, "result" is the position after them, "contentLength" and
// "sizeDownloaded" the bytes received; the buffer's reference goes.
int32_t Http_OnBufferResult(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
