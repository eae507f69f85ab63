// The property sweep: every member of every script-visible native object
// kind (sequences, tracks of each kind, keyframe stores, keyframes and keys
// of each kind, sequence instances, evaluation nodes, animation curves,
// channels and points) is written, through the interpreter's member store
// (`o.name = v` in a script added to the game, native_members.h) and
// through variable_struct_set, with values whose conversion is
// hostile: a struct whose valueOf and toString destroy the objects (the
// sequence, the curve, and the layer's sequence element, whose instance
// and evaluation nodes go with it), empty or grow the array the struct
// came from, or throw; as the value itself and as every element of an
// array of each length a member takes (1 to 4, 15 and 16). The members are
// those the objects carry (their Property cells), so a member added later
// is swept too (one no table of native_members.h names is a finding). So
// are the settable built-in variables of an instance and
// the global ones, from the table of built-in variables (written through a
// member store and variable_instance_set or variable_global_set; the
// struct's destroying conversion destroys the instance). Each write is made in a world made afresh; a frame runs
// after it and the written object's members are read back. A sanitizer
// report, a crash, a hang (the watchdog names the write) or a conversion
// counted as made while a native routine held what it read from
// (value/stored_conversion.h) is a finding.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/gc_reference_check.h"
#include "support/test_paths.h"
#include "sweep/hostile_world.h"
#include "sweep/native_members.h"
#include "sweep/sequence_objects.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/script_error.h"
#include "value/stored_conversion.h"
#include "value/variable_access.h"

namespace {

using namespace sweep;

// ---- the hostile struct -----------------------------------------------------------

enum Action { A_DESTROY, A_EMPTY, A_GROW, A_THROW, A_COUNT };
const char* const kActionNames[] = {"destroys the objects", "empties its array", "grows its array", "throws"};

struct Conversion {
  Action action = A_DESTROY;
  SequenceObjects* world = nullptr;
  double instance = -1;     // the game instance written, destroyed with the objects
  RValue* array = nullptr;  // the array the struct sits in, when it does
  int64_t count = 0;
};
Conversion g_conversion;

void Act();
void PropertyValueOf(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Act();
  Builtin_SetReal(result, 0.5);
}
void PropertyToString(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Act();
  RValue_Free(result);
  result->InitString("hostile");
  result->flags = 0;
}

void Act() {
  ++g_conversion.count;
  switch (g_conversion.action) {
    case A_DESTROY:
      if (g_conversion.world) g_conversion.world->Destroy();
      if (g_conversion.instance >= 0) Do("instance_destroy", {RValue_Real(g_conversion.instance)});
      break;
    case A_EMPTY:
    case A_GROW:
      if (g_conversion.array)
        Do("array_resize", {CopyOf(*g_conversion.array), RValue_Real(g_conversion.action == A_EMPTY ? 0 : 64)});
      break;
    case A_THROW:
      VM_Error("thrown by the struct's conversion");
      break;
    default: break;
  }
}

// ---- the members -----------------------------------------------------------------

// A member of the object at `object` in every world: its id and name.
struct Member {
  size_t object;
  int id;
  std::string what;
};

std::string MemberName(int id) {
  // (a member named as a built-in variable has that variable's id)
  const CBuiltinVariable* builtin = id >= 0 && id < 10000 ? Variable_BuiltIn_Record(id) : nullptr;
  const char* name = builtin                     ? builtin->name
                     : id >= VARIABLE_ID_SCRIPT ? Code_Variable_SlotName(id - VARIABLE_ID_SCRIPT)
                                                : Code_Variable_Name("", 0, id);
  return name ? name : std::to_string(id);
}

// The members of the kind's objects, read from their Property cells: one
// object for each member name and routine (objects of one kind sharing a
// routine are written through the same code).
std::vector<Member> MembersOf(const SequenceObjects& world, const char* kind) {
  std::vector<Member> out;
  std::vector<std::pair<int, void*>> seen;
  for (size_t i = 0; i < world.objects.size(); ++i) {
    if (std::strcmp(world.objects[i].kind, kind) != 0) continue;
    const KXObjectBase* obj = world.objects[i].obj;
    if (!obj->m_yyvarsMap) continue;
    const auto* map = obj->m_yyvarsMap;
    for (int32_t slot = 0; slot < map->Capacity(); ++slot) {
      const auto& e = map->EntryAt(slot);
      if (e.hash == 0 || !e.value || !Object_IsProperty(e.value)) continue;
      const RValue* setter = e.value->pObj->FindOwnSlot(2);
      void* routine = setter ? setter->ptr : nullptr;
      bool known = false;
      for (const auto& s : seen) known = known || (s.first == e.key && s.second == routine);
      if (known) continue;
      seen.push_back({e.key, routine});
      out.push_back({i, e.key, std::string(kind) + " " + std::to_string(i) + "." + MemberName(e.key)});
    }
  }
  return out;
}

// The settable built-in variables of an instance, or the global ones, from
// the table of built-in variables.
std::vector<Member> VariablesOf(bool global) {
  std::vector<Member> out;
  const int firstGlobal = Variable_BuiltIn_FirstGlobal();
  for (int index = global ? firstGlobal : 0; index < (global ? Variable_BuiltIn_Count() : firstGlobal); ++index) {
    const CBuiltinVariable* record = Variable_BuiltIn_Record(index);
    if (!record || !record->canSet || !record->setter || !record->name) continue;
    out.push_back({0, index, std::string(global ? "global." : "instance.") + record->name});
  }
  return out;
}

constexpr const char* kKinds[] = {"sequence",          "track",           "keyframe", "key",     "keyframe store",
                                  "sequence instance", "evaluation node", "curve",    "channel", "point",
                                  "instance variable", "global variable"};

// CORVANTIS_GC_CHECK=1 (as ctest runs the sweeps): every collection of the
// shard's game, its end included, is compared with a walk of the heap by the
// reference checker; what it finds fails the test.
std::unique_ptr<GCReferenceCheck> g_referenceCheck;
// The scripts that store a member by the interpreter's member store.
std::map<std::string, double> g_memberScripts;

class PropertySweep : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (TestPaths_GCCheck()) g_referenceCheck = std::make_unique<GCReferenceCheck>();
    const std::string failure = SweepGame_StartSuite(TestPaths_Source(), MemberScripts());
    if (!failure.empty()) ADD_FAILURE() << failure;
    if (g_game) g_memberScripts = ScriptIds(MemberScriptNames());
  }
  static void TearDownTestSuite() {
    g_conversion = Conversion{};
    SweepGame_StopSuite();
    g_referenceCheck.reset();
    g_memberScripts.clear();
  }
};

// Each kind is swept in four parts (every fourth write, in the order
// below), one ctest entry and process each: the evaluation nodes' writes,
// each in a sequence built anew with its nodes, took some 550 s at a load
// of 30 on 8 processors (a third of them 172 to 206 s), the tracks' 355 s.
constexpr int kParts = 4;

TEST_P(PropertySweep, EveryMemberTakesValuesWhoseConversionChangesTheWorld) {
  ASSERT_NE(g_game, nullptr);
  const char* const kind = kKinds[GetParam() / kParts];
  const int part = GetParam() % kParts;
  const bool nodes = std::strcmp(kind, "evaluation node") == 0;
  const bool instanceVariables = std::strcmp(kind, "instance variable") == 0;
  const bool globalVariables = std::strcmp(kind, "global variable") == 0;
  const bool variables = instanceVariables || globalVariables;
  SequenceObjects world;
  world.Build(nodes);
  const std::vector<Member> members = variables ? VariablesOf(globalVariables) : MembersOf(world, kind);
  world.TearDown();
  ASSERT_FALSE(members.empty()) << kind;
  // The lengths of the arrays: those a member of the sequence model takes
  // (1 to 4, 16) and one less; a built-in variable takes a number or a
  // text, so a few lengths stand for all.
  const std::vector<int32_t> lengths =
      variables ? std::vector<int32_t>{0, 1, 4, 16} : std::vector<int32_t>{0, 1, 2, 3, 4, 15, 16};

  RValue hostile = ConvertingStruct(PropertyValueOf, PropertyToString, "__property_sweep_struct");
  Watchdog watchdog;
  watchdog.Start();
  const auto began = std::chrono::steady_clock::now();
  const int64_t errorsBefore = g_game->errors;
  int64_t writes = 0;
  std::vector<std::string> found;
  // The values: the struct itself (length 0), or an array of `length`
  // elements, each the struct.
  int64_t item = 0;  // (the writes of every part, counted in turn)
  for (const Member& m : members)
    for (const bool throughBuiltin : {false, true})
      for (int32_t length : lengths)
        for (int a = 0; a < A_COUNT; ++a) {
          if (length == 0 && (a == A_EMPTY || a == A_GROW)) continue;  // (no array to change)
          if (item++ % kParts != part) continue;                        // (another part's write)
          double selfId = -1;
          KXObjectBase* obj = nullptr;
          if (variables) {
            selfId = g_game->NewSelfId();
            if (instanceVariables) obj = CInstance::Find(int32_t(selfId));
          } else {
            world.Build(nodes);
            if (m.object >= world.objects.size()) {
              world.TearDown();
              continue;
            }
            obj = world.objects[m.object].obj;
          }
          RValue value;
          if (length == 0) {
            RValue_Copy(&value, &hostile);
          } else {
            RValue_SetNewArray(&value);
            EXPECT_TRUE(value.pArray->Resize(length));
            for (int32_t i = 0; i < length; ++i) RValue_Copy(&value.pArray->m_pArray[i], &hostile);
          }
          Root("__property_sweep_value", &value);
          const std::string what = m.what + (throughBuiltin ? " by variable_struct_set" : " by a member store") +
                                   " = " + (length ? "an array of " + std::to_string(length) + " structs" : "a struct") +
                                   " whose conversion " + kActionNames[a];
          watchdog.Enter(what);
          g_conversion.action = Action(a);
          g_conversion.world = variables ? nullptr : &world;
          g_conversion.instance = selfId;
          g_conversion.array = length ? &value : nullptr;
          const int64_t held = StoredConversion_HeldCount();
          if (throughBuiltin) {
            RValue name;
            const CBuiltinVariable* record = variables ? Variable_BuiltIn_Record(m.id) : nullptr;
            name.InitString(record ? record->name : MemberName(m.id).c_str());
            name.flags = 0;
            std::vector<RValue> args;
            if (globalVariables) args = {name, CopyOf(value)};
            else args = {instanceVariables ? RValue_Real(selfId) : ObjectValue(obj), name, CopyOf(value)};
            g_game->Call(globalVariables     ? "variable_global_set"
                         : instanceVariables ? "variable_instance_set"
                                             : "variable_struct_set",
                         args, nullptr);
          } else if (variables) {
            // (a built-in variable's store by the interpreter: self's or the global one)
            ++g_game->calls;
            try {
              (void)Variable_SetValue_Direct(obj, m.id, ARRAY_NO_INDEX, &value);  // (a refusal raises: counted below)
            } catch (const KXQVLException&) {
              ++g_game->errors;
            }
            Code_ResetScratch();
          } else {
            // `o.name = value`, the interpreter's member store, in a script
            const auto script = g_memberScripts.find("op_put_" + MemberName(m.id));
            if (script == g_memberScripts.end()) {
              found.push_back(m.what + ": a member no table of the native objects names");
            } else {
              std::vector<RValue> args = {RValue_Real(script->second), ObjectValue(obj), CopyOf(value)};
              g_game->Call("script_execute", args, nullptr);
            }
          }
          ++writes;
          g_conversion.world = nullptr;
          g_conversion.instance = -1;
          g_conversion.array = nullptr;
          if (StoredConversion_HeldCount() != held)
            found.push_back(what + ": a struct converted while the member's routine held what it read it from");
          // What was stored is used by a frame, and every member read back.
          g_game->Frame();
          if (instanceVariables) obj = CInstance::Find(int32_t(selfId));
          for (const Member& r : members)
            if (r.object == m.object && (obj || globalVariables) && (!variables || r.id == m.id)) {
              RValue out;
              try {
                Variable_GetValue_Direct(obj, r.id, ARRAY_NO_INDEX, &out, false, false);
              } catch (const KXQVLException&) {
              }
              Code_ResetScratch();
              RValue_Free(&out);
            }
          RValue_Free(&value);
          RValue none = RValue_Real(0);
          Root("__property_sweep_value", &none);
          if (variables)
            Do("instance_destroy", {RValue_Real(selfId)});
          else
            world.TearDown();
          SweepEndOnSignal("property sweep", GetParam(), writes);
        }
  RValue_Free(&hostile);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("property sweep of %s, part %d of %d: %zu members, %lld writes, %lld conversions, %lld script errors, "
              "%zu found, %.1f s\n",
              kind, part + 1, kParts, members.size(), static_cast<long long>(writes),
              static_cast<long long>(g_conversion.count), static_cast<long long>(g_game->errors - errorsBefore),
              found.size(), seconds);
  for (const Member& m : members) std::printf("  %s\n", m.what.c_str());
  std::fflush(stdout);
  for (const std::string& f : found) ADD_FAILURE() << f;
  if (g_referenceCheck) {
    std::printf("reference check: %lld collections\n", g_referenceCheck->Collections());
    for (const std::string& f : g_referenceCheck->Findings()) ADD_FAILURE() << f;
  }
  EXPECT_GT(writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Kind, PropertySweep, testing::Range(0, int(std::size(kKinds)) * kParts));

}  // namespace
