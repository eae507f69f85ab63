// Fuzz target of the data-structure text reader. The first byte picks the
// container and the reading mode; the rest is the record, handed over as its
// hexadecimal text (or, for the old map text and raw texts, as it is).
// Damaged input must give a refused read, never a crash, a hang, a read
// outside the text or a leak; a record that reads is written again, and that
// text must read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory_manager.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "fuzz_setup.h"
#include "value/gc.h"

namespace {

std::string HexOf(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

template <class T>
std::string Written(const T& c) {
  char* text = nullptr;
  c.WriteText(&text);
  std::string s = text ? text : "";
  KX_FREE(text);
  return s;
}

// Reads the text; when it reads, its written form must survive a second trip.
template <class T, class... Make>
void RoundTrip(const std::string& text, bool legacy, Make... size) {
  T first(size...);
  if (!first.ReadText(text.c_str(), legacy)) return;
  const std::string once = Written(first);
  T second(size...);
  if (!second.ReadText(once.c_str(), false) || Written(second) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  if (size < 1 || size > (1u << 16)) return 0;
  const uint8_t selector = data[0];
  const bool legacy = selector & 8;
  const std::string hex = HexOf(data + 1, size - 1);
  const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector & 7) {
    case 0: RoundTrip<CDS_List>(hex, legacy); break;
    case 1: RoundTrip<CDS_Grid>(hex, legacy, 0, 0); break;
    case 2: RoundTrip<CDS_Stack>(hex, legacy); break;
    case 3: RoundTrip<CDS_Queue>(hex, legacy); break;
    case 4: RoundTrip<CDS_Priority>(hex, legacy); break;
    case 5: RoundTrip<CDS_List>(raw, legacy); break;
    default: {
      // Maps keep the first of two equal keys, so only the reading is checked.
      CDS_Map map;
      map.ReadText(((selector & 7) == 6 ? hex : raw).c_str());
      char* text = nullptr;
      map.WriteText(&text);
      KX_FREE(text);
      break;
    }
  }
  GC_CollectAll();  // what this input made is unreachable now
  return 0;
}
