/*
 * Compares the whole contents first and walks the lines only after a mismatch, so that the message
 * can name the first one that differs.
 */
#include "support/reference_file.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/test_paths.h"

std::string ReferenceFile_Check(const std::string& path, const std::string& text, const std::string& regenerate) {
  const std::string full = std::string(TestPaths_Source()) + "/" + path;
  const char* write = std::getenv("CORVANTIS_WRITE_REFERENCE");
  if (write && std::strcmp(write, "1") == 0) {
    std::ofstream out(full, std::ios::binary);
    out << text;
    return out ? "" : "cannot write " + full;
  }
  std::ifstream in(full, std::ios::binary);
  const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (held == text) return "";
  // The first line that differs, to say what changed.
  std::istringstream a(held), b(text);
  std::string la, lb;
  int line = 0;
  while (true) {
    const bool moreA = bool(std::getline(a, la)), moreB = bool(std::getline(b, lb));
    ++line;
    if (!moreA && !moreB) break;
    if (!moreA || !moreB || la != lb)
      return path + " is not current (line " + std::to_string(line) + ": the file has \"" + (moreA ? la : "") +
             "\", the runner gives \"" + (moreB ? lb : "") + "\"); regenerate it with " + regenerate;
  }
  // Reached when only the final newline differs: getline gives the one line "a" for both "a" and
  // "a\n".
  return path + " is not current; regenerate it with " + regenerate;
}
