// A game's assets by the names its code reads them by: `push.v $obj_main$`
// is the object's index, as `asset_get_index("obj_main")` gives it when the
// game runs (a script's callable id, 100000 + its index).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamebuild/game_builder.h"

namespace gamebuild {

struct AssetName {
  std::string kind;   // "object", "sprite", "sound"...
  int32_t index = -1;
  double value = -1;  // what a read of the name gives
  bool shared = false;  // another asset of the same kind has the name: no one value
};

using AssetNames = std::unordered_map<std::string, AssetName>;

// The kinds in the order the runner looks a name up in them: where assets
// of two kinds share a name, the first kind's answers.
const std::vector<std::string>& AssetNames_Kinds();

// The names of each kind in index order (kinds AssetNames_Kinds lists, in
// any order) made into the table; a script is also found by its name
// without the compiler's "gml_Script_" prefix, as the runner finds it.
AssetNames AssetNames_Make(const std::unordered_map<std::string, std::vector<std::string>>& namesByKind);

// The table of a game's assets.
AssetNames AssetNames_Of(const GameBuilder& game);

// "object 3", "script 0 (callable id 100000)": how an asset is named in a message.
std::string AssetNames_Describe(const AssetName& asset);

}  // namespace gamebuild
