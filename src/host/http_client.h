// The host's HTTP client: one blocking request/response exchange on the
// calling thread. The real form speaks HTTP and HTTPS through libcurl with
// certificate checks on and the agent "Corvantis HTTP"; the null form fails
// every exchange. Only http and https addresses are fetched, redirects
// included.
#pragma once
#include <cstddef>
#include <cstdint>

struct HttpExchange {
  const char* url;
  const char* verb;                 // a token such as "GET"; "HEAD" expects no body
  const char* const* headerLines;   // "Name: value", without line ends
  int headerCount;
  const uint8_t* body;              // null for none
  size_t bodyLength;
};

// Receives the response: first OnResponse, once, then the body in pieces.
class HttpExchangeSink {
 public:
  virtual ~HttpExchangeSink() = default;
  // Status code, the raw CRLF-separated header block of the final response,
  // and the announced body length (-1 when unknown).
  virtual void OnResponse(int32_t status, const char* rawHeaders, int64_t contentLength) = 0;
  // False aborts the exchange.
  virtual bool OnData(const uint8_t* data, size_t length) = 0;
};

struct HostHttp {
  const char* name;
  // Prepares the client once per process; false when it cannot be used.
  bool (*Open)();
  // True when the whole response was received; otherwise a one-line reason in
  // `error` (never holding the address's user, password or query).
  bool (*Perform)(const HttpExchange& exchange, HttpExchangeSink& sink, char* error, size_t errorSize);
};

const HostHttp* HostHttp_Curl();
const HostHttp* HostHttp_Null();
