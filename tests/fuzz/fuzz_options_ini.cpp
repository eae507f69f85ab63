// Fuzz target of "options.ini": the bytes parsed as an ini file, read as the
// loader reads the game's options (sleep margin, orientation, debug, secure
// map key, debugger address) and its virtual buttons, then written out and
// parsed again: the second text must give the same sections and entries.
// Damaged input must never crash, hang or loop on a count it cannot hold.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/memory_manager.h"
#include "fuzz_setup.h"
#include "game/game_loading.h"
#include "input/virtual_buttons.h"
#include "value/rvalue.h"

namespace {

RValue* NoConstant(const char*) { return nullptr; }

// Every section and entry, as one text; `reversed` lists both in the other
// order (the lists hold a file's lines reversed, so a file written from them
// and read again holds them in the first order).
std::string Listing(const CIniFile& ini, bool reversed) {
  std::vector<std::string> sections;
  for (const CIniFile::Section* s = ini.Sections(); s; s = s->next) {
    std::vector<std::string> lines;
    for (const CIniFile::Entry* e = s->entries; e; e = e->next)
      lines.push_back(std::string(e->key ? e->key : "") + "=" + (e->value ? e->value : "") + "\n");
    if (reversed) std::reverse(lines.begin(), lines.end());
    std::string text = "[" + std::string(s->name ? s->name : "") + "]\n";
    for (const std::string& l : lines) text += l;
    sections.push_back(text);
  }
  if (reversed) std::reverse(sections.begin(), sections.end());
  std::string out;
  for (const std::string& s : sections) out += s;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  const std::string text(reinterpret_cast<const char*>(data), size);
  CIniFile ini;
  if (!ini.OpenFromString(text.c_str())) return 0;
  RunnerLoadState saved = g_RunnerLoad;
  ReadOptionsIni(&ini);
  g_RunnerLoad = saved;
  IO_CreateVirtualButtons();
  IO_ReadVirtualButtonsIni(&ini, NoConstant);
  IO_FreeVirtualButtons();

  // What the file held reads back the same after it is written.
  char* written = ini.WriteToString();
  if (!written) return 0;
  CIniFile again;
  if (again.OpenFromString(written)) {
    const std::string first = Listing(ini, false), second = Listing(again, true);
    if (first != second) {
      std::fprintf(stderr, "read:\n%s\nwritten and read again:\n%s\n", first.c_str(), second.c_str());
      std::abort();
    }
  }
  KX_FREE(written);
  return 0;
}
