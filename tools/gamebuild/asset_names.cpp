/*
 * Merges lists of asset names into one table that gives a name's kind, index and read value.
 * AssetNames_Of takes the names out of a builder's assets, and AssetNames_Make enters them kind by
 * kind in the order of AssetNames_Kinds. A place in a list is the asset's index, which ties the
 * two steps together: nothing may be dropped from a list on the way.
 */
#include "gamebuild/asset_names.h"

#include <optional>

namespace gamebuild {

namespace {

constexpr char kScriptPrefix[] = "gml_Script_";
constexpr double kScriptBase = 100000;

const std::string& NameText(const std::string& name) { return name; }
std::string NameText(const std::optional<std::string>& name) { return name.value_or(std::string()); }

// An absent asset gives an empty name, which AssetNames_Make skips.
template <typename Asset>
std::vector<std::string> NamesOf(const std::vector<std::optional<Asset>>& assets) {
  std::vector<std::string> names;
  names.reserve(assets.size());
  for (const auto& a : assets) names.push_back(a ? NameText(a->name) : std::string());
  return names;
}

}  // namespace

const std::vector<std::string>& AssetNames_Kinds() {
  // (the runner's order; the text form has no timelines)
  static const std::vector<std::string> kKinds = {"object", "sprite", "sound",  "background", "path",  "font",
                                                  "script", "room",   "shader", "sequence",   "curve"};
  return kKinds;
}

AssetNames AssetNames_Make(const std::unordered_map<std::string, std::vector<std::string>>& namesByKind) {
  AssetNames table;
  for (const std::string& kind : AssetNames_Kinds()) {
    const auto found = namesByKind.find(kind);
    if (found == namesByKind.end()) continue;
    // This kind's names first, so that two of one kind are seen as shared
    // before a kind earlier in the order decides.
    AssetNames own;
    const std::vector<std::string>& names = found->second;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].empty()) continue;
      std::vector<std::string> spellings = {names[i]};
      // The size test keeps a bare prefix from adding an empty spelling; "gml_Script_move" is
      // entered under that name and as "move".
      if (kind == "script" && names[i].rfind(kScriptPrefix, 0) == 0 && names[i].size() > sizeof kScriptPrefix - 1)
        spellings.push_back(names[i].substr(sizeof kScriptPrefix - 1));
      for (const std::string& name : spellings) {
        const int32_t index = int32_t(i);
        // Script 3 reads as 100003, object 3 as 3.
        const double value = kind == "script" ? kScriptBase + index : double(index);
        const auto [at, added] = own.emplace(name, AssetName{kind, index, value, false});
        // The entry keeps the first asset's index: scripts "move" at 0 and "gml_Script_move" at 2
        // leave "move" at index 0, marked shared.
        if (!added && at->second.index != index) at->second.shared = true;
      }
    }
    // Kinds do not mark each other as shared: an object and a sprite both named "door" leave the
    // object's entry, unmarked.
    for (auto& [name, asset] : own) table.emplace(name, asset);  // an earlier kind keeps its name
  }
  return table;
}

AssetNames AssetNames_Of(const GameBuilder& g) {
  return AssetNames_Make({{"object", NamesOf(g.objects)},
                          {"sprite", NamesOf(g.sprites)},
                          {"sound", NamesOf(g.sounds)},
                          {"background", NamesOf(g.backgrounds)},
                          {"path", NamesOf(g.paths)},
                          {"font", NamesOf(g.fonts)},
                          {"script", NamesOf(g.scripts)},
                          {"room", NamesOf(g.rooms)},
                          {"shader", NamesOf(g.shaders)},
                          {"sequence", NamesOf(g.sequences)},
                          {"curve", NamesOf(g.curves)}});
}

std::string AssetNames_Describe(const AssetName& asset) {
  std::string text = asset.kind + " " + std::to_string(asset.index);
  // The cast drops the decimals that to_string gives a double.
  if (asset.kind == "script") text += " (callable id " + std::to_string(int64_t(asset.value)) + ")";
  return text;
}

}  // namespace gamebuild
