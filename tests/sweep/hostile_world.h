// The resources a hostile conversion acts on, for the conversion sweep and
// the tests of conversions: one of each kind of resource the runtime has at
// a base index (0 or 1, the value a call's other arguments hold), and the
// four ways a struct's valueOf or toString may change them: destroy it,
// resize it, replace it (destroy it and make one at the same index) or clear
// it. After each call the world is made whole again: every kind has a live
// resource at the base index once more.
#pragma once
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "anim/timeline.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "gfx/camera_manager.h"
#include "support/test_paths.h"
#include "sweep/sweep_game.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"

namespace sweep {

enum HostileAction { HA_DESTROY, HA_RESIZE, HA_REPLACE, HA_CLEAR, HA_COUNT };
inline const char* const kHostileActionNames[] = {"destroy", "resize", "replace", "clear"};

// A built-in called by name (as a script would); its result as a number
// (a bool or an integer too), NaN for other kinds and a script error.
inline double Number(std::vector<RValue>& args, const char* name, KXObjectBase* self) {
  int id = -1;
  if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) {
    for (RValue& v : args) RValue_Free(&v);
    return std::nan("");
  }
  const int64_t errors = g_game->errors;
  RValue result = g_game->CallEntry(g_BuiltinFunctions.entries[id], args, self);
  double d = std::nan("");
  switch (result.Kind()) {
    case KIND_REAL:
    case KIND_BOOL: d = result.val; break;
    case KIND_INT32: d = result.v32; break;
    case KIND_INT64: d = double(result.v64); break;
    default: break;
  }
  RValue_Free(&result);
  return g_game->errors == errors ? d : std::nan("");
}
inline double B(const char* name, std::initializer_list<double> values, KXObjectBase* self = nullptr) {
  std::vector<RValue> args;
  for (double v : values) args.push_back(RValue_Real(v));
  return Number(args, name, self);
}
inline double BS(const char* name, const char* text, std::initializer_list<double> values = {}) {
  std::vector<RValue> args(1);
  args[0].InitString(text);
  args[0].flags = 0;
  for (double v : values) args.push_back(RValue_Real(v));
  return Number(args, name, nullptr);
}
inline bool Yes(double d) { return d == d && d > 0.5; }
// Whether a call of a built-in raises no script error.
inline bool Succeeds(const char* name, std::vector<RValue> args) {
  const int64_t errors = g_game->errors;
  g_game->Call(name, args, nullptr);
  return g_game->errors == errors;
}

// A struct, as a script makes one, whose valueOf and toString are the given
// routines; rooted under `root` in the global object.
inline RValue ConvertingStruct(BuiltinFunctionHandler valueOf, BuiltinFunctionHandler toString, const char* root) {
  RValue v;
  JS_ConstructPlainObject(&v, nullptr, nullptr, 0, nullptr);
  v.pObj->AddObject("valueOf", JS_CreateBuiltinFunction(valueOf, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);
  v.pObj->AddObject("toString", JS_CreateBuiltinFunction(toString, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);
  Root(root, &v);
  return v;
}

// ---- hostile values where built-ins read them ------------------------------

// The keys under which built-ins read a map's values: the bones' and the
// render and sampler states'.
inline const char* const kStoredKeys[] = {"x",           "y",         "angle",        "xscale",       "yscale",
                                          "length",      "blendenable", "alphatestref", "zwriteenable", "fogstart",
                                          "cullmode",    "srcblend",  "colorwriteenable", "magfilter0", "mipbias3",
                                          "maxmip7",     "addressu1", "name",         "value",        "width"};

inline RValue StoredText(const char* text) {
  RValue v = RValue_Real(0);
  v.InitString(text);
  v.flags = 0;
  return v;
}
inline RValue StoredCopy(const RValue& v) {
  RValue c;
  RValue_Copy(&c, &v);
  return c;
}

// The value in every place of the data structures at `base` that a
// built-in reads a value from: the grid's cells, the list's entries (and
// one more), the map's values under the keys above and under 1, a stack,
// queue and priority entry.
inline void StoreHostile(int base, const RValue& hostile) {
  auto put = [](const char* name, std::vector<RValue> args) { g_game->Call(name, args, nullptr); };
  const double b = base;
  const double width = B("ds_grid_width", {b}), height = B("ds_grid_height", {b});
  for (int x = 0; x < width && x < 8; ++x)
    for (int y = 0; y < height && y < 8; ++y)
      put("ds_grid_set", {RValue_Real(b), RValue_Real(x), RValue_Real(y), StoredCopy(hostile)});
  const double size = B("ds_list_size", {b});
  for (int i = 0; i < size && i < 16; ++i) put("ds_list_replace", {RValue_Real(b), RValue_Real(i), StoredCopy(hostile)});
  put("ds_list_add", {RValue_Real(b), StoredCopy(hostile)});
  for (const char* key : kStoredKeys) put("ds_map_set", {RValue_Real(b), StoredText(key), StoredCopy(hostile)});
  put("ds_map_set", {RValue_Real(b), RValue_Real(1), StoredCopy(hostile)});
  put("ds_stack_push", {RValue_Real(b), StoredCopy(hostile)});
  put("ds_queue_enqueue", {RValue_Real(b), StoredCopy(hostile)});
  put("ds_priority_add", {RValue_Real(b), StoredCopy(hostile), RValue_Real(5)});
}

// An array of `length` elements, each `filler` but element `at` (every
// element when `at` is -1), which is the value.
inline RValue ArrayHolding(const RValue& hostile, int length = 16, int at = -1, double filler = 0) {
  RValue a;
  RValue_SetNewArray(&a);
  if (!a.pArray->Resize(length)) return a;
  for (int i = 0; i < length; ++i) {
    if (at < 0 || i == at) RValue_Copy(&a.pArray->m_pArray[i], &hostile);
    else a.pArray->m_pArray[i] = RValue_Real(filler);
  }
  return a;
}
// A struct whose members under the keys above and "0" to "15" are the value.
inline RValue StructHolding(const RValue& hostile) {
  RValue v;
  JS_ConstructPlainObject(&v, nullptr, nullptr, 0, nullptr);
  for (const char* key : kStoredKeys) v.pObj->Add(key, const_cast<RValue*>(&hostile), FLAG_WRITABLE | FLAG_CONFIGURABLE);
  for (int i = 0; i < 16; ++i)
    v.pObj->Add(std::to_string(i).c_str(), const_cast<RValue*>(&hostile), FLAG_WRITABLE | FLAG_CONFIGURABLE);
  return v;
}

// One kind of resource: whether index i is live, making one (any index),
// and the four actions on index i. An action a kind has no form of is left
// empty.
struct HostileKind {
  const char* name;
  std::function<bool(int)> exists;
  std::function<void()> make;
  std::function<void(int)> destroy;
  std::function<void(int)> resize;
  std::function<void(int)> clear;
  bool unreachable[2] = {false, false};
};

class HostileWorld {
 public:
  // A copy of `index` made by `duplicate` at an index past 1.
  static double Past1(const char* duplicate, double index) {
    double made = B(duplicate, {index});
    for (int tries = 0; tries < 4 && made == made && made <= 1; ++tries) made = B(duplicate, {index});
    return made;
  }

  // Made once the game runs: the spares that stand in for what cannot be
  // made again at an index of its own (a sprite, a font, a path).
  void Start() {
    // Spares past the base indices, which the actions change.
    spareSprite = Past1("sprite_duplicate", 0);
    // A one-frame sprite, for the resized forms.
    const double surface = B("surface_create", {4, 4});
    smallSprite = B("sprite_create_from_surface", {surface, 0, 0, 2, 2, 0, 0, 0, 0});
    if (smallSprite <= 1) smallSprite = Past1("sprite_duplicate", smallSprite);
    B("surface_free", {surface});
    sparePath = Past1("path_duplicate", 0);
    B("physics_world_create", {0.1});
    BuildKinds();
  }

  // Every kind live at the base index (made again where an action or a
  // call took it); bounded, as a table may never give that index again. A
  // kind that cannot be made at an index is left out there from then on.
  // The number of kinds made again.
  int Restore(int base) {
    int made = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
      HostileKind& k = kinds[i];
      if (k.unreachable[base]) continue;
      int tries = 0;
      for (; tries < 6 && !k.exists(base); ++tries) k.make();
      made += tries > 0;
      if (tries == 6 && !k.exists(base)) k.unreachable[base] = true;
    }
    return made;
  }

  // What a hostile struct does: `action` on every kind at `base`, or on
  // the one kind `only` (an index into kinds) when it is 0 or more.
  void Act(HostileAction action, int base, int only) {
    for (size_t i = 0; i < kinds.size(); ++i) {
      if (only >= 0 && size_t(only) != i) continue;
      HostileKind& k = kinds[i];
      switch (action) {
        case HA_DESTROY: if (k.destroy) k.destroy(base); break;
        case HA_RESIZE: if (k.resize) k.resize(base); break;
        case HA_CLEAR: if (k.clear) k.clear(base); break;
        case HA_REPLACE:
          if (k.destroy) k.destroy(base);
          for (int tries = 0; tries < 6 && !k.unreachable[base] && !k.exists(base); ++tries) k.make();
          break;
        default: break;
      }
    }
  }

  // The value a built-in's other arguments hold: its family's live
  // resource where ids are not given again, else the base index.
  double BaseFor(const std::string& name, int base) const {
    if (name.find("surface") != std::string::npos) return surfaceId;
    if (name.rfind("layer_", 0) == 0 && name.rfind("layer_sequence", 0) != 0) return layerId;
    return base;
  }

  std::vector<HostileKind> kinds;
  double surfaceId = -1, layerId = -1;
  double spareSprite = -1, smallSprite = -1, sparePath = -1;
  int bufferKind = 0;  // the kind of the next buffer made: fixed, grow, wrap

 private:
  void BuildKinds() {
    kinds.clear();
    struct Ds {
      const char* name;
      int type;
      const char* create;
      const char* destroy;
      const char* clear;
    };
    static const Ds kDs[] = {{"ds_map", 1, "ds_map_create", "ds_map_destroy", "ds_map_clear"},
                             {"ds_list", 2, "ds_list_create", "ds_list_destroy", "ds_list_clear"},
                             {"ds_stack", 3, "ds_stack_create", "ds_stack_destroy", "ds_stack_clear"},
                             {"ds_queue", 4, "ds_queue_create", "ds_queue_destroy", "ds_queue_clear"},
                             {"ds_grid", 5, "ds_grid_create", "ds_grid_destroy", "ds_grid_clear"},
                             {"ds_priority", 6, "ds_priority_create", "ds_priority_destroy", "ds_priority_clear"}};
    for (const Ds& d : kDs) {
      HostileKind k;
      k.name = d.name;
      k.exists = [d](int i) { return Yes(B("ds_exists", {double(i), double(d.type)})); };
      k.make = [d] {
        const double made = d.type == 5 ? B(d.create, {4, 4}) : B(d.create, {});
        // A few entries, so that clearing and resizing take something away.
        if (d.type == 1) {
          std::vector<RValue> a = {RValue_Real(made), RValue_Real(1), RValue_Real(2)};
          g_game->Call("ds_map_add", a, nullptr);
        } else if (d.type == 2 || d.type == 3 || d.type == 4) {
          const char* add = d.type == 2 ? "ds_list_add" : d.type == 3 ? "ds_stack_push" : "ds_queue_enqueue";
          B(add, {made, 1, 2, 3});
        } else if (d.type == 6) {
          B("ds_priority_add", {made, 1, 1});
        }
      };
      k.destroy = [d](int i) { B(d.destroy, {double(i)}); };
      k.clear = [d](int i) {
        if (d.type == 5) B(d.clear, {double(i), 0});
        else B(d.clear, {double(i)});
      };
      k.resize = [d](int i) {
        if (d.type == 5) {
          B("ds_grid_resize", {double(i), 1, 1});
        } else if (d.type == 2) {
          B("ds_list_clear", {double(i)});
          B("ds_list_add", {double(i), 7});
        } else {
          B(d.clear, {double(i)});
        }
      };
      kinds.push_back(std::move(k));
    }
    kinds.push_back({"buffer", [](int i) { return Yes(B("buffer_exists", {double(i)})); },
                     [this] {
                       // fixed, grow and wrap in turn
                       const int type = bufferKind++ % 3;
                       B("buffer_create", {16, double(type == 0 ? 0 : type == 1 ? 1 : 2), 1});
                     },
                     [](int i) { B("buffer_delete", {double(i)}); },
                     [](int i) { B("buffer_resize", {double(i), 1}); },
                     [](int i) { B("buffer_resize", {double(i), 0}); }});
    // Surface ids are never given again: the live one is whichever was made
    // last, and the built-ins of surfaces are given its id (BaseFor).
    kinds.push_back({"surface", [this](int) { return Yes(B("surface_exists", {surfaceId})); },
                     [this] { surfaceId = B("surface_create", {8, 8}); },
                     [this](int) { B("surface_free", {surfaceId}); },
                     [this](int) { B("surface_resize", {surfaceId, 1, 1}); },
                     [this](int) { B("surface_resize", {surfaceId, 2, 2}); }});
    kinds.push_back({"camera", [](int i) { return CCameraManager::GetCamera(i) != nullptr; },
                     [] {
                       // The views hold the first cameras: made again in place.
                       for (int i : {0, 1})
                         if (!CCameraManager::GetCamera(i)) CCameraManager::PlaceCamera(new CCamera(), i);
                     }, [](int i) { B("camera_destroy", {double(i)}); },
                     [](int i) { B("camera_set_view_size", {double(i), 1, 1}); },
                     [](int i) { B("camera_set_view_target", {double(i), -1}); }});
    kinds.push_back({"path", [](int i) { return Yes(B("path_exists", {double(i)})); },
                     [this] {
                       for (double i : {0.0, 1.0})
                         if (!Yes(B("path_exists", {i}))) B("path_assign", {i, sparePath});
                     },
                     [](int i) { B("path_delete", {double(i)}); },
                     [](int i) {
                       B("path_clear_points", {double(i)});
                       B("path_add_point", {double(i), 1, 1, 100});
                     },
                     [](int i) { B("path_clear_points", {double(i)}); }});
    kinds.push_back({"sprite", [](int i) { return Yes(B("sprite_exists", {double(i)})); },
                     [this] {
                       // (sprite_assign takes no empty slot: the table does)
                       for (int i : {0, 1})
                         if (!Yes(B("sprite_exists", {double(i)}))) Sprite_Assign(i, int(spareSprite));
                     },
                     [](int i) { B("sprite_delete", {double(i)}); },
                     [this](int i) { B("sprite_assign", {double(i), smallSprite}); },
                     [this](int i) { B("sprite_assign", {double(i), smallSprite}); }});
    kinds.push_back({"font", [](int i) { return Yes(B("font_exists", {double(i)})); },
                     [this] {
                       for (int i : {0, 1})
                         if (!Yes(B("font_exists", {double(i)}))) {
                           if (i >= Font_Count()) B("font_add_sprite", {spareSprite, 32, 1, 0});
                           else Font_ReplaceSprite(i, int(spareSprite), 32, true, 0);
                         }
                     },
                     [](int i) { B("font_delete", {double(i)}); },
                     [this](int i) { B("font_replace_sprite", {double(i), smallSprite, 32, 1, 0}); },
                     [this](int i) { B("font_replace_sprite", {double(i), smallSprite, 48, 0, 0}); }});
    kinds.push_back({"sound",
                     [](int) { return Yes(B("audio_emitter_exists", {0})) && Yes(B("audio_emitter_exists", {1})); },
                     [] {
                       B("audio_emitter_create", {});
                       B("audio_play_sound", {0, 0, 1});
                       B("audio_create_sync_group", {0});
                     },
                     [](int i) {
                       B("audio_emitter_free", {double(i)});
                       B("audio_destroy_sync_group", {double(i)});
                       B("audio_stop_sound", {0});
                     },
                     [](int i) { B("audio_emitter_gain", {double(i), 0}); },
                     [](int) { B("audio_stop_sound", {0}); }});
    // File slots count from 1: there is no file 0. The text file is read
    // from memory, the binary one written in the save area.
    kinds.push_back({"file",
                     [](int i) {
                       return i < 1 || (Succeeds("file_text_eof", {RValue_Real(i)}) &&
                                        Succeeds("file_bin_size", {RValue_Real(i)}));
                     },
                     [] {
                       BS("file_text_open_from_string", "1\n2\n3\n");
                       BS("file_bin_open", "hostile.bin", {2});
                     },
                     [](int i) {
                       B("file_text_close", {double(i)});
                       B("file_bin_close", {double(i)});
                     },
                     [](int i) { B("file_bin_rewrite", {double(i)}); },
                     [](int i) { B("file_bin_rewrite", {double(i)}); }});
    kinds.push_back({"particles",
                     [](int i) {
                       return Yes(B("part_system_exists", {double(i)})) && Yes(B("part_type_exists", {double(i)})) &&
                              Yes(B("part_emitter_exists", {double(i), double(i)}));
                     },
                     [] {
                       for (double i : {0.0, 1.0}) {
                         if (!Yes(B("part_system_exists", {i}))) B("part_system_create", {});
                         if (!Yes(B("part_type_exists", {i}))) {
                           const double t = B("part_type_create", {});
                           B("part_type_sprite", {t, 0, 1, 0, 0});
                         }
                       }
                       for (double i : {0.0, 1.0})
                         if (Yes(B("part_system_exists", {i})))
                           for (int e = 0; e < 2 && !Yes(B("part_emitter_exists", {i, i})); ++e)
                             B("part_emitter_create", {i});
                       B("part_particles_create", {0, 10, 10, 0, 4});
                     },
                     [](int i) {
                       B("part_emitter_destroy", {double(i), double(i)});
                       B("part_type_destroy", {double(i)});
                       B("part_system_destroy", {double(i)});
                     },
                     [](int i) { B("part_particles_clear", {double(i)}); },
                     [](int i) {
                       B("part_system_clear", {double(i)});
                       B("part_type_clear", {double(i)});
                     }});
    kinds.push_back({"sequence", [](int i) { return Yes(B("sequence_exists", {double(i)})); },
                     [] {
                       RValue made = RValue_Real(0);
                       int id = -1;
                       if (Code_Function_Find("sequence_create", &id) && id >= 0) {
                         std::vector<RValue> none;
                         made = g_game->CallEntry(g_BuiltinFunctions.entries[id], none, nullptr);
                       }
                       RValue_Free(&made);
                     },
                     [](int i) { B("sequence_destroy", {double(i)}); }, nullptr, nullptr});
    // Layer ids are never given again either: the live layer, with a
    // sprite element on it, is the one made last (BaseFor).
    kinds.push_back({"layer", [this](int) { return Yes(B("layer_exists", {layerId})); },
                     [this] {
                       layerId = B("layer_create", {100});
                       B("layer_sprite_create", {layerId, 10, 10, 0});
                     },
                     [this](int) { B("layer_destroy", {layerId}); },
                     [this](int) { B("layer_destroy_instances", {layerId}); },
                     [this](int) {
                       RValue all = RValue_Real(0);
                       int id = -1;
                       if (Code_Function_Find("layer_get_all_elements", &id) && id >= 0) {
                         std::vector<RValue> which = {RValue_Real(layerId)};
                         all = g_game->CallEntry(g_BuiltinFunctions.entries[id], which, nullptr);
                       }
                       if (all.Kind() == KIND_ARRAY && all.pArray)
                         for (int32_t n = 0; n < all.pArray->Length(); ++n)
                           if (const RValue* e = all.pArray->Element(n); e && e->Kind() == KIND_REAL)
                             B("layer_sprite_destroy", {e->val});
                       RValue_Free(&all);
                     }});
    kinds.push_back({"instance", [](int) { return Yes(B("instance_number", {0})); },
                     [] { B("instance_create_depth", {64, 64, 0, 0}); },
                     [](int) { B("instance_destroy", {0}); }, nullptr,
                     [](int) { B("instance_deactivate_object", {0}); }});
    kinds.push_back({"physics body",
                     [](int) { return Yes(B("instance_number", {0})) && g_physicsFixture >= 0; },
                     [] {
                       if (g_physicsFixture < 0) {
                         g_physicsFixture = B("physics_fixture_create", {});
                         B("physics_fixture_set_box_shape", {g_physicsFixture, 4, 4});
                       }
                       CInstance* inst = Command_InstanceCreateDepth(0, 80, 80, 0, nullptr);
                       if (inst) B("physics_fixture_bind", {g_physicsFixture, double(inst->i_id)}, inst);
                     },
                     [](int) {
                       B("physics_fixture_delete", {g_physicsFixture});
                       g_physicsFixture = -1;
                     },
                     nullptr, nullptr});
    kinds.push_back({"timeline", [](int i) { return Yes(B("timeline_exists", {double(i)})); },
                     [] {
                       // The table gives no index again: the game has none
                       // of its own, so the table starts over.
                       TimeLine_Reset();
                       for (int i = 0; i < 2; ++i) {
                         const double t = B("timeline_add", {});
                         B("timeline_moment_add_script", {t, 0, 0});
                         B("timeline_moment_add_script", {t, 5, 0});
                       }
                     },
                     [](int i) { B("timeline_delete", {double(i)}); },
                     [](int i) { B("timeline_moment_clear", {double(i), 5}); },
                     [](int i) { B("timeline_clear", {double(i)}); }});
    kinds.push_back({"vertex buffer", [](int i) { return B("vertex_get_buffer_size", {double(i)}) >= 0; },
                     [] { B("vertex_create_buffer", {}); }, [](int i) { B("vertex_delete_buffer", {double(i)}); },
                     nullptr, nullptr});
  }

  static inline double g_physicsFixture = -1;
};

// The running game of a suite (g_game, with `extraSource` added) and its
// hostile world, made before the suite's first test; null, the failure
// added, when the game does not start.
inline HostileWorld* HostileWorld_StartSuite(const std::string& extraSource = "") {
  HostQuitSignals_Install();
  const std::string failure = SweepGame_StartSuite(TestPaths_Source(), extraSource);
  if (!failure.empty()) {
    ADD_FAILURE() << failure;
    return nullptr;
  }
  auto* world = new HostileWorld();
  world->Start();
  return world;
}
// After the suite's last test: the world, then the game.
inline void HostileWorld_StopSuite(HostileWorld*& world) {
  delete world;
  world = nullptr;
  SweepGame_StopSuite();
}

}  // namespace sweep
