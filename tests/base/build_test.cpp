/*
 * Holds one test with no checks, passing once the program runs.
 */
#include <gtest/gtest.h>

TEST(Build, TestProgramsLinkAgainstTheRunnerLibrary) { SUCCEED(); }
