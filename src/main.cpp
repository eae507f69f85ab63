// Process entry of the runner.
#include "shell/runner.h"

int main(int argc, char** argv) { return WinMain(argc, argv); }
