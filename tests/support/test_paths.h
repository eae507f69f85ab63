// Where the tests find the source tree and the programs the build made.
// The paths reach one source file only (test_paths.cpp): every other test
// file compiles to the same object in any clone, so a clone at another path
// reuses what the compiler cache holds.
#pragma once
#include <string>

const std::string& TestPaths_Source();         // the source tree's root
// The runner program: with CORVANTIS_GC_CHECK=1, runner_gc_check (the
// runner with the collector's reference check at every collection).
const std::string& TestPaths_Runner();
// Whether CORVANTIS_GC_CHECK is 1: the games the tests run, in this process
// or in a runner, have every collection checked (support/gc_reference_check.h).
bool TestPaths_GCCheck();
const std::string& TestPaths_TestExtension();  // the native library the extension tests load
const std::string& TestPaths_SteamStandin();   // the folder of the stand-in Steam client library

// The process id that names this test program's temporary folders. A death
// test's child runs the program afresh up to its statement (see test_main.cpp)
// and answers its parent's id, so that a fixture's folder is the same one in
// both: what the child leaves there, the parent reads and removes.
int TestPaths_ProcessId();
