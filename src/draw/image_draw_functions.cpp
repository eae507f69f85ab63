// The built-ins that draw images on the current target: sprites in their
// plain, extended, stretched, tiled, part, general and four-corner forms,
// draw_self, backgrounds in the same forms (in the layer mode a background
// index is a sprite index and frame 0 is drawn) and surfaces. Every sprite,
// background and surface index is checked before anything is drawn.
#include <cmath>

#include "draw/background.h"
#include "draw/draw_functions.h"
#include "draw/sprite.h"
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

uint32_t Colour(RValue* a, int i) { return uint32_t(KXGetInt32(a, i)); }
float DrawAlpha() { return GR_Draw_GetAlpha(); }

template <int N>
struct Floats {
  float v[N];
  Floats(RValue* a, int first) {
    for (int i = 0; i < N; ++i) v[i] = KXGetFloat(a, first + i);
  }
  float operator[](int i) const { return v[i]; }
};

// The room area the tiled forms cover; false without a current room.
bool RoomArea(float* width, float* height) {
  int w = 0, h = 0;
  if (!Room_CurrentSize(w, h)) return false;
  *width = float(w), *height = float(h);
  return true;
}

// The sprite and frame arguments: a negative frame is the floor of self's
// image_index. Null (with the error) when the sprite does not exist.
CSprite* GetSpriteAndFrame(KXObjectBase* self, RValue* a, int* frame) {
  *frame = KXGetInt32(a, 1);
  if (*frame < 0) {
    CInstance* inst = CInstance_From(self);
    *frame = inst ? int(std::floor(inst->GetImageIndex())) : 0;
  }
  const int index = KXGetInt32(a, 0);
  if (!Sprite_Exists(index)) {
    VM_Error(kNoSprite);
    return nullptr;
  }
  return Sprite_Data(index);
}

// The part, general and four-corner forms draw bitmap sprites only.
bool RefuseKind(const CSprite* s, const char* name) {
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

IMAGE_BUILTIN(F_DrawSprite) {
  BuiltinArgs<4> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s) return;
  Floats<2> p(a, 2);
  SpriteDrawSimple(s, frame, p[0], p[1]);
}
IMAGE_BUILTIN(F_DrawSpriteExt) {
  BuiltinArgs<9> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s) return;
  Floats<5> p(a, 2);
  const uint32_t colour = Colour(a, 7);
  SpriteDraw(s, float(frame), p[0], p[1], p[2], p[3], p[4], colour, KXGetFloat(a, 8));
}
IMAGE_BUILTIN(F_DrawSpriteStretched) {
  BuiltinArgs<6> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s) return;
  Floats<4> p(a, 2);
  s->DrawStretched(frame, p[0], p[1], p[2], p[3], 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawSpriteStretchedExt) {
  BuiltinArgs<8> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s) return;
  Floats<4> p(a, 2);
  const uint32_t colour = Colour(a, 6);
  s->DrawStretched(frame, p[0], p[1], p[2], p[3], colour, KXGetFloat(a, 7));
}
IMAGE_BUILTIN(F_DrawSpriteTiled) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<4> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s) return;
  Floats<2> p(a, 2);
  s->DrawTiled(frame, p[0], p[1], 1, 1, true, true, 0, 0, width, height, 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawSpriteTiledExt) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<8> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s) return;
  Floats<4> p(a, 2);
  const uint32_t colour = Colour(a, 6);
  s->DrawTiled(frame, p[0], p[1], p[2], p[3], true, true, 0, 0, width, height, colour, KXGetFloat(a, 7));
}
IMAGE_BUILTIN(F_DrawSpritePart) {
  BuiltinArgs<8> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s || RefuseKind(s, "draw_sprite_part")) return;
  Floats<6> p(a, 2);
  s->DrawPart(frame, p[0], p[1], p[2], p[3], p[4], p[5], 1, 1, 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawSpritePartExt) {
  BuiltinArgs<12> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s || RefuseKind(s, "draw_sprite_part_ext")) return;
  Floats<8> p(a, 2);
  const uint32_t colour = Colour(a, 10);
  s->DrawPart(frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], colour, KXGetFloat(a, 11));
}
IMAGE_BUILTIN(F_DrawSpriteGeneral) {
  BuiltinArgs<16> a(args, argc);
  int frame;
  CSprite* s = GetSpriteAndFrame(self, a, &frame);
  if (!s || RefuseKind(s, "draw_sprite_general")) return;
  Floats<9> p(a, 2);
  const uint32_t c1 = Colour(a, 11), c2 = Colour(a, 12), c3 = Colour(a, 13), c4 = Colour(a, 14);
  s->DrawGeneral(frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c1, c2, c3, c4, KXGetFloat(a, 15));
}
IMAGE_BUILTIN(F_DrawSpritePos) {
  BuiltinArgs<11> a(args, argc);
  const int index = KXGetInt32(a, 0);
  const int frame = KXGetInt32(a, 1);
  if (!Sprite_Exists(index)) {
    VM_Error(kNoSprite);
    return;
  }
  CSprite* s = Sprite_Data(index);
  if (RefuseKind(s, "draw_sprite_pos")) return;
  Floats<9> p(a, 2);
  s->DrawPos(frame, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 0xFFFFFFFFu, p[8]);
}
IMAGE_BUILTIN(F_DrawShapeString) {
  BuiltinArgs<11> a(args, argc);
  const int index = KXGetInt32(a, 0);
  KXGetInt32(a, 1);
  KXGetString(a, 2);
  Floats<5> p(a, 3);
  KXGetInt32(a, 8);
  KXGetInt32(a, 9);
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

// ---- backgrounds ---------------------------------------------------------

// A background index: in the layer mode the sprite it names (frame 0 is
// drawn), else the background. Exactly one of the two is set on success.
bool GetBackground(RValue* a, CSprite** sprite, CBackground** background) {
  const int index = KXGetInt32(a, 0);
  *sprite = nullptr, *background = nullptr;
  if (GR_IsLayerMode())
    *sprite = Sprite_Data(index);
  else
    *background = Background_Data(index);
  if (*sprite || *background) return true;
  VM_Error(kNoBackground);
  return false;
}

IMAGE_BUILTIN(F_DrawBackground) {
  BuiltinArgs<3> a(args, argc);
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<2> p(a, 1);
  if (s) SpriteDrawSimple(s, 0, p[0], p[1]);
  else b->DrawSimple(p[0], p[1]);
}
IMAGE_BUILTIN(F_DrawBackgroundExt) {
  BuiltinArgs<8> a(args, argc);
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<5> p(a, 1);
  const uint32_t colour = Colour(a, 6);
  const float alpha = KXGetFloat(a, 7);
  if (s) SpriteDraw(s, 0, p[0], p[1], p[2], p[3], p[4], colour, alpha);
  else b->Draw(p[0], p[1], p[2], p[3], p[4], colour, alpha);
}
// The stretched forms; `ext` reads a colour and an alpha after the size.
void BackgroundStretched(RValue* a, bool ext) {
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<4> p(a, 1);
  const uint32_t colour = ext ? Colour(a, 5) : 0xFFFFFFu;
  const float alpha = ext ? KXGetFloat(a, 6) : DrawAlpha();
  if (s) s->DrawStretched(0, p[0], p[1], p[2], p[3], colour, alpha);
  else b->DrawStretched(p[0], p[1], p[2], p[3], colour, alpha);
}
IMAGE_BUILTIN(F_DrawBackgroundStretched) {
  BuiltinArgs<5> a(args, argc);
  BackgroundStretched(a, false);
}
IMAGE_BUILTIN(F_DrawBackgroundStretchedExt) {
  BuiltinArgs<7> a(args, argc);
  BackgroundStretched(a, true);
}
IMAGE_BUILTIN(F_DrawBackgroundPart) {
  BuiltinArgs<7> a(args, argc);
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<6> p(a, 1);
  if (s) s->DrawPart(0, p[0], p[1], p[2], p[3], p[4], p[5], 1, 1, 0xFFFFFF, DrawAlpha());
  else b->DrawPart(p[0], p[1], p[2], p[3], p[4], p[5], 1, 1, 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawBackgroundPartExt) {
  BuiltinArgs<11> a(args, argc);
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<8> p(a, 1);
  const uint32_t colour = Colour(a, 9);
  const float alpha = KXGetFloat(a, 10);
  if (s) s->DrawPart(0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], colour, alpha);
  else b->DrawPart(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], colour, alpha);
}
IMAGE_BUILTIN(F_DrawBackgroundGeneral) {
  BuiltinArgs<15> a(args, argc);
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<9> p(a, 1);
  const uint32_t c1 = Colour(a, 10), c2 = Colour(a, 11), c3 = Colour(a, 12), c4 = Colour(a, 13);
  const float alpha = KXGetFloat(a, 14);
  if (s) s->DrawGeneral(0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c1, c2, c3, c4, alpha);
  else b->DrawGeneral(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c1, c2, c3, c4, alpha);
}
IMAGE_BUILTIN(F_DrawBackgroundTiled) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<3> a(args, argc);
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<2> p(a, 1);
  if (s) s->DrawTiled(0, p[0], p[1], 1, 1, true, true, 0, 0, width, height, 0xFFFFFF, DrawAlpha());
  else b->DrawTiled(p[0], p[1], 1, 1, true, true, 0, 0, width, height, 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawBackgroundTiledExt) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<7> a(args, argc);
  CSprite* s;
  CBackground* b;
  if (!GetBackground(a, &s, &b)) return;
  Floats<4> p(a, 1);
  const uint32_t colour = Colour(a, 5);
  const float alpha = KXGetFloat(a, 6);
  if (s) s->DrawTiled(0, p[0], p[1], p[2], p[3], true, true, 0, 0, width, height, colour, alpha);
  else b->DrawTiled(p[0], p[1], p[2], p[3], true, true, 0, 0, width, height, colour, alpha);
}

// ---- surfaces --------------------------------------------------------------

// The surface argument; -1 (with the error) when it names none.
bool SurfaceArgument(RValue* a, int32_t* id) {
  *id = KXGetInt32(a, 0);
  if (GR_Surface_Exists(*id)) return true;
  VM_Error(kNoSurface);
  return false;
}

IMAGE_BUILTIN(F_DrawSurface) {
  BuiltinArgs<3> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  Floats<2> p(a, 1);
  GR_Surface_Draw(id, p[0], p[1]);
}
IMAGE_BUILTIN(F_DrawSurfaceExt) {
  BuiltinArgs<8> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  Floats<5> p(a, 1);
  const uint32_t colour = Colour(a, 6);
  GR_Surface_DrawExt(id, p[0], p[1], p[2], p[3], p[4], colour, KXGetFloat(a, 7));
}
IMAGE_BUILTIN(F_DrawSurfaceStretched) {
  BuiltinArgs<5> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  Floats<4> p(a, 1);
  GR_Surface_DrawStretched(id, p[0], p[1], p[2], p[3], 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawSurfaceStretchedExt) {
  BuiltinArgs<7> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  Floats<4> p(a, 1);
  const uint32_t colour = Colour(a, 5);
  GR_Surface_DrawStretched(id, p[0], p[1], p[2], p[3], colour, KXGetFloat(a, 6));
}
// The part forms read every argument before the surface is looked up.
IMAGE_BUILTIN(F_DrawSurfacePart) {
  BuiltinArgs<7> a(args, argc);
  const int32_t id = KXGetInt32(a, 0);
  Floats<6> p(a, 1);
  if (!GR_Surface_Exists(id) || !GR_Surface_DrawPart(id, p[0], p[1], p[2], p[3], p[4], p[5], 1, 1, 0xFFFFFF,
                                                     DrawAlpha()))
    VM_Error(kNoSurface);
}
IMAGE_BUILTIN(F_DrawSurfacePartExt) {
  BuiltinArgs<11> a(args, argc);
  const int32_t id = KXGetInt32(a, 0);
  Floats<8> p(a, 1);
  const uint32_t colour = Colour(a, 9);
  const float alpha = KXGetFloat(a, 10);
  if (!GR_Surface_Exists(id) ||
      !GR_Surface_DrawPart(id, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], colour, alpha))
    VM_Error(kNoSurface);
}
IMAGE_BUILTIN(F_DrawSurfaceGeneral) {
  BuiltinArgs<15> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  Floats<9> p(a, 1);
  const uint32_t c1 = Colour(a, 10), c2 = Colour(a, 11), c3 = Colour(a, 12), c4 = Colour(a, 13);
  GR_Surface_DrawGeneral(id, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c1, c2, c3, c4,
                         KXGetFloat(a, 14));
}
IMAGE_BUILTIN(F_DrawSurfaceTiled) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<3> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  Floats<2> p(a, 1);
  GR_Surface_DrawTiled(id, p[0], p[1], 1, 1, true, true, 0, 0, width, height, 0xFFFFFF, DrawAlpha());
}
IMAGE_BUILTIN(F_DrawSurfaceTiledExt) {
  float width, height;
  if (!RoomArea(&width, &height)) return;
  BuiltinArgs<7> a(args, argc);
  int32_t id;
  if (!SurfaceArgument(a, &id)) return;
  Floats<4> p(a, 1);
  const uint32_t colour = Colour(a, 5);
  GR_Surface_DrawTiled(id, p[0], p[1], p[2], p[3], true, true, 0, 0, width, height, colour, KXGetFloat(a, 6));
}

}  // namespace

void GraphicFunctions_RegisterImageDrawing() {
  Code_Function_Add("draw_self", F_DrawSelf, 0);
  Code_Function_Add("draw_sprite", F_DrawSprite, 4);
  Code_Function_Add("draw_shape_string", F_DrawShapeString, 11);
  Code_Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9);
  Code_Function_Add("draw_sprite_pos", F_DrawSpritePos, 11);
  Code_Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6);
  Code_Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8);
  Code_Function_Add("draw_sprite_part", F_DrawSpritePart, 8);
  Code_Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12);
  Code_Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16);
  Code_Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4);
  Code_Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8);
  Code_Function_Add("draw_background", F_DrawBackground, 3);
  Code_Function_Add("draw_background_ext", F_DrawBackgroundExt, 8);
  Code_Function_Add("draw_background_stretched", F_DrawBackgroundStretched, 5);
  Code_Function_Add("draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7);
  Code_Function_Add("draw_background_part", F_DrawBackgroundPart, 7);
  Code_Function_Add("draw_background_part_ext", F_DrawBackgroundPartExt, 11);
  Code_Function_Add("draw_background_general", F_DrawBackgroundGeneral, 15);
  Code_Function_Add("draw_background_tiled", F_DrawBackgroundTiled, 3);
  Code_Function_Add("draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7);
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
