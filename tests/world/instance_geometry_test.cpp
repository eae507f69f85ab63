// Instance bounding boxes and the shape tests built on them.
#include "world/instance_geometry.h"

#include <cmath>
#include <limits>

#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/sprite_sequences.h"
#include "assets/sprite.h"
#include "world_fixture.h"

namespace {

class GeometryTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    room_ = MakeRoom();
  }
  CInstance* Place(int sprite, float x, float y) {
    CObject* obj = MakeObject(Object_Count(), sprite);
    return room_->AddInstance(x, y, obj->m_index);
  }
  static std::vector<int32_t> Box(CInstance* inst) {
    if (inst->m_instFlags & INSTFLAG_BBOX_STALE) Compute_BoundingBox(inst, false);
    return {inst->i_bbox.left, inst->i_bbox.top, inst->i_bbox.right, inst->i_bbox.bottom};
  }
};

TEST_F(GeometryTest, BoxesFromTheShapeSpriteScaleAndAngle) {
  CInstance* inst = Place(MakeSprite(0, 0, 31, 31, 16, 16), 100, 100);
  EXPECT_EQ(Box(inst), (std::vector<int32_t>{84, 84, 115, 115}));
  inst->SetImageScaleX(-1);
  EXPECT_EQ(Box(inst), (std::vector<int32_t>{84, 84, 115, 115})) << "a mirrored box covers the same pixels";
  inst->SetImageScaleX(2);
  inst->SetImageScaleY(0.5f);
  EXPECT_EQ(Box(inst), (std::vector<int32_t>{68, 92, 131, 107}));

  // A 40 x 20 box from its top-left origin, turned 90 degrees
  // counter-clockwise, stands upwards from the origin.
  CInstance* bar = Place(MakeSprite(0, 0, 39, 19), 100, 100);
  bar->SetImageAngle(90);
  EXPECT_EQ(Box(bar), (std::vector<int32_t>{100, 60, 119, 99}));

  // The mask replaces the sprite for the shape.
  bar->SetMaskIndex(MakeSprite(0, 0, 9, 9));
  bar->SetImageAngle(0);
  EXPECT_EQ(Box(bar), (std::vector<int32_t>{100, 100, 109, 109}));
}

TEST_F(GeometryTest, WithoutASpriteTheBoxIsThePositionTruncated) {
  CObject* obj = MakeObject(0, -1, OBJECT_SOLID);
  CInstance* inst = room_->AddInstance(10.7f, 20.2f, obj->m_index);
  EXPECT_EQ(Box(inst), (std::vector<int32_t>{10, 20, 10, 20}));
  EXPECT_FALSE(inst->m_instFlags & INSTFLAG_IN_TREE) << "not entered in the tree";
}

// Positions and frames a script can give (NaN, far beyond the integers) never
// reach an integer cast: NaN counts as 0, far positions stop one short of
// int32's ends, so the box's edges can still step by one.
TEST_F(GeometryTest, PositionsBeyondTheIntegersGiveBoxesInsideThem) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr int32_t kEnd = 2147483646;
  CObject* obj = MakeObject(0, -1, OBJECT_SOLID);
  CInstance* bare = room_->AddInstance(0, 0, obj->m_index);
  bare->SetPosition(kNaN, -1e30f);
  EXPECT_EQ(Box(bare), (std::vector<int32_t>{0, -kEnd, 0, -kEnd}));

  CInstance* far = Place(MakeSprite(0, 0, 31, 31, 16, 16, true), 3e9f, kNaN);
  EXPECT_EQ(Box(far), (std::vector<int32_t>{kEnd, 0, kEnd - 1, 31})) << "the far edge, then one less; NaN as 0";
  far->SetPosition(-3e9f, 1e30f);
  EXPECT_EQ(Box(far), (std::vector<int32_t>{-kEnd, kEnd, -kEnd - 1, kEnd - 1}));
  EXPECT_FALSE(CInstance_CollisionPoint(far, 0, 0, true));
  CInstance_CollisionRectangle(far, kNaN, 0, 1e30f, 10, true);

  // A precise shape hands its frame to the sprite's test as an integer.
  CInstance* frame = Place(MakeSprite(0, 0, 9, 9, 0, 0, true), 0, 0);
  frame->SetImageIndex(kNaN);
  CInstance_CollisionPoint(frame, 5, 5, true);
  CInstance_CollisionRectangle(frame, 0, 0, 9, 9, true);
  CInstance_CollisionLine(frame, 0, 0, 9, 9, true);
  CInstance_CollisionEllipse(frame, 0, 0, 9, 9, true);
  CInstance* other = Place(MakeSprite(0, 0, 9, 9, 0, 0, true), 5, 5);
  other->SetImageIndex(-kNaN);
  Collision_Instance(frame, other, true, true);
}

// Box edges and origins a script (sprite_set_offset, sprite_set_bbox) or a
// file can put at the ends of the integers: boxes, shape tests and masks
// take their differences without overflow.
TEST_F(GeometryTest, EdgesAndOriginsAtTheEndsOfTheIntegers) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  const struct {
    int32_t l, t, r, b, ox, oy;
  } shapes[] = {{0, 0, 9, 9, kMin, 0},          {0, 0, 9, 9, 0, kMax},         {kMin, kMin, kMax, kMax, 0, 0},
                {0, 0, kMax, kMax, kMin, kMin}, {kMax, kMax, kMin, kMin, kMax, kMax}, {0, 0, 0x7FFFFFFF, 9, 0, 0}};
  const int plain = MakeSprite(0, 0, 9, 9);
  CInstance* other = Place(plain, 0, 0);
  for (const auto& shape : shapes)
    for (int kind = 0; kind < 3; ++kind)
      for (float angle : {0.0f, 30.0f}) {
        const int index = MakeSprite(0, 0, 9, 9, 0, 0, kind == 1);
        CSprite* s = sprites.back();
        s->m_bboxLeft = shape.l, s->m_bboxTop = shape.t, s->m_bboxRight = shape.r, s->m_bboxBottom = shape.b;
        s->m_xOrigin = shape.ox, s->m_yOrigin = shape.oy;
        s->m_rotatedBox = kind == 2;
        CInstance* inst = Place(index, 5, 5);
        inst->SetImageAngle(angle);
        const std::vector<int32_t> box = Box(inst);
        EXPECT_LE(box[0], box[2] + 1);
        CInstance_CollisionPoint(inst, 5, 5, true);
        CInstance_CollisionRectangle(inst, 0, 0, 9, 9, true);
        CInstance_CollisionEllipse(inst, 0, 0, 9, 9, true);
        Collision_Instance(inst, other, true, true);
        Collision_Instance(other, inst, true, true);
        inst->m_instFlags |= INSTFLAG_DESTROYED;
      }
}

TEST_F(GeometryTest, PointRectangleLineAndEllipseAgainstTheBox) {
  CInstance* inst = Place(MakeSprite(0, 0, 9, 9), 100, 100);  // box 100..109
  const struct {
    float x, y;
    bool inside;
  } points[] = {{100, 100, true}, {109.9f, 109.9f, true}, {110, 105, false}, {99.9f, 105, false}};
  for (const auto& p : points) EXPECT_EQ(CInstance_CollisionPoint(inst, p.x, p.y, true), p.inside) << p.x << "," << p.y;

  EXPECT_TRUE(CInstance_CollisionRectangle(inst, 109, 109, 200, 200, false));
  EXPECT_FALSE(CInstance_CollisionRectangle(inst, 110, 0, 200, 200, false));
  EXPECT_TRUE(CInstance_CollisionLine(inst, 0, 0, 200, 200, false)) << "the diagonal crosses the box";
  EXPECT_FALSE(CInstance_CollisionLine(inst, 0, 50, 200, 90, false));
  EXPECT_TRUE(CInstance_CollisionLine(inst, 105, 0, 105, 300, false)) << "a vertical line through it";
  // An ellipse rectangle that rounds to one column is a rectangle test.
  EXPECT_TRUE(CInstance_CollisionEllipse(inst, 104.8f, 0, 105.2f, 300, false));
  // Only the corner region of the box lies in the big ellipse's rectangle,
  // outside the ellipse itself.
  EXPECT_FALSE(CInstance_CollisionEllipse(inst, 108, 108, 200, 200, false));
  EXPECT_TRUE(CInstance_CollisionEllipse(inst, 60, 60, 160, 160, false));
  inst->m_instFlags |= INSTFLAG_DESTROYED;
  EXPECT_FALSE(CInstance_CollisionPoint(inst, 105, 105, true)) << "a destroyed instance never collides";
}

TEST_F(GeometryTest, InstancesMeetWhenTheirBoxesShareAPixel) {
  int sprite = MakeSprite(0, 0, 9, 9);
  CInstance* a = Place(sprite, 0, 0);   // 0..9
  CInstance* b = Place(sprite, 9, 0);   // 9..18: shares column 9
  CInstance* c = Place(sprite, 19, 0);  // 19..28: touches b's edge only
  EXPECT_FALSE(Collision_Instance(a, a, true, true)) << "never with itself";
  EXPECT_TRUE(Collision_Instance(a, b, true, true));
  EXPECT_TRUE(Collision_Instance(b, a, true, true));
  EXPECT_FALSE(Collision_Instance(b, c, true, true));
  c->SetPosition(18, 0);
  EXPECT_TRUE(Collision_Instance(b, c, true, true)) << "stale boxes are refreshed first";
  b->m_instFlags |= INSTFLAG_DESTROYED;
  EXPECT_FALSE(Collision_Instance(a, b, true, true));
}

// A sprite whose frames come from a sequence turns an image index into a
// head in that sequence: an index that is no number, or one that wraps to
// the count by rounding, still names a frame and a head inside it.
TEST_F(GeometryTest, ASequenceDrivenFrameThatIsNoNumberNamesAFrameInside) {
  Sequence_InstallHooks();
  const int index = MakeSprite(0, 0, 9, 9);
  CSprite* sprite = Sprite_Data(index);
  CSequence* sequence = CSequenceManager::CreateSequence();
  auto* frames = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(TRACK_SPRITE_FRAMES));
  sequence->AddTrack(frames);
  for (int32_t i = 0; i < 3; ++i) {
    auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(KEY_SPRITE_FRAMES));
    key->channel = 0;
    key->imageIndex = i;
    auto* map = new TrackKeyMap(1);
    map->Insert(0, key);
    ASSERT_TRUE(frames->keyframes->AddKeyframe(float(i), 1, false, false, map));
  }
  sprite->m_hasSequence = true;
  sprite->m_pSequence = sequence;
  CInstance* inst = Place(index, 0, 0);
  for (float v : {NAN, INFINITY, -INFINITY, -1e-7f, 1e30f}) {
    inst->SetImageIndex(v);
    EXPECT_TRUE(std::isfinite(inst->i_imageindex)) << v;
    EXPECT_GE(inst->m_sequenceFramePos[0], 0) << v;
    EXPECT_LE(inst->m_sequenceFramePos[0], 3) << v;
  }
  sprite->m_hasSequence = false;
  sprite->m_pSequence = nullptr;
  CSequenceManager::DeleteSequence(sequence);
  Sprite_InstallSequenceHooks(SpriteSequenceHooks{});
}

}  // namespace
