// The legacy action built-ins: what the drag-and-drop actions of older games
// compile to. Each action works on the calling instance and is a thin layer
// over an operation a modern built-in also uses: it maps its arguments,
// honours the relative flag (argument_relative) where the action has a
// "relative" box, and adds its own checks and messages. Where the operation
// is reached only through a built-in of another family, the action calls
// that built-in by its registered name.
#include "lib/action_functions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/background.h"
#include "assets/sprite.h"
#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "base/command_line.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/message_box.h"
#include "base/random.h"
#include "base/saturate.h"
#include "base/support_services.h"
#include "base/timing.h"
#include "base/window_state.h"
#include "data/ds_compare.h"
#include "draw/room_draw.h"
#include "draw/text.h"
#include "game/caption.h"
#include "game/game_loading.h"
#include "game/high_score.h"
#include "game/resource_functions.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "input/io_main.h"
#include "lib/builtin_support.h"
#include "lib/dialog_functions.h"
#include "lib/string_functions.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/js_conversions.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "value/arg_block.h"
#include "vm/script.h"
#include "vm/vm_compare.h"
#include "vm/vm_error.h"
#include "world/collision_queries.h"
#include "world/event_dispatch.h"
#include "world/game_commands.h"
#include "world/instance_commands.h"
#include "world/instance_geometry.h"
#include "world/motion_planners.h"
#include "world/movement_commands.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_state.h"

namespace {

// Size of both slot tables, so the slot numbers a game passes run from 0 to 15.
constexpr int kParticleSlots = 16;
// Sub-events of EVENT_OTHER, raised for all instances when lives or health drop from above zero to
// nothing.
constexpr int kEventNoMoreLives = 6;
constexpr int kEventNoMoreHealth = 9;

// The particle system the particle actions share and the type and emitter
// slots they address (-1: empty), and the look-ups of other built-ins.
struct ActionModule {
  // Stays -1 until EnsureSystem makes a system; F_ActionPartsystDestroy puts it back to -1.
  int32_t system = -1;
  // Neither table has an initialiser, and a slot holding 0 counts as filled. ResetParticleSlots
  // therefore has to run before a particle action does, which InitActionFunctions sees to.
  int32_t types[kParticleSlots];
  int32_t emitters[kParticleSlots];
  // The built-ins actions call by name and their table indexes, while the
  // table's generation stands.
  std::vector<std::pair<const char*, int32_t>> builtins;
  // The table generation for which the remembered indexes hold; Call::Find drops them when the
  // table's own number differs.
  uint32_t builtinsGeneration = 0;
};
ActionModule g_actions;

// Only forgets the numbers held in the slots; it destroys no type or emitter.
void ResetParticleSlots() {
  for (int i = 0; i < kParticleSlots; ++i) g_actions.types[i] = g_actions.emitters[i] = -1;
}

// Reads the flag that F_ActionSetRelative writes. It is read again at each use, so an action needs
// no relative argument of its own.
bool Relative() { return ArgumentRelativeFlag_Get(); }

// The arguments of a call to another built-in, freed when it ends.
class Call {
 public:
  // Each adder returns the object, so a call is written as one chain ending in Run. The temporary
  // lives to the end of that full expression, which keeps the arguments alive while the built-in
  // runs and frees them right after.
  Call& Real(double d) {
    m_args[m_count++] = RValue_Real(d);
    return *this;
  }
  Call& Text(const char* text) {
    // The slot gets a definite kind before SetString works on it. A null text is passed on as an
    // empty one.
    m_args[m_count] = RValue_OfKind(KIND_UNDEFINED);
    m_args[m_count++].SetString(text ? text : "");
    return *this;
  }
  Call& Value(const RValue& v) {
    // Takes its own copy, because the destructor frees each slot that was filled, while the caller
    // still owns v.
    RValue_Copy(&m_args[m_count++], &v);
    return *this;
  }
  ~Call() {
    for (int i = 0; i < m_count; ++i) RValue_Free(&m_args[i]);
  }
  // Runs the built-in registered under `name` (never a script of that name)
  // and gives its result as a real (0 when it gave none).
  double Run(const char* name, KXObjectBase* self, KXObjectBase* other, RValue* result = nullptr) {
    // The lookup goes through the built-in table alone. With no entry of that name the error is
    // raised, result is left as it was and 0 is given back.
    const int32_t index = Find(name);
    if (index < 0) {
      VM_Error("%s is not available in this runner", name);
      return 0;
    }
    // Starts as real 0, so a built-in that writes no result reads as 0. It is used, and freed
    // below, only when the caller passed no result of its own.
    RValue own = RValue_Real(0);
    RValue* out = result ? result : &own;
    const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
    Builtin_Call(e.handler, e.argCount, out, self, other, m_count, m_args);
    // Real and bool results are turned into a number; any other kind gives 0. A built-in whose
    // number is used here, such as one that creates something and answers its index, has to answer
    // in one of these two kinds.
    const double d = out->Kind() == KIND_REAL ? out->val : out->Kind() == KIND_BOOL ? double(out->val) : 0.0;
    if (!result) RValue_Free(&own);
    return d;
  }

 private:
  // The table index of a built-in's name, remembered while the table's
  // generation stands (the names are the literals of this file).
  static int32_t Find(const char* name) {
    const BuiltinFunctionTable& table = g_BuiltinFunctions;
    // Indexes are good for one state of the table only. Once the generation moves on, an old index
    // could point at another built-in, so all of them are dropped together.
    if (g_actions.builtinsGeneration != table.generation) {
      g_actions.builtins.clear();
      g_actions.builtinsGeneration = table.generation;
    }
    // Compares addresses, not characters, which is cheap and enough because the names have static
    // storage. The same text at a second address merely misses here and gets an entry of its own
    // after the scan.
    for (const auto& [known, index] : g_actions.builtins)
      if (known == name) return index;
    // The first entry with the same text wins. A miss is not remembered, so an unknown name is
    // searched for again at the next call.
    int32_t index = -1;
    for (int32_t i = 0; i < table.count && index < 0; ++i)
      if (std::strcmp(table.entries[i].name, name) == 0) index = i;
    if (index >= 0) g_actions.builtins.emplace_back(name, index);
    return index;
  }

  // Holds at most eight arguments, and the adders do not count for the caller. The call to
  // part_emitter_region in F_ActionPartemitCreate uses all eight, so a longer chain needs a larger
  // array.
  RValue m_args[8];
  int m_count = 0;
};

// The first N arguments of an action that hands them on to the built-ins
// it calls, read before it makes or calls anything: a struct as the number
// readers read it (its primitive, converted by the call: an action whose
// argument throws has called nothing), anything else as it is (the built-in
// it calls reads it and says what is wrong with it).
template <int N>
class ActionValues {
 public:
  explicit ActionValues(RValue* a) {
    for (int i = 0; i < N; ++i) {
      const RValue& v = a[i];
      // Instances are objects too, but they are passed on as they are; only other structs are
      // converted to a primitive, with a number preferred.
      if (v.Kind() == KIND_OBJECT && v.pObj && !CInstance_From(v.pObj)) {
        RValue primitive;
        if (F_JS_ToPrimitive(&primitive, &v, KIND_REAL) == RESULT_DONE) {
          // primitive is not freed on this path: the slot now holds what it refers to and releases
          // it when the ActionValues object ends.
          m_values[i].v = primitive;
          continue;
        }
        // The conversion gave nothing usable, so its output is dropped and the struct itself is
        // copied below, for the called built-in to judge.
        RValue_Free(&primitive);
      }
      RValue_Copy(&m_values[i].v, &v);
    }
  }
  const RValue& operator[](int i) const { return m_values[i].v; }

 private:
  OwnedValue m_values[N];  // (released also when a later read raises)
};

// The instance an action works on; actions called without an instance do
// nothing.
CInstance* Self(KXObjectBase* self) { return CInstance_From(self); }

// With the flag set and an instance at x 100, an argument of 10 gives 110; without the flag or
// without an instance it stays 10. RY does the same for y.
float RX(CInstance* self, float x) { return Relative() && self ? x + self->i_x : x; }
float RY(CInstance* self, float y) { return Relative() && self ? y + self->i_y : y; }


// Tests answer a real 1 or 0, not a bool value.
void SetResult(RValue* result, bool b) { Builtin_SetReal(result, b ? 1 : 0); }

// 1: a < b; 2: a > b; otherwise equal.
bool Compare(double a, double b, int32_t op) { return op == 1 ? a < b : op == 2 ? a > b : a == b; }

// Gives each action the signature the built-in table expects. Both macros are undefined after the
// last action.
#define ACTION(Name) void Name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)
// Opens each action: a reads the arguments, and inst is the calling instance or null when self is
// not one. Actions generally read their arguments before testing inst, so an argument that cannot
// be read is reported even when there is no instance to act on.
#define ARGS(N)              \
  (void)result;              \
  (void)other;               \
  BuiltinArgs<N> a(args, argc); \
  CInstance* inst = Self(self); \
  (void)inst

// ---- moving --------------------------------------------------------------------------

// Keypad positions read from the bottom row: the direction each one gives
// (4 stops).
constexpr float kMoveDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};

// The text has nine characters, one for each entry of kMoveDirections, and '1' marks a direction
// as allowed. One of the allowed ones is picked at random: "100000001" gives 225 or 45 degrees.
ACTION(F_ActionMove) {
  ARGS(2);
  const char* dirs = a[0].Kind() == KIND_STRING ? a[0].GetString() : nullptr;
  if (!dirs || std::strlen(dirs) != 9) {
    VM_Error("Wrong argument to action_move().");
    return;
  }
  // A text without any '1' has to leave here, since the loop below ends only on finding one.
  // Neither speed nor direction changes in that case.
  if (!inst || !std::strchr(dirs, '1')) return;
  float speed = KXGetFloat(a, 1);
  if (Relative()) speed += inst->i_speed;
  inst->SetSpeed(speed);
  int32_t pick;
  // Drawing again until an allowed position comes up gives each allowed direction the same chance,
  // however many are marked.
  do pick = Random_Int(9);
  while (dirs[pick] != '1');
  // Position 4 is the centre of the keypad and means stop. It overrides the speed set above,
  // including a relative one.
  if (pick == 4) {
    inst->SetDirection(0);
    inst->SetSpeed(0);
  } else {
    inst->SetDirection(kMoveDirections[pick]);
  }
}

ACTION(F_ActionSetMotion) {
  ARGS(2);
  const float direction = KXGetFloat(a, 0), speed = KXGetFloat(a, 1);
  if (!inst) return;
  // Relative adds a second motion to the one the instance already has, rather than adding the
  // numbers of direction and speed.
  if (Relative()) {
    inst->AddMotion(direction, speed);
  } else {
    inst->SetDirection(direction);
    inst->SetSpeed(speed);
  }
}

ACTION(F_ActionSetHSpeed) {
  ARGS(1);
  const float v = KXGetFloat(a, 0);
  // With the flag set the argument is a change: 2 on a current hspeed of 3 gives 5.
  if (inst) inst->SetHSpeed(Relative() ? v + inst->i_hspeed : v);
}
ACTION(F_ActionSetVSpeed) {
  ARGS(1);
  const float v = KXGetFloat(a, 0);
  if (inst) inst->SetVSpeed(Relative() ? v + inst->i_vspeed : v);
}
ACTION(F_ActionSetGravity) {
  ARGS(2);
  const float direction = KXGetFloat(a, 0), amount = KXGetFloat(a, 1);
  if (!inst) return;
  // Both parts follow the flag. The directions are simply summed and not brought back into one
  // turn: 270 plus 180 is stored as 450.
  inst->i_gravitydir = Relative() ? inst->i_gravitydir + direction : direction;
  inst->i_gravity = Relative() ? inst->i_gravity + amount : amount;
}
ACTION(F_ActionSetFriction) {
  ARGS(1);
  const float v = KXGetFloat(a, 0);
  if (inst) inst->i_friction = Relative() ? inst->i_friction + v : v;
}
ACTION(F_ActionMovePoint) {
  ARGS(3);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1), speed = KXGetFloat(a, 2);
  // Only the target point follows the relative flag; the speed is taken as given.
  if (inst) Command_MoveTowardsPoint(inst, RX(inst, x), RY(inst, y), speed);
}
ACTION(F_ActionMoveTo) {
  ARGS(2);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  if (inst) inst->SetPosition(RX(inst, x), RY(inst, y));
}
ACTION(F_ActionMoveStart) {
  ARGS(0);
  if (inst) inst->SetPosition(inst->i_xstart, inst->i_ystart);
}

// Tries random positions in the room until one is free. The ranges for x and y are chosen so that
// the instance's bounding box, not just its origin, falls inside the room before any snapping;
// without a sprite or mask the origin may land anywhere in it.
ACTION(F_ActionMoveRandom) {
  ARGS(2);
  const float hsnap = KXGetFloat(a, 0), vsnap = KXGetFloat(a, 1);
  CRoom* room = Room_Current();
  if (!inst || !room) return;
  int32_t left = 0, top = 0, right = room->m_width, bottom = room->m_height;
  const bool hasShape = Sprite_Exists(inst->i_spriteindex) || Sprite_Exists(inst->i_maskindex);
  if (hasShape) {
    // Brings i_bbox up to date first, as the ranges below are measured from the current position
    // to the box's edges.
    Compute_BoundingBox(inst, true);
    const InstanceBBox& box = inst->i_bbox;
    // x minus the box's left is how far the origin lies inside its left edge. With x 100, a box
    // from 84 to 115 and a room 640 wide, left is 16 and right is 640 + 100 - 115 = 625, so x is
    // drawn from 16 to 624.
    left = Saturate_ToInt32(std::lround(inst->i_x - float(box.left)));
    right = Saturate_ToInt32(std::lround(float(room->m_width) + inst->i_x - float(box.right)));
    top = Saturate_ToInt32(std::lround(inst->i_y - float(box.top)));
    bottom = Saturate_ToInt32(std::lround(float(room->m_height) + inst->i_y - float(box.bottom)));
  }
  // Gives up after 99 tries, so a crowded room cannot hang the game; the instance then stays where
  // it is.
  for (int attempt = 0; attempt < 99; ++attempt) {
    float x = float(Random_Int(right - left) + left);
    float y = float(Random_Int(bottom - top) + top);
    // Rounds down to the grid: 100 with a snap of 32 becomes 96. A snap of 0 or less leaves that
    // axis alone, which also avoids dividing by zero. The free test below sees the snapped point,
    // the one the instance is moved to.
    if (hsnap > 0) x = std::floor(x / hsnap) * hsnap;
    if (vsnap > 0) y = std::floor(y / vsnap) * vsnap;
    if (Command_PlaceFree(inst, x, y)) {
      inst->SetPosition(x, y);
      return;
    }
  }
}

ACTION(F_ActionSnap) {
  ARGS(2);
  const float h = KXGetFloat(a, 0), v = KXGetFloat(a, 1);
  if (inst) Command_MoveSnap(inst, h, v);
}
ACTION(F_ActionWrap) {
  ARGS(1);
  const int32_t d = KXGetInt32Sat(a, 0);
  // 0 wraps horizontally, 1 vertically and 2 both ways; any other number asks for neither.
  if (inst) Command_MoveWrap(inst, d == 0 || d == 2, d == 1 || d == 2);
}
ACTION(F_ActionReverseXdir) {
  ARGS(0);
  if (inst) inst->SetHSpeed(-inst->i_hspeed);
}
ACTION(F_ActionReverseYdir) {
  ARGS(0);
  if (inst) inst->SetVSpeed(-inst->i_vspeed);
}
ACTION(F_ActionMoveContact) {
  ARGS(3);
  const float direction = KXGetFloat(a, 0), max = KXGetFloat(a, 1);
  const bool all = KXGetBool(a, 2);
  if (inst) Command_MoveContact(inst, direction, max, all);
}
ACTION(F_ActionBounce) {
  ARGS(2);
  const bool precise = KXGetBool(a, 0), all = KXGetBool(a, 1);
  if (inst) Command_MoveBounce(inst, precise, all);
}
ACTION(F_ActionPath) {
  ARGS(4);
  const int32_t path = KXGetInt32Sat(a, 0);
  const float speed = KXGetFloat(a, 1);
  const int32_t end = KXGetInt32Sat(a, 2);
  const bool relative = KXGetBool(a, 3);
  // path_start takes "absolute" as its last argument, the opposite of this action's fourth, hence
  // the swap of 0 and 1. The choice comes from that argument and not from the relative flag.
  Call().Real(path).Real(speed).Real(end).Real(relative ? 0 : 1).Run("path_start", self, other);
}
ACTION(F_ActionPathEnd) {
  ARGS(0);
  Call().Run("path_end", self, other);
}
ACTION(F_ActionPathPosition) {
  ARGS(1);
  float v = KXGetFloat(a, 0);
  if (!inst) return;
  // An instance with no path state yet counts as being at position 0.
  if (Relative()) v += inst->m_pPathAndTimeline ? inst->m_pPathAndTimeline->pathPosition : 0.0f;
  // Positions on a path run from 0 to 1, so the sum is held there: 0.8 plus a relative 0.5 would
  // be 1.3 and becomes 1.
  inst->SetPathPosition(std::fmin(1.0f, std::fmax(0.0f, v)));
}
ACTION(F_ActionPathSpeed) {
  ARGS(1);
  float v = KXGetFloat(a, 0);
  if (!inst) return;
  if (Relative()) v += inst->m_pPathAndTimeline ? inst->m_pPathAndTimeline->pathSpeed : 0.0f;
  // Unlike the position, the speed is not limited, and a negative one is passed on.
  inst->SetPathSpeed(v);
}
ACTION(F_ActionLinearStep) {
  ARGS(4);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1), step = KXGetFloat(a, 2);
  const bool all = KXGetBool(a, 3);
  // The target follows the relative flag; step is a plain distance and does not.
  if (inst) Motion_LinearStep(inst, RX(inst, x), RY(inst, y), step, -3, all);
}
ACTION(F_ActionPotentialStep) {
  ARGS(4);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1), step = KXGetFloat(a, 2);
  const float avoid = KXGetFloat(a, 3);
  if (!inst) return;
  // The built-in gets a clean 1 or 0 for its last argument, so any avoid value above 0 means 1.
  Call().Real(RX(inst, x)).Real(RY(inst, y)).Real(step).Real(avoid > 0 ? 1 : 0).Run("mp_potential_step", self, other);
}

// ---- timelines -----------------------------------------------------------------------

ACTION(F_ActionSetTimeline) {
  ARGS(2);
  const int32_t timeline = KXGetInt32Sat(a, 0);
  const float position = KXGetFloat(a, 1);
  if (!inst) return;
  inst->SetTimelineIndex(timeline);
  // PathTimeline() is written through without a null test, whereas reads elsewhere test
  // m_pPathAndTimeline first, since an instance may have no such state yet.
  CPathTimelineState* s = inst->PathTimeline();
  // This action always starts the timeline; F_ActionTimelineSet is the one that lets the game
  // choose.
  s->timelinePosition = position;
  s->timelineRunning = true;
}
ACTION(F_ActionTimelineSet) {
  ARGS(4);
  const int32_t timeline = KXGetInt32Sat(a, 0);
  const float position = KXGetFloat(a, 1);
  const int32_t start = KXGetInt32Sat(a, 2), loop = KXGetInt32Sat(a, 3);
  if (!inst) return;
  inst->SetTimelineIndex(timeline);
  CPathTimelineState* s = inst->PathTimeline();
  s->timelinePosition = position;
  // The start choice is 0 for running at once and anything else for waiting. The loop choice works
  // the other way round: 1 sets the loop flag and any other value clears it.
  s->timelineRunning = start == 0;
  if (loop == 1) inst->m_instFlags |= INSTFLAG_TIMELINE_LOOP;
  else inst->m_instFlags &= ~INSTFLAG_TIMELINE_LOOP;
}
ACTION(F_ActionSetTimelinePosition) {
  ARGS(1);
  float v = KXGetFloat(a, 0);
  if (!inst) return;
  // Where the instance has no timeline state yet, the sum starts from -1 and not 0: a relative 5
  // then gives 4. The speed action below uses the same starting value.
  if (Relative()) v += inst->m_pPathAndTimeline ? inst->m_pPathAndTimeline->timelinePosition : -1.0f;
  inst->PathTimeline()->timelinePosition = v;
}
ACTION(F_ActionSetTimelineSpeed) {
  ARGS(1);
  float v = KXGetFloat(a, 0);
  if (!inst) return;
  if (Relative()) v += inst->m_pPathAndTimeline ? inst->m_pPathAndTimeline->timelineSpeed : -1.0f;
  inst->PathTimeline()->timelineSpeed = v;
}
ACTION(F_ActionTimelineStart) {
  ARGS(0);
  if (inst) inst->PathTimeline()->timelineRunning = true;
}
ACTION(F_ActionTimelinePause) {
  ARGS(0);
  if (inst) inst->PathTimeline()->timelineRunning = false;
}
// Stops and rewinds to 0, while F_ActionTimelinePause keeps the position so that a later start
// goes on from there.
ACTION(F_ActionTimelineStop) {
  ARGS(0);
  if (!inst) return;
  CPathTimelineState* s = inst->PathTimeline();
  s->timelinePosition = 0;
  s->timelineRunning = false;
}

// ---- instances -----------------------------------------------------------------------

ACTION(F_ActionCreateObject) {
  ARGS(3);
  const int32_t object = KXGetInt32Sat(a, 0);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  // There is no test of inst: without a calling instance RX and RY leave the coordinates as given
  // and the object is still created.
  Command_InstanceCreate(object, RX(inst, x), RY(inst, y));
}
ACTION(F_ActionCreateObjectMotion) {
  ARGS(5);
  const int32_t object = KXGetInt32Sat(a, 0);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2), speed = KXGetFloat(a, 3), direction = KXGetFloat(a, 4);
  // Only the place follows the relative flag; speed and direction belong to the new instance and
  // are used as given.
  Command_InstanceCreateMoving(object, RX(inst, x), RY(inst, y), speed, direction);
}
ACTION(F_ActionCreateObjectRandom) {
  ARGS(6);
  int32_t objects[4];
  bool any = false;
  // Up to four candidates; an entry that names no existing object works as an empty slot.
  for (int i = 0; i < 4; ++i) {
    objects[i] = KXGetInt32Sat(a, i);
    any = any || Object_Exists(objects[i]);
  }
  const float x = KXGetFloat(a, 4), y = KXGetFloat(a, 5);
  // At least one object must exist, or the loop below would never end.
  if (!any || !Room_Current()) return;
  int32_t pick;
  // Missing objects are drawn again, and an object listed twice has twice the chance: for 5, 5, 7
  // and an empty slot, 5 comes up two times in three.
  do pick = objects[Random_Int(4)];
  while (!Object_Exists(pick));
  Command_InstanceCreate(pick, RX(inst, x), RY(inst, y));
}
ACTION(F_ActionChangeObject) {
  ARGS(2);
  const int32_t object = KXGetInt32Sat(a, 0);
  const bool perform = KXGetBool(a, 1);
  if (inst) Command_InstanceChange(inst, object, perform);
}
ACTION(F_ActionKillObject) {
  ARGS(0);
  if (inst) Command_InstanceDestroy(inst);
}
ACTION(F_ActionKillPosition) {
  ARGS(2);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  // Works without a calling instance too; the point is then taken as absolute.
  Command_PositionDestroy(RX(inst, x), RY(inst, y));
}
ACTION(F_ActionSpriteSet) {
  ARGS(3);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  const float subimage = KXGetFloat(a, 1), speed = KXGetFloat(a, 2);
  if (!inst) return;
  Command_SpriteSet(inst, sprite);
  // A negative subimage keeps the frame the instance has after the sprite change; the speed below
  // is set in either case.
  if (subimage >= 0) inst->SetImageIndex(subimage);
  inst->i_imagespeed = speed;
}
ACTION(F_ActionSetSprite) {
  ARGS(2);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  const float scale = KXGetFloat(a, 1);
  if (!inst) return;
  Command_SpriteSet(inst, sprite);
  // One scale serves both axes. With 0 or less the instance keeps the scales it had, and only the
  // sprite changes.
  if (scale > 0) {
    inst->SetImageScaleX(scale);
    inst->SetImageScaleY(scale);
  }
}
ACTION(F_ActionSpriteTransform) {
  ARGS(4);
  const float xs = KXGetFloat(a, 0), ys = KXGetFloat(a, 1), angle = KXGetFloat(a, 2);
  const int32_t mirror = KXGetInt32Sat(a, 3);
  if (!inst) return;
  // mirror is 1 for left-right, 2 for up-down and 3 for both. It flips the sign of the given
  // scale, so xs 2 with mirror 1 sets -2, and an already negative scale turns positive.
  inst->SetImageScaleX(mirror == 1 || mirror == 3 ? -xs : xs);
  inst->SetImageScaleY(mirror == 2 || mirror == 3 ? -ys : ys);
  inst->SetImageAngle(angle);
}
ACTION(F_ActionSpriteColor) {
  ARGS(2);
  const uint32_t colour = KXGetUint32(a, 0);
  const float alpha = KXGetFloat(a, 1);
  if (!inst) return;
  inst->i_imageblend = colour;
  // UpdatePlainDraw follows each write to the blend colour or the alpha, as these fields are set
  // directly and not through a setter. A new write to either should keep that pairing.
  inst->UpdatePlainDraw();
  inst->i_imagealpha = alpha;
  inst->UpdatePlainDraw();
}
ACTION(F_ActionSetAlarm) {
  ARGS(2);
  int32_t value = KXGetInt32Sat(a, 0);
  const int32_t alarm = KXGetInt32Sat(a, 1);
  if (!inst) return;
  if (Relative()) {
    const int32_t current = inst->GetAlarm(alarm);
    // Relative adds only to an alarm that is 0 or more. With 10 left, a relative 5 gives 15; an
    // alarm at -1 gets 5, not 4.
    if (current >= 0) value += current;
  }
  inst->SetAlarm(alarm, value);
}
ACTION(F_ActionInherited) {
  ARGS(0);
  // self and other are passed through so that the inherited event runs for the same pair as the
  // calling one.
  Call().Run("event_inherited", self, other);
}

// ---- rooms and game ------------------------------------------------------------------

ACTION(F_ActionAnotherRoom) {
  ARGS(1);
  Command_RoomGoto(KXGetInt32Sat(a, 0));
}
ACTION(F_ActionCurrentRoom) {
  ARGS(0);
  Command_RoomRestart();
}
ACTION(F_ActionPreviousRoom) {
  ARGS(0);
  Command_RoomGotoPrevious();
}
ACTION(F_ActionNextRoom) {
  ARGS(0);
  Command_RoomGotoNext();
}
ACTION(F_ActionIfPreviousRoom) {
  ARGS(0);
  // Room_Previous answers a negative number when no room comes before the running one; the test
  // below relies on the same rule for Room_Next.
  SetResult(result, Room_Previous(Run_RoomIndex()) >= 0);
}
ACTION(F_ActionIfNextRoom) {
  ARGS(0);
  SetResult(result, Room_Next(Run_RoomIndex()) >= 0);
}
ACTION(F_ActionEndGame) {
  ARGS(0);
  Command_GameEnd();
}
ACTION(F_ActionRestartGame) {
  ARGS(0);
  Command_GameRestart();
}
ACTION(F_ActionSaveGame) {
  ARGS(1);
  // The file name is passed on unread, leaving the check of its type to game_save.
  // F_ActionLoadGame does likewise.
  Call().Value(a[0]).Run("game_save", self, other);
}
ACTION(F_ActionLoadGame) {
  ARGS(1);
  Call().Value(a[0]).Run("game_load", self, other);
}
ACTION(F_ActionSleep) {
  ARGS(2);
  const double millis = KXGetReal(a, 0);
  const bool redraw = KXGetBool(a, 1);
  // Shows the present state before the wait, since nothing is drawn while it lasts. End_Frame
  // closes the current frame and Start_Frame opens a new one, so that the rest of the event finds
  // a frame to draw in. A headless run skips this but still waits.
  if (redraw && !Runner_IsHeadless()) {
    DrawRoom();
    End_Frame(true);
    Start_Frame();
  }
  // The argument is in milliseconds and the wait in microseconds: 1.5 becomes 1500. Rounding comes
  // after the scaling, so fractions of a millisecond count.
  Timing_Wait(Saturate_ToInt64(std::nearbyint(millis * 1000.0)));
}

// Replaces a caption text with a new one.
void SetCaption(RefString** slot, RefString* text) {
  // The old text's reference is given up, and the slot takes over the one the caller holds in
  // text; the caller must not release it again.
  RefString::Release(*slot);
  *slot = text;
}

// The arguments come in pairs of a show flag and a text: 0 and 1 for score, 2 and 3 for lives, 4
// and 5 for health.
ACTION(F_ActionSetCaption) {
  ARGS(6);
  // Every value is read before the caption changes; the texts are copied
  // once all are read (a text argument's conversion may raise).
  const bool score = KXGetBool(a, 0), lives = KXGetBool(a, 2), health = KXGetBool(a, 4);
  const char* const texts[3] = {KXGetString(a, 1), KXGetString(a, 3), KXGetString(a, 5)};
  g_Caption.showScore = score;
  g_Caption.scoreShownChosen = true;
  SetCaption(&g_Caption.captionScore, RefString::Create(texts[0]));
  g_Caption.showLives = lives;
  SetCaption(&g_Caption.captionLives, RefString::Create(texts[1]));
  g_Caption.showHealth = health;
  SetCaption(&g_Caption.captionHealth, RefString::Create(texts[2]));
  g_Caption.captionChanged = true;
}
ACTION(F_ActionSetCursor) {
  ARGS(2);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  const bool show = KXGetReal(a, 1) > 0;
  g_Caption.cursorSprite = sprite;
  Window_State().showCursor = show;
  // The stored showCursor and the window's cursor are changed together, so that the two do not
  // disagree.
  Window_SetCursor(show ? 0 : -1);
}
ACTION(F_ActionFullscreen) {
  ARGS(1);
  const int32_t how = KXGetInt32Sat(a, 0);
  // 1 asks for a window, 2 for fullscreen, and any other number switches to the opposite of the
  // present state.
  Window_SetFullscreen(how == 1 ? false : how == 2 ? true : !Window_State().fullscreen);
}
ACTION(F_ActionWebpage) {
  ARGS(1);
  const char* address = KXGetString(a, 0);
  if (!Dialogs_OpenURL(address)) VM_Error("Failed to open the webpage.");
}
ACTION(F_ActionSnapshot) {
  ARGS(1);
  Call().Value(a[0]).Run("screen_save", self, other);
}
ACTION(F_ActionShowInfo) {
  ARGS(0);
  IO_Clear();
}
ACTION(F_ActionShowVideo) {
  ARGS(3);
  const char* file = KXGetString(a, 0);
  Dialogs_SetFullscreenFlag(KXGetBool(a, 1));
  // The value is not used; reading it still puts the third argument through the same conversion as
  // the others.
  KXGetBool(a, 2);
  if (!RunnerShowVideo(file)) VM_Error("Video file not found (or name too long).");
  // Drops input gathered while the video held the game, so that a key used there does not act in
  // the room as well.
  IO_Clear();
}
ACTION(F_ActionMessage) {
  ARGS(1);
  Dialogs_ShowMessage(Builtin_DisplayText(&a[0]).c_str());
  // As after a video, the key or click that closed the message should not reach the game.
  IO_Clear();
}
ACTION(F_ActionExecuteScript) {
  ARGS(6);
  const int32_t script = KXGetInt32Sat(a, 0);
  // A script that is not there (or has no code to run) leaves no error text
  // of its own behind: it gets the message script_execute gives.
  constexpr char kMissing[] = "Trying to execute non-existing script.";
  if (!Script_Exists(script)) {
    VM_Error("%s", kMissing);
    return;
  }
  // The script gets the five arguments after the index; a script that fails
  // raises its error inside this action's event.
  const RValue zero = RValue_Real(0);
  // Receives the script's return value and releases it. It goes no further: the action leaves
  // result alone.
  HeldValue out(&zero);
  // Passes a[1] to a[5]; a[0] is the script's own index and is not handed over.
  ArgBlock given(&a[1], 5);
  if (!Script_Call(script, self, other, given, &out.v)) VM_Error("%s", kMissing);
}

// ---- tests ---------------------------------------------------------------------------

ACTION(F_ActionIf) {
  ARGS(1);
  // Hands the tested value back as it is, without making it 1 or 0 as SetResult would. What result
  // held is freed first, because the copy overwrites it.
  RValue_Free(result);
  RValue_Copy(result, &a[0]);
}
// Without an instance the test answers nothing and result stays as the caller left it. The third
// argument chooses between two questions: Command_PlaceEmpty when set, else Command_PlaceFree.
ACTION(F_ActionIfEmpty) {
  ARGS(3);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  const bool all = KXGetBool(a, 2);
  if (!inst) return;
  const float px = RX(inst, x), py = RY(inst, y);
  SetResult(result, all ? Command_PlaceEmpty(inst, px, py, -3) : Command_PlaceFree(inst, px, py));
}
ACTION(F_ActionIfCollision) {
  ARGS(3);
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  const bool all = KXGetBool(a, 2);
  if (!inst) return;
  const float px = RX(inst, x), py = RY(inst, y);
  // The exact opposite of F_ActionIfEmpty for the same arguments; a change to one of the two
  // belongs in the other as well.
  SetResult(result, !(all ? Command_PlaceEmpty(inst, px, py, -3) : Command_PlaceFree(inst, px, py)));
}
ACTION(F_ActionIfObject) {
  ARGS(3);
  const int32_t object = KXGetInt32Sat(a, 0);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  if (inst) SetResult(result, Command_PlaceMeeting(inst, object, RX(inst, x), RY(inst, y)));
}
ACTION(F_ActionIfNumber) {
  ARGS(3);
  const int32_t object = KXGetInt32Sat(a, 0);
  const double number = KXGetReal(a, 1);
  const int32_t op = KXGetInt32Sat(a, 2);
  // The count is the left side, so op 1 asks whether there are fewer instances than number. Needs
  // no calling instance.
  SetResult(result, Compare(Command_InstanceNumber(object), number, op));
}
ACTION(F_ActionIfDice) {
  ARGS(1);
  const double sides = KXGetReal(a, 0);
  // One side or less always comes up, and this also keeps a zero or negative range away from
  // Random_Int.
  if (sides <= 1) return SetResult(result, true);
  // Scaling by 1000 lets the number of sides have a fraction. For 6 sides, 1001 of the 6000
  // outcomes succeed, about one in six; for 2.5 sides it is 1001 of 2500, about two in five.
  SetResult(result, Random_Int(Saturate_ToInt32(std::nearbyint(sides * 1000.0))) < 1001);
}
ACTION(F_ActionIfQuestion) {
  ARGS(1);
  SetResult(result, Dialogs_Question("", Builtin_DisplayText(&a[0]).c_str()));
  // Clears the input that answered the question, as F_ActionMessage does after its dialog.
  IO_Clear();
}
ACTION(F_ActionIfMouse) {
  ARGS(1);
  const int32_t button = KXGetInt32Sat(a, 0);
  // Button 0 stands for "no button": true only while none of the buttons 1 to 3 is down.
  if (button == 0) {
    bool held = false;
    for (int b = 1; b <= 3; ++b) held = held || IO_ButtonDown(b, 0);
    return SetResult(result, !held);
  }
  // A release counts as well as a held button, so a click that has just ended is still seen.
  // Numbers outside 0 to 3 give false.
  if (button >= 1 && button <= 3) SetResult(result, IO_ButtonDown(button, 0) || IO_ButtonReleased(button, 0));
  else SetResult(result, false);
}
ACTION(F_ActionIfAligned) {
  ARGS(2);
  const double hsnap = KXGetReal(a, 0), vsnap = KXGetReal(a, 1);
  if (!inst) return;
  bool aligned = true;
  // Measures the distance to the nearest grid line and allows 0.001 for rounding: x 64.0005 on a
  // grid of 32 is 0.0005 from 64 and counts as aligned. A snap of 0 or less skips its axis.
  if (hsnap > 0) aligned = std::fabs(inst->i_x - hsnap * std::nearbyint(inst->i_x / hsnap)) < 0.001;
  if (vsnap > 0 && aligned) aligned = std::fabs(inst->i_y - vsnap * std::nearbyint(inst->i_y / vsnap)) < 0.001;
  SetResult(result, aligned);
}
ACTION(F_ActionIfVariable) {
  ARGS(3);
  const int32_t op = KXGetInt32Sat(a, 2);
  // A three-way comparison of the two values as they are, with the epsilon the VM's own
  // comparisons use; the switch only looks at the sign of c.
  const int c = DS_CompareValues(&a[0], &a[1], g_VMCompareEpsilon);
  bool r;
  // Knows two operators more than Compare, which the number, score, life and health tests use:
  // there, 3 and 4 fall through to equality.
  switch (op) {
    case 1: r = c < 0; break;
    case 2: r = c > 0; break;
    case 3: r = c <= 0; break;
    case 4: r = c >= 0; break;
    default: r = c == 0; break;
  }
  SetResult(result, r);
}
ACTION(F_ActionIfScore) {
  ARGS(2);
  const double v = KXGetReal(a, 0);
  // The current score is the left side: op 1 is true when it is below the argument. The tests for
  // lives and health read the same way.
  SetResult(result, Compare(g_Caption.score, v, KXGetInt32Sat(a, 1)));
}
ACTION(F_ActionIfLife) {
  ARGS(2);
  const double v = KXGetReal(a, 0);
  SetResult(result, Compare(g_Caption.lives, v, KXGetInt32Sat(a, 1)));
}
ACTION(F_ActionIfHealth) {
  ARGS(2);
  const double v = KXGetReal(a, 0);
  SetResult(result, Compare(g_Caption.health, v, KXGetInt32Sat(a, 1)));
}
ACTION(F_ActionIfSound) {
  ARGS(1);
  Call call;
  call.Value(a[0]);
  // The sound system in use decides which built-in can answer. Its answer comes back from Run as a
  // number, and above 0.5 means yes.
  SetResult(result, call.Run(Audio_IsNewSystem() ? "audio_is_playing" : "sound_isplaying", self, other) > 0.5);
}

// ---- score, lives and health ---------------------------------------------------------

// The caption's text followed by the number, drawn at (x, y).
void DrawCaptioned(CInstance* inst, RValue* a, const char* number) {
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  std::string text = Builtin_DisplayText(&a[2]);
  text += number;
  // The position follows the relative flag, so a caption can be kept beside the instance that
  // draws it.
  GR_Text_Draw(RX(inst, x), RY(inst, y), text.c_str(), -1, -1);
}

ACTION(F_ActionSetScore) {
  ARGS(1);
  const int32_t v = KXGetInt32Sat(a, 0);
  // Adds in 64 bits, because a 32-bit signed sum that overflowed would be undefined; the result is
  // then narrowed to the field's 32 bits.
  g_Caption.score = Relative() ? int32_t(int64_t(g_Caption.score) + v) : v;
}
ACTION(F_ActionDrawScore) {
  ARGS(3);
  // Enough for the longest int: "-2147483648" is 11 characters and the end mark makes 12.
  char number[16];
  std::snprintf(number, sizeof number, "%d", g_Caption.score);
  DrawCaptioned(inst, a, number);
}
ACTION(F_ActionSetLife) {
  ARGS(1);
  const int32_t v = KXGetInt32Sat(a, 0);
  const int32_t before = g_Caption.lives;
  g_Caption.lives = Relative() ? int32_t(int64_t(before) + v) : v;
  // Fires only on the way from above 0 to below 1: 1 to 0 raises the event, 0 to -1 does not raise
  // it again. The new count is stored first, so the event's code sees it and may set it anew.
  if (before > 0 && g_Caption.lives < 1) PerformEventAll(EVENT_OTHER, kEventNoMoreLives);
}
ACTION(F_ActionDrawLife) {
  ARGS(3);
  char number[16];
  std::snprintf(number, sizeof number, "%d", g_Caption.lives);
  DrawCaptioned(inst, a, number);
}
ACTION(F_ActionDrawLifeImages) {
  ARGS(3);
  const float x = RX(inst, KXGetFloat(a, 0)), y = RY(inst, KXGetFloat(a, 1));
  const int32_t sprite = KXGetInt32Sat(a, 2);
  // A skeletal sprite drawn in an instance's draw event runs its Animation
  // Update, which may delete the sprite: it is looked up for each image.
  for (int32_t i = 0; i < g_Caption.lives; ++i) {
    CSprite* s = Sprite_Data(sprite);
    if (!s) return;
    // Images stand side by side, one sprite width apart: for a width of 32 the third lies at x +
    // 64. The count is read again for each image, and 0 lives or fewer draw none.
    SpriteDraw(s, 0, x + float(i) * float(s->m_width), y, 1, 1, 0, 0xFFFFFF, 1);
  }
}
ACTION(F_ActionSetHealth) {
  ARGS(1);
  const double v = KXGetReal(a, 0);
  const double before = g_Caption.health;
  g_Caption.health = Relative() ? before + v : v;
  // Same rule as for lives, but health can have a fraction: falling from 10 to 0.5 raises nothing,
  // and going on to 0 does.
  if (before > 0 && g_Caption.health <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreHealth);
}

// Back colours by index; bar colours 3 to 17 are one colour each, the back
// colours 2 to 16.
constexpr uint32_t kHealthColours[17] = {0,        0,        0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                         0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                         0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};

// Indexes 0 and 1 as well as any outside the table give colour 0; F_ActionDrawHealth tells 0 from
// 1 by itself.
uint32_t Action_HealthBackColour(int32_t index) { return index >= 0 && index <= 16 ? kHealthColours[index] : 0; }

// Fills all three entries of out for any index: 0 and 1 are ramps of three colours, the others
// repeat a single colour.
void Action_HealthBarColours(int32_t index, uint32_t out[3]) {
  if (index == 0) {
    out[0] = 0x0000FF, out[1] = 0x00FFFF, out[2] = 0x00FF00;
  } else if (index == 1) {
    out[0] = 0, out[1] = 0x808080, out[2] = 0xFFFFFF;
  } else {
    // Bar indexes are one ahead of the table because two ramps come before the plain colours: bar
    // 3 reads entry 2 and bar 17 entry 16. Index 2 and anything out of range give black.
    const uint32_t c = index >= 3 && index <= 17 ? kHealthColours[index - 1] : 0;
    out[0] = out[1] = out[2] = c;
  }
}

ACTION(F_ActionDrawHealth) {
  ARGS(6);
  const float x1 = KXGetFloat(a, 0), y1 = KXGetFloat(a, 1), x2 = KXGetFloat(a, 2), y2 = KXGetFloat(a, 3);
  const int32_t back = KXGetInt32Sat(a, 4), bar = KXGetInt32Sat(a, 5);
  uint32_t colours[3];
  Action_HealthBarColours(bar, colours);
  // back != 0 is passed apart from the colour, since back 0 (no background) and back 1 (a black
  // one) both look up as colour 0.
  GR_Draw_Healthbar(RX(inst, x1), RY(inst, y1), RX(inst, x2), RY(inst, y2), float(g_Caption.health),
                    Action_HealthBackColour(back), colours[0], colours[1], colours[2], 0, back != 0, true);
}
ACTION(F_ActionHighscoreShow) {
  ARGS(0);
  CRoom* room = Room_Current();
  if (!room) return;
  // A box of 200 by 200 around the room's centre: in a room of 640 by 480 it runs from 220, 140 to
  // 420, 340. The arguments the action is registered with are not read.
  const int32_t cx = room->m_width / 2, cy = room->m_height / 2;
  Dialogs_DrawHighscore(cx - 100, cy - 100, cx + 100, cy + 100);
}
ACTION(F_ActionHighscoreClear) {
  ARGS(0);
  HighScore_Clear();
}

// ---- drawing -------------------------------------------------------------------------

ACTION(F_ActionColor) {
  ARGS(1);
  GR_Draw_SetColour(KXGetUint32(a, 0));
}
ACTION(F_ActionFont) {
  ARGS(2);
  // Both values are read before the first call, so a second argument whose conversion raises
  // leaves the font unchanged.
  const ActionValues<2> v(a);
  Call().Value(v[0]).Run("draw_set_font", self, other);
  Call().Value(v[1]).Run("draw_set_halign", self, other);
}
ACTION(F_ActionDrawSprite) {
  ARGS(4);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  float subimage = KXGetFloat(a, 3);
  CSprite* s = Sprite_Data(sprite);
  if (!s) {
    VM_Error("Trying to draw a non-existing sprite.");
    return;
  }
  // A negative subimage means the frame the calling instance is showing.
  if (subimage < 0 && inst) subimage = inst->i_imageindex;
  // Drawn at scale 1, angle 0 and full alpha; the instance's own scale, angle and blend are not
  // applied.
  SpriteDraw(s, subimage, RX(inst, x), RY(inst, y), 1, 1, 0, 0xFFFFFF, 1);
}
ACTION(F_ActionDrawBackground) {
  ARGS(4);
  const int32_t background = KXGetInt32Sat(a, 0);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  const bool tiled = KXGetReal(a, 3) > 0;
  // Without a room the action ends quietly, before the check that would report a missing
  // background.
  if (!Room_Current()) return;
  if (!Background_Exists(background)) {
    VM_Error("Trying to draw a non-existing background.");
    return;
  }
  Call().Real(background).Real(RX(inst, x)).Real(RY(inst, y)).Run(tiled ? "draw_background_tiled" : "draw_background",
                                                                   self, other);
}
ACTION(F_ActionDrawText) {
  ARGS(3);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  GR_Text_Draw(RX(inst, x), RY(inst, y), Builtin_DisplayText(&a[0]).c_str(), -1, -1);
}
ACTION(F_ActionDrawTextTransformed) {
  ARGS(6);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  // Only the position is read here, because the relative flag may shift it. The scales and the
  // angle go on as they came, for the built-in to check.
  Call()
      .Text(Builtin_DisplayText(&a[0]).c_str())
      .Real(RX(inst, x))
      .Real(RY(inst, y))
      .Value(a[3])
      .Value(a[4])
      .Value(a[5])
      .Run("draw_text_transformed", self, other);
}
ACTION(F_ActionDrawVariable) {
  ARGS(3);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  // The text is a buffer this action owns and frees with KX_FREE after drawing. A null one is
  // drawn as an empty text.
  char* text = Math_ValueToText(&a[0]);
  GR_Text_Draw(RX(inst, x), RY(inst, y), text ? text : "", -1, -1);
  KX_FREE(text);
}

// The four coordinates of a drawing action, relative to self when the flag
// is set.
struct Box {
  float x1, y1, x2, y2;
};
Box ReadBox(CInstance* inst, RValue* a) {
  // Both corners get the same shift, so a relative box moves with the instance and keeps its size.
  // The braces also fix the order: the arguments are read from 0 to 3, which the arguments of a
  // function call would not promise.
  return {RX(inst, KXGetFloat(a, 0)), RY(inst, KXGetFloat(a, 1)), RX(inst, KXGetFloat(a, 2)),
          RY(inst, KXGetFloat(a, 3))};
}

ACTION(F_ActionDrawRectangle) {
  ARGS(5);
  const Box b = ReadBox(inst, a);
  GR_Draw_Rectangle(b.x1, b.y1, b.x2, b.y2, KXGetReal(a, 4) > 0);
}
ACTION(F_ActionDrawEllipse) {
  ARGS(5);
  const Box b = ReadBox(inst, a);
  GR_Draw_Ellipse(b.x1, b.y1, b.x2, b.y2, KXGetBool(a, 4));
}
ACTION(F_ActionDrawGradientHor) {
  ARGS(6);
  const Box b = ReadBox(inst, a);
  const uint32_t c1 = KXGetUint32(a, 4), c2 = KXGetUint32(a, 5);
  // The four colours go round the corners in turn, so c1, c2, c2, c1 puts c1 on the left side and
  // c2 on the right.
  GR_Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}
ACTION(F_ActionDrawGradientVert) {
  ARGS(6);
  const Box b = ReadBox(inst, a);
  const uint32_t c1 = KXGetUint32(a, 4), c2 = KXGetUint32(a, 5);
  // Here c1, c1, c2, c2 gives both upper corners c1 and both lower ones c2.
  GR_Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}
ACTION(F_ActionDrawEllipseGradient) {
  ARGS(6);
  const Box b = ReadBox(inst, a);
  GR_Draw_EllipseColour(b.x1, b.y1, b.x2, b.y2, KXGetUint32(a, 4), KXGetUint32(a, 5), false);
}
ACTION(F_ActionDrawLine) {
  ARGS(4);
  const Box b = ReadBox(inst, a);
  GR_Draw_Line(b.x1, b.y1, b.x2, b.y2);
}
ACTION(F_ActionDrawArrow) {
  ARGS(5);
  const Box b = ReadBox(inst, a);
  GR_Draw_Arrow(b.x1, b.y1, b.x2, b.y2, KXGetFloat(a, 4));
}
ACTION(F_ActionEffect) {
  ARGS(6);
  const float x = KXGetFloat(a, 1), y = KXGetFloat(a, 2);
  const bool below = KXGetBool(a, 5);
  // The last argument is not passed on; it picks which of two built-ins runs, one drawing below
  // and one above.
  Call()
      .Value(a[0])
      .Real(RX(inst, x))
      .Real(RY(inst, y))
      .Value(a[3])
      .Value(a[4])
      .Run(below ? "effect_create_below" : "effect_create_above", self, other);
}

// ---- sound and CD --------------------------------------------------------------------

ACTION(F_ActionSound) {
  ARGS(2);
  const int32_t sound = KXGetInt32Sat(a, 0);
  const bool loop = KXGetBool(a, 1);
  if (Audio_IsNewSystem()) {
    // The new system's call also wants a priority, which this action has no argument for, so 1 is
    // given. Whether the sound exists is left to that built-in; only the older path checks it
    // here.
    Call().Real(sound).Real(1).Real(loop ? 1 : 0).Run("audio_play_sound", self, other);
    return;
  }
  if (!Sound_Get(sound)) {
    VM_Error("Trying to play non-existing sound.");
    return;
  }
  Call().Real(sound).Run(loop ? "sound_loop" : "sound_play", self, other);
}
ACTION(F_ActionEndSound) {
  ARGS(1);
  const int32_t sound = KXGetInt32Sat(a, 0);
  if (Audio_IsNewSystem()) {
    Call().Real(sound).Run("audio_stop_sound", self, other);
    return;
  }
  // As in F_ActionSound, only the older sound path checks the sound and reports it itself.
  if (!Sound_Get(sound)) {
    VM_Error("Trying to stop non-existing sound.");
    return;
  }
  Call().Real(sound).Run("sound_stop", self, other);
}

// A resource and the file that replaces it must both exist.
bool ReplaceChecks(bool exists, const char* file) {
  // The resource is tested first, so when both are missing only this message is given.
  if (!exists) {
    VM_Error("Trying to replace non-existing resource.");
    return false;
  }
  // The file may lie in the save area or come with the game; either is enough.
  if (!file || !(LoadSave_SaveFileExists(file) || LoadSave_BundleFileExists(file))) {
    VM_Error("File does not exist.");
    return false;
  }
  return true;
}

ACTION(F_ActionReplaceSound) {
  ARGS(2);
  const int32_t sound = KXGetInt32Sat(a, 0);
  const char* file = KXGetString(a, 1);
  CSound* s = Sound_Get(sound);
  // Also the null test for s, which is read right below; this has to stay ahead of that use.
  if (!ReplaceChecks(s != nullptr, file)) return;
  // The sound keeps its kind and preload setting, which sound_replace wants to be told.
  Call().Real(sound).Text(file).Real(s->kind).Real(s->preload ? 1 : 0).Run("sound_replace", self, other);
}
// The replaced sprite keeps its precise, transparent, smooth and preload
// flags and its origin; the replaced background its transparency, smoothing
// and preload setting.
ACTION(F_ActionReplaceSprite) {
  ARGS(3);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  const char* file = KXGetString(a, 1);
  const int32_t frames = KXGetInt32Sat(a, 2);
  CSprite* s = Sprite_Data(sprite);
  if (!ReplaceChecks(s != nullptr, file)) return;
  // Instances using the sprite are refreshed only when the replacement worked; after a failure
  // nothing is refreshed.
  if (Sprite_Replace(sprite, file, frames, s->m_precise, s->m_transparent, s->m_smooth, s->m_preload, s->m_xOrigin,
                     s->m_yOrigin))
    Resource_RefreshSpriteInstances(sprite);
}
ACTION(F_ActionReplaceBackground) {
  ARGS(2);
  const int32_t background = KXGetInt32Sat(a, 0);
  const char* file = KXGetString(a, 1);
  CBackground* b = Background_Data(background);
  if (!ReplaceChecks(b != nullptr, file)) return;
  // (the action answers nothing; a missing or undecodable file was said on the console)
  (void)Background_Replace(background, file, b->GetTransparent(), b->GetSmooth(), b->GetPreload());
}

ACTION(F_ActionCdPlay) {
  ARGS(2);
  Call().Value(a[0]).Value(a[1]).Run("cd_play", self, other);
}
// One body for the CD actions without arguments, made once for each built-in name. The name must
// be the address of a static array, as a string literal cannot be a template argument.
template <const char* Name>
ACTION(F_ActionCd) {
  ARGS(0);
  // Passes result along, unlike most calls here, so the answer of cd_present or cd_playing reaches
  // the game.
  Call().Run(Name, self, other, result);
}
constexpr char kCdStop[] = "cd_stop", kCdPause[] = "cd_pause", kCdResume[] = "cd_resume",
               kCdPresent[] = "cd_present", kCdPlaying[] = "cd_playing";

// ---- particles -----------------------------------------------------------------------

int32_t EnsureSystem(KXObjectBase* self, KXObjectBase* other) {
  // Makes the shared system on first need, so a game may start with a type or an emitter without
  // creating a system first.
  if (g_actions.system < 0) g_actions.system = int32_t(Call().Run("part_system_create", self, other));
  return g_actions.system;
}

// The type slot of argument 0 made when empty; -1 for a slot outside 0-15.
int32_t EnsureType(int32_t slot, KXObjectBase* self, KXObjectBase* other) {
  // Tested before anything is made, so a bad slot number creates neither a system nor a type.
  // Callers end quietly on -1.
  if (slot < 0 || slot >= kParticleSlots) return -1;
  EnsureSystem(self, other);
  if (g_actions.types[slot] < 0) g_actions.types[slot] = int32_t(Call().Run("part_type_create", self, other));
  return g_actions.types[slot];
}

// Only looks up, where EnsureType would create: an empty slot and one out of range both give -1.
int32_t TypeSlot(int32_t slot) { return slot >= 0 && slot < kParticleSlots ? g_actions.types[slot] : -1; }

// Reuses a system that already exists: its particles are cleared and its depth set. The slots are
// forgotten afterwards, so the next type or emitter action makes new ones.
ACTION(F_ActionPartsystCreate) {
  ARGS(1);
  const double depth = KXGetReal(a, 0);
  const int32_t ps = EnsureSystem(self, other);
  Call().Real(ps).Run("part_system_clear", self, other);
  Call().Real(ps).Real(depth).Run("part_system_depth", self, other);
  ResetParticleSlots();
}
ACTION(F_ActionPartsystDestroy) {
  ARGS(0);
  if (g_actions.system < 0) return;
  Call().Real(g_actions.system).Run("part_system_destroy", self, other);
  // Back to -1, so that the next EnsureSystem makes a new system and does not use the destroyed
  // number.
  g_actions.system = -1;
}
ACTION(F_ActionPartsystClear) {
  ARGS(0);
  if (g_actions.system >= 0) Call().Real(g_actions.system).Run("part_system_clear", self, other);
}
ACTION(F_ActionParttypeCreate) {
  ARGS(6);
  // All six are read before EnsureType creates anything; if a conversion raises, no half-made type
  // is left. The slot itself is read from a, as a number.
  const ActionValues<6> v(a);
  const int32_t t = EnsureType(KXGetInt32Sat(a, 0), self, other);
  if (t < 0) return;
  Call().Real(t).Value(v[1]).Run("part_type_shape", self, other);
  // The fixed values after the sprite are animate 1, stretch 0 and random 0.
  Call().Real(t).Value(v[2]).Real(1).Real(0).Real(0).Run("part_type_sprite", self, other);
  // Smallest size, largest size and growth come from the game; the wiggle is 0.
  Call().Real(t).Value(v[3]).Value(v[4]).Value(v[5]).Real(0).Run("part_type_size", self, other);
}
ACTION(F_ActionParttypeCreateOld) {
  ARGS(6);
  const ActionValues<6> v(a);
  const int32_t t = EnsureType(KXGetInt32Sat(a, 0), self, other);
  if (t < 0) return;
  Call().Real(t).Value(v[1]).Run("part_type_shape", self, other);
  // This form has no growth argument, so size change and wiggle are both 0, and the last two
  // arguments are colours instead.
  Call().Real(t).Value(v[2]).Value(v[3]).Real(0).Real(0).Run("part_type_size", self, other);
  Call().Real(t).Value(v[4]).Value(v[5]).Run("part_type_color2", self, other);
}
ACTION(F_ActionParttypeColor) {
  ARGS(6);
  const ActionValues<6> v(a);
  const bool changing = KXGetBool(a, 1);
  const int32_t t = EnsureType(KXGetInt32Sat(a, 0), self, other);
  if (t < 0) return;
  // The flag picks what the two colours mean: a change from one to the other over a particle's
  // life, or a mix of both chosen for each particle. Neither built-in is told the flag itself.
  Call().Real(t).Value(v[2]).Value(v[3]).Run(changing ? "part_type_color2" : "part_type_color_mix", self, other);
  Call().Real(t).Value(v[4]).Value(v[5]).Run("part_type_alpha2", self, other);
}
ACTION(F_ActionParttypeLife) {
  ARGS(3);
  const ActionValues<3> v(a);
  const int32_t t = EnsureType(KXGetInt32Sat(a, 0), self, other);
  if (t >= 0) Call().Real(t).Value(v[1]).Value(v[2]).Run("part_type_life", self, other);
}
ACTION(F_ActionParttypeSpeed) {
  ARGS(6);
  const ActionValues<6> v(a);
  const double friction = KXGetReal(a, 5);
  const int32_t t = EnsureType(KXGetInt32Sat(a, 0), self, other);
  if (t < 0) return;
  // Friction becomes a negative speed change for each step: 0.1 is passed as -0.1. The wiggle is
  // 0.
  Call().Real(t).Value(v[1]).Value(v[2]).Real(-friction).Real(0).Run("part_type_speed", self, other);
  Call().Real(t).Value(v[3]).Value(v[4]).Real(0).Real(0).Run("part_type_direction", self, other);
}
ACTION(F_ActionParttypeGravity) {
  ARGS(3);
  const ActionValues<3> v(a);
  const int32_t t = EnsureType(KXGetInt32Sat(a, 0), self, other);
  if (t >= 0) Call().Real(t).Value(v[1]).Value(v[2]).Run("part_type_gravity", self, other);
}
ACTION(F_ActionParttypeSecondary) {
  ARGS(5);
  const ActionValues<5> v(a);
  const int32_t stepSlot = KXGetInt32Sat(a, 1), deathSlot = KXGetInt32Sat(a, 3);
  const int32_t t = EnsureType(KXGetInt32Sat(a, 0), self, other);
  if (t < 0) return;
  // Looked up after EnsureType, so a type that names its own slot finds itself even when it was
  // made just now. A slot still empty gives -1.
  const int32_t stepType = TypeSlot(stepSlot), deathType = TypeSlot(deathSlot);
  // The built-in wants the number of particles before their type, the reverse of this action's
  // arguments.
  Call().Real(t).Value(v[2]).Real(stepType).Run("part_type_step", self, other);
  Call().Real(t).Value(v[4]).Real(deathType).Run("part_type_death", self, other);
}
ACTION(F_ActionPartemitCreate) {
  ARGS(6);
  const ActionValues<6> v(a);
  const int32_t slot = KXGetInt32Sat(a, 0);
  // Checked before EnsureSystem, so a bad slot does not create a system.
  if (slot < 0 || slot >= kParticleSlots) return;
  const int32_t ps = EnsureSystem(self, other);
  // An emitter already in the slot is kept and only gets a new region.
  if (g_actions.emitters[slot] < 0) g_actions.emitters[slot] = int32_t(Call().Real(ps).Run("part_emitter_create", self, other));
  // The shape is this action's second argument but follows the four bounds in part_emitter_region;
  // the closing 0 is the distribution. The bounds ignore the relative flag.
  Call()
      .Real(ps)
      .Real(g_actions.emitters[slot])
      .Value(v[2])
      .Value(v[3])
      .Value(v[4])
      .Value(v[5])
      .Value(v[1])
      .Real(0)
      .Run("part_emitter_region", self, other);
}
ACTION(F_ActionPartemitDestroy) {
  ARGS(1);
  const int32_t slot = KXGetInt32Sat(a, 0);
  if (slot < 0 || slot >= kParticleSlots || g_actions.emitters[slot] < 0) return;
  // Without a system there is nothing to destroy the emitter in, but the slot is emptied all the
  // same.
  if (g_actions.system >= 0)
    Call().Real(g_actions.system).Real(g_actions.emitters[slot]).Run("part_emitter_destroy", self, other);
  g_actions.emitters[slot] = -1;
}
// Stream selects the built-in at compile time, so burst and stream share the checks and the
// argument order.
template <bool Stream>
ACTION(F_ActionPartemitEmit) {
  ARGS(3);
  const int32_t slot = KXGetInt32Sat(a, 0), type = KXGetInt32Sat(a, 1);
  const double number = KXGetReal(a, 2);
  // The emitter needs both its slot and the system, as the system may have been destroyed while
  // the slot kept its number. The type is not checked: an empty type slot is passed on as -1.
  if (slot < 0 || slot >= kParticleSlots || g_actions.emitters[slot] < 0 || g_actions.system < 0) {
    VM_Error("The particle emitter must first be created.");
    return;
  }
  Call()
      .Real(g_actions.system)
      .Real(g_actions.emitters[slot])
      .Real(TypeSlot(type))
      .Real(number)
      .Run(Stream ? "part_emitter_stream" : "part_emitter_burst", self, other);
}

// Keeps the names of actions without any effect registered, so that a game calling them finds a
// built-in.
ACTION(F_ActionNothing) { (void)result, (void)self, (void)other, (void)argc, (void)args; }

ACTION(F_ActionSetRelative) {
  ARGS(1);
  // Changes the flag for the actions that run after this one; the value outlasts this call.
  ArgumentRelativeFlag_Set(KXGetBool(a, 0));
}

#undef ARGS
#undef ACTION

}  // namespace

// The family in registration order (name, handler, registered count).
#define ACTION_FUNCTIONS(X) \
  X("action_move", F_ActionMove, 2)                                 \
  X("action_set_motion", F_ActionSetMotion, 2)                      \
  X("action_set_hspeed", F_ActionSetHSpeed, 1)                      \
  X("action_set_vspeed", F_ActionSetVSpeed, 1)                      \
  X("action_set_gravity", F_ActionSetGravity, 2)                    \
  X("action_set_friction", F_ActionSetFriction, 1)                  \
  X("action_move_point", F_ActionMovePoint, 3)                      \
  X("action_move_to", F_ActionMoveTo, 2)                            \
  X("action_move_start", F_ActionMoveStart, 0)                      \
  X("action_move_random", F_ActionMoveRandom, 2)                    \
  X("action_snap", F_ActionSnap, 2)                                 \
  X("action_wrap", F_ActionWrap, 1)                                 \
  X("action_reverse_xdir", F_ActionReverseXdir, 0)                  \
  X("action_reverse_ydir", F_ActionReverseYdir, 0)                  \
  X("action_move_contact", F_ActionMoveContact, 3)                  \
  X("action_bounce", F_ActionBounce, 2)                             \
  X("action_path", F_ActionPath, 4)                                 \
  X("action_path_end", F_ActionPathEnd, 0)                          \
  X("action_path_position", F_ActionPathPosition, 1)                \
  X("action_path_speed", F_ActionPathSpeed, 1)                      \
  X("action_linear_step", F_ActionLinearStep, 4)                    \
  X("action_potential_step", F_ActionPotentialStep, 4)              \
  X("action_set_timeline", F_ActionSetTimeline, 2)                  \
  X("action_timeline_set", F_ActionTimelineSet, 4)                  \
  X("action_set_timeline_position", F_ActionSetTimelinePosition, 1) \
  X("action_set_timeline_speed", F_ActionSetTimelineSpeed, 1)       \
  X("action_timeline_start", F_ActionTimelineStart, 0)              \
  X("action_timeline_pause", F_ActionTimelinePause, 0)              \
  X("action_timeline_stop", F_ActionTimelineStop, 0)                \
  X("action_create_object", F_ActionCreateObject, 3)                \
  X("action_create_object_motion", F_ActionCreateObjectMotion, 5)   \
  X("action_create_object_random", F_ActionCreateObjectRandom, 6)   \
  X("action_change_object", F_ActionChangeObject, 2)                \
  X("action_kill_object", F_ActionKillObject, 0)                    \
  X("action_kill_position", F_ActionKillPosition, 2)                \
  X("action_sprite_set", F_ActionSpriteSet, 3)                      \
  X("action_set_sprite", F_ActionSetSprite, 2)                      \
  X("action_sprite_transform", F_ActionSpriteTransform, 4)          \
  X("action_sprite_color", F_ActionSpriteColor, 2)                  \
  X("action_sprite_colour", F_ActionSpriteColor, 2)                 \
  X("action_set_alarm", F_ActionSetAlarm, 2)                        \
  X("action_inherited", F_ActionInherited, 0)                       \
  X("action_another_room", F_ActionAnotherRoom, 1)                  \
  X("action_current_room", F_ActionCurrentRoom, 0)                  \
  X("action_previous_room", F_ActionPreviousRoom, 0)                \
  X("action_next_room", F_ActionNextRoom, 0)                        \
  X("action_if_previous_room", F_ActionIfPreviousRoom, 0)           \
  X("action_if_next_room", F_ActionIfNextRoom, 0)                   \
  X("action_end_game", F_ActionEndGame, 0)                          \
  X("action_restart_game", F_ActionRestartGame, 0)                  \
  X("action_save_game", F_ActionSaveGame, 1)                        \
  X("action_load_game", F_ActionLoadGame, 1)                        \
  X("action_sleep", F_ActionSleep, 2)                               \
  X("action_set_caption", F_ActionSetCaption, 6)                    \
  X("action_set_cursor", F_ActionSetCursor, 2)                      \
  X("action_fullscreen", F_ActionFullscreen, 1)                     \
  X("action_webpage", F_ActionWebpage, 1)                           \
  X("action_snapshot", F_ActionSnapshot, 1)                         \
  X("action_show_info", F_ActionShowInfo, 0)                        \
  X("action_show_video", F_ActionShowVideo, 3)                      \
  X("action_message", F_ActionMessage, 1)                           \
  X("action_execute_script", F_ActionExecuteScript, 6)              \
  X("action_if", F_ActionIf, 1)                                     \
  X("action_if_empty", F_ActionIfEmpty, 3)                          \
  X("action_if_collision", F_ActionIfCollision, 3)                  \
  X("action_if_object", F_ActionIfObject, 3)                        \
  X("action_if_number", F_ActionIfNumber, 3)                        \
  X("action_if_dice", F_ActionIfDice, 1)                            \
  X("action_if_question", F_ActionIfQuestion, 1)                    \
  X("action_if_mouse", F_ActionIfMouse, 1)                          \
  X("action_if_aligned", F_ActionIfAligned, 2)                      \
  X("action_if_variable", F_ActionIfVariable, 3)                    \
  X("action_if_score", F_ActionIfScore, 2)                          \
  X("action_if_life", F_ActionIfLife, 2)                            \
  X("action_if_health", F_ActionIfHealth, 2)                        \
  X("action_if_sound", F_ActionIfSound, 1)                          \
  X("action_set_score", F_ActionSetScore, 1)                        \
  X("action_draw_score", F_ActionDrawScore, 3)                      \
  X("action_set_life", F_ActionSetLife, 1)                          \
  X("action_draw_life", F_ActionDrawLife, 3)                        \
  X("action_draw_life_images", F_ActionDrawLifeImages, 3)           \
  X("action_set_health", F_ActionSetHealth, 1)                      \
  X("action_draw_health", F_ActionDrawHealth, 6)                    \
  X("action_highscore_show", F_ActionHighscoreShow, 11)             \
  X("action_highscore_clear", F_ActionHighscoreClear, 0)            \
  X("action_color", F_ActionColor, 1)                               \
  X("action_colour", F_ActionColor, 1)                              \
  X("action_font", F_ActionFont, 2)                                 \
  X("action_draw_sprite", F_ActionDrawSprite, 4)                    \
  X("action_draw_background", F_ActionDrawBackground, 4)            \
  X("action_draw_text", F_ActionDrawText, 3)                        \
  X("action_draw_text_transformed", F_ActionDrawTextTransformed, 6) \
  X("action_draw_variable", F_ActionDrawVariable, 3)                \
  X("action_draw_rectangle", F_ActionDrawRectangle, 5)              \
  X("action_draw_ellipse", F_ActionDrawEllipse, 5)                  \
  X("action_draw_gradient_hor", F_ActionDrawGradientHor, 6)         \
  X("action_draw_gradient_vert", F_ActionDrawGradientVert, 6)       \
  X("action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6) \
  X("action_draw_line", F_ActionDrawLine, 4)                        \
  X("action_draw_arrow", F_ActionDrawArrow, 5)                      \
  X("action_effect", F_ActionEffect, 6)                             \
  X("action_sound", F_ActionSound, 2)                               \
  X("action_end_sound", F_ActionEndSound, 1)                        \
  X("action_replace_sound", F_ActionReplaceSound, 2)                \
  X("action_cd_play", F_ActionCdPlay, 2)                            \
  X("action_cd_stop", F_ActionCd<kCdStop>, 0)                       \
  X("action_cd_pause", F_ActionCd<kCdPause>, 0)                     \
  X("action_cd_resume", F_ActionCd<kCdResume>, 0)                   \
  X("action_cd_present", F_ActionCd<kCdPresent>, 0)                 \
  X("action_cd_playing", F_ActionCd<kCdPlaying>, 0)                 \
  X("action_replace_sprite", F_ActionReplaceSprite, 3)              \
  X("action_replace_background", F_ActionReplaceBackground, 2)      \
  X("action_partsyst_create", F_ActionPartsystCreate, 1)            \
  X("action_partsyst_destroy", F_ActionPartsystDestroy, 0)          \
  X("action_partsyst_clear", F_ActionPartsystClear, 0)              \
  X("action_parttype_create", F_ActionParttypeCreate, 6)            \
  X("action_parttype_create_old", F_ActionParttypeCreateOld, 6)     \
  X("action_parttype_color", F_ActionParttypeColor, 6)              \
  X("action_parttype_colour", F_ActionParttypeColor, 6)             \
  X("action_parttype_life", F_ActionParttypeLife, 3)                \
  X("action_parttype_speed", F_ActionParttypeSpeed, 6)              \
  X("action_parttype_gravity", F_ActionParttypeGravity, 3)          \
  X("action_parttype_secondary", F_ActionParttypeSecondary, 5)      \
  X("action_partemit_create", F_ActionPartemitCreate, 6)            \
  X("action_partemit_destroy", F_ActionPartemitDestroy, 1)          \
  X("action_partemit_burst", F_ActionPartemitEmit<false>, 3)        \
  X("action_partemit_stream", F_ActionPartemitEmit<true>, 3)        \
  X("action_path_old", F_ActionNothing, 3)                          \
  X("action_draw_font", F_ActionNothing, 1)                         \
  X("action_draw_font_old", F_ActionNothing, 6)                     \
  X("action_fill_color", F_ActionNothing, 1)                        \
  X("action_fill_colour", F_ActionNothing, 1)                       \
  X("action_line_color", F_ActionNothing, 1)                        \
  X("action_line_colour", F_ActionNothing, 1)                       \
  X("action_highscore", F_ActionNothing, 0)                         \
  X("action_set_relative", F_ActionSetRelative, 1)

void InitActionFunctions() {
  // Forgets the system and the slots before any action is registered, so the first particle action
  // starts from nothing.
  g_actions.system = -1;
  ResetParticleSlots();
// Turns each row of the list into one registration. Names that share a handler, such as the color
// and colour spellings, are separate rows.
#define REGISTER(name, handler, count) Code_Function_Add(name, handler, count);
  ACTION_FUNCTIONS(REGISTER)
#undef REGISTER
}

bool Action_IsRelative() { return ArgumentRelativeFlag_Get(); }
