// A text's lines, for tests that compare what a program printed or what a
// file holds line by line.
#pragma once
#include <sstream>
#include <string>
#include <vector>

// The lines of `text`, each without its "\n" (or "\r\n").
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}
