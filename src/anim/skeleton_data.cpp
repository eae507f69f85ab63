// The JSON skeleton reader and the data's look-ups. The reader checks every
// name and index against what it names (bones before their children, slots
// on existing bones, skin entries on existing slots, triangles within their
// mesh, timelines on existing bones, slots, attachments and events) and
// gives up on the first fault with its text.
#include "anim/skeleton_data.h"

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// A skeleton's counts of bones, slots, vertices and keys stay far below
// these; larger ones are damage, not skeletons.
constexpr size_t kMaxVertices = 1 << 16;
// Array holds each list it returns to this length, and Keys tests it again, since most of its key
// lists are reached by walking an object's members and have not been through Array.
constexpr size_t kMaxItems = 1 << 20;
// A clipping polygon is cut into convex parts on every draw: a few dozen
// points in practice.
constexpr size_t kMaxClipVertices = 1024;
// Every constraint may put the bones below it through the update pass
// again: the pass stays within constraints x bones steps.
constexpr size_t kMaxConstraintWork = size_t(1) << 24;

// The values one skeleton file may make in all (about 64 MB of floats):
// far above real rigs, far below what a damaged file could ask for.
constexpr size_t kMaxMadeValues = size_t(1) << 24;

// Carries the fault text from any depth of the reader up to SkSkeletonData_ReadJson, which catches
// this type and turns it into a null result and an error text.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Declared noreturn so that functions such as Mode and Blend may end in a call to it without
// returning a value after it.
[[noreturn]] void Fail(const std::string& text) { throw ReadError(text); }

// Looks up a member without taking a reference: the result belongs to the tree and lives until the
// root is released. Null stands for a missing member, for an `o` that is null or not an object,
// and for a JSON null, which json-c represents as a null pointer. This lets callers pass on a
// missing parent and simply get their defaults.
json_object* Get(json_object* o, const char* key) {
  json_object* v = nullptr;
  if (!o || !json_object_is_type(o, json_type_object) || !json_object_object_get_ex(o, key, &v)) return nullptr;
  return v;
}

// A missing member gives the default, but one of the wrong type ends the read. The type is tested
// first because json-c would otherwise convert a text or a boolean to a number without complaint.
float Float(json_object* o, const char* key, float def) {
  json_object* v = Get(o, key);
  if (!v) return def;
  if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
    Fail(std::string("\"") + key + "\" is not a number");
  const double d = json_object_get_double(v);
  if (!std::isfinite(d)) Fail(std::string("\"") + key + "\" is not finite");
  return float(d);
}

// Reads by way of Float, so a fraction is cut toward zero: 2.7 becomes 2 and -2.7 becomes -2.
int32_t Int(json_object* o, const char* key, int32_t def) {
  const float f = Float(o, key, float(def));
  // The upper test is >= because INT32_MAX has no float of its own: it rounds to 2147483648, which
  // no longer fits an int32_t. The lower bound is exact as a float and is therefore allowed.
  if (f < -2147483648.0f || f >= 2147483648.0f) Fail(std::string("\"") + key + "\" out of range");
  return int32_t(f);
}

// Copies the text out of the tree, so the result outlives the root. The length comes from json-c
// and not from a terminator, so a text with a zero character inside stays whole.
std::string String(json_object* o, const char* key, const std::string& def) {
  json_object* v = Get(o, key);
  if (!v || json_object_is_type(v, json_type_null)) return def;
  if (!json_object_is_type(v, json_type_string)) Fail(std::string("\"") + key + "\" is not a text");
  return std::string(json_object_get_string(v), size_t(json_object_get_string_len(v)));
}

bool Bool(json_object* o, const char* key, bool def) {
  json_object* v = Get(o, key);
  if (!v) return def;
  if (!json_object_is_type(v, json_type_boolean)) Fail(std::string("\"") + key + "\" is not true or false");
  return json_object_get_boolean(v) != 0;
}

// Null means the member is absent, while an empty list comes back as a list of length 0. The
// length is checked here, before callers loop over it or reserve room for it.
json_object* Array(json_object* o, const char* key) {
  json_object* v = Get(o, key);
  if (!v) return nullptr;
  if (!json_object_is_type(v, json_type_array)) Fail(std::string("\"") + key + "\" is not a list");
  if (json_object_array_length(v) > kMaxItems) Fail(std::string("\"") + key + "\" is too long");
  return v;
}

// Calls f(name, value) for each member of an object member (none when absent).
template <class F>
void Members(json_object* o, const char* key, F&& f) {
  // An absent section is the same as an empty one, so sections such as events, skins or the parts
  // of an animation may be left out. The callback gets its own copy of the name but a borrowed
  // value, which may be null.
  json_object* v = Get(o, key);
  if (!v) return;
  if (!json_object_is_type(v, json_type_object)) Fail(std::string("\"") + key + "\" is not an object");
  json_object_object_foreach(v, name, value) f(std::string(name), value);
}

// Returns an empty vector for an absent list, so callers find a missing list by comparing the size
// with the one they need.
std::vector<float> Floats(json_object* o, const char* key) {
  std::vector<float> out;
  json_object* a = Array(o, key);
  if (!a) return out;
  const size_t n = json_object_array_length(a);
  // The bound is 2 * 65536 * 4 = 524288 numbers, half of what Array lets through, and it is tested
  // before the reserve so that an oversized list costs no memory here.
  if (n > 2 * kMaxVertices * 4) Fail(std::string("\"") + key + "\" is too long");
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    json_object* e = json_object_array_get_idx(a, i);
    if (!json_object_is_type(e, json_type_double) && !json_object_is_type(e, json_type_int))
      Fail(std::string("\"") + key + "\" holds a value that is not a number");
    const double d = json_object_get_double(e);
    if (!std::isfinite(d)) Fail(std::string("\"") + key + "\" holds a value that is not finite");
    out.push_back(float(d));
  }
  return out;
}

// Reads two hex digits a channel: "ff8000ff" gives 1, 128/255 (about 0.502), 0 and 1. With `alpha`
// false the text must have six digits, and the fourth channel stays 1.
SkColour Colour(json_object* o, const char* key, SkColour def, bool alpha = true) {
  const std::string s = String(o, key, "");
  if (s.empty()) return def;
  const size_t digits = alpha ? 8 : 6;
  if (s.size() != digits) Fail(std::string("\"") + key + "\" is not a colour");
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < digits / 2; ++i) {
    const std::string byte = s.substr(2 * i, 2);
    char* end = nullptr;
    const long v = std::strtol(byte.c_str(), &end, 16);
    // strtol stops at the first character it cannot use, so for "fg" `end` points at the "g" and
    // the text is refused.
    if (*end) Fail(std::string("\"") + key + "\" is not a colour");
    c[i] = float(v) / 255.0f;
  }
  return SkColour{c[0], c[1], c[2], c[3]};
}

// Reads how a key eases toward the next one. Without a "curve" member, or with a text other than
// "stepped", the curve stays as SkCurve makes it. Both Bezier forms fill the same four control
// numbers.
SkCurve Curve(json_object* key) {
  SkCurve c;
  json_object* v = Get(key, "curve");
  if (!v) return c;
  if (json_object_is_type(v, json_type_string)) {
    if (std::strcmp(json_object_get_string(v), "stepped") == 0) c.kind = SkCurve::Stepped;
    return c;
  }
  if (json_object_is_type(v, json_type_array)) {
    if (json_object_array_length(v) != 4) Fail("a curve of other than four numbers");
    float p[4];
    for (size_t i = 0; i < 4; ++i) {
      const double d = json_object_get_double(json_object_array_get_idx(v, i));
      if (!std::isfinite(d)) Fail("a curve number that is not finite");
      p[i] = float(d);
    }
    c.kind = SkCurve::Bezier;
    // The x of both control points is held to 0..1 so that the curve's x never runs backwards,
    // which the halving search in SkCurve::Apply depends on. The y values are left free, so a
    // curve may overshoot its end values.
    c.cx1 = std::fmin(std::fmax(p[0], 0.0f), 1.0f), c.cy1 = p[1];
    c.cx2 = std::fmin(std::fmax(p[2], 0.0f), 1.0f), c.cy2 = p[3];
    return c;
  }
  if (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int)) {
    // The later form: the first control number here, the others beside it.
    c.kind = SkCurve::Bezier;
    // Control numbers left out default to c2 = 0, c3 = 1 and c4 = 1: a lone "curve": 0.25 gives
    // the control points (0.25, 0) and (1, 1).
    c.cx1 = std::fmin(std::fmax(float(json_object_get_double(v)), 0.0f), 1.0f);
    c.cy1 = Float(key, "c2", 0);
    c.cx2 = std::fmin(std::fmax(Float(key, "c3", 1), 0.0f), 1.0f);
    c.cy2 = Float(key, "c4", 1);
  }
  return c;
}

// This and the three mode readers below take an empty text, which is what an absent member gives,
// as the usual mode. An unknown word ends the read instead of falling back, so that a rig is not
// posed by the wrong rule.
SkTransformMode Mode(const std::string& s) {
  if (s.empty() || s == "normal") return SkTransformMode::Normal;
  if (s == "onlyTranslation") return SkTransformMode::OnlyTranslation;
  if (s == "noRotationOrReflection") return SkTransformMode::NoRotationOrReflection;
  if (s == "noScale") return SkTransformMode::NoScale;
  if (s == "noScaleOrReflection") return SkTransformMode::NoScaleOrReflection;
  Fail("bone transform \"" + s + "\" is not known");
}

SkPositionMode PositionMode(const std::string& s) {
  if (s.empty() || s == "percent") return SkPositionMode::Percent;
  if (s == "fixed") return SkPositionMode::Fixed;
  Fail("path position mode \"" + s + "\" is not known");
}

SkSpacingMode SpacingMode(const std::string& s) {
  if (s.empty() || s == "length") return SkSpacingMode::Length;
  if (s == "fixed") return SkSpacingMode::Fixed;
  if (s == "percent") return SkSpacingMode::Percent;
  if (s == "proportional") return SkSpacingMode::Proportional;
  Fail("path spacing mode \"" + s + "\" is not known");
}

SkRotateMode RotateMode(const std::string& s) {
  if (s.empty() || s == "tangent") return SkRotateMode::Tangent;
  if (s == "chain") return SkRotateMode::Chain;
  if (s == "chainScale") return SkRotateMode::ChainScale;
  Fail("path rotate mode \"" + s + "\" is not known");
}

// The number goes into the slot's `blend` as it is, so these values must stay in step with whoever
// reads that field.
int32_t Blend(const std::string& s) {
  if (s.empty() || s == "normal") return 0;
  if (s == "additive") return 1;
  if (s == "multiply") return 2;
  if (s == "screen") return 3;
  Fail("slot blend \"" + s + "\" is not known");
}

// Fills `data` from the JSON tree, section by section. Names are turned into indices or pointers
// as soon as they are met, so a section can refer just to what is already in `data`, and the order
// of the steps in Read matters. Both references must outlive the reader. After a Fail the reader
// and its half-filled data are of no further use.
struct Reader {
  const SkAtlas& atlas;
  SkSkeletonData& data;
  struct Linked {
    // Not owned: ReadAttachment hands the object to data.attachments, where its address stays the
    // same while that list grows.
    SkAttachment* mesh;
    // An empty skin name stands for the default skin; `parent` is the entry name looked up in that
    // skin on the same slot.
    std::string skin, parent;
    int32_t slot;
  };
  // Linked meshes wait here until all skins are read, since a parent may stand in a skin that
  // comes later in the file. ResolveLinked then fills them in this order.
  std::vector<Linked> linked;
  std::vector<uint8_t> taken;  // places of a draw-order key already given
  // Values made from the file so far: a small file must not expand into
  // more than the budget (keys, vertices and copies of linked meshes).
  size_t made = 0;
  // Adds to one running total for the whole file and is never reset, so many modest lists count
  // the same as one huge one. Code that copies or collects values must call it, best before the
  // copy is made.
  void Make(size_t values) {
    made += values;
    if (made > kMaxMadeValues) Fail("skeleton makes more values than " + std::to_string(kMaxMadeValues));
  }

  // Tells the two vertex forms apart by length alone. Plain vertices are exactly 2 numbers each; a
  // weighted vertex needs at least 5 (count, bone, x, y, weight), so a weighted list of one or
  // more vertices can never have the plain length. For 4 vertices, 8 numbers are plain, and
  // weighted lists start at 20.
  void ReadVertices(json_object* map, SkAttachment* a, size_t count) {
    if (count > kMaxVertices) Fail("attachment \"" + a->name + "\" has too many vertices");
    const std::vector<float> v = Floats(map, "vertices");
    Make(v.size());
    // Counts the floats of the vertices once posed, two a vertex, however many bones weigh on
    // them. Path points and the range of deform keys are measured against it.
    a->worldVerticesLength = int32_t(count * 2);
    if (v.size() == count * 2) {
      a->vertices = v;
      return;
    }
    // Weighted: per vertex a bone count, then bone, x, y, weight per bone.
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      if (at >= v.size()) Fail("attachment \"" + a->name + "\" has fewer vertices than it says");
      const float n = v[at++];
      // Written as a negated range so that a value that fails every comparison is refused too. The
      // count must be whole before it is cast and used as a loop bound.
      if (!(n >= 1 && n <= float(data.bones.size())) || n != std::floor(n))
        Fail("attachment \"" + a->name + "\" weighs a vertex with a bad bone count");
      // The mixed file list is split in two. A vertex on bones 3 and 5 adds 2, 3, 5 to `bones` and
      // two triples of x, y, weight to `vertices`, so whoever walks them must advance both lists
      // together.
      a->bones.push_back(int32_t(n));
      for (int32_t k = 0; k < int32_t(n); ++k) {
        // Each bone entry takes four numbers, so all four are checked before any of them is read.
        if (at + 4 > v.size()) Fail("attachment \"" + a->name + "\" has fewer vertices than it says");
        const float bone = v[at];
        if (!(bone >= 0 && bone < float(data.bones.size())) || bone != std::floor(bone))
          Fail("attachment \"" + a->name + "\" weighs a vertex to a bone that does not exist");
        a->bones.push_back(int32_t(bone));
        a->vertices.push_back(v[at + 1]);
        a->vertices.push_back(v[at + 2]);
        a->vertices.push_back(v[at + 3]);
        at += 4;
      }
    }
    // Left-over numbers mean the counts and the list disagree, and then the vertices already split
    // off cannot be relied on either.
    if (at != v.size()) Fail("attachment \"" + a->name + "\" has more vertices than it says");
  }

  // Turns coordinates within the region (0 to 1) into coordinates on the atlas page, in place, so
  // it must run once for each set. With a region of u 0.5 to 0.75 and v 0 to 0.5, the point (0.2,
  // 0.4) becomes (0.55, 0.2). On a rotated region the axes swap and one is flipped, giving (0.6,
  // 0.4).
  void PlaceMesh(SkAttachment* a, const SkAtlasRegion* r) {
    const size_t n = a->uvs.size();
    a->page = r->page;
    for (size_t i = 0; i + 1 < n; i += 2) {
      // Both numbers are saved first, because in the rotated case each result needs the other's
      // old value.
      const float ru = a->uvs[i], rv = a->uvs[i + 1];
      if (r->rotate) {
        a->uvs[i] = r->u + rv * (r->u2 - r->u);
        a->uvs[i + 1] = r->v + (1 - ru) * (r->v2 - r->v);
      } else {
        a->uvs[i] = r->u + ru * (r->u2 - r->u);
        a->uvs[i + 1] = r->v + rv * (r->v2 - r->v);
      }
    }
  }

  // Looks up by path, not by name, so several attachments can share one picture. It never returns
  // null: a missing region ends the read.
  const SkAtlasRegion* Region(const SkAttachment* a) {
    const SkAtlasRegion* r = atlas.FindRegion(a->path);
    if (!r) Fail("region \"" + a->path + "\" of attachment \"" + a->name + "\" is not in the atlas");
    return r;
  }

  // Builds one attachment, hands it to data.attachments and returns a borrowed pointer for the
  // skin entry. The unique_ptr holds it until the end, so a Fail on the way frees it.
  SkAttachment* ReadAttachment(json_object* map, const std::string& name, int32_t slot, const std::string& skin) {
    auto owned = std::make_unique<SkAttachment>();
    SkAttachment* a = owned.get();
    // The name falls back to the entry's key in the skin, and the path falls back to the name. An
    // entry "hat" with the name "red/hat" and no path therefore draws the region "red/hat", while
    // the skin still finds it under "hat".
    a->name = String(map, "name", name);
    a->path = String(map, "path", a->name);
    const std::string type = String(map, "type", "region");
    if (type == "region") {
      a->type = SkAttachmentType::Region;
      a->x = Float(map, "x", 0), a->y = Float(map, "y", 0);
      a->scaleX = Float(map, "scaleX", 1), a->scaleY = Float(map, "scaleY", 1);
      a->rotation = Float(map, "rotation", 0);
      a->width = Float(map, "width", 32), a->height = Float(map, "height", 32);
      a->colour = Colour(map, "color", SkColour{});
      // The corners are worked out from position, scale, rotation and size, so all of these must
      // be set before this call.
      SkRegion_UpdateOffset(a, Region(a));
    } else if (type == "mesh" || type == "linkedmesh") {
      a->type = SkAttachmentType::Mesh;
      a->colour = Colour(map, "color", SkColour{});
      if (type == "linkedmesh") {
        // Just the links are noted here. The mesh has no coordinates, vertices or triangles until
        // ResolveLinked runs, and its empty `uvs` mark it as unresolved.
        linked.push_back({a, String(map, "skin", ""), String(map, "parent", ""), slot});
      } else {
        a->uvs = Floats(map, "uvs");
        if (a->uvs.size() % 2) Fail("mesh \"" + a->name + "\" has an odd count of texture coordinates");
        // The texture coordinates fix the vertex count: 8 numbers mean 4 vertices, and the vertex
        // list must then match that in one of its two forms.
        ReadVertices(map, a, a->uvs.size() / 2);
        json_object* t = Array(map, "triangles");
        const size_t n = t ? json_object_array_length(t) : 0;
        if (n % 3) Fail("mesh \"" + a->name + "\" has a triangle list that is not of threes");
        for (size_t i = 0; i < n; ++i) {
          // Read as 64 bits and range-checked before it is narrowed, so that a huge index cannot
          // wrap round into a valid one.
          const int64_t index = json_object_get_int64(json_object_array_get_idx(t, i));
          if (index < 0 || index >= int64_t(a->uvs.size() / 2))
            Fail("mesh \"" + a->name + "\" has a triangle on a vertex it lacks");
          a->triangles.push_back(int32_t(index));
        }
        // Comes last because it overwrites the coordinates within the region with those on the
        // page.
        PlaceMesh(a, Region(a));
      }
    } else if (type == "boundingbox" || type == "clipping" || type == "point" || type == "path") {
      a->type = type == "boundingbox" ? SkAttachmentType::BoundingBox
                : type == "clipping"  ? SkAttachmentType::Clipping
                : type == "point"     ? SkAttachmentType::Point
                                      : SkAttachmentType::Path;
      if (a->type == SkAttachmentType::Point) {
        a->x = Float(map, "x", 0), a->y = Float(map, "y", 0), a->rotation = Float(map, "rotation", 0);
      } else {
        const int32_t count = Int(map, "vertexCount", 0);
        if (count < 0) Fail("attachment \"" + a->name + "\" has a negative vertex count");
        // Tested ahead of ReadVertices because the general limit there is much higher than the one
        // for clipping polygons.
        if (a->type == SkAttachmentType::Clipping && size_t(count) > kMaxClipVertices)
          Fail("clipping \"" + a->name + "\" has more than " + std::to_string(kMaxClipVertices) + " vertices");
        ReadVertices(map, a, size_t(count));
      }
      if (a->type == SkAttachmentType::Path) {
        // Three vertices a point (in-handle, point, out-handle) and one
        // length a curve end.
        a->closed = Bool(map, "closed", false);
        a->constantSpeed = Bool(map, "constantSpeed", true);
        a->lengths = Floats(map, "lengths");
        // A point is three vertices of two floats, hence 6: a vertexCount of 12 gives 24 floats, 4
        // points and so 4 lengths. A closed path can loop from a single point back to itself,
        // while an open one needs two points to have a curve.
        const size_t points = size_t(a->worldVerticesLength) / 6;
        if (a->worldVerticesLength % 6 != 0 || points < (a->closed ? 1u : 2u))
          Fail("path \"" + a->name + "\" does not have whole points of three vertices");
        if (a->lengths.size() != points) Fail("path \"" + a->name + "\" has a length list of the wrong size");
      }
      if (a->type == SkAttachmentType::Clipping) {
        const std::string end = String(map, "end", "");
        if (!end.empty()) {
          // Slots are read before skins, so the end slot can be turned into an index at once.
          a->endSlot = data.FindSlot(end);
          if (a->endSlot < 0) Fail("clipping \"" + a->name + "\" ends at slot \"" + end + "\" that does not exist");
        }
      }
    } else {
      Fail("attachment \"" + a->name + "\" of skin \"" + skin + "\" has an unknown type \"" + type + "\"");
    }
    // The object stays at its heap address when ownership moves, so `a` remains valid for the skin
    // entry, the `linked` list and deform timelines.
    data.attachments.push_back(std::move(owned));
    return a;
  }

  // A constraint's name, order and bones (each one existing).
  template <class C>
  void ReadConstraintHead(json_object* map, const char* kind, C* c) {
    // Bones keep their order in the file. The IK check relies on this: the first is the parent,
    // the second the child.
    c->name = String(map, "name", "");
    c->order = Int(map, "order", 0);
    json_object* bones = Array(map, "bones");
    const size_t n = bones ? json_object_array_length(bones) : 0;
    if (n == 0) Fail(std::string(kind) + " constraint \"" + c->name + "\" constrains no bones");
    for (size_t i = 0; i < n; ++i) {
      json_object* b = json_object_array_get_idx(bones, i);
      // Anything but a text is treated as an unknown bone, because json-c would otherwise print a
      // number or an object as text and look that up.
      const int32_t bone = json_object_is_type(b, json_type_string) ? data.FindBone(json_object_get_string(b)) : -1;
      if (bone < 0) Fail(std::string(kind) + " constraint \"" + c->name + "\" constrains a bone that does not exist");
      c->bones.push_back(bone);
    }
  }

  // Finds the bone a constraint follows. A constraint may not target one of its own bones, as it
  // would then move the very thing it reads.
  int32_t TargetBone(json_object* map, const char* kind, const std::string& name, const std::vector<int32_t>& bones) {
    const std::string target = String(map, "target", "");
    const int32_t bone = data.FindBone(target);
    if (bone < 0) Fail(std::string(kind) + " constraint \"" + name + "\" targets bone \"" + target + "\" that does not exist");
    for (const int32_t b : bones)
      if (b == bone) Fail(std::string(kind) + " constraint \"" + name + "\" targets a bone it constrains");
    return bone;
  }

  // Reads the three kinds into lists of their own. All of them need the bones, and path
  // constraints need the slots too, since they target a slot and not a bone.
  void ReadConstraints(json_object* root) {
    if (json_object* list = Array(root, "ik")) {
      for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* map = json_object_array_get_idx(list, i);
        SkIkConstraintData c;
        ReadConstraintHead(map, "IK", &c);
        if (c.bones.size() > 2) Fail("IK constraint \"" + c.name + "\" constrains more than two bones");
        // The two bones must be directly linked, parent first; a grandparent and grandchild are
        // refused as well.
        if (c.bones.size() == 2 && data.bones[size_t(c.bones[1])].parent != c.bones[0])
          Fail("IK constraint \"" + c.name + "\" constrains two bones that are not parent and child");
        c.target = TargetBone(map, "IK", c.name, c.bones);
        c.mix = Float(map, "mix", 1);
        c.softness = Float(map, "softness", 0);
        // Stored as a sign, 1 or -1, the same form in which the IK timeline stores its keys.
        c.bendDirection = Bool(map, "bendPositive", true) ? 1 : -1;
        c.compress = Bool(map, "compress", false);
        c.stretch = Bool(map, "stretch", false);
        c.uniform = Bool(map, "uniform", false);
        data.ikConstraints.push_back(std::move(c));
      }
    }
    if (json_object* list = Array(root, "transform")) {
      for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* map = json_object_array_get_idx(list, i);
        SkTransformConstraintData c;
        ReadConstraintHead(map, "transform", &c);
        c.target = TargetBone(map, "transform", c.name, c.bones);
        c.local = Bool(map, "local", false);
        c.relative = Bool(map, "relative", false);
        c.offsetRotation = Float(map, "rotation", 0);
        c.offsetX = Float(map, "x", 0), c.offsetY = Float(map, "y", 0);
        c.offsetScaleX = Float(map, "scaleX", 0), c.offsetScaleY = Float(map, "scaleY", 0);
        c.offsetShearY = Float(map, "shearY", 0);
        c.rotateMix = Float(map, "rotateMix", 1), c.translateMix = Float(map, "translateMix", 1);
        c.scaleMix = Float(map, "scaleMix", 1), c.shearMix = Float(map, "shearMix", 1);
        data.transformConstraints.push_back(std::move(c));
      }
    }
    if (json_object* list = Array(root, "path")) {
      for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* map = json_object_array_get_idx(list, i);
        SkPathConstraintData c;
        ReadConstraintHead(map, "path", &c);
        const std::string target = String(map, "target", "");
        c.target = data.FindSlot(target);
        if (c.target < 0) Fail("path constraint \"" + c.name + "\" targets slot \"" + target + "\" that does not exist");
        c.positionMode = PositionMode(String(map, "positionMode", ""));
        c.spacingMode = SpacingMode(String(map, "spacingMode", ""));
        c.rotateMode = RotateMode(String(map, "rotateMode", ""));
        c.offsetRotation = Float(map, "rotation", 0);
        c.position = Float(map, "position", 0);
        c.spacing = Float(map, "spacing", 0);
        c.rotateMix = Float(map, "rotateMix", 1), c.translateMix = Float(map, "translateMix", 1);
        data.pathConstraints.push_back(std::move(c));
      }
    }
    const size_t constraints =
        data.ikConstraints.size() + data.transformConstraints.size() + data.pathConstraints.size();
    // Divides instead of multiplying, so the test itself cannot overflow. With 1000 bones the
    // limit is 16777216 / 1000 = 16777 constraints. Read has already refused a skeleton without
    // bones, so the divisor is not zero.
    if (constraints > 0 && constraints > kMaxConstraintWork / data.bones.size())
      Fail("too many constraints for " + std::to_string(data.bones.size()) + " bones");
  }

  // Serves all three constraint lists. The result is an index into the list searched, so it has a
  // meaning just together with the timeline's type. If names repeat, the first one is found.
  template <class C>
  int32_t FindConstraint(const std::vector<C>& list, const std::string& name) const {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].name == name) return int32_t(i);
    return -1;
  }

  // Reads one skin, for both file forms. A null `slots`, as when a listed skin has no
  // "attachments", gives a valid skin without entries.
  void ReadSkin(const std::string& skinName, json_object* slots) {
    auto skin = std::make_unique<SkSkin>();
    skin->name = skinName;
    if (slots && !json_object_is_type(slots, json_type_object)) Fail("skin \"" + skinName + "\" is not an object");
    if (slots) {
      json_object_object_foreach(slots, slotName, attachments) {
        const int32_t slot = data.FindSlot(slotName);
        if (slot < 0) Fail("skin \"" + skinName + "\" names slot \"" + slotName + "\" that does not exist");
        if (!json_object_is_type(attachments, json_type_object)) Fail("skin \"" + skinName + "\" is damaged");
        json_object_object_foreach(attachments, attachmentName, map) {
          SkAttachment* a = ReadAttachment(map, attachmentName, slot, skinName);
          // Keyed by slot and by the entry's name in the file, not by the attachment's own name,
          // so one attachment name may be used on several slots.
          skin->entries[{slot, attachmentName}] = a;
        }
      }
    }
    // The plain pointer is taken before the move and stays valid, because moving the unique_ptr
    // does not move the skin.
    if (skinName == "default") data.defaultSkin = skin.get();
    data.skins.push_back(std::move(skin));
  }

  // Gives each linked mesh its parent's geometry, laid on its own region. Meshes are handled in
  // reading order, so a linked mesh can be the parent of one read after it; a parent that is still
  // unresolved has empty `uvs` and is refused.
  void ResolveLinked() {
    for (const Linked& l : linked) {
      const SkSkin* skin = l.skin.empty() ? data.defaultSkin : data.FindSkin(l.skin);
      if (!skin) Fail("linked mesh \"" + l.mesh->name + "\" names a skin that does not exist");
      const SkAttachment* parent = skin->Get(l.slot, l.parent);
      if (!parent || parent->type != SkAttachmentType::Mesh || parent->uvs.empty())
        Fail("linked mesh \"" + l.mesh->name + "\" has no parent mesh \"" + l.parent + "\"");
      // Charged before the copies, because a linked mesh takes a few words in the file yet repeats
      // everything its parent holds.
      Make(parent->bones.size() + parent->vertices.size() + parent->triangles.size() + parent->uvs.size());
      l.mesh->bones = parent->bones;
      l.mesh->vertices = parent->vertices;
      l.mesh->worldVerticesLength = parent->worldVerticesLength;
      l.mesh->triangles = parent->triangles;
      // The parent's coordinates lie on its own region: read them again
      // against this mesh's region.
      const SkAtlasRegion* pr = Region(parent);
      const SkAtlasRegion* r = Region(l.mesh);
      l.mesh->uvs = parent->uvs;
      for (size_t i = 0; i + 1 < l.mesh->uvs.size(); i += 2) {
        const float du = pr->u2 - pr->u, dv = pr->v2 - pr->v;
        // Undoes PlaceMesh: takes off the region's corner and divides by its size. A region
        // without width or height has nothing to divide by, so its coordinate becomes 0.
        float ru = du != 0 ? (l.mesh->uvs[i] - pr->u) / du : 0, rv = dv != 0 ? (l.mesh->uvs[i + 1] - pr->v) / dv : 0;
        // The reverse of the swap and flip in PlaceMesh. There (0.2, 0.4) became (0.6, 0.4) on a
        // region of u 0.5 to 0.75 and v 0 to 0.5; the division gives (0.4, 0.8), and the turn back
        // gives (1 - 0.8, 0.4) = (0.2, 0.4).
        if (pr->rotate) {
          const float t = ru;
          ru = 1 - rv, rv = t;
        }
        l.mesh->uvs[i] = ru, l.mesh->uvs[i + 1] = rv;
      }
      PlaceMesh(l.mesh, r);
    }
  }

  // The loop shared by the timelines. For each key it appends one time and one curve, then lets
  // `readValue` append the values, which keeps the lists in step by key. `readValue` must
  // therefore add the same number of values for each key, even where members are missing.
  template <class F>
  void Keys(json_object* keys, SkTimeline& t, const char* what, F&& readValue) {
    if (!json_object_is_type(keys, json_type_array)) Fail(std::string(what) + " keys are not a list");
    const size_t n = json_object_array_length(keys);
    if (n > kMaxItems) Fail(std::string(what) + " has too many keys");
    float last = -1;
    for (size_t i = 0; i < n; ++i) {
      json_object* key = json_object_array_get_idx(keys, i);
      const float time = Float(key, "time", 0);
      // Equal times are allowed and make a jump: KeyAt picks the last key of the group. Falling
      // times are refused because KeyAt searches by halving and needs them sorted.
      if (time < last) Fail(std::string(what) + " keys are out of time order");
      last = time;
      Make(1);
      // Pushed before `readValue` runs, since the event reader takes its time from t.times.back().
      t.times.push_back(time);
      t.curves.push_back(Curve(key));
      readValue(key);
    }
  }

  // Collects the timelines in a local animation and adds it to the data at the end. Targets are
  // stored as indices, whose list depends on the timeline's type: bones, slots or one of the
  // constraint lists.
  void ReadAnimation(const std::string& name, json_object* map) {
    SkAnimation anim;
    anim.name = name;
    Members(map, "bones", [&](const std::string& boneName, json_object* timelines) {
      const int32_t bone = data.FindBone(boneName);
      if (bone < 0) Fail("animation \"" + name + "\" keys bone \"" + boneName + "\" that does not exist");
      if (!json_object_is_type(timelines, json_type_object)) Fail("animation \"" + name + "\" is damaged");
      json_object_object_foreach(timelines, kind, keys) {
        SkTimeline t;
        t.target = bone;
        const std::string k(kind);
        if (k == "rotate") {
          // `stride` is the number of floats a key adds to `values`, so the values of key i start
          // at i * stride. It must match what the key reader pushes.
          t.type = SkTimelineType::Rotate, t.stride = 1;
          Keys(keys, t, "rotate", [&](json_object* key) { t.values.push_back(Float(key, "angle", 0)); });
        } else if (k == "translate" || k == "scale" || k == "shear") {
          t.type = k == "translate" ? SkTimelineType::Translate : k == "scale" ? SkTimelineType::Scale : SkTimelineType::Shear;
          t.stride = 2;
          // A missing scale must mean "unchanged", which is 1, while a missing offset or shear is
          // 0.
          const float def = k == "scale" ? 1.0f : 0.0f;
          Keys(keys, t, kind, [&](json_object* key) {
            t.values.push_back(Float(key, "x", def));
            t.values.push_back(Float(key, "y", def));
          });
        } else {
          Fail("animation \"" + name + "\" has a bone timeline of unknown kind \"" + k + "\"");
        }
        // An empty key list is dropped here and in the sections below, so timelines that are
        // stored have at least one key and times.back() may be used on them.
        if (!t.times.empty()) anim.timelines.push_back(std::move(t));
      }
    });
    Members(map, "slots", [&](const std::string& slotName, json_object* timelines) {
      const int32_t slot = data.FindSlot(slotName);
      if (slot < 0) Fail("animation \"" + name + "\" keys slot \"" + slotName + "\" that does not exist");
      if (!json_object_is_type(timelines, json_type_object)) Fail("animation \"" + name + "\" is damaged");
      json_object_object_foreach(timelines, kind, keys) {
        SkTimeline t;
        t.target = slot;
        const std::string k(kind);
        if (k == "attachment") {
          t.type = SkTimelineType::Attachment;
          Keys(keys, t, "attachment", [&](json_object* key) {
            json_object* v = Get(key, "name");
            // A key with a null or missing name is valid. An empty text is still pushed, so that
            // `names` and `hasName` stay as long as `times`, and `hasName` tells the two cases
            // apart.
            const bool has = v && json_object_is_type(v, json_type_string);
            t.names.push_back(has ? json_object_get_string(v) : "");
            t.hasName.push_back(has);
          });
        } else if (k == "color") {
          t.type = SkTimelineType::Colour, t.stride = 4;
          Keys(keys, t, "color", [&](json_object* key) {
            const SkColour c = Colour(key, "color", SkColour{});
            t.values.insert(t.values.end(), {c.r, c.g, c.b, c.a});
          });
        } else if (k == "twoColor") {
          t.type = SkTimelineType::TwoColour, t.stride = 7;
          Keys(keys, t, "twoColor", [&](json_object* key) {
            const SkColour c = Colour(key, "light", SkColour{});
            const SkColour d = Colour(key, "dark", SkColour{0, 0, 0, 1}, false);
            // Seven floats: the light colour with its alpha, then the dark one without, because
            // its alpha is not read from the file.
            t.values.insert(t.values.end(), {c.r, c.g, c.b, c.a, d.r, d.g, d.b});
          });
        } else {
          Fail("animation \"" + name + "\" has a slot timeline of unknown kind \"" + k + "\"");
        }
        if (!t.times.empty()) anim.timelines.push_back(std::move(t));
      }
    });
    Members(map, "ik", [&](const std::string& cname, json_object* keys) {
      SkTimeline t;
      t.type = SkTimelineType::IkConstraint, t.stride = 5;
      t.target = FindConstraint(data.ikConstraints, cname);
      if (t.target < 0) Fail("animation \"" + name + "\" keys IK constraint \"" + cname + "\" that does not exist");
      Keys(keys, t, "ik", [&](json_object* key) {
        // Bend direction and switches are stored as floats to share one list with mix and
        // softness: 1 or -1 for the bend, 1 or 0 for the switches. Whoever applies the keys must
        // use this order of five.
        t.values.insert(t.values.end(), {Float(key, "mix", 1), Float(key, "softness", 0),
                                         Bool(key, "bendPositive", true) ? 1.0f : -1.0f,
                                         Bool(key, "compress", false) ? 1.0f : 0.0f,
                                         Bool(key, "stretch", false) ? 1.0f : 0.0f});
      });
      if (!t.times.empty()) anim.timelines.push_back(std::move(t));
    });
    Members(map, "transform", [&](const std::string& cname, json_object* keys) {
      SkTimeline t;
      t.type = SkTimelineType::TransformConstraint, t.stride = 4;
      t.target = FindConstraint(data.transformConstraints, cname);
      if (t.target < 0)
        Fail("animation \"" + name + "\" keys transform constraint \"" + cname + "\" that does not exist");
      Keys(keys, t, "transform", [&](json_object* key) {
        t.values.insert(t.values.end(), {Float(key, "rotateMix", 1), Float(key, "translateMix", 1),
                                         Float(key, "scaleMix", 1), Float(key, "shearMix", 1)});
      });
      if (!t.times.empty()) anim.timelines.push_back(std::move(t));
    });
    // Named so that it can serve both spellings of the section, "paths" and "path"; if a file has
    // both, both are read.
    const auto paths = [&](const std::string& cname, json_object* timelines) {
      const int32_t index = FindConstraint(data.pathConstraints, cname);
      if (index < 0) Fail("animation \"" + name + "\" keys path constraint \"" + cname + "\" that does not exist");
      if (!json_object_is_type(timelines, json_type_object)) Fail("animation \"" + name + "\" is damaged");
      json_object_object_foreach(timelines, kind, keys) {
        SkTimeline t;
        t.target = index;
        const std::string k(kind);
        if (k == "position" || k == "spacing") {
          t.type = k == "position" ? SkTimelineType::PathPosition : SkTimelineType::PathSpacing;
          // The member that holds the value has the same name as the timeline: a "position" key
          // looks like {"time": 1, "position": 0.5}.
          Keys(keys, t, kind, [&](json_object* key) { t.values.push_back(Float(key, kind, 0)); });
        } else if (k == "mix") {
          t.type = SkTimelineType::PathMix, t.stride = 2;
          Keys(keys, t, "mix", [&](json_object* key) {
            t.values.insert(t.values.end(), {Float(key, "rotateMix", 1), Float(key, "translateMix", 1)});
          });
        } else {
          Fail("animation \"" + name + "\" has a path timeline of unknown kind \"" + k + "\"");
        }
        if (!t.times.empty()) anim.timelines.push_back(std::move(t));
      }
    };
    Members(map, "paths", paths);
    Members(map, "path", paths);
    Members(map, "deform", [&](const std::string& skinName, json_object* slots) {
      const SkSkin* skin = data.FindSkin(skinName);
      if (!skin) Fail("animation \"" + name + "\" deforms skin \"" + skinName + "\" that does not exist");
      if (!json_object_is_type(slots, json_type_object)) Fail("animation \"" + name + "\" is damaged");
      json_object_object_foreach(slots, slotName, attachments) {
        const int32_t slot = data.FindSlot(slotName);
        if (slot < 0 || !json_object_is_type(attachments, json_type_object))
          Fail("animation \"" + name + "\" deforms slot \"" + std::string(slotName) + "\" that does not exist");
        json_object_object_foreach(attachments, attachmentName, keys) {
          const SkAttachment* a = skin->Get(slot, attachmentName);
          // Attachments without posed vertices have nothing to shift. A linked mesh passes because
          // ResolveLinked has run before the animations are read and given it its parent's length.
          if (!a || a->worldVerticesLength == 0)
            Fail("animation \"" + name + "\" deforms attachment \"" + std::string(attachmentName) + "\" that it lacks");
          SkTimeline t;
          t.type = SkTimelineType::Deform, t.target = slot, t.attachment = a;
          Keys(keys, t, "deform", [&](json_object* key) {
            SkDeformKey d;
            d.values = Floats(key, "vertices");
            d.offset = Int(key, "offset", 0);
            // A key may list just the part that changes, starting at `offset`. With 4 vertices the
            // length is 8, so offset 6 takes two values and a third would be refused. The sign is
            // tested first, because a negative offset cast to size_t would become huge.
            if (d.offset < 0 || size_t(d.offset) + d.values.size() > size_t(a->worldVerticesLength))
              Fail("animation \"" + name + "\" deforms past the vertices of \"" + a->name + "\"");
            Make(d.values.size());
            t.deforms.push_back(std::move(d));
          });
          if (!t.times.empty()) anim.timelines.push_back(std::move(t));
        }
      }
    });
    json_object* order = Get(map, "drawOrder");
    // The other spelling is looked up just when the first is absent, so the two are never
    // combined.
    if (!order) order = Get(map, "draworder");
    if (order) {
      SkTimeline t;
      t.type = SkTimelineType::DrawOrder;
      Keys(order, t, "drawOrder", [&](json_object* key) {
        json_object* offsets = Array(key, "offsets");
        // Stays empty for a key without "offsets", which then moves no slot.
        std::vector<SkDrawOrderMove> moves;
        if (offsets) {
          // Slots named with an offset move (each to a place of its own);
          // the others keep their order in the places left, which then
          // always fit them.
          const size_t count = data.slots.size();
          const size_t n = json_object_array_length(offsets);
          Make(n);
          moves.reserve(n);
          // The slot count is fixed by the time animations are read, so this allocates once and
          // the same marks serve the later keys.
          if (taken.size() != count) taken.assign(count, 0);
          for (size_t i = 0; i < n; ++i) {
            json_object* o = json_object_array_get_idx(offsets, i);
            const int32_t slot = data.FindSlot(String(o, "slot", ""));
            if (slot < 0) Fail("animation \"" + name + "\" orders a slot that does not exist");
            // Requiring rising slot indices also rules out naming the same slot twice.
            if (!moves.empty() && slot <= moves.back().slot)
              Fail("animation \"" + name + "\" orders slots out of order");
            // Added in 64 bits, since a slot index plus a large offset could overflow 32. Slot 2
            // with offset 3 goes to place 5.
            const int64_t to = int64_t(slot) + Int(o, "offset", 0);
            if (to < 0 || to >= int64_t(count) || taken[size_t(to)])
              Fail("animation \"" + name + "\" moves a slot out of the draw order");
            taken[size_t(to)] = 1;
            moves.push_back({slot, int32_t(to)});
          }
          // Clears just the marks this key has set. The next key needs them all at zero, and
          // clearing the whole list would cost one step a slot for each key, however few slots it
          // moves.
          for (const SkDrawOrderMove& m : moves) taken[size_t(m.to)] = 0;
        }
        t.drawOrders.push_back(std::move(moves));
      });
      if (!t.times.empty()) anim.timelines.push_back(std::move(t));
    }
    if (json_object* events = Array(map, "events")) {
      SkTimeline t;
      t.type = SkTimelineType::Event;
      Keys(events, t, "events", [&](json_object* key) {
        const std::string eventName = String(key, "name", "");
        const SkEventData* e = data.FindEvent(eventName);
        if (!e) Fail("animation \"" + name + "\" fires event \"" + eventName + "\" that does not exist");
        SkFiredEvent f;
        // Points to the event held by data.events, so a fired event is valid just as long as the
        // skeleton data.
        f.data = e;
        f.time = t.times.back();
        // Numbers the key leaves out are filled in from the event's own defaults.
        f.intValue = Int(key, "int", e->intValue);
        f.floatValue = Float(key, "float", e->floatValue);
        json_object* s = Get(key, "string");
        // Unlike the numbers, the event's default text is not copied in: `hasString` is false
        // then, and the reader of the key has to fall back to `data`.
        f.hasString = s && json_object_is_type(s, json_type_string);
        if (f.hasString) f.stringValue = json_object_get_string(s);
        t.events.push_back(std::move(f));
      });
      if (!t.times.empty()) anim.timelines.push_back(std::move(t));
    }
    // The times of a timeline rise, so its last one is its latest, and the longest timeline sets
    // the duration.
    for (const SkTimeline& t : anim.timelines)
      if (!t.times.empty()) anim.duration = std::fmax(anim.duration, t.times.back());
    data.animations.push_back(std::move(anim));
  }

  // Runs the sections in the order they depend on each other: bones, slots, constraints, events,
  // skins, linked meshes, animations. Moving a step ahead of what it refers to would make valid
  // names look unknown.
  void Read(json_object* root) {
    if (!json_object_is_type(root, json_type_object)) Fail("the skeleton is not a JSON object");
    // May be absent: Float takes a null object and returns the default, so width and height are
    // then 0.
    json_object* skeleton = Get(root, "skeleton");
    data.width = Float(skeleton, "width", 0);
    data.height = Float(skeleton, "height", 0);
    if (json_object* bones = Array(root, "bones")) {
      for (size_t i = 0; i < json_object_array_length(bones); ++i) {
        json_object* b = json_object_array_get_idx(bones, i);
        SkBoneData bone;
        bone.name = String(b, "name", "");
        if (bone.name.empty()) Fail("a bone without a name");
        const std::string parent = String(b, "parent", "");
        if (!parent.empty()) {
          // Searches just the bones added so far, so a parent's index is always smaller than its
          // child's, and one pass in list order meets parents first.
          bone.parent = data.FindBone(parent);
          if (bone.parent < 0) Fail("bone \"" + bone.name + "\" has parent \"" + parent + "\" that does not come before it");
        } else if (i != 0) {
          // Together with the parent check this leaves exactly one root, at index 0.
          Fail("bone \"" + bone.name + "\" has no parent but is not the first bone");
        }
        bone.length = Float(b, "length", 0);
        bone.x = Float(b, "x", 0), bone.y = Float(b, "y", 0);
        bone.rotation = Float(b, "rotation", 0);
        bone.scaleX = Float(b, "scaleX", 1), bone.scaleY = Float(b, "scaleY", 1);
        bone.shearX = Float(b, "shearX", 0), bone.shearY = Float(b, "shearY", 0);
        bone.mode = Mode(String(b, "transform", ""));
        data.bones.push_back(std::move(bone));
      }
    }
    // Must stand before ReadConstraints, which divides by the number of bones.
    if (data.bones.empty()) Fail("a skeleton without bones");
    if (json_object* slots = Array(root, "slots")) {
      for (size_t i = 0; i < json_object_array_length(slots); ++i) {
        json_object* s = json_object_array_get_idx(slots, i);
        SkSlotData slot;
        slot.name = String(s, "name", "");
        const std::string bone = String(s, "bone", "");
        slot.bone = data.FindBone(bone);
        if (slot.bone < 0) Fail("slot \"" + slot.name + "\" is on bone \"" + bone + "\" that does not exist");
        slot.colour = Colour(s, "color", SkColour{});
        const std::string dark = String(s, "dark", "");
        // The presence of the member turns the second colour on, so a slot with a black dark
        // colour still differs from one with none.
        if (!dark.empty()) slot.hasDark = true, slot.dark = Colour(s, "dark", SkColour{0, 0, 0, 1}, false);
        slot.attachment = String(s, "attachment", "");
        slot.blend = Blend(String(s, "blend", ""));
        data.slots.push_back(std::move(slot));
      }
    }
    ReadConstraints(root);
    Members(root, "events", [&](const std::string& name, json_object* e) {
      auto event = std::make_unique<SkEventData>();
      event->name = name;
      event->intValue = Int(e, "int", 0);
      event->floatValue = Float(e, "float", 0);
      event->stringValue = String(e, "string", "");
      data.events.push_back(std::move(event));
    });
    // Fetched with Get and not Array, because an object here is the other valid form and not a
    // fault.
    json_object* skins = Get(root, "skins");
    if (skins && json_object_is_type(skins, json_type_array)) {
      // The later list form: {name, attachments}.
      for (size_t i = 0; i < json_object_array_length(skins); ++i) {
        json_object* s = json_object_array_get_idx(skins, i);
        ReadSkin(String(s, "name", ""), Get(s, "attachments"));
      }
    } else {
      Members(root, "skins", [&](const std::string& name, json_object* s) { ReadSkin(name, s); });
    }
    // Comes after the last skin, since parents may be in any of them, and before the animations,
    // whose deform keys check the vertex length that linked meshes receive here.
    ResolveLinked();
    // A slot's setup attachment must be one its skins can give.
    for (size_t i = 0; i < data.slots.size(); ++i) {
      const std::string& name = data.slots[i].attachment;
      if (name.empty()) continue;
      bool found = false;
      // Any skin will do, not just the default one, so a slot may start with an attachment that
      // shows up once a certain skin is worn.
      for (const auto& skin : data.skins) found = found || skin->Get(int32_t(i), name);
      if (!found) Fail("slot \"" + data.slots[i].name + "\" starts with attachment \"" + name + "\" that no skin has");
    }
    Members(root, "animations", [&](const std::string& name, json_object* a) { ReadAnimation(name, a); });
  }
};

}  // namespace

// Maps the share of time passed between two keys to the share of the value change. Stepped gives
// 0, which holds the first key's value until the next key is reached.
float SkCurve::Apply(float p) const {
  if (kind == Stepped) return 0;
  if (kind == Linear) return p;
  // The cubic through (0,0), (cx1,cy1), (cx2,cy2), (1,1): find the
  // parameter whose x is p by halving, then its y.
  float lo = 0, hi = 1, t = p;
  // Each round halves the interval, so 24 rounds leave about 0.00000006, near the limit of a
  // float. The search works because x rises with t while cx1 and cx2 lie in 0..1. With both at
  // 0.5, cy1 = 0, cy2 = 1 and p = 0.5, t settles at 0.5 and the result is 0.375 + 0.125 = 0.5.
  for (int i = 0; i < 24; ++i) {
    t = (lo + hi) * 0.5f;
    const float u = 1 - t;
    const float x = 3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t * t * t;
    (x < p ? lo : hi) = t;
  }
  const float u = 1 - t;
  return 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t * t * t;
}

// Returns -1 when the time lies before the first key or there are no keys, so callers must test
// for that before indexing.
int32_t SkTimeline::KeyAt(float time) const {
  // The last key whose time is at or before the time.
  size_t lo = 0, hi = times.size();
  // Keys before `lo` are at or before the time, keys from `hi` on are after it. For times 0, 1, 1,
  // 2 and time 1, mid 2 moves lo to 3, mid 3 moves hi to 3, and the result is 2, the later of the
  // equal keys.
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (times[mid] <= time) lo = mid + 1;
    else hi = mid;
  }
  return int32_t(lo) - 1;
}

// Looks in this skin alone and returns null if it has no such entry; falling back to another skin
// is up to the caller. The attachment stays owned by the skeleton data.
SkAttachment* SkSkin::Get(int32_t slot, const std::string& name) const {
  const auto it = entries.find({slot, name});
  return it == entries.end() ? nullptr : it->second;
}

// Goes through the list from the start, so the first of equal names wins, and returns -1 for none.
// The reader also calls it while the list is growing, and then it finds just the bones read so
// far.
int32_t SkSkeletonData::FindBone(const std::string& name) const {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return int32_t(i);
  return -1;
}

int32_t SkSkeletonData::FindSlot(const std::string& name) const {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].name == name) return int32_t(i);
  return -1;
}

// The pointer is borrowed and stays valid while the data lives, as each skin has an allocation of
// its own.
SkSkin* SkSkeletonData::FindSkin(const std::string& name) const {
  for (const auto& s : skins)
    if (s->name == name) return s.get();
  return nullptr;
}

// Points into the vector itself, so adding or removing animations would leave the pointer
// dangling.
const SkAnimation* SkSkeletonData::FindAnimation(const std::string& name) const {
  for (const SkAnimation& a : animations)
    if (a.name == name) return &a;
  return nullptr;
}

// Events are allocated one by one, so timelines can keep this pointer while more events are added.
const SkEventData* SkSkeletonData::FindEvent(const std::string& name) const {
  for (const auto& e : events)
    if (e->name == name) return e.get();
  return nullptr;
}

// Works out the four corners and texture coordinates of a region attachment. Call it again after
// changing its position, scale, rotation, size or region. With a null region the page and texture
// coordinates stay as they were, and the attachment's own size is used.
void SkRegion_UpdateOffset(SkAttachment* a, const SkAtlasRegion* r) {
  if (r) {
    a->page = r->page;
    // Corners bottom-left, top-left, top-right, bottom-right; a region
    // turned on its page reads its coordinates a quarter round.
    if (r->rotate) {
      const float uv[8] = {r->u2, r->v2, r->u, r->v2, r->u, r->v, r->u2, r->v};
      std::memcpy(a->regionUVs, uv, sizeof uv);
    } else {
      const float uv[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
      std::memcpy(a->regionUVs, uv, sizeof uv);
    }
  }
  // The original size is the picture before its whitespace was stripped. If the atlas gives none,
  // the attachment's own size stands in, which makes the factor below the plain scale.
  const float ow = r && r->originalWidth > 0 ? float(r->originalWidth) : a->width;
  const float oh = r && r->originalHeight > 0 ? float(r->originalHeight) : a->height;
  const float pw = r ? float(r->width) : a->width, ph = r ? float(r->height) : a->height;
  // Whitespace stripped by the packer moves the quad by its offsets (from
  // the bottom-left corner of the original image).
  const float offX = r ? float(r->offsetX) : 0, offY = r ? float(r->offsetY) : 0;
  // Units per pixel of the original picture. A width of 100 over an original 50 gives sx = 2 at
  // scale 1; with 40 packed pixels at offset 5 the quad runs from -50 + 10 = -40 to -40 + 80 = 40.
  // A size of 0 gives 0 instead of a division by zero.
  const float sx = ow != 0 ? a->width / ow * a->scaleX : 0, sy = oh != 0 ? a->height / oh * a->scaleY : 0;
  const float left = -a->width / 2 * a->scaleX + offX * sx, bottom = -a->height / 2 * a->scaleY + offY * sy;
  const float right = left + pw * sx, top = bottom + ph * sy;
  const float rad = a->rotation * 3.14159265f / 180.0f, c = std::cos(rad), s = std::sin(rad);
  const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
  // Turns each corner about the attachment's own centre and moves it afterwards, so x and y are
  // not affected by the rotation.
  for (int i = 0; i < 4; ++i) {
    const float x = corners[2 * i], y = corners[2 * i + 1];
    a->offset[2 * i] = x * c - y * s + a->x;
    a->offset[2 * i + 1] = x * s + y * c + a->y;
  }
}

// Parses the text, runs the reader and returns the finished data, or null with the reason in
// `error` if one was passed. On success `error` is left as it was. The result keeps no pointer to
// the atlas object in the code here, but takes page and coordinates from it.
std::unique_ptr<SkSkeletonData> SkSkeletonData_ReadJson(const char* text, size_t length, const SkAtlas& atlas,
                                                        std::string* error) {
  // json-c takes the length as an int, so a longer text has to be refused before the cast below.
  if (length > size_t(INT32_MAX)) {
    if (error) *error = "skeleton text too long";
    return nullptr;
  }
  json_tokener* tok = json_tokener_new();
  json_object* root = json_tokener_parse_ex(tok, text, int(length));
  // Read while the tokener still exists, as the next line frees it. A text that breaks off early
  // counts as a failure too: the state is then "continue" and not "success".
  const json_tokener_error err = json_tokener_get_error(tok);
  json_tokener_free(tok);
  if (!root || err != json_tokener_success) {
    if (error) *error = std::string("skeleton text is not JSON: ") + json_tokener_error_desc(err);
    if (root) json_object_put(root);
    return nullptr;
  }
  auto data = std::make_unique<SkSkeletonData>();
  // The reader writes straight into *data; its lists start empty and its budget at zero, so each
  // call has the full budget.
  Reader reader{atlas, *data, {}, {}};
  try {
    reader.Read(root);
  } catch (const ReadError& e) {
    if (error) *error = e.what();
    // Drops the half-filled data, so a caller gets either a complete skeleton or null.
    data.reset();
  }
  // Reached on success and on a ReadError alike. It may be released here because the reader has
  // copied the names and numbers it keeps.
  json_object_put(root);
  return data;
}
