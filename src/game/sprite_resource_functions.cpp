// The sprite resource built-ins: sprites read, made at run time (from image
// files, the screen or surfaces), changed (replaced, merged, assigned, their
// masks, box, origin and speed), saved as PNG files, and the textures of
// their frames released or made ready. A missing sprite makes getters answer
// -1 and setters do nothing; vector and skeleton sprites refuse the
// operations that need frame pictures with an error naming the built-in.
#include <algorithm>
#include <memory>
#include <vector>

#include "base/console.h"
#include "anim/sequence.h"
#include "anim/sprite_sequences.h"
#include "assets/sprite.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/image_decode.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "world/instance_tree.h"
#include "world/room.h"

// Backs the script calls on sprites: handlers read their arguments through BuiltinArgs, look the
// sprite up by index, check its type and hand the work to CSprite or the Sprite_ functions.
// Sprites made or extended from the screen or a surface share one path, which parses the options,
// grabs a bitmap and passes it on. Texture calls share another that differs only in the action.
// Setters that change a sprite's shape finish with this refresh, because instances keep bounding
// boxes derived from it. The table at the end ties script names to handlers, and registration
// makes them reachable.
void Resource_RefreshSpriteInstances(int32_t sprite) {
  CRoom* room = Room_Current();
  // With no current room there are no lists to walk, so a sprite may be changed before any room is
  // running.
  if (!room) return;
  // Deactivated instances are walked too, otherwise one that is activated again later would still
  // carry the box of the old shape.
  for (CInstanceList* list : {static_cast<CInstanceList*>(&room->m_active), static_cast<CInstanceList*>(&room->m_deactivated)})
    for (CInstance* inst = list->head; inst; inst = inst->m_pNextDepth) {
      if (inst->i_spriteindex != sprite) continue;
      // The box is only marked here, not computed. Marking the instance as moved as well tells the
      // instance tree that its stored place may no longer fit.
      inst->m_instFlags |= INSTFLAG_BBOX_STALE;
      InstanceTree_MarkMoved(inst);
    }
}

namespace {

// Gives null for a missing sprite, which each handler has to test before using the pointer. The
// position lets calls on two sprites read the second one from argument 1.
CSprite* SpriteArg(RValue* args, int position = 0) { return Sprite_Data(KXGetInt32Sat(args, position)); }

// False for vector and skeleton sprites alike, so handlers that need separate messages for the two
// compare m_type themselves.
bool IsBitmapSprite(const CSprite* s) { return s->m_type == SPRITE_TYPE_BITMAP; }

// A getter of one sprite value; -1 for a missing sprite.
template <typename Get>
void SpriteGetter(RValue* result, RValue* args, int argc, Get get) {
  BuiltinArgs<1> a(args, argc);
  const CSprite* s = SpriteArg(a);
  // A missing sprite answers -1, but an origin can really be -1 as well, so scripts that must tell
  // the two apart need sprite_exists.
  Resource_SetReal(result, s ? double(get(s)) : -1);
}

// The expression is pasted into a lambda without captures whose parameter is called s, so it can
// use only s and globals. RESOURCE_HANDLER supplies the names result, args and argc.
#define SPRITE_GETTER(name, expr) \
  RESOURCE_HANDLER(name) { SpriteGetter(result, args, argc, [](const CSprite* s) { return (expr); }); }

SPRITE_GETTER(F_SpriteGetNumber, s->m_numFrames)
SPRITE_GETTER(F_SpriteGetWidth, s->m_width)
SPRITE_GETTER(F_SpriteGetHeight, s->m_height)
SPRITE_GETTER(F_SpriteGetTransparent, s->m_transparent ? 1 : 0)
SPRITE_GETTER(F_SpriteGetSmooth, s->m_smooth ? 1 : 0)
SPRITE_GETTER(F_SpriteGetPreload, s->m_preload ? 1 : 0)
SPRITE_GETTER(F_SpriteGetPrecise, s->m_precise ? 1 : 0)
SPRITE_GETTER(F_SpriteGetXOffset, s->m_xOrigin)
SPRITE_GETTER(F_SpriteGetYOffset, s->m_yOrigin)
SPRITE_GETTER(F_SpriteGetBBoxMode, s->m_bboxMode)
SPRITE_GETTER(F_SpriteGetBBoxLeft, s->m_bboxLeft)
SPRITE_GETTER(F_SpriteGetBBoxRight, s->m_bboxRight)
SPRITE_GETTER(F_SpriteGetBBoxTop, s->m_bboxTop)
SPRITE_GETTER(F_SpriteGetBBoxBottom, s->m_bboxBottom)

RESOURCE_HANDLER(F_SpriteGetName) {
  BuiltinArgs<1> a(args, argc);
  // There is no lookup here, unlike in the getters above: what a missing sprite gives is decided
  // by Sprite_Name.
  Resource_SetString(result, Sprite_Name(KXGetInt32Sat(a, 0)));
}

RESOURCE_HANDLER(F_SpriteExists) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, Sprite_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

// Shared by four names in the table, which take two or three arguments. None of the arguments is
// read, and the answer is 0.
RESOURCE_HANDLER(F_NoEffect) { Resource_SetReal(result, 0); }

RESOURCE_HANDLER(F_SpriteCollisionMask) {
  BuiltinArgs<9> a(args, argc);
  CSprite* s = SpriteArg(a);
  // The frame count is tested before the type, so a vector sprite without frames returns quietly
  // instead of raising the error.
  if (!s || s->m_numFrames <= 0) return;
  if (!IsBitmapSprite(s)) {
    VM_Error("sprite_collision_mask: not supported for vector sprites");
    return;
  }
  const bool separate = Resource_Positive(a, 1);
  const int32_t mode = KXGetInt32Sat(a, 2);
  const int box[4] = {KXGetInt32Sat(a, 3), KXGetInt32Sat(a, 4), KXGetInt32Sat(a, 5), KXGetInt32Sat(a, 6)};
  const int32_t kind = KXGetInt32Sat(a, 7);
  // The tolerance moves into the top byte of a 32-bit value, so 16 becomes 0x10000000 and 255
  // becomes 0xFF000000. Only the low eight bits survive the shift: 256 becomes 0.
  const uint32_t tolerance = KXGetUint32(a, 8) << 24;
  // Set before the masks are built, so SetCollisionMask works on a sprite that is already marked
  // precise.
  s->m_precise = true;
  s->SetCollisionMask(separate, mode, box, kind, tolerance);
}

RESOURCE_HANDLER(F_SpriteSetOffset) {
  BuiltinArgs<3> a(args, argc);
  CSprite* s = SpriteArg(a);
  if (!s) return;
  // All three arguments are converted before either origin field is written, so the sprite never
  // holds a new x beside an old y while an argument is being read.
  const int32_t x = KXGetInt32Sat(a, 1), y = KXGetInt32Sat(a, 2), sprite = KXGetInt32Sat(a, 0);
  s->m_xOrigin = x;
  s->m_yOrigin = y;
  // The origin shifts where the box lies around an instance, so instances using this sprite need
  // theirs worked out again.
  Resource_RefreshSpriteInstances(sprite);
}

RESOURCE_HANDLER(F_SpriteSetBBoxMode) {
  BuiltinArgs<2> a(args, argc);
  CSprite* s = SpriteArg(a);
  if (!s) return;
  s->SetBoundingBoxMode(KXGetInt32Sat(a, 1));
  Resource_RefreshSpriteInstances(KXGetInt32Sat(a, 0));
}

RESOURCE_HANDLER(F_SpriteSetBBox) {
  BuiltinArgs<5> a(args, argc);
  CSprite* s = SpriteArg(a);
  if (!s) return;
  s->SetBoundingBox(KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2), KXGetInt32Sat(a, 3), KXGetInt32Sat(a, 4));
  Resource_RefreshSpriteInstances(KXGetInt32Sat(a, 0));
}

RESOURCE_HANDLER(F_SpriteSetPrecise) {
  BuiltinArgs<2> a(args, argc);
  CSprite* s = SpriteArg(a);
  if (!s) return;
  const bool precise = Resource_Positive(a, 1);
  // A vector sprite may be made precise only once it has masks. Switching precision off needs
  // none, so that is accepted for any type.
  if (precise && !IsBitmapSprite(s) && s->GetMaskCount() == 0) {
    VM_Error("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
    return;
  }
  s->SetPrecise(precise);
  Resource_RefreshSpriteInstances(KXGetInt32Sat(a, 0));
}

RESOURCE_HANDLER(F_SpriteSetAlphaFromSprite) {
  BuiltinArgs<2> a(args, argc);
  CSprite* target = SpriteArg(a);
  const CSprite* source = SpriteArg(a, 1);
  // Either sprite missing ends the call without an error. When both are of the wrong type, the
  // target is the one reported, since it is tested first.
  if (!target || !source) return;
  if (!IsBitmapSprite(target)) {
    VM_Error("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    return;
  }
  if (!IsBitmapSprite(source)) {
    VM_Error(
        "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
        "vector sprite");
    return;
  }
  target->SetAlphaFromSprite(source);
}

RESOURCE_HANDLER(F_SpriteAdd) {
  BuiltinArgs<8> a(args, argc);
  const char* file = KXGetString(a, 0);
  const int frames = KXGetInt32Sat(a, 1);
  int index;
  // The real argument count picks the layout. With 6 arguments, 2 and 3 are flags and 4 and 5 the
  // origin, while the two flags the script cannot give are passed as false. Otherwise 2 to 5 are
  // flags and 6 and 7 the origin.
  if (argc == 6)
    index = Sprite_Add(file, frames, false, Resource_Positive(a, 2), Resource_Positive(a, 3), false,
                       KXGetInt32Sat(a, 4), KXGetInt32Sat(a, 5));
  else
    index = Sprite_Add(file, frames, Resource_Positive(a, 2), Resource_Positive(a, 3), Resource_Positive(a, 4),
                       Resource_Positive(a, 5), KXGetInt32Sat(a, 6), KXGetInt32Sat(a, 7));
  Resource_SetReal(result, index);
}

RESOURCE_HANDLER(F_SpriteReplace) {
  BuiltinArgs<9> a(args, argc);
  // The answer has three values: -1 for a missing sprite or a wrong argument count, 0 when the
  // replacement fails and 1 when it succeeds.
  Resource_SetReal(result, -1);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  // Only the two known layouts pass. A count of 8 is refused here, whereas sprite_add treats every
  // count other than 6 as its long layout.
  if (!Sprite_Exists(sprite) || (argc != 7 && argc != 9)) return;
  const char* file = KXGetString(a, 1);
  const int frames = KXGetInt32Sat(a, 2);
  bool replaced;
  // The short layout fixes the same two flags as sprite_add does, but to true instead of false.
  if (argc == 7)
    replaced = Sprite_Replace(sprite, file, frames, true, Resource_Positive(a, 3), Resource_Positive(a, 4), true,
                              KXGetInt32Sat(a, 5), KXGetInt32Sat(a, 6));
  else
    replaced = Sprite_Replace(sprite, file, frames, Resource_Positive(a, 3), Resource_Positive(a, 4),
                              Resource_Positive(a, 5), Resource_Positive(a, 6), KXGetInt32Sat(a, 7), KXGetInt32Sat(a, 8));
  Resource_SetReal(result, replaced ? 1 : 0);
  // A failed replacement skips the refresh; after a successful one the size or origin may differ,
  // so cached boxes cannot be kept.
  if (replaced) Resource_RefreshSpriteInstances(sprite);
}

// How a sprite is made from a grabbed rectangle: the flags start at
// `first`; the short layout (remove background, smooth, x, y origin) is
// chosen by `shortCount` arguments, the long one (precise, transparent,
// smooth, preload, x, y origin) otherwise. Read before anything is made or
// grabbed: reading may run a struct's valueOf.
struct GrabbedSpriteForm {
  bool precise, transparent, smooth, preload;
  int32_t xorigin, yorigin;
  // In the short layout this is the opposite of the remove-background flag. In the long one the
  // caller fixes it: false for the screen, true for surfaces.
  bool keepAlpha;
  GrabbedSpriteForm(RValue* a, int argc, int first, int shortCount, bool shortPreload, bool longKeepAlpha) {
    // For the screen, first is 4 and shortCount 8, so arguments 4 to 7 are remove background,
    // smooth, x and y. With 10 arguments, 4 to 7 are the four flags and 8 and 9 the origin.
    // Surfaces start one later because argument 0 is the surface.
    if (argc == shortCount) {
      const bool removeBack = Resource_Positive(a, first);
      precise = true;
      transparent = removeBack;
      smooth = Resource_Positive(a, first + 1);
      // The script cannot choose preloading in the short layout, so the caller does: true for the
      // screen, false for surfaces.
      preload = shortPreload;
      xorigin = KXGetInt32Sat(a, first + 2);
      yorigin = KXGetInt32Sat(a, first + 3);
      keepAlpha = !removeBack;
    } else {
      precise = Resource_Positive(a, first);
      transparent = Resource_Positive(a, first + 1);
      smooth = Resource_Positive(a, first + 2);
      preload = Resource_Positive(a, first + 3);
      xorigin = KXGetInt32Sat(a, first + 4);
      yorigin = KXGetInt32Sat(a, first + 5);
      keepAlpha = longKeepAlpha;
    }
  }
};

// A new sprite (its index the result) filled from a grabbed rectangle; no
// picture leaves it empty.
void CreateFromGrab(RValue* result, std::unique_ptr<TBitmap> grabbed, const GrabbedSpriteForm& f) {
  // The sprite is created and its index stored before the grab is checked, so a failed grab still
  // answers with the index of a new, empty sprite.
  const int index = Sprite_Create();
  Resource_SetReal(result, index);
  CSprite* sprite = Sprite_Data(index);
  if (!grabbed || !sprite) return;
  // The bitmap is only lent: it is freed when grabbed goes out of scope at the end of this
  // function, so the sprite must not hold on to the pointer.
  sprite->CreateFromBitmap(grabbed.get(), f.precise, f.transparent, f.smooth, f.preload, f.xorigin, f.yorigin,
                           f.keepAlpha);
}

RESOURCE_HANDLER(F_SpriteCreateFromScreen) {
  BuiltinArgs<10> a(args, argc);
  const int32_t x = KXGetInt32Sat(a, 0), y = KXGetInt32Sat(a, 1), w = KXGetInt32Sat(a, 2), h = KXGetInt32Sat(a, 3);
  const GrabbedSpriteForm form(a, argc, 4, 8, true, false);
  CreateFromGrab(result, std::unique_ptr<TBitmap>(GR_D3D_GrabScreenRect(x, y, w, h)), form);
}

RESOURCE_HANDLER(F_SpriteCreateFromSurface) {
  BuiltinArgs<11> a(args, argc);
  const int32_t surface = KXGetInt32Sat(a, 0), x = KXGetInt32Sat(a, 1), y = KXGetInt32Sat(a, 2), w = KXGetInt32Sat(a, 3),
                h = KXGetInt32Sat(a, 4);
  const GrabbedSpriteForm form(a, argc, 5, 9, false, true);
  CreateFromGrab(result, std::unique_ptr<TBitmap>(GR_Surface_GrabRect(surface, x, y, w, h)), form);
}

// Appends a grabbed rectangle as a new frame; the flags are the two
// arguments at `flags` (missing ones read as 0 where fewer are registered),
// read before the rectangle is grabbed.
struct AddedFrameForm {
  // Members are initialised in the order they are declared, so removeBack is read from the script
  // before smooth. Swapping the fields would swap the reads.
  bool removeBack, smooth;
  AddedFrameForm(RValue* a, int flags)
      : removeBack(Resource_Positive(a, flags)), smooth(Resource_Positive(a, flags + 1)) {}
};

void AddFromGrab(CSprite* sprite, int32_t index, std::unique_ptr<TBitmap> grabbed, const AddedFrameForm& f) {
  // A failed grab leaves the sprite as it was, so there is nothing to refresh.
  if (!grabbed) return;
  // The last flag is derived, not read: alpha is kept exactly when the background is not removed.
  sprite->AddFromBitmap(grabbed.get(), f.removeBack, f.smooth, !f.removeBack);
  Resource_RefreshSpriteInstances(index);
}

RESOURCE_HANDLER(F_SpriteAddFromScreen) {
  BuiltinArgs<7> a(args, argc);
  CSprite* s = SpriteArg(a);
  if (!s) return;
  if (!IsBitmapSprite(s)) {
    VM_Error("sprite_add_from_screen: not supported with vector sprites");
    return;
  }
  const int32_t x = KXGetInt32Sat(a, 1), y = KXGetInt32Sat(a, 2), w = KXGetInt32Sat(a, 3), h = KXGetInt32Sat(a, 4);
  // The older registration takes 5 arguments, so both flags are missing there and read as 0. The
  // newer one takes 7 and supplies them as arguments 5 and 6.
  const AddedFrameForm form(a, 5);
  AddFromGrab(s, KXGetInt32Sat(a, 0), std::unique_ptr<TBitmap>(GR_D3D_GrabScreenRect(x, y, w, h)), form);
}

RESOURCE_HANDLER(F_SpriteAddFromSurface) {
  BuiltinArgs<8> a(args, argc);
  CSprite* s = SpriteArg(a);
  if (!s) return;
  if (!IsBitmapSprite(s)) {
    VM_Error("sprite_add_from_surface: not supported with vector sprites");
    return;
  }
  // Being a bitmap sprite is not enough: the sprite must also hold pictures of its own before a
  // frame can be appended, and the error tells the script to duplicate it first.
  if (s->GetPictureCount() == 0) {
    VM_Error("sprite_add_from_surface() requires the destination sprite to have been duplicated");
    return;
  }
  const int32_t surface = KXGetInt32Sat(a, 1), x = KXGetInt32Sat(a, 2), y = KXGetInt32Sat(a, 3), w = KXGetInt32Sat(a, 4),
                h = KXGetInt32Sat(a, 5);
  // The surface index pushes everything one place along compared with the screen version, so the
  // flags are arguments 6 and 7, and are absent when the call is registered with 6.
  const AddedFrameForm form(a, 6);
  AddFromGrab(s, KXGetInt32Sat(a, 0), std::unique_ptr<TBitmap>(GR_Surface_GrabRect(surface, x, y, w, h)), form);
}

RESOURCE_HANDLER(F_SpriteAddAlpha) {
  BuiltinArgs<6> a(args, argc);
  // Argument 3 goes through KXGetBool and argument 2 through Resource_Positive, so the two flags
  // need not follow the same conversion rule.
  Resource_SetReal(result, Sprite_AddAlpha(KXGetString(a, 0), KXGetInt32Sat(a, 1), Resource_Positive(a, 2),
                                           KXGetBool(a, 3), KXGetInt32Sat(a, 4), KXGetInt32Sat(a, 5)));
}

RESOURCE_HANDLER(F_SpriteReplaceAlpha) {
  BuiltinArgs<7> a(args, argc);
  Resource_SetReal(result, -1);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  // The existence test comes first and short-circuits, so for a missing sprite neither the file
  // name nor the flags are read. Instances are refreshed only after a successful replacement.
  if (Sprite_Exists(sprite) && Sprite_ReplaceAlpha(sprite, KXGetString(a, 1), KXGetInt32Sat(a, 2),
                                                   Resource_Positive(a, 3), Resource_Positive(a, 4),
                                                   KXGetInt32Sat(a, 5), KXGetInt32Sat(a, 6)))
    Resource_RefreshSpriteInstances(sprite);
}

RESOURCE_HANDLER(F_SpriteDelete) {
  BuiltinArgs<1> a(args, argc);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  // Separates a sprite that was not there (-1) from one that could not be deleted (0); a deletion
  // that worked gives 1.
  Resource_SetReal(result, Sprite_Exists(sprite) ? (Sprite_Delete(sprite) ? 1 : 0) : -1);
}

RESOURCE_HANDLER(F_SpriteDuplicate) {
  BuiltinArgs<1> a(args, argc);
  // Set first so that every early return, including the two errors, leaves -1 as the answer.
  Resource_SetReal(result, -1);
  const CSprite* s = SpriteArg(a);
  if (!s) return;
  if (s->m_type == SPRITE_TYPE_VECTOR) {
    VM_Error("sprite_duplicate: not supported for vector sprites");
    return;
  }
  if (s->m_type == SPRITE_TYPE_SKELETON) {
    VM_Error("sprite_duplicate: not supported for skeleton based sprites");
    return;
  }
  Resource_SetReal(result, Sprite_Duplicate(KXGetInt32Sat(a, 0)));
}

// The checks sprite_assign and sprite_merge share, in order; false after
// the error of the first that fails.
bool TwoFrameSprites(const char* name, const char* missing, const CSprite* target, const CSprite* source) {
  // This has to come before the table below, whose entries are dereferenced in the loop. The
  // message goes through "%s" so that its text is never taken as a format.
  if (!target || !source) {
    VM_Error("%s", missing);
    return false;
  }
  // The order of the rows decides which error is shown: both vector tests come before the skeleton
  // ones. A skeleton destination with a vector source is therefore reported as a vector source.
  const struct {
    const CSprite* sprite;
    int32_t type;
    const char* text;
  } checks[] = {
      {target, SPRITE_TYPE_VECTOR, "not supported for vector sprites - destination sprite is a vector sprite"},
      {source, SPRITE_TYPE_VECTOR, "not supported for vector sprites - source sprite is a vector sprite"},
      {target, SPRITE_TYPE_SKELETON,
       "not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
      {source, SPRITE_TYPE_SKELETON, "not supported for skeleton based sprites - source sprite is a skeleton sprite"},
  };
  for (const auto& c : checks)
    if (c.sprite->m_type == c.type) {
      VM_Error("%s: %s", name, c.text);
      return false;
    }
  return true;
}

RESOURCE_HANDLER(F_SpriteAssign) {
  BuiltinArgs<2> a(args, argc);
  CSprite* target = SpriteArg(a);
  CSprite* source = SpriteArg(a, 1);
  if (!TwoFrameSprites("sprite_assign", "Cannot assign to or from non-existing sprite", target, source)) return;
  // The pointers served only for the checks; the assignment itself works on indices.
  if (!Sprite_Assign(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1))) VM_Error("Error assigning a sprite.");
}

RESOURCE_HANDLER(F_SpriteMerge) {
  BuiltinArgs<2> a(args, argc);
  CSprite* target = SpriteArg(a);
  CSprite* source = SpriteArg(a, 1);
  if (!TwoFrameSprites("sprite_merge", "Cannot merge to or from non-existing sprite", target, source)) return;
  // The target is changed in place, and the call sets no result.
  target->Merge(source);
}

RESOURCE_HANDLER(F_SpriteSave) {
  BuiltinArgs<3> a(args, argc);
  const CSprite* s = SpriteArg(a);
  if (!s) return;
  if (!IsBitmapSprite(s)) {
    VM_Error("sprite_save: not supported for vector sprites");
    return;
  }
  const int frame = KXGetInt32Sat(a, 1);
  // A frame number outside the range is not wrapped: with 4 frames, both 4 and -1 give no picture
  // and end in the warning below.
  const CBitmap32* picture = frame >= 0 && frame < s->m_numFrames ? s->GetPicture(frame) : nullptr;
  if (!picture || !picture->IsValid()) {
    Resource_Warning("sprite_save() failed - no bitmap data available\n");
    return;
  }
  // The picture's own size: a frame never reads past its pixels.
  const char* file = KXGetString(a, 2);
  // A failed write is reported on the console only, so the script carries on. The message guards
  // against a null file name.
  if (!write_png_file(file, picture->GetPixels(), picture->GetWidth(), picture->GetHeight()))
    ErrorConsole->Output("sprite_save: unable to write \"%s\"\n", file ? file : "");
}

RESOURCE_HANDLER(F_SpriteSaveStrip) {
  BuiltinArgs<2> a(args, argc);
  const CSprite* s = SpriteArg(a);
  const char* file = KXGetString(a, 1);
  if (!s || !file || !*file) return;
  if (!IsBitmapSprite(s)) {
    VM_Error("sprite_save_strip: not supported for vector sprites");
    return;
  }
  // An empty sprite or one without size ends the call quietly and no file is written.
  if (s->m_numFrames <= 0 || s->m_width <= 0 || s->m_height <= 0) return;
  // Both factors are widened before multiplying so the product is not limited to int. Four frames
  // 32 wide give a strip 128 wide.
  const size_t stripWidth = size_t(s->m_numFrames) * size_t(s->m_width);
  // Opaque black is the starting colour, and it stays visible wherever a frame's picture is
  // smaller than its cell.
  std::vector<uint32_t> strip(stripWidth * size_t(s->m_height), 0xFF000000u);
  for (int f = 0; f < s->m_numFrames; ++f) {
    const CBitmap32* picture = s->GetPicture(f);
    // One missing picture gives up the whole strip. The file is written only after the loop, so no
    // partial strip is left behind.
    if (!picture || !picture->IsValid()) {
      Resource_Warning("sprite_save_strip() failed - Missing bitmap data\n");
      return;
    }
    // Rows are cut to the frame's cell so that a larger picture never
    // spills into the next frame or past the strip.
    const int w = std::min(picture->GetWidth(), s->m_width), h = std::min(picture->GetHeight(), s->m_height);
    // Source rows step by the picture's own width and target rows by the strip's. With a strip 128
    // wide and frames 32 wide, row 1 of frame 2 starts at 128 + 64 = 192.
    for (int y = 0; y < h; ++y)
      std::copy_n(picture->GetPixels() + size_t(y) * size_t(picture->GetWidth()), w,
                  strip.data() + size_t(y) * stripWidth + size_t(f) * size_t(s->m_width));
  }
  if (!write_png_file(file, strip.data(), int(stripWidth), s->m_height))
    ErrorConsole->Output("sprite_save_strip: unable to write \"%s\"\n", file ? file : "");
}

// ---- textures of the frames ----

enum class TextureAction { Flush, Prefetch };

void Act(TextureAction action, DeviceTexture* t) {
  // Null is accepted, so callers can pass the result of a texture lookup straight in.
  if (!t) return;
  if (action == TextureAction::Flush)
    Graphics_FlushTexture(t);
  else
    Graphics_PrefetchTexture(t);
}

// The textures of a sprite's frames (bitmap sprites) or of its skeleton's
// atlas pages. False when the call stops at the sprite: a vector sprite,
// or a skeletal one once its pages are done; the warnings name the
// built-in.
bool ActOnSprite(TextureAction action, const char* name, int32_t sprite, const CSprite* s) {
  if (s->m_type == SPRITE_TYPE_VECTOR) {
    Resource_Warning("%s: not supported for vector sprites (sprite id %d)\n", name, sprite);
    return false;
  }
  if (s->m_type == SPRITE_TYPE_SKELETON) {
    // Without skeleton data there are no atlas pages to ask for, so this is tested before the data
    // reaches the hooks.
    if (!s->m_skeletonData) {
      Resource_Warning("%s: spine sprite does not have skeleton (sprite id %d)\n", name, sprite);
      return false;
    }
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    // Both hooks must be set. If either is missing the page count is 0 and the loop does nothing.
    const int32_t pages = hooks.pageCount && hooks.pageTexture ? hooks.pageCount(s->m_skeletonData) : 0;
    for (int32_t p = 0; p < pages; ++p) {
      const int32_t texture = hooks.pageTexture(s->m_skeletonData, p);
      // A page index of -1 is warned about, while any other index without a texture is passed over
      // quietly. In both cases the remaining pages are still handled.
      if (texture == -1)
        Resource_Warning("%s: spine sprite atlas texture not valid (sprite id %d)\n", name, sprite);
      else if (GR_Texture_Exists(texture))
        Act(action, GR_Texture_GetDeviceTexture(texture));
    }
    // False even when every page was handled, so the callers leave their answer at -1 for skeleton
    // sprites.
    return false;
  }
  for (int f = 0; f < s->m_numFrames; ++f) Act(action, Resource_DeviceTextureOf(s->GetTexture(f)));
  return true;
}

void SpriteTextures(RValue* result, RValue* args, int argc, TextureAction action, const char* name) {
  BuiltinArgs<1> a(args, argc);
  // Stays -1 for vector and skeleton sprites. Both a bitmap sprite and a missing one end with 0,
  // the missing one after a warning.
  Resource_SetReal(result, -1);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  const CSprite* s = Sprite_Data(sprite);
  if (!s) {
    Resource_Warning("%s: Sprite id %d not found\n", name, sprite);
    Resource_SetReal(result, 0);
    return;
  }
  // Run once before any texture is flushed, and not at all when prefetching.
  if (action == TextureAction::Flush) Graphics_Flush();
  if (ActOnSprite(action, name, sprite, s)) Resource_SetReal(result, 0);
}

void SpriteTexturesMulti(RValue* result, RValue* args, int argc, TextureAction action, const char* name) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, -1);
  // A null array ends the call with -1 before anything is flushed.
  RefDynamicArrayOfRValue* array = Resource_IndexArray(&a[0], name);
  if (!array) return;
  if (action == TextureAction::Flush) Graphics_Flush();
  for (int32_t i = 0; i < array->Length(); ++i) {
    int32_t sprite = -1;
    // A bad entry is skipped, as is a missing sprite below, and the rest of the list still runs.
    if (!Resource_IndexEntry(array, i, name, &sprite)) continue;
    const CSprite* s = Sprite_Data(sprite);
    if (!s) {
      Resource_Warning("%s: Sprite id %d not found\n", name, sprite);
      continue;
    }
    // A vector or skeleton sprite stops the whole list. For a bitmap, a vector and another bitmap
    // sprite, the first is handled, the third is never reached and the answer is -1.
    if (!ActOnSprite(action, name, sprite, s)) return;
  }
  // Reached whenever nothing stopped the loop, so an empty list, or one whose entries were all
  // skipped, also answers 0.
  Resource_SetReal(result, 0);
}

RESOURCE_HANDLER(F_SpriteFlush) { SpriteTextures(result, args, argc, TextureAction::Flush, "sprite_flush"); }
RESOURCE_HANDLER(F_SpritePrefetch) {
  SpriteTextures(result, args, argc, TextureAction::Prefetch, "sprite_prefetch");
}
RESOURCE_HANDLER(F_SpriteFlushMulti) {
  SpriteTexturesMulti(result, args, argc, TextureAction::Flush, "sprite_flush_multi");
}
RESOURCE_HANDLER(F_SpritePrefetchMulti) {
  SpriteTexturesMulti(result, args, argc, TextureAction::Prefetch, "sprite_prefetch_multi");
}

// ---- playback speed (newer-runtime mode) ----

CSprite* SpeedSprite(RValue* args) {
  const int32_t sprite = KXGetInt32Sat(args, 0);
  CSprite* s = Sprite_Data(sprite);
  // The speed calls therefore warn about a missing sprite, which the plain getters do not.
  if (!s) Resource_Warning("Sprite id %d not found\n", sprite);
  return s;
}

// A sprite whose frames come from a sequence plays at the sequence's speed:
// the setter changes both, the getters report the sequence's.
RESOURCE_HANDLER(F_SpriteSetSpeed) {
  BuiltinArgs<3> a(args, argc);
  CSprite* s = SpeedSprite(a);
  if (!s) return;
  // Both values are converted before either is stored, so the sprite's speed and its type change
  // together.
  const float speed = KXGetFloat(a, 1);
  const int32_t type = KXGetInt32Sat(a, 2);
  s->m_playbackSpeed = speed;
  s->m_playbackSpeedType = type;
  if (CSequence* sequence = Sprite_OwnSequence(s)) {
    // Copied from the sprite's fields rather than from the arguments, so sprite and sequence hold
    // the same values afterwards.
    sequence->playbackSpeed = s->m_playbackSpeed;
    sequence->playbackSpeedType = s->m_playbackSpeedType;
  }
}

RESOURCE_HANDLER(F_SpriteGetSpeedType) {
  BuiltinArgs<1> a(args, argc);
  const CSprite* s = SpeedSprite(a);
  // The sprite may be null at this point, because its test comes only in the next statement.
  // Sprite_OwnSequence therefore has to accept null.
  const CSequence* sequence = Sprite_OwnSequence(s);
  Resource_SetReal(result, sequence ? sequence->playbackSpeedType : s ? s->m_playbackSpeedType : -1);
}

RESOURCE_HANDLER(F_SpriteGetSpeed) {
  BuiltinArgs<1> a(args, argc);
  const CSprite* s = SpeedSprite(a);
  const CSequence* sequence = Sprite_OwnSequence(s);
  // The sequence's value wins, then the sprite's own, and -1 is left for a missing sprite.
  Resource_SetReal(result, sequence ? sequence->playbackSpeed : s ? s->m_playbackSpeed : -1);
}

constexpr auto Always = ResourceVariant::Always;
constexpr auto Gen8 = ResourceVariant::Gen8;
constexpr auto Gen7 = ResourceVariant::Gen7;
constexpr auto Newer = ResourceVariant::Newer;

// Several names appear twice, once for Gen8 and once for Gen7, with different argument counts but
// the same handler. Handlers such as F_SpriteAdd and F_SpriteReplace choose their layout from that
// count, so changing a number here without the matching test there would read arguments from the
// wrong places.
const ResourceFunction kSpriteFunctions[] = {
    {"sprite_name", F_SpriteGetName, 1, Always},
    {"sprite_get_name", F_SpriteGetName, 1, Always},
    {"sprite_exists", F_SpriteExists, 1, Always},
    {"sprite_get_number", F_SpriteGetNumber, 1, Always},
    {"sprite_get_width", F_SpriteGetWidth, 1, Always},
    {"sprite_get_height", F_SpriteGetHeight, 1, Always},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1, Always},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1, Always},
    {"sprite_get_preload", F_SpriteGetPreload, 1, Always},
    {"sprite_get_precise", F_SpriteGetPrecise, 1, Always},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1, Always},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1, Always},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1, Always},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1, Always},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1, Always},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1, Always},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1, Always},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, Always},
    {"sprite_set_cache_size", F_NoEffect, 2, Always},
    {"sprite_set_cache_size_ext", F_NoEffect, 3, Always},
    {"font_set_cache_size", F_NoEffect, 2, Always},
    {"sprite_get_tpe", F_NoEffect, 2, Always},
    {"sprite_set_offset", F_SpriteSetOffset, 3, Always},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2, Always},
    {"sprite_set_bbox", F_SpriteSetBBox, 5, Always},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, Always},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, Always},
    {"sprite_add", F_SpriteAdd, 6, Gen8},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8, Gen8},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7, Gen8},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, Gen8},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, Gen8},
    {"sprite_replace", F_SpriteReplace, 7, Gen8},
    {"sprite_add_sprite", Resource_Unsupported, 1, Gen8},
    {"sprite_replace_sprite", Resource_Unsupported, 2, Gen8},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, Gen8},
    {"sprite_add", F_SpriteAdd, 8, Gen7},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 10, Gen7},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 5, Gen7},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 11, Gen7},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 6, Gen7},
    {"sprite_replace", F_SpriteReplace, 9, Gen7},
    {"sprite_add_alpha", F_SpriteAddAlpha, 6, Gen7},
    {"sprite_replace_alpha", F_SpriteReplaceAlpha, 7, Gen7},
    {"sprite_delete", F_SpriteDelete, 1, Always},
    {"sprite_duplicate", F_SpriteDuplicate, 1, Always},
    {"sprite_assign", F_SpriteAssign, 2, Always},
    {"sprite_merge", F_SpriteMerge, 2, Always},
    {"sprite_save", F_SpriteSave, 3, Always},
    {"sprite_prefetch", F_SpritePrefetch, 1, Always},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, Always},
    {"sprite_flush", F_SpriteFlush, 1, Always},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1, Always},
    {"sprite_set_speed", F_SpriteSetSpeed, 3, Newer},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1, Newer},
    {"sprite_get_speed", F_SpriteGetSpeed, 1, Newer},
};

}  // namespace

// The handlers and the table are private to this file, so scripts can reach them only after this
// has run.
void Resource_RegisterSpriteFunctions() { Resource_Register(kSpriteFunctions); }
