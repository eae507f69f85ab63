// The scripts that skeleton work runs: Animation Update (event other 58,
// run when an instance's skeleton is posed for drawing) and Animation Event
// (event other 59, run as the animation passes one of its events, whether
// the skeleton was posed for drawing or for a collision test). Each row's
// script deletes or reassigns the sprite being posed, gives the instance
// another sprite, destroys it, or calls back into the drawing, collision
// and skeleton built-ins; every row ends without a sanitizer report, a
// script error or a runaway recursion, and leaves the state it mus
#include <functional>

#include "anim/skeleton_instance.h"
#include "assets/font.h"
#include "data/ds_manager.h"
#include "data/ds_tables.h"
#include "draw/room_draw.h"
#include "draw/graphic_functions.h"
#include "game/resource_functions.h"
#include "lib/game_functions.h"
#include "lib/misc_functions.h"
#include "skeleton_world_fixture.h"
#include "support/sandbox_fixture.h"
#include "world/instance_commands.h"
#include "world/instance_geometry.h"
#include "value/js_conversions.h"
#include "value/js_function.h"

namespace {

using namespace listing;

RValue Text(const char* text) {
  RValue v = RValue_Real(0);
  v.InitString(text);
  return v;
}

constexpr int32_t kEventOther = 7, kAnimationUpdate = 58, kAnimationEvent = 59;

class SkeletonReentryTest : public SkeletonWorldTest, public SandboxFolders {
 protected:
  void SetUp() override {
    SkeletonWorldTest::SetUp();
    MakeSandbox();
    // A picture that sprite_replace puts in place of a skeleton.
    gamebuild::Picture p;
    p.width = p.height = 4;
    p.rgba.assign(4 * 4 * 4, 255);
    const std::vector<uint8_t> png = gamebuild::EncodePNG(p);
    WriteText(Game("pic.png"), std::string(png.begin(), png.end()));
    InitGameFunctions();
    InitMiscFunctions();
    InitGraphicFunctions();
    InitResourceFunctions();
    InitDSFunctions();
    otherRig_ = RigSprite();
    room_ = MakeRoom(400, 400);
  }
  void TearDown() override {
    SkeletonWorldTest::TearDown();
    RemoveSandbox();
  }

  // The instance by id while it lives, else null.
  static CInstance* Live(int32_t id) {
    CInstance* inst = CInstance::Find(id);
    return inst && !(inst->m_instFlags & INSTFLAG_DESTROYED) ? inst : nullptr;
  }

  // Frames as a game would run them: the image index moves on and the
  // instance is drawn or tested for a collision in turn. The "step" event
  // (frame 15) is passed by a collision test, "clap" (frame 45) by a draw.
  // The script errors raised, joined.
  std::string Drive(int32_t id) {
    struct Step {
      float frame;
      bool draw;
    } steps[] = {{0, true}, {5, false}, {10, true}, {20, false}, {25, true}, {50, true}, {52, false}};
    std::string errors;
    for (const Step& s : steps) {
      CInstance* inst = Live(id);
      if (!inst) break;
      inst->i_imageindex = s.frame;
      inst->m_instFlags |= INSTFLAG_BBOX_STALE;
      if (s.draw) {
        try {
          if (CSprite* sprite = Sprite_Exists(inst->i_spriteindex) ? Sprite_Data(inst->i_spriteindex) : nullptr)
            sprite->DrawInstance(inst);
        } catch (const KXQVLException& e) {
          const char* m = KXQVLException_Message(e);
          errors += m ? m : "?";
        }
      } else {
        CallBuiltin("collision_point", inst, {RValue_Real(100), RValue_Real(80), RValue_Real(object_), RValue_Real(1),
                                              RValue_Real(0)});
        errors += builtinError;
      }
    }
    return errors;
  }

  // A new bitmap sprite of two frames; its index.
  int BitmapSprite() {
    const int index = Sprite_Create();
    EXPECT_EQ(CallBuiltin("sprite_replace", nullptr,
                          {RValue_Real(index), Text("pic.png"), RValue_Real(2), RValue_Real(0), RValue_Real(0),
                           RValue_Real(0), RValue_Real(0)}),
              1)
        << builtinError;
    return index;
  }

  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : Printed()) n += l == line;
    return n;
  }

  CRoom* room_ = nullptr;
  int32_t object_ = -1;  // the rig's object of the row
  int rigSprite_ = -1, otherRig_ = -1;
};

TEST_F(SkeletonReentryTest, ScriptsOfSkeletonCallbacksMayDropOrReenterWhatIsPosed) {
  struct Row {
    const char* what;
    int32_t event;
    std::function<std::string()> script;
    std::function<void(int32_t id)> check;
  };
  const auto skeletonOf = [](int32_t id) -> CSkeletonInstance* {
    CInstance* inst = Live(id);
    return inst ? inst->GetSkeletonAnimation() : nullptr;
  };
  const auto spriteGone = [&](int32_t id) {
    EXPECT_FALSE(Sprite_Exists(rigSprite_));
    EXPECT_EQ(skeletonOf(id), nullptr);
    // The built-ins find no skeleton now, and say so by their results.
    EXPECT_EQ(CallBuiltin("skeleton_animation_set", Live(id), {Text("walk")}), 0);
    EXPECT_EQ(builtinError, "");
  };
  const auto otherSkeleton = [&](int32_t id) {
    ASSERT_NE(skeletonOf(id), nullptr);
    EXPECT_EQ(skeletonOf(id)->Sprite(), Sprite_Data(otherRig_)->m_skeletonData);
  };
  const auto bitmapNow = [&](int32_t id) {
    EXPECT_EQ(Sprite_Data(rigSprite_)->m_type, SPRITE_TYPE_BITMAP);
    EXPECT_EQ(skeletonOf(id), nullptr);
    EXPECT_FALSE(CInstance_CollisionPoint(Live(id), 100, 60, true));  // the rig's hitbox is gone
  };
  const auto destroyed = [](int32_t id) { EXPECT_EQ(Live(id), nullptr); };
  const auto walking = [&](int32_t id) {
    ASSERT_NE(skeletonOf(id), nullptr);
    EXPECT_STREQ(skeletonOf(id)->GetAnimationName(0), "walk");
  };
  const auto cleared = [&](int32_t id) {
    ASSERT_NE(skeletonOf(id), nullptr);
    EXPECT_STREQ(skeletonOf(id)->GetAnimationName(0), "");
  };
  const auto once = [&](int32_t) {
    // One Animation Update per draw (four draws): drawing inside it, or a
    // collision test, does not run it again.
    EXPECT_EQ(Count("update"), 4);
  };
  const auto deleteSprite = [&] { return Do("sprite_delete", {Num(rigSprite_)}); };
  const auto otherSprite = [&] {
    return Num(otherRig_) + "pop.v.v $sprite_index$ imm=-1\n";
  };
  const auto replaceByBitmap = [&] {
    return Do("sprite_replace", {Num(rigSprite_), Str("pic.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
  };
  const auto destroy = [] { return Do("instance_destroy"); };
  const auto drawAgain = [] { return Do("draw_self"); };
  const auto collide = [&] {
    return Do("collision_point", {Num(100), Num(80), Num(object_), Num(1), Num(0)}) +
           Do("collision_rectangle", {Num(0), Num(0), Num(200), Num(200), Num(object_), Num(1), Num(0)});
  };
  const auto setWalk = [] {
    return Do("skeleton_animation_set", {Str("walk")}) + Do("skeleton_animation_set_ext", {Str("walk"), Num(3)}) +
           Do("skeleton_get_minmax");
  };
  const auto clear = [] {
    return Do("skeleton_animation_clear", {Num(0)}) + Do("skeleton_animation_clear", {Num(3)});
  };
  // The script destroys event_data's map and makes one of its own, which
  // takes the index: the event's end frees only the map it made.
  const auto takeEventData = [] {
    return Do("ds_map_destroy", {Var("event_data")}) + Call("ds_map_create") + "pop.v.v $own_map$ imm=-5\n";
  };
  const auto ownMapsKept = [](int32_t) {
    EXPECT_GT(g_DsTables.maps.CountLive(), 0);
    for (int32_t i = 0; i < g_DsTables.maps.count; ++i) DS_MapDestroyIndex(i);
  };
  const Row rows[] = {
      {"update: sprite_delete", kAnimationUpdate, deleteSprite, spriteGone},
      {"update: another skeletal sprite", kAnimationUpdate, otherSprite, otherSkeleton},
      {"update: sprite_replace by a bitmap", kAnimationUpdate, replaceByBitmap, bitmapNow},
      {"update: instance_destroy", kAnimationUpdate, destroy, destroyed},
      {"update: draw_self", kAnimationUpdate, drawAgain, once},
      {"update: collision tests", kAnimationUpdate, collide, once},
      {"update: skeleton built-ins", kAnimationUpdate, setWalk, walking},
      {"event: sprite_delete", kAnimationEvent, deleteSprite, spriteGone},
      {"event: another skeletal sprite", kAnimationEvent, otherSprite, otherSkeleton},
      {"event: sprite_replace by a bitmap", kAnimationEvent, replaceByBitmap, bitmapNow},
      {"event: instance_destroy", kAnimationEvent, destroy, destroyed},
      {"event: draw_self", kAnimationEvent, drawAgain, [](int32_t) {}},
      {"event: collision tests", kAnimationEvent, collide, [](int32_t) {}},
      {"event: skeleton built-ins", kAnimationEvent, setWalk, walking},
      {"event: tracks cleared", kAnimationEvent, clear, cleared},
      {"event: event_data's map taken", kAnimationEvent, takeEventData, ownMapsKept},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh rig sprite (the row may delete it) and an object of its own.
    rigSprite_ = RigSprite();
    CObject* obj = MakeObject(++object_, rigSprite_);
    AddEvent(obj, kEventOther, kAnimationUpdate,
             Print(Str("update")) + (row.event == kAnimationUpdate ? row.script() : ""));
    if (row.event == kAnimationEvent) AddEvent(obj, kEventOther, kAnimationEvent, row.script());
    debug.text.clear();
    const int32_t id = room_->AddInstance(100, 100, object_)->i_id;
    EXPECT_EQ(Drive(id), "");
    row.check(id);
    if (CInstance* inst = Live(id)) Command_InstanceDestroy(inst);
    UpdateActiveLists();
  }
}


// skeleton_bone_state_set and skeleton_bone_data_set read numbers from a
// map: a value whose valueOf gives the instance a bitmap sprite (its
// skeleton state goes) is converted before the bone is looked up.
std::function<void()> g_boneValueOf;
void BoneValueOf(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  if (g_boneValueOf) g_boneValueOf();
  RValue_Free(result);
  *result = RValue_Real(7);
}

TEST_F(SkeletonReentryTest, BoneValuesWhoseValueOfChangesTheSpriteAreConvertedFirst) {
  rigSprite_ = RigSprite();
  MakeObject(++object_, rigSprite_);
  CInstance* inst = room_->AddInstance(100, 100, object_);
  const int bitmap = BitmapSprite();
  for (const char* builtin : {"skeleton_bone_state_set", "skeleton_bone_data_set"}) {
    SCOPED_TRACE(builtin);
    inst->SetSpriteIndex(rigSprite_);
    ASSERT_NE(inst->GetSkeletonAnimation(), nullptr);
    const double map = CallBuiltin("ds_map_create", nullptr, {});
    for (const char* key : {"x", "y", "angle"}) {
      RValue hostile;
      JS_ConstructPlainObject(&hostile, nullptr, nullptr, 0, nullptr);
      hostile.pObj->AddObject("valueOf", JS_CreateBuiltinFunction(BoneValueOf, 0, false),
                              FLAG_CONFIGURABLE | FLAG_WRITABLE);
      CallBuiltin("ds_map_add", nullptr, {RValue_Real(map), Text(key), hostile});
    }
    int conversions = 0;
    g_boneValueOf = [&] {
      if (++conversions == 1) inst->SetSpriteIndex(bitmap);
    };
    EXPECT_EQ(CallBuiltin(builtin, inst, {Text("arm"), RValue_Real(map)}), -1) << "the skeleton is gone";
    g_boneValueOf = nullptr;
    EXPECT_EQ(conversions, 3);
    EXPECT_EQ(inst->GetSkeletonAnimation(), nullptr);
    EXPECT_TRUE(builtinError.empty()) << builtinError;
    CallBuiltin("ds_map_destroy", nullptr, {RValue_Real(map)});
  }
}

TEST_F(SkeletonReentryTest, StatesFollowTheSkeletonTheirSpriteHoldsNow) {
  rigSprite_ = RigSprite();
  MakeObject(++object_, rigSprite_);
  CInstance* a = room_->AddInstance(100, 100, object_);
  CInstance* b = room_->AddInstance(100, 100, object_);
  ASSERT_NE(a->GetSkeletonAnimation(), nullptr);
  ASSERT_NE(b->GetSkeletonAnimation(), nullptr);
  // Deleted while both show it: the built-ins find no skeleton any more.
  EXPECT_EQ(CallBuiltin("sprite_delete", nullptr, {RValue_Real(rigSprite_)}), 1);
  EXPECT_EQ(CallBuiltin("skeleton_animation_set", a, {Text("walk")}), 0);
  EXPECT_EQ(CallBuiltin("skeleton_animation_get_frame", a, {RValue_Real(0)}), -1);
  EXPECT_FALSE(CInstance_CollisionPoint(a, 100, 80, true));
  EXPECT_EQ(a->GetSkeletonAnimation(), nullptr);
  // A picture put in place of the skeleton: the rig's states go with it.
  int32_t other = RigSprite();
  b->SetSpriteIndex(other);
  ASSERT_NE(b->GetSkeletonAnimation(), nullptr);
  EXPECT_EQ(CallBuiltin("sprite_replace", nullptr,
                        {RValue_Real(other), Text("pic.png"), RValue_Real(1), RValue_Real(0), RValue_Real(0),
                         RValue_Real(0), RValue_Real(0)}),
            1);
  EXPECT_EQ(CallBuiltin("skeleton_animation_set", b, {Text("walk")}), 0);
  EXPECT_EQ(b->GetSkeletonAnimation(), nullptr);
  EXPECT_EQ(b->GetImageNumber(), 1);
  EXPECT_TRUE(builtinError.empty()) << builtinError;
}

TEST_F(SkeletonReentryTest, CollisionWorkPosesWithoutRunningAnimationUpdate) {
  rigSprite_ = RigSprite();
  CObject* obj = MakeObject(++object_, rigSprite_);
  AddEvent(obj, kEventOther, kAnimationUpdate, Print(Str("update")));
  CInstance* inst = room_->AddInstance(100, 100, object_);
  Sprite_Data(rigSprite_)->DrawInstance(inst);
  EXPECT_EQ(Count("update"), 1);
  for (const double y : {80.0, 59.0, 90.0}) {
    CallBuiltin("collision_point", inst,
                {RValue_Real(100), RValue_Real(y), RValue_Real(object_), RValue_Real(1), RValue_Real(0)});
    EXPECT_TRUE(builtinError.empty()) << builtinError;
  }
  // A box refresh poses too.
  inst->i_imageindex = 7;
  inst->m_instFlags |= INSTFLAG_BBOX_STALE;
  Compute_BoundingBox(inst, true);
  EXPECT_FALSE(inst->m_instFlags & INSTFLAG_BBOX_STALE);
  EXPECT_EQ(Count("update"), 1);
}

// A sprite font whose sprite became skeletal (as sprite_replace with a
// skeleton file makes it), drawn by draw_text in the draw event of an
// instance showing that skeleton: a glyph is a frame, and a skeleton has
// none, so the text poses nothing and runs no Animation Update, whose
// script here would delete the font that is being drawn.
TEST_F(SkeletonReentryTest, SpriteFontGlyphsPoseNoSkeleton) {
  const int fontSprite = BitmapSprite();
  const double font = CallBuiltin("font_add_sprite_ext", nullptr,
                                  {RValue_Real(fontSprite), Text("AB"), RValue_Real(0), RValue_Real(0)});
  ASSERT_GE(font, 0) << builtinError;
  // The font's sprite becomes the rig, as a game's sprite_replace with the
  // rig's files makes it; the instance shows that sprite.
  for (const char* file : {"rig.json", "rig.atlas", "rig.png"}) WriteText(Game(file), SkeletonRigFile(file));
  ASSERT_EQ(CallBuiltin("sprite_replace", nullptr,
                        {RValue_Real(fontSprite), Text("rig.json"), RValue_Real(1), RValue_Real(0), RValue_Real(0),
                         RValue_Real(0), RValue_Real(0)}),
            1)
      << builtinError;
  ASSERT_EQ(Sprite_Data(fontSprite)->m_type, SPRITE_TYPE_SKELETON);
  rigSprite_ = fontSprite;
  CObject* obj = MakeObject(++object_, rigSprite_);
  AddEvent(obj, kEventOther, kAnimationUpdate, Print(Str("update")) + Do("font_delete", {Num(font)}));
  AddEvent(obj, EVENT_DRAW, 0,
           Do("draw_set_font", {Num(font)}) + Do("draw_text", {Num(10), Num(10), Str("ABBA")}) + Print(Str("drawn")));
  debug.text.clear();
  CInstance* inst = room_->AddInstance(100, 100, object_);
  DrawRoom_DrawInstance(inst);
  EXPECT_EQ(Count("drawn"), 1);
  EXPECT_EQ(Count("update"), 0) << "no glyph posed the instance's skeleton";
  EXPECT_EQ(CallBuiltin("font_exists", nullptr, {RValue_Real(font)}), 1);
}

// A skeletal sprite has no frame list: a font of it is refused at once (its
// frame count stands for every frame of an animation, not for glyphs).
TEST_F(SkeletonReentryTest, AFontOfASkeletalSpriteIsRefused) {
  rigSprite_ = RigSprite();
  EXPECT_EQ(CallBuiltin("font_add_sprite", nullptr, {RValue_Real(rigSprite_), RValue_Real(32), RValue_Real(1),
                                                     RValue_Real(0)}),
            -1);
  EXPECT_EQ(CallBuiltin("font_add_sprite_ext", nullptr,
                        {RValue_Real(rigSprite_), Text("AB"), RValue_Real(1), RValue_Real(0)}),
            -1);
  EXPECT_TRUE(builtinError.empty()) << builtinError;
  // A font of a bitmap sprite keeps its glyphs.
  const double font = CallBuiltin("font_add_sprite_ext", nullptr,
                                  {RValue_Real(BitmapSprite()), Text("AB"), RValue_Real(0), RValue_Real(0)});
  ASSERT_GE(font, 0) << builtinError;
  EXPECT_EQ(CallBuiltin("font_replace_sprite", nullptr,
                        {RValue_Real(font), RValue_Real(rigSprite_), RValue_Real(32), RValue_Real(1), RValue_Real(0)}),
            0);
  ASSERT_NE(Font_Data(int32_t(font)), nullptr);
  EXPECT_EQ(Font_Data(int32_t(font))->GetGlyph('B')->width, 1) << "the second frame still";
}

}  // namespace
