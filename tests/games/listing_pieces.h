// Pieces of the game listings that the whole-game tests write, where a
// listing repeats one form on other data.
#pragma once
#include <string>

// A call of the function with one whole number, pushed as a value; its result
// is dropped.
inline std::string DroppedCall(const std::string& function, int argument) {
  return "  push.i " + std::to_string(argument) + "\n  conv.i.v\n  call.i " + function + " imm=1\n  popz.v\n";
}
