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
