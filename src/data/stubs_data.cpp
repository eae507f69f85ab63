#include <cstring>

#include "core/memory_manager.h"
#include "data/buffer.h"

// stub: replaced when data is built
int IBuffer::WriteString(const char* text) {
  RValue v;
  v.InitString(text ? text : "");
  int r = Write(eBuffer_String, &v);
  RValue_Free(&v);
  return r;
}

// stub: replaced when data is built
char* IBuffer::ReadString() {
  RValue v;
  Read(eBuffer_String, &v);
  char* copy = nullptr;
  if (const char* s = v.GetString()) {
    size_t n = std::strlen(s) + 1;
    copy = static_cast<char*>(KX_ALLOC(n));
    std::memcpy(copy, s, n);
  }
  RValue_Free(&v);
  return copy;
}
