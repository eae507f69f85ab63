// The built-ins that draw images on the current target: sprites in their
// plain, extended, stretched, tiled, part, general and four-corner forms,
// draw_self, backgrounds in the same forms (in the layer mode a background
// index is a sprite index and frame 0 is drawn) and surfaces. Every sprite,
// background and surface index is checked before anything is drawn.
#include <cmath>

#include "assets/background.h"
#include "base/saturate.h"
#include "draw/draw_functions.h"
#include "draw/drawing_args.h"
#include "assets/sprite.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "gfx/surface.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/instance.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "world/room.h"

namespace {

#define IMAGE_BUILTIN(name) void name(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args)

constexpr const char* kNoSprite = "Trying to draw non-existing sprite.";
constexpr const char* kNoBackground = "Trying to draw non-existing background.";
constexpr const char* kNoSurface = "Trying to use non-existing surface.";

float DrawAlpha() { return GR_Draw_GetAlpha(); }

// The room area the tiled forms cover; false without a current room.
bool RoomArea(float* width, float* height) {
  int w = 0, h = 0;
  if (!Room_CurrentSize(w, h)) return false;
  *width = float(w), *height = float(h);
  return true;
}

// What a sprite or background built-in draws: a sprite frame, or a
// background; `next` is the first argument after the index (and frame).
struct Image {
  CSprite* sprite = nullptr;
  CBackground* background = nullptr;
  int frame = 0;
  int next = 0;
};

// The sprite and frame arguments: a negative frame is the floor of self's
// image_index. False (with the error) when the sprite does not exist.
bool GetSpriteAndFrame(KXObjectBase* self, RValue* a, Image* image) {
  image->frame = KXGetInt32Sat(a, 1);
  if (image->frame < 0) {
    CInstance* inst = CInstance_From(self);
    image->frame = inst ? Saturate_ToInt32(std::floor(inst->GetImageIndex())) : 0;
  }
  image->sprite = Sprite_Data(KXGetInt32Sat(a, 0));
  image->next = 2;
  if (image->sprite) return true;
  VM_Error(kNoSprite);
  return false;
}

// A background index: in the layer mode the sprite it names (frame 0 is
// drawn), else the background.
bool GetBackground(RValue* a, Image* image) {
  const int index = KXGetInt32Sat(a, 0);
  if (GR_IsLayerMode())
    image->sprite = Sprite_Data(index);
  else
    image->background = Background_Data(index);
  image->frame = 0;
  image->next = 1;
  if (image->sprite || image->background) return true;
  VM_Error(kNoBackground);
  return false;
}

// The part, general and four-corner forms draw bitmap sprites only.
bool RefuseKind(const CSprite* s, const char* name) {
  if (!s) return false;
  if (s->m_type == SPRITE_TYPE_VECTOR) {
    VM_Error("%s: not supported for vector sprites", name);
    return true;
  }
  if (s->m_type == SPRITE_TYPE_SKELETON) {
    VM_Error("%s: not supported for skeleton based sprites", name);
    return true;
  }
  return false;
}

// The drawing forms shared by sprites and backgrounds. `ext` forms read a
// colour and an alpha (and, for the tiled and part forms, scales) where the
// plain forms take white and the draw alpha.
enum Form { kSimple, kExt, kStretched, kTiled, kPart, kGeneral };

template <Form form, bool ext>
void DrawImage(const Image& im, RValue* a, float roomWidth, float roomHeight) {
  CSprite* s = im.sprite;
  CBackground* b = im.background;
  const int k = im.next;
  switch (form) {
    case kSimple: {
      DrawingFloats<2> p(a, k);
      if (s) SpriteDrawSimple(s, im.frame, p[0], p[1]);
      else b->DrawSimple(p[0], p[1]);
      return;
    }
    case kExt: {
      DrawingFloats<5> p(a, k);
      const uint32_t colour = DrawingColour(a, k + 5);
      const float alpha = KXGetFloat(a, k + 6);
      if (s) SpriteDraw(s, float(im.frame), p[0], p[1], p[2], p[3], p[4], colour, alpha);
      else b->Draw(p[0], p[1], p[2], p[3], p[4], colour, alpha);
      return;
    }
    case kStretched: {
      DrawingFloats<4> p(a, k);
      const uint32_t colour = ext ? DrawingColour(a, k + 4) : 0xFFFFFFu;
      const float alpha = ext ? KXGetFloat(a, k + 5) : DrawAlpha();
      if (s) s->DrawStretched(im.frame, p[0], p[1], p[2], p[3], colour, alpha);
      else b->DrawStretched(p[0], p[1], p[2], p[3], colour, alpha);
      return;
    }
    case kTiled: {
      DrawingFloats<ext ? 4 : 2> p(a, k);
      const float xs = ext ? p[2] : 1, ys = ext ? p[3] : 1;
      const uint32_t colour = ext ? DrawingColour(a, k + 4) : 0xFFFFFFu;
      const float alpha = ext ? KXGetFloat(a, k + 5) : DrawAlpha();
      if (s) s->DrawTiled(im.frame, p[0], p[1], xs, ys, true, true, 0, 0, roomWidth, roomHeight, colour, alpha);
      else b->DrawTiled(p[0], p[1], xs, ys, true, true, 0, 0, roomWidth, roomHeight, colour, alpha);
      return;
    }
    case kPart: {
      DrawingFloats<ext ? 8 : 6> p(a, k);
      const float xs = ext ? p[6] : 1, ys = ext ? p[7] : 1;
      const uint32_t colour = ext ? DrawingColour(a, k + 8) : 0xFFFFFFu;
      const float alpha = ext ? KXGetFloat(a, k + 9) : DrawAlpha();
      if (s) s->DrawPart(im.frame, p[0], p[1], p[2], p[3], p[4], p[5], xs, ys, colour, alpha);
      else b->DrawPart(p[0], p[1], p[2], p[3], p[4], p[5], xs, ys, colour, alpha);
      return;
    }
    case kGeneral: {
      DrawingFloats<9> p(a, k);
      uint32_t c[4];
      for (int i = 0; i < 4; ++i) c[i] = DrawingColour(a, k + 9 + i);
      const float alpha = KXGetFloat(a, k + 13);
      if (s)
        s->DrawGeneral(im.frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c[0], c[1], c[2], c[3], alpha);
      else
        b->DrawGeneral(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c[0], c[1], c[2], c[3], alpha);
      return;
    }
  }
}

// The handler of one form: the tiled forms need a current room (without one
// they read nothing); the part and general forms of sprites refuse vector
// and skeletal sprites under their own name.
template <Form form, bool ext, bool background, int count>
void ImageBuiltin(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  static constexpr const char* kRefusing[] = {nullptr, nullptr, nullptr, nullptr, "draw_sprite_part", "draw_sprite_general"};
  float roomWidth = 0, roomHeight = 0;
  if (form == kTiled && !RoomArea(&roomWidth, &roomHeight)) return;
  BuiltinArgs<count> a(args, argc);
  Image im;
  if (background ? !GetBackground(a, &im) : !GetSpriteAndFrame(self, a, &im)) return;
  if (!background && kRefusing[form] &&
      RefuseKind(im.sprite, form == kPart && ext ? "draw_sprite_part_ext" : kRefusing[form]))
    return;
  DrawImage<form, ext>(im, a, roomWidth, roomHeight);
}

IMAGE_BUILTIN(F_DrawSpritePos) {
  BuiltinArgs<11> a(args, argc);
  const int index = KXGetInt32Sat(a, 0);
  const int frame = KXGetInt32Sat(a, 1);
  CSprite* s = Sprite_Data(index);
  if (!s) {
    VM_Error(kNoSprite);
    return;
  }
  if (RefuseKind(s, "draw_sprite_pos")) return;
  DrawingFloats<9> p(a, 2);
  s->DrawPos(frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 0xFFFFFFFFu, p[8]);
}
// draw_shape: one shape of a vector sprite; a, b and c pass on to the core.
IMAGE_BUILTIN(F_DrawShape) {
  BuiltinArgs<12> a(args, argc);
  const int index = KXGetInt32Sat(a, 0);
  const int id = KXGetInt32Sat(a, 1), depth = KXGetInt32Sat(a, 2), clipDepth = KXGetInt32Sat(a, 3);
  DrawingFloats<5> p(a, 4);
  const uint32_t colour1 = KXGetUint32(a, 9), colour2 = KXGetUint32(a, 10);
  const float alpha = KXGetFloat(a, 11);
  CSprite* s = Sprite_Data(index);
  if (!s) {
    VM_Error(kNoSprite);
    return;
  }
  s->DrawShape(id, depth, clipDepth, p[0], p[1], p[2], p[3], p[4], colour1, colour2, alpha);
}
IMAGE_BUILTIN(F_DrawShapeString) {
  BuiltinArgs<11> a(args, argc);
  const int index = KXGetInt32Sat(a, 0);
  KXGetInt32Sat(a, 1);
  KXGetString(a, 2);
  DrawingFloats<5> p(a, 3);
  KXGetInt32Sat(a, 8);
  KXGetInt32Sat(a, 9);
  KXGetFloat(a, 10);
  // The text form of vector shapes draws nothing.
  if (!Sprite_Exists(index)) VM_Error(kNoSprite);
}

// draw_self: self's sprite at self's place with self's image settings.
void DrawSelf(CInstance* inst) {
  CSprite* s = inst ? Sprite_Data(inst->i_spriteindex) : nullptr;
  if (!s) {
    VM_Error(kNoSprite);
    return;
  }
  CInstance* previous = Sprite_GetDrawingInstance();
  Sprite_SetDrawingInstance(inst);
  SpriteDraw(s, inst->GetImageIndex(), inst->i_x, inst->i_y, inst->i_imagescalex, inst->i_imagescaley,
             inst->i_imageangle, inst->i_imageblend, inst->i_imagealpha);
  Sprite_SetDrawingInstance(previous);
}
IMAGE_BUILTIN(F_DrawSelf) { DrawSelf(CInstance_From(self)); }

// ---- surfaces --------------------------------------------------------------

// The surface argument; -1 (with the error) when it names none.
bool SurfaceArgument(RValue* a, int32_t* id) {
  *id = KXGetInt32Sat(a, 0);
  if (GR_Surface_Exists(*id)) return true;
  VM_Error(kNoSurface);
  return false;
}

IMAGE_BUILTIN(F_DrawSurface) {
  BuiltinArgs<3> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  DrawingFloats<2> p(a, 1);
  GR_Surface_Draw(id, p[0], p[1]);
}
IMAGE_BUILTIN(F_DrawSurfaceExt) {
  BuiltinArgs<8> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  DrawingFloats<5> p(a, 1);
  const uint32_t colour = DrawingColour(a, 6);
  GR_Surface_DrawExt(id, p[0], p[1], p[2], p[3], p[4], colour, KXGetFloat(a, 7));
}
IMAGE_BUILTIN(F_DrawSurfaceStretched) {
  BuiltinArgs<5> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  DrawingFloats<4> p(a, 1);
  GR_Surface_DrawStretched(id, p[0], p[1], p[2], p[3], 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawSurfaceStretchedExt) {
  BuiltinArgs<7> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  DrawingFloats<4> p(a, 1);
  const uint32_t colour = DrawingColour(a, 5);
  GR_Surface_DrawStretched(id, p[0], p[1], p[2], p[3], colour, KXGetFloat(a, 6));
}
// The part forms read every argument before the surface is looked up. An
// unknown id is reported once: the handler checks it before the draw, whose
// own report of the same fault would otherwise be recorded a second time
// while errors are quiet.
IMAGE_BUILTIN(F_DrawSurfacePart) {
  BuiltinArgs<7> a(args, argc);
  const int32_t id = KXGetInt32Sat(a, 0);
  DrawingFloats<6> p(a, 1);
  if (!GR_Surface_Exists(id) || !GR_Surface_DrawPart(id, p[0], p[1], p[2], p[3], p[4], p[5], 1, 1, 0xFFFFFF,
                                                     DrawAlpha()))
    VM_Error(kNoSurface);
}
IMAGE_BUILTIN(F_DrawSurfacePartExt) {
  BuiltinArgs<11> a(args, argc);
  const int32_t id = KXGetInt32Sat(a, 0);
  DrawingFloats<8> p(a, 1);
  const uint32_t colour = DrawingColour(a, 9);
  const float alpha = KXGetFloat(a, 10);
  if (!GR_Surface_Exists(id) ||
      !GR_Surface_DrawPart(id, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], colour, alpha))
    VM_Error(kNoSurface);
}
IMAGE_BUILTIN(F_DrawSurfaceGeneral) {
  BuiltinArgs<15> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  DrawingFloats<9> p(a, 1);
  const uint32_t c1 = DrawingColour(a, 10), c2 = DrawingColour(a, 11), c3 = DrawingColour(a, 12), c4 = DrawingColour(a, 13);
  GR_Surface_DrawGeneral(id, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c1, c2, c3, c4,
                         KXGetFloat(a, 14));
}
IMAGE_BUILTIN(F_DrawSurfaceTiled) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<3> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  DrawingFloats<2> p(a, 1);
  GR_Surface_DrawTiled(id, p[0], p[1], 1, 1, true, true, 0, 0, width, height, 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawSurfaceTiledExt) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<7> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  DrawingFloats<4> p(a, 1);
  const uint32_t colour = DrawingColour(a, 5);
  GR_Surface_DrawTiled(id, p[0], p[1], p[2], p[3], true, true, 0, 0, width, height, colour, KXGetFloat(a, 6));
}

}  // namespace

void GraphicFunctions_RegisterImageDrawing() {
  Code_Function_Add("draw_self", F_DrawSelf, 0);
  Code_Function_Add("draw_sprite", ImageBuiltin<kSimple, false, false, 4>, 4);
  Code_Function_Add("draw_shape", F_DrawShape, 12);
  Code_Function_Add("draw_shape_string", F_DrawShapeString, 11);
  Code_Function_Add("draw_sprite_ext", ImageBuiltin<kExt, true, false, 9>, 9);
  Code_Function_Add("draw_sprite_pos", F_DrawSpritePos, 11);
  Code_Function_Add("draw_sprite_stretched", ImageBuiltin<kStretched, false, false, 6>, 6);
  Code_Function_Add("draw_sprite_stretched_ext", ImageBuiltin<kStretched, true, false, 8>, 8);
  Code_Function_Add("draw_sprite_part", ImageBuiltin<kPart, false, false, 8>, 8);
  Code_Function_Add("draw_sprite_part_ext", ImageBuiltin<kPart, true, false, 12>, 12);
  Code_Function_Add("draw_sprite_general", ImageBuiltin<kGeneral, true, false, 16>, 16);
  Code_Function_Add("draw_sprite_tiled", ImageBuiltin<kTiled, false, false, 4>, 4);
  Code_Function_Add("draw_sprite_tiled_ext", ImageBuiltin<kTiled, true, false, 8>, 8);
  Code_Function_Add("draw_background", ImageBuiltin<kSimple, false, true, 3>, 3);
  Code_Function_Add("draw_background_ext", ImageBuiltin<kExt, true, true, 8>, 8);
  Code_Function_Add("draw_background_stretched", ImageBuiltin<kStretched, false, true, 5>, 5);
  Code_Function_Add("draw_background_stretched_ext", ImageBuiltin<kStretched, true, true, 7>, 7);
  Code_Function_Add("draw_background_part", ImageBuiltin<kPart, false, true, 7>, 7);
  Code_Function_Add("draw_background_part_ext", ImageBuiltin<kPart, true, true, 11>, 11);
  Code_Function_Add("draw_background_general", ImageBuiltin<kGeneral, true, true, 15>, 15);
  Code_Function_Add("draw_background_tiled", ImageBuiltin<kTiled, false, true, 3>, 3);
  Code_Function_Add("draw_background_tiled_ext", ImageBuiltin<kTiled, true, true, 7>, 7);
  Code_Function_Add("draw_surface", F_DrawSurface, 3);
  Code_Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8);
  Code_Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5);
  Code_Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7);
  Code_Function_Add("draw_surface_part", F_DrawSurfacePart, 7);
  Code_Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11);
  Code_Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15);
  Code_Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3);
  Code_Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7);
}
