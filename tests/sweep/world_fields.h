// The fields of the sweep game's world, read without running script code:
// what the readers of a family answer for the resources at the base index
// (called with the index its family's resources stand at and zeros after
// it), the whole contents of the data structures and the buffer there,
// every built-in variable of every instance and of the game, and every
// variable of the instances and of the global object. Two snapshots
// compared field by field show what a call changed.
//
// A family is the first word of a built-in's name (camera_set_view_pos is
// of "camera"). Its readers are found in the registry by what they do, not
// by their names: every built-in of the family that, called so, raises no
// script error and answers (a value in place of the one the call was
// given), and that changes no field when it is called with other values
// (the index and zeros; the index and other numbers; numbers below them):
// layer_is_draw_depth_forced and camera_get_view_mat alike. A snapshot for
// a call reads the readers of the called built-in's family; what any
// built-in may touch besides (instances, the game's variables, the data
// structures) is read for every call.
//
// Fields that change on their own (clocks, the frame counters) are found
// by snapshots taken with nothing done between them, and left out from then
// on.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "anim/track_stack.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "data/buffer_table.h"
#include "data/ds_manager.h"
#include "data/file_slots.h"
#include "gfx/surface.h"
#include "net/socket_table.h"
#include "sweep/hostile_world.h"
#include "world/deferred_lists.h"
#include "world/path.h"
#include "sweep/sweep_game.h"
#include "value/builtin_variables.h"
#include "world/room.h"
#include "value/code_variable.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "value/ref_array.h"

namespace sweep {

// A value as text, read without running script code: the objects it holds
// by their class, arrays to two levels.
inline void AppendValue(std::string& out, const RValue& v, int depth = 0) {
  char n[40];
  switch (v.Kind()) {
    case KIND_REAL:
    case KIND_BOOL:
      std::snprintf(n, sizeof n, "%.17g", v.val);
      out += n;
      return;
    case KIND_INT32: out += std::to_string(v.v32); return;
    case KIND_INT64: out += std::to_string(v.v64) + "L"; return;
    case KIND_STRING: out += "\"" + std::string(v.GetString() ? v.GetString() : "") + "\""; return;
    case KIND_UNDEFINED: out += "undefined"; return;
    case KIND_NULL: out += "null"; return;
    case KIND_UNSET: out += "unset"; return;
    case KIND_OBJECT:
      out += std::string("object ") + (v.pObj && v.pObj->m_className ? v.pObj->m_className : "");
      return;
    case KIND_ARRAY: {
      if (!v.pArray || depth > 1) {
        out += "[...]";
        return;
      }
      out += "[";
      for (int32_t i = 0; i < v.pArray->Length() && i < 64; ++i) {
        if (i) out += ",";
        AppendValue(out, v.pArray->m_pArray[i], depth + 1);
      }
      out += "]";
      return;
    }
    default: out += "kind " + std::to_string(v.Kind()); return;
  }
}
inline std::string ValueText(const RValue& v) {
  std::string s;
  AppendValue(s, v);
  return s;
}

// What a call may have made, counted: the live resources of each kind, the
// sizes of the base index's, the instances, a playing voice, the random
// state, the surface target, the cameras and sequences that live, the depth
// of the global track stack (a built-in that pushes it before a read must
// pop it as it unwinds), the files and sockets open, the current room's
// layers and their elements.
inline std::string Census(int base) {
  std::vector<double> n = {double(DS_CountLiveLists()),   double(DS_CountLiveMaps()),   double(DS_CountLiveQueues()),
                           double(DS_CountLiveGrids()),   double(DS_CountLivePriorities()), double(DS_CountLiveStacks()),
                           double(Buffer_CountInUse()),   double(GR_Surface_Count()),   double(Sprite_CountUsed()),
                           double(Font_CountUsed()),      double(Path_Count()),         double(TimeLine_CountExisting()),
                           double(ParticleSystem_Count()), double(ParticleType_Count())};
  const double b = base;
  for (const char* size : {"ds_list_size", "ds_map_size", "ds_stack_size", "ds_queue_size", "ds_priority_size",
                           "ds_grid_width", "ds_grid_height", "buffer_get_size", "buffer_tell", "path_get_number"})
    n.push_back(B(size, {b}));
  n.push_back(B("instance_number", {-3}));
  n.push_back(B("audio_is_playing", {0}));
  n.push_back(B("random_get_seed", {}));
  n.push_back(B("surface_get_target", {}));
  int cameras = 0, sequences = 0;
  for (int i = 0; i < 32; ++i) cameras += CCameraManager::GetCamera(i) != nullptr;
  for (int i = 0; i < 8; ++i) sequences += Yes(B("sequence_exists", {double(i)}));
  n.push_back(cameras);
  n.push_back(sequences);
  n.push_back(TrackStack_Depth());
  n.push_back(File_OpenCount());
  int sockets = 0;
  {
    SocketLock lock;
    for (const SocketEntry& e : g_Sockets.entries) sockets += e.used;
  }
  n.push_back(sockets);
  int layers = 0, elements = 0;
  if (const CRoom* room = Room_Current())
    for (const CLayer* l = room->m_layers.first; l; l = l->m_pNext) {
      ++layers;
      for (const CLayerElementBase* e = l->m_pFirstElement; e; e = e->m_pNext) ++elements;
    }
  n.push_back(layers);
  n.push_back(elements);
  std::string s;
  char text[32];
  for (double d : n) {
    std::snprintf(text, sizeof text, "%g", d);
    s += (s.empty() ? "" : " ") + std::string(text);
  }
  return s;
}

// The files of the game's save area, by name and size.
inline std::string SaveArea() {
  std::string s;
  std::error_code ec;
  const fs::path root = g_game->folder / "save";
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code sizeError;
    const uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    entries.push_back(fs::relative(it->path(), root, sizeError).string() + " " + std::to_string(size));
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& e : entries) s += e + "; ";
  return s;
}

// The game settled after a call: what would stop it undone (SweepGame::
// Settle), and the changes of activation, object and depth that wait for
// the end of a pass carried out, so that a snapshot sees what the call did.
inline void SettleCall() {
  g_game->Settle();
  UpdateActiveLists();
}

// The family of a built-in: the first word of its name.
inline std::string FamilyOf(const std::string& name) { return name.substr(0, name.find('_')); }

// Fields by name, in the order a snapshot reads them.
struct Fields {
  std::vector<std::pair<std::string, std::string>> items;
  void Set(std::string name, std::string value) { items.emplace_back(std::move(name), std::move(value)); }
  size_t size() const { return items.size(); }
  std::map<std::string, std::string> ByName() const { return {items.begin(), items.end()}; }
};

class WorldFields {
 public:
  explicit WorldFields(HostileWorld* world) : m_world(world) {
    for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
      const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[i];
      if (!SkipReason(e.name)) m_family[FamilyOf(e.name)].push_back(i);
    }
  }

  // Once, before the first snapshot, with the instance the calls run on:
  // the built-in variables whose reads raise a script error (they read
  // nothing), then the fields taken twice with nothing done between: those
  // that differ change on their own and are left out from now on, with the
  // clocks.
  void Calibrate(KXObjectBase* self) {
    for (int v = 0; v < Variable_BuiltIn_Count(); ++v) {
      const CBuiltinVariable* b = Variable_BuiltIn_Record(v);
      if (!b || !b->name) continue;
      RValue out;
      try {
        (void)Variable_BuiltIn_Get(b, CInstance_From(self), ARRAY_NO_INDEX, &out);
      } catch (const KXQVLException&) {
        m_raising.insert(v);
      }
      Code_ResetScratch();
      RValue_Free(&out);
      if (std::strncmp(b->name, "current_", 8) == 0) m_volatile.insert(std::string("global.") + b->name);
    }
    for (int base : {0, 1}) {
      const Fields a = Take(base, "", self);
      SettleCall();
      for (const std::string& name : Changed(a, Take(base, "", self))) Forget(name);
    }
  }

  // The readers of `family` at both bases (the world is made whole again
  // after, and the instance `*selfId` the calls run on made anew when a
  // call destroyed it): the built-ins of the family that raise no script
  // error, answer and change none of the world's fields when called as a
  // snapshot calls them; that change none when called with other values,
  // with the containers made afresh and filled (a pop finds entries to
  // take, a read of a buffer data to read, a setter of map values keys to
  // read); that change neither the fields nor what the others answer when
  // called so among them (a setter whose field only a reader shows); and
  // that answer the same sixteen times in a row (a random draw does not).
  // Alone, a group of built-ins that changes nothing is cleared at once,
  // and one that changes something split until the writers are found; among
  // the others each is called alone, and again until no more writers are
  // found (a writer's own reading may have written back another's field).
  // Kept for the process: the registry and the game do not change.
  void FindReaders(const std::string& family, double* selfId) {
    for (int base : {0, 1})
      if (!HasReaders(family, base)) FoundReaders()[std::make_pair(family, base)] = FindFamily(family, base, selfId);
  }

  // Readers of `families` whose answers differ after a second and a half
  // with nothing done read a clock (one that counts seconds has moved by
  // then): no readers from now on.
  void DropClocks(const std::vector<std::string>& families, double* selfId) {
    for (int base : {0, 1}) {
      std::vector<int> readers;
      for (const std::string& family : families) {
        const std::vector<int> found = Readers(family, base);
        readers.insert(readers.end(), found.begin(), found.end());
      }
      Remake(base, selfId);
      const Fields a = TakeReading(base, readers, g_game->Self(selfId));
      const auto start = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::set<std::string> clocks;
      for (const std::string& name : Changed(a, TakeReading(base, readers, g_game->Self(selfId)))) clocks.insert(name);
      for (const std::string& family : families)
        if (auto found = FoundReaders().find(std::make_pair(family, base)); found != FoundReaders().end())
          std::erase_if(found->second, [&](int r) { return clocks.count(g_BuiltinFunctions.entries[r].name) > 0; });
    }
    for (int base : {0, 1}) Remake(base, selfId);
  }

  // Whether the readers of `family` at `base` change nothing in the world
  // as it is now; those whose call changes a field or another's answer are
  // no readers from now on (true then: what they read was no snapshot).
  bool CheckReaders(const std::string& family, int base, double* selfId) {
    auto found = FoundReaders().find(std::make_pair(family, base));
    if (found == FoundReaders().end()) return false;
    std::vector<int>& readers = found->second;
    const std::vector<int> all = readers;
    std::set<int> writers;
    for (int r : all) {
      const Fields before = Steady(base, all, selfId, {r});
      (void)Get(g_BuiltinFunctions.entries[r], base, Reading::kSnapshot, g_game->Self(selfId), nullptr, nullptr);
      SettleCall();
      if (!Differences(before, TakeReading(base, all, g_game->Self(selfId), {r})).empty()) writers.insert(r);
    }
    std::erase_if(readers, [&](int r) { return writers.count(r) > 0; });
    return !writers.empty();
  }

  bool HasReaders(const std::string& family, int base) const {
    return FoundReaders().count(std::make_pair(family, base)) > 0;
  }
  // The readers found of `family` at `base` (none before FindReaders).
  std::vector<int> Readers(const std::string& family, int base) const {
    auto found = FoundReaders().find(std::make_pair(family, base));
    return found == FoundReaders().end() ? std::vector<int>() : found->second;
  }

  // The fields now: the readers of `family` at `base` (found before by
  // FindReaders; every family's found so far for ""), the instance `self`
  // the calls run on (null when it is gone) being theirs.
  Fields Take(int base, const std::string& family, KXObjectBase* self) {
    return TakeReading(base, ReadersAt(base, family), self);
  }

  // The fields as Take reads them, once a snapshot leaves them as they are:
  // a reader found by what it does may write only where the world was made
  // or changed since the last snapshot (sprite_replace_sprite(1, 0) copies
  // sprite 0 over sprite 1; called again it changes nothing), and what it
  // wrote is no change of the call compared.
  Fields TakeSteady(int base, const std::string& family, double* selfId) {
    return Steady(base, ReadersAt(base, family), selfId);
  }

  // Leaves a field out from now on.
  void Forget(const std::string& field) { m_volatile.insert(field); }

  // The fields that differ between two snapshots, as "name: before -> after".
  std::vector<std::string> Differences(const Fields& before, const Fields& after) const {
    std::vector<std::string> out;
    for (const auto& [name, was, now] : Compare(before, after))
      if (!m_volatile.count(name)) out.push_back(name + ": " + Short(was) + " -> " + Short(now));
    return out;
  }

  // The fields left out so far.
  size_t ForgottenCount() const { return m_volatile.size(); }
  // The names of the fields that differ between two snapshots.
  static std::vector<std::string> Changed(const Fields& a, const Fields& b) {
    std::vector<std::string> out;
    for (const auto& [name, was, now] : Compare(a, b)) out.push_back(name);
    return out;
  }

  // The readers found so far, and the built-ins of the families they were
  // looked for in.
  size_t ReaderCount() const {
    std::set<int> all;
    for (const auto& [key, found] : FoundReaders()) all.insert(found.begin(), found.end());
    return all.size();
  }
  size_t CandidateCount() const {
    size_t n = 0;
    std::set<std::string> families;
    for (const auto& [key, found] : FoundReaders()) families.insert(key.first);
    for (const std::string& f : families) n += m_family.at(f).size();
    return n;
  }

 private:
  static constexpr const char* kNone = "(none)";
  // How a reader is called: as a snapshot calls it (the index, zeros after
  // it), with other values after the index, with values below both.
  enum class Reading { kSnapshot, kOther, kBelow };
  static std::map<std::pair<std::string, int>, std::vector<int>>& FoundReaders() {
    static std::map<std::pair<std::string, int>, std::vector<int>> found;
    return found;
  }
  // The readers of `family` (of every family for "") at `base`.
  static std::vector<int> ReadersAt(int base, const std::string& family) {
    std::vector<int> readers;
    for (const auto& [key, found] : FoundReaders())
      if (key.second == base && (family.empty() || key.first == family)) readers.insert(readers.end(), found.begin(), found.end());
    return readers;
  }
  // The fields that differ: name, before, after (kNone where a snapshot
  // lacks it). Snapshots of one world list their fields in one order.
  struct Change {
    std::string name, was, now;
  };
  static std::vector<Change> Compare(const Fields& a, const Fields& b) {
    std::vector<Change> out;
    bool aligned = a.items.size() == b.items.size();
    for (size_t i = 0; aligned && i < a.items.size(); ++i) aligned = a.items[i].first == b.items[i].first;
    if (aligned) {
      for (size_t i = 0; i < a.items.size(); ++i)
        if (a.items[i].second != b.items[i].second) out.push_back({a.items[i].first, a.items[i].second, b.items[i].second});
      return out;
    }
    const std::map<std::string, std::string> x = a.ByName(), y = b.ByName();
    for (const auto& [name, value] : x) {
      auto it = y.find(name);
      if (it == y.end()) out.push_back({name, value, kNone});
      else if (it->second != value) out.push_back({name, value, it->second});
    }
    for (const auto& [name, value] : y)
      if (!x.count(name)) out.push_back({name, kNone, value});
    return out;
  }
  static std::string Short(const std::string& s) { return s.size() > 80 ? s.substr(0, 77) + "..." : s; }
  // The world made whole at `base` after a call that may have taken part of
  // it, the instance made anew when gone.
  void Remake(int base, double* selfId) {
    SettleCall();
    m_world->Restore(base);
    (void)g_game->Self(selfId);
  }
  // The containers at `base` made afresh (destroyed and made again, with
  // their entries): the data structures, the buffer, the files; and a
  // number no call gave before in every cell, entry and map value that
  // built-ins read (hostile_world.h).
  void Fresh(int base, double* selfId) {
    SettleCall();
    for (size_t k = 0; k < m_world->kinds.size(); ++k) {
      const std::string kind = m_world->kinds[k].name;
      if (kind.rfind("ds_", 0) == 0 || kind == "buffer" || kind == "file") m_world->Act(HA_REPLACE, base, int(k));
    }
    Remake(base, selfId);
    StoreHostile(base, RValue_Real(3 + double(++m_serial % 4096) / 8192));
    SettleCall();
  }
  // A built-in's answer at the base index, as text; *raised tells whether
  // it raised a script error, *answered whether it gave an answer in place
  // of the value the call was given.
  std::string Get(const BuiltinFunctionEntry& e, int base, Reading reading, KXObjectBase* self, bool* raised,
                  bool* answered) {
    std::vector<RValue> args;
    const int count = e.argCount < 0 ? 1 : e.argCount;
    const double v = m_world->BaseFor(e.name, base);
    // Other values than any call before gave (a setter that finds what it
    // stores already there changes nothing): an index keeps its whole part.
    const double apart = reading == Reading::kSnapshot ? 0 : double(++m_serial % 4096) / 8192;
    for (int a = 0; a < count; ++a)
      args.push_back(RValue_Real(reading == Reading::kSnapshot ? (a == 0 ? v : 0)
                                 : reading == Reading::kOther  ? (a == 0 ? v + 0.75 : 2.5 + apart)
                                                               : (a == 0 ? v - 0.75 : -1.5 - apart)));
    const int64_t errors = g_game->errors;
    // (no built-in answers this value of its own)
    const RValue given = RValue_Int64(-0x5EEDF00D);
    RValue r = g_game->CallEntry(e, args, self, nullptr, &given);
    if (raised) *raised = g_game->errors != errors;
    if (answered) *answered = !(r.Kind() == KIND_INT64 && r.v64 == given.v64);
    std::string text = ValueText(r);
    RValue_Free(&r);
    return text;
  }
  static std::string Text(const char* name, std::initializer_list<double> values) {
    int id = -1;
    if (!Code_Function_Find(name, &id) || id < 0) return "";
    std::vector<RValue> args;
    for (double v : values) args.push_back(RValue_Real(v));
    RValue r = g_game->CallEntry(g_BuiltinFunctions.entries[id], args, nullptr);
    std::string s = ValueText(r);
    RValue_Free(&r);
    return s;
  }
  // The readers of one family at one base (see FindReaders).
  std::vector<int> FindFamily(const std::string& family, int base, double* selfId) {
    std::vector<int> readers;
    const std::vector<int> none;
    Remake(base, selfId);
    Fields before = TakeReading(base, none, g_game->Self(selfId));
    for (int index : m_family[family]) {
      bool raised = false, answered = false;
      (void)Get(g_BuiltinFunctions.entries[index], base, Reading::kSnapshot, g_game->Self(selfId), &raised, &answered);
      SettleCall();
      Fields after = TakeReading(base, none, g_game->Self(selfId));
      const bool wrote = !Differences(before, after).empty();
      if (!raised && answered && !wrote) readers.push_back(index);
      if (wrote) {
        Remake(base, selfId);
        after = TakeReading(base, none, g_game->Self(selfId));
      }
      before = std::move(after);
    }
    // Alone with the world's fields, a group at a time; then one at a time
    // among the others, which witness what it writes.
    std::vector<int> writers = Writers(readers, none, base, selfId);
    for (int round = 0; round < 4; ++round) {
      std::erase_if(readers, [&](int r) { return std::count(writers.begin(), writers.end(), r) > 0; });
      if (round > 0 && writers.empty()) break;
      writers.clear();
      for (int index : readers)
        if (ChangesSomething({index}, readers, base, selfId)) writers.push_back(index);
    }
    // The same answer every time: a random draw differs among them.
    std::erase_if(readers, [&](int index) {
      const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
      const std::string first = Get(e, base, Reading::kSnapshot, g_game->Self(selfId), nullptr, nullptr);
      for (int again = 0; again < 15; ++again)
        if (Get(e, base, Reading::kSnapshot, g_game->Self(selfId), nullptr, nullptr) != first) return true;
      return false;
    });
    Remake(base, selfId);
    return readers;
  }
  // Those of `group` that change a field of the world, or what `among` (less
  // the group) answers, when called with other values in a world whose
  // containers are made afresh: sixteen at once, and halves of them where
  // they change something.
  std::vector<int> Writers(const std::vector<int>& group, const std::vector<int>& among, int base, double* selfId) {
    std::vector<int> found;
    for (size_t at = 0; at < group.size(); at += 16) {
      const std::vector<int> part(group.begin() + long(at), group.begin() + long(std::min(group.size(), at + 16)));
      Split(part, among, base, selfId, &found);
    }
    return found;
  }
  void Split(const std::vector<int>& group, const std::vector<int>& among, int base, double* selfId,
             std::vector<int>* found) {
    if (group.empty() || !ChangesSomething(group, among, base, selfId)) return;
    if (group.size() == 1) {
      found->push_back(group[0]);
      return;
    }
    const size_t half = group.size() / 2;
    Split({group.begin(), group.begin() + long(half)}, among, base, selfId, found);
    Split({group.begin() + long(half), group.end()}, among, base, selfId, found);
  }
  bool ChangesSomething(const std::vector<int>& group, const std::vector<int>& among, int base, double* selfId) {
    Fresh(base, selfId);
    const std::set<int> excluded(group.begin(), group.end());
    Fields before = Steady(base, among, selfId, excluded);
    for (const Reading reading : {Reading::kSnapshot, Reading::kOther, Reading::kBelow}) {
      for (int index : group)
        (void)Get(g_BuiltinFunctions.entries[index], base, reading, g_game->Self(selfId), nullptr, nullptr);
      SettleCall();
      Fields after = TakeReading(base, among, g_game->Self(selfId), excluded);
      if (!Differences(before, after).empty()) return true;
      before = std::move(after);
    }
    return false;
  }
  // The fields with the answers of `readers` (less those `excluded`) once a
  // snapshot leaves them as they are: one that a reader's call changes
  // (it writes what it finds in a container a call filled) is taken again.
  Fields Steady(int base, const std::vector<int>& readers, double* selfId, const std::set<int>& excluded = {}) {
    Fields f = TakeReading(base, readers, g_game->Self(selfId), excluded);
    for (int again = 0; again < 3; ++again) {
      Fields next = TakeReading(base, readers, g_game->Self(selfId), excluded);
      if (Differences(f, next).empty()) break;
      f = std::move(next);
    }
    return f;
  }
  // The fields with the answers of `readers` (less those `excluded`).
  Fields TakeReading(int base, const std::vector<int>& readers, KXObjectBase* self, const std::set<int>& excluded = {}) {
    Fields f;
    const double b = base;
    for (int index : readers) {
      const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
      if (!excluded.count(index) && !m_volatile.count(e.name))
        f.Set(e.name, Get(e, base, Reading::kSnapshot, self, nullptr, nullptr));
    }
    // (every call's counts hold the sizes of these)
    for (const char* ds : {"ds_list_write", "ds_map_write", "ds_grid_write", "ds_stack_write", "ds_queue_write",
                           "ds_priority_write"})
      f.Set(ds, Text(ds, {b}));
    f.Set("buffer_md5", Text("buffer_md5", {b, 0, B("buffer_get_size", {b})}));
    // The instance the calls run on (of the game's one object, as every
    // instance is, which a call given the base index 0 names) with its
    // variables, and the game's.
    f.Set("instance_number", Text("instance_number", {-3}));
    if (CInstance* inst = CInstance_From(self)) {
      const std::string at = "instance " + std::to_string(inst->i_id) + ".";
      for (int v = 0; v < Variable_BuiltIn_FirstGlobal(); ++v) BuiltinVariable(f, at, v, inst);
      Cells(f, at, inst);
    }
    Records(f, base);
    for (int v = Variable_BuiltIn_FirstGlobal(); v < Variable_BuiltIn_Count(); ++v)
      BuiltinVariable(f, "global.", v, CInstance_From(self));
    if (g_GC.globalObject) Cells(f, "global.", g_GC.globalObject);
    f.Set("census", Census(base));
    f.Set("save area", SaveArea());
    return f;
  }
  void BuiltinVariable(Fields& f, const std::string& at, int index, CInstance* inst) {
    const CBuiltinVariable* b = Variable_BuiltIn_Record(index);
    if (!b || !b->name || m_raising.count(index)) return;
    std::string field = at + b->name;
    if (m_volatile.count(field)) return;
    RValue out;
    bool ok = false;
    try {
      ok = Variable_BuiltIn_Get(b, inst, ARRAY_NO_INDEX, &out);
    } catch (const KXQVLException&) {
    }
    Code_ResetScratch();
    f.Set(std::move(field), ok ? ValueText(out) : "(no value)");
    RValue_Free(&out);
  }
  // The records the particle and room built-ins set, which no getter reads:
  // the particle type, the system and its emitter at the base index, every
  // field by its bytes; the room's colour, views and backgrounds.
  static void Records(Fields& f, int base) {
    auto bytes = [](const void* p, size_t n) {
      static const char kHex[] = "0123456789abcdef";
      std::string s;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t c = static_cast<const uint8_t*>(p)[i];
        s += kHex[c >> 4];
        s += kHex[c & 15];
      }
      return s;
    };
    if (const CParticleType* t = ParticleType_Get(base)) f.Set("part_type record", bytes(t, sizeof *t));
    if (const CParticleSystem* ps = ParticleSystem_Get(base)) {
      f.Set("part_system record", bytes(ps, sizeof *ps));
      if (base < ps->emitterCount && ps->emitters[base])
        f.Set("part_emitter record", bytes(ps->emitters[base], sizeof(CParticleEmitter)));
    }
    if (const CRoom* room = Room_Find(base)) {
      char text[400];
      std::snprintf(text, sizeof text, "%d %d", room->m_colour, room->m_showColour ? 1 : 0);
      f.Set("room colour", text);
      for (int i = 0; i < 8; ++i) {
        if (const RoomView* v = room->m_views[i]) {
          std::snprintf(text, sizeof text, "%d %g %g %g %g %d %d %d %d %g %d %d %d %d %d %d", v->visible ? 1 : 0, v->viewX,
                        v->viewY, v->viewWidth, v->viewHeight, v->portX, v->portY, v->portWidth, v->portHeight,
                        v->angle, v->borderX, v->borderY, v->speedX, v->speedY, v->object, v->camera);
          f.Set("room view " + std::to_string(i), text);
        }
        if (const RoomBackground* b = room->m_backgrounds[i]) {
          std::snprintf(text, sizeof text, "%d %d %d %g %g %d %d %g %g %g %g %d %g", b->visible ? 1 : 0,
                        b->foreground ? 1 : 0, b->index, b->x, b->y, b->htiled ? 1 : 0, b->vtiled ? 1 : 0, b->hspeed,
                        b->vspeed, b->xscale, b->yscale, b->blend, b->alpha);
          f.Set("room background " + std::to_string(i), text);
        }
      }
    }
  }
  static void Cells(Fields& f, const std::string& at, KXObjectBase* obj) {
    for (int32_t id : Object_PropertyIds(obj)) {
      if (id < 100000) continue;
      const RValue* cell = Object_PropertyCell(obj, id);
      if (cell && cell->Kind() != KIND_UNSET) f.Set(at + Code_Variable_Name(nullptr, -9, id), ValueText(*cell));
    }
  }

  HostileWorld* m_world;
  int64_t m_serial = 0;  // calls with other values made
  std::map<std::string, std::vector<int>> m_family;  // every built-in the sweep calls, by family
  std::set<std::string> m_volatile;                  // fields left out
  std::set<int> m_raising;                           // built-in variables whose reads raise
};

}  // namespace sweep
