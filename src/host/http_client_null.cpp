// The null HTTP client: every exchange fails, nothing leaves the machine.
#include <cstdio>

#include "host/http_client.h"

namespace {

bool NullOpen() { return true; }

bool NullPerform(const HttpExchange&, HttpExchangeSink&, char* error, size_t errorSize) {
  std::snprintf(error, errorSize, "no HTTP client in this build");
  return false;
}

const HostHttp kNull = {"null", NullOpen, NullPerform};

}  // namespace

const HostHttp* HostHttp_Null() { return &kNull; }
