// The fields of the sweep game's world, read without running script code:
// what the getter built-ins of a family answer for the resources at the
// base index (each built-in whose name has a "_get" word, called with the
// index its family's resources stand at and zeros after it), the whole
// contents of the data structures and the buffer there, every built-in
// variable of every instance and of the game, and every variable of the
// instances and of the global object. Two snapshots compared field by field
// show what a call changed.
//
// A family is the first word of a built-in's name (camera_set_view_pos is
// of "camera"): a snapshot for a call reads the getters of the called
// built-in's family; what any built-in may touch besides (instances, the
// game's variables, the data structures) is read for every call.
//
// Fields that change on their own (clocks, the frame counters) are found
// by snapshots taken with nothing done between them, and left out from then
// on.
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "sweep/hostile_world.h"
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
      if (IsGetter(e.name) && !SkipReason(e.name)) m_getters[FamilyOf(e.name)].push_back(i);
    }
  }

  // Once, before the first snapshot, with the instance the calls run on:
  // the getters that read something at each base index (those raising a
  // script error there read nothing of the world; a call that makes a
  // resource is seen by the counts), then the fields taken twice with
  // nothing done between: those that differ change on their own and are
  // left out from now on, with the clocks.
  void Calibrate(KXObjectBase* self) {
    for (const auto& [family, getters] : m_getters)
      for (int base : {0, 1})
        for (int index : getters) {
          bool raised = false;
          (void)Get(g_BuiltinFunctions.entries[index], base, self, &raised);
          if (!raised) m_reads[base].insert(index);
        }
    // The built-in variables whose reads raise a script error (they read
    // nothing); the clocks.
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
      g_game->Settle();
      for (const std::string& name : Changed(a, Take(base, "", self))) Forget(name);
    }
  }

  // The fields now: the getters of `family` (every family for ""), the
  // instance `self` the calls run on (null when it is gone) being theirs.
  Fields Take(int base, const std::string& family, KXObjectBase* self) {
    Fields f;
    const double b = base;
    for (const auto& [name, getters] : m_getters) {
      if (!family.empty() && name != family) continue;
      for (int index : getters) {
        const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
        if (m_reads[base].count(index) && !m_volatile.count(e.name)) f.Set(e.name, Get(e, base, self, nullptr));
      }
    }
    // (every call's counts hold the sizes of these)
    if (family.empty() || family == "ds")
      for (const char* ds : {"ds_list_write", "ds_map_write", "ds_grid_write", "ds_stack_write", "ds_queue_write",
                             "ds_priority_write"})
        f.Set(ds, Text(ds, {b}));
    if (family.empty() || family == "buffer") f.Set("buffer_md5", Text("buffer_md5", {b, 0, B("buffer_get_size", {b})}));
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
    return f;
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
  // The names of the fields that differ between two snapshots.
  static std::vector<std::string> Changed(const Fields& a, const Fields& b) {
    std::vector<std::string> out;
    for (const auto& [name, was, now] : Compare(a, b)) out.push_back(name);
    return out;
  }

  size_t GetterCount() const {
    size_t n = 0;
    for (const auto& [family, getters] : m_getters) n += getters.size();
    return n;
  }

 private:
  // A built-in that reads a field: a "_get" word in its name.
  static bool IsGetter(const char* name) {
    const char* p = std::strstr(name, "_get");
    return p && (p[4] == '_' || p[4] == 0);
  }
  // The fields that differ: name, before, after ("(none)" where a snapshot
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
      if (it == y.end()) out.push_back({name, value, "(none)"});
      else if (it->second != value) out.push_back({name, value, it->second});
    }
    for (const auto& [name, value] : y)
      if (!x.count(name)) out.push_back({name, "(none)", value});
    return out;
  }
  static std::string Short(const std::string& s) { return s.size() > 80 ? s.substr(0, 77) + "..." : s; }
  // A getter's answer at the base index, as text; *raised tells whether it
  // raised a script error.
  std::string Get(const BuiltinFunctionEntry& e, int base, KXObjectBase* self, bool* raised) {
    std::vector<RValue> args;
    const int count = e.argCount < 0 ? 1 : e.argCount;
    for (int a = 0; a < count; ++a) args.push_back(RValue_Real(a == 0 ? m_world->BaseFor(e.name, base) : 0));
    const int64_t errors = g_game->errors;
    RValue r = g_game->CallEntry(e, args, self);
    if (raised) *raised = g_game->errors != errors;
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
  std::map<std::string, std::vector<int>> m_getters;  // by family
  std::set<int> m_reads[2];                           // the getters that read something, by base
  std::set<std::string> m_volatile;                   // fields left out
  std::set<int> m_raising;                            // built-in variables whose reads raise
};

}  // namespace sweep
