// Documents generated from the runner's own tables (docs/builtins.md,
// docs/constants.md) are checked against a fresh generation: a test that
// regenerates one compares it with the file in the tree, and with
// CORVANTIS_WRITE_REFERENCE=1 in the environment writes the file instead.
#pragma once
#include <string>

// Empty when the file at `path` (relative to the source tree) holds `text`,
// or when it was written because CORVANTIS_WRITE_REFERENCE=1 is set; else
// what differs, and how to bring the file up to date.
std::string ReferenceFile_Check(const std::string& path, const std::string& text, const std::string& regenerate);
