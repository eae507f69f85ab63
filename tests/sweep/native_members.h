// The members of the script-visible native objects of the sequence model,
// by kind, as the classes list them (the sweeps' own table: an object
// listing a name the table lacks, or lacking one it has, is a finding), and
// the scripts that read and write a member by the interpreter's own member
// instructions (`o.name` and `o.name = v`, code -9), which a sweep adds to
// its game.
#pragma once
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sweep/sequence_objects.h"

namespace sweep {

struct KindTable {
  const char* kind;
  std::vector<const char*> members;   // every object of the kind has these
  std::vector<const char*> extras;    // members of some classes of the kind
  std::vector<const char*> readOnly;  // members without a setter
  std::vector<const char*> plain;     // plain data members (not native)
};

// Members whose getter gives the real -1 for "none", which their setter
// refuses with its error.
struct NoneRefused {
  const char* kind;
  const char* member;
  const char* error;
};
inline const NoneRefused kNoneRefused[] = {
    {"track", "keyframes", "Track data is corrupted"},
    {"track", "mask", "Attempting to set mask track to an invalid value"},
    {"track", "subject", "Attempting to set subject track to an invalid value"},
    {"key", "curve", "Invalid curve passed to curve property of keyframe channel"},
    {"key", "sequence", "Invalid sequence passed to sequence property of keyframe channel"},
};
inline const char* NoneRefusal(const char* kind, const std::string& member, const RValue& value) {
  if (value.Kind() != KIND_REAL || value.val != -1) return nullptr;
  for (const NoneRefused& n : kNoneRefused)
    if (std::strcmp(n.kind, kind) == 0 && member == n.member) return n.error;
  return nullptr;
}

inline const KindTable kTables[] = {
    {"sequence",
     {"name", "loopmode", "playbackSpeed", "playbackSpeedType", "length", "xorigin", "yorigin", "volume",
      "messageEventKeyframes", "momentKeyframes", "tracks"},
     {},
     {},
     {"event_create", "event_destroy", "event_clean_up", "event_step", "event_step_begin", "event_step_end",
      "event_async_system", "event_broadcast_message"}},
    {"track",
     {"type", "name", "subType", "traits", "tracks", "visible", "enabled", "linked", "linkedTrack", "keyframes"},
     {"mask", "subject", "interpolation"},
     {"type", "subType", "linked", "linkedTrack"},
     {}},
    {"keyframe store", {"keyframes"}, {}, {}, {}},
    {"keyframe", {"frame", "length", "stretch", "disabled", "channels"}, {}, {}, {}},
    {"key",
     {"channel"},
     {"soundIndex", "emitterIndex", "playbackMode", "value", "color", "colour", "curve", "spriteIndex", "objectIndex",
      "events", "sequence", "imageIndex"},
     {},
     {"event"}},
    {"sequence instance",
     {"sequence", "headPosition", "headDirection", "speedScale", "volume", "paused", "finished", "activeTracks",
      "elementID", "async_load", "event_data"},
     {},
     {"paused", "finished", "activeTracks", "elementID", "async_load", "event_data"},
     {}},
    {"evaluation node",
     {"posx",        "posy",         "rotation",      "scalex",       "scaley",         "xorigin",
      "yorigin",     "gain",         "pitch",         "falloff",      "width",          "height",
      "imageindex",  "imagespeed",   "matrix",        "colormultiply", "colourmultiply", "coloradd",
      "colouradd",   "spriteIndex",  "emitterIndex",  "soundIndex",   "instanceID",     "sequenceID",
      "sequence",    "track",        "parent",        "activeTracks"},
     {},
     {"spriteIndex", "emitterIndex", "soundIndex", "instanceID", "sequenceID", "sequence", "track", "parent",
      "activeTracks"},
     {}},
    {"curve", {"name", "channels"}, {}, {}, {}},
    {"channel", {"name", "type", "iterations", "points"}, {}, {}, {}},
    {"point", {"posx", "value"}, {}, {}, {}},
};

inline bool Listed(const std::vector<const char*>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const char* n) { return name == n; });
}

// Every name a script names a member by: the tables' and the descriptors'.
inline std::set<std::string> AllNames() {
  std::set<std::string> names = {"value", "writable", "enumerable", "configurable", "get", "set", "nm"};
  for (const KindTable& t : kTables)
    for (const auto* list : {&t.members, &t.extras, &t.plain})
      for (const char* n : *list) names.insert(n);
  return names;
}

// Game source of the scripts op_get_NAME (o) and op_put_NAME (o, v) for
// every name of the tables.
inline std::string MemberScripts() {
  std::string s;
  for (const std::string& n : AllNames()) {
    s += "code op_get_" + n + " args 1\n  push.v $argument0$ imm=-15\n  push.v $" + n + "$ imm=-9\n  ret.v\nend\n";
    s += "script op_get_" + n + " op_get_" + n + "\n";
    s += "code op_put_" + n + " args 2\n  push.v $argument1$ imm=-15\n  push.v $argument0$ imm=-15\n  pop.v.v $" + n +
         "$ imm=-9\nend\n";
    s += "script op_put_" + n + " op_put_" + n + "\n";
  }
  return s;
}

// The callable ids of the game's scripts of those names (asset_get_index).
inline std::map<std::string, double> ScriptIds(const std::vector<std::string>& names) {
  std::map<std::string, double> ids;
  for (const std::string& n : names) {
    RValue text;
    text.InitString(n.c_str());
    RValue id = Made("asset_get_index", {text});
    if (id.Kind() == KIND_REAL && id.val >= 0) ids[n] = id.val;
    RValue_Free(&id);
  }
  return ids;
}

// The names of the member scripts.
inline std::vector<std::string> MemberScriptNames() {
  std::vector<std::string> names;
  for (const std::string& n : AllNames()) {
    names.push_back("op_get_" + n);
    names.push_back("op_put_" + n);
  }
  return names;
}

}  // namespace sweep
