// The HTTP built-ins: they check their arguments, build the request's header
// block, start the request (data/http_requests) and return its id; the
// completion callbacks turn a finished request into the map of the HTTP
// async event (62): "id", "url", "result", "http_status" (the server's
// status), "response_headers" (a map of the response's header lines, alive
// while the event runs) and "status" (0 when bytes arrived, else -1).
#include "data/http_functions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/text_conversions.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/file_functions.h"
#include "data/http_requests.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/stored_conversion.h"

namespace {

bool IsHttpAddress(const char* url) {
  return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

double Received(const HTTP_REQ_CONTEXT* r) { return double(r->m_Used.load()); }
double AsyncStatus(const HTTP_REQ_CONTEXT* r) { return r->m_Used.load() > 0 ? 0.0 : -1.0; }

// The display text of a stored key or value (a new allocator text).
char* TextOf(const RValue* v) {
  if (v->Kind() == KIND_STRING) return Common_CopyText(v->GetString() ? v->GetString() : "");
  return RValue_ToText(v);
}

// A header's text, freed when it goes (also when a toString raises).
struct HeaderText {
  char* text;
  explicit HeaderText(char* t) : text(t) {}
  ~HeaderText() { KX_FREE(text); }
  HeaderText(const HeaderText&) = delete;
  HeaderText& operator=(const HeaderText&) = delete;
};

void FreeFilePath(HTTP_REQ_CONTEXT* record) {
  KX_FREE(record->m_pUserData);
  record->m_pUserData = nullptr;
}

}  // namespace

HttpHeaderTexts Http_HeaderTexts(int32_t mapIndex) {
  HttpHeaderTexts texts;
  DSLock lock;
  const CDS_Map* map = g_DsTables.maps.At(mapIndex);
  if (!map) return texts;
  // The texts of keys and values that are no strings come from their
  // toString, which may change or destroy the map: the walk goes over copies.
  const CDS_Map::Entries entries(*map);
  const StoredConversionScope copies;
  for (size_t i = 0; i < entries.Size(); ++i) {
    const HeaderText key(TextOf(&entries.Key(i)));
    const HeaderText value(TextOf(&entries.Value(i)));
    if (std::strpbrk(key.text, "\r\n") || std::strpbrk(value.text, "\r\n")) {
      ErrorConsole->Output("http_request: the header \"%s\" holds a line break and is refused\n", key.text);
      texts.refused = true;
    }
    texts.lines.push_back({key.text, value.text, entries.Key(i).Kind() == KIND_STRING});
  }
  return texts;
}

char* Http_BuildHeaders(const HttpHeaderTexts& texts, int32_t* contentLength) {
  if (texts.refused) return nullptr;
  std::string block;
  for (const HttpHeaderTexts::Line& line : texts.lines) {
    if (contentLength && line.namedByString && line.name == "Content-Length") {
      const int32_t stated = Saturate_ToInt32(std::strtod(line.value.c_str(), nullptr));  // a script's text
      if (*contentLength < 0 || stated < *contentLength) *contentLength = stated;
      block += line.name + ": " + std::to_string(*contentLength) + "\r\n";
    } else {
      block += line.name + ": " + line.value + "\r\n";
    }
  }
  return Common_CopyTextN(block.data(), block.size());
}

char* Http_BuildHeaders(int32_t mapIndex, int32_t* contentLength) {
  return Http_BuildHeaders(Http_HeaderTexts(mapIndex), contentLength);
}

int32_t Http_OnTextResult(HTTP_REQ_CONTEXT* r, void*, int32_t* mapIndex) {
  const std::string text(reinterpret_cast<const char*>(r->m_pData ? r->m_pData : reinterpret_cast<const uint8_t*>("")),
                         r->m_pData ? size_t(r->m_Used.load()) : 0);
  *mapIndex = DS_MapCreateFromPairs(6, "id", double(r->m_ID), nullptr, "url", 0.0, r->m_pURL ? r->m_pURL : "", "result",
                                    0.0, text.c_str(), "http_status", double(r->m_Status.load()), nullptr,
                                    "response_headers", double(r->m_HeaderMap), nullptr, "status", AsyncStatus(r), nullptr);
  return ASYNC_EVENT_HTTP;
}

namespace {

// Writes what http_get_file fetched (once: a record written at shutdown has
// nothing left to write at its event); false, after a console line, when
// the file could not be written.
bool WriteFetchedFile(HTTP_REQ_CONTEXT* r, const char* path) {
  if (!path || !*path) return false;
  const bool written = LoadSave_WriteSaveFile(HostWriteSite{"http_get_file"}, path, r->m_pData, r->m_Used.load());
  if (!written) ErrorConsole->Output("http_get_file: unable to write \"%s\"\n", path);
  return written;
}

}  // namespace

void Http_FileAtShutdown(HTTP_REQ_CONTEXT* r) {
  const char* path = static_cast<const char*>(r->m_pUserData);
  if (!path || !*path) return;
  if (r->m_State.load() == REQ_STATE_FINISHED)
    (void)WriteFetchedFile(r, path);  // (a failure is said inside)
  else
    ErrorConsole->Output("http_get_file: the game ended before \"%s\" arrived; it is not written\n", path);
}

int32_t Http_OnFileResult(HTTP_REQ_CONTEXT* r, void* userData, int32_t* mapIndex) {
  const char* path = static_cast<const char*>(userData);
  const bool written = WriteFetchedFile(r, path);
  *mapIndex = DS_MapCreateFromPairs(6, "id", double(r->m_ID), nullptr, "url", 0.0, r->m_pURL ? r->m_pURL : "", "result",
                                    0.0, path ? path : "", "http_status", double(r->m_Status.load()), nullptr,
                                    "response_headers", double(r->m_HeaderMap), nullptr, "status",
                                    written ? 0.0 : -1.0, nullptr);
  return ASYNC_EVENT_HTTP;
}

int32_t Http_OnBufferResult(HTTP_REQ_CONTEXT* r, void* userData, int32_t* mapIndex) {
  const int32_t id = int32_t(reinterpret_cast<intptr_t>(userData));
  IBuffer* buffer = Buffer_Get(id);
  double position = -1;
  if (buffer) {
    const int32_t end = Buffer_CopyInto(buffer, r->m_pData, r->m_Used.load(), 0, -1, buffer->m_Position, true, false,
                                        false);
    if (end >= 0) buffer->Seek(buffer_seek_start, end);
    position = buffer->m_Position;
    if (--buffer->m_RefCount < 0) {
      ErrorConsole->Output("Decrementing buffer ref count to less than zero\n");
      buffer->m_RefCount = 0;
    }
  }
  *mapIndex = DS_MapCreateFromPairs(8, "id", double(r->m_ID), nullptr, "url", 0.0, r->m_pURL ? r->m_pURL : "", "result",
                                    position, nullptr, "http_status", double(r->m_Status.load()), nullptr,
                                    "response_headers", double(r->m_HeaderMap), nullptr, "contentLength", Received(r),
                                    nullptr, "sizeDownloaded", Received(r), nullptr, "status", AsyncStatus(r), nullptr);
  return ASYNC_EVENT_HTTP;
}

namespace {

// The start of http_get, http_get_file and http_post_string: the error log
// switched on, -1 for an address that is no http one, else the id `start`
// gives the request.
template <class Start>
void StartRequest(RValue* result, RValue* args, Start start) {
  LoadSave_SetHttpUsed(true);
  Builtin_SetReal(result, -1);
  const char* url = KXGetString(args, 0);
  if (!IsHttpAddress(url)) return;
  int32_t id = -1;
  start(url, &id);
  Builtin_SetReal(result, id);
}

}  // namespace

FILE_BUILTIN(F_HttpGet) {
  StartRequest(result, args, [](const char* url, int32_t* id) {
    LoadSave_HttpGet(url, -1, Http_OnTextResult, nullptr, nullptr, id);
  });
}

FILE_BUILTIN(F_HttpGetFile) {
  StartRequest(result, args, [args](const char* url, int32_t* id) {
    char path[1024];
    // (a refused name leaves the path empty: the download is then not written)
    if (LoadSave_SaveFileName(path, sizeof path, KXGetString(args, 1))) File_CreatePathDirectories(path);
    char* owned = Common_CopyText(path);
    LoadSave_HttpGet(url, -1, Http_OnFileResult, FreeFilePath, owned, id);
    if (*id < 0) KX_FREE(owned);  // no request took it
    else if (HTTP_REQ_CONTEXT* r = LoadSave_FindRequest(*id)) r->m_pAtShutdown = Http_FileAtShutdown;
  });
}

FILE_BUILTIN(F_HttpPostString) {
  StartRequest(result, args, [args](const char* url, int32_t* id) {
    LoadSave_HttpPost(url, KXGetString(args, 1), Http_OnTextResult, nullptr, nullptr, id);
  });
}

FILE_BUILTIN(F_HttpRequest) {
  LoadSave_SetHttpUsed(true);
  const char* url = KXGetString(args, 0);
  const char* method = KXGetString(args, 1);
  const int32_t headerMap = KXGetInt32(args, 2);
  const bool textBody = args[3].Kind() == KIND_STRING && args[3].GetString();
  const int32_t bufferId = textBody ? -1 : KXGetInt32(args, 3);
  Builtin_SetReal(result, -1);
  // The header texts first: their toString may change any buffer.
  const HttpHeaderTexts headerTexts = Http_HeaderTexts(headerMap);
  IBuffer* buffer = textBody ? nullptr : Buffer_Get(bufferId);
  int32_t contentLength = buffer && buffer->m_UsedSize > 0 ? buffer->m_UsedSize : -1;
  char* headers = Http_BuildHeaders(headerTexts, &contentLength);
  if (!headers) return;  // a header that would split into further lines
  struct Owner {
    char* p;
    ~Owner() { KX_FREE(p); }
  } owner{headers};
  if (!IsHttpAddress(url)) return;
  int32_t id = -1;
  if (textBody) {
    LoadSave_HttpRequest(url, method, headers, args[3].GetString(), Http_OnTextResult, nullptr, nullptr, -1, &id);
  } else if (buffer && buffer->m_UsedSize == 0) {
    // An empty buffer receives the answer; it stays alive until then.
    ++buffer->m_RefCount;
    LoadSave_HttpRequest(url, method, headers, nullptr, Http_OnBufferResult, nullptr,
                         reinterpret_cast<void*>(intptr_t(bufferId)), -1, &id);
    if (id < 0) --buffer->m_RefCount;
  } else if (buffer) {
    LoadSave_HttpRequest(url, method, headers, buffer->m_pData, Http_OnTextResult, nullptr, nullptr,
                         std::max(contentLength, 0), &id);
  } else {
    LoadSave_HttpRequest(url, method, headers, nullptr, Http_OnTextResult, nullptr, nullptr, -1, &id);
  }
  Builtin_SetReal(result, id);
}

FILE_BUILTIN(F_HttpGetRequestCrossorigin) { result->SetString(""); }

FILE_BUILTIN(F_HttpSetRequestCrossorigin) {}
