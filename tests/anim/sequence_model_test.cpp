// The object model: change stamps, what the collector keeps and frees, the
// resource tables, tracks and their tags, track paths.
#include "anim_fixture.h"

namespace {

using SequenceModelTest = AnimTest;

// A curve in the table with one linear channel of the given points.
CAnimCurve* MakeCurve(std::initializer_list<std::pair<float, float>> points, int32_t type = 0) {
  // The curve is created through the manager, so it has a slot in the table and a key can name it
  // with SlotRef_To. The channel and its points are built by hand and hung on it.
  CAnimCurve* curve = CAnimCurveManager::CreateCurve();
  auto* channel = new CAnimCurveChannel();
  channel->type = type;
  curve->channels = static_cast<CAnimCurveChannel**>(KX_ALLOC(sizeof(CAnimCurveChannel*)));
  curve->channels[0] = channel;
  curve->channelCount = 1;
  // Room for exactly the points passed in. The loop uses pointCount as its write index, so it has
  // to start at zero and ends equal to the size of the array.
  channel->points = static_cast<CCurvePoint**>(KX_ALLOC(sizeof(CCurvePoint*) * points.size()));
  for (auto [x, v] : points) {
    auto* p = new CCurvePoint();
    p->x = x;
    p->value = v;
    channel->points[channel->pointCount++] = p;
  }
  return curve;
}

// The counter holds the next stamp to give out. If it reads 7, the new point takes 7 and the
// counter moves to 8. ChangedSince is a strict comparison: changed since 6, but not since 7.
TEST_F(SequenceModelTest, ChangeStampsAdvanceWithEveryConstructionAndChange) {
  const int32_t before = Sequence_ChangeCounter();
  auto* point = new CCurvePoint();
  GCRoots_Add(point);
  EXPECT_EQ(point->changeStamp, before);
  EXPECT_EQ(Sequence_ChangeCounter(), before + 1);
  EXPECT_TRUE(point->ChangedSince(before - 1));
  EXPECT_FALSE(point->ChangedSince(before));
  // MarkChanged returns one more than the stamp it has just given, so a point stamped 8 returns 9.
  // The next mark with nothing in between then gives exactly 9.
  const int32_t next = point->MarkChanged();
  EXPECT_EQ(next, point->changeStamp + 1);
  const int32_t first = point->changeStamp;
  point->MarkChanged();
  EXPECT_EQ(point->changeStamp, first + 1);

  // A store without keyframes keeps its own stamp.
  auto* store = new CKeyFrameStore(KEY_REAL);
  GCRoots_Add(store);
  // The store is younger than the point, so the mark below takes a stamp above this one. The store
  // must still answer from its own stamp and not from the global counter.
  const int32_t own = store->changeStamp;
  point->MarkChanged();
  EXPECT_FALSE(store->ChangedSince(own));
  EXPECT_EQ(store->changeStamp, own);
}

TEST_F(SequenceModelTest, ARealKeyframeFollowsTheCurvesItsKeysNameNotTheKeys) {
  CAnimCurve* curve = MakeCurve({{0, 0}, {1, 10}});
  auto* store = new CKeyFrameStore(KEY_REAL);
  GCRoots_Add(store);
  CRealTrackKey* key = RealKey(1);
  key->curve = SlotRef_To(curve);
  EXPECT_TRUE(store->AddKeyframe(0, 10, false, false, Channels({key})));
  Keyframe* frame = store->keyframes[0];
  // The curve, its points and the key were all built before the frame, so their stamps lie below
  // this baseline and a later mark is needed to pass it.
  const int32_t stamp = frame->changeStamp;
  // This gives the key a stamp above the baseline, yet the frame reports no change. The point
  // marked afterwards is two levels below the curve and does count.
  key->MarkChanged();
  EXPECT_FALSE(frame->ChangedSince(stamp));
  curve->channels[0]->points[1]->MarkChanged();
  EXPECT_TRUE(frame->ChangedSince(stamp));
  EXPECT_TRUE(store->ChangedSince(stamp));
}

TEST_F(SequenceModelTest, CurveChannelsEvaluateLinearlyAndAlongTheirSpline) {
  CAnimCurveChannel* linear = MakeCurve({{0, 0}, {1, 10}})->channels[0];
  // A quarter of the way from 0 to 10 gives 2.5. Outside the range of the points the value of the
  // nearest end point is held, with no extrapolation.
  EXPECT_FLOAT_EQ(linear->Evaluate(0.25f), 2.5f);
  EXPECT_FLOAT_EQ(linear->Evaluate(-1), 0.0f);
  EXPECT_FLOAT_EQ(linear->Evaluate(2), 10.0f);

  CAnimCurveChannel* spline = MakeCurve({{0, 0}, {0.5f, 100}, {1, 0}}, 1)->channels[0];
  const CurveSampleList& samples = spline->GetCache();
  // Fatal on failure, because the checks below index the first and the last sample.
  ASSERT_GT(samples.count, 10);
  EXPECT_FLOAT_EQ(samples.items[0].x, 0);
  EXPECT_NEAR(samples.items[0].value, 0, 1e-3);
  for (int32_t i = 1; i < samples.count; ++i) EXPECT_GE(samples.items[i].x, samples.items[i - 1].x) << i;
  // The span from the peak to the last point is a straight line.
  EXPECT_EQ(samples.items[samples.count - 1].x, 1.0f);
  EXPECT_EQ(samples.items[samples.count - 1].value, 0.0f);
  EXPECT_NEAR(spline->Evaluate(0.5f), 100, 1e-3);
  // Halfway between the peak (0.5, 100) and the last point (1, 0), so a straight line gives 50.
  EXPECT_NEAR(spline->Evaluate(0.75f), 50, 1e-3);
  // The spline passes through its own points and rises toward the peak.
  EXPECT_GT(spline->Evaluate(0.25f), 30);

  // A spline of one point cannot be built: said each time it is tried.
  CAnimCurveChannel* lonely = MakeCurve({{0, 5}}, 1)->channels[0];
  // A failed build yields 0 and not the value 5 of the single point. The failure is not
  // remembered, so the second call tries again and reports again.
  EXPECT_EQ(lonely->Evaluate(0.5f), 0.0f);
  EXPECT_EQ(lonely->Evaluate(0.5f), 0.0f);
  const std::string text = "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required";
  // Messages are appended without a separator. The exact match also shows that nothing earlier in
  // this test reported an error.
  EXPECT_EQ(error.text, text + text);

  // A damaged iteration count neither loops nor floods the cache.
  CAnimCurveChannel* wild = MakeCurve({{0, 0}, {0.5f, 1}, {1, 0}}, 1)->channels[0];
  wild->iterations = -5;
  EXPECT_LE(wild->GetCache().count, 4);
  wild->iterations = 1 << 30;
  // Writing iterations directly gives no new stamp, and a cache already exists from the check
  // above. Without this mark the small old cache would be returned and the upper bound would go
  // untested.
  wild->points[0]->MarkChanged();
  EXPECT_LE(wild->GetCache().count, kMaxCurveIterations + 2);
}

TEST_F(SequenceModelTest, AChangedPointRebuildsTheCacheAtTheNextEvaluation) {
  CAnimCurve* curve = MakeCurve({{0, 0}, {1, 10}});
  CAnimCurveChannel* channel = curve->channels[0];
  EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
  channel->points[1]->value = 20;
  EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);  // no new stamp: the cache stands
  channel->points[1]->MarkChanged();
  // Half of the new end value 20. Code that edits a point must mark it, or evaluation goes on
  // using the old samples.
  EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 10.0f);
}

// One evaluation of a parameter row: head is the playhead position in frames, and what names the
// case in a failure message.
struct RowCase {
  const char* what;
  bool colour;
  int32_t interpolation;
  float head;
  float expected;
};

TEST_F(SequenceModelTest, ParameterRowsHoldTheirKeysAndInterpolateBetweenThem) {
  // Keys 0 at frame 0 (length 10) and 10 at frame 20 (length 1); a colour
  // track holds its value one frame less.
  const RowCase cases[] = {
      {"real between", false, 1, 15, 5},     {"real after", false, 1, 25, 10},
      {"real before", false, 1, -5, 0},      {"real held", false, 0, 15, 0},
      {"colour between", true, 1, 14.5f, 0.5f},
  };
  // The real key holds 0 until frame 10 and then rises to 10 at frame 20, so head 15 gives 5. The
  // colour key lets go at frame 9, so head 14.5 is 5.5 of 11 frames along and gives 0.5. With
  // interpolation 0 the first value stays until the next key.
  for (const RowCase& c : cases) {
    CSequence* s = MakeSequence(30);
    auto* track =
        static_cast<CSequenceParameterTrack*>(MakeTrack(c.colour ? TRACK_COLOUR : TRACK_REAL, "gain", s));
    track->interpolation = c.interpolation;
    auto key = [&](float v) -> CTrackKeyBase* {
      // The value 10 becomes 255, which fills the lowest byte and reads back as 1.0 in row 1 of
      // the colour track. One arm is cast to the base type because the two key types have no
      // common type otherwise.
      return c.colour ? static_cast<CTrackKeyBase*>(ColourKey(uint32_t(v * 25.5f))) : RealKey(v);
    };
    EXPECT_TRUE(track->keyframes->AddKeyframe(0, 10, false, false, Channels({key(0)})));
    EXPECT_TRUE(track->keyframes->AddKeyframe(20, 1, false, false, Channels({key(10)})));
    // No case expects -1, so a row that reports success without writing its result fails.
    float out = -1;
    ASSERT_TRUE(track->EvaluateRow(c.colour ? 1 : 0, c.head, s->length, &out)) << c.what;
    EXPECT_NEAR(out, c.expected, 1e-5) << c.what;
  }
}

TEST_F(SequenceModelTest, ParameterRowsAreRebuiltWhenTheirKeyframesChange) {
  CSequence* s = MakeSequence(30);
  auto* track = static_cast<CSequenceRealTrack*>(MakeTrack(TRACK_REAL, "gain", s));
  track->interpolation = 1;
  EXPECT_TRUE(track->keyframes->AddKeyframe(0, 1, false, false, Channels({RealKey(2)})));
  double v = 0;
  // This first evaluation builds the rows from a single key. Without it the second one could not
  // show that old rows are replaced.
  ASSERT_TRUE(track->Evaluate(0, 10, 30, &v));
  EXPECT_EQ(v, 2);
  // No MarkChanged follows, so adding a keyframe has to be enough by itself to make the rows out
  // of date. The same head then reads 4 instead of 2.
  EXPECT_TRUE(track->keyframes->AddKeyframe(10, 1, false, false, Channels({RealKey(4)})));
  ASSERT_TRUE(track->Evaluate(0, 10, 30, &v));
  EXPECT_EQ(v, 4);
  track->SetEnabled(false);
  EXPECT_FALSE(track->Evaluate(0, 10, 30, &v));
}

TEST_F(SequenceModelTest, ColourKeysWithCurvesAreScaledAndClampedToBytes) {
  CSequence* s = MakeSequence(10);
  // A flat curve at 510, twice what a byte can hold, so the result must be clamped to 255 in all
  // four bytes.
  CAnimCurve* curve = MakeCurve({{0, 510}, {1, 510}});
  auto* track = static_cast<CSequenceColorTrack*>(MakeTrack(TRACK_COLOUR, "image_blend", s));
  CColorTrackKey* key = ColourKey(0);
  key->curve = SlotRef_To(curve);
  EXPECT_TRUE(track->keyframes->AddKeyframe(0, 10, false, false, Channels({key})));
  double packed = 0;
  ASSERT_TRUE(track->Evaluate(0, 5, 10, &packed));
  EXPECT_EQ(uint32_t(packed), 0xFFFFFFFFu);
  // A key whose curve is missing is passed over with a message.
  CAnimCurveManager::DeleteCurve(curve);
  // Makes the rows out of date so that they are built again and the curve is looked up anew, now
  // in an emptied slot.
  track->keyframes->MarkChanged();
  EXPECT_FALSE(track->Evaluate(0, 6, 10, &packed));
  EXPECT_NE(error.text.find("Could not find anim curve.\n"), std::string::npos);
}

TEST_F(SequenceModelTest, TracksTakeSubTypesFromTheirNamesAndFollowLinksToTheirEnd) {
  CSequence* s = MakeSequence(10);
  const std::pair<const char*, int32_t> names[] = {
      {"Position", 14}, {"image_blend", 20}, {"imageblend", 0}, {"ORIGIN", 16}, {"nothing", 0}};
  // Upper and lower case do not matter, but the spelling must be exact: without its underscore,
  // imageblend gets 0, the same as an unknown name.
  for (auto [name, subType] : names) EXPECT_EQ(MakeTrack(TRACK_REAL, name, s)->subType, subType) << name;

  CSequenceBaseTrack* a = MakeTrack(TRACK_GRAPHIC, "a", s);
  CSequenceBaseTrack* b = MakeTrack(TRACK_GRAPHIC, "b", s);
  CSequenceBaseTrack* group = MakeTrack(TRACK_GROUP, "g", s);
  EXPECT_EQ(group->GetKeyframeCount(), 0);
  // The one keyframe goes to b, so the count of 1 read through a below can come only from the
  // linked store.
  Add(b->GetKeyframeStore(), 0, 1);
  a->AddTag(new TagLink(b->id));
  EXPECT_EQ(a->ResolveKeyframeStore(), b->GetKeyframeStore());
  EXPECT_EQ(a->GetKeyframeCount(), 1);
  // A chain that comes back to itself is no link.
  b->AddTag(new TagLink(a->id));
  // The chain runs from a to b and back to a. The walk must stop and give a itself, so that a
  // falls back to its own store.
  EXPECT_EQ(a->LinkChainEnd(true), a);
  EXPECT_EQ(a->ResolveKeyframeStore(), a->GetKeyframeStore());
  EXPECT_EQ(SequenceTrack_Find(a->id), a);

  a->SetVisible(false);
  a->SetEnabled(false);
  EXPECT_FALSE(a->IsVisible());
  EXPECT_FALSE(a->IsEnabled());
  // Visible and enabled are separate flags: enabling the track again does not show it.
  a->SetEnabled(true);
  EXPECT_TRUE(a->IsEnabled());
  EXPECT_FALSE(a->IsVisible());
}

TEST_F(SequenceModelTest, TheCollectorKeepsWhatTracksUseAndFreesWhatTheyOwn) {
  CSequence* s = MakeSequence(10);
  CSequenceBaseTrack* user = MakeTrack(TRACK_GRAPHIC, "user", s);
  // A track outside every sequence whose store the linked track uses.
  CSequenceBaseTrack* target = SequenceTrack_New(TRACK_GRAPHIC);
  const int32_t targetId = target->id;
  user->AddTag(new TagLink(targetId));
  ASSERT_EQ(user->GetLinkedTrack(), target);
  // A loose track that owns two curves of the table.
  CSequenceBaseTrack* owner = SequenceTrack_New(TRACK_GROUP);
  owner->AddOwnedResource(CAnimCurveManager::CreateCurve());
  owner->AddOwnedResource(CAnimCurveManager::CreateCurve());
  // The id is copied now because the owner is gone after the collection and can no longer be read.
  const int32_t ownerId = owner->id;
  const int32_t curvesBefore = g_AnimCurveManager.count;
  GC_CollectAll();
  EXPECT_EQ(SequenceTrack_Find(targetId), target);  // kept through the link
  EXPECT_EQ(SequenceTrack_Find(ownerId), nullptr);  // freed: its id left the map
  // Freeing the track also deletes the curves it owns from the table: the count drops by two and
  // both slots become empty.
  EXPECT_EQ(g_AnimCurveManager.count, curvesBefore - 2);
  EXPECT_EQ(CAnimCurveManager::GetCurve(0), nullptr);
  EXPECT_EQ(CAnimCurveManager::GetCurve(1), nullptr);
}

TEST_F(SequenceModelTest, TablesGrowByDoublingAndReuseSlots) {
  CSequence* a = CSequenceManager::CreateSequence();
  EXPECT_EQ(g_SequenceManager.sequenceLength, 1);
  CSequence* b = CSequenceManager::CreateSequence();
  EXPECT_EQ(g_SequenceManager.sequenceLength, 2);
  CSequence* c = CSequenceManager::CreateSequence();
  EXPECT_EQ(g_SequenceManager.sequenceLength, 4);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 1);
  EXPECT_EQ(c->index, 2);
  CSequenceManager::DeleteSequence(b);
  EXPECT_EQ(g_SequenceManager.sequenceCount, 2);
  CSequence* d = CSequenceManager::CreateSequence();
  // Slot 3 was free as well, but the new sequence takes the lowest free slot, the one b left.
  EXPECT_EQ(d->index, 1);
  // Deleting what the table does not hold leaves its count alone (a count
  // below the entries held would keep the table from growing).
  CSequenceManager::DeleteSequence(b);
  EXPECT_EQ(g_SequenceManager.sequenceCount, 3);
  // This fills slot 3, the last of four. The next creation finds the table full and doubles it to
  // 8.
  CSequenceManager::CreateSequence();
  CSequence* e = CSequenceManager::CreateSequence();
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(g_SequenceManager.sequenceLength, 8);
  EXPECT_EQ(CSequenceManager::GetSequence(-1), nullptr);
  EXPECT_EQ(CSequenceManager::GetSequence(g_SequenceManager.sequenceLength), nullptr);

  auto name = [](CSequence* s, const char* n) {
    s->name = static_cast<char*>(KX_ALLOC(std::strlen(n) + 1));
    std::strcpy(s->name, n);
  };
  name(c, "walk");
  name(d, "walk");
  // Two sequences share the name and the lowest slot wins: d in slot 1 is found before c in slot
  // 2, although c is older and was named first.
  EXPECT_EQ(CSequenceManager::FindSequenceByName("walk"), d);
  EXPECT_EQ(Sequence_FindByName("walk"), 1);
  // A null name finds nothing, even though the table holds sequences that were given no name here.
  EXPECT_EQ(CSequenceManager::FindSequenceByName(nullptr), nullptr);
  EXPECT_TRUE(CSequenceManager::ContainsSequence(c));
  EXPECT_FALSE(CSequenceManager::ContainsSequence(b));
}

TEST_F(SequenceModelTest, TrackPathsWithTheSameHashKeepTheirOwnEntries) {
  // Words 1 and 0x80000000 fold to the same hash at position 0.
  const void* w1[] = {reinterpret_cast<const void*>(uintptr_t(1))};
  const void* w2[] = {reinterpret_cast<const void*>(uintptr_t(0x80000000u))};
  const TrackPath p1{1, w1}, p2{1, w2};
  // Fatal on failure: without a real collision the checks below would prove nothing about telling
  // entries apart by their words.
  ASSERT_EQ(TrackPath_Hash(1, w1), TrackPath_Hash(1, w2));
  TrackPathMap<int32_t> map(8);
  map.Insert(p1, 1);
  map.Insert(p2, 2);
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(*map.FindValue(p1), 1);
  EXPECT_EQ(*map.FindValue(p2), 2);
  // Inserting a path that is already present adds no second entry, so the count stays at two.
  map.Insert(p1, 3);
  EXPECT_EQ(map.Count(), 2);
  map.RemoveAt(map.Find(p1));
  EXPECT_EQ(map.FindValue(p1), nullptr);
  EXPECT_EQ(*map.FindValue(p2), 2);

  // The stack: each scope takes its entry away, also when it unwinds.
  const int32_t depth = TrackStack_Depth();
  {
    // The first and third entries carry the same word. The stack does not merge them, so the depth
    // grows by three.
    const TrackStackEntry a(w1[0]), b(w2[0]), c(w1[0]);
    EXPECT_EQ(TrackStack_Depth(), depth + 3);
  }
  EXPECT_EQ(TrackStack_Depth(), depth);
  try {
    const TrackStackEntry a(w1[0]);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(TrackStack_Depth(), depth);
  // The copy below takes the whole stack, so it equals the one-word path p1 only if nothing else
  // is on it.
  ASSERT_EQ(depth, 0);
  const TrackStackEntry only(w1[0]);
  EXPECT_EQ(TrackStack_Depth(), 1);
  TrackPath copy = TrackStack_Copy();
  EXPECT_TRUE(copy == p1);
  // The copy has storage of its own, which the caller must release. The stack entry removes itself
  // at the end of the scope.
  TrackPath_Free(&copy);
}

}  // namespace
