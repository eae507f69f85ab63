// An in-memory byte buffer for serialisation tests (little-endian, no alignment).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "data/buffer.h"

// Writes append at the end of bytes while reads advance pos, so data can be read back without
// seeking. Both return 0, or -1 for a type they do not handle.
class TestBuffer : public IBuffer {
 public:
  int Write(int type, RValue* v) override {
    // An int64 beyond 2^53 may be rounded here, which is why the eBuffer_U64 case takes v64
    // directly.
    double d = v->Kind() == KIND_INT64 ? static_cast<double>(v->v64) : v->val;
    switch (type) {
      case eBuffer_S32: Put<int32_t>(static_cast<int32_t>(d)); break;
      // Going through int64 keeps negative numbers defined: -1 becomes 4294967295.
      case eBuffer_U32: Put<uint32_t>(static_cast<uint32_t>(static_cast<int64_t>(d))); break;
      case eBuffer_F32: Put<float>(static_cast<float>(d)); break;
      case eBuffer_F64: Put<double>(d); break;
      case eBuffer_U64: Put<int64_t>(v->Kind() == KIND_INT64 ? v->v64 : static_cast<int64_t>(d)); break;
      case eBuffer_String: {
        const char* s = v->GetString();
        // The closing zero is stored too, since Read finds the end of the string by it.
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        break;
      }
      default: return -1;
    }
    return 0;
  }
  int Read(int type, RValue* out) override {
    // Releases what out held before it is overwritten.
    RValue_Free(out);
    switch (type) {
      case eBuffer_S32: *out = RValue_Real(Get<int32_t>()); break;
      case eBuffer_U32: *out = RValue_Real(Get<uint32_t>()); break;
      case eBuffer_F32: *out = RValue_Real(Get<float>()); break;
      case eBuffer_F64: *out = RValue_Real(Get<double>()); break;
      case eBuffer_U64: *out = RValue_Int64(Get<int64_t>()); break;
      case eBuffer_String: {
        size_t end = pos;
        while (end < bytes.size() && bytes[end]) ++end;
        std::string s(bytes.begin() + pos, bytes.begin() + end);
        pos = end < bytes.size() ? end + 1 : end;
        out->InitString(s.c_str());
        break;
      }
      default: return -1;
    }
    return 0;
  }

  std::vector<uint8_t> bytes;
  size_t pos = 0;

 private:
  template <typename T>
  void Put(T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes.insert(bytes.end(), b, b + sizeof(T));
  }
  template <typename T>
  T Get() {
    T v{};
    // A read that does not fit yields zero, yet pos still advances.
    if (pos + sizeof(T) <= bytes.size()) std::memcpy(&v, &bytes[pos], sizeof(T));
    pos += sizeof(T);
    return v;
  }
};
