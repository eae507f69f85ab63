#include "data/http_requests.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "data/ds_tables.h"
#include "host/http_client.h"

namespace {

constexpr int32_t kMaxHttpThreads = 8;
constexpr int32_t kRequestBlockSize = 131072;
constexpr size_t kErrorTextSize = 512;
// The largest response body a request keeps (256 MB); a longer one fails the
// request. The block grows as bytes arrive, never on the server's word.
constexpr int32_t kDefaultResponseLimit = int32_t(1) << 28;

struct HttpThreadEntry {
  std::thread thread;
  HTTP_REQ_CONTEXT_WIN32* record = nullptr;
};

// Module state of the HTTP requests. The thread table and the waiting
// requests are handled on the main thread only.
struct HttpState {
  HttpThreadEntry table[kMaxHttpThreads];
  int32_t count = 0;
  const HostHttp* client = nullptr;  // null: libcurl
  bool opened = false;
  bool httpUsed = false;
  int32_t responseLimit = kDefaultResponseLimit;  // handed to each thread as it starts

  // Requests still running when the process ends are left to finish alone.
  ~HttpState() {
    for (auto& e : table)
      if (e.thread.joinable()) e.thread.detach();
  }
};
HttpState g_Http;

const HostHttp* Client() { return g_Http.client ? g_Http.client : HostHttp_Curl(); }

bool IsTokenChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(const char* text, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (!IsTokenChar(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

bool IsHttpUrl(const char* url) {
  return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

// A failed request: status 0 (no complete response, never the 200 the record
// starts with) and, once, the error text "label: reason (address)".
int32_t Fail(HTTP_REQ_CONTEXT_WIN32* rec, const char* label, const char* reason) {
  rec->m_Status = 0;
  if (rec->m_pErrorText) return -1;
  char where[1024];
  LoadSave_RedactURL(rec->m_pURL, where, sizeof where);
  std::string text = std::string(label) + ": " + reason + " (" + where + ")";
  if (text.size() > kErrorTextSize - 2) text.resize(kErrorTextSize - 2);
  text += '\n';
  rec->m_pErrorText = static_cast<char*>(KX_ALLOC(kErrorTextSize));
  std::memcpy(rec->m_pErrorText, text.c_str(), text.size() + 1);
  return -1;
}

// Splits a caller's header text into lines; false when a line holds a lone
// CR or LF or is no "Name: value" line. A Content-Length line is left out:
// the client states the length of the body it sends.
bool SplitHeaderLines(const char* text, std::vector<std::string>& lines) {
  if (!text) return true;
  const char* p = text;
  while (*p) {
    const char* end = std::strstr(p, "\r\n");
    size_t n = end ? size_t(end - p) : std::strlen(p);
    std::string line(p, n);
    p += n + (end ? 2 : 0);
    if (line.empty()) continue;
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    size_t colon = line.find(':');
    if (colon == std::string::npos || !IsToken(line.data(), colon)) return false;
    if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) continue;
    lines.push_back(std::move(line));
  }
  return true;
}

// Into the header map the record made, never into another map a script made
// under its index after destroying that one.
void AddHeaderToMap(void* ctx, const char* name, const char* value) {
  DS_MapPutStringMade(*static_cast<const DSMadeMap*>(ctx), name, value);
}

// Fills the record from the response, on the request thread. The data block
// grows by half as bytes arrive, up to the response limit; the announced
// Content-Length is only reported (progress events), never allocated ahead:
// a server's word decides no allocation. Running out of memory here fails the
// request (the allocator answers null off the main thread).
class RecordSink : public HttpExchangeSink {
 public:
  RecordSink(HTTP_REQ_CONTEXT_WIN32* rec, int32_t limit) : rec_(rec), limit_(limit) {}

  void OnResponse(int32_t status, const char* rawHeaders, int64_t contentLength) override {
    started_ = true;
    rec_->m_Status = status;
    {
      DSLock ds;
      LoadSave_ForEachHttpHeader(rawHeaders, AddHeaderToMap, &rec_->m_HeaderMapMade);
    }
    rec_->m_State = REQ_STATE_RECEIVING;
    if (contentLength >= 0 && contentLength < INT32_MAX) rec_->m_ContentLength = int32_t(contentLength);
  }

  bool OnData(const uint8_t* data, size_t length) override {
    int32_t used = rec_->m_Used.load();
    if (length > size_t(limit_ - std::min(used, limit_))) {
      failure_ = "the response is too large";
      return false;
    }
    int32_t need = used + int32_t(length);
    if (need > rec_->m_Capacity) {
      int64_t capacity = rec_->m_Capacity > 0 ? rec_->m_Capacity : 1;
      while (capacity < need) capacity = capacity * 3 / 2 + 1;
      if (!Grow(int32_t(std::min<int64_t>(capacity, limit_)))) {
        failure_ = "out of memory";
        return false;
      }
    }
    std::memcpy(rec_->m_pData + used, data, length);
    rec_->m_Used = need;
    return true;
  }

  bool started() const { return started_; }
  const char* failure() const { return failure_; }

 private:
  bool Grow(int32_t capacity) {
    void* grown = KX_REALLOC(rec_->m_pData, size_t(capacity));
    if (!grown) return false;
    rec_->m_pData = static_cast<uint8_t*>(grown);
    rec_->m_Capacity = capacity;
    return true;
  }

  HTTP_REQ_CONTEXT_WIN32* rec_;
  int32_t limit_;
  bool started_ = false;
  const char* failure_ = nullptr;
};

int32_t RunRequest(HTTP_REQ_CONTEXT_WIN32* rec, HttpRequestKind kind, const HostHttp* client, int32_t limit) {
  auto* full = dynamic_cast<HTTP_REQ_CONTEXT_FULL*>(rec);
  const char* verb = kind == HTTP_KIND_GET ? "GET" : kind == HTTP_KIND_POST ? "POST" : (full ? full->m_pVerb : "");
  std::vector<std::string> lines;
  if (kind == HTTP_KIND_POST) lines.emplace_back("Content-Type: application/x-www-form-urlencoded");

  if (!IsHttpUrl(rec->m_pURL)) return Fail(rec, "InternetCanonicalizeUrl", "only http and https addresses are fetched");
  if (!verb || !IsToken(verb, std::strlen(verb))) return Fail(rec, "HttpOpenRequest", "the method is not a token");
  if (kind == HTTP_KIND_REQUEST && full && !SplitHeaderLines(full->m_pHeaders, lines))
    return Fail(rec, "HttpOpenRequest", "a header holds a line break or has no name");

  // The response is written into the data block from its start: the body
  // travels in a copy of its own.
  std::vector<uint8_t> body;
  if (kind != HTTP_KIND_GET && rec->m_BodyLength > 0 && rec->m_pData)
    body.assign(rec->m_pData, rec->m_pData + rec->m_BodyLength);

  if (kind != HTTP_KIND_REQUEST || std::strcmp(verb, "GET") == 0)
    rec->m_State = REQ_STATE_GET_SENT;
  else if (std::strcmp(verb, "POST") == 0)
    rec->m_State = REQ_STATE_POST_SENT;

  std::vector<const char*> linePtrs;
  for (auto& l : lines) linePtrs.push_back(l.c_str());
  HttpExchange ex{rec->m_pURL, verb, linePtrs.data(), int(linePtrs.size()),
                  kind == HTTP_KIND_GET || body.empty() ? nullptr : body.data(), body.size()};
  RecordSink sink(rec, limit);
  char reason[256] = "";
  if (client->Perform(ex, sink, reason, sizeof reason)) return 0;
  return Fail(rec, sink.started() ? "InternetReadFile" : "HttpSendRequest", sink.failure() ? sink.failure() : reason);
}

void HttpThreadMain(HTTP_REQ_CONTEXT_WIN32* rec, HttpRequestKind kind, const HostHttp* client, int32_t limit) {
  rec->m_ExitCode = RunRequest(rec, kind, client, limit);
  rec->m_ThreadEnded.store(true, std::memory_order_release);
}

bool OpenClient() {
  if (g_Http.opened) return true;
  if (!Client()->Open()) {
    ErrorConsole->Output("InternetOpen: the HTTP client could not be started\n");
    return false;
  }
  g_Http.opened = true;
  return true;
}

// Starts the record, or leaves it waiting in `waitState`.
bool Start(HTTP_REQ_CONTEXT_WIN32* rec, HttpRequestKind kind, int32_t waitState) {
  if (LoadSave_StartHttpThread(rec, kind)) return true;
  rec->m_State = waitState;
  return false;
}

}  // namespace

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* url, AsyncCompletion completion, AsyncCleanup cleanup,
                                               void* userData)
    : HTTP_REQ_CONTEXT(url, kRequestBlockSize, completion, cleanup, userData, false) {}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() { KX_FREE(m_pErrorText); }

HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url, const char* verb, const char* headers,
                                             AsyncCompletion completion, AsyncCleanup cleanup, void* userData)
    : HTTP_REQ_CONTEXT_WIN32(url, completion, cleanup, userData), m_pVerb(Common_CopyText(verb)), m_pHeaders(Common_CopyText(headers)) {}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL() {
  KX_FREE(m_pVerb);
  KX_FREE(m_pHeaders);
}

namespace {

// Puts the request body at the start of the record's data block, replacing
// the block when the body is larger.
void StoreBody(HTTP_REQ_CONTEXT_WIN32* rec, const void* body, int32_t length) {
  if (!body || length <= 0) return;
  if (length > rec->m_Capacity) {
    KX_FREE(rec->m_pData);
    rec->m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(length), __FILE__, __LINE__, false));
    rec->m_Capacity = rec->m_pData ? length : 0;
    if (!rec->m_pData) return;
  }
  std::memcpy(rec->m_pData, body, size_t(length));
  rec->m_BodyLength = length;
}

}  // namespace

bool LoadSave_HttpGet(const char* url, int32_t, AsyncCompletion completion, AsyncCleanup cleanup, void* userData,
                      int32_t* id) {
  if (id) *id = -1;
  if (!OpenClient()) return false;
  auto* rec = new HTTP_REQ_CONTEXT_WIN32(url, completion, cleanup, userData);
  if (id) *id = rec->m_ID;
  return Start(rec, HTTP_KIND_GET, REQ_STATE_WAIT_GET);
}

bool LoadSave_HttpPost(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup,
                       void* userData, int32_t* id) {
  if (id) *id = -1;
  if (!OpenClient()) return false;
  auto* rec = new HTTP_REQ_CONTEXT_WIN32(url, completion, cleanup, userData);
  if (id) *id = rec->m_ID;
  StoreBody(rec, body, body ? int32_t(std::strlen(body)) : 0);
  return Start(rec, HTTP_KIND_POST, REQ_STATE_WAIT_POST);
}

void LoadSave_HttpRequest(const char* url, const char* verb, const char* headers, const void* body,
                          AsyncCompletion completion, AsyncCleanup cleanup, void* userData, int32_t bodyLength,
                          int32_t* id) {
  if (id) *id = -1;
  if (!OpenClient()) return;
  auto* rec = new HTTP_REQ_CONTEXT_FULL(url, verb, headers, completion, cleanup, userData);
  if (id) *id = rec->m_ID;
  if (body && bodyLength < 0) bodyLength = int32_t(std::strlen(static_cast<const char*>(body)));
  StoreBody(rec, body, bodyLength);
  // (false only when the request waits for a free thread: it starts later, under the id given)
  (void)Start(rec, HTTP_KIND_REQUEST, REQ_STATE_WAIT_REQUEST);
}

bool LoadSave_StartHttpThread(HTTP_REQ_CONTEXT_WIN32* record, HttpRequestKind kind) {
  if (g_Http.count >= kMaxHttpThreads) return false;
  try {
    HttpThreadEntry& e = g_Http.table[g_Http.count];
    e.thread = std::thread(HttpThreadMain, record, kind, Client(), g_Http.responseLimit);
    e.record = record;
    ++g_Http.count;
  } catch (const std::system_error& err) {
    ErrorConsole->Output("Create Http Thread: %s\n", err.what());
    LoadSave_RemoveRequest(record);
  }
  return true;
}

void LoadSave_ReapHttpThreads() {
  for (int32_t i = 0; i < g_Http.count; ++i) {
    HttpThreadEntry& e = g_Http.table[i];
    if (!e.record->m_ThreadEnded.load(std::memory_order_acquire)) continue;
    e.thread.join();
    HTTP_REQ_CONTEXT_WIN32* rec = e.record;
    if (rec->m_pErrorText && g_Http.httpUsed) ErrorConsole->Output("HttpError:%s", rec->m_pErrorText);
    rec->m_State = REQ_STATE_FINISHED;
    // The last entry moves into the freed place; it is examined next frame.
    HttpThreadEntry& last = g_Http.table[g_Http.count - 1];
    if (&last != &e) {
      e.thread = std::move(last.thread);
      e.record = last.record;
    }
    last.record = nullptr;
    --g_Http.count;
    if (g_Http.count >= kMaxHttpThreads - 1) LoadSave_StartQueuedRequest();
  }
}

void LoadSave_StartQueuedRequest() {
  HTTP_REQ_CONTEXT_WIN32* oldest = nullptr;
  int32_t state = 0;
  LoadSave_LockRequests();
  for (HTTP_REQ_CONTEXT* r = LoadSave_RequestListHead(); r; r = r->m_pNext) {
    int32_t s = r->m_State.load();
    if (r->m_Active && (s == REQ_STATE_WAIT_POST || s == REQ_STATE_WAIT_GET || s == REQ_STATE_WAIT_REQUEST)) {
      if (auto* http = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(r)) {
        oldest = http;  // new records go to the head: the last one found is the oldest
        state = s;
      }
    }
  }
  if (oldest) oldest->m_State = REQ_STATE_RUNNING;
  LoadSave_UnlockRequests();
  if (!oldest) return;
  HttpRequestKind kind = state == REQ_STATE_WAIT_POST      ? HTTP_KIND_POST
                         : state == REQ_STATE_WAIT_REQUEST ? HTTP_KIND_REQUEST
                                                           : HTTP_KIND_GET;
  if (!LoadSave_StartHttpThread(oldest, kind)) oldest->m_State = state;  // (no thread free after all: it waits again)
}

int32_t LoadSave_RunningHttpThreads() { return g_Http.count; }

void LoadSave_SetHttpUsed(bool used) { g_Http.httpUsed = used; }

void LoadSave_SetHttpResponseLimit(int32_t bytes) {
  g_Http.responseLimit = bytes > 0 ? bytes : kDefaultResponseLimit;
}

void LoadSave_SetHttpClient(const HostHttp* client) {
  g_Http.client = client;
  g_Http.opened = false;
}

void LoadSave_ForEachHttpHeader(const char* text, void (*add)(void* ctx, const char* name, const char* value),
                                void* ctx) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    while (*p == '\r' || *p == '\n') ++p;
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n') ++end;
    std::string piece(p, size_t(end - p));
    size_t sep = piece.find(": ");
    if (sep != std::string::npos) {
      piece[sep] = '\0';
      add(ctx, piece.c_str(), piece.c_str() + sep + 2);
    }
    p = end;
  }
}

void LoadSave_RedactURL(const char* url, char* out, int capacity) {
  if (capacity <= 0) return;
  std::string s = url ? url : "";
  size_t schemeEnd = s.find("://");
  size_t hostStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  size_t pathStart = s.find_first_of("/?#", hostStart);
  size_t at = s.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
  if (at != std::string::npos && at >= hostStart) s.erase(hostStart, at + 1 - hostStart);
  size_t cut = s.find_first_of("?#", hostStart);
  if (cut != std::string::npos) s.erase(cut);
  std::snprintf(out, size_t(capacity), "%s", s.c_str());
}
