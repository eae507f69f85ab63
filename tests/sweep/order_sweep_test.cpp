// The order finder: a built-in whose argument, or an element of one, throws
// has changed nothing. Every registered built-in is called, at each
// argument position, with a struct whose valueOf and toString throw "boom",
// as a script's throw statement throws, to a try in the script that made
// the call (order_try, below): the struct itself, an array of 16 numbers
// holding it at 14, an array of 4 holding it at 2, and a struct whose
// members are it; then once with the struct stored where built-ins read
// values (the cells, entries and map values of the data structures at the
// base index: hostile_world.h), and once with numbers stored there and the
// struct last (a reader that writes as it converts has written the numbers
// before it throws).
//
// A reader that converts as it goes throws wherever the struct is first,
// middle or last; one that writes as it goes has written what came before.
// So the struct goes in every place in turn: where an array of 2, 3, 4 or
// 16 elements, each the struct, makes a built-in throw at a position (one
// call, not compared), the struct goes in each element of such an array (of
// 16: the first, the middle and the last) among numbers; where the struct
// stored in every place makes it throw, it goes in each place of the data
// structures at the base in turn, among numbers each its own: each cell of
// the grid (4 x 4), each entry of the list (4), the stack, the queue and
// the priority queue (3). A grid built-in is then given a region that starts
// at neither edge, 1..3 x 1..3 (by its name: a disk about (2, 2) covering
// those cells, a grid region from there onto 0..2 x 0..2), so that the
// struct stands at the start, inside and at the end of its walk. The map
// at the base is taken alone: where the struct in its every value throws,
// the struct goes under each of its keys in turn, the other values numbers
// each its own; where the struct as one more key throws, it stands first,
// where its hash puts it and last in the map's walk.
//
// The struct's valueOf and toString are script code (order_value_of,
// order_to_string) that stores new texts into each of its parameters and
// a local before it throws or answers, so that a run's hand-back of its
// arguments is part of each conversion. (The runner calls both with no
// arguments: each run counts as given one only when a parameter is not
// undefined, and the shard's line says how many were.)
//
// Where the struct threw during the call, the
// world's fields (world_fields.h: what every reader of the built-in's
// family answers, the data structures' contents, the instances' and the
// game's variables, the resources counted) must be what they were when the
// call began: a built-in that wrote before its last conversion, or a reader
// that went on with a stand-in for the value that threw, keeps a change
// although its call failed.
//
// Each call is made three times where the first threw: with the base index
// in every other argument (and array element); with values apart: the base
// index first, the base and three quarters second (an index read from it is
// the base again), the base and two and a half after (a second index, a
// coordinate in a grid, a view of a room); and with the arguments before
// the struct's swapped: the other base's index where the value is a base,
// else 0 (a flag or a number first, read and stored before the struct's
// argument is read, finds its own value there after the first calls): a
// field a setter stores differs from what it held in one of the three.
//
// The shards take whole families, so that each finds the readers of its
// own families (world_fields.h), the largest first, each to the shard with
// the least weight so far (ShardBuiltins). Where the fields differ after a call, the
// family's readers are checked in the world as it is then: one whose call
// wrote (it found what it writes already there when the readers were
// found) is dropped and the built-in's calls are made again. The ordinary
// run takes every position (three of a built-in of any count, called with
// three arguments and with the struct's the last) and every
// form at one base (0 or 1, chosen by the built-in's name and the
// position); CORVANTIS_SWEEP_FULL=1 takes both bases and six positions of
// a built-in of any count. CORVANTIS_SWEEP_FAMILY=NAME calls only the
// built-ins of that family (in its shard).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "host/quit_signals.h"
#include "support/test_paths.h"
#include "sweep/hostile_world.h"
#include "sweep/native_members.h"
#include "sweep/sequence_objects.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"
#include "sweep/world_fields.h"
#include "value/builtin_args.h"
#include "value/js_function.h"
#include "value/script_exception.h"
#include "vm/vm_exec.h"

namespace {

using namespace sweep;

// Each shard is a ctest entry of its own (a process): 32 keep each within
// about 40 s of processor time on a quiet machine.
constexpr int kShards = 32;

// The script the calls are made in: order_try(f) calls the function value f
// inside a try whose catch answers the thrown value. (Its run at start-up,
// with no instance yet, does nothing.)
constexpr char kOrderScripts[] = R"(
code order_try args 1
  push.v $instance_count$ imm=-1
  conv.v.b
  bf order_try_at_start
  push.i &order_try_caught
  conv.i.v
  push.i -1
  conv.i.v
  call.i @@try_hook@@ imm=2
  popz.v
  push.v $argument0$ imm=-15
  push.v $argument0$ imm=-15
  call.v imm=0
  popz.v
  call.i @@try_unhook@@ imm=0
  popz.v
  push.d 0
  conv.d.v
  ret.v
order_try_caught:
  call.i @@try_unhook@@ imm=0
  popz.v
  call.i @@finish_catch@@ imm=0
  popz.v
  ret.v
order_try_at_start:
  exit
end
script order_try order_try
)";

// The struct's valueOf and toString are script code, as a game's are: each
// stores new texts (counted) into both of its parameters and into a local,
// and then asks the finder's routine for its answer or its throw (a global
// function value: order_value_of's __order_value, order_to_string's
// __order_text), handing on the two arguments as it was given them (a
// parameter the caller gave nothing is undefined). A run that
// ends hands back into its caller's block what it stored where the caller
// gave an argument, and releases the rest, by a throw too.
std::string OrderMethodScript(const std::string& name, const std::string& routine) {
  auto text = [](const std::string& a, const std::string& b) {
    return "  push.s \"" + a + "\"\n  conv.s.v\n  push.s \"" + b + "\"\n  conv.s.v\n  add.v.v\n";
  };
  return "code " + name + " args 2 locals kept\n"
         "  push.v $instance_count$ imm=-1\n  conv.v.b\n  bf at_start\n"
         "  push.v $argument1$ imm=-15\n  push.v $argument0$ imm=-15\n" +
         text("p", "0") + "  pop.v.v $argument0$ imm=-1\n" + text("p", "1") + "  pop.v.v $argument1$ imm=-1\n" +
         text("k", "x") + "  pop.v.v $kept$ imm=-7\n"
         "  push.v $" + routine + "$ imm=-5\n  push.v $" + routine + "$ imm=-5\n  call.v imm=2\n  ret.v\n"
         "at_start:\n  exit\nend\n"
         "script " + name + " " + name + "\n";
}
std::string OrderScripts() {
  return kOrderScripts + OrderMethodScript("order_value_of", "__order_value") +
         OrderMethodScript("order_to_string", "__order_text");
}

// The call being made: the built-in, its arguments (counted, released after
// the call), the instance it runs on; while it runs the struct throws.
struct OrderCall {
  const BuiltinFunctionEntry* entry = nullptr;
  std::vector<RValue> args;
  KXObjectBase* self = nullptr;
  bool armed = false;
  int64_t throws = 0;  // in this call
  double value = 0;    // what the struct answers while not armed
  // The struct's methods: how often they ran, and how often the runner
  // gave one an argument (a parameter not undefined).
  int64_t methodRuns = 0;
  int64_t methodRunsGiven = 0;
};
OrderCall g_order;

double g_orderTry = -1;  // order_try's id
RValue g_orderFunction;  // the function value order_try calls
RValue g_throwing;       // the struct
RValue g_valueRoutine, g_textRoutine;  // what its methods ask
HostileWorld* g_world = nullptr;

// The struct's valueOf and toString: while the call runs, "boom" thrown to
// order_try's try; a conversion made while it is on its way runs nothing, as
// a script run started then does. Else the value the arguments hold.
void Throw() {
  ++g_order.throws;
  if (g_ScriptException.resuming) return;
  RValue boom = StoredText("boom");
  JS_Throw(&boom);
  RValue_Free(&boom);
}
// (Each is given the parameters of the method that calls it, as the
// method's caller gave them.)
void CountMethodRun(int argc, const RValue* args) {
  ++g_order.methodRuns;
  for (int i = 0; i < argc; ++i)
    if (args[i].Kind() != KIND_UNDEFINED) {
      ++g_order.methodRunsGiven;
      break;
    }
}
void OrderValueOf(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  CountMethodRun(argc, args);
  if (g_order.armed) return Throw();
  Builtin_SetReal(result, g_order.value);
}
void OrderToString(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  CountMethodRun(argc, args);
  if (g_order.armed) return Throw();
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", g_order.value);
  Builtin_SetValue(result, StoredText(text));
}

// The function order_try calls: the built-in, called as the interpreter
// calls it (its name and entry set), with the struct armed. A script error
// it raises passes on to the try.
void OrderCallRoutine(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  OrderCall& c = g_order;
  struct Scope {
    const char* name = g_ArgReaders.currentBuiltinName;
    const void* builtin = g_VM.currentBuiltin;
    Scope() {
      g_ArgReaders.currentBuiltinName = g_order.entry->name;
      g_VM.currentBuiltin = g_order.entry;
      g_order.armed = true;
    }
    ~Scope() {
      g_order.armed = false;
      g_ArgReaders.currentBuiltinName = name;
      g_VM.currentBuiltin = builtin;
    }
  } scope;
  RValue result = RValue_Real(0);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&result};
  WriteTargetScope target(nullptr);
  Builtin_Call(c.entry->handler, c.entry->argCount, &result, c.self, c.self, int(c.args.size()), c.args.data());
}

class OrderSweep : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    g_world = HostileWorld_StartSuite(OrderScripts());
    if (!g_world) return;
    const auto ids = ScriptIds({"order_try", "order_value_of", "order_to_string"});
    g_orderTry = ids.count("order_try") ? ids.at("order_try") : -1;
    g_orderFunction = ObjectValue(JS_CreateBuiltinFunction(OrderCallRoutine, 0, false));
    Root("__order_call", &g_orderFunction);
    g_valueRoutine = ObjectValue(JS_CreateBuiltinFunction(OrderValueOf, 1, false));
    Root("__order_value", &g_valueRoutine);
    g_textRoutine = ObjectValue(JS_CreateBuiltinFunction(OrderToString, 1, false));
    Root("__order_text", &g_textRoutine);
    if (!ids.count("order_value_of") || !ids.count("order_to_string")) return;
    JS_ConstructPlainObject(&g_throwing, nullptr, nullptr, 0, nullptr);
    for (const auto& [member, script] : {std::pair{"valueOf", "order_value_of"}, {"toString", "order_to_string"}}) {
      RValue method = Made("method", {RValue_OfKind(KIND_UNDEFINED), RValue_Real(ids.at(script))});
      if (method.Kind() == KIND_OBJECT && method.pObj)
        g_throwing.pObj->AddObject(member, method.pObj, FLAG_CONFIGURABLE | FLAG_WRITABLE);
      RValue_Free(&method);
    }
    Root("__order_struct", &g_throwing);
  }
  static void TearDownTestSuite() {
    g_order = OrderCall{};
    RValue_Free(&g_throwing);
    g_orderFunction = RValue();
    g_valueRoutine = RValue();
    g_textRoutine = RValue();
    HostileWorld_StopSuite(g_world);
  }
};

// The positions a built-in is called at: three (six) of one of any count,
// one of one registered without arguments (some read one they are given:
// matrix_stack_push its matrix).
int Positions(int argCount, bool full) {
  if (argCount < 0) return full ? 6 : 3;
  if (argCount == 0) return 1;
  return std::min(argCount, 16);
}

// The built-ins of a shard's families that the finder calls, with their
// counts. Whole families go to the shards, the largest first, each to the
// shard with the least weight so far (ties to the lower shard), so the
// shards take about as long and each finds the readers of its own families:
// a built-in weighs its positions and a call more, and as much as four
// calls for finding whether it is a reader (a snapshot of the world among
// the others, at each base).
constexpr int64_t kFindingWeight = 4;
std::vector<std::pair<std::string, int>> ShardBuiltins(int shard) {
  std::map<std::string, int64_t> weight;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[i];
    if (!SkipReason(e.name)) weight[FamilyOf(e.name)] += 1 + Positions(e.argCount, false) + kFindingWeight;
  }
  std::vector<std::pair<int64_t, std::string>> families;
  for (const auto& [family, w] : weight) families.push_back({-w, family});
  std::sort(families.begin(), families.end());
  std::map<std::string, int> shardOf;
  std::vector<int64_t> load(kShards, 0);
  for (const auto& [w, family] : families) {
    const int lightest = int(std::min_element(load.begin(), load.end()) - load.begin());
    shardOf[family] = lightest;
    load[size_t(lightest)] -= w;
  }
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[i];
    if (SkipReason(e.name) || shardOf[FamilyOf(e.name)] != shard) continue;
    if (const char* only = std::getenv("CORVANTIS_SWEEP_FAMILY"); only && *only && FamilyOf(e.name) != only) continue;
    out.push_back({e.name, e.argCount});
  }
  return out;
}

// Where the struct is: the argument, an element of an array argument, a
// member of a struct argument; stored in the data structures at the base;
// one element of a short array (FORM_ARRAY_AT), one place of each of the
// data structures at the base (FORM_STORED_AT).
enum Form {
  FORM_WHOLE,
  FORM_ARRAY16,
  FORM_ARRAY4,
  FORM_MEMBERS,
  FORM_COUNT,
  FORM_STORED = FORM_COUNT,
  FORM_STORED_LAST,
  FORM_ARRAY_AT,
  FORM_STORED_AT,
  FORM_MAP_VALUES,
  FORM_MAP_KEY,
  FORM_MAP_VALUE_AT,
  FORM_MAP_KEY_AT,
  FORM_ALL
};
const char* const kFormNames[] = {"the struct", "a 16-element array holding it at 14",
                                  "a 4-element array holding it at 2", "a struct whose members are it",
                                  "the struct stored in the data structures",
                                  "the struct stored last, after numbers, in the data structures",
                                  "an array holding it at one element", "the struct stored at one place",
                                  "the struct every value of the map", "the struct one key of the map",
                                  "the struct the map's value at one key", "the struct the map's key at one place"};

// A form with its place: the array's length and the element holding the
// struct (FORM_ARRAY_AT), the place in the data structures (FORM_STORED_AT).
struct Shape {
  Form form;
  int length = 0;
  int at = -1;
  std::string Name() const {
    if (form == FORM_ARRAY_AT)
      return "a " + std::to_string(length) + "-element array holding it at " + std::to_string(at);
    if (form == FORM_STORED_AT)
      return "the struct stored at place " + std::to_string(at) + " (grid cell " + std::to_string(at % 4) + "," +
             std::to_string(at / 4) + ")";
    if (form == FORM_MAP_VALUE_AT) return "the struct the map's value under key " + std::to_string(at);
    if (form == FORM_MAP_KEY_AT)
      return std::string("the struct a key of the map, ") +
             (at == 0 ? "first" : at == 1 ? "where it falls" : "last") + " in its walk";
    return kFormNames[form];
  }
};

// The arrays whose elements a built-in may read one by one: a pair, a
// triple, four (a colour, a rectangle) and sixteen (a matrix). Where an
// array of one of these lengths whose every element is the struct makes it
// throw, the struct goes in each element of it in turn (of sixteen: the
// first, the middle and the last, beside 14 above).
constexpr int kArrayLengths[] = {2, 3, 4, 16};
std::vector<int> ArrayPlaces(int length) {
  if (length > 4) return {0, length / 2 - 1, length - 1};
  std::vector<int> places;
  for (int i = 0; i < length; ++i)
    if (!(length == 4 && i == 2)) places.push_back(i);
  return places;
}

// The places of the data structures the struct is stored at in turn: every
// cell of the grid at the base, made 4 x 4 (cell at % 4, at / 4), and the
// entry `at` of its list (of 4) and of its stack, queue and priority queue
// (of 3, in the order they were added) where it has one.
constexpr int kStoredPlaces = 16;
constexpr int kGridSide = 4, kListEntries = 4, kQueueEntries = 3;

// The number stored at place `i`: each its own, none 1 (a product or a sum
// written shows), and out of order (a sort moves them).
double PlaceNumber(int i) { return 3 + double(i * 11 % 16) / 8.0; }

// Numbers in every place of the data structures at `base` that a built-in
// reads a value from, and the struct at place `at` of each of them (see
// above).
void StoreAt(int base, int at, const RValue& hostile) {
  StoreHostile(base, RValue_Real(2.5));
  auto put = [](const char* name, std::vector<RValue> args) { g_game->Call(name, args, nullptr); };
  auto value = [&](int i) { return i == at ? StoredCopy(hostile) : RValue_Real(PlaceNumber(i)); };
  const double b = base;
  B("ds_grid_resize", {b, kGridSide, kGridSide});
  for (int i = 0; i < kGridSide * kGridSide; ++i)
    put("ds_grid_set", {RValue_Real(b), RValue_Real(i % kGridSide), RValue_Real(i / kGridSide), value(i)});
  B("ds_list_clear", {b});
  for (int i = 0; i < kListEntries; ++i) put("ds_list_add", {RValue_Real(b), value(i)});
  for (const char* name : {"ds_stack", "ds_queue", "ds_priority"}) {
    B((std::string(name) + "_clear").c_str(), {b});
    for (int i = 0; i < kQueueEntries; ++i) {
      if (std::string(name) == "ds_priority") put("ds_priority_add", {RValue_Real(b), value(i), RValue_Real(i + 1)});
      else put(std::string(name) == "ds_stack" ? "ds_stack_push" : "ds_queue_enqueue", {RValue_Real(b), value(i)});
    }
  }
}

// The map at the base: its keys (those built-ins read values under, and 1),
// each entry's number its own (none 1, out of order).
constexpr int kMapKeys = int(std::size(kStoredKeys)) + 1;
RValue MapKey(int i) { return i < kMapKeys - 1 ? StoredText(kStoredKeys[i]) : RValue_Real(1); }
double MapNumber(int i) { return 3 + double(i * 11 % kMapKeys) / 8.0; }

// Numbers in every place of the data structures at `base` (StoreHostile)
// and the map's entries each its own number but, by the form: the struct
// under every key (FORM_MAP_VALUES) or under key `at` (FORM_MAP_VALUE_AT);
// the struct one more key (FORM_MAP_KEY); the struct one more key standing
// first (at 0), where its hash puts it (1) or last (2) in the map's walk,
// the keys walked before or after it taken out (FORM_MAP_KEY_AT; the walk
// goes by the keys' hashes, not the order they were added in).
void StoreMap(int base, Form form, int at, const RValue& hostile) {
  StoreHostile(base, RValue_Real(2.5));
  auto put = [](const char* name, std::vector<RValue> args) { g_game->Call(name, args, nullptr); };
  const double b = base;
  B("ds_map_clear", {b});
  for (int i = 0; i < kMapKeys; ++i) {
    const bool here = form == FORM_MAP_VALUES || (form == FORM_MAP_VALUE_AT && i == at);
    put("ds_map_set", {RValue_Real(b), MapKey(i), here ? StoredCopy(hostile) : RValue_Real(MapNumber(i))});
  }
  if (form != FORM_MAP_KEY && form != FORM_MAP_KEY_AT) return;
  put("ds_map_set", {RValue_Real(b), StoredCopy(hostile), RValue_Real(MapNumber(kMapKeys))});
  if (form == FORM_MAP_KEY || at == 1) return;
  // The keys in walk order, then those on the struct's wrong side taken out.
  std::vector<RValue> walk;
  RValue key = Made("ds_map_find_first", {RValue_Real(b)});
  while (key.Kind() != KIND_UNDEFINED && walk.size() <= size_t(kMapKeys)) {
    walk.push_back(key);
    key = Made("ds_map_find_next", {RValue_Real(b), StoredCopy(walk.back())});
  }
  RValue_Free(&key);
  size_t self = 0;
  while (self < walk.size() && !(walk[self].Kind() == KIND_OBJECT && walk[self].pObj == hostile.pObj)) ++self;
  for (size_t i = 0; i < walk.size(); ++i) {
    if (self < walk.size() && (at == 0 ? i < self : i > self)) put("ds_map_delete", {RValue_Real(b), walk[i]});
    else RValue_Free(&walk[i]);
  }
}

// The arguments a grid built-in is given with the struct at one place (by
// its name): the grid at `base` and the region 1..3 x 1..3 of its cells,
// which starts at neither edge; a disk about (2, 2) of radius 1.5 covers the
// same cells, and a grid region takes them from the grid itself onto
// 0..2 x 0..2. A value after them is 2.5. Empty for the other built-ins,
// which are given the base index as everywhere else.
std::vector<double> RegionLayout(const std::string& name, int width, double base) {
  if (name.rfind("ds_grid_", 0) != 0 || width < 2) return {};
  std::vector<double> v;
  if (name.find("grid_region") != std::string::npos) v = {base, base, 1, 1, 3, 3, 0, 0};
  else if (name.find("disk") != std::string::npos) v = {base, 2, 2, 1.5};
  else v = {base, 1, 1, 3, 3};
  v.resize(size_t(width), 2.5);
  return v;
}

// Numbers in every place of the data structures at `base` that a built-in
// reads a value from, then the struct last: the grid's last cell, one more
// list, stack, queue and priority entry, and the map's values under a few
// of the keys (a reader that writes as it converts has written the values
// before it).
void StoreLast(int base, const RValue& hostile) {
  StoreHostile(base, RValue_Real(2.5));
  auto put = [](const char* name, std::vector<RValue> args) { g_game->Call(name, args, nullptr); };
  const double b = base;
  const double width = B("ds_grid_width", {b}), height = B("ds_grid_height", {b});
  if (width >= 1 && height >= 1)
    put("ds_grid_set", {RValue_Real(b), RValue_Real(std::min(width, 8.0) - 1), RValue_Real(std::min(height, 8.0) - 1),
                        StoredCopy(hostile)});
  put("ds_list_add", {RValue_Real(b), StoredCopy(hostile)});
  for (const char* key : {"y", "zwriteenable", "magfilter0"})
    put("ds_map_set", {RValue_Real(b), StoredText(key), StoredCopy(hostile)});
  put("ds_stack_push", {RValue_Real(b), StoredCopy(hostile)});
  put("ds_queue_enqueue", {RValue_Real(b), StoredCopy(hostile)});
  put("ds_priority_add", {RValue_Real(b), StoredCopy(hostile), RValue_Real(1)});
}

// How the other arguments of a call differ from the base (see the head of
// the file).
enum Variant { VARIANT_BASE, VARIANT_APART, VARIANT_SWAPPED, VARIANT_COUNT };
const char* const kVariantNames[] = {"", " (values apart)", " (values before it swapped)"};

// The arguments of a call: `width` values of `v` (varied as `variant`
// says), the shape at `position`.
std::vector<RValue> Arguments(int width, int position, const Shape& shape, Variant variant, double v, bool shifted) {
  std::vector<RValue> args;
  for (int i = 0; i < width; ++i) {
    double value = v + (variant == VARIANT_APART && shifted ? (i == 0 ? 0 : i == 1 ? 0.75 : 2.5) : 0);
    if (variant == VARIANT_SWAPPED && i < position) value = shifted ? 1 - v : 0;
    if (i != position) {
      args.push_back(RValue_Real(value));
      continue;
    }
    switch (shape.form) {
      case FORM_WHOLE: args.push_back(StoredCopy(g_throwing)); break;
      case FORM_ARRAY16: args.push_back(ArrayHolding(g_throwing, 16, 14, value)); break;
      case FORM_ARRAY4: args.push_back(ArrayHolding(g_throwing, 4, 2, value)); break;
      case FORM_ARRAY_AT: {
        RValue a = ArrayHolding(g_throwing, shape.length, shape.at, value);
        // (values apart: each element its own, none the base, so that one
        // stored before the struct is read differs from what an earlier
        // call stored)
        if (variant == VARIANT_APART && a.pArray)
          for (int j = 0; j < a.pArray->Length(); ++j)
            if (j != shape.at) a.pArray->m_pArray[j] = RValue_Real(value + 2 + j);
        args.push_back(a);
        break;
      }
      default: args.push_back(StructHolding(g_throwing)); break;
    }
  }
  return args;
}

// Calls the built-in inside order_try's try; the throws the struct made.
int64_t CallInTry(const BuiltinFunctionEntry& e, std::vector<RValue> args, KXObjectBase* self,
                  std::vector<std::string>* found, const std::string& call) {
  g_order.entry = &e;
  g_order.args = std::move(args);
  g_order.self = self;
  g_order.throws = 0;
  std::vector<RValue> run = {RValue_Real(g_orderTry), StoredCopy(g_orderFunction)};
  g_game->Call("script_execute", run, nullptr);
  for (RValue& v : g_order.args) RValue_Free(&v);
  g_order.args.clear();
  if (g_ScriptException.resuming) {
    found->push_back(call + ": the throw did not reach its try");
    g_ScriptException.resuming = false;
  }
  return g_order.throws;
}

TEST_P(OrderSweep, ABuiltinWhoseArgumentThrowsChangesNothing) {
  ASSERT_NE(g_game, nullptr);
  ASSERT_NE(g_world, nullptr);
  ASSERT_GE(g_orderTry, 0) << "order_try is not in the game";
  ASSERT_EQ(g_throwing.Kind(), KIND_OBJECT) << "the struct's methods are not in the game";
  const int shard = GetParam();
  const bool full = SweepFull();
  const bool trace = std::getenv("CORVANTIS_SWEEP_TRACE") != nullptr;
  Watchdog watchdog;
  watchdog.Start();
  WorldFields fields(g_world);
  int64_t calls = 0, threw = 0, snapshots = 0, remade = 0, probes = 0;
  double finding = 0;  // seconds spent finding the readers
  int64_t threwIn[FORM_ALL] = {};
  std::vector<std::string> found;
  const auto began = std::chrono::steady_clock::now();
  double selfId = g_game->NewSelfId();
  fields.Calibrate(g_game->Self(&selfId));
  auto take = [&](int base, const std::string& family) {
    ++snapshots;
    return fields.Take(base, family, g_game->Self(&selfId));
  };
  const std::vector<std::pair<std::string, int>> builtins = ShardBuiltins(shard);
  // The struct throws to the try: the finder's own check, as a shard's
  // families may hold only built-ins that read no argument (the stubs of
  // other platforms).
  {
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("abs", &id) && id >= 0 && id < g_BuiltinFunctions.count);
    std::vector<std::string> none;
    std::vector<RValue> args;
    args.push_back(StoredCopy(g_throwing));
    EXPECT_GT(CallInTry(g_BuiltinFunctions.entries[id], std::move(args), g_game->Self(&selfId), &none, "abs"), 0);
    EXPECT_TRUE(none.empty()) << none.front();
    SettleCall();
  }
  // The readers of the shard's families, found first (which changes the
  // world).
  {
    std::vector<std::string> families;
    for (const auto& [name, argCount] : builtins)
      if (std::find(families.begin(), families.end(), FamilyOf(name)) == families.end()) families.push_back(FamilyOf(name));
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& family : families) {
      watchdog.Enter("finding the readers of " + family);
      const auto at = std::chrono::steady_clock::now();
      fields.FindReaders(family, &selfId);
      if (trace)
        std::printf("order finder: the readers of %s found in %.1f s\n", family.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count());
    }
    watchdog.Enter("finding the readers that read a clock");
    fields.DropClocks(families, &selfId);
    finding = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::getenv("CORVANTIS_SWEEP_TRACE"))
      for (const std::string& family : families)
        for (int base : {0, 1}) {
          std::string names;
          for (int r : fields.Readers(family, base)) names += std::string(" ") + g_BuiltinFunctions.entries[r].name;
          std::printf("order finder: the readers of %s at base %d:%s\n", family.c_str(), base, names.c_str());
        }
  }
  // A built-in's calls, every form at every position; false when they are
  // void (a reader of the family wrote: they are made again without it).
  auto run = [&](const std::string& name, int argCount, std::vector<std::string>* findings) {
    int id = -1;
    if (!Code_Function_Find(name.c_str(), &id) || id < 0 || id >= g_BuiltinFunctions.count) return true;
    const BuiltinFunctionEntry entry = g_BuiltinFunctions.entries[id];
    const std::string family = FamilyOf(name);
    // The fields as the last snapshot found them, at each base; taken again
    // when something may have changed since (a call where the struct did
    // not throw, a resource made again, a new instance).
    Fields known[2];
    bool valid[2] = {false, false};
    const int positions = Positions(argCount, full);
    const int width = argCount <= 0 ? positions : argCount;
    // The calls of one shape at position p (the stored forms for
    // p == positions) with w arguments: the throws of the first call at a
    // base, -1 when the calls are void.
    auto call = [&](const Shape& shape, int p, int w) -> int64_t {
      const bool stored = p == positions;
      const Form form = shape.form;
      const bool placed = form == FORM_STORED_AT;
      const std::vector<double> layout = placed ? RegionLayout(name, w, 0) : std::vector<double>();
      const int chosen = int(SweepHash(name + std::to_string(p)) % 2);
      int64_t threwFirst = 0;
      for (const int base : {chosen, 1 - chosen}) {
        if (base != chosen && !full) continue;
        int64_t thrown = 0, thrownFirst = 0;
        for (int variant = 0; variant < VARIANT_COUNT; ++variant) {
          // (where the first made the struct throw nowhere, the others
          // make it throw nowhere either)
          if (variant > VARIANT_BASE && thrownFirst == 0) break;
          // (no argument comes before the struct's; a region's arguments
          // are its own)
          if (variant == VARIANT_SWAPPED && (stored || p == 0)) break;
          if (variant > VARIANT_BASE && !layout.empty()) break;
          const double selfBefore = selfId;
          const bool made = !valid[base] && g_world->Restore(base) > 0;
          g_order.value = g_world->BaseFor(name, base);
          SettleCall();
          (void)g_game->Self(&selfId);
          if (made || selfId != selfBefore) valid[0] = valid[1] = false;
          if (stored) {
            if (form == FORM_STORED) StoreHostile(base, g_throwing);
            else if (form == FORM_STORED_LAST) StoreLast(base, g_throwing);
            else if (form == FORM_STORED_AT) StoreAt(base, shape.at, g_throwing);
            else StoreMap(base, form, shape.at, g_throwing);
            valid[0] = valid[1] = false;
          }
          if (!valid[base]) {
            ++snapshots;
            known[base] = fields.TakeSteady(base, family, &selfId);
          }
          const bool otherValid = valid[1 - base];
          valid[0] = valid[1] = false;
          const std::string what = name + (stored ? std::string("") : " position " + std::to_string(p + 1)) +
                                   (w != width ? " of " + std::to_string(w) : std::string()) + ", " + shape.Name() +
                                   kVariantNames[variant] + " base " + std::to_string(base) +
                                   (layout.empty() ? "" : " (a region from 1,1)");
          watchdog.Enter(what);
          const bool shifted = g_order.value == base;  // (not a surface's or layer's id)
          std::vector<RValue> args;
          if (!layout.empty())
            for (double v : RegionLayout(name, w, base)) args.push_back(RValue_Real(v));
          else
            args = Arguments(w, stored ? -1 : p, shape, Variant(variant), g_order.value, shifted);
          thrown = CallInTry(entry, std::move(args), g_game->Self(&selfId), findings, what);
          if (variant == VARIANT_BASE) thrownFirst = thrown;
          SettleCall();
          ++calls;
          SweepEndOnSignal("order finder", shard, calls);
          if (thrown == 0) {
            if (stored) for (size_t k = 0; k < 6 && k < g_world->kinds.size(); ++k) g_world->kinds[k].destroy(base);
            continue;
          }
          ++threw;
          ++threwIn[form];
          if (trace && form >= FORM_ARRAY_AT) std::printf("order finder: threw: %s\n", what.c_str());
          Fields after = take(base, family);
          std::vector<std::string> changed = fields.Differences(known[base], after);
          if (!changed.empty()) {
            // A reader whose call writes in the world as it is now (it
            // found what it writes already there when the readers were
            // found) voids what was compared: the built-in's calls are
            // made again without it.
            if (fields.CheckReaders(family, base, &selfId)) return -1;
            // Fields that differ again with nothing done change on their own.
            for (const std::string& field : WorldFields::Changed(after, take(base, family))) fields.Forget(field);
            changed = fields.Differences(known[base], after);
          }
          for (const std::string& c : changed) findings->push_back(what + ": " + c);
          if (stored) {
            // The data structures holding the struct go; Restore makes
            // them again.
            for (size_t k = 0; k < 6 && k < g_world->kinds.size(); ++k) g_world->kinds[k].destroy(base);
            continue;
          }
          // Nothing changed: what was known at the other base still holds
          // (not after a call given the other base's index, which the
          // snapshot at this base does not see).
          valid[1 - base] = otherValid && changed.empty() && variant != VARIANT_SWAPPED;
          known[base] = std::move(after);
          valid[base] = true;
        }
        threwFirst += thrownFirst;
      }
      return threwFirst;
    };
    // Whether an array of `length` elements, each the struct, at position
    // p of w arguments makes the struct throw: one call, not compared (it
    // only says whether the array's elements are read one by one).
    auto reads = [&](int length, int p, int w) {
      const int base = int(SweepHash(name + std::to_string(p)) % 2);
      g_world->Restore(base);
      g_order.value = g_world->BaseFor(name, base);
      SettleCall();
      (void)g_game->Self(&selfId);
      valid[0] = valid[1] = false;
      std::vector<RValue> args;
      for (int i = 0; i < w; ++i)
        args.push_back(i == p ? ArrayHolding(g_throwing, length, -1, 0) : RValue_Real(g_order.value));
      const std::string what = name + " position " + std::to_string(p + 1) + ", a " + std::to_string(length) +
                               "-element array of the struct";
      watchdog.Enter(what);
      const int64_t thrown = CallInTry(entry, std::move(args), g_game->Self(&selfId), findings, what);
      SettleCall();
      ++probes;
      SweepEndOnSignal("order finder", shard, calls);
      return thrown > 0;
    };
    // Each position with each form, then the stored forms. A built-in of any
    // count is called with `width` arguments and again with the struct's
    // the last (one that takes two, or one array, reads none of three).
    // Where an array of the struct is read at a position, the struct goes
    // in each element of such arrays in turn; where the struct stored in
    // every place makes it throw, in each place in turn.
    for (int p = 0; p <= positions; ++p) {
      const bool stored = p == positions;
      const int widths[2] = {width, p + 1};
      const size_t widthCount = argCount < 0 && !stored && p + 1 < width ? 2 : 1;
      for (const int w : std::span<const int>(widths, widthCount)) {
        std::vector<Shape> shapes;
        if (stored) shapes = {{FORM_STORED}, {FORM_STORED_LAST}};
        else shapes = {{FORM_WHOLE}, {FORM_ARRAY16}, {FORM_ARRAY4}, {FORM_MEMBERS}};
        int64_t storedThrew = 0;
        for (const Shape& shape : shapes) {
          const int64_t t = call(shape, p, w);
          if (t < 0) return false;
          if (shape.form == FORM_STORED) storedThrew = t;
        }
        std::vector<Shape> placed;
        if (stored) {
          // The map alone: where the struct in its every value (where the
          // struct stored everywhere threw), or as one more key (the stored
          // forms hold it as no key), throws, it goes in each entry, or
          // each place of the walk, in turn.
          if (storedThrew > 0) {
            for (int at = 0; at < kStoredPlaces; ++at) placed.push_back({FORM_STORED_AT, 0, at});
            const int64_t t = call({FORM_MAP_VALUES}, p, w);
            if (t < 0) return false;
            if (t > 0)
              for (int at = 0; at < kMapKeys; ++at) placed.push_back({FORM_MAP_VALUE_AT, 0, at});
          }
          const int64_t t = call({FORM_MAP_KEY}, p, w);
          if (t < 0) return false;
          if (t > 0)
            for (int at = 0; at < 3; ++at) placed.push_back({FORM_MAP_KEY_AT, 0, at});
        } else {
          for (const int length : kArrayLengths)
            if (reads(length, p, w))
              for (int at : ArrayPlaces(length)) placed.push_back({FORM_ARRAY_AT, length, at});
        }
        for (const Shape& shape : placed)
          if (call(shape, p, w) < 0) return false;
      }
    }
    return true;
  };
  for (const auto& [name, argCount] : builtins) {
    std::vector<std::string> findings;
    for (int attempt = 0; attempt < 4; ++attempt) {
      findings.clear();
      if (run(name, argCount, &findings)) break;
      ++remade;
    }
    found.insert(found.end(), findings.begin(), findings.end());
  }
  std::vector<RValue> destroy = {RValue_Real(selfId)};
  g_game->Call("instance_destroy", destroy, nullptr);
  g_game->Settle();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("order finder shard %d/%d: %zu built-ins, %lld calls, %lld where the struct threw (whole %lld, "
              "16-element array %lld, 4-element array %lld, members %lld, stored %lld, stored last %lld, an array's one element "
              "%lld, one stored place %lld, the map's every value %lld, a key of the map %lld, the map's value at one key %lld, "
              "the map's key at one place %lld), %lld calls whether an array is read, %lld snapshots, "
              "the struct's methods run %lld times, %lld of them given an argument, "
              "%zu readers "
              "of %zu built-ins in their families (found in %.0f s), %lld built-ins called again without a reader that "
              "wrote, %zu fields left out, %zu found, %.0f s%s\n",
              shard, kShards, builtins.size(), static_cast<long long>(calls), static_cast<long long>(threw),
              static_cast<long long>(threwIn[FORM_WHOLE]), static_cast<long long>(threwIn[FORM_ARRAY16]),
              static_cast<long long>(threwIn[FORM_ARRAY4]), static_cast<long long>(threwIn[FORM_MEMBERS]),
              static_cast<long long>(threwIn[FORM_STORED]), static_cast<long long>(threwIn[FORM_STORED_LAST]),
              static_cast<long long>(threwIn[FORM_ARRAY_AT]), static_cast<long long>(threwIn[FORM_STORED_AT]),
              static_cast<long long>(threwIn[FORM_MAP_VALUES]), static_cast<long long>(threwIn[FORM_MAP_KEY]),
              static_cast<long long>(threwIn[FORM_MAP_VALUE_AT]), static_cast<long long>(threwIn[FORM_MAP_KEY_AT]),
              static_cast<long long>(probes), static_cast<long long>(snapshots),
              static_cast<long long>(g_order.methodRuns), static_cast<long long>(g_order.methodRunsGiven), fields.ReaderCount(),
              fields.CandidateCount(), finding, static_cast<long long>(remade), fields.ForgottenCount(), found.size(),
              seconds, full ? " (full)" : "");
  for (const std::string& d : found) ADD_FAILURE() << d;
}

INSTANTIATE_TEST_SUITE_P(Shard, OrderSweep, testing::Range(0, kShards));

}  // namespace
