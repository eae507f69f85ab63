#include "gamebuild/game_source.h"

namespace gamebuild {

// Code blocks wait for the assembler of the interpreter's listing.
// stub: replaced when the assembler (tools/asm) is built
bool AssembleCodeBlock(const std::string&, GameBuilder&, CodeBlock&, std::string* error) {
  *error = "code blocks need the assembler, which this build does not have yet";
  return false;
}

}  // namespace gamebuild
