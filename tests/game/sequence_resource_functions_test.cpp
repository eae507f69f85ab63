// The sequence and animation-curve built-ins called by name: their
// conversions, defaults and error texts.
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence.h"
#include "anim/chunk_cursor.h"
#include "anim/sequence_track.h"
#include "base/memory_manager.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "resource_fixture.h"

namespace {

// Drives the sequence, track and animation-curve built-ins by name and checks their effect on the
// engine objects behind them. The tests create objects either through a built-in or directly
// through the managers, pass them back as an object or as an index, and compare the answer with
// the object's own fields. A miss usually shows as a return value, a refusal as error text. The
// sequence tables are shared state, so the fixture empties them around each test, inside the base
// fixture's lifetime.
class SequenceFunctionsTest : public ResourceFunctionsTest {
 protected:
  void SetUp() override {
    ResourceFunctionsTest::SetUp();
    Sequence_FreeTables();
  }
  void TearDown() override {
    Sequence_FreeTables();
    ResourceFunctionsTest::TearDown();
  }
  // Builds the value by hand from a raw pointer, so a test can pass an engine object that no
  // script call returned, such as a curve where a sequence is expected.
  static Arg Obj(KXObjectBase* o) {
    RValue v;
    v.pObj = o, v.flags = 0, v.kind = KIND_OBJECT;
    return Arg(v);
  }
};

TEST_F(SequenceFunctionsTest, SettersConvertTheirArgumentsAndGettersAnswerMinusOneForMisses) {
  RValue made = Call("sequence_create");
  ASSERT_EQ(made.Kind(), uint32_t(KIND_OBJECT));
  auto* s = static_cast<CSequence*>(made.pObj);
  Call("sequence_length", {Obj(s), 0.5});
  EXPECT_EQ(s->length, 0);
  // 7.9 reads back as 7, so the fraction is dropped rather than rounded. This call names the
  // sequence by index and the next by object; both must reach the same one.
  Call("sequence_length", {s->index, 7.9});
  EXPECT_EQ(Real("sequence_get_length", {Obj(s)}), 7);
  // A negative speed is stored as 0.
  Call("sequence_fps", {Obj(s), -2});
  EXPECT_EQ(s->playbackSpeed, 0);
  Call("sequence_name", {Obj(s), "walk"});
  EXPECT_EQ(Text("sequence_get_name", {s->index}), "walk");
  // An object of the wrong class counts as a miss: -1 and no error text. Only the extra argument
  // below raises an error.
  CAnimCurve* curve = CAnimCurveManager::CreateCurve();
  EXPECT_EQ(Real("sequence_get_fps", {Obj(curve)}), -1);
  EXPECT_EQ(error_, "");
  EXPECT_EQ(Error("sequence_get_fps", {Obj(s), 1}), "sequence_get_fps() - wrong number of arguments");
  EXPECT_EQ(Real("sequence_exists", {Obj(s)}), 1);
  EXPECT_EQ(Real("sequence_exists", {s->index + 1}), 0);
  // The flag alone blocks the deletion. It is cleared again so that the same sequence can then be
  // destroyed.
  s->fromGameFile = 1;
  EXPECT_EQ(Error("sequence_destroy", {Obj(s)}), "sequence_destroy() - can't delete a sequence created in the IDE");
  EXPECT_EQ(CSequenceManager::GetSequence(s->index), s);
  s->fromGameFile = 0;
  Call("sequence_destroy", {Obj(s)});
  // The literal 0 relies on SetUp having emptied the tables, which puts this test's only sequence
  // in the first slot.
  EXPECT_EQ(CSequenceManager::GetSequence(0), nullptr);
}

// A script may keep a sequence object after destroying it: the built-ins
// refuse it rather than act on the sequence that took its slot.
TEST_F(SequenceFunctionsTest, ADestroyedSequenceObjectIsRefusedAfterItsSlotIsReused) {
  RValue made = Call("sequence_create");
  auto* old = static_cast<CSequence*>(made.pObj);
  const int32_t slot = old->index;
  Call("sequence_destroy", {Obj(old)});
  RValue again = Call("sequence_create");
  auto* reused = static_cast<CSequence*>(again.pObj);
  // Unless the slot is really reused, the checks below would prove nothing about telling the two
  // objects apart.
  ASSERT_EQ(reused->index, slot);
  // The stale object carries the same index as the new sequence. A lookup by that index alone
  // would write 40 into the wrong one, so its length must still be 0.
  Call("sequence_length", {Obj(old), 40});
  EXPECT_EQ(reused->length, 0);
  EXPECT_EQ(Real("sequence_get_length", {Obj(old)}), -1);
  EXPECT_EQ(Real("sequence_exists", {Obj(old)}), 0);
  // Setters and getters pass over a stale object without an error, while destroying it raises one.
  EXPECT_EQ(Error("sequence_destroy", {Obj(old)}), "sequence_destroy() - specified sequence not valid");
  EXPECT_EQ(CSequenceManager::GetSequence(slot), reused);
  Call("sequence_length", {Obj(reused), 40});
  EXPECT_EQ(Real("sequence_get_length", {slot}), 40);
}

// Both lists of track ids read in list order: first entry first.
TEST_F(SequenceFunctionsTest, TrackIdListsReadInListOrder) {
  CSequence* s = CSequenceManager::CreateSequence();
  CSequenceBaseTrack* group = SequenceTrack_New(TRACK_GROUP);
  CSequenceBaseTrack* one = SequenceTrack_New(TRACK_GRAPHIC);
  CSequenceBaseTrack* two = SequenceTrack_New(TRACK_GRAPHIC);
  s->AddTrack(group);
  s->AddTrack(one);
  group->AddChild(two);
  // No variable keeps this second child; the check below reaches it through two->nextSibling.
  group->AddChild(SequenceTrack_New(TRACK_REAL));
  auto ids = [&](const char* name, int32_t of) {
    RValue r = Call(name, {of});
    std::vector<double> out;
    // An answer that is not an array leaves the list empty, so the comparison fails instead of
    // reading a wrong pointer.
    if (r.Kind() == KIND_ARRAY)
      for (int32_t i = 0; i < r.pArray->m_length; ++i) out.push_back(RValue_ToReal(r.pArray->Element(i)));
    RValue_Free(&r);
    return out;
  };
  EXPECT_EQ(ids("sequence_get_tracks", s->index), (std::vector<double>{double(group->id), double(one->id)}));
  EXPECT_EQ(ids("sequence_track_get_tracks", group->id),
            (std::vector<double>{double(two->id), double(two->nextSibling->id)}));
}

// A track's own curves read back in the track's order, not by curve index.
TEST_F(SequenceFunctionsTest, TrackCurvesReadInTheTracksOrder) {
  CAnimCurve* curves[3] = {CAnimCurveManager::CreateCurve(), CAnimCurveManager::CreateCurve(),
                           CAnimCurveManager::CreateCurve()};
  CSequenceBaseTrack* t = SequenceTrack_New(TRACK_REAL);
  // The order of attachment differs from the order of creation on purpose: with curves numbered 0,
  // 1, 2 the expected list is 2, 0, 1, while a walk by index would give 0, 1, 2.
  for (int i : {2, 0, 1}) t->AddOwnedResource(curves[i]);
  RValue r = Call("sequence_track_get_animcurves", {t->id});
  std::vector<double> got;
  if (r.Kind() == KIND_ARRAY)
    for (int32_t i = 0; i < r.pArray->m_length; ++i) got.push_back(RValue_ToReal(r.pArray->Element(i)));
  RValue_Free(&r);
  EXPECT_EQ(got,
            (std::vector<double>{double(curves[2]->index), double(curves[0]->index), double(curves[1]->index)}));
  EXPECT_EQ(Real("sequence_track_get_animcurves", {t->id + 100}), -1);
  EXPECT_EQ(Error("sequence_track_get_animcurves", {t->id, 1}),
            "sequence_track_get_animcurves() - wrong number of arguments");
}

TEST_F(SequenceFunctionsTest, NewObjectsComeByTypeAndRefusedTypesRaiseTheirErrors) {
  struct Case {
    const char* name;
    int type;
    const char* error;
  } cases[] = {
      {"sequence_track_new", 12, "Unsupported track type"},
      {"sequence_keyframe_new", 8, "Unsupported keyframe type"},
      {"sequence_keyframedata_new", 11, "Unsupported keyframe type"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.name, {c.type}), c.error) << c.name;
  RValue track = Call("sequence_track_new", {3});
  ASSERT_EQ(track.Kind(), uint32_t(KIND_OBJECT));
  auto* t = static_cast<CSequenceBaseTrack*>(track.pObj);
  EXPECT_EQ(Real("sequence_track_get_type", {t->id}), 3);
  EXPECT_EQ(Real("sequence_track_get_type", {t->id + 100}), -1);
  // For a missing track the keyframe count is 0, not the -1 that the type getter gives.
  EXPECT_EQ(Real("sequence_track_get_numkeyframes", {t->id + 100}), 0);
  RValue key = Call("sequence_keyframedata_new", {16});
  EXPECT_EQ(key.Kind(), uint32_t(KIND_OBJECT));
  // A real keyframe without a curve describes itself with curve_index -1.
  auto* k = new Keyframe(KEY_REAL);
  auto* data = static_cast<CRealTrackKey*>(TrackKey_New(KEY_REAL));
  data->channel = 0;
  data->value = 4;
  // The map files the key data under its channel number, here 0, matching data->channel.
  auto* channels = new TrackKeyMap(1);
  channels->Insert(0, data);
  ASSERT_TRUE(static_cast<CKeyFrameStore*>(t->GetKeyframeStore())->AddKeyframe(2, 3, false, false, channels));
  delete k;
  const int32_t map = int32_t(Real("sequence_track_get_keyframe", {Obj(t), 0}));
  // A miss answers -1, which must not reach the map lookup below.
  ASSERT_GE(map, 0);
  // Looks up one field of the returned ds_map. An absent field gives NaN, which equals nothing, so
  // it fails each comparison and cannot pass for a stored -1.
  auto entry = [&](const char* name) {
    RValue key;
    key.InitString(name);
    RValuePair* pair = DS_MapGet(map)->Find(&key);
    RValue_Free(&key);
    return pair ? RValue_ToReal(&pair->value) : __builtin_nan("");
  };
  EXPECT_EQ(entry("curve_index"), -1);
  EXPECT_EQ(entry("value"), 4);
  EXPECT_EQ(entry("key"), 2);
  // Type 11 was refused above as keyframe data but is used here as a track type; asking such a
  // track for keyframe 0 answers -1.
  RValue group = Call("sequence_track_new", {11});
  EXPECT_EQ(Real("sequence_track_get_keyframe", {Arg(group), 0}), -1);
}

TEST_F(SequenceFunctionsTest, CurveChannelsAreFoundByIndexOrNameAndEvaluatedClamped) {
  RValue made = Call("animcurve_create");
  auto* curve = static_cast<CAnimCurve*>(made.pObj);
  // This first channel gets no name, so the search for "fade" has to pass over it to reach the
  // second.
  auto* a = new CAnimCurveChannel();
  auto* b = new CAnimCurveChannel();
  b->name = ChunkCursor_CopyText("fade");
  auto* p0 = new CCurvePoint();
  auto* p1 = new CCurvePoint();
  p1->x = 1, p1->value = 8;
  b->points = static_cast<CCurvePoint**>(KX_ALLOC(2 * sizeof(CCurvePoint*)));
  // pointCount and channelCount must match the arrays filled by hand here.
  b->points[0] = p0, b->points[1] = p1, b->pointCount = 2;
  curve->channels = static_cast<CAnimCurveChannel**>(KX_ALLOC(2 * sizeof(CAnimCurveChannel*)));
  curve->channels[0] = a, curve->channels[1] = b, curve->channelCount = 2;
  RValue found = Call("animcurve_get_channel", {Obj(curve), "fade"});
  EXPECT_EQ(found.pObj, b);
  // An unknown name is a quiet -1, whereas an index outside the two channels, such as 5, raises an
  // error.
  EXPECT_EQ(Real("animcurve_get_channel", {Obj(curve), "none"}), -1);
  EXPECT_EQ(error_, "");
  EXPECT_EQ(Error("animcurve_get_channel", {Obj(curve), 5}),
            "animcurve_get_channel() - specified channel index out of range");
  // The points run from (0, 0) to (1, 8). Position 1.5 is held at the last point and gives 8,
  // where extending the line would give 12; 0.25 interpolates to 0.25 * 8 = 2.
  EXPECT_EQ(Real("animcurve_channel_evaluate", {Obj(b), 1.5}), 8);
  EXPECT_EQ(Real("animcurve_channel_evaluate", {Obj(b), 0.25}), 2);
  EXPECT_EQ(Error("animcurve_channel_evaluate", {Obj(curve), 0.5}),
            "animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
  // As with sequences, the flag makes the deletion fail with an error, and the curve must still
  // exist afterwards.
  curve->fromGameFile = 1;
  EXPECT_EQ(Error("animcurve_destroy", {Obj(curve)}), "animcurve_destroy() - can't delete a curve created in the IDE");
  EXPECT_EQ(Real("animcurve_exists", {curve->index}), 1);
}

}  // namespace
