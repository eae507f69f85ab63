// Keyframe stores: insertion in key order, the time searches, the crossing
// search with its loop modes, and the loop modes of a head.
#include <cmath>

#include "anim_fixture.h"

namespace {

using KeyframeSearchTest = AnimTest;

std::vector<float> Keys(const CKeyFrameStore* store) {
  std::vector<float> keys;
  for (int32_t i = 0; i < store->count; ++i) keys.push_back(store->keyframes[i]->key);
  return keys;
}

TEST_F(KeyframeSearchTest, KeyframesStaySortedAndRefuseWhatWouldBreakTheOrder) {
  auto* store = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(store);
  EXPECT_TRUE(Add(store, 10, 1));
  EXPECT_TRUE(Add(store, 5, 1));
  EXPECT_TRUE(Add(store, 7, 1));
  EXPECT_EQ(Keys(store), (std::vector<float>{5, 7, 10}));
  EXPECT_TRUE(Add(store, 7.5f, 1));
  EXPECT_EQ(Keys(store), (std::vector<float>{5, 7, 7.5f, 10}));
  const int32_t stamp = store->changeStamp;
  EXPECT_FALSE(Add(store, 7, 3));  // a key already present
  EXPECT_EQ(store->count, 4);
  EXPECT_EQ(store->changeStamp, stamp);
  EXPECT_TRUE(Add(store, std::nextafter(7.0f, 8.0f), 1));  // keys compare as float32
  EXPECT_FALSE(Add(store, NAN, 1));
  EXPECT_FALSE(Add(store, 3, INFINITY));
  // A key of another kind than the store's is refused with its keyframe.
  EXPECT_FALSE(store->AddKeyframe(20, 1, false, false, Channels({Key(KEY_AUDIO)})));
  EXPECT_EQ(store->count, 5);
}

struct Crossing {
  float from, to, direction;
  bool endFlag;
  int32_t first, last;  // -1, -1: nothing found
};

TEST_F(KeyframeSearchTest, OneStretchFindsTheKeyframesItCrosses) {
  // A at 0 and B at 10, both of length 1; once mode; a sequence of length 20.
  auto* store = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(store);
  Add(store, 0, 1);
  Add(store, 10, 1);
  const Crossing cases[] = {
      {9.5f, 10.5f, 1, false, 1, 1},   // B only
      {10.5f, 11.5f, 1, false, 1, 1},  // B's end lies in the stretch
      {11, 12, 1, false, 1, 1},        // the low end is included moving forward
      {11.5f, 12.5f, 1, false, -1, -1},
      {10.5f, 9.5f, -1, false, 1, 1},  // backwards
      {12, 0, -1, false, 1, 0},        // backwards over both: B first
      {-1, 0, 1, false, -1, -1},       // the high end is excluded
      {-1, 0, 1, true, -1, -1},        // ...and included only at the length
  };
  for (const Crossing& c : cases) {
    int32_t first[2], last[2];
    const bool found = store->GetKeyframesInRange(0, 1, 20, c.from, c.to, c.direction, first, last, c.endFlag);
    EXPECT_EQ(found, c.first != -1) << c.from << " -> " << c.to;
    EXPECT_EQ(first[0], c.first) << c.from << " -> " << c.to;
    EXPECT_EQ(last[0], c.last) << c.from << " -> " << c.to;
    EXPECT_EQ(first[1], -1);
  }
}

TEST_F(KeyframeSearchTest, KeyframesOfLengthZeroAndTheEnds) {
  auto* store = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(store);
  Add(store, 9, 0);
  int32_t a = -1, b = -1;
  EXPECT_FALSE(store->FindKeyframesBetween(8, 9, &a, &b, 1, false, 20));
  EXPECT_TRUE(store->FindKeyframesBetween(9, 10, &a, &b, 1, false, 20));
  EXPECT_FALSE(store->FindKeyframesBetween(10, 11, &a, &b, 1, false, 20));

  // A zero-length keyframe at the length is found only with the end flag.
  auto* end = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(end);
  Add(end, 10, 0);
  EXPECT_TRUE(end->FindKeyframesBetween(9.5f, 10, &a, &b, 1, true, 10));
  EXPECT_FALSE(end->FindKeyframesBetween(9.5f, 10, &a, &b, 1, false, 10));

  // Backwards to 0 over a zero-length keyframe at 0: found with the flag.
  auto* both = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(both);
  Add(both, 0, 0);
  Add(both, 10, 1);
  EXPECT_TRUE(both->FindKeyframesBetween(12, 0, &a, &b, -1, true, 20));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(both->FindKeyframesBetween(12, 0, &a, &b, -1, false, 20));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST_F(KeyframeSearchTest, WrapsAndBouncesSplitTheCrossingInTwo) {
  auto* loop = new CKeyFrameStore(KEY_MOMENT);
  GCRoots_Add(loop);
  Add(loop, 0, 1);
  Add(loop, 19, 1);
  int32_t first[2], last[2];
  // Loop mode, length 20: 19.5 -> 0.5 wrapped forwards.
  ASSERT_TRUE(loop->GetKeyframesInRange(1, 1, 20, 19.5f, 0.5f, 1, first, last, true));
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(last[0], 1);
  EXPECT_EQ(first[1], 0);
  EXPECT_EQ(last[1], 0);
  // The same backwards: 0.5 -> 19.5.
  ASSERT_TRUE(loop->GetKeyframesInRange(1, 1, 20, 0.5f, 19.5f, -1, first, last, true));
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[1], 1);

  // Ping-pong, length 10, a keyframe at 9.75: standing at 9.5 with direction
  // -1 is a bounce at the end: 9.5 -> 10 forwards, then 10 -> 9.5 back, so
  // the keyframe is crossed twice.
  auto* bounce = new CKeyFrameStore(KEY_MOMENT);
  GCRoots_Add(bounce);
  Add(bounce, 9.75f, 0);
  ASSERT_TRUE(bounce->GetKeyframesInRange(2, 1, 10, 9.5f, 9.5f, -1, first, last, true));
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[1], 0);
  // A forward move of a whole step is no bounce.
  EXPECT_FALSE(bounce->GetKeyframesInRange(2, 1, 10, 8, 9, 1, first, last, true));
  // An unknown loop mode finds nothing.
  EXPECT_FALSE(bounce->GetKeyframesInRange(7, 1, 10, 0, 10, 1, first, last, true));
}

TEST_F(KeyframeSearchTest, TheKeyframeUnderATime) {
  auto* store = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(store);
  Add(store, 5, 1, true);  // stretched to the next keyframe
  Add(store, 20, 2);
  const std::pair<float, int32_t> cases[] = {{4.9f, -1}, {5, 0}, {19.99f, 0}, {20, 1}, {21.9f, 1}, {22, -1}};
  for (auto [time, expected] : cases) EXPECT_EQ(store->FindKeyframeAt(time, 30), expected) << time;
  EXPECT_EQ(store->GetKeyLength(0, 30), 14.0f);
  EXPECT_EQ(store->GetKeyLength(1, 30), 2.0f);
  EXPECT_EQ(store->GetKeyLength(2, 30), 0.0f);

  // One keyframe over the whole length holds the very end, nothing after.
  auto* whole = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(whole);
  Add(whole, 0, 10);
  EXPECT_EQ(whole->FindKeyframeAt(10, 10), 0);
  EXPECT_EQ(whole->FindKeyframeAt(10.5f, 10), -1);
  // A stretched last keyframe lasts on.
  auto* last = new CKeyFrameStore(KEY_GRAPHIC);
  GCRoots_Add(last);
  Add(last, 3, 1, true);
  EXPECT_EQ(last->FindKeyframeAt(1e6f, 10), 0);
}

TEST_F(KeyframeSearchTest, SpriteFramesInterpolateInsideAndTowardTheNextKeyframe) {
  CSequence* s = MakeSequence(30);
  auto* frames = static_cast<CSequenceSpriteFramesTrack*>(MakeTrack(TRACK_SPRITE_FRAMES, nullptr, s));
  auto frame = [](int32_t image) {
    auto* k = static_cast<CSpriteFramesTrackKey*>(Key(KEY_SPRITE_FRAMES));
    k->imageIndex = image;
    return Channels({k});
  };
  ASSERT_TRUE(frames->keyframes->AddKeyframe(10, 2, false, false, frame(3)));
  EXPECT_FLOAT_EQ(frames->GetImageIndexAt(11), 3.5f);
  EXPECT_EQ(frames->GetImageIndexAt(12), -1.0f);
  ASSERT_TRUE(frames->keyframes->AddKeyframe(14, 2, false, false, frame(7)));
  EXPECT_FLOAT_EQ(frames->GetImageIndexAt(11), 4.0f);
}

struct Wrap {
  int32_t loopmode;
  float head, direction;
  float head2, direction2;
  bool finished, wrapped;
};

// Each case on a sequence of length 10 (the head within 4 ulps).
template <size_t N>
void ExpectWraps(const Wrap (&cases)[N]) {
  for (const Wrap& c : cases) {
    CSequence* s = CSequenceManager::CreateSequence();
    s->length = 10;
    s->loopmode = c.loopmode;
    float head = c.head, direction = c.direction;
    bool finished = true, wrapped = false;
    Sequence_WrapHead(s, &head, &direction, &finished, &wrapped);
    EXPECT_FLOAT_EQ(head, c.head2) << c.loopmode << " " << c.head;
    EXPECT_EQ(direction, c.direction2) << c.loopmode << " " << c.head;
    EXPECT_EQ(finished, c.finished) << c.loopmode << " " << c.head;
    EXPECT_EQ(wrapped, c.wrapped) << c.loopmode << " " << c.head;
  }
}

TEST_F(KeyframeSearchTest, LoopModesWrapTheHead) {
  const Wrap cases[] = {
      {0, 5, 1, 5, 1, false, false},         // once, inside
      {0, 10.5f, 1, 10, 1, true, true},      // once, past the end forwards
      {0, 10.5f, -1, 10, -1, false, false},  // ...but not when moving back
      {0, 0, 1, 0, 1, false, false},         // at 0 moving forward
      {0, 0, -1, 0, -1, true, true},         // at 0 moving back: finished at once
      {1, 10, 1, 0, 1, false, true},         // loop: the length wraps to 0
      {1, -0.5f, -1, 9.5f, -1, false, true},
      {2, 10.5f, 1, 9.5f, -1, false, true},  // ping-pong bounces at the end
      {2, -0.5f, -1, 0.5f, 1, false, true},  // ...and at the start
      {2, 25, 1, 5, 1, false, true},         // two lengths on: forwards again
      {5, 25, 1, 25, 1, false, false},       // no such mode: nothing
  };
  ExpectWraps(cases);
  // Ping-pong without a length keeps the head's size and turns forward.
  CSequence* none = MakeSequence(0, 2);
  float head = -3, direction = -1;
  bool finished = false, wrapped = false;
  Sequence_WrapHead(none, &head, &direction, &finished, &wrapped);
  EXPECT_EQ(head, 3);
  EXPECT_EQ(direction, 1);
}

// Heads a script or a huge speed may produce: every result is a number
// inside the sequence, never NaN and never the length of a looping one.
TEST_F(KeyframeSearchTest, HeadsThatAreNoNumberOrRoundToTheLengthStayInside) {
  const float inf = INFINITY;
  const Wrap cases[] = {
      {0, NAN, 1, 0, 1, false, false},
      {0, inf, 1, 10, 1, true, true},
      {0, -inf, -1, 0, -1, true, true},
      {1, NAN, 1, 0, 1, false, false},
      {1, inf, 1, 0, 1, false, true},
      {1, -inf, -1, 0, -1, false, false},
      {2, NAN, 1, 0, 1, false, false},
      {2, -inf, -1, 0, -1, false, false},
  };
  ExpectWraps(cases);
  // Just below 0 wraps to just below the length, not to the length itself.
  CSequence* s = MakeSequence(20, SEQUENCE_LOOP);
  float head = -1e-7f, direction = -1;
  bool finished = false, wrapped = false;
  Sequence_WrapHead(s, &head, &direction, &finished, &wrapped);
  EXPECT_GE(head, 19.99f);
  EXPECT_LT(head, 20);
  EXPECT_TRUE(wrapped);
}

}  // namespace
