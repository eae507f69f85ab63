// The skeleton built-ins: animations and tracks, frames and durations,
// skins, attachments (made from bitmap sprites too), bones and slots
// through data-structure maps and lists, slot colours, bounding boxes, and
// drawing a skeleton by frame, by time, for another instance or as its
// collision shapes. Each reads its arguments and calls one operation of
// self's skeleton state or of a sprite's skeleton.
#include <cmath>

#include "anim/skeleton_instance.h"
#include "anim/skeleton_sprite.h"
#include "assets/sprite.h"
#include "base/console.h"
#include "data/ds_tables.h"
#include "draw/drawing_args.h"
#include "draw/graphic_functions.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// Gives a handler the signature the table at the end registers. Bodies use result, self, argc and
// args by these names; the third parameter stays unnamed.
#define SKELETON_BUILTIN(name) void name(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args)

// Null when self is not an instance, has no skeleton state, or its state has no skeleton. Handlers
// take null as nothing to do, and must not keep the pointer across the reading of an argument.
CSkeletonInstance* SelfState(KXObjectBase* self) {
  CInstance* inst = CInstance_From(self);
  CSkeletonInstance* s = inst ? inst->GetSkeletonAnimation() : nullptr;
  return s && s->HasSkeleton() ? s : nullptr;
}

// The type is tested before the cast, because m_skeletonData is taken for a CSkeletonSprite only
// on skeleton sprites. An unknown index, another type and an unloaded skeleton all give null.
CSkeletonSprite* SkeletonOf(int32_t sprite) {
  CSprite* s = Sprite_Data(sprite);
  if (!s || s->m_type != SPRITE_TYPE_SKELETON) return nullptr;
  auto* k = static_cast<CSkeletonSprite*>(s->m_skeletonData);
  return k && k->IsLoaded() ? k : nullptr;
}

// Reading an argument may run script code (a struct's toString or valueOf),
// which may destroy the skeleton state or the sprite a handler found: every
// handler reads its arguments before it looks them up, or looks them up again
// after reading.

// A string argument's text through the string reader: numbers and other
// values become their text, a kind that has none is the reader's error. Null
// only for an argument the script did not pass.
const char* Text(RValue* args, int argc, int i) {
  if (i >= argc) return nullptr;
  return KXGetString(args, i);
}

void SetText(RValue* result, const char* text) { result->SetString(text); }

bool ValidList(int32_t list) {
  if (DS_GetList(list)) return true;
  return false;  // DS_GetList raised the error
}

// ---- animations and tracks ----

SKELETON_BUILTIN(F_AnimationSet) {
  BuiltinArgs<1> a(args, argc);
  // The first lookup only saves reading arguments for nothing when self has no skeleton; the one
  // after the reading supplies the pointer that is used. Most handlers below follow this pattern.
  if (!SelfState(self)) return;
  const char* name = Text(a, argc, 0);
  CSkeletonInstance* s = SelfState(self);
  // 1 tells that self has a skeleton, not that the animation was found: it stays 1 when
  // SetAnimation answers false.
  Builtin_SetReal(result, s ? 1 : 0);
  if (!s) return;
  if (!s->SetAnimation(name)) {
    // The image index and the frame of track 0 go back to 0 together, so that the two agree. The
    // instance cannot be null here, as the state was reached through it.
    CInstance_From(self)->i_imageindex = 0;
    s->SetAnimationFrame(0, 0);
  }
}

SKELETON_BUILTIN(F_AnimationSetExt) {
  BuiltinArgs<2> a(args, argc);
  // Stands when the track is refused or self has no skeleton.
  Builtin_SetReal(result, -1);
  const char* name = Text(a, argc, 0);
  const int32_t track = KXGetInt32Sat(a, 1);
  // The limit itself is already too high: the last track accepted is kSkeletonTrackLimit - 1, the
  // number the message names.
  if (track >= kSkeletonTrackLimit) {
    VM_Error("skeleton_animation_set_ext: track %d is past the last track (%d)", track, kSkeletonTrackLimit - 1);
    return;
  }
  CSkeletonInstance* s = SelfState(self);
  if (!s) return;
  // The instance has one image index, and it is reset only along with track 0; a failure on
  // another track leaves it alone.
  if (!s->SetAnimationOnTrack(name, track) && track == 0) {
    CInstance_From(self)->i_imageindex = 0;
    s->SetAnimationFrame(0, 0);
  }
  Builtin_SetReal(result, 1);
}

SKELETON_BUILTIN(F_AnimationGet) {
  BuiltinArgs<1> a(args, argc);
  SetText(result, nullptr);
  // One handler serves two built-ins: the plain getter is registered with no arguments and means
  // track 0, the _ext form passes its track.
  const int32_t track = argc == 1 ? KXGetInt32Sat(a, 0) : 0;
  if (CSkeletonInstance* s = SelfState(self)) SetText(result, s->GetAnimationName(track));
}

SKELETON_BUILTIN(F_AnimationMix) {
  BuiltinArgs<3> a(args, argc);
  Builtin_SetReal(result, -1);
  const char* from = Text(a, argc, 0);
  const char* to = Text(a, argc, 1);
  const float seconds = KXGetFloat(a, 2);
  CSkeletonInstance* s = SelfState(self);
  if (!s) return;
  // The mix time belongs to a pair of animations in one direction, from the first name to the
  // second. What SetMix makes of the names does not show in the result, which is 1 whenever self
  // has a skeleton.
  s->SetMix(from, to, seconds);
  Builtin_SetReal(result, 1);
}

SKELETON_BUILTIN(F_AnimationClear) {
  BuiltinArgs<1> a(args, argc);
  // The result is 0 whether or not a track was cleared.
  Builtin_SetReal(result, 0);
  if (!SelfState(self)) return;
  const int32_t track = KXGetInt32Sat(a, 0);
  if (CSkeletonInstance* s = SelfState(self)) s->ClearTrack(track);
}

SKELETON_BUILTIN(F_AnimationGetFrame) {
  BuiltinArgs<1> a(args, argc);
  // -1 means that self has no skeleton; otherwise the result is whatever the state answers for the
  // track.
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const int32_t track = KXGetInt32Sat(a, 0);
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, s->GetAnimationFrame(track));
}

SKELETON_BUILTIN(F_AnimationSetFrame) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, 0);
  if (!SelfState(self)) return;
  const int32_t track = KXGetInt32Sat(a, 0);
  // Read as a float, so a frame between two whole ones reaches the state unrounded. The result
  // stays 0 in each case.
  const float frame = KXGetFloat(a, 1);
  if (CSkeletonInstance* s = SelfState(self)) s->SetAnimationFrame(track, frame);
}

SKELETON_BUILTIN(F_AnimationGetDuration) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, 0);
  if (!SelfState(self)) return;
  const char* name = Text(a, argc, 0);
  // Asked of the sprite's skeleton and not of the running state, so the animation named need not
  // be the one playing. Without a skeleton the result is 0.
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, s->Sprite()->GetAnimationDuration(name));
}

SKELETON_BUILTIN(F_AnimationGetFrames) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, 0);
  if (!SelfState(self)) return;
  const char* name = Text(a, argc, 0);
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, s->Sprite()->GetAnimationFrameCount(name));
}

// ---- skins and attachments ----

SKELETON_BUILTIN(F_SkinSet) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const char* name = Text(a, argc, 0);
  if (CSkeletonInstance* s = SelfState(self)) {
    // The result is 1 once self has a skeleton; it does not tell whether the skin was found.
    s->SetSkin(name);
    Builtin_SetReal(result, 1);
  }
}

SKELETON_BUILTIN(F_SkinGet) {
  SetText(result, nullptr);
  // No argument is read here, so a single lookup is enough.
  if (CSkeletonInstance* s = SelfState(self)) SetText(result, s->GetSkinName());
}

SKELETON_BUILTIN(F_AttachmentGet) {
  BuiltinArgs<2> a(args, argc);
  SetText(result, nullptr);
  if (!SelfState(self)) return;
  const char* slot = Text(a, argc, 0);
  if (CSkeletonInstance* s = SelfState(self)) SetText(result, s->GetAttachmentName(slot));
}

SKELETON_BUILTIN(F_AttachmentSet) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const char* slot = Text(a, argc, 0);
  // The second argument is an attachment's name or a sprite's index. Its kind is tested first,
  // because a string must be taken as a name and not turned into a number.
  const bool byName = a[1].Kind() == KIND_STRING;
  const int32_t spriteIndex = byName ? -1 : KXGetInt32Sat(a, 1);
  CSkeletonInstance* s = SelfState(self);
  if (!s) return;
  // Stays null when the index names no sprite, and the slot is then set with null.
  const char* name = nullptr;
  if (byName) {
    // The argument is known to be a string already, so taking its text converts nothing and s
    // stays valid.
    name = a[1].GetString();
  } else if (CSprite* sprite = Sprite_Data(spriteIndex)) {
    // The sprite's own name becomes the attachment's name. A second call with the same sprite can
    // find the attachment made by the first and need not create another.
    name = sprite->m_pName ? sprite->m_pName : "";
    // A sprite that cannot be one is said on the debug console; the slot
    // then takes the name as it takes any the skeleton lacks.
    if (!s->FindAttachment(slot, name))
      (void)s->CreateAttachment(name, sprite, 0, float(sprite->m_xOrigin), float(sprite->m_yOrigin), 1, 1, 0,
                                0xFFFFFFFF, 1);
  }
  s->SetAttachment(slot, name, false);
  Builtin_SetReal(result, 1);
}

// The body of both create built-ins; withColour tells whether arguments 8 and 9 were passed. The
// result is 1 only when the attachment was made, else -1.
void CreateAttachment(RValue* result, KXObjectBase* self, int argc, RValue* a, bool withColour) {
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const int32_t spriteIndex = KXGetInt32Sat(a, 1);
  const int32_t frame = KXGetInt32Sat(a, 2);
  // Looked up early so that a missing sprite, a negative frame or a wrong type ends the call
  // before the other arguments are converted. The pointer is not used after that reading.
  CSprite* sprite = Sprite_Data(spriteIndex);
  if (!sprite || frame < 0) return;
  if (sprite->m_type != SPRITE_TYPE_BITMAP) {
    DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                         sprite->m_pName ? sprite->m_pName : "");
    return;
  }
  const float xo = KXGetFloat(a, 3), yo = KXGetFloat(a, 4), xs = KXGetFloat(a, 5), ys = KXGetFloat(a, 6);
  const float angle = KXGetFloat(a, 7);
  const char* name = Text(a, argc, 0);
  // The plain form has eight arguments, so index 8 would lie past the end; it gets white at full
  // alpha instead.
  const uint32_t colour = withColour ? KXGetUint32(a, 8) : 0xFFFFFFFFu;
  const float alpha = withColour ? KXGetFloat(a, 9) : 1.0f;
  CSkeletonInstance* s = SelfState(self);
  sprite = Sprite_Data(spriteIndex);
  // The type is tested again as well: after the arguments ran, the same index may stand for
  // another sprite.
  if (!s || !sprite || sprite->m_type != SPRITE_TYPE_BITMAP) return;
  if (!s->CreateAttachment(name, sprite, frame, xo, yo, xs, ys, angle, colour, alpha)) return;
  Builtin_SetReal(result, 1);
}

SKELETON_BUILTIN(F_AttachmentCreate) {
  BuiltinArgs<8> a(args, argc);
  CreateAttachment(result, self, argc, a, false);
}

SKELETON_BUILTIN(F_AttachmentCreateColour) {
  BuiltinArgs<10> a(args, argc);
  CreateAttachment(result, self, argc, a, true);
}

// ---- bones, slots and bounds ----

// The arguments first, then the map's values (which may run script code),
// and only then the instance's skeleton.
template <bool (CSkeletonInstance::*Op)(const char*, const SkBoneMapValues&)>
SKELETON_BUILTIN(F_BoneSet) {
  // Op is a template argument, so the data and the state setter share this body and each instance
  // is still a plain function that fits the table.
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, -1);
  const char* bone = Text(a, argc, 0);
  const int32_t map = KXGetInt32Sat(a, 1);
  if (!SelfState(self)) return;
  SkBoneMapValues values;
  // Three outcomes can be told apart: -1 for no skeleton, 0 for a map that could not be read, else
  // the answer of Op.
  if (!values.Read(map)) {
    Builtin_SetReal(result, 0);
    return;
  }
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, (s->*Op)(bone, values));
}

// The getter's counterpart hands Op the map's id and not its contents, so no values are read from
// the map here and no second step is needed before the lookup.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t) const>
SKELETON_BUILTIN(F_BoneGet) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const char* bone = Text(a, argc, 0);
  const int32_t map = KXGetInt32Sat(a, 1);
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, (s->*Op)(bone, map));
}

SKELETON_BUILTIN(F_SlotColourSet) {
  BuiltinArgs<3> a(args, argc);
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const char* slot = Text(a, argc, 0);
  const uint32_t colour = KXGetUint32(a, 1);
  const float alpha = KXGetFloat(a, 2);
  if (CSkeletonInstance* s = SelfState(self)) {
    // Colour and alpha are two separate calls on the state. No argument is read between them, so
    // one lookup covers both.
    s->SetSlotColour(slot, colour);
    s->SetSlotAlpha(slot, alpha);
    Builtin_SetReal(result, 1);
  }
}

SKELETON_BUILTIN(F_SlotColourGet) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const char* slot = Text(a, argc, 0);
  // The colour goes back as a real, and a double holds each 32-bit value exactly, up to
  // 4294967295.
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, double(s->GetSlotColour(slot)));
}

SKELETON_BUILTIN(F_SlotAlphaGet) {
  BuiltinArgs<1> a(args, argc);
  // -1 cannot be confused with an alpha in the range 0 to 1; it means that self has no skeleton.
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const char* slot = Text(a, argc, 0);
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, s->GetSlotAlpha(slot));
}

SKELETON_BUILTIN(F_SlotDataInstance) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const int32_t list = KXGetInt32Sat(a, 0);
  // The error is already raised when this fails, so the handler just returns with -1 in place. The
  // state is looked up only after the list has passed.
  if (!ValidList(list)) return;
  CSkeletonInstance* s = SelfState(self);
  if (!s) return;
  s->ListSlotData(list);
  Builtin_SetReal(result, 1);
}

SKELETON_BUILTIN(F_CollisionDrawSet) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, -1);
  if (CSkeletonInstance* s = SelfState(self)) {
    s->drawCollision = KXGetBool(a, 0);
    Builtin_SetReal(result, 1);
  }
}

SKELETON_BUILTIN(F_GetMinMax) {
  // The script gets an array of four in each case, all zeros when self has no skeleton.
  float box[4] = {0, 0, 0, 0};
  // A failed call may have written some of the corners, so all four are set back to 0.
  if (CSkeletonInstance* s = SelfState(self))
    if (!s->GetMinMax(&box[0], &box[1], &box[2], &box[3])) box[0] = box[1] = box[2] = box[3] = 0;
  RValue_Free(result);
  *result = RValue_Real(0);
  MakeRealArray(result, 4, double(box[0]), double(box[1]), double(box[2]), double(box[3]));
}

SKELETON_BUILTIN(F_GetNumBounds) {
  Builtin_SetReal(result, 0);
  // Without a skeleton the count is 0, so a script loop over the boxes simply does not run.
  if (CSkeletonInstance* s = SelfState(self)) Builtin_SetReal(result, s->GetBoundingBoxCount());
}

// Answers an array: the number of points, the box's name, then the coordinates from entry 2 on,
// two for each point.
SKELETON_BUILTIN(F_GetBounds) {
  BuiltinArgs<1> a(args, argc);
  RValue_Free(result);
  *result = RValue_Real(0);
  RValue_SetNewArray(result);
  const int32_t index = KXGetInt32Sat(a, 0);
  CSkeletonInstance* s = SelfState(self);
  const char* name = nullptr;
  int32_t count = 0;
  RValue v = RValue_Real(0);
  // The first call passes no buffer and fetches only the name and the number of points, which
  // gives the size to allocate. If it fails, the array has just its first two entries and the
  // count is 0.
  if (!s || !s->GetBoundingBox(index, &name, &count, nullptr)) {
    RValue_ArraySet(result, &v, 0);
    v.SetString("");
    RValue_ArraySet(result, &v, 1);
    RValue_Free(&v);
    return;
  }
  // Two floats for each point: a box of four points takes 8 floats and makes an array of 10
  // entries.
  std::vector<float> points(size_t(count) * 2);
  (void)s->GetBoundingBox(index, nullptr, nullptr, points.data());  // (the box found above)
  v = RValue_Real(count);
  RValue_ArraySet(result, &v, 0);
  v.SetString(name);
  RValue_ArraySet(result, &v, 1);
  RValue_Free(&v);
  for (size_t i = 0; i < points.size(); ++i) {
    RValue p = RValue_Real(points[i]);
    // Entries 0 and 1 hold the count and the name, so coordinate 0 goes to entry 2.
    RValue_ArraySet(result, &p, int32_t(i + 2));
  }
}

SKELETON_BUILTIN(F_FindSlot) {
  BuiltinArgs<3> a(args, argc);
  Builtin_SetReal(result, -1);
  if (!SelfState(self)) return;
  const int32_t list = KXGetInt32Sat(a, 2);
  // The list is checked before the coordinates are read, so a bad list ends the call first.
  if (!ValidList(list)) return;
  const float x = KXGetFloat(a, 0), y = KXGetFloat(a, 1);
  CInstance* inst = CInstance_From(self);
  // Both are tested again after the coordinates were read; the sprite index below is taken from
  // the instance as it is now.
  if (!inst || !SelfState(self)) return;
  // The search reports through the list alone: the result stays -1 even when slots are found.
  if (CSprite* sprite = Sprite_Data(inst->i_spriteindex)) sprite->FindSkeletonSlots(inst, x, y, list);
}

// ---- lists from a sprite's skeleton ----

template <void (CSkeletonSprite::*Op)(int32_t) const>
void SpriteList(RValue* result, int argc, RValue* args, const char* name, bool resultOne) {
  // Shared body of the built-ins that fill a list from a sprite's skeleton; no instance is
  // involved. Op does the listing, and name serves only the error message.
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, -1);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  // A sprite without a skeleton is a script error here, whereas the drawing built-ins below return
  // quietly.
  if (!SkeletonOf(sprite)) {
    VM_Error("%s: Sprite is not a Skeleton", name);
    return;
  }
  const int32_t list = KXGetInt32Sat(a, 1);
  if (!ValidList(list)) return;
  // Reading the list argument may have removed the sprite, so the skeleton is found anew; if it is
  // gone, the call ends without an error.
  CSkeletonSprite* k = SkeletonOf(sprite);
  if (!k) return;
  (k->*Op)(list);
  // Four of the five built-ins leave -1 as the result even on success; only the slot data one
  // answers 1.
  if (resultOne) Builtin_SetReal(result, 1);
}

SKELETON_BUILTIN(F_AnimationList) { SpriteList<&CSkeletonSprite::ListAnimations>(result, argc, args, "skeleton_animation_list", false); }
SKELETON_BUILTIN(F_SkinList) { SpriteList<&CSkeletonSprite::ListSkins>(result, argc, args, "skeleton_skin_list", false); }
SKELETON_BUILTIN(F_BoneList) { SpriteList<&CSkeletonSprite::ListBones>(result, argc, args, "skeleton_bone_list", false); }
SKELETON_BUILTIN(F_SlotList) { SpriteList<&CSkeletonSprite::ListSlots>(result, argc, args, "skeleton_slot_list", false); }
SKELETON_BUILTIN(F_SlotData) { SpriteList<&CSkeletonSprite::ListSlotData>(result, argc, args, "skeleton_slot_map", true); }

// ---- drawing ----

SKELETON_BUILTIN(F_DrawSkeleton) {
  BuiltinArgs<11> a(args, argc);
  Builtin_SetReal(result, -1);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  if (!SkeletonOf(sprite)) return;
  const char* animation = Text(a, argc, 1);
  const char* skin = Text(a, argc, 2);
  // Read as an integer first, so this form draws whole frames only; F_DrawSkeletonTime is the one
  // that takes a fraction.
  const float frame = float(KXGetInt32Sat(a, 3));
  // Arguments 4 to 8 as p[0] to p[4]; the colour follows at 9.
  DrawingFloats<5> p(a, 4);
  const uint32_t colour = KXGetUint32(a, 9);
  const float alpha = KXGetFloat(a, 10);
  CSkeletonSprite* k = SkeletonOf(sprite);
  if (!k) return;
  CInstance* inst = CInstance_From(self);
  // The calling instance is passed along only when its own sprite is the one drawn; for another
  // sprite it is null, so the state of an unrelated skeleton is not used.
  k->DrawAnimation(animation, skin, frame, p[0], p[1], p[2], p[3], p[4], colour, alpha,
                   inst && inst->i_spriteindex == sprite ? inst : nullptr);
}

SKELETON_BUILTIN(F_DrawSkeletonTime) {
  BuiltinArgs<11> a(args, argc);
  Builtin_SetReal(result, -1);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  if (!SkeletonOf(sprite)) return;
  const char* animation = Text(a, argc, 1);
  const char* skin = Text(a, argc, 2);
  // Six floats from argument 3 on: p[0] is the time, in the place where F_DrawSkeleton has its
  // frame, and the placement follows in p[1] to p[5].
  DrawingFloats<6> p(a, 3);
  const uint32_t colour = KXGetUint32(a, 9);
  const float alpha = KXGetFloat(a, 10);
  if (CSkeletonSprite* k = SkeletonOf(sprite))
    k->DrawTime(animation, skin, p[0], p[1], p[2], p[3], p[4], p[5], colour, alpha);
}

SKELETON_BUILTIN(F_DrawSkeletonCollision) {
  BuiltinArgs<9> a(args, argc);
  Builtin_SetReal(result, -1);
  const int32_t sprite = KXGetInt32Sat(a, 0);
  if (!SkeletonOf(sprite)) return;
  const char* animation = Text(a, argc, 1);
  // This form takes no skin, so its floats start at argument 2, one place earlier than in the time
  // form.
  DrawingFloats<6> p(a, 2);
  // Both the skeleton and the sprite passed at the end are looked up after the arguments were
  // read.
  if (CSkeletonSprite* k = SkeletonOf(sprite))
    k->DrawCollision(animation, p[0], p[1], p[2], p[3], p[4], p[5], Sprite_Data(sprite));
}

SKELETON_BUILTIN(F_DrawSkeletonInstance) {
  BuiltinArgs<11> a(args, argc);
  Builtin_SetReal(result, -1);
  const int32_t id = KXGetInt32Sat(a, 0);
  // A negative id is not searched for and is reported like one that was not found.
  CInstance* inst = id >= 0 ? CInstance::Find(id) : nullptr;
  if (!inst) {
    ErrorConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    return;
  }
  CSkeletonInstance* state = inst->GetSkeletonAnimation();
  // An instance can exist without skeleton data, so this case has its own message. Both messages
  // go to the error console and the script runs on.
  if (!state || !state->HasSkeleton()) {
    ErrorConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
    return;
  }
  // The state alone is not enough: the drawing is done by the skeleton of the instance's current
  // sprite.
  if (!SkeletonOf(inst->i_spriteindex)) return;
  const char* animation = Text(a, argc, 1);
  const char* skin = Text(a, argc, 2);
  DrawingFloats<6> p(a, 3);
  const uint32_t colour = KXGetUint32(a, 9);
  const float alpha = KXGetFloat(a, 10);
  // Found again: reading the arguments may have destroyed any of them.
  inst = CInstance::Find(id);
  state = inst ? inst->GetSkeletonAnimation() : nullptr;
  // The sprite index is read again too, as script code run by the arguments may have given the
  // instance another sprite.
  CSkeletonSprite* k = inst ? SkeletonOf(inst->i_spriteindex) : nullptr;
  if (!state || !state->HasSkeleton() || !k) return;
  // The pose comes from the other instance's state, while placement, colour and alpha come from
  // the arguments and not from that instance.
  k->DrawInstance(*state, animation, skin, p[0], p[1], p[2], p[3], p[4], p[5], colour, alpha);
}

SKELETON_BUILTIN(F_EnableBlendModes) {
  BuiltinArgs<1> a(args, argc);
  // One flag for all skeletons, not one per instance or sprite; it holds until a script changes
  // it.
  Skeleton_BlendModesEnabled = KXGetBool(a, 0);
  Builtin_SetReal(result, -1);
}

SKELETON_BUILTIN(F_GetEnableBlendModes) { Builtin_SetReal(result, Skeleton_BlendModesEnabled ? 1 : 0); }

}  // namespace

// Makes the handlers known to scripts under their names. A new built-in needs its handler above
// and a row here, with a count that matches the arguments the handler reads.
void GraphicFunctions_RegisterSkeletons() {
  struct Row {
    const char* name;
    BuiltinFunctionHandler handler;
    int count;
  };
  // Both spellings, colour and color, point to one handler, so a change to it covers the two.
  // F_AnimationGet also stands twice, but with different counts, and relies on argc to tell its
  // callers apart.
  static const Row kRows[] = {
      {"skeleton_animation_set", F_AnimationSet, 1},
      {"skeleton_animation_get", F_AnimationGet, 0},
      {"skeleton_animation_mix", F_AnimationMix, 3},
      {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
      {"skeleton_animation_get_ext", F_AnimationGet, 1},
      {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
      {"skeleton_animation_get_frames", F_AnimationGetFrames, 1},
      {"skeleton_animation_clear", F_AnimationClear, 1},
      {"skeleton_skin_set", F_SkinSet, 2},
      {"skeleton_skin_get", F_SkinGet, 2},
      {"skeleton_attachment_set", F_AttachmentSet, 2},
      {"skeleton_attachment_get", F_AttachmentGet, 2},
      {"skeleton_attachment_create", F_AttachmentCreate, 8},
      {"skeleton_attachment_create_colour", F_AttachmentCreateColour, 10},
      {"skeleton_attachment_create_color", F_AttachmentCreateColour, 10},
      {"skeleton_collision_draw_set", F_CollisionDrawSet, 1},
      {"skeleton_bone_data_get", F_BoneGet<&CSkeletonInstance::GetBoneData>, 2},
      {"skeleton_bone_data_set", F_BoneSet<&CSkeletonInstance::SetBoneData>, 2},
      {"skeleton_bone_state_get", F_BoneGet<&CSkeletonInstance::GetBoneState>, 2},
      {"skeleton_bone_state_set", F_BoneSet<&CSkeletonInstance::SetBoneState>, 2},
      {"draw_skeleton", F_DrawSkeleton, 11},
      {"draw_skeleton_time", F_DrawSkeletonTime, 11},
      {"draw_skeleton_instance", F_DrawSkeletonInstance, 11},
      {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
      {"draw_enable_skeleton_blendmodes", F_EnableBlendModes, 1},
      {"draw_get_enable_skeleton_blendmodes", F_GetEnableBlendModes, 0},
      {"skeleton_animation_list", F_AnimationList, 2},
      {"skeleton_skin_list", F_SkinList, 2},
      {"skeleton_bone_list", F_BoneList, 2},
      {"skeleton_slot_list", F_SlotList, 2},
      {"skeleton_slot_data", F_SlotData, 2},
      {"skeleton_slot_data_instance", F_SlotDataInstance, 1},
      {"skeleton_slot_colour_set", F_SlotColourSet, 3},
      {"skeleton_slot_color_set", F_SlotColourSet, 3},
      {"skeleton_slot_colour_get", F_SlotColourGet, 1},
      {"skeleton_slot_color_get", F_SlotColourGet, 1},
      {"skeleton_slot_alpha_get", F_SlotAlphaGet, 1},
      {"skeleton_animation_get_frame", F_AnimationGetFrame, 1},
      {"skeleton_animation_set_frame", F_AnimationSetFrame, 2},
      {"skeleton_get_minmax", F_GetMinMax, 0},
      {"skeleton_get_num_bounds", F_GetNumBounds, 0},
      {"skeleton_get_bounds", F_GetBounds, 1},
      {"skeleton_find_slot", F_FindSlot, 3},
  };
  for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.count);
}
