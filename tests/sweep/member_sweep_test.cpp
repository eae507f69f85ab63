// The member sweep: every settable member of every script-visible object
// kind (sequences, tracks of each kind, keyframe stores, keyframes and keys
// of each kind, sequence instances, evaluation nodes, animation curves,
// channels and points) is written with the hostile value table and with
// values of the wrong kind (each other object kind, arrays of them, a
// destroyed sequence and curve), through the member write the interpreter
// makes for `obj.member = value` and `obj.member[i] = value`. The objects
// form one sequence, looping on a layer, and whole frames (step and draw)
// run after each write, so a value stored now and used later is exercised.
// The graphic, audio and instance tracks hold parameter tracks (position,
// scale, colour, image index and speed...), whose keys' values reach the
// drawn sprite, the voice and the game instance the track drives. The
// sequence plays on a second element that stands still: its nodes are not
// evaluated again, so what is written into them drives its game instance.
// A member takes a value or answers with a script error; a crash, a
// sanitizer report or a hang (the watchdog names the write) is a finding.
// After its table each member gets back the value it had, so the members
// written later still run in a whole, playing sequence.
//
// CORVANTIS_SWEEP_FULL=1 adds writes at hostile indices and two frames a
// write.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "anim/keyframe_store.h"
#include "anim/sequence.h"
#include "anim/sequence_object.h"
#include "anim/sequence_track.h"
#include "anim/track_eval.h"
#include "game/run_frame.h"
#include "support/test_paths.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"
#include "value/code_variable.h"
#include "value/variable_access.h"

namespace {

using namespace sweep;

bool FullMemberSweep() {
  const char* v = std::getenv("CORVANTIS_SWEEP_FULL");
  return v && std::strcmp(v, "1") == 0;
}

// A value the sweep holds between frames: rooted in the global object under
// a name of its own, so no collection takes it while the sweep writes it.
RValue Keep(RValue v) {
  static int next = 0;
  const std::string name = "__member_sweep_" + std::to_string(next++);
  Root(name.c_str(), &v);
  return v;
}

// Calls a built-in as a script does; the result (an object or a real).
RValue Make(const char* name, std::vector<RValue> args) {
  int id = -1;
  if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) {
    ADD_FAILURE() << name << " is not registered";
    return RValue_Real(-1);
  }
  return Keep(g_game->CallEntry(g_BuiltinFunctions.entries[id], args, nullptr));
}

KXObjectBase* ObjectOf(const RValue& v) { return v.Kind() == KIND_OBJECT ? v.pObj : nullptr; }

RValue ObjectValue(KXObjectBase* obj) {
  RValue v;
  v.pObj = obj;
  v.flags = 0;
  v.kind = KIND_OBJECT;
  return v;
}

RValue ArrayOfValues(const std::vector<RValue>& items) {
  RValue v;
  RValue_SetNewArray(&v);
  EXPECT_TRUE(v.pArray->Resize(int64_t(items.size())));
  for (size_t i = 0; i < items.size(); ++i) RValue_Copy(&v.pArray->m_pArray[i], &items[i]);
  return Keep(v);
}

// A member write as the interpreter makes it; a script error is caught where
// the game would report it.
void WriteMember(KXObjectBase* obj, int id, int32_t index, const RValue& value) {
  ++g_game->calls;
  try {
    (void)Variable_SetValue_Direct(obj, id, index, &value);  // (a refusal raises: counted below)
  } catch (const KXQVLException&) {
    ++g_game->errors;
  }
  Code_ResetScratch();
}

// A member read as the interpreter makes it (undefined after an error).
RValue ReadMember(KXObjectBase* obj, int id) {
  RValue out;
  try {
    Variable_GetValue_Direct(obj, id, ARRAY_NO_INDEX, &out, false, false);
  } catch (const KXQVLException&) {
    RValue_Free(&out);
    out = RValue_OfKind(KIND_UNDEFINED);
  }
  Code_ResetScratch();
  return out;
}

// One whole frame of the game (step, the sequence updates, draw), unpaced.
void RunFrame() { g_game->Frame(); }

// A settable member of an object: its id and the setter's presence read from
// the object's own Property cells.
struct Member {
  std::vector<KXObjectBase*> objs;  // written together, one frame a value
  std::string what;                 // kind and member, for the watchdog
  int id;
  void* setter;
};

std::string MemberName(int id) {
  const char* name = id >= VARIABLE_ID_SCRIPT ? Code_Variable_SlotName(id - VARIABLE_ID_SCRIPT)
                                              : Code_Variable_Name("", 0, id);
  return name ? name : std::to_string(id);
}

// The settable members of the object. The ordinary form writes a member of
// every object of the kind that has it (the same setter) together, then runs
// the frames: each object uses the value in its own way (a node of an
// instance track as an instance's blend, one of a graphic track in a draw).
// The full form writes each object's member on its own.
void SettableMembers(KXObjectBase* obj, const char* kind, bool full, std::vector<Member>& out) {
  if (!obj || !obj->m_yyvarsMap) return;
  const auto* map = obj->m_yyvarsMap;
  for (int32_t slot = 0; slot < map->Capacity(); ++slot) {
    const auto& e = map->EntryAt(slot);
    if (e.hash == 0 || !e.value || !Object_IsProperty(e.value)) continue;
    RValue* setter = e.value->pObj->FindOwnSlot(2);
    if (!setter || !setter->ptr) continue;
    Member* same = nullptr;
    for (Member& m : out)
      if (m.setter == setter->ptr && m.id == e.key) same = &m;
    if (same && !full) {
      same->objs.push_back(obj);
      continue;
    }
    out.push_back({{obj}, std::string(kind) + "." + MemberName(e.key), e.key, setter->ptr});
  }
}

// The object kinds, one shard each (one process and one ctest entry).
constexpr const char* kKinds[] = {"sequence", "track",           "keyframe", "key",     "keyframe store",
                                  "sequence instance", "evaluation node", "curve", "channel", "point"};

std::string DescribeValue(int kind) { return kind < H_COUNT ? kHostileNames[kind] : "object " + std::to_string(kind - H_COUNT); }

class MemberSweep : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    const std::string failure = SweepGame_StartSuite(TestPaths_Source());
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  static void TearDownTestSuite() { SweepGame_StopSuite(); }
};

TEST_P(MemberSweep, EveryMemberOfTheKindTakesHostileValues) {
  ASSERT_NE(g_game, nullptr);
  const char* const sweptKind = kKinds[GetParam()];
  const bool full = FullMemberSweep();
  g_FrameLoop.pacingEnabled = false;

  // ---- the objects: one playing sequence holding a track, keyframe and key of each kind
  struct Named {
    const char* kind;
    KXObjectBase* obj;
  };
  std::vector<Named> objects;
  const RValue seq = Make("sequence_create", {});
  ASSERT_NE(ObjectOf(seq), nullptr);
  objects.push_back({"sequence", ObjectOf(seq)});
  const RValue curve = Make("animcurve_create", {});
  const RValue channel = Make("animcurve_channel_new", {});
  const RValue point = Make("animcurve_point_new", {});
  const RValue point2 = Make("animcurve_point_new", {});
  ASSERT_NE(ObjectOf(point2), nullptr);
  const int idPoints = Code_Variable_IdOf("points"), idChannels = Code_Variable_IdOf("channels");
  const int idKeyframes = Code_Variable_IdOf("keyframes"), idTracks = Code_Variable_IdOf("tracks");
  const int idCurve = Code_Variable_IdOf("curve"), idLength = Code_Variable_IdOf("length");
  const int idPosx = Code_Variable_IdOf("posx");
  WriteMember(ObjectOf(point2), idPosx, ARRAY_NO_INDEX, RValue_Real(1));
  WriteMember(ObjectOf(channel), idPoints, ARRAY_NO_INDEX, ArrayOfValues({point, point2}));
  WriteMember(ObjectOf(curve), idChannels, ARRAY_NO_INDEX, ArrayOfValues({channel}));
  objects.push_back({"curve", ObjectOf(curve)});
  objects.push_back({"channel", ObjectOf(channel)});
  objects.push_back({"point", ObjectOf(point)});

  // A parameter track (real or colour) named for what it drives, with one
  // keyframe over the whole sequence and a key per channel; the values are
  // ones a game would use, so the writes of the table stand out.
  const int idName = Code_Variable_IdOf("name"), idChannel = Code_Variable_IdOf("channel");
  const int idValue = Code_Variable_IdOf("value"), idColour = Code_Variable_IdOf("colour");
  std::vector<KXObjectBase*> parameterTracks;
  auto parameterTrack = [&](const char* name, int type, std::initializer_list<double> values) {
    const RValue track = Make("sequence_track_new", {RValue_Real(type)});
    const RValue keyframe = Make("sequence_keyframe_new", {RValue_Real(type)});
    RValue text;
    text.InitString(name);
    text.flags = 0;
    WriteMember(ObjectOf(track), idName, ARRAY_NO_INDEX, text);
    RValue_Free(&text);
    std::vector<RValue> keys;
    int channel = 0;
    for (double v : values) {
      const RValue key = Make("sequence_keyframedata_new", {RValue_Real(type)});
      WriteMember(ObjectOf(key), idChannel, ARRAY_NO_INDEX, RValue_Real(channel++));
      WriteMember(ObjectOf(key), type == TRACK_COLOUR ? idColour : idValue, ARRAY_NO_INDEX, RValue_Real(v));
      keys.push_back(key);
      objects.push_back({"key", ObjectOf(key)});
    }
    WriteMember(ObjectOf(keyframe), idLength, ARRAY_NO_INDEX, RValue_Real(60));
    WriteMember(ObjectOf(keyframe), idChannels, ARRAY_NO_INDEX, ArrayOfValues(keys));
    WriteMember(ObjectOf(track), idKeyframes, ARRAY_NO_INDEX, ArrayOfValues({keyframe}));
    objects.push_back({"track", ObjectOf(track)});
    objects.push_back({"keyframe", ObjectOf(keyframe)});
    parameterTracks.push_back(ObjectOf(track));
    return track;
  };
  // The parameter tracks a track of the kind takes as children: the values
  // of their keys reach what the track drives (a drawn sprite, a voice, a
  // game instance) only through them.
  const double white = 0xFFFFFFFF;
  auto parametersOf = [&](int type) -> std::vector<RValue> {
    switch (type) {
      case TRACK_GRAPHIC:
        return {parameterTrack("position", TRACK_REAL, {8, 8}), parameterTrack("scale", TRACK_REAL, {1, 1}),
                parameterTrack("rotation", TRACK_REAL, {15}), parameterTrack("origin", TRACK_REAL, {4, 4}),
                parameterTrack("image_index", TRACK_REAL, {1}), parameterTrack("image_speed", TRACK_REAL, {1}),
                parameterTrack("blend_multiply", TRACK_COLOUR, {white}),
                parameterTrack("blend_add", TRACK_COLOUR, {0})};
      case TRACK_AUDIO:
        return {parameterTrack("gain", TRACK_REAL, {1}), parameterTrack("pitch", TRACK_REAL, {1}),
                parameterTrack("falloff", TRACK_REAL, {1})};
      case TRACK_INSTANCE:
        return {parameterTrack("position", TRACK_REAL, {8, 8}), parameterTrack("scale", TRACK_REAL, {1, 1}),
                parameterTrack("rotation", TRACK_REAL, {15}), parameterTrack("image_angle", TRACK_REAL, {15}),
                parameterTrack("image_index", TRACK_REAL, {1}), parameterTrack("image_speed", TRACK_REAL, {1}),
                parameterTrack("blend_multiply", TRACK_COLOUR, {white}),
                parameterTrack("image_blend", TRACK_COLOUR, {white})};
      default: return {};
    }
  };

  std::vector<RValue> tracks;
  for (int type : {TRACK_GRAPHIC, TRACK_AUDIO, TRACK_REAL, TRACK_COLOUR, TRACK_BOOL, TRACK_STRING, TRACK_SEQUENCE,
                   TRACK_CLIPMASK, TRACK_CLIPMASK_MASK, TRACK_CLIPMASK_SUBJECT, TRACK_GROUP, TRACK_SPRITE_FRAMES,
                   TRACK_INSTANCE}) {
    const RValue track = Make("sequence_track_new", {RValue_Real(type)});
    ASSERT_NE(ObjectOf(track), nullptr) << type;
    tracks.push_back(track);
    objects.push_back({"track", ObjectOf(track)});
    if (const std::vector<RValue> children = parametersOf(type); !children.empty())
      WriteMember(ObjectOf(track), idTracks, ARRAY_NO_INDEX, ArrayOfValues(children));
    const RValue keyframe = Make("sequence_keyframe_new", {RValue_Real(type)});
    if (!ObjectOf(keyframe)) continue;  // a kind without keyframes
    const RValue key = Make("sequence_keyframedata_new", {RValue_Real(type)});
    ASSERT_NE(ObjectOf(key), nullptr) << type;
    // Over the whole sequence: what the track drives is driven in every
    // frame, whatever value is being written when.
    WriteMember(ObjectOf(keyframe), idLength, ARRAY_NO_INDEX, RValue_Real(60));
    WriteMember(ObjectOf(keyframe), idChannels, ARRAY_NO_INDEX, ArrayOfValues({key}));
    WriteMember(ObjectOf(track), idKeyframes, ARRAY_NO_INDEX, ArrayOfValues({keyframe}));
    if (type == TRACK_REAL) WriteMember(ObjectOf(key), idCurve, ARRAY_NO_INDEX, curve);
    // The keys name the game's resources (index 0 of each), so the frames
    // draw the sprite, play the sound and make the instance.
    for (const char* member : {"spriteIndex", "soundIndex", "objectIndex"})
      if (ObjectOf(key)->FindSlotByName(member))
        WriteMember(ObjectOf(key), Code_Variable_IdOf(member), ARRAY_NO_INDEX, RValue_Real(0));
    objects.push_back({"keyframe", ObjectOf(keyframe)});
    objects.push_back({"key", ObjectOf(key)});
  }
  // The message and moment keyframes sit in the sequence's own stores.
  for (int type : {15, 16}) {
    const RValue keyframe = Make("sequence_keyframe_new", {RValue_Real(type)});
    const RValue key = Make("sequence_keyframedata_new", {RValue_Real(type)});
    ASSERT_NE(ObjectOf(key), nullptr) << type;
    WriteMember(ObjectOf(keyframe), idChannels, ARRAY_NO_INDEX, ArrayOfValues({key}));
    WriteMember(ObjectOf(seq), Code_Variable_IdOf(type == 15 ? "messageEventKeyframes" : "momentKeyframes"),
                ARRAY_NO_INDEX, ArrayOfValues({keyframe}));
    objects.push_back({"keyframe", ObjectOf(keyframe)});
    objects.push_back({"key", ObjectOf(key)});
  }
  WriteMember(ObjectOf(seq), idTracks, ARRAY_NO_INDEX, ArrayOfValues(tracks));
  WriteMember(ObjectOf(seq), idLength, ARRAY_NO_INDEX, RValue_Real(60));
  // It plays in a loop: one played once ends after a few frames and is
  // neither evaluated nor drawn again.
  WriteMember(ObjectOf(seq), Code_Variable_IdOf("loopmode"), ARRAY_NO_INDEX, RValue_Real(SEQUENCE_LOOP));
  // The keyframe stores behind the tracks and the sequence (no script reaches
  // them whole, but their member is written as any other).
  auto* sequence = static_cast<CSequence*>(ObjectOf(seq));
  for (size_t i = 0, n = objects.size(); i < n; ++i)
    if (std::strcmp(objects[i].kind, "track") == 0)
      if (CKeyFrameStore* store = static_cast<CSequenceBaseTrack*>(objects[i].obj)->ResolveKeyframeStore())
        objects.push_back({"keyframe store", store});
  if (sequence->messageEventKeyframes) objects.push_back({"keyframe store", sequence->messageEventKeyframes});

  // Played on a layer of the room twice: its instances and, after a frame,
  // their evaluation nodes. The first plays; the second stands still (a
  // speed scale of 0), so its nodes are not evaluated again and what a
  // script writes into them is what drives its game instance, its voice and
  // its drawing in the frames after.
  const RValue layer = Make("layer_create", {RValue_Real(0)});
  std::vector<RValue> elements;
  for (int i = 0; i < 2; ++i) {
    elements.push_back(Make("layer_sequence_create", {layer, RValue_Real(32 + 96 * i), RValue_Real(32), seq}));
    const RValue instance = Make("layer_sequence_get_instance", {elements.back()});
    ASSERT_NE(ObjectOf(instance), nullptr);
    objects.push_back({"sequence instance", ObjectOf(instance)});
    if (i == 1) WriteMember(ObjectOf(instance), Code_Variable_IdOf("speedScale"), ARRAY_NO_INDEX, RValue_Real(0));
  }
  RunFrame();
  for (const Named& n : std::vector<Named>(objects)) {
    if (std::strcmp(n.kind, "sequence instance") != 0) continue;
    const RValue active = Keep(ReadMember(n.obj, Code_Variable_IdOf("activeTracks")));
    ASSERT_EQ(active.Kind(), KIND_ARRAY);
    ASSERT_GT(active.pArray->m_length, 0);
    for (int32_t i = 0; i < active.pArray->m_length; ++i)
      if (KXObjectBase* node = ObjectOf(active.pArray->m_pArray[i])) objects.push_back({"evaluation node", node});
  }
  // Each sequence instance drives the game instance of its instance track.
  for (const Named& n : objects) {
    const auto* node = std::strcmp(n.kind, "evaluation node") == 0 ? static_cast<TrackEvalNode*>(n.obj) : nullptr;
    if (node && node->track->type == TRACK_INSTANCE) {
      EXPECT_GE(node->assetIndex, 0) << "no game instance is driven";
    }
  }

  // ---- values of the wrong kind: each object kind, an array of it, and
  // objects whose resource was destroyed
  std::vector<RValue> wrongKind;
  for (const char* kind : {"sequence", "track", "keyframe", "key", "sequence instance", "evaluation node", "curve",
                           "channel", "point", "keyframe store"})
    for (const Named& n : objects)
      if (std::strcmp(n.kind, kind) == 0) {
        wrongKind.push_back(ObjectValue(n.obj));
        wrongKind.push_back(ArrayOfValues({ObjectValue(n.obj)}));
        break;
      }
  const RValue goneSequence = Make("sequence_create", {});
  Make("sequence_destroy", {goneSequence});
  const RValue goneCurve = Make("animcurve_create", {});
  Make("animcurve_destroy", {goneCurve});
  wrongKind.push_back(goneSequence);
  wrongKind.push_back(goneCurve);
  wrongKind.push_back(ArrayOfValues({goneSequence, goneCurve}));
  // A colour array of hostile reals, and one a size too short: written to
  // every object, as the table's values are.
  const int firstRealArray = H_COUNT + int(wrongKind.size());
  wrongKind.push_back(ArrayOfValues({RValue_Real(std::nan("")), RValue_Real(1e300), RValue_Real(-HUGE_VAL),
                                     RValue_Real(9223372036854775808.0)}));
  wrongKind.push_back(ArrayOfValues({RValue_Real(1)}));
  const int valueCount = H_COUNT + int(wrongKind.size());

  // ---- the writes
  std::vector<Member> members;
  for (const Named& n : objects)
    if (std::strcmp(n.kind, sweptKind) == 0) SettableMembers(n.obj, n.kind, full, members);
  ASSERT_FALSE(members.empty());
  std::vector<int32_t> indices = {0};
  if (full) indices = {0, 3, -1, 2147483647};

  // A parameter track keeps its curve until its keyframes change as a
  // whole: a key's value or a keyframe's frame written alone is not seen.
  // Before each frame the sweep sets the tracks' keyframes again, as a
  // script that edits keys does, so the frame evaluates what was written.
  auto frame = [&] {
    for (KXObjectBase* track : parameterTracks) {
      RValue frames = ReadMember(track, idKeyframes);
      Root("__member_sweep_frames", &frames);
      try {
        (void)Variable_SetValue_Direct(track, idKeyframes, ARRAY_NO_INDEX, &frames);  // (a refusal raises)
      } catch (const KXQVLException&) {
      }
      Code_ResetScratch();
      RValue_Free(&frames);
    }
    RunFrame();
  };

  Watchdog watchdog;
  watchdog.Start();
  const auto began = std::chrono::steady_clock::now();
  int64_t writes = 0;
  const int64_t errorsBefore = g_game->errors;
  for (const Member& m : members) {
    // The values they had: written back after the table.
    RValue before;
    RValue_SetNewArray(&before);
    EXPECT_TRUE(before.pArray->Resize(int64_t(m.objs.size())));
    for (size_t i = 0; i < m.objs.size(); ++i) before.pArray->m_pArray[i] = ReadMember(m.objs[i], m.id);
    Root("__member_sweep_before", &before);
    // A value of the wrong kind goes to the first object only: the kind
    // checks do not depend on the object, and the text of an object written
    // into every track's name would hold the names written before it (each
    // write the text of all the others: it grows geometrically).
    auto writeAll = [&](int32_t index, const RValue& value, bool all) {
      for (KXObjectBase* obj : all ? m.objs : std::vector<KXObjectBase*>{m.objs[0]}) {
        WriteMember(obj, m.id, index, value);
        ++writes;
      }
    };
    for (int k = 0; k < valueCount; ++k) {
      watchdog.Enter(m.what + " = " + DescribeValue(k));
      RValue value = k < H_COUNT ? MakeHostile(k) : wrongKind[size_t(k - H_COUNT)];
      writeAll(ARRAY_NO_INDEX, value, k < H_COUNT || k >= firstRealArray);
      for (int f = 0; f < (full ? 2 : 1); ++f) frame();
      if (k < H_COUNT) RValue_Free(&value);
    }
    // At an index, as `obj.member[i] = value`.
    for (int32_t index : indices)
      for (int k : {int(H_NAN), int(H_HUGE), int(H_ARRAY)}) {
        watchdog.Enter(m.what + "[" + std::to_string(index) + "] = " + DescribeValue(k));
        RValue value = MakeHostile(k);
        writeAll(index, value, true);
        frame();
        RValue_Free(&value);
      }
    watchdog.Enter(m.what + " = its value before");
    for (size_t i = 0; i < m.objs.size(); ++i) WriteMember(m.objs[i], m.id, ARRAY_NO_INDEX, before.pArray->m_pArray[i]);
    RValue_Free(&before);
    // A sequence that a value ended plays again.
    for (const RValue& element : elements) {
      std::vector<RValue> args = {element};
      g_game->Call("layer_sequence_play", args, nullptr);
    }
    frame();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("member sweep of %s: %zu objects, %zu members, %lld writes, %lld script errors, %.1f s%s\n", sweptKind,
              objects.size(), members.size(), static_cast<long long>(writes), static_cast<long long>(g_game->errors - errorsBefore),
              seconds, full ? " (full)" : "");
  std::fflush(stdout);
  EXPECT_GT(writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Kind, MemberSweep, testing::Range(0, int(std::size(kKinds))));

}  // namespace
