// Skeleton data of our own skeleton runtime: the text atlas (pages and
// regions) and the JSON skeleton (bones, slots, IK, transform and path
// constraints, skins with their region, mesh, bounding-box, clipping and
// path attachments, events and animations with their timelines), read
// whole and checked. Every index the files give is
// bounded while reading: a damaged file is refused with an error text and
// nothing of it is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SkColour {
  float r = 1, g = 1, b = 1, a = 1;
};

// ---- atlas ----
struct SkAtlasPage {
  std::string name;
  int32_t width = 0, height = 0;
  int32_t texture = -1;  // texture id, -1 none
};

struct SkAtlasRegion {
  std::string name;
  int32_t page = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;  // packed size (before rotation)
  int32_t originalWidth = 0, originalHeight = 0;
  int32_t offsetX = 0, offsetY = 0;
  bool rotate = false;
  float u = 0, v = 0, u2 = 0, v2 = 0;
};

struct SkAtlas {
  std::vector<SkAtlasPage> pages;
  std::vector<SkAtlasRegion> regions;
  const SkAtlasRegion* FindRegion(const std::string& name) const;
};

// Reads a text atlas. Region texture coordinates need the page sizes: a page
// without "size:" takes its size later from its texture (SkAtlas_SetPageSize).
bool SkAtlas_Read(const char* text, size_t length, SkAtlas* out, std::string* error);
// Sets a page's size and recomputes the texture coordinates of its regions.
void SkAtlas_SetPageSize(SkAtlas* atlas, int32_t page, int32_t width, int32_t height);

// ---- skeleton ----
enum class SkTransformMode { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };
enum class SkAttachmentType { Region, Mesh, BoundingBox, Clipping, Path, Point };

struct SkBoneData {
  std::string name;
  int32_t parent = -1;
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  SkTransformMode mode = SkTransformMode::Normal;
};

struct SkSlotData {
  std::string name;
  int32_t bone = 0;
  SkColour colour;
  bool hasDark = false;
  SkColour dark{0, 0, 0, 1};
  std::string attachment;  // setup attachment, "" none
  int32_t blend = 0;       // 0 normal, 1 additive, 2 multiply, 3 screen
};

struct SkAttachment {
  SkAttachmentType type = SkAttachmentType::Region;
  std::string name, path;
  SkColour colour;
  // Region: placement in the bone's space, its quad (offsets of the four
  // corners) and texture coordinates, corners in the order bottom-left,
  // top-left, top-right, bottom-right.
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 32, height = 32;
  float offset[8] = {};
  float regionUVs[8] = {};
  int32_t page = -1;  // atlas page of a region or mesh, -1 none
  int32_t texture = -1;  // texture id of a sprite-made attachment (no atlas page)
  // Vertex attachments (mesh, bounding box, clipping, path, point): the
  // vertices, plain (x, y per vertex) or weighted (bones holds, per vertex,
  // its bone count and that many bone indices; vertices holds x, y, weight
  // per bone entry). worldVerticesLength = 2 x the vertex count.
  std::vector<int32_t> bones;
  std::vector<float> vertices;
  int32_t worldVerticesLength = 0;
  // Mesh: texture coordinates (2 per vertex) on the page and triangle indices.
  std::vector<float> uvs;
  std::vector<int32_t> triangles;
  int32_t endSlot = -1;  // clipping: the last slot it clips
  // Path: the vertices run in-handle, point, out-handle per point; lengths
  // holds the length of the path up to the end of each curve.
  bool closed = false, constantSpeed = true;
  std::vector<float> lengths;
};

// ---- constraints ----
// Each constraint has an order: bones and constraints are updated in one
// pass sorted by it (see SkConstraints_BuildUpdateCache).
struct SkIkConstraintData {
  std::string name;
  int32_t order = 0;
  std::vector<int32_t> bones;  // one bone, or a parent and its child
  int32_t target = 0;          // bone
  int32_t bendDirection = 1;   // 1 or -1
  bool compress = false, stretch = false, uniform = false;
  float mix = 1, softness = 0;
};

struct SkTransformConstraintData {
  std::string name;
  int32_t order = 0;
  std::vector<int32_t> bones;
  int32_t target = 0;  // bone
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
  bool relative = false, local = false;
};

enum class SkPositionMode { Fixed, Percent };
enum class SkSpacingMode { Length, Fixed, Percent, Proportional };
enum class SkRotateMode { Tangent, Chain, ChainScale };

struct SkPathConstraintData {
  std::string name;
  int32_t order = 0;
  std::vector<int32_t> bones;
  int32_t target = 0;  // slot whose path attachment the bones follow
  SkPositionMode positionMode = SkPositionMode::Percent;
  SkSpacingMode spacingMode = SkSpacingMode::Length;
  SkRotateMode rotateMode = SkRotateMode::Tangent;
  float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct SkSkin {
  std::string name;
  // (slot index, attachment name) -> attachment (owned by the data)
  std::map<std::pair<int32_t, std::string>, SkAttachment*> entries;
  SkAttachment* Get(int32_t slot, const std::string& name) const;
};

struct SkEventData {
  std::string name;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

// Easing of the span from one key to the next.
struct SkCurve {
  enum Kind : uint8_t { Linear, Stepped, Bezier } kind = Linear;
  float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
  float Apply(float percent) const;
};

enum class SkTimelineType {
  Rotate, Translate, Scale, Shear, Attachment, Colour, TwoColour, Deform, DrawOrder, Event,
  IkConstraint,         // mix, softness, bend direction, compress, stretch
  TransformConstraint,  // rotate, translate, scale and shear mixes
  PathPosition, PathSpacing,
  PathMix,  // rotate and translate mixes
};

struct SkFiredEvent {
  const SkEventData* data = nullptr;
  float time = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
  bool hasString = false;
};

// A deform key holds only the vertex values the file gives: `values` from
// `offset` on. Elsewhere the key is the setup vertex of an unweighted mesh,
// or no offset at all for a weighted one.
struct SkDeformKey {
  int32_t offset = 0;
  std::vector<float> values;
  float At(const SkAttachment& mesh, size_t i) const {
    const float setup = mesh.bones.empty() ? mesh.vertices[i] : 0.0f;
    const size_t at = i - size_t(offset);
    return i >= size_t(offset) && at < values.size() ? setup + values[at] : setup;
  }
};

// A draw-order key holds only the slots it moves (ascending by slot), each
// with the place it takes; the others keep their order in the places left.
// No moves: the setup order.
struct SkDrawOrderMove {
  int32_t slot, to;
};

struct SkTimeline {
  SkTimelineType type = SkTimelineType::Rotate;
  int32_t target = 0;  // bone, slot or constraint index
  int32_t stride = 1;  // values per key
  std::vector<float> times;
  std::vector<float> values;  // stride values per key
  std::vector<SkCurve> curves;  // one per key (the span after it)
  std::vector<std::string> names;  // attachment keys ("" clears; nulls are flagged in hasName)
  std::vector<uint8_t> hasName;
  std::vector<std::vector<SkDrawOrderMove>> drawOrders;  // per key
  std::vector<SkFiredEvent> events;
  const SkAttachment* attachment = nullptr;  // deform: the mesh it deforms
  std::vector<SkDeformKey> deforms;          // deform: per key
  // The index of the last key at or before the time, -1 before the first.
  int32_t KeyAt(float time) const;
};

struct SkAnimation {
  std::string name;
  float duration = 0;
  std::vector<SkTimeline> timelines;
};

struct SkSkeletonData {
  std::vector<SkBoneData> bones;
  std::vector<SkSlotData> slots;
  std::vector<std::unique_ptr<SkSkin>> skins;
  SkSkin* defaultSkin = nullptr;
  std::vector<std::unique_ptr<SkEventData>> events;
  std::vector<SkAnimation> animations;
  std::vector<std::unique_ptr<SkAttachment>> attachments;  // owned
  std::vector<SkIkConstraintData> ikConstraints;
  std::vector<SkTransformConstraintData> transformConstraints;
  std::vector<SkPathConstraintData> pathConstraints;
  float width = 0, height = 0;

  int32_t FindBone(const std::string& name) const;
  int32_t FindSlot(const std::string& name) const;
  SkSkin* FindSkin(const std::string& name) const;
  const SkAnimation* FindAnimation(const std::string& name) const;
  const SkEventData* FindEvent(const std::string& name) const;
};

// Reads a JSON skeleton against the atlas. Null with the error text when
// the text is not a skeleton this runtime can hold.
std::unique_ptr<SkSkeletonData> SkSkeletonData_ReadJson(const char* text, size_t length, const SkAtlas& atlas,
                                                        std::string* error);

// Places a region attachment's corner offsets (from its size, scale,
// rotation, position and the region's packing) and texture coordinates.
void SkRegion_UpdateOffset(SkAttachment* a, const SkAtlasRegion* region);
