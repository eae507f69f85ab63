// Background, sprite and tile elements from scripts. Elements are found by
// id in the target room; one of another kind counts as missing. Setters
// answer -1; getters answer -1 on a wrong count and their own default for a
// missing element. No value is validated: what a script stores is stored.
#include "lib/layer_element_functions.h"

#include <cstdint>

#include "base/console.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "world/layer_args.h"
#include "world/room.h"

namespace {

using Args = RValue*;

// Asked for again on each use, so no room pointer is kept from one built-in call to the next.
CRoom* Target() { return Layer_GetTargetRoom(); }

// 1 when the first element of the layer args[0] (in list order) with the id
// args[1] is of the kind; else 0, silently.
void ExistsOnLayer(RValue* result, Args args, int32_t kind) {
  // A layer that is not found gives 0 as well, and the id argument is then not even converted. The
  // answer overwrites whatever default the caller has put in result.
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  CLayerElementBase* e = layer ? Layer_FindElementInLayer(layer, KXGetInt32Sat(args, 1)) : nullptr;
  LayerArgs_SetReal(result, e && e->m_type == kind ? 1 : 0);
}

// How an element built-in reports a wrong argument count.
enum class CountText { Plain, Quoted };
// On a wrong count it reports the error and answers false; the caller then just returns. Callers
// must store their default in result first, because nothing is written to it here. The Quoted form
// puts the name in quotes: "layer_tile_x"() - wrong number of arguments.
bool CountOk(const char* name, int argc, int count, CountText form = CountText::Plain) {
  if (argc == count) return true;
  if (form == CountText::Quoted)
    VM_Error("\"%s\"() - wrong number of arguments", name);
  else
    VM_Error("%s() - wrong number of arguments", name);
  return false;
}

// Common path of the sprite, tile and background setters: count check, element lookup by args[0],
// then apply. The answer is -1 in every case, so a script cannot tell a stored value from a
// missing element. T has to be the class that belongs to kind. The value in args[1] is converted
// inside apply, and therefore only when an element was found.
template <typename T, typename F>
void Setter(RValue* result, int argc, Args args, const char* name, int32_t kind, CountText form, F apply) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 2, form)) return;
  if (T* e = LayerArgs_ElementOf<T>(Target(), args, 0, kind)) apply(e);
}

// result passes through up to three values: -1 until the count is known to be right, then
// fallback, then the field if the element exists. The order matters, since each early exit leaves
// the value written last. A script thus gets -1 for a wrong count, but for instance 1 for the x
// scale of a missing sprite.
template <typename T, typename F>
void Getter(RValue* result, int argc, Args args, const char* name, int32_t kind, CountText form, double fallback,
            F field) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 1, form)) return;
  LayerArgs_SetReal(result, fallback);
  if (T* e = LayerArgs_ElementOf<T>(Target(), args, 0, kind)) LayerArgs_SetReal(result, field(e));
}

// Shared by the three destroy built-ins, which differ only in the name used for the error. The id
// in args[0] is passed on without a kind. The answer is -1 whether or not an element had that id.
void DestroyAnyElement(RValue* result, int argc, Args args, const char* name) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 1)) return;
  Layer_DeleteElement(Target(), KXGetInt32Sat(args, 0), true, false);
}

// ---- backgrounds -------------------------------------------------------------------------

template <typename F>
void BackgroundSetter(RValue* result, int argc, Args args, const char* name, F apply) {
  // The values of a background live in a separate object behind m_pBackground, not in the element
  // as for sprites and tiles. The lambda adds the null test, so the apply functions may use their
  // pointer freely; an element without that object is left alone, as if it were missing.
  Setter<CLayerBackgroundElement>(result, argc, args, name, LAYER_ELEMENT_BACKGROUND, CountText::Plain,
                                  [&](CLayerBackgroundElement* e) {
                                    if (e->m_pBackground) apply(e->m_pBackground);
                                  });
}

// Follows the same steps as Getter but does not call it, because the fallback must also cover an
// element whose m_pBackground is null. Getter always stores what field returns once it has an
// element.
template <typename F>
void BackgroundGetter(RValue* result, int argc, Args args, const char* name, double fallback, F field) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk(name, argc, 1)) return;
  LayerArgs_SetReal(result, fallback);
  auto* e = LayerArgs_ElementOf<CLayerBackgroundElement>(Target(), args, 0, LAYER_ELEMENT_BACKGROUND);
  if (e && e->m_pBackground) LayerArgs_SetReal(result, field(e->m_pBackground));
}

// ---- sprites -----------------------------------------------------------------------------

template <typename F>
void SpriteSetter(RValue* result, int argc, Args args, const char* name, F apply) {
  // Sprite fields sit in the element itself, so apply goes to Setter as it is, with no further
  // null test.
  Setter<CLayerSpriteElement>(result, argc, args, name, LAYER_ELEMENT_SPRITE, CountText::Plain, apply);
}
template <typename F>
void SpriteGetter(RValue* result, int argc, Args args, const char* name, double fallback, F field) {
  Getter<CLayerSpriteElement>(result, argc, args, name, LAYER_ELEMENT_SPRITE, CountText::Plain, fallback, field);
}

// ---- tiles -------------------------------------------------------------------------------

template <typename F>
void TileSetter(RValue* result, int argc, Args args, const char* name, F apply) {
  // The tile built-ins that go through this helper and the getter below report a wrong count with
  // the name in quotes; the other tile built-ins in this file use the plain form.
  Setter<CLayerTileElement>(result, argc, args, name, LAYER_ELEMENT_TILE, CountText::Quoted, apply);
}
template <typename F>
void TileGetter(RValue* result, int argc, Args args, const char* name, double fallback, F field) {
  Getter<CLayerTileElement>(result, argc, args, name, LAYER_ELEMENT_TILE, CountText::Quoted, fallback, field);
}

}  // namespace

// ---- background elements --------------------------------------------------------------------

void F_LayerBackgroundCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // Stays the answer on each early return; only LayerArgs_AddCreated, which gets result at the
  // end, can replace it.
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_background_create", argc, 2)) return;
  CRoom* room;
  // Looks up the layer from the arguments and hands back the room through its second parameter.
  // That room is used only after the null test on the layer.
  CLayer* layer = LayerArgs_CreatingLayer(
      args, &room, "layer_background_create() - could not find specified layer in current room", false);
  if (!layer) return;
  // The arguments first: a conversion error must not leave a taken element behind.
  const int32_t sprite = KXGetInt32Sat(args, 1);
  auto* e = Layer_NewBackgroundElement();
  // Each element gets its own data object. Only the sprite is set here; the remaining fields keep
  // what the constructor gave them.
  e->m_pBackground = new CLayerBackgroundData();
  e->m_pBackground->sprite = sprite;
  LayerArgs_AddCreated(result, room, layer, e);
}

void F_LayerBackgroundDestroy(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  DestroyAnyElement(result, argc, args, "layer_background_destroy");
}

void F_LayerBackgroundExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // The default is 0 and not -1, so that a wrong count reads as "does not exist" and not as a true
  // value in a script.
  LayerArgs_SetReal(result, 0);
  if (CountOk("layer_background_exists", argc, 2)) ExistsOnLayer(result, args, LAYER_ELEMENT_BACKGROUND);
}

void F_LayerBackgroundGetId(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_background_get_id", argc, 1)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  // The call names only a layer, so the background is looked up under the layer's own name. A
  // layer without a name has nothing to search for and gives -1, as does a name that leads to an
  // element of another kind.
  if (!layer || !layer->m_pName) return;
  CLayerElementBase* e = Layer_FindElementByName(layer, layer->m_pName);
  if (e && e->m_type == LAYER_ELEMENT_BACKGROUND) LayerArgs_SetReal(result, e->m_id);
}

// Makes one complete built-in from a name and an assignment. The statement is pasted into a lambda
// that sees args by reference, so its conversion runs only after the count check and the lookup
// succeeded. Commas in a statement must stay inside parentheses, as in KXGetBool(args, 1), or the
// preprocessor would split it into more arguments.
#define BACKGROUND_SETTER(handler, name, statement)                              \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    BackgroundSetter(result, argc, args, name, [&](CLayerBackgroundData* b) { statement; }); \
  }
// Each line pairs a field with the reader for its type: flags as bool, scales and alpha as float,
// the blend colour as an unsigned 32-bit number, the sprite as a saturated 32-bit integer. A new
// setter needs one more line here, with the value taken from args[1].
BACKGROUND_SETTER(F_LayerBackgroundVisible, "layer_background_visible", b->visible = KXGetBool(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundHtiled, "layer_background_htiled", b->htiled = KXGetBool(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundVtiled, "layer_background_vtiled", b->vtiled = KXGetBool(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundXscale, "layer_background_xscale", b->xscale = KXGetFloat(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundYscale, "layer_background_yscale", b->yscale = KXGetFloat(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundStretch, "layer_background_stretch", b->stretch = KXGetBool(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundBlend, "layer_background_blend", b->blend = KXGetUint32(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundAlpha, "layer_background_alpha", b->alpha = KXGetFloat(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundIndex, "layer_background_index", b->imageIndex = KXGetFloat(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundSpeed, "layer_background_speed", b->imageSpeed = KXGetFloat(args, 1))
BACKGROUND_SETTER(F_LayerBackgroundSprite, "layer_background_sprite", b->sprite = KXGetInt32Sat(args, 1))
#undef BACKGROUND_SETTER

#define BACKGROUND_GETTER(handler, name, fallback, expression)                   \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    BackgroundGetter(result, argc, args, name, fallback, [](const CLayerBackgroundData* b) { return double(expression); }); \
  }
BACKGROUND_GETTER(F_LayerBackgroundGetVisible, "layer_background_get_visible", 1, b->visible ? 1 : 0)
BACKGROUND_GETTER(F_LayerBackgroundGetSprite, "layer_background_get_sprite", -1, b->sprite)
BACKGROUND_GETTER(F_LayerBackgroundGetHtiled, "layer_background_get_htiled", 0, b->htiled ? 1 : 0)
BACKGROUND_GETTER(F_LayerBackgroundGetVtiled, "layer_background_get_vtiled", 0, b->vtiled ? 1 : 0)
BACKGROUND_GETTER(F_LayerBackgroundGetXscale, "layer_background_get_xscale", 1, b->xscale)
BACKGROUND_GETTER(F_LayerBackgroundGetYscale, "layer_background_get_yscale", 1, b->yscale)
BACKGROUND_GETTER(F_LayerBackgroundGetStretch, "layer_background_get_stretch", 0, b->stretch ? 1 : 0)
BACKGROUND_GETTER(F_LayerBackgroundGetBlend, "layer_background_get_blend", 0, b->blend)
BACKGROUND_GETTER(F_LayerBackgroundGetAlpha, "layer_background_get_alpha", 0, b->alpha)
BACKGROUND_GETTER(F_LayerBackgroundGetIndex, "layer_background_get_index", -1, b->imageIndex)
BACKGROUND_GETTER(F_LayerBackgroundGetSpeed, "layer_background_get_speed", 0, b->imageSpeed)
#undef BACKGROUND_GETTER

// ---- sprite elements ------------------------------------------------------------------------

void F_LayerSpriteCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_sprite_create", argc, 4)) return;
  CRoom* room;
  CLayer* layer = LayerArgs_CreatingLayer(
      args, &room, "layer_sprite_create() - could not find specified layer in current room\n", false);
  if (!layer) return;
  // The script passes layer, x, y and sprite, so the sprite is args[3]. As for backgrounds, all
  // conversions are done before an element is taken.
  const int32_t sprite = KXGetInt32Sat(args, 3);
  // Positions go through float, which holds whole numbers exactly only up to 16777216; 16777217 is
  // stored as 16777216.
  const float x = KXGetFloat(args, 1), y = KXGetFloat(args, 2);
  // Scale, angle, blend, alpha and animation fields are not touched here and keep the values the
  // new element comes with.
  auto* e = Layer_NewSpriteElement();
  e->m_spriteIndex = sprite;
  e->m_x = x;
  e->m_y = y;
  LayerArgs_AddCreated(result, room, layer, e);
}

void F_LayerSpriteDestroy(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  DestroyAnyElement(result, argc, args, "layer_sprite_destroy");
}

void F_LayerSpriteExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // As with backgrounds, a wrong count leaves 0, so the answer can be used directly as a
  // condition.
  LayerArgs_SetReal(result, 0);
  if (CountOk("layer_sprite_exists", argc, 2)) ExistsOnLayer(result, args, LAYER_ELEMENT_SPRITE);
}

void F_LayerSpriteGetId(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_sprite_get_id", argc, 2)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  // Here the script gives the element's name in args[1], unlike layer_background_get_id, which
  // uses the layer's name. If the element found is of another kind the answer is -1, and no
  // further search is made for a sprite of the same name.
  CLayerElementBase* e = layer ? Layer_FindElementByName(layer, KXGetString(args, 1)) : nullptr;
  if (e && e->m_type == LAYER_ELEMENT_SPRITE) LayerArgs_SetReal(result, e->m_id);
}

// Works like the background macro, but the statement gets the element itself as s.
#define SPRITE_SETTER(handler, name, statement)                                  \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    SpriteSetter(result, argc, args, name, [&](CLayerSpriteElement* s) { statement; }); \
  }
// Two similar names write different fields: layer_sprite_change replaces the sprite,
// layer_sprite_index the image index. Changing the sprite leaves the image index and speed as they
// were, so a script that wants to restart the animation has to set the index itself.
SPRITE_SETTER(F_LayerSpriteChange, "layer_sprite_change", s->m_spriteIndex = KXGetInt32Sat(args, 1))
SPRITE_SETTER(F_LayerSpriteIndex, "layer_sprite_index", s->m_imageIndex = KXGetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteSpeed, "layer_sprite_speed", s->m_imageSpeed = KXGetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteXscale, "layer_sprite_xscale", s->m_xscale = KXGetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteYscale, "layer_sprite_yscale", s->m_yscale = KXGetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteAngle, "layer_sprite_angle", s->m_angle = KXGetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteBlend, "layer_sprite_blend", s->m_blend = KXGetUint32(args, 1))
SPRITE_SETTER(F_LayerSpriteAlpha, "layer_sprite_alpha", s->m_alpha = KXGetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteX, "layer_sprite_x", s->m_x = KXGetFloat(args, 1))
SPRITE_SETTER(F_LayerSpriteY, "layer_sprite_y", s->m_y = KXGetFloat(args, 1))
#undef SPRITE_SETTER

#define SPRITE_GETTER(handler, name, fallback, expression)                       \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    SpriteGetter(result, argc, args, name, fallback, [](const CLayerSpriteElement* s) { return double(expression); }); \
  }
SPRITE_GETTER(F_LayerSpriteGetSprite, "layer_sprite_get_sprite", -1, s->m_spriteIndex)
SPRITE_GETTER(F_LayerSpriteGetIndex, "layer_sprite_get_index", -1, s->m_imageIndex)
SPRITE_GETTER(F_LayerSpriteGetSpeed, "layer_sprite_get_speed", 0, s->m_imageSpeed)
SPRITE_GETTER(F_LayerSpriteGetXscale, "layer_sprite_get_xscale", 1, s->m_xscale)
SPRITE_GETTER(F_LayerSpriteGetYscale, "layer_sprite_get_yscale", 1, s->m_yscale)
SPRITE_GETTER(F_LayerSpriteGetAngle, "layer_sprite_get_angle", 0, s->m_angle)
SPRITE_GETTER(F_LayerSpriteGetBlend, "layer_sprite_get_blend", 0, s->m_blend)
SPRITE_GETTER(F_LayerSpriteGetAlpha, "layer_sprite_get_alpha", 0, s->m_alpha)
SPRITE_GETTER(F_LayerSpriteGetX, "layer_sprite_get_x", 0, s->m_x)
SPRITE_GETTER(F_LayerSpriteGetY, "layer_sprite_get_y", 0, s->m_y)
#undef SPRITE_GETTER

// ---- tile elements --------------------------------------------------------------------------

void F_LayerTileCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_tile_create", argc, 8)) return;
  CRoom* room;
  CLayer* layer = LayerArgs_CreatingLayer(
      args, &room, "layer_tile_create() - could not find specified layer in current room\n", true);
  if (!layer) return;
  // The eight arguments are layer, x, y, index, left, top, width and height. They are converted
  // into locals first, so that no tile element has been taken yet if one of the conversions raises
  // an error.
  const int32_t index = KXGetInt32Sat(args, 3);
  const float x = KXGetFloat(args, 1), y = KXGetFloat(args, 2);
  const int32_t left = KXGetInt32Sat(args, 4), top = KXGetInt32Sat(args, 5);
  const int32_t width = KXGetInt32Sat(args, 6), height = KXGetInt32Sat(args, 7);
  auto* e = Layer_NewTileElement();
  // Set explicitly, so a new tile shows whatever state the element came with. Scale, blend and
  // alpha are not set here.
  e->m_visible = true;
  e->m_index = index;
  e->m_x = x;
  e->m_y = y;
  e->m_left = left;
  e->m_top = top;
  e->m_width = width;
  e->m_height = height;
  LayerArgs_AddCreated(result, room, layer, e);
}

void F_LayerTileDestroy(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  DestroyAnyElement(result, argc, args, "layer_tile_destroy");
}

void F_LayerTileExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, 0);
  // The two forms read args[0] differently: with one argument it is the element's id, with two it
  // is the layer and the id moves to args[1]. The count therefore has to be settled before any
  // argument is read.
  if (argc != 1 && argc != 2) {
    VM_Error("layer_tile_exists() - takes one or two parameters");
    return;
  }
  // The single-argument form looks the id up in the target room without naming a layer.
  if (argc == 1) {
    if (LayerArgs_Element(Target(), args, 0, 0)) LayerArgs_SetReal(result, 1);
    return;
  }
  ExistsOnLayer(result, args, LAYER_ELEMENT_TILE);
}

void F_LayerTileRegion(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_tile_region", argc, 5)) return;
  if (auto* t = LayerArgs_ElementOf<CLayerTileElement>(Target(), args, 0, LAYER_ELEMENT_TILE)) {
    // All four numbers are converted before the first field is written, so an error in a later
    // argument cannot leave the tile with half of the new region.
    const int32_t left = KXGetInt32Sat(args, 1), top = KXGetInt32Sat(args, 2), width = KXGetInt32Sat(args, 3),
                  height = KXGetInt32Sat(args, 4);
    t->m_left = left;
    t->m_top = top;
    t->m_width = width;
    t->m_height = height;
  }
}

void F_LayerTileGetRegion(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!CountOk("layer_tile_get_region", argc, 1)) return;
  // The array replaces the -1 only when the tile exists, so a script receives either a number or
  // an array and has to tell them apart before indexing.
  if (auto* t = LayerArgs_ElementOf<CLayerTileElement>(Target(), args, 0, LAYER_ELEMENT_TILE)) {
    // Makes result an array of four and returns its elements for filling. The order left, top,
    // width, height is the one layer_tile_region takes in args[1] to args[4], so a region read
    // from one tile can be passed on to another.
    RValue* out = LayerArgs_SetArray(result, 4);
    out[0] = RValue_Real(t->m_left);
    out[1] = RValue_Real(t->m_top);
    out[2] = RValue_Real(t->m_width);
    out[3] = RValue_Real(t->m_height);
  }
}

// Same scheme as the sprite macro, with the element as t; a wrong count is reported with the
// quoted name, through TileSetter.
#define TILE_SETTER(handler, name, statement)                                    \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    TileSetter(result, argc, args, name, [&](CLayerTileElement* t) { statement; }); \
  }
// layer_tile_change writes m_index, the field layer_tile_get_sprite reads back.
// layer_tile_visible, the last of the group, compares a float with 0 rather than using KXGetBool
// as the background setter does: 0.3 and -1 both make the tile visible, and 0 hides it.
TILE_SETTER(F_LayerTileChange, "layer_tile_change", t->m_index = KXGetInt32Sat(args, 1))
TILE_SETTER(F_LayerTileXscale, "layer_tile_xscale", t->m_xscale = KXGetFloat(args, 1))
TILE_SETTER(F_LayerTileYscale, "layer_tile_yscale", t->m_yscale = KXGetFloat(args, 1))
TILE_SETTER(F_LayerTileBlend, "layer_tile_blend", t->m_blend = KXGetUint32(args, 1))
TILE_SETTER(F_LayerTileAlpha, "layer_tile_alpha", t->m_alpha = KXGetFloat(args, 1))
TILE_SETTER(F_LayerTileX, "layer_tile_x", t->m_x = KXGetFloat(args, 1))
TILE_SETTER(F_LayerTileY, "layer_tile_y", t->m_y = KXGetFloat(args, 1))
TILE_SETTER(F_LayerTileVisible, "layer_tile_visible", t->m_visible = KXGetFloat(args, 1) != 0)
#undef TILE_SETTER

#define TILE_GETTER(handler, name, fallback, expression)                         \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) { \
    TileGetter(result, argc, args, name, fallback, [](const CLayerTileElement* t) { return double(expression); }); \
  }
TILE_GETTER(F_LayerTileGetSprite, "layer_tile_get_sprite", -1, t->m_index)
TILE_GETTER(F_LayerTileGetXscale, "layer_tile_get_xscale", 1, t->m_xscale)
TILE_GETTER(F_LayerTileGetYscale, "layer_tile_get_yscale", 1, t->m_yscale)
TILE_GETTER(F_LayerTileGetBlend, "layer_tile_get_blend", 0, t->m_blend)
TILE_GETTER(F_LayerTileGetAlpha, "layer_tile_get_alpha", 0, t->m_alpha)
TILE_GETTER(F_LayerTileGetX, "layer_tile_get_x", 0, t->m_x)
TILE_GETTER(F_LayerTileGetY, "layer_tile_get_y", 0, t->m_y)
TILE_GETTER(F_LayerTileGetVisible, "layer_tile_get_visible", 0, t->m_visible ? 1 : 0)
#undef TILE_GETTER
