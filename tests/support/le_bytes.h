// Little-endian bytes laid out field by field, for tests that write a file
// or a record by hand from its field list.
#pragma once
#include <cstdint>
#include <string>

struct LEBytes {
  std::string b;
  LEBytes& S16(int16_t v) { return Raw(&v, 2); }
  LEBytes& S32(int32_t v) { return Raw(&v, 4); }
  LEBytes& U32(uint32_t v) { return Raw(&v, 4); }
  LEBytes& F32(float v) { return Raw(&v, 4); }
  LEBytes& F64(double v) { return Raw(&v, 8); }
  LEBytes& U64(uint64_t v) { return Raw(&v, 8); }
  // A text with its terminating zero.
  LEBytes& Str(const std::string& s) {
    b += s;
    b += '\0';
    return *this;
  }
  LEBytes& Raw(const void* p, size_t n) {
    b.append(static_cast<const char*>(p), n);
    return *this;
  }
  LEBytes& Add(const LEBytes& other) { return Raw(other.b.data(), other.b.size()); }
};
