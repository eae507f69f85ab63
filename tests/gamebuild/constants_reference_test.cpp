// docs/constants.md, what an author needs of the runner's numbers (event
// kinds and subtypes, key codes, colours, and every other family: blend
// modes, mouse buttons, buffer kinds...), generated here from the runner's own constant table and the builder's
// event names; the test fails when the file in the tree is not what they
// give now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/game_header.h"
#include "game/code_constant.h"
#include "game/code_constant_table.h"
#include "gamebuild/game_source.h"
#include "support/reference_file.h"

namespace {

// Builds the whole constants reference as one Markdown string and hands it to a single test, which
// compares it with the file in the tree. Names with the event, key and colour prefixes come
// straight from the expanded constant table, while the remaining names are gathered by running the
// built-in look-up once per game mode and comparing the results. Both routes end in
// ConstantsReference, which joins the sections in a fixed order. The gathering goes through a
// file-level pointer and changes the shared game header for the length of a call, so its runs must
// follow one another and never overlap.
struct Constant {
  std::string name;
  double value;
};

std::vector<Constant> Constants() {
  std::vector<Constant> all;
// The condition argument `when` is dropped, so an entry is taken whatever mode it is meant for,
// and a name that is registered twice appears twice in the result.
#define X(n, v, when) all.push_back({n, double(v)});
  CODE_CONSTANT_TABLE(X)
#undef X
  return all;
}


// Starting rfind at position 0 lets it match only at the very front, so the rest of the string is
// not searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The group of an event constant: kinds, then the subtypes of each kind.
std::string EventGroup(const std::string& name) {
  // This set must be consulted before the substring tests below: `ev_keypress` and `ev_keyrelease`
  // contain "press" and "release" and would otherwise be filed as mouse subtypes.
  static const std::set<std::string> kKinds = {
      "ev_create", "ev_destroy",  "ev_alarm",      "ev_step",    "ev_collision", "ev_keyboard",
      "ev_mouse",  "ev_other",    "ev_draw",       "ev_keypress", "ev_keyrelease", "ev_trigger",
      "ev_clean_up", "ev_cleanup", "ev_gesture",   "ev_pre_create"};
  if (kKinds.count(name)) return "kind";
  if (StartsWith(name, "ev_step_")) return "step";
  // Tested ahead of the mouse patterns, so a gesture name that also contains "press" or "release"
  // stays with the gestures.
  if (Has(name, "gesture_")) return "gesture";
  if (name == "ev_gui") return "draw";
  if (name == "ev_close_button") return "other";  // the window's close button, not the mouse's
  // The mouse subtypes share no single prefix, hence the substrings: `ev_global_left_press` is
  // caught by "press" alone.
  if (Has(name, "button") || Has(name, "press") || Has(name, "release") || Has(name, "joystick") ||
      StartsWith(name, "ev_mouse_"))
    return "mouse";
  return "other";
}

std::string Number(double v) {
  char text[32];
  // A whole value prints without a point or exponent (255 gives "255"); any other gets up to 17
  // significant digits, enough to read the same double back. The longest such text is 24
  // characters, so the buffer holds it.
  std::snprintf(text, sizeof text, v == double(int64_t(v)) ? "%.0f" : "%.17g", v);
  return text;
}

// Rows of "| value | names |", one per value, in the order of the values.
std::string ValueTable(const std::vector<Constant>& constants, const char* heading) {
  // The ordered map sorts the rows by number, and names that share a value keep their table order
  // within the row.
  std::map<double, std::vector<std::string>> byValue;
  for (const Constant& c : constants) {
    std::vector<std::string>& names = byValue[c.value];
    const std::string shown = "`" + c.name + "`";  // (a few are registered twice)
    // Repeats are dropped only within one value; a name registered with two different values is
    // listed in both rows.
    if (std::find(names.begin(), names.end(), shown) == names.end()) names.push_back(shown);
  }
  std::string out = std::string("| number | ") + heading + " |\n|---|---|\n";
  for (const auto& [value, names] : byValue) {
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
    out += "| " + Number(value) + " | " + joined + " |\n";
  }
  return out;
}

// Every constant of a game of one mode, the value a look-up finds (the
// last registration of a name).
std::map<std::string, double>* g_collected = nullptr;
// The callback receives no context argument, so it reaches its map through g_collected and may run
// only while ConstantsOf has that pointer set.
void Collect(const char* name, double value) { (*g_collected)[name] = value; }
std::map<std::string, double> ConstantsOf(bool newerRuntime, bool steam) {
  std::map<std::string, double> out;
  // Saved and put back below, so that later tests in the same binary find the header's mode as
  // they left it.
  const bool saved = g_GameHeader.newerRuntime;
  g_GameHeader.newerRuntime = newerRuntime;  // (the platform families read the header's mode)
  g_collected = &out;
  Code_Constant_ForEachBuiltIn(newerRuntime, steam, Collect);
  // The pointer refers to a local of this call and must not outlive it.
  g_collected = nullptr;
  g_GameHeader.newerRuntime = saved;
  return out;
}

// What the families are for, where the prefix does not say it.
const std::map<std::string, const char*> kFamilies = {
    {"", "general"},
    {"audio", "sound: falloff models, channels and systems"},
    {"bm", "blend modes and blend factors (`gpu_set_blendmode`, `gpu_set_blendmode_ext`)"},
    {"buffer", "buffers: kinds, data types and seek bases"},
    {"cr", "mouse cursors (`window_set_cursor`)"},
    {"display", "display orientations"},
    {"dll", "external calling conventions"},
    {"ds", "data structure kinds"},
    {"ef", "effect kinds (`effect_create_above`)"},
    {"fa", "text alignment (`draw_set_halign`, `draw_set_valign`)"},
    {"gp", "gamepad buttons and axes"},
    {"mb", "mouse buttons (`mouse_check_button`)"},
    {"os", "operating systems and their kinds"},
    {"phy", "physics: joints, debug drawing, particles"},
    {"pr", "primitive kinds (`draw_primitive_begin`)"},
    {"ps", "particle emitter shapes and distributions"},
    {"pt", "particle shapes"},
    {"tf", "texture filters"},
    {"ty", "value kinds"},
};

// Every constant but the events, keys and colours above, by the family of
// its prefix (the text before its first "_"), with the value a game of
// each mode finds.
std::string OtherConstants() {
  const std::map<std::string, double> newer = ConstantsOf(true, false), older = ConstantsOf(false, false),
                                      steam = ConstantsOf(true, true);
  // The listing is the union of the newer and older sets. The Steam set adds no names; it only
  // decides the "not in Steam games" note.
  std::set<std::string> names;
  for (const auto& [name, value] : newer) names.insert(name);
  for (const auto& [name, value] : older) names.insert(name);
  std::map<std::string, std::string> rows;  // family: its table rows
  for (const std::string& name : names) {
    // These three prefixes must match the ones ConstantsReference sorts by, or a constant would be
    // listed twice or not at all.
    if (StartsWith(name, "ev_") || StartsWith(name, "vk_") || StartsWith(name, "c_")) continue;
    const size_t cut = name.find('_');
    // `bm_add` gives the family "bm"; a name with no underscore gives the empty family, which
    // sorts first and is headed "general".
    const std::string family = cut == std::string::npos ? "" : name.substr(0, cut);
    const auto n = newer.find(name), o = older.find(name);
    std::string value, when;
    // When the two runtimes disagree, the newer value fills the value column and the older one
    // goes into the note. Equal values fall to the next branch and leave the note empty.
    if (n != newer.end() && o != older.end() && n->second != o->second) {
      value = Number(n->second);
      when = "older runtime: " + Number(o->second);
    } else if (n != newer.end()) {
      value = Number(n->second);
      if (o == older.end()) when = "newer runtime only";
    } else {
      value = Number(o->second);
      when = "older runtime only";
    }
    // The Steam set was gathered for the newer runtime, so a name that only the older one has
    // would be missing from it for that reason alone and gets no Steam note.
    if (!steam.count(name) && n != newer.end()) when += std::string(when.empty() ? "" : "; ") + "not in Steam games";
    rows[family] += "| `" + name + "` | " + value + " | " + when + " |\n";
  }
  std::string out;
  for (const auto& [family, table] : rows) {
    const auto about = kFamilies.find(family);
    // A family without an entry in kFamilies is still listed, headed by its prefix alone.
    out += "\n### " + (family.empty() ? std::string("general") : "`" + family + "_`") +
           (about != kFamilies.end() && !family.empty() ? std::string(": ") + about->second : std::string()) +
           "\n\n| constant | value | where it differs |\n|---|---|---|\n" + table;
  }
  return out;
}

std::string ConstantsReference() {
  std::map<std::string, std::vector<Constant>> events;
  std::vector<Constant> keys, colours;
  // Names with none of the three prefixes are passed over here, since OtherConstants collects them
  // itself.
  for (const Constant& c : Constants()) {
    if (StartsWith(c.name, "ev_")) events[EventGroup(c.name)].push_back(c);
    else if (StartsWith(c.name, "vk_")) keys.push_back(c);
    else if (StartsWith(c.name, "c_")) colours.push_back(c);
  }
  std::string out =
      "# Constants: event kinds, subtypes, key codes, colours and the rest\n\n"
      "Generated from the runner's constant table and the game builder's event names\n"
      "(tests/gamebuild/constants_reference_test.cpp checks that it is current; regenerate it with\n"
      "`CORVANTIS_WRITE_REFERENCE=1 build-asan/bin/test_gamebuild --gtest_filter=ConstantsReference.*`).\n"
      "Every name here is also a constant that code can push: the builder writes its value where\n"
      "a listing reads the name with no instance code or self's (`push.v $c_red$` becomes\n"
      "`push.d 255`, `conv.d.v`; a store into it is refused), and the builder's `event` statement\n"
      "takes them as subtypes (`event keypress vk_space CODE`, `event step ev_step_end CODE`,\n"
      "`event other ev_room_start CODE`). The value is the one a game of the header's runtime\n"
      "(`runtime 2` and up is the newer one) finds; the few that differ say so.\n\n"
      "## Event kinds\n\n"
      "The `event` statement of an object names the kind by its word or its number.\n\n"
      "| word in `event` | number |\n|---|---|\n";
  for (const auto& [word, number] : gamebuild::EventKindNames())
    out += "| `" + word + "` | " + std::to_string(number) + " |\n";
  // Indexing a group that received no constants creates an empty list, so its section shows a
  // table heading without rows.
  out += "\nThe same numbers as constants:\n\n" + ValueTable(events["kind"], "constants") +
         "\n## Subtypes\n\n"
         "An event without a subtype has subtype 0. `alarm` takes the alarm's number (0 to 11),\n"
         "`collision` the other object (by name or index), `keyboard`, `keypress` and\n"
         "`keyrelease` a key code (below); `create`, `destroy`, `cleanup` and `precreate` have\n"
         "subtype 0 only.\n\n"
         "### step\n\n" +
         ValueTable(events["step"], "constants") +
         "\n### draw\n\n"
         "The draw events of a frame run in this order: pre-draw (76); for each view draw begin\n"
         "(72), draw (0), draw end (73); post-draw (77); GUI begin (74), GUI (64), GUI end (75).\n\n" +
         ValueTable(events["draw"], "constants") +
         "\n### mouse\n\n" + ValueTable(events["mouse"], "constants") +
         "\n### other\n\n"
         "Subtypes 60 and up are the asynchronous events, run with `async_load` set.\n\n" +
         ValueTable(events["other"], "constants") + "\n### gesture\n\n" + ValueTable(events["gesture"], "constants") +
         "\n## Key codes\n\n"
         "Letters and digits have no constant: their code is the character's (`A` 65 to `Z` 90,\n"
         "`0` 48 to `9` 57).\n\n" +
         ValueTable(keys, "constants") +
         "\n## Colours\n\n"
         "A colour is a number with red in the low byte: 0xBBGGRR (`c_red` is 255, `c_blue` 0xFF0000).\n\n"
         "| colour | number | hexadecimal |\n|---|---|---|\n";
  // Unlike ValueTable, this keeps the table's order and gives a row to each registration, with no
  // merging of equal values.
  for (const Constant& c : colours) {
    char hex[16];
    // Padding to six digits keeps the three colour bytes visible: 255 becomes 0x0000FF, with red
    // as the last pair.
    std::snprintf(hex, sizeof hex, "0x%06X", unsigned(c.value));
    out += "| `" + c.name + "` | " + Number(c.value) + " | " + hex + " |\n";
  }
  out += "\n## Every other constant, by family\n\n"
         "Families by the prefix before the first `_` of their names, in the order of the prefixes.\n" +
         OtherConstants();
  return out;
}

TEST(ConstantsReference, TheDocumentIsCurrent) {
  // The command given here also stands in the document's opening text, so renaming the test or its
  // binary means changing both. An empty result means the file matches; otherwise the text is
  // shown as the failure's reason.
  const std::string why = ReferenceFile_Check(
      "docs/constants.md", ConstantsReference(),
      "CORVANTIS_WRITE_REFERENCE=1 build-asan/bin/test_gamebuild --gtest_filter=ConstantsReference.*");
  EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
