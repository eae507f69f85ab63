// Fuzz target of byte buffers fed from outside: the input is loaded into a
// buffer the way buffer_load does (as a file's bytes), then read by the data
// types its own bytes choose, inflated, Base64-decoded, peeked, poked,
// filled and copied at offsets it chooses, on every buffer kind. Nothing may
// read or write outside a block, hang or leak, and the position and used size
// stay inside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory_manager.h"
#include "data/buffer.h"
#include "fuzz_setup.h"
#include "value/arg_readers.h"
#include "value/gc.h"

namespace {

// Reads the input's bytes one at a time, 0 once they run out.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  int32_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | uint32_t(Byte());
    return int32_t(v);
  }
};

void Check(const IBuffer& b) {
  if (b.m_UsedSize < 0 || b.m_UsedSize > b.m_Size) std::abort();
  if (b.m_AlignmentPhase < 0 || b.m_AlignmentPhase >= b.m_Alignment) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  if (size < 2 || size > (1u << 16)) return 0;
  Cursor in{data, size};
  const int32_t kind = in.Byte() % 5;
  const int32_t alignment = 1 << (in.Byte() % 11);

  // The file's bytes, as buffer_load puts them into an empty buffer.
  Buffer_Standard loaded;
  loaded.CopyFromMemory(data, int32_t(size), 0, -1, 0);
  Check(loaded);

  // The same bytes in a buffer of the chosen kind and alignment.
  IBuffer* b = kind == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast(int32_t(size), kind, alignment))
                                   : new Buffer_Standard(int32_t(size % 97), kind, alignment);
  b->CopyFromMemory(data, int32_t(size), 0, -1, 0);
  Check(*b);

  for (int step = 0; step < 64 && in.at < in.size; ++step) {
    const int32_t op = in.Byte() % 10;
    const int32_t type = in.Byte() % 15;
    RValue value = RValue_Real(0);
    switch (op) {
      case 0:
      case 1: b->Read(type, &value); break;
      case 2: {
        RValue v = RValue_Real(double(in.Int()));
        b->Write(type, &v);
        break;
      }
      case 3: b->Peek(in.Int(), type, &value); break;
      case 4: {
        RValue v = RValue_Real(double(in.Int()));
        b->Poke(in.Int(), type, &v);
        break;
      }
      case 5: b->Seek(type % 4, in.Int() % 65536); break;  // far positions would make grow buffers huge
      case 6: {
        RValue v = RValue_Real(double(in.Byte()));
        b->Fill(in.Int(), in.Int() % 4096, type, &v, in.Byte() - 8, in.Byte() & 1);
        break;
      }
      case 7: (void)b->Copy(in.Int(), in.Int() % 4096, &loaded, in.Int() % 65536); break;  // (a refused copy is an answer)
      case 8: b->CRC32(&value, in.Int(), in.Int() % 4096); break;
      default: b->Resize(in.Int() % 8192); break;
    }
    RValue_Free(&value);
    Check(*b);
    Check(loaded);
  }

  int32_t length = 0;
  KX_FREE(loaded.Decompress(&length));
  const std::string text(reinterpret_cast<const char*>(data), size);
  Buffer_Standard decoded;
  decoded.Base64Decode(text.c_str(), 0, -1);
  Check(decoded);
  delete b;
  Code_ResetScratch();  // the display texts of the text writes
  GC_CollectAll();
  return 0;
}
