// The floors of the source tree: src/floors.txt lists the folders of src/
// from the lowest floor up, one floor per line. A file may include its own
// folder and any folder on a lower floor; two folders on one floor may
// include each other in one direction only. Floors_Check reads the list and
// every source file under src/ and reports each include that breaks the
// order, so a new folder or a new include lands in order or not at all.
#pragma once
#include <string>
#include <vector>

namespace floors {

struct FloorOrder {
  std::vector<std::vector<std::string>> floors;  // lowest first
  // The floor of a folder, -1 when the list does not name it.
  int FloorOf(const std::string& folder) const;
};

// Reads the list's text: "#" starts a comment, blank lines are skipped.
// False (with the reason in *error) when a folder is named twice.
bool ParseFloorOrder(const std::string& text, FloorOrder* order, std::string* error);

struct Include {
  std::string file;    // the including file, relative to src/ ("world/room.cpp")
  int line = 0;
  std::string target;  // the included path as resolved against src/ ("draw/sprite.h")
};

struct Violation {
  Include include;
  std::string reason;
};

// Every quoted include of the source files (.h, .cpp, .c) under srcRoot,
// resolved against srcRoot; includes relative to the file ("../x/y.h", "y.h")
// are resolved against the file's own folder first.
std::vector<Include> CollectIncludes(const std::string& srcRoot);

// The includes that break the order, and the folders of srcRoot that the
// list does not name or that the list names but do not exist (reported with
// an empty include).
std::vector<Violation> CheckIncludes(const std::string& srcRoot, const FloorOrder& order,
                                     const std::vector<Include>& includes);

// Reads srcRoot/floors.txt and checks the tree; false when the list cannot
// be read or any include breaks the order. Each problem is one line of
// *report ("world/room.cpp:12: includes draw/sprite.h: ...").
bool Floors_Check(const std::string& srcRoot, std::string* report);

}  // namespace floors
