// HTTP GET, POST and general requests, one thread per request and at most
// eight at a time. Each request is a record of the async request list that
// its thread fills with the status code, the response headers (into the
// record's header map) and the body; when the thread has ended, the
// per-frame reaper marks the record finished and the async pass raises the
// caller's event. Requests beyond the eighth wait in the list and start,
// oldest first, as threads end.
//
// Only http and https addresses are fetched; a verb that is no token and a
// header line holding a lone CR or LF are refused. A request that fails
// before a complete response arrives ends with status 0, never with the 200
// a record starts with. Addresses are logged without user, password or
// query.
#pragma once
#include <atomic>
#include <cstdint>

#include "data/async_requests.h"

struct HostHttp;

struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
  HTTP_REQ_CONTEXT_WIN32(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* userData);
  ~HTTP_REQ_CONTEXT_WIN32() override;

  int32_t m_BodyLength = 0;       // request body held at the start of the data block
  char* m_pErrorText = nullptr;   // the first failure of the request
  std::atomic<bool> m_ThreadEnded{false};
  int32_t m_ExitCode = 0;         // 0 success, -1 failure
};

struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32 {
  HTTP_REQ_CONTEXT_FULL(const char* url, const char* verb, const char* headers, AsyncCompletion completion,
                        AsyncCleanup cleanup, void* userData);
  ~HTTP_REQ_CONTEXT_FULL() override;

  char* m_pVerb = nullptr;
  char* m_pHeaders = nullptr;  // CRLF-separated "Name: value" lines
};

enum HttpRequestKind : int32_t { HTTP_KIND_GET, HTTP_KIND_POST, HTTP_KIND_REQUEST };

// Starters. `id`, when given, receives the request's id (the id the event map
// will carry). GET and POST answer false when the request had to wait for a
// free thread.
bool LoadSave_HttpGet(const char* url, int32_t unused, AsyncCompletion completion, AsyncCleanup cleanup,
                      void* userData, int32_t* id = nullptr);
bool LoadSave_HttpPost(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup,
                       void* userData, int32_t* id = nullptr);
// `bodyLength` -1: the body is zero-terminated text.
void LoadSave_HttpRequest(const char* url, const char* verb, const char* headers, const void* body,
                          AsyncCompletion completion, AsyncCleanup cleanup, void* userData, int32_t bodyLength,
                          int32_t* id = nullptr);

// Starts the request's thread unless all eight are busy (false). A thread
// that cannot be made is logged and its record removed (true).
[[nodiscard]] bool LoadSave_StartHttpThread(HTTP_REQ_CONTEXT_WIN32* record, HttpRequestKind kind);
// Main thread, each frame, before the async pass walks the list.
void LoadSave_ReapHttpThreads();
void LoadSave_StartQueuedRequest();
int32_t LoadSave_RunningHttpThreads();

// The HTTP built-ins set this; request errors are then logged.
void LoadSave_SetHttpUsed(bool used);
// The largest response body a request keeps; a longer response fails the
// request. 0 or less puts back the default of 256 MB. Requests take the value
// when their thread starts.
void LoadSave_SetHttpResponseLimit(int32_t bytes);
// The client requests go through (libcurl unless changed).
void LoadSave_SetHttpClient(const HostHttp* client);

// Splits a raw header block at every run of CR and LF and calls `add` for
// each piece holding ": " (name before it, value after it).
void LoadSave_ForEachHttpHeader(const char* text, void (*add)(void* ctx, const char* name, const char* value),
                                void* ctx);
// The address without user, password, query or fragment, for logs.
void LoadSave_RedactURL(const char* url, char* out, int capacity);
