// What a run of a documented example must not print: the docs show games
// that run clean, so an error report the example does not end with, or any
// line of the sanitizers, is a fault of the example or of the runner.
#pragma once
#include <string>
#include <vector>

// The lines of a run's two streams that fault it: every sanitizer line,
// and every error report's heading but the one that ends a game that is
// documented to end with its error (`endsWithError`).
std::vector<std::string> ExampleRunFaults(const std::string& out, const std::string& err, bool endsWithError);
