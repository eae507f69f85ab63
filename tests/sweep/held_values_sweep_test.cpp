// The held-values sweep. A script value the runner keeps outside the object
// graph is held by a count, one hold per holder: a record's RootedValue, or
// a hold its code takes with GCRoots_Add and gives back with GCRoots_Remove.
//
// The holders are read from the tree itself, as the compiler reads it
// (HolderSitesOfTheTree): every function that takes, gives back or drops a
// hold, and every field, global and static of the runner's records whose
// type keeps a script value (a value, a rooted value, a pointer to a script
// object, however aliased, arrayed, pointed to or contained), must be named
// by a row of kRows, so that a new holder lands with its row. A row says which case of
// this sweep exercises it, or why it is not swept (a cursor of one walk, a
// value the interpreter holds only while code runs...).
//
// The cases: every slot a script puts a value into (a camera's three script
// slots, a layer's two, the unhandled-exception handler) takes one value of
// each kind it accepts (a method, an array, a struct, a live instance) in
// two holders, one letting go (its slot cleared, or its record destroyed),
// and in a holder and a variable, either letting go; and every holder of an
// object the runner makes (a room's instance list, the tables of sequences,
// sequence instances and curves, a data structure, a sprite's sequence, the
// code entries' statics, the instances layer and camera scripts run on, the
// prototypes) keeps its object while a camera slot or a variable that also
// held it lets go, and the variable keeps it when the holder lets go. After
// each letting go the heap is collected whole and the value that is left
// used: the method called, the array's element and the struct's member
// read, the instance's variable read, the object's members counted. The
// collector's reference check (support/gc_reference_check.h) watches every
// collection; once every holder has let go, no hold is left on the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence.h"
#include "anim/sequence_properties.h"
#include "anim/sprite_sequences.h"
#include "assets/sprite.h"
#include "gfx/camera_manager.h"
#include "lib/function_method.h"
#include "support/gc_reference_check.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "sweep/native_members.h"
#include "sweep/sequence_objects.h"
#include "sweep/sweep_game.h"
#include "value/js_call.h"
#include "value/js_object.h"
#include "value/js_conversions.h"
#include "vm/code_entry.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

namespace fs = std::filesystem;
using namespace sweep;

// ---- the holders of the tree ------------------------------------------------------

// What the tree holds outside the object graph, as the compiler reads it:
// tools/held_values parses every unit of src/ with clang-query over this
// build's compile commands and names each field, global, static member and
// function-local static whose type keeps a script value (a value, a value
// holder, a script object), through type aliases, pointers, arrays, smart
// pointers and containers, and each function that calls a hold routine
// (GCRoots_Add, GCRoots_Remove, GCRoots_Forget). Each is named "FILE
// FUNCTION" (a site), "FILE CLASS::NAME" (a field or a static member),
// "FILE NAME" (a global) or "FILE FUNCTION::NAME" (a function-local
// static), FILE relative to src/.
// Where the hold routines and the value types are made, not used.
const std::set<std::string> kOwnFiles = {"value/object_base.cpp", "value/object_base.h", "value/gc.h"};

struct TreeHolders {
  std::map<std::string, std::string> sites;  // name -> "file:line"
  std::string failure;                       // why the tree could not be read
};

TreeHolders HolderSitesOfTheTree() {
  TreeHolders out;
  const fs::path build = fs::path(TestPaths_Runner()).parent_path().parent_path();
  const fs::path tool = fs::path(TestPaths_Source()) / "tools" / "held_values" / "held_values.py";
  const ProgramResult r = RunProgram({"/usr/bin/env", "python3", tool.string(), "--build", build.string(), "--src",
                                      (fs::path(TestPaths_Source()) / "src").string()});
  if (r.exitCode != 0) {
    out.failure = "tools/held_values exited with " + std::to_string(r.exitCode) + ":\n" + r.err;
    return out;
  }
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, file, name, where;
    words >> kind >> file >> name >> where;
    if (kind.empty()) continue;
    if (where.empty() || (kind != "field" && kind != "global" && kind != "static" && kind != "site")) {
      out.failure = "tools/held_values printed a line it should not: " + line;
      return out;
    }
    if (!kOwnFiles.count(file)) out.sites.emplace(file + " " + name, where);
  }
  return out;
}

// The case of the sweep that exercises a holder, or why what it keeps is not
// a value held outside the graph.
enum Case {
  kSlots,          // the script slots (camera, layer, handler): SlotSweep
  kInstanceLists,  // a room's instance lists: RunnerHolders "instance lists"
  kSequences,      // the sequence table
  kSequenceInstances,
  kCurves,
  kDataStructures,
  kSpriteSequence,
  kStatics,
  kLayerScriptInstance,
  kCameraScriptInstance,
  kPrototypes,
  kNoSweep,        // not swept: the reason says why
};

struct Row {
  const char* name;  // "FILE FUNCTION" or "FILE CLASS::FIELD"
  Case exercised;
  const char* reason = "";  // why a kNoSweep row is not swept
};

// The reasons of the rows that are not swept.
const char kWalk[] =
    "a cursor, argument or result of one walk or call, over values something else holds; collections run between "
    "frames, never inside it";
const char kInterpreter[] =
    "the interpreter's state while code runs: collections run between frames, where no code runs";
const char kCollector[] = "the collector's own state, or a root it marks itself";
const char kValueType[] = "the value type itself";
const char kRoomHeld[] = "names an instance its room's lists hold (kInstanceLists), while it is on the layer or list";
const char kScratch[] =
    "a scratch instance held for one run of a code entry (an extension's init or final function, a room's creation "
    "code) and given back by the same function; no collection runs inside";
const char kPlainValues[] = "numbers and texts only: no script object or array is ever stored there";

// Every holder of the tree.
const Row kRows[] = {
    // The script slots.
    {"gfx/camera_manager.h CCamera::m_beginScript", kSlots},
    {"gfx/camera_manager.h CCamera::m_endScript", kSlots},
    {"gfx/camera_manager.h CCamera::m_updateScript", kSlots},
    {"world/room_layers.h CLayer::m_beginScript", kSlots},
    {"world/room_layers.h CLayer::m_endScript", kSlots},
    {"vm/vm_error.h VMErrorState::unhandledHandler", kSlots},
    // A room's instance lists, with the carried instances between rooms.
    {"value/instance.h CInstanceList::head", kInstanceLists},
    {"value/instance.h CInstanceList::tail", kInstanceLists},
    {"world/room.cpp CRoom::CopyFrom", kInstanceLists},
    {"world/room.cpp CRoom::LinkNewInstance", kInstanceLists},
    {"world/room.cpp CRoom::RemoveInstance", kInstanceLists},
    {"world/room.cpp CRoom::UnlinkInstance", kInstanceLists},
    {"world/room.cpp CRoom::ClearList", kInstanceLists},
    {"world/room_save.cpp CRoom::ReadFromSave", kInstanceLists},
    {"world/instance_world.cpp CInstance::~CInstance", kInstanceLists},
    {"world/run_state.h RunState::carried", kInstanceLists},
    {"world/run_state.cpp Run_FreeCarriedInstances", kInstanceLists},
    {"game/room_entry.cpp PlaceCarried", kInstanceLists},
    {"game/room_entry.cpp ReleaseCarriedInstances", kInstanceLists},
    // The tables of sequences, sequence instances and curves.
    {"anim/sequence.h CSequenceManager::sequences", kSequences},
    {"anim/sequence.cpp TablePlace", kSequences},
    {"anim/sequence.cpp TableRemove", kSequences},
    {"anim/sequence.cpp TableClear", kSequences},
    {"anim/sequence.h CSequenceManager::instances", kSequenceInstances},
    {"anim/anim_curve.h CAnimCurveManager::curves", kCurves},
    {"anim/anim_curve.cpp CAnimCurveManager::CreateCurve", kCurves},
    {"anim/anim_curve.cpp CAnimCurveManager::DeleteCurve", kCurves},
    {"anim/anim_curve.cpp CAnimCurveManager::Clear", kCurves},
    // The data structures, through their proxies.
    {"data/ds_gc_proxy.cpp DS_GCProxy::DS_GCProxy", kDataStructures},
    {"data/ds_gc_proxy.cpp DS_GCProxy::Release", kDataStructures},
    {"data/ds_grid.h CDS_Grid::m_cells", kDataStructures},
    {"data/ds_list.h CDS_List::m_items", kDataStructures},
    {"data/ds_map.h RValuePair::key", kDataStructures},
    {"data/ds_map.h RValuePair::value", kDataStructures},
    {"data/ds_priority.h CDS_Priority::m_values", kDataStructures},
    {"data/ds_priority.h CDS_Priority::m_priorities", kDataStructures},
    {"data/ds_queue.h CDS_Queue::m_items", kDataStructures},
    {"data/ds_stack.h CDS_Stack::m_items", kDataStructures},
    {"data/ds_grid.h CDS_Grid::m_proxy", kDataStructures},
    {"data/ds_list.h CDS_List::m_proxy", kDataStructures},
    {"data/ds_map.h CDS_Map::m_proxy", kDataStructures},
    {"data/ds_priority.h CDS_Priority::m_proxy", kDataStructures},
    {"data/ds_queue.h CDS_Queue::m_proxy", kDataStructures},
    {"data/ds_stack.h CDS_Stack::m_proxy", kDataStructures},
    // A sprite's sequence.
    {"assets/sprite.h CSprite::m_pSequence", kSpriteSequence},
    {"assets/sprite.cpp CSprite::Clear", kSpriteSequence},
    {"anim/sprite_sequences.cpp ReadSequence", kSpriteSequence},
    // The code entries' statics.
    {"vm/code_entry.h CCode::m_pStaticObject", kStatics},
    // The instances layer and camera scripts run on.
    {"world/room_layers.h LayerGlobals::scriptInstance", kLayerScriptInstance},
    {"world/room_layers.cpp Layer_EnsureScriptInstance", kLayerScriptInstance},
    {"world/room_layers.cpp Layer_InitPools", kLayerScriptInstance},
    {"world/room_layers.cpp Layer_EndRoom", kLayerScriptInstance},
    {"gfx/camera_manager.cpp CameraManagerState::scriptInstance", kCameraScriptInstance},
    {"gfx/camera_manager.cpp RoomStart", kCameraScriptInstance},
    {"gfx/camera_manager.cpp RoomEnd", kCameraScriptInstance},
    // The prototypes and constructors the runner makes.
    {"value/instance.cpp InstanceState::instancePrototype", kPrototypes},
    {"lib/function_method.cpp MethodState::prototype", kPrototypes},
    {"lib/function_method.cpp Method_Prototype", kPrototypes},
    {"anim/sequence_properties.cpp g_sharedPrototype", kPrototypes},
    {"anim/sequence_properties.cpp Sequence_SharedPrototype", kPrototypes},
    {"anim/sequence_properties.cpp Sequence_ReleaseSharedPrototype", kPrototypes},
    {"lib/js_function_object.cpp JS_Function_Init", kPrototypes},
    {"lib/js_object_builder.cpp JSBuild_Prototype", kPrototypes},
    {"lib/js_object_builder.cpp JSBuild_Constructor", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::objectPrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::functionPrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::arrayPrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::booleanPrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::numberPrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::stringPrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::regexpPrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::datePrototype", kPrototypes},
    {"value/js_conversions.h JSObjectModelState::errorPrototypes", kPrototypes},
    // Scratch instances, held for one call.
    {"world/instance_lists.cpp InstanceLists_InstallHooks", kNoSweep, kScratch},
    {"vm/extension.cpp TemporaryInstance::inst", kNoSweep, kScratch},
    {"game/room_entry.cpp Run_StartRoom", kNoSweep, kScratch},
    // Names of instances the rooms hold.
    {"world/room_layers.h CLayerInstanceElement::m_pInstance", kNoSweep, kRoomHeld},
    {"world/object.h CObject::m_instances", kNoSweep, kRoomHeld},
    {"value/instance.cpp InstanceState::ids", kNoSweep, kRoomHeld},
    {"world/instance_tree.cpp InstanceTreeState::tree", kNoSweep, kRoomHeld},
    {"world/object.h CObject::m_instancesWithDescendants", kNoSweep, kRoomHeld},
    {"world/deferred_lists.h PendingList::items", kNoSweep, kRoomHeld},
    {"anim/skeleton_instance.h Skeleton_CurrentInstance", kNoSweep, kRoomHeld},
    {"anim/skeleton_instance.cpp Skeleton_CurrentInstance", kNoSweep, kRoomHeld},
    // Walks and calls.
    {"anim/sequence_events.cpp PendingMessage::keyframe", kNoSweep, kWalk},
    {"anim/sequence_events.cpp PendingMoment::keyframe", kNoSweep, kWalk},
    {"anim/sequence_events.cpp PendingMoment::instance", kNoSweep, kWalk},
    {"anim/skeleton_instance.h SkeletonCurrentScope::saved", kNoSweep, kWalk},
    {"anim/track_eval.h TrackWalk::instance", kNoSweep, kWalk},
    {"anim/track_eval.h TrackWalk::sequence", kNoSweep, kWalk},
    {"assets/sprite_draw.cpp DrawState::drawing", kNoSweep, kWalk},
    {"assets/sprite_draw.cpp DrawingInstanceScope::saved", kNoSweep, kWalk},
    {"draw/sequence_draw.cpp DrawWalk::instance", kNoSweep, kWalk},
    {"data/ds_grid.cpp Extreme::m_best", kNoSweep, kWalk},
    {"data/ds_grid.cpp ValueSearch::m_value", kNoSweep, kWalk},
    {"data/ds_map.h Entries::m_keys", kNoSweep, kWalk},
    {"data/ds_map.h Entries::m_values", kNoSweep, kWalk},
    {"data/ds_tables.cpp NativeArgs::m_args", kNoSweep, kWalk},
    {"data/js_json.cpp JsonWriterState::path", kNoSweep, kWalk},
    {"data/variable_list.cpp DumpPath::arrays", kNoSweep, kWalk},
    {"game/global_save.cpp SavedCell::cell", kNoSweep, kWalk},
    {"game/global_save.h GlobalSaveStage::m_values", kNoSweep,
     "the globals of a game save being read: staged, applied and freed inside one load, which runs no collection"},
    {"game/global_save.h Staged::object", kNoSweep,
     "the object the globals of a game save being read are staged in, freed with the stage inside one load, which "
     "runs no collection"},
    {"lib/action_functions.cpp Call::m_args", kNoSweep, kWalk},
    {"lib/action_functions.cpp ActionValues::m_values", kNoSweep, kWalk},
    {"data/ds_map_functions.cpp Text::v", kNoSweep, kWalk},
    {"value/arg_block.h ArgBlock::m_inline", kNoSweep, kWalk},
    {"value/builtin_args.cpp Padded::args", kNoSweep, kWalk},
    {"value/builtin_args.cpp Padded::block", kNoSweep, kWalk},
    {"vm/js_construction.cpp Binding::fn", kNoSweep, kWalk},
    {"vm/js_construction.cpp Binding::saved", kNoSweep, kWalk},
    {"vm/variable_targets.cpp Ctx::value", kNoSweep, kWalk},
    {"world/collision_queries.cpp Entry::inst", kNoSweep, kWalk},
    {"world/event_dispatch.cpp EndingScope::inst", kNoSweep, kWalk},
    {"lib/array_functions.cpp Release::v", kNoSweep, kWalk},
    {"lib/js_string_object.cpp Release::v", kNoSweep, kWalk},
    {"lib/js_string_object.cpp ReleaseText::v", kNoSweep, kWalk},
    {"lib/layer_sequence_functions.cpp Running::inst", kNoSweep, kWalk},
    {"lib/js_array_prototype.cpp Elements::obj", kNoSweep, kWalk},
    {"lib/js_array_prototype.cpp Elements::store", kNoSweep, kWalk},
    {"lib/js_string_object.cpp Pieces::m_hold", kNoSweep, kWalk},
    {"lib/js_string_object.cpp Pieces::m_store", kNoSweep, kWalk},
    {"value/arg_conversion.h BuiltinCallFrame::args", kNoSweep, kWalk},
    {"value/arg_conversion.h BuiltinCallFrame::initialResult", kNoSweep, kWalk},
    {"value/arg_conversion.h NativeRoutineFrame::own", kNoSweep, kWalk},
    {"value/arg_conversion.h ArgBlockAlias::start", kNoSweep, kWalk},
    {"value/arg_conversion.h ArgBlockAlias::source", kNoSweep, kWalk},
    {"value/arg_conversion.h ArgConversionEntry::value", kNoSweep, kWalk},
    {"value/builtin_args.h BuiltinArgs::m_args", kNoSweep, kWalk},
    {"value/stored_conversion.h StoredCopies::m_values", kNoSweep, kWalk},
    {"value/variable_access.h VariableContainerScope::m_container", kNoSweep, kCollector},
    {"vm/variable_targets.cpp FindFirst::found", kNoSweep, kWalk},
    {"vm/variable_targets.cpp WriteAll::value", kNoSweep, kWalk},
    {"world/collision_queries.cpp ProbePosition::m_self", kNoSweep, kWalk},
    {"world/instance_iterator.h CInstanceIterator::m_allCursor", kNoSweep, kWalk},
    {"world/instance_iterator.h CInstanceIterator::m_deactivatedCursor", kNoSweep, kWalk},
    {"world/instance_iterator.h CInstanceIterator::m_single", kNoSweep, kWalk},
    {"world/instance_tree.cpp TreeList::head", kNoSweep, kWalk},
    {"world/instance_tree.cpp CollisionPair::p", kNoSweep, kWalk},
    {"world/instance_tree.cpp CollisionPair::q", kNoSweep, kWalk},
    {"world/instance_tree.h InstanceTreeQuery::self", kNoSweep, kWalk},
    {"world/instance_tree.h InstanceTreeQuery::found", kNoSweep, kWalk},
    {"world/motion_planners.cpp PlanScope::m_self", kNoSweep, kWalk},
    // The interpreter.
    {"vm/vm_arith.cpp Num::value", kNoSweep, kInterpreter},
    {"vm/vm_buffer.h cell", kNoSweep, kInterpreter},
    {"vm/vm_call.h VMBuiltinOutcome::args", kNoSweep, kInterpreter},
    {"vm/vm_call.h VMBuiltinOutcome::result", kNoSweep, kInterpreter},
    {"vm/vm_compare.cpp CmpOperand::value", kNoSweep, kInterpreter},
    {"vm/vm_data.cpp VarRef::target", kNoSweep, kInterpreter},
    {"vm/vm_data.cpp VarRef::key", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMExecState::pLocals", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMExecState::pSelf", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMExecState::pOther", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMExecState::outerArgs", kNoSweep, kInterpreter},
    {"vm/exception_dispatch.h TryHandler::value", kNoSweep, kInterpreter},
    {"vm/exception_dispatch.cpp RunArguments::args_", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMModuleState::args", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMCallFrame::savedSelf", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMCallFrame::savedOther", kNoSweep, kInterpreter},
    {"vm/vm_exec.h VMCallFrame::savedLocals", kNoSweep, kInterpreter},
    {"vm/vm_gather.h VMGatherSlot::inst", kNoSweep, kInterpreter},
    {"vm/vm_gather.h VMGatherList::inline2", kNoSweep, kInterpreter},
    {"vm/vm_gather.h VMGatherList::items", kNoSweep, kInterpreter},
    {"vm/vm_side_stack.h VMSideRecord::savedSelf", kNoSweep, kInterpreter},
    {"vm/vm_side_stack.h VMSideRecord::savedOther", kNoSweep, kInterpreter},
    {"vm/vm_side_stack.h VMSideRecord::pending", kNoSweep, kInterpreter},
    {"vm/vm_side_stack.h VMSideRecord::block", kNoSweep, kInterpreter},
    {"vm/vm_side_stack.h VMSideRecord::cursor", kNoSweep, kInterpreter},
    {"vm/vm_side_stack.h VMSideRecord::array", kNoSweep, kInterpreter},
    {"vm/vm_side_stack.h VMSideRecord::handed", kNoSweep, kInterpreter},
    {"vm/vm_value.h VMTakenValues::held_", kNoSweep, kInterpreter},
    {"vm/vm_error.h KXQVLException::m_value", kNoSweep, kInterpreter},
    // The collector's own.
    {"value/gc.cpp CensusWalk::items", kNoSweep, kCollector},
    {"value/property_iterator.h CPropertyIterator::m_object", kNoSweep,
     "a live property iterator's object: the collector marks the live iterators (PropertyIterator_PushRoots)"},
    {"value/property_iterator.h CPropertyIterator::m_root", kNoSweep,
     "a live property iterator's object: the collector marks the live iterators (PropertyIterator_PushRoots)"},
    {"value/script_exception.h ScriptExceptionState::value", kNoSweep,
     "the thrown value: a root of every collection"},
    {"value/ref_array.cpp g_lastElementArray", kNoSweep,
     "the array whose cell the last indexed write handed out: named, never held, and forgotten when it is freed"},
    {"anim/sequence.h SequenceInstanceEntry::key", kNoSweep,
     "an instance key of the sequence the sequence instance plays: its Mark marks the sequence, whose tracks hold "
     "the key"},
    {"anim/sequence_track.h TagLink::linkedTrack", kNoSweep,
     "a track's link to another track: the track's Mark marks it (the write barrier sees it resolved)"},
    {"anim/sequence_track.cpp SequenceTrackIds::map", kNoSweep,
     "tracks by id: a track leaves the map as it is freed, so the map names live tracks only and holds none"},
    {"value/rvalue.h OwnedValue::v", kNoSweep, kValueType},
    {"value/arg_block.h ArgBlock::m_values", kNoSweep,
     "the arguments native code gives a run, counted copies held only while the call runs (no collection "
     "runs inside it)"},
    {"value/rvalue.h pArray", kNoSweep, kValueType},
    {"value/rvalue.h pObj", kNoSweep, kValueType},
    // Plain values.
    {"data/buffer.h IBuffer::m_Scratch", kNoSweep, kPlainValues},
    {"game/code_constant.h ConstantTable::values", kNoSweep, kPlainValues},
    {"vm/code_entry.h CCode::m_value", kNoSweep, kPlainValues},
    {"lib/js_string_object.cpp kUndefined", kNoSweep, kPlainValues},
    {"value/property_iterator.cpp CPropertyIterator::RawStep::kIndexCell", kNoSweep, kPlainValues},
    {"input/gamepad.h GamepadOption::value", kNoSweep,
     "a pad's named option: no pad made here carries any, so none is ever set"},
    {"data/variable_list.h CVariableNode::m_key", kNoSweep, "no code of the runner makes a variable list"},
    {"data/variable_list.h CVariableNode::m_value", kNoSweep, "no code of the runner makes a variable list"},
};

TEST(HeldValueHolders, EveryHolderOfTheTreeHasItsRow) {
  const TreeHolders tree = HolderSitesOfTheTree();
  ASSERT_EQ(tree.failure, "");
  ASSERT_FALSE(tree.sites.empty());
  std::set<std::string> named;
  for (const Row& r : kRows) {
    EXPECT_TRUE(named.insert(r.name).second) << r.name << ": two rows";
    EXPECT_TRUE(tree.sites.count(r.name)) << r.name << ": a row for a holder the tree no longer has";
    if (r.exercised == kNoSweep) {
      EXPECT_STRNE(r.reason, "") << r.name << ": no reason";
    }
  }
  for (const auto& [name, where] : tree.sites)
    EXPECT_TRUE(named.count(name)) << where << ": " << name
                                   << " holds a script value outside the object graph, or takes or gives back a "
                                      "hold: no row of the held-values sweep names it";
}

// ---- the running game ----------------------------------------------------------

// The method's script (it counts its calls in the global `held_ticks`),
// and a sprite whose frames come from a sequence.
const char kScripts[] = R"(
sprite spr_held_frames
  image "walker.png" frames 2
  layout extended version 2
  sequence
end
code held_tick
  push.v $held_ticks$ imm=-5
  push.i 1
  add.i.v
  pop.v.v $held_ticks$ imm=-5
end
script held_tick held_tick
)";

RValue Text(const char* text) {
  RValue v;
  v.InitString(text);
  v.flags = 0;
  return v;
}
double Real(const RValue& v) { return JS_IsNumberKind(v.Kind()) ? JS_NumberOf(&v) : std::nan(""); }
double RealOf(const char* name, std::vector<RValue> args) {
  RValue r = Made(name, std::move(args));
  const double d = Real(r);
  RValue_Free(&r);
  return d;
}
void SetGlobal(const char* name, const RValue& v) { Do("variable_global_set", {Text(name), CopyOf(v)}); }
RValue Global(const char* name) { return Made("variable_global_get", {Text(name)}); }

// The whole heap collected, as the game's end collects it; the frees it
// hands to the collector's thread are done when it returns.
void Collect() { GC_CollectAll(); }

std::unique_ptr<GCReferenceCheck> g_check;
double g_tickScript = -1;

class HeldValueSweep : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_check = std::make_unique<GCReferenceCheck>(50);
    const std::string failure = SweepGame_StartSuite(TestPaths_Source(), kScripts);
    if (!failure.empty()) {
      ADD_FAILURE() << failure;
      return;
    }
    SetGlobal("held_ticks", RValue_Real(0));
    const std::map<std::string, double> ids = ScriptIds({"held_tick"});
    if (ids.count("held_tick")) g_tickScript = ids.at("held_tick");
  }
  static void TearDownTestSuite() {
    SweepGame_StopSuite();
    g_check.reset();
  }
  void TearDown() override {
    if (!g_check) return;
    for (const std::string& f : g_check->Findings()) ADD_FAILURE() << "reference check: " << f;
  }
};


// ---- the values -------------------------------------------------------------------

std::vector<double> g_madeInstances;

enum ValueKind { kMethod, kArray, kStruct, kInstance, kValueKinds };
const char* const kValueNames[] = {"method", "array", "struct", "live instance"};

// A value of a kind, held by nothing but the value returned (a live
// instance by its room too). Its mark: the array's element 0, the struct's
// `x` and the instance's `held_mark` are 7.
RValue NewValue(ValueKind kind) {
  switch (kind) {
    case kMethod:
      return Made("method", {RValue_OfKind(KIND_UNDEFINED), RValue_Real(g_tickScript)});
    case kArray: {
      RValue a;
      RValue_SetNewArray(&a);
      EXPECT_TRUE(a.pArray->Resize(2));
      a.pArray->m_pArray[0] = RValue_Real(7);
      a.pArray->m_pArray[1] = Text("held");
      return a;
    }
    case kStruct: {
      RValue s;
      s.SetNewObject();
      s.pObj->AddReal("x", 7, FLAG_WRITABLE);
      return s;
    }
    default: {
      const double id = g_game->NewSelfId();
      g_madeInstances.push_back(id);
      Do("variable_instance_set", {RValue_Real(id), Text("held_mark"), RValue_Real(7)});
      CInstance* inst = CInstance::Find(int32_t(id));
      return inst ? ObjectValue(inst) : RValue_Real(-1);
    }
  }
}

// The object (or array) a value names, compared by address only.
const void* Identity(const RValue& v) {
  const uint32_t k = v.Kind();
  return (k == KIND_OBJECT || k == KIND_ARRAY) ? static_cast<const void*>(v.pObj) : nullptr;
}

// Uses what a holder still holds, as the runner or a script would: false
// (with the reason) when it is not the value put there or not whole.
bool UseValue(ValueKind kind, const RValue& held, const void* identity, std::string* why) {
  if (Identity(held) != identity) {
    *why = "the holder no longer holds the value";
    return false;
  }
  switch (kind) {
    case kMethod: {
      RValue before = Global("held_ticks");
      const double ticks = std::isnan(Real(before)) ? 0 : Real(before);
      RValue_Free(&before);
      RValue result = RValue_Real(0);
      try {
        (void)JS_CallValue(g_GC.globalObject, &result, &held);
      } catch (const KXQVLException&) {
      }
      RValue_Free(&result);
      const double after = RealOf("variable_global_get", {Text("held_ticks")});
      if (after != ticks + 1) *why = "the method did not run";
      return after == ticks + 1;
    }
    case kArray:
      if (held.pArray->m_length != 2 || Real(held.pArray->m_pArray[0]) != 7) *why = "the array is not whole";
      return why->empty();
    case kStruct:
      if (RealOf("variable_struct_get", {CopyOf(held), Text("x")}) != 7) *why = "the struct lost its member";
      return why->empty();
    default: {
      const double id = static_cast<const CInstance*>(held.pObj)->i_id;
      if (RealOf("variable_instance_get", {RValue_Real(id), Text("held_mark")}) != 7) *why = "the instance lost its variable";
      return why->empty();
    }
  }
}

// Lets go of the test's own hold on a value (an array's count; a live
// instance is destroyed, so that only its room holds it until the frame
// after).
void DropValue(ValueKind kind, RValue* v) {
  if (kind == kArray) RValue_Free(v);
  *v = RValue_Real(-1);
}

// ---- the script slots ------------------------------------------------------------

// A script slot: the built-ins that set and read it on its record (the
// handler has no record, and no built-in reads it).
struct Slot {
  const char* name;
  bool callablesOnly;
  RValue (*make)();                       // a new record holding the slot
  const char* setter;                     // (record, value)
  const char* getter;                     // (record); null: the handler
  void (*destroy)(const RValue& record);  // null: the record stays

  bool Handler() const { return !getter; }
  void Put(const RValue& record, const RValue& v) const {
    if (Handler()) Do(setter, {CopyOf(v)});
    else Do(setter, {CopyOf(record), CopyOf(v)});
  }
  RValue Get(const RValue& record) const {
    return Handler() ? CopyOf(*g_VMError.unhandledHandler.Get()) : Made(getter, {CopyOf(record)});
  }
  // The slot lets go: -1, or for the handler another method.
  void Clear(const RValue& record) const;
};

RValue NewCamera() { return Made("camera_create", {}); }
void DestroyCamera(const RValue& c) { Do("camera_destroy", {CopyOf(c)}); }
int g_layers = 0;
RValue NewLayer() {
  const std::string name = "HeldLayer" + std::to_string(++g_layers);
  return Made("layer_create", {RValue_Real(100), Text(name.c_str())});
}
void DestroyLayer(const RValue& l) { Do("layer_destroy", {CopyOf(l)}); }
RValue NoRecord() { return RValue_OfKind(KIND_UNDEFINED); }

// Another method for the handler, so that registering it lets go of the one before.
RValue g_otherHandler;

void Slot::Clear(const RValue& record) const { Put(record, Handler() ? g_otherHandler : RValue_Real(-1)); }

const Slot kSlotHolders[] = {
    {"a camera's begin script", false, NewCamera, "camera_set_begin_script", "camera_get_begin_script", DestroyCamera},
    {"a camera's end script", false, NewCamera, "camera_set_end_script", "camera_get_end_script", DestroyCamera},
    {"a camera's update script", false, NewCamera, "camera_set_update_script", "camera_get_update_script",
     DestroyCamera},
    {"a layer's begin script", false, NewLayer, "layer_script_begin", "layer_get_script_begin", DestroyLayer},
    {"a layer's end script", false, NewLayer, "layer_script_end", "layer_get_script_end", DestroyLayer},
    {"the unhandled-exception handler", true, NoRecord, "exception_unhandled_handler", nullptr, nullptr},
};

// The holds left on a value once every holder let go: none, or the room's
// on a live instance.
int32_t HoldsLeft(ValueKind kind) { return kind == kInstance ? 1 : 0; }

TEST_F(HeldValueSweep, EveryScriptSlotKeepsItsValueUntilItLetsGo) {
  ASSERT_NE(g_game, nullptr);
  ASSERT_GE(g_tickScript, 0);
  g_otherHandler = Made("method", {RValue_OfKind(KIND_UNDEFINED), RValue_Real(g_tickScript)});
  SetGlobal("held_other_handler", g_otherHandler);
  std::vector<std::string> found;
  int cases = 0;
  auto check = [&](const std::string& what, ValueKind kind, const RValue& held, const void* identity) {
    std::string why;
    if (!UseValue(kind, held, identity, &why)) found.push_back(what + ": " + why);
    ++cases;
  };
  for (int k = 0; k < kValueKinds; ++k) {
    const auto kind = ValueKind(k);
    for (const Slot& a : kSlotHolders) {
      if (a.callablesOnly && kind != kMethod) continue;
      // In two holders (a second record of the same slot, or another slot),
      // the first letting go by its slot, then by its record going.
      std::vector<const Slot*> partners = {&a};
      for (size_t step = 1; step < std::size(kSlotHolders); ++step) {
        const Slot& b = kSlotHolders[(size_t(&a - kSlotHolders) + step) % std::size(kSlotHolders)];
        if (!b.callablesOnly || kind == kMethod) {
          partners.push_back(&b);
          break;
        }
      }
      for (const Slot* partner : partners) {
        const Slot& b = *partner;
        for (bool destroy : {false, true}) {
          if (destroy && !a.destroy) continue;
          if (&a == &b && a.callablesOnly) continue;  // there is one handler
          const RValue ra = a.make(), rb = b.make();
          RValue v = NewValue(kind);
          const void* identity = Identity(v);
          a.Put(ra, v);
          b.Put(rb, v);
          DropValue(kind, &v);
          if (destroy)
            a.destroy(ra);
          else
            a.Clear(ra);
          Collect();
          RValue held = b.Get(rb);
          check(std::string(kValueNames[k]) + " in " + a.name + " and " + b.name + ", the first " +
                    (destroy ? "destroyed" : "cleared"),
                kind, held, identity);
          RValue_Free(&held);
          b.Clear(rb);
          if (b.destroy) b.destroy(rb);
          if (!destroy && a.destroy) a.destroy(ra);
          if (identity && GCRoots_Holds(static_cast<const KXObjectBase*>(identity)) != HoldsLeft(kind))
            found.push_back(std::string(kValueNames[k]) + " in " + a.name + " and " + b.name +
                            ": holds left once both let go");
        }
      }
      // In a holder and a variable: the variable lets go, then (the
      // variable holding it again) the holder.
      for (bool holderGoes : {false, true}) {
        const RValue r = a.make();
        RValue v = NewValue(kind);
        const void* identity = Identity(v);
        a.Put(r, v);
        SetGlobal("held_variable", v);
        DropValue(kind, &v);
        if (holderGoes) a.Clear(r);
        else SetGlobal("held_variable", RValue_Real(0));
        Collect();
        RValue held = holderGoes ? Global("held_variable") : a.Get(r);
        check(std::string(kValueNames[k]) + " in " + a.name + " and a variable, the " +
                  (holderGoes ? "holder" : "variable") + " letting go",
              kind, held, identity);
        RValue_Free(&held);
        a.Clear(r);
        SetGlobal("held_variable", RValue_Real(0));
        if (a.destroy) a.destroy(r);
        if (identity && GCRoots_Holds(static_cast<const KXObjectBase*>(identity)) != HoldsLeft(kind))
          found.push_back(std::string(kValueNames[k]) + " in " + a.name + " and a variable: holds left");
      }
      // The instances made go with their room's next frame.
      for (double id : g_madeInstances) Do("instance_destroy", {RValue_Real(id)});
      g_madeInstances.clear();
      g_game->Frame();
    }
  }
  Do("exception_unhandled_handler", {CopyOf(g_otherHandler)});
  std::printf("held-values sweep: %d uses of a value after a holder let go and the heap was collected\n", cases);
  for (const std::string& f : found) ADD_FAILURE() << f;
  EXPECT_GT(cases, 0);
}

// ---- the holders of what the runner makes -----------------------------------------

// A holder of an object the runner makes: the object it holds now (made
// when needed; null when the game has none), whether it still holds that
// object (read from its record), and its letting go (null: it keeps it until
// the game ends).
struct RunnerHolder {
  Case exercised;
  const char* name;
  KXObjectBase* (*object)();
  bool (*holds)(KXObjectBase*);
  void (*release)(KXObjectBase*);
};

// What the holders below made, for their letting go.
struct Made_ {
  RValue sequence, layer, element, list;
  double instance = -1;
} g_made;

KXObjectBase* SequenceOf(const RValue& v) { return ObjectOf(v); }
int32_t IndexOfSprite(const char* name) { return int32_t(RealOf("asset_get_index", {Text(name)})); }
CCode* TickCode() {
  const CScript* script = Script_Find(int(g_tickScript) - 100000);
  return script ? script->GetCode() : nullptr;
}

const RunnerHolder kRunnerHolders[] = {
    {kInstanceLists, "a room's instance list",
     [] {
       g_made.instance = g_game->NewSelfId();
       g_madeInstances.push_back(g_made.instance);
       return static_cast<KXObjectBase*>(CInstance::Find(int32_t(g_made.instance)));
     },
     [](KXObjectBase* o) {
       for (CInstance* i = Room_Current()->m_active.head; i; i = i->m_pNextDepth)
         if (i == o) return true;
       return false;
     },
     [](KXObjectBase*) {
       Do("instance_destroy", {RValue_Real(g_made.instance)});
       g_game->Frame();  // the room lets go of what was destroyed at the step's end
     }},
    {kSequences, "the sequence table",
     [] {
       g_made.sequence = Made("sequence_create", {});
       return SequenceOf(g_made.sequence);
     },
     [](KXObjectBase* o) { return Sequence_FromObject(o) == o; },
     [](KXObjectBase* o) { Do("sequence_destroy", {ObjectValue(o)}); }},
    {kSequenceInstances, "the sequence instance table",
     [] {
       g_made.sequence = Made("sequence_create", {});
       g_made.layer = Made("layer_create", {RValue_Real(50), Text("HeldSequences")});
       g_made.element = Made("layer_sequence_create",
                             {CopyOf(g_made.layer), RValue_Real(0), RValue_Real(0), CopyOf(g_made.sequence)});
       RValue instance = Made("layer_sequence_get_instance", {CopyOf(g_made.element)});
       return ObjectOf(instance);
     },
     [](KXObjectBase* o) {
       const CSequenceManager& m = g_SequenceManager;
       for (int32_t i = 0; i < m.instanceLength; ++i)
         if (m.instances[i] == o) return true;
       return false;
     },
     [](KXObjectBase*) {
       Do("layer_sequence_destroy", {CopyOf(g_made.element)});
       Do("layer_destroy", {CopyOf(g_made.layer)});
       Do("sequence_destroy", {CopyOf(g_made.sequence)});
     }},
    {kCurves, "the curve table",
     [] {
       RValue curve = Made("animcurve_create", {});
       return ObjectOf(curve);
     },
     [](KXObjectBase* o) { return CAnimCurveManager::ContainsCurve(o); },
     [](KXObjectBase* o) { Do("animcurve_destroy", {ObjectValue(o)}); }},
    {kDataStructures, "a data structure",
     [] {
       g_made.list = Made("ds_list_create", {});
       RValue s = NewValue(kStruct);
       Do("ds_list_add", {CopyOf(g_made.list), CopyOf(s)});
       return ObjectOf(s);
     },
     [](KXObjectBase* o) {
       RValue v = Made("ds_list_find_value", {CopyOf(g_made.list), RValue_Real(0)});
       const bool same = ObjectOf(v) == o;
       RValue_Free(&v);
       return same;
     },
     [](KXObjectBase*) { Do("ds_list_destroy", {CopyOf(g_made.list)}); }},
    {kSpriteSequence, "a sprite's sequence",
     [] { return static_cast<KXObjectBase*>(Sprite_OwnSequence(Sprite_Data(IndexOfSprite("spr_held_frames")))); },
     [](KXObjectBase* o) { return Sprite_OwnSequence(Sprite_Data(IndexOfSprite("spr_held_frames"))) == o; },
     nullptr},
    {kStatics, "a code entry's statics",
     [] { return TickCode() ? TickCode()->GetStaticObject() : nullptr; },
     [](KXObjectBase* o) { return TickCode() && TickCode()->m_pStaticObject == o; }, nullptr},
    {kLayerScriptInstance, "the instance layer scripts run on",
     [] {
       Layer_EnsureScriptInstance();
       return static_cast<KXObjectBase*>(g_Layers.scriptInstance);
     },
     [](KXObjectBase* o) { return g_Layers.scriptInstance == o; }, nullptr},
    {kCameraScriptInstance, "the instance camera scripts run on",
     [] { return static_cast<KXObjectBase*>(CCameraManager::GetScriptInstance()); },
     [](KXObjectBase* o) { return CCameraManager::GetScriptInstance() == o; }, nullptr},
    {kPrototypes, "the methods' prototype", [] { return Method_Prototype(); },
     [](KXObjectBase* o) { return Method_Prototype() == o; }, nullptr},
    {kPrototypes, "the sequence objects' prototype", [] { return Sequence_SharedPrototype(); },
     [](KXObjectBase* o) { return Sequence_SharedPrototype() == o; }, nullptr},
    {kPrototypes, "the instances' prototype", [] { return CInstance_SharedPrototype(); },
     [](KXObjectBase* o) { return CInstance_SharedPrototype() == o; }, nullptr},
    {kPrototypes, "the functions' prototype", [] { return g_JSObjectModel.functionPrototype; },
     [](KXObjectBase* o) { return g_JSObjectModel.functionPrototype == o; }, nullptr},
    {kPrototypes, "the arrays' prototype", [] { return g_JSObjectModel.arrayPrototype; },
     [](KXObjectBase* o) { return g_JSObjectModel.arrayPrototype == o; }, nullptr},
    {kPrototypes, "the Array constructor",
     [] {
       RValue* cell = g_GC.globalObject->FindSlotByName("Array");
       return cell ? ObjectOf(*cell) : nullptr;
     },
     [](KXObjectBase* o) {
       RValue* cell = g_GC.globalObject->FindSlotByName("Array");
       return cell && ObjectOf(*cell) == o;
     },
     nullptr},
};

// Reads an object through the runner's own routines: its kind, its
// members, its class name.
bool UseObject(KXObjectBase* obj) {
  if (GC_GetGeneration(obj) < 0) return false;
  const std::vector<int32_t> ids = Object_PropertyIds(obj);
  for (int32_t id : ids) (void)Object_PropertyCell(obj, id);
  return obj->m_objectKind >= 0;
}

TEST_F(HeldValueSweep, EveryRunnerHolderKeepsItsObjectWhateverElseLetsGo) {
  ASSERT_NE(g_game, nullptr);
  ASSERT_GE(g_tickScript, 0);
  std::vector<std::string> found;
  std::set<Case> swept;
  for (const RunnerHolder& h : kRunnerHolders) {
    const RValue camera = NewCamera();
    // Beside it, a camera's slot that lets go; then a variable that lets go.
    for (bool slot : {true, false}) {
      KXObjectBase* obj = h.object();
      if (!obj) {
        found.push_back(std::string(h.name) + ": the sweep's game has none");
        break;
      }
      if (slot) {
        Do("camera_set_update_script", {CopyOf(camera), ObjectValue(obj)});
        Do("camera_set_update_script", {CopyOf(camera), RValue_Real(-1)});
      } else {
        SetGlobal("held_variable", ObjectValue(obj));
        SetGlobal("held_variable", RValue_Real(0));
      }
      Collect();
      const std::string what = std::string(h.name) + (slot ? " and a camera's slot" : " and a variable");
      if (!h.holds(obj)) found.push_back(what + ", the other letting go: the holder no longer holds its object");
      else if (!UseObject(obj)) found.push_back(what + ", the other letting go: its object is not whole");
      if (h.release) h.release(obj);
    }
    // A variable that keeps the object the holder lets go of.
    if (h.release) {
      KXObjectBase* obj = h.object();
      SetGlobal("held_variable", ObjectValue(obj));
      h.release(obj);
      Collect();
      RValue kept = Global("held_variable");
      if (ObjectOf(kept) != obj || !UseObject(obj))
        found.push_back(std::string(h.name) + " and a variable, the holder letting go: the variable's object is gone");
      RValue_Free(&kept);
      SetGlobal("held_variable", RValue_Real(0));
      Collect();
      if (GCRoots_Holds(obj) != 0) found.push_back(std::string(h.name) + ": holds left once every holder let go");
    }
    DestroyCamera(camera);
    for (double id : g_madeInstances) Do("instance_destroy", {RValue_Real(id)});
    g_madeInstances.clear();
    g_game->Frame();
    swept.insert(h.exercised);
  }
  // Every case the rows name is swept.
  for (const Row& r : kRows)
    if (r.exercised != kSlots && r.exercised != kNoSweep && !swept.count(r.exercised))
      found.push_back(std::string(r.name) + ": its case is not swept");
  for (const std::string& f : found) ADD_FAILURE() << f;
}

}  // namespace
