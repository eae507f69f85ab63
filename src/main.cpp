// Process entry of the runner.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "runner: not built yet\n");
  return 1;
}
