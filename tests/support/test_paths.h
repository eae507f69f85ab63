// Where the tests find the source tree and the programs the build made.
// The paths reach one source file only (test_paths.cpp): every other test
// file compiles to the same object in any clone, so a clone at another path
// reuses what the compiler cache holds.
#pragma once
#include <string>

const std::string& TestPaths_Source();         // the source tree's root
const std::string& TestPaths_Runner();         // the runner program
const std::string& TestPaths_TestExtension();  // the native library the extension tests load
const std::string& TestPaths_SteamStandin();   // the folder of the stand-in Steam client library

// The process id that names this test program's temporary folders. A death
// test's child runs the program afresh up to its statement (see test_main.cpp)
// and answers its parent's id, so that a fixture's folder is the same one in
// both: what the child leaves there, the parent reads and removes.
int TestPaths_ProcessId();
