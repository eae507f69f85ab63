#include "gamebuild/runner_names.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "base/console.h"
#include "base/game_header.h"
#include "game/options.h"
#include "gfx/graphics_core.h"
#include "game/code_constant.h"
#include "lib/js_assets.h"
#include "shell/startup.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_setup.h"
#include "vm/code_function.h"

namespace gamebuild {

namespace {

std::unordered_map<std::string, double>* g_collecting = nullptr;
void CollectConstant(const char* name, double value) { (*g_collecting)[name] = value; }

// The header state the registrars read, for the time they run.
class HeaderScope {
 public:
  HeaderScope(const Header& h, int32_t versionMajor)
      : saved_(g_GameHeader), layerMode_(GR_IsLayerMode()), versionMajor_(g_Options.versionMajor) {
    GameHeaderState& g = g_GameHeader;
    g.version = h.version;
    g.runtimeGeneration = h.runtimeGeneration;
    g.newerRuntime = h.runtimeGeneration >= 2;
    g.newerBytecode = h.version >= 15;
    g.flags = h.flags;
    g.scriptObjectModel = (h.flags & kHeaderScriptObjectModel) != 0;
    g.steam = (h.flags & kHeaderUseSteam) != 0;
    g.steamAppId = 0;  // (no Steam client is started to list names)
    GR_SetLayerMode(g.newerRuntime);
    g_Options.versionMajor = versionMajor;
  }
  ~HeaderScope() {
    g_GameHeader = saved_;
    GR_SetLayerMode(layerMode_);
    g_Options.versionMajor = versionMajor_;
  }
  HeaderScope(const HeaderScope&) = delete;
  HeaderScope& operator=(const HeaderScope&) = delete;

 private:
  GameHeaderState saved_;
  bool layerMode_;
  int32_t versionMajor_;
};

// The registrars write to a table of their own, quietly.
class TableScope {
 public:
  TableScope() : table_(g_BuiltinFunctions), release_(ReleaseConsole), error_(ErrorConsole) {
    g_BuiltinFunctions = BuiltinFunctionTable{};
    g_BuiltinFunctions.generation = table_.generation + 1 ? table_.generation + 1 : 1;
    ReleaseConsole = ErrorConsole = &quiet_;
  }
  ~TableScope() {
    Code_Function_Clear();
    g_BuiltinFunctions = table_;
    ReleaseConsole = release_;
    ErrorConsole = error_;
  }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;

 private:
  BuiltinFunctionTable table_;
  tagIConsole* release_;
  tagIConsole* error_;
  DummyConsole quiet_;
};

// The options' "VersionMajor" (0 when none), which the runner reads
// before the header registers the built-ins.
int32_t VersionMajor(const GameBuilder& g) {
  if (!g.options) return 0;
  for (const auto& [name, value] : g.options->constants)
    if (name == "VersionMajor") return int32_t(std::strtol(value.c_str(), nullptr, 10));
  return 0;
}

// What the registrars read of the header and the options.
using HeaderKind = std::tuple<int, int32_t, uint32_t, int32_t>;
HeaderKind KindOf(const Header& h, int32_t versionMajor) {
  return {h.version, h.runtimeGeneration, h.flags & (kHeaderScriptObjectModel | kHeaderUseSteam), versionMajor};
}

}  // namespace

size_t NameDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

const std::unordered_map<std::string, int32_t>& RunnerBuiltinsFor(const GameBuilder& g) {
  static std::map<HeaderKind, std::unique_ptr<std::unordered_map<std::string, int32_t>>> made;
  const int32_t versionMajor = VersionMajor(g);
  auto& names = made[KindOf(g.header, versionMajor)];
  if (!names) {
    names = std::make_unique<std::unordered_map<std::string, int32_t>>();
    HeaderScope header(g.header, versionMajor);
    TableScope table;
    Runner_RegisterBuiltinFamilies();
    const BuiltinFunctionTable& t = g_BuiltinFunctions;
    for (int32_t i = 0; i < t.count; ++i) names->emplace(t.entries[i].name, t.entries[i].argCount);
  }
  return *names;
}

ArgumentsRead RunnerArgumentsRead(const std::string& name, int32_t registered) {
  // The built-ins whose handlers take another number of arguments than they
  // register: those that read more (found by their handlers' reads against
  // their registrations, and by the runner's answers to every count, which
  // tests/sweep/builtin_argument_counts_test.cpp asks for), with the number
  // a call must pass at least and the most the handler reads (past the
  // registered count a handler reads the last ones only when a call passes
  // them, but for those that need theirs)...
  struct Reads {
    const char* name;
    int32_t needs, most;
  };
  static const Reads kReadMore[] = {
      {"mp_grid_to_ds_grid", 2, 2},
      {"angle_difference", 2, 2},
      {"place_empty", 0, 3},
      {"instance_position_list", 0, 5},
      {"array_get", 0, 3},
      {"ds_priority_read", 0, 3},
      {"ds_list_read", 0, 3},
      {"ds_map_read", 0, 3},
      {"ds_grid_read", 0, 3},
      {"ds_stack_read", 0, 3},
      {"ds_queue_read", 0, 3},
      {"skeleton_animation_get", 0, 1},
      {"matrix_stack_push", 0, 1},
      {"camera_create_view", 0, 10},
      {"gif_add_surface", 0, 6},
      {"achievement_show", 0, 3},
      {"os_is_network_connected", 0, 1},
      {"Orbo_DisableAds", 0, 1},
      {"audio_free_play_queue", 1, 1},
      {"audio_get_listener_info", 1, 1},
      {"tilemap_set_width", 2, 2},
      {"tilemap_set_height", 2, 2},
      {"array_get_2D", 3, 3},
      {"array_set_2D", 4, 4},
      {"array_set_2D_pre", 4, 4},
      {"array_set_2D_post", 4, 4},
      // (an asset by index needs its type after it; by name it does not)
      {"asset_get_tags", 0, 2},
      {"asset_add_tags", 0, 3},
      {"asset_remove_tags", 0, 3},
      {"asset_has_tags", 0, 3},
      {"asset_has_any_tag", 0, 3},
      {"asset_clear_tags", 0, 2},
      // (forms whose registered count differs between kinds of game)
      {"background_add", 0, 4},
      {"background_create_color", 0, 4},
      {"background_create_colour", 0, 4},
      {"background_replace", 0, 5},
      {"background_create_from_screen", 0, 7},
      {"background_create_from_surface", 0, 8},
      {"background_create_gradient", 0, 6},
  };
  // ...and those that take exactly these counts, fewer than they register
  // or with gaps: a call of another count is refused, or passes what the
  // handler never reads.
  struct Takes {
    const char* name;
    std::vector<int32_t> counts;
  };
  static const Takes kTakeExactly[] = {
      {"gpu_get_tex_max_aniso", {0}},
      {"gpu_get_tex_max_aniso_ext", {1}},
      {"shader_reset", {0}},
      {"audio_play_in_sync_group", {2}},
      {"game_get_speed", {1}},
      {"background_get_uvs", {1}},
      {"font_get_uvs", {1}},
      {"skeleton_skin_set", {1}},
      {"skeleton_skin_get", {0}},
      {"skeleton_attachment_get", {1}},
      {"steam_current_game_language", {0}},
      {"steam_available_languages", {0}},
      {"url_get_domain", {0}},
      // (a last argument read when it is passed)
      {"layer_create", {1, 2}},
      {"layer_tile_exists", {1, 2}},
      {"part_system_create_layer", {1, 2}},
      // (the last two arguments come as a pair)
      {"sprite_add", {6, 8}},
      {"sprite_create_from_screen", {8, 10}},
      {"sprite_create_from_surface", {9, 11}},
      {"sprite_replace", {7, 9}},
  };
  for (const Takes& t : kTakeExactly)
    if (name == t.name) return {t.counts};
  ArgumentsRead out;
  int32_t fewest = registered, most = registered;
  for (const Reads& r : kReadMore)
    if (name == r.name) fewest = std::max(registered, r.needs), most = std::max(registered, r.most);
  for (int32_t k = fewest; k <= most; ++k) out.counts.push_back(k);
  return out;
}

bool ArgumentsRead::Takes(int32_t count) const {
  return std::find(counts.begin(), counts.end(), count) != counts.end();
}

std::string ArgumentsRead::Describe() const {
  if (counts.empty()) return "no";
  std::string text = std::to_string(counts.front());
  const bool range = counts.back() - counts.front() + 1 == int32_t(counts.size());
  if (counts.size() == 1) return text;
  if (range && counts.size() > 2) return text + " to " + std::to_string(counts.back());
  for (size_t i = 1; i < counts.size(); ++i)
    text += (i + 1 == counts.size() ? " or " : ", ") + std::to_string(counts[i]);
  return text;
}

const std::unordered_map<std::string, double>& RunnerConstantsFor(const Header& h) {
  static std::map<HeaderKind, std::unique_ptr<std::unordered_map<std::string, double>>> made;
  auto& names = made[KindOf(h, 0)];
  if (!names) {
    names = std::make_unique<std::unordered_map<std::string, double>>();
    HeaderScope header(h, g_Options.versionMajor);
    g_collecting = names.get();
    Code_Constant_ForEachBuiltIn(g_GameHeader.newerRuntime, g_GameHeader.steam, CollectConstant);
    g_collecting = nullptr;
  }
  return *names;
}

const std::unordered_set<std::string>& RunnerGlobalNamesFor(const Header& h) {
  static const std::unordered_set<std::string> kNone;
  static std::unique_ptr<std::unordered_set<std::string>> made;
  if (!(h.flags & kHeaderScriptObjectModel)) return kNone;
  if (made) return *made;
  made = std::make_unique<std::unordered_set<std::string>>();
  // The builders write to the process's global object, root the objects
  // they make and record their prototypes in the object model: each of
  // those is one of their own while they run. No collection runs between
  // (the objects are reachable from nothing of the process's world), and
  // what they made but the global object and its roots is left to the
  // next collection, if the process has one.
  if (GC_PassOpen()) GC_WaitForPass();
  KXObjectBase* const savedGlobal = g_GC.globalObject;
  GCObjectContainer* const savedRoots = g_GC.rootContainer;
  const JSObjectModelState savedModel = g_JSObjectModel;
  const bool savedStress = g_GC.stressMode, savedEnabled = g_GC.enabled;
  g_GC.stressMode = false;
  g_GC.enabled = false;
  KXObjectBase* global = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  auto* roots = new GCObjectContainer();
  g_GC.globalObject = global;
  g_GC.rootContainer = roots;
  g_JSObjectModel = JSObjectModelState();
  g_JSObjectModel.enabled = true;
  JS_Setup();
  JS_CreateAssetObject();
  if (PropertyMap* map = global->m_yyvarsMap) {
    int32_t cursor = 0;
    for (auto* e = map->NextEntry(cursor); e; e = map->NextEntry(cursor))
      if (const char* name = Code_Variable_Name(nullptr, -1, e->key)) made->insert(name);
  }
  g_JSObjectModel = savedModel;
  g_GC.globalObject = savedGlobal;
  g_GC.rootContainer = savedRoots;
  g_GC.stressMode = savedStress;
  g_GC.enabled = savedEnabled;
  GC_FreeObject(roots, false);
  GC_FreeObject(global, false);
  return *made;
}

std::string NearestName(const std::string& name, const std::vector<const std::string*>& candidates) {
  // A third of the name's letters may be wrong, at least one and at most three.
  const size_t allowed = std::clamp<size_t>(name.size() / 3, 1, 3);
  const std::string* best = nullptr;
  size_t bestDistance = allowed + 1;
  for (const std::string* c : candidates) {
    const size_t lengths = c->size() > name.size() ? c->size() - name.size() : name.size() - c->size();
    if (lengths >= bestDistance) continue;
    const size_t d = NameDistance(name, *c);
    if (d < bestDistance || (d == bestDistance && best && *c < *best)) best = c, bestDistance = d;
  }
  return best && bestDistance <= allowed ? *best : std::string();
}

}  // namespace gamebuild
