// The sprite and background resource built-ins called by their registered
// names, over the recording graphics device: getters of made and missing
// assets, run-time assets made, copied and deleted, errors of vector and
// skeleton sprites, PNG files written, frame textures flushed and made ready,
// and the registration of each header's variants.
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/background.h"
#include "assets/sprite.h"
#include "game/recorded_resource_fixture.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/image_decode.h"
#include "gfx/texture_table.h"
#include "host/gpu_recorder.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"
#include "value/instance.h"
#include "world/room.h"

namespace {

class SpriteBackgroundTest : public RecordedResourceTest {
 protected:
  // A sprite made at run time: `frames` pictures of w x h in one colour.
  int RunTimeSprite(int w, int h, int frames, uint32_t colour = 0x0000FF) {
    const int index = Sprite_Create();
    CBitmap32 picture(w, h, colour);
    TBitmap* bitmap = picture.CreateBitmap32();
    CSprite* s = Sprite_Data(index);
    s->CreateFromBitmap(bitmap, false, false, false, true, 0, 0, true);
    for (int f = 1; f < frames; ++f) s->AddFromBitmap(bitmap, false, false, true);
    delete bitmap;
    return index;
  }
  // A sprite of another kind made in memory (no frame pictures).
  int KindSprite(int32_t type) {
    const int index = MakeSprite(0, 0, 7, 7);
    Sprite_Data(index)->m_type = type;
    return index;
  }
  // The device copy of a sprite frame's or a background's texture.
  static DeviceTexture* FrameTexture(int sprite, int frame) {
    int id = -1;
    GR_Texture_ResolveHandle(Sprite_Data(sprite)->GetTexture(frame), &id, nullptr);
    return GR_Texture_GetDeviceTexture(id);
  }
  static DeviceTexture* BackgroundTexture(int background) {
    int id = -1;
    GR_Texture_ResolveHandle(Background_Data(background)->GetTexture(), &id, nullptr);
    return GR_Texture_GetDeviceTexture(id);
  }
  // The width and height of a PNG file in the save area, {0, 0} when none.
  std::pair<int, int> PngSize(const std::string& name) {
    std::string bytes = ReadText(Save(name));
    int w = 0, h = 0;
    if (bytes.empty()) return {0, 0};
    if (!PNG_GetSize(bytes.data(), int(bytes.size()), &w, &h)) return {-1, -1};
    return {w, h};
  }
};

// ---- sprites ----------------------------------------------------------------------

TEST_F(SpriteBackgroundTest, SpriteGettersAnswerForMadeAndMissingSprites) {
  const int s = MakeSprite(1, 2, 5, 6, 3, 4, true);
  Sprite_Data(s)->m_numFrames = 3;
  struct Case {
    const char* name;
    double made;
  } cases[] = {
      {"sprite_get_number", 3},    {"sprite_get_width", 6},      {"sprite_get_height", 7},
      {"sprite_get_xoffset", 3},   {"sprite_get_yoffset", 4},    {"sprite_get_bbox_mode", 0},
      {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_top", 2},   {"sprite_get_bbox_right", 5},
      {"sprite_get_bbox_bottom", 6}, {"sprite_get_precise", 1},  {"sprite_get_transparent", 1},
      {"sprite_get_smooth", 0},    {"sprite_get_preload", 1},    {"sprite_exists", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real(c.name, {s}), c.made) << c.name;
    EXPECT_EQ(Real(c.name, {s + 40}), std::string(c.name) == "sprite_exists" ? 0 : -1) << c.name << " missing";
  }
  EXPECT_EQ(Text("sprite_get_name", {s + 40}), "<undefined>");
  EXPECT_EQ(Real("sprite_set_cache_size", {s, 4}), 0);
  EXPECT_EQ(error_, "");
}

TEST_F(SpriteBackgroundTest, OriginBoxAndPrecisionMarkTheInstancesThatShowTheSprite) {
  const int s = MakeSprite(0, 0, 7, 7);
  const int other = MakeSprite(0, 0, 7, 7);
  CRoom* room = MakeRoom();
  MakeObject(0, s);
  MakeObject(1, other);
  CInstance* shows = room->AddInstance(10, 10, 0);
  CInstance* showsOther = room->AddInstance(20, 20, 1);
  auto clear = [&] {
    shows->m_instFlags &= ~INSTFLAG_BBOX_STALE;
    showsOther->m_instFlags &= ~INSTFLAG_BBOX_STALE;
  };
  struct Case {
    const char* name;
    std::vector<Arg> args;
  } cases[] = {{"sprite_set_offset", {s, 4, 5}},
               {"sprite_set_bbox_mode", {s, 2}},
               {"sprite_set_bbox", {s, 1, 1, 3, 3}},
               {"sprite_set_precise", {s, 0}}};
  for (const Case& c : cases) {
    clear();
    Call(c.name, c.args);
    EXPECT_TRUE(shows->m_instFlags & INSTFLAG_BBOX_STALE) << c.name;
    EXPECT_FALSE(showsOther->m_instFlags & INSTFLAG_BBOX_STALE) << c.name;
  }
  EXPECT_EQ(Real("sprite_get_xoffset", {s}), 4);
  EXPECT_EQ(Real("sprite_get_bbox_mode", {s}), 2);
  EXPECT_EQ(Real("sprite_get_bbox_right", {s}), 3);
  EXPECT_EQ(Real("sprite_get_precise", {s}), 0);
  // A sprite replaced from a file marks them too.
  const uint32_t pixels[12] = {};
  ASSERT_TRUE(write_png_file("wide.png", pixels, 6, 2));
  clear();
  EXPECT_EQ(Real("sprite_replace", {s, "wide.png", 1, 0, 0, 0, 0}), 1);
  EXPECT_TRUE(shows->m_instFlags & INSTFLAG_BBOX_STALE);
  EXPECT_EQ(Real("sprite_get_width", {s}), 6);
  // A missing sprite changes nothing and marks nobody.
  clear();
  Call("sprite_set_offset", {s + 40, 1, 1});
  EXPECT_FALSE(shows->m_instFlags & INSTFLAG_BBOX_STALE);
}

TEST_F(SpriteBackgroundTest, VectorAndSkeletonSpritesRefuseWithTheirErrors) {
  const int vector = KindSprite(SPRITE_TYPE_VECTOR);
  const int skeleton = KindSprite(SPRITE_TYPE_SKELETON);
  const int bitmap = RunTimeSprite(4, 4, 1);
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* error;
  } cases[] = {
      {"sprite_duplicate", {vector}, "sprite_duplicate: not supported for vector sprites"},
      {"sprite_duplicate", {skeleton}, "sprite_duplicate: not supported for skeleton based sprites"},
      {"sprite_assign", {bitmap, 999}, "Cannot assign to or from non-existing sprite"},
      {"sprite_assign", {vector, bitmap},
       "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
      {"sprite_assign", {bitmap, skeleton},
       "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
      {"sprite_merge", {999, bitmap}, "Cannot merge to or from non-existing sprite"},
      {"sprite_merge", {bitmap, vector},
       "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
      {"sprite_merge", {skeleton, bitmap},
       "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
      {"sprite_save", {vector, 0, "v.png"}, "sprite_save: not supported for vector sprites"},
      {"sprite_save_strip", {skeleton, "s.png"}, "sprite_save_strip: not supported for vector sprites"},
      {"sprite_add_from_screen", {vector, 0, 0, 4, 4, 0, 0},
       "sprite_add_from_screen: not supported with vector sprites"},
      {"sprite_collision_mask", {vector, 0, 0, 0, 0, 0, 0, 0, 0},
       "sprite_collision_mask: not supported for vector sprites"},
      {"sprite_set_alpha_from_sprite", {bitmap, vector},
       "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
       "vector sprite"},
      {"sprite_set_precise", {vector, 1},
       "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.name, c.args), c.error) << c.name;
  // Turning precision off on a vector sprite without masks is allowed.
  EXPECT_EQ(Error("sprite_set_precise", {vector, 0}), "");
  EXPECT_EQ(Real("sprite_get_precise", {vector}), 0);
}

TEST_F(SpriteBackgroundTest, AMergePastTheCeilingIsRefusedBeforeAnythingIsMade) {
  // Each merge of a sprite into itself doubles it: a few dozen calls would
  // take all the memory there is. Large frames reach the ceiling on bytes
  // first (17 frames of 4096 x 4096 are more than 1 GiB).
  const int big = RunTimeSprite(4096, 4096, 1);
  const int many = RunTimeSprite(1, 1, 16);
  EXPECT_NE(Error("sprite_merge", {big, many}).find("more than 65536 frames or 1073741824 bytes"), std::string::npos)
      << error_;
  EXPECT_EQ(Real("sprite_get_number", {big}), 1);
  // Below the ceiling a merge into itself doubles.
  error_.clear();
  Call("sprite_merge", {many, many});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(Real("sprite_get_number", {many}), 32);
}

TEST_F(SpriteBackgroundTest, RunTimeSpritesAreDuplicatedMergedAssignedAndDeleted) {
  const int a = RunTimeSprite(4, 3, 2);
  const int b = RunTimeSprite(4, 3, 1, 0x00FF00);
  // Missing sprites: -1 and no error.
  EXPECT_EQ(Real("sprite_delete", {77}), -1);
  EXPECT_EQ(Real("sprite_duplicate", {77}), -1);
  EXPECT_EQ(error_, "");

  const double copy = Real("sprite_duplicate", {a});
  ASSERT_GT(copy, b);
  EXPECT_EQ(Real("sprite_get_number", {copy}), 2);
  EXPECT_EQ(Text("sprite_get_name", {copy}).rfind("__newsprite", 0), 0u);
  Call("sprite_merge", {copy, b});
  EXPECT_EQ(Real("sprite_get_number", {copy}), 3);
  Call("sprite_assign", {b, copy});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(Real("sprite_get_number", {b}), 3);
  EXPECT_EQ(Real("sprite_delete", {copy}), 1);
  EXPECT_EQ(Real("sprite_exists", {copy}), 0);
  error.text.clear();
  EXPECT_EQ(Real("sprite_add_sprite", {"a.gmspr"}), -1);
  EXPECT_EQ(Real("background_replace_background", {0, "a.gmbck"}), -1);
  EXPECT_EQ(error.text, "unsupported function\nunsupported function\n");
  // A grab that takes nothing still gives a new, empty sprite.
  const double grabbed = Real("sprite_create_from_screen", {5000, 5000, 8, 8, 0, 0, 0, 0});
  EXPECT_EQ(Real("sprite_exists", {grabbed}), 1);
  EXPECT_EQ(Real("sprite_get_number", {grabbed}), 0);
  // Corners and sizes at the int32 edge take nothing (and wrap nowhere); a
  // huge size from the top left takes the screen.
  const double edge = 2147483647.0;
  for (const double corner : {0.0, edge})
    for (const double size : {edge, -edge - 1}) {
      Call("sprite_add_from_screen", {grabbed, corner, corner, size, size, 0, 0});
      Call("background_create_from_screen", {corner, corner, size, size, 0, 0});
    }
  EXPECT_EQ(error_, "");
  EXPECT_EQ(Real("sprite_get_number", {grabbed}), 1);
  EXPECT_EQ(Real("sprite_get_width", {grabbed}), 64);
}

// A sprite or background copied onto itself keeps what it had: the copy
// would clear the target before reading the source, which is the target.
// (A merge into itself doubles, above.)
TEST_F(SpriteBackgroundTest, AssignsAndAlphaCopiesOntoThemselvesKeepTheAsset) {
  const int s = RunTimeSprite(4, 3, 2, 0x00FF00);
  const double b = Real("background_create_colour", {6, 4, 0x00FF00});
  const uint32_t green = Sprite_Data(s)->GetPicture(1)->GetPixels()[0];
  for (const char* name : {"sprite_assign", "sprite_set_alpha_from_sprite"}) {
    SCOPED_TRACE(name);
    Call(name, {s, s});
    EXPECT_EQ(error_, "");
    EXPECT_EQ(Real("sprite_get_number", {s}), 2);
    EXPECT_EQ(Real("sprite_get_width", {s}), 4);
    EXPECT_EQ(Real("sprite_get_height", {s}), 3);
    for (int frame = 0; frame < 2; ++frame) {
      const CBitmap32* picture = Sprite_Data(s)->GetPicture(frame);
      ASSERT_NE(picture, nullptr) << frame;
      // Green keeps its colour; its alpha becomes its own grey at most.
      EXPECT_EQ(picture->GetPixels()[11] & 0xFFFFFFu, green & 0xFFFFFFu) << frame;
      EXPECT_NE(FrameTexture(s, frame), nullptr) << frame;
    }
  }
  for (const char* name : {"background_assign", "background_set_alpha_from_background"}) {
    SCOPED_TRACE(name);
    Call(name, {b, b});
    EXPECT_EQ(error_, "");
    EXPECT_EQ(Real("background_get_width", {b}), 6);
    EXPECT_EQ(Real("background_get_height", {b}), 4);
    const CBitmap32* picture = Background_Data(int(b))->GetBitmap();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetPixels()[23] & 0xFFFFFFu, green & 0xFFFFFFu);
    EXPECT_NE(BackgroundTexture(int(b)), nullptr);
  }
}

TEST_F(SpriteBackgroundTest, SpritesAreSavedAsPngFilesOnlyFromFramePictures) {
  const int s = RunTimeSprite(5, 3, 2);
  Call("sprite_save", {s, 1, "frame.png"});
  EXPECT_EQ(PngSize("frame.png"), std::make_pair(5, 3));
  Call("sprite_save_strip", {s, "strip.png"});
  EXPECT_EQ(PngSize("strip.png"), std::make_pair(10, 3));
  // A frame past the end, or a sprite whose frames live on texture pages.
  Call("sprite_save", {s, 2, "past.png"});
  EXPECT_FALSE(std::filesystem::exists(Save("past.png")));
  const int paged = MakeSprite(0, 0, 3, 3);
  Sprite_Data(paged)->m_numFrames = 2;
  error.text.clear();
  Call("sprite_save_strip", {paged, "paged.png"});
  EXPECT_FALSE(std::filesystem::exists(Save("paged.png")));
  EXPECT_EQ(error.text, "sprite_save_strip() failed - Missing bitmap data\n") << "one warning";
  EXPECT_EQ(error_, "");
}

// A PNG that cannot be written (its folder is a file) is said, as a
// buffer_save to that path is.
TEST_F(SpriteBackgroundTest, APngSaveThatCannotBeWrittenIsSaid) {
  const int s = RunTimeSprite(5, 3, 2);
  std::filesystem::create_directories(std::filesystem::path(Save("no_such_folder")).parent_path());
  std::ofstream(Save("no_such_folder")) << "a file";
  error.text.clear();
  Call("sprite_save", {s, 0, "no_such_folder/frame.png"});
  Call("sprite_save_strip", {s, "no_such_folder/strip.png"});
  EXPECT_EQ(error.text, "sprite_save: unable to write \"no_such_folder/frame.png\"\n"
                        "sprite_save_strip: unable to write \"no_such_folder/strip.png\"\n");
  EXPECT_EQ(error_, "");
}

TEST_F(SpriteBackgroundTest, FrameTexturesAreFlushedAndPrefetched) {
  const int a = RunTimeSprite(4, 4, 2);
  const int b = RunTimeSprite(4, 4, 1);
  const int vector = KindSprite(SPRITE_TYPE_VECTOR);
  const int skeleton = KindSprite(SPRITE_TYPE_SKELETON);
  ASSERT_NE(FrameTexture(a, 1), nullptr);

  EXPECT_EQ(Real("sprite_prefetch", {a}), 0);
  EXPECT_NE(FrameTexture(a, 1)->copy, nullptr);
  EXPECT_EQ(Real("sprite_flush", {a}), 0);
  EXPECT_EQ(FrameTexture(a, 0)->copy, nullptr);
  EXPECT_EQ(FrameTexture(a, 1)->copy, nullptr);

  error.text.clear();
  EXPECT_EQ(Real("sprite_flush", {99}), 0);
  EXPECT_EQ(Real("sprite_flush", {vector}), -1);
  EXPECT_EQ(Real("sprite_prefetch", {skeleton}), -1);
  EXPECT_EQ(error.text, "sprite_flush: Sprite id 99 not found\n"
                        "sprite_flush: not supported for vector sprites (sprite id " +
                            std::to_string(vector) +
                            ")\n"
                            "sprite_prefetch: spine sprite does not have skeleton (sprite id " +
                            std::to_string(skeleton) + ")\n");

  // A sprite, a string and another sprite: both made ready, one warning.
  error.text.clear();
  EXPECT_EQ(Real("sprite_prefetch_multi", {ArrayOf({a, "x", b})}), 0);
  EXPECT_NE(FrameTexture(a, 0)->copy, nullptr);
  EXPECT_NE(FrameTexture(b, 0)->copy, nullptr);
  EXPECT_EQ(error.text, "sprite_prefetch_multi: array entry 1 has wrong type\n");
  // A vector sprite ends the walk: the bitmap sprite after it keeps its copy.
  EXPECT_EQ(Real("sprite_flush_multi", {ArrayOf({vector, b})}), -1);
  EXPECT_NE(FrameTexture(b, 0)->copy, nullptr);
  error.text.clear();
  EXPECT_EQ(Real("sprite_flush_multi", {3}), -1);
  EXPECT_EQ(error.text, "sprite_flush_multi: parameter should be array of sprite indices\n");
}

// A skeletal sprite's textures are its atlas pages: flush and prefetch act
// on each, warn of a page without texture, and answer -1; the multi forms
// stop at the skeletal sprite, leaving the sprites after it alone.
TEST_F(SpriteBackgroundTest, SkeletalSpritesActOnTheirAtlasPagesAndStopThere) {
  const int atlas = RunTimeSprite(4, 4, 1);  // its texture stands for the skeleton's first page
  const int after = RunTimeSprite(4, 4, 1);
  const int skeleton = KindSprite(SPRITE_TYPE_SKELETON);
  static int32_t pages[2] = {-1, -1};
  GR_Texture_ResolveHandle(Sprite_Data(atlas)->GetTexture(0), &pages[0], nullptr);
  ASSERT_GE(pages[0], 0);
  // A skeleton of two pages, the second without texture, for as long as
  // the test runs.
  struct Skeleton {
    CSprite* sprite;
    SpriteSkeletonHooks saved = Sprite_SkeletonHooks();
    int data = 0;
    explicit Skeleton(CSprite* s) : sprite(s) {
      SpriteSkeletonHooks hooks = saved;
      hooks.pageCount = [](const void*) { return 2; };
      hooks.pageTexture = [](const void*, int32_t page) { return pages[page]; };
      Sprite_SetSkeletonHooks(hooks);
      sprite->m_skeletonData = &data;
    }
    ~Skeleton() {
      sprite->m_skeletonData = nullptr;
      Sprite_SetSkeletonHooks(saved);
    }
  } scope(Sprite_Data(skeleton));
  const std::string id = std::to_string(skeleton);

  error.text.clear();
  EXPECT_EQ(Real("sprite_prefetch", {skeleton}), -1);
  EXPECT_NE(FrameTexture(atlas, 0)->copy, nullptr);
  EXPECT_EQ(Real("sprite_flush", {skeleton}), -1);
  EXPECT_EQ(FrameTexture(atlas, 0)->copy, nullptr);
  EXPECT_EQ(error.text, "sprite_prefetch: spine sprite atlas texture not valid (sprite id " + id + ")\n" +
                            "sprite_flush: spine sprite atlas texture not valid (sprite id " + id + ")\n");

  EXPECT_EQ(Real("sprite_prefetch_multi", {ArrayOf({after, skeleton})}), -1);
  EXPECT_NE(FrameTexture(after, 0)->copy, nullptr);
  EXPECT_NE(FrameTexture(atlas, 0)->copy, nullptr);
  EXPECT_EQ(Real("sprite_flush_multi", {ArrayOf({skeleton, after})}), -1);
  EXPECT_EQ(FrameTexture(atlas, 0)->copy, nullptr);
  EXPECT_NE(FrameTexture(after, 0)->copy, nullptr) << "the walk stopped at the skeletal sprite";
}

TEST_F(SpriteBackgroundTest, PlaybackSpeedIsReadAndSet) {
  const int s = MakeSprite(0, 0, 3, 3);
  Call("sprite_set_speed", {s, 12.5, 1});
  EXPECT_EQ(Real("sprite_get_speed", {s}), 12.5);
  EXPECT_EQ(Real("sprite_get_speed_type", {s}), 1);
  error.text.clear();
  EXPECT_EQ(Real("sprite_get_speed", {s + 40}), -1);
  EXPECT_EQ(error.text, "Sprite id " + std::to_string(s + 40) + " not found\n");
}

// ---- backgrounds ------------------------------------------------------------------

TEST_F(SpriteBackgroundTest, BackgroundsAreMadeReadAndChanged) {
  const double blank = Real("background_create_colour", {6, 4, 0x0000FF});
  EXPECT_EQ(Real("background_get_width", {blank}), 6);
  EXPECT_EQ(Real("background_get_height", {blank}), 4);
  EXPECT_EQ(Real("background_get_preload", {blank}), 1) << "preload with the short layout";
  EXPECT_EQ(Text("background_get_name", {blank}).rfind("__newbackground", 0), 0u);
  // The gradient is one new background: the one returned.
  const int32_t before = Background_Count();
  const double gradient = Real("background_create_gradient", {8, 2, 0, 0xFFFFFF, 0});
  EXPECT_EQ(Background_Count(), before + 1);
  EXPECT_EQ(gradient, before);
  EXPECT_EQ(Real("background_get_width", {gradient}), 8);
  // A rectangle outside the screen gives a new, empty background.
  const double grabbed = Real("background_create_from_screen", {5000, 5000, 8, 8, 0, 0});
  EXPECT_EQ(Real("background_exists", {grabbed}), 1);
  EXPECT_EQ(Real("background_get_width", {grabbed}), 0);

  for (const char* getter : {"background_get_width", "background_get_height", "background_get_transparent",
                             "background_get_smooth", "background_get_preload"})
    EXPECT_EQ(Real(getter, {50}), -1) << getter;
  EXPECT_EQ(Text("background_name", {50}), "<undefined>");

  const double copy = Real("background_duplicate", {blank});
  EXPECT_EQ(Real("background_get_width", {copy}), 6);
  Call("background_assign", {copy, gradient});
  EXPECT_EQ(Real("background_get_width", {copy}), 8);
  EXPECT_EQ(Real("background_delete", {copy}), 1);
  EXPECT_EQ(Real("background_exists", {copy}), 0);

  Call("background_save", {blank, "blank.png"});
  EXPECT_EQ(PngSize("blank.png"), std::make_pair(6, 4));
  EXPECT_EQ(error_, "");

  // A replace answers 1 only when the file became the picture: a file that
  // does not decode answers 0 after its console line.
  std::ofstream(Save("junk.png")) << "not a picture";
  {
    CapturedConsole errors;
    tagIConsole* saved = ErrorConsole;
    ErrorConsole = &errors;
    EXPECT_EQ(Real("background_replace", {gradient, "junk.png", 0, 0}), 0);
    ErrorConsole = saved;
    EXPECT_NE(errors.text.find("Failed to decode background data in junk.png"), std::string::npos) << errors.text;
  }
  EXPECT_EQ(Real("background_replace", {gradient, "blank.png", 0, 0}), 1);
  EXPECT_EQ(Real("background_get_width", {gradient}), 6);

  // A background without a picture of its own (as one from the game file
  // is) gives or takes no alpha: the console says so and nothing changes.
  const int32_t bare = Background_Create();
  CapturedConsole errors;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  Call("background_set_alpha_from_background", {blank, double(bare)});
  Call("background_set_alpha_from_background", {double(bare), blank});
  ErrorConsole = saved;
  EXPECT_EQ(errors.text, "Both bitmaps need to be duplicated firstBoth bitmaps need to be duplicated first");
  EXPECT_EQ(Real("background_get_width", {blank}), 6);
  EXPECT_EQ(error_, "");
}

TEST_F(SpriteBackgroundTest, MissingBackgroundsRaiseTheirErrors) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* error;
    double result;
  } cases[] = {
      {"background_delete", {50}, "Trying to delete non-existing background.", 0},
      {"background_duplicate", {50}, "Trying to duplicate non-existing background.", -1},
      {"background_replace", {50, "x.png", 0, 0}, "Trying to replace non-existing background.", 0},
      {"background_save", {50, "x.png"}, "Trying to save non-existing background bitmap.", 0},
      {"background_assign", {50, 51}, "Error assigning a background.", 0},
  };
  for (const Case& c : cases) {
    RValue r = Call(c.name, c.args);
    EXPECT_EQ(error_, c.error) << c.name;
    EXPECT_EQ(r.val, c.result) << c.name;
    RValue_Free(&r);
  }
}

TEST_F(SpriteBackgroundTest, BackgroundTexturesAreFlushedAndPrefetched) {
  const double a = Real("background_create_colour", {4, 4, 0});
  const double b = Real("background_create_colour", {4, 4, 0});
  ASSERT_NE(BackgroundTexture(a), nullptr);
  EXPECT_EQ(Real("background_prefetch", {a}), 0);
  EXPECT_NE(BackgroundTexture(a)->copy, nullptr);
  EXPECT_EQ(Real("background_flush", {a}), 0);
  EXPECT_EQ(BackgroundTexture(a)->copy, nullptr);

  error.text.clear();
  EXPECT_EQ(Real("background_flush", {50}), 0);
  EXPECT_EQ(error.text, "background_flush: Background id 50 not found\n");
  Real("background_prefetch_multi", {ArrayOf({a, b})});
  error.text.clear();
  EXPECT_EQ(Real("background_flush_multi", {ArrayOf({a, "x", b, 50})}), 0);
  EXPECT_EQ(BackgroundTexture(a)->copy, nullptr);
  EXPECT_EQ(BackgroundTexture(b)->copy, nullptr);
  EXPECT_EQ(error.text,
            "background_flush_multi: array entry 1 has wrong type\n"
            "background_flush_multi: Background id 50 not found\n");
}

// ---- registration -----------------------------------------------------------------

// Which rows a header registers: the creation rows take the argument counts
// of their generation, the older generation's alpha rows exist only there.
TEST_F(SpriteBackgroundTest, EachGenerationRegistersItsOwnCreationRows) {
  struct Case {
    int generation;
    const char* name;
    int argCount;  // -1: not registered
  } cases[] = {
      {800, "sprite_add", 6},          {700, "sprite_add", 8},
      {800, "sprite_add_from_screen", 7}, {700, "sprite_add_from_screen", 5},
      {800, "sprite_save_strip", 2},   {700, "sprite_save_strip", -1},
      {800, "sprite_add_alpha", -1},   {700, "sprite_replace_alpha", 7},
      {800, "background_create_colour", 3}, {700, "background_create_colour", 4},
      {800, "background_add_background", 1}, {700, "background_add_alpha", 2},
  };
  for (const Case& c : cases) {
    g_GameData.formatGeneration = c.generation;
    Code_Function_Clear();
    InitResourceFunctions();
    int id = -1;
    const bool found = Code_Function_Find(c.name, &id);
    EXPECT_EQ(found ? Code_Function_GetArgCount(id) : -1, c.argCount) << c.name << " " << c.generation;
  }
  // The older layouts are chosen by the count a call brings.
  const double made = Real("background_create_colour", {4, 4, 0, 0});
  EXPECT_EQ(Real("background_get_preload", {made}), 0);
  const int s = RunTimeSprite(2, 2, 1);
  EXPECT_EQ(Real("sprite_replace_alpha", {s, "missing.png", 1, 0, 0, 0, 0}), -1);
}

}  // namespace

namespace {

// The totals a game registers by its header: GEN8 or older, in the
// newer-runtime mode or not.
TEST_F(SpriteBackgroundTest, RegistrationTotalsFollowTheHeader) {
  struct Case {
    int generation;
    bool newer;
    int32_t total;
  } cases[] = {{800, true, 248}, {800, false, 204}, {700, true, 247}, {700, false, 203}};
  for (const Case& c : cases) {
    g_GameData.formatGeneration = c.generation;
    g_GameHeader.newerRuntime = c.newer;
    Code_Function_Clear();
    InitResourceFunctions();
    EXPECT_EQ(g_BuiltinFunctions.count, c.total) << c.generation << (c.newer ? " newer" : " older");
  }
}

}  // namespace
