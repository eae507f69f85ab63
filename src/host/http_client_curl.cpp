/*
 * Runs one blocking HTTP exchange on a fresh libcurl easy handle and passes the response to the
 * caller's sink. While curl_easy_perform runs, the header callback gathers lines and the body
 * callback forwards pieces, both sharing one CurlExchange through their user pointer. The sink
 * hears of the response at the first body piece, or after a successful transfer without one, by
 * which time the headers are those of the final response.
 */
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host/http_client.h"

namespace {

// Lives on CurlPerform's stack for one transfer; the sink is borrowed from the caller.
struct CurlExchange {
  CURL* curl = nullptr;
  HttpExchangeSink* sink = nullptr;
  std::string headers;  // of the latest response only
  bool delivered = false;

  // Called for each body piece and again after success; the flag lets only the first call through,
  // so OnResponse comes once and before any data.
  void Deliver() {
    if (delivered) return;
    delivered = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    sink->OnResponse(int32_t(status), headers.c_str(), int64_t(length));
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<CurlExchange*>(user);
  size_t n = size * count;
  // A status line starts a new response (after a redirect or "100 Continue").
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) x->headers.clear();
  // libcurl's data has no terminating null, so it is appended by length, line ends included.
  x->headers.append(data, n);
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<CurlExchange*>(user);
  size_t n = size * count;
  x->Deliver();
  // Returning a count other than n makes libcurl abort the transfer, which is how the sink's
  // refusal takes effect.
  return x->sink->OnData(reinterpret_cast<const uint8_t*>(data), n) ? n : 0;
}

bool CurlOpen() {
  // A failed start is remembered too: later calls return false without trying again.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// The address to fetch: WinINet-style, an http address on port 443 is spoken
// to with TLS.
std::string EffectiveUrl(const char* url) {
  std::string out = url;
  CURLU* u = curl_url();
  if (!u) return out;
  char* scheme = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && std::strcmp(scheme, "http") == 0 &&
      std::strcmp(port, "443") == 0) {
    char* rewritten = nullptr;
    if (curl_url_set(u, CURLUPART_SCHEME, "https", 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &rewritten, 0) == CURLUE_OK)
      out = rewritten;
    curl_free(rewritten);
  }
  curl_free(scheme);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

bool CurlPerform(const HttpExchange& ex, HttpExchangeSink& sink, char* error, size_t errorSize) {
  if (!CurlOpen()) {
    std::snprintf(error, errorSize, "the HTTP client could not be started");
    return false;
  }
  CurlExchange x;
  x.curl = curl_easy_init();
  x.sink = &sink;
  if (!x.curl) {
    std::snprintf(error, errorSize, "the HTTP client could not be started");
    return false;
  }
  char curlError[CURL_ERROR_SIZE] = "";
  std::string url = EffectiveUrl(ex.url);
  CURL* c = x.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Corvantis HTTP");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
  // Gives up after 60 seconds below one byte per second; there is no limit on the total time, so a
  // long download may go on.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);

  // libcurl keeps only the pointer to this list, so it is freed after the transfer.
  curl_slist* headers = nullptr;
  for (int i = 0; i < ex.headerCount; ++i) headers = curl_slist_append(headers, ex.headerLines[i]);
  headers = curl_slist_append(headers, "Expect:");  // send bodies at once, without a 100-continue round
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  const char* verb = ex.verb ? ex.verb : "GET";
  if (ex.body) {
    // The explicit size lets the body hold zero bytes. The body is not copied and must stay valid
    // until the transfer ends. POSTFIELDS implies POST, so other verbs are put in by name.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ex.bodyLength));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, ex.body);
    if (std::strcmp(verb, "POST") != 0) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb);
  } else if (std::strcmp(verb, "HEAD") == 0) {
    // A custom "HEAD" verb alone would leave libcurl waiting for a body.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (std::strcmp(verb, "GET") == 0) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb);
  }

  // An HTTP error status such as 404 still counts as success here and reaches the sink as its
  // status.
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) x.Deliver();
  else
    std::snprintf(error, errorSize, "%s", curlError[0] ? curlError : curl_easy_strerror(rc));
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return rc == CURLE_OK;
}

const HostHttp kCurl = {"curl", CurlOpen, CurlPerform};

}  // namespace

const HostHttp* HostHttp_Curl() { return &kCurl; }
