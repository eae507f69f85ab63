// Process entry of the runner.
#include "core/runner.h"

int main(int argc, char** argv) { return WinMain(argc, argv); }
