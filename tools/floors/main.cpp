// floors [SRC]: checks that every include under SRC (default "src") keeps
// the order of SRC/floors.txt; prints each one that does not.
#include <cstdio>

#include "floors/floors.h"

int main(int argc, char** argv) {
  const char* root = argc > 1 ? argv[1] : "src";
  std::string report;
  const bool ok = floors::Floors_Check(root, &report);
  std::fputs(report.c_str(), stdout);
  return ok ? 0 : 1;
}
