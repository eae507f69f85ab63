// script_sites [SRC [DOCUMENT]]: checks that every call of a function that
// runs script code under SRC (default "src") stands in a function that a row
// of the table in DOCUMENT (default "docs/architecture.md") names; prints
// each one that does not. With --list first, prints every site instead.
#include <cstdio>
#include <cstring>

#include "script_sites/script_sites.h"

int main(int argc, char** argv) {
  const bool list = argc > 1 && std::strcmp(argv[1], "--list") == 0;
  if (list) --argc, ++argv;
  const char* root = argc > 1 ? argv[1] : "src";
  const char* document = argc > 2 ? argv[2] : "docs/architecture.md";
  if (list) {
    std::string error;
    std::FILE* f = std::fopen(document, "rb");
    std::string text;
    if (f) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    script_sites::Table table;
    if (!script_sites::ParseTable(text, &table, &error)) {
      std::fprintf(stderr, "%s: %s\n", document, error.c_str());
      return 1;
    }
    for (const script_sites::Site& s : script_sites::FindSites(root, table.runners))
      std::printf("%s:%d: %s -> %s%s\n", s.file.c_str(), s.line, s.function.c_str(), s.callee.c_str(),
                  table.places.count(s.function) ? "" : "   [no row]");
    return 0;
  }
  std::string report;
  const bool ok = script_sites::ScriptSites_Check(root, document, &report);
  std::fputs(report.c_str(), stdout);
  return ok ? 0 : 1;
}
