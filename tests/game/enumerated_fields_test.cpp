// Every field of a game file that takes one of a set of values, in files
// laid out word by word: a value outside its set is refused with one message
// naming the chunk and the field; a field whose every value has a meaning
// loads (the sanitizers watch what the runner then does with it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "game/code_chunks.h"
#include "loader_fixture.h"
#include "value/gc.h"
#include "value/code_variable.h"
#include "value/object_base.h"
#include "value/rvalue.h"
#include "world/object_lists.h"
#include "world/path.h"

namespace {

// A FORM file written word by word: a header of version 17 in layer mode
// (44 words, no rooms in the order, 60 frames a second), then the chunks a
// case lays.
struct HandFile {
  std::vector<uint8_t> b;

  HandFile() {
    Tag("FORM");
    W(0);
    const size_t header = Open("GEN8");
    std::vector<uint32_t> words(44, 0);
    words[0] = 17u << 8;  // debug-off byte 0, version 17
    words[11] = 2;        // runtime generation: layer mode
    float speed = 60.0f;
    std::memcpy(&words[43], &speed, 4);  // (word 32, the room order's count, is 0)
    for (uint32_t w : words) W(w);
    Close(header);
  }
  uint32_t At() const { return static_cast<uint32_t>(b.size()); }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void W(uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  void I(int32_t v) { W(static_cast<uint32_t>(v)); }
  void F(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    W(v);
  }
  void Put(uint32_t pos, uint32_t v) { std::memcpy(&b[pos], &v, 4); }
  // Tag and a size to fill in; answers where the size lies.
  size_t Open(const char* tag) {
    Tag(tag);
    W(0);
    return b.size() - 4;
  }
  void Close(size_t sizeAt) {
    while (b.size() % 4) b.push_back(0);
    Put(static_cast<uint32_t>(sizeAt), static_cast<uint32_t>(b.size() - sizeAt - 4));
    Put(4, static_cast<uint32_t>(b.size() - 8));
  }
  // A list of one record that follows it: a count of 1 and the record's
  // offset (after a word the reader skips, in the chunks that have one).
  void OneRecord(bool skippedWord = false) {
    if (skippedWord) W(0);
    I(1);
    W(At() + 4);
  }
  // A text in a chunk no reader reads; answers its file offset.
  uint32_t Text(const char* text) {
    const size_t chunk = Open("DAFL");
    const uint32_t at = At();
    b.insert(b.end(), text, text + std::strlen(text) + 1);
    Close(chunk);
    return at;
  }
};

// VARI: counts (one global, one instance, no locals), then the record of a
// global variable with index 0 and no places in the code.
void LayVariable(HandFile& f, int32_t instanceType, const char* variable) {
  const uint32_t name = f.Text(variable);
  const size_t chunk = f.Open("VARI");
  f.I(1), f.I(1), f.I(0);
  f.W(name), f.I(instanceType), f.I(0), f.I(0), f.W(0);
  f.Close(chunk);
}

void LayGlobal(HandFile& f, int32_t instanceType) { LayVariable(f, instanceType, "g"); }

// OBJT: one object with the physics block of version 9 and later and the
// event lists of `types` event types, all empty but the last, which holds
// one entry whose action names no code.
void LayObject(HandFile& f, int32_t shape, int32_t types, int32_t subtype) {
  const uint32_t name = f.Text("o");
  const size_t chunk = f.Open("OBJT");
  f.OneRecord();
  f.W(name), f.I(-1), f.I(1), f.I(0), f.I(0), f.I(0), f.I(-1), f.I(-1);
  f.I(0), f.I(0), f.I(shape), f.F(0.5f), f.F(0.1f), f.I(0), f.F(0.1f), f.F(0.1f), f.I(0);  // ... vertex count 0
  f.F(0.2f), f.I(1), f.I(0);                                                              // friction, awake, kinematic
  f.I(types);
  const uint32_t lists = f.At();
  for (int32_t t = 0; t < types; ++t) f.W(0);
  if (types > 0) {
    f.Put(lists + 4 * static_cast<uint32_t>(types - 1), f.At());
    f.I(1);
    f.W(f.At() + 4);
    f.I(subtype), f.I(1), f.W(f.At() + 4);          // entry: subtype, actions, first action
    for (int k = 0; k < 8; ++k) f.I(0);             // action record up to its code index
    f.I(-1);
  }
  f.Close(chunk);
}

void LayObjectShape(HandFile& f, int32_t shape) { LayObject(f, shape, 1, 0); }
void LayObjectEventType(HandFile& f, int32_t type) { LayObject(f, 0, type + 1, 0); }
void LayCollisionSubtype(HandFile& f, int32_t subtype) { LayObject(f, 0, 5, subtype); }
void LayOtherSubtype(HandFile& f, int32_t subtype) { LayObject(f, 0, 8, subtype); }

// SPRT: one sprite of the extended layout (count word -1, record version 1,
// layer mode's speed and speed type), no frames and no masks.
void LaySprite(HandFile& f, int32_t kind, int32_t bboxMode, int32_t collision, int32_t version = 1,
               int32_t speedType = 0) {
  const uint32_t name = f.Text("s");
  const size_t chunk = f.Open("SPRT");
  f.OneRecord();
  f.W(name), f.I(16), f.I(16), f.I(0), f.I(15), f.I(15), f.I(0), f.I(1), f.I(0), f.I(1);
  f.I(bboxMode), f.I(collision), f.I(0), f.I(0), f.I(-1);
  f.I(version), f.I(kind), f.F(30.0f), f.I(speedType);
  for (int k = 0; k < 8; ++k) f.I(0);  // (version 2 on: no sequence); bitmap: no frames, no masks; skeletal: its block
  f.Close(chunk);
}

void LaySpriteKind(HandFile& f, int32_t kind) { LaySprite(f, kind, 0, 0); }
void LaySpriteBoxMode(HandFile& f, int32_t mode) { LaySprite(f, 0, mode, 0); }
void LaySpriteCollision(HandFile& f, int32_t kind) { LaySprite(f, 0, 0, kind); }
void LaySpriteVersion(HandFile& f, int32_t version) { LaySprite(f, 0, 0, 0, version); }
void LaySpriteSpeedType(HandFile& f, int32_t speedType) { LaySprite(f, 0, 0, 0, 1, speedType); }

// ROOM: one room of record version 2 with empty background, view, instance
// and tile lists and one layer of the given type; a background layer's
// element has the given speed type.
void LayRoom(HandFile& f, int32_t layerType, int32_t speedType) {
  const uint32_t name = f.Text("r");
  const size_t chunk = f.Open("ROOM");
  f.OneRecord();
  const uint32_t record = f.At();
  f.W(name), f.W(0), f.I(64), f.I(64), f.I(30), f.I(0), f.I(0), f.I(0), f.I(-1);
  f.W(2u << 16);  // flags 0, record version 2
  for (int k = 0; k < 4; ++k) f.W(0);                    // list offsets, below
  f.I(0), f.I(0), f.I(0), f.I(0), f.I(0);                // physics world, words not read
  f.F(0), f.F(10), f.F(0.1f), f.W(0);                    // gravity, pixels to metres, layer list
  const uint32_t empty = f.At();
  f.I(0);
  for (uint32_t k = 0; k < 4; ++k) f.Put(record + 40 + 4 * k, empty);
  f.Put(record + 88, f.At());
  f.OneRecord();
  f.W(0), f.I(1), f.I(layerType), f.I(0), f.F(0), f.F(0), f.F(0), f.F(0), f.I(1);
  // background: visible, foreground, sprite, tiled, stretched, colour, image, speed, speed type
  f.I(1), f.I(0), f.I(-1), f.I(0), f.I(0), f.I(0), f.W(0xFFFFFFFF), f.F(0), f.F(1), f.I(speedType);
  f.Close(chunk);
}

void LayRoomLayerType(HandFile& f, int32_t type) { LayRoom(f, type, 0); }
void LayRoomBackgroundSpeedType(HandFile& f, int32_t speedType) { LayRoom(f, 1, speedType); }

// SEQN: one sequence with no keyframes, tracks or event functions.
void LaySequence(HandFile& f, int32_t loopMode, int32_t speedType) {
  const size_t chunk = f.Open("SEQN");
  f.OneRecord(true);
  f.W(0), f.I(loopMode), f.F(1), f.I(speedType), f.F(60), f.I(0), f.I(0), f.F(1);
  f.I(0), f.I(0), f.I(0), f.I(0);
  f.Close(chunk);
}

void LaySequenceLoopMode(HandFile& f, int32_t mode) { LaySequence(f, mode, 0); }
void LaySequenceSpeedType(HandFile& f, int32_t type) { LaySequence(f, 0, type); }

// ACRV: one curve of one channel through two points.
void LayCurve(HandFile& f, int32_t type, int32_t iterations) {
  const size_t chunk = f.Open("ACRV");
  f.OneRecord(true);
  f.W(0), f.W(0), f.I(1);
  f.W(0), f.I(type), f.I(iterations), f.I(2);
  f.F(0), f.F(0), f.W(0), f.F(1), f.F(10), f.W(0);
  f.Close(chunk);
}

void LayCurveType(HandFile& f, int32_t type) { LayCurve(f, type, 16); }
void LayCurveIterations(HandFile& f, int32_t iterations) { LayCurve(f, 1, iterations); }

// PATH: one path of two points.
void LayPath(HandFile& f, int32_t kind, int32_t precision) {
  const size_t chunk = f.Open("PATH");
  f.OneRecord();
  f.W(0), f.I(kind), f.I(0), f.I(precision), f.I(2);
  f.F(0), f.F(0), f.F(100), f.F(32), f.F(16), f.F(100);
  f.Close(chunk);
}

void LayPathKind(HandFile& f, int32_t kind) { LayPath(f, kind, 4); }
void LayPathPrecision(HandFile& f, int32_t precision) { LayPath(f, 0, precision); }

// What the runner does with a value loaded: the place where a value it
// cannot cope with would fail.
void BuildEventLists() { Object_BuildEventLists(); }
void WalkPath() {
  float x, y, speed;
  for (float t : {0.0f, 0.5f, 1.0f}) Path_Find(0)->GetPosition(t, &x, &y, &speed);
}
void EvaluateCurve() {
  for (float t : {0.0f, 0.25f, 1.0f}) CAnimCurveManager::GetCurve(0)->channels[0]->Evaluate(t);
}

struct FieldCase {
  const char* chunk;
  const char* field;  // as the refusal names it
  void (*lay)(HandFile&, int32_t);
  std::vector<int32_t> allowed, refused;
  void (*use)() = nullptr;  // after an allowed value loads
};

const FieldCase kFields[] = {
    // Any instance type registers (the others answer the index without
    // naming it): none is refused.
    {"VARI", "instance type", LayGlobal, {-1, -5, -6, -7, -16, -2, -3, -9, 0, 3, 100001}, {}},
    {"OBJT", "physics shape", LayObjectShape, {0, 1, 2}, {-1, 3, 0x7FFFFFFF}},
    {"OBJT", "event type", LayObjectEventType, {0, 4, 14}, {15, 40}},
    // A collision's subtype is an object index (none named: no event); other
    // subtypes past their lists' ranges are never listed.
    {"OBJT", "collision subtype", LayCollisionSubtype, {-1, 0, 1, 100000}, {}, BuildEventLists},
    {"OBJT", "other subtype", LayOtherSubtype, {-1, 0, 128, 129, 100000}, {}, BuildEventLists},
    {"SPRT", "kind", LaySpriteKind, {0, 2}, {-1, 3, 100}},
    {"SPRT", "bounding-box mode", LaySpriteBoxMode, {0, 1, 2}, {-1, 3}},
    // Any record version (from 2 on a sequence offset follows); the speed
    // type is kept as stored.
    {"SPRT", "record version", LaySpriteVersion, {0, 1, 2, 3, -1}, {}},
    {"SPRT", "speed type", LaySpriteSpeedType, {0, 1, 2, -1}, {}},
    // 1 precise, 2 rotated box, any other value neither.
    {"SPRT", "collision kind", LaySpriteCollision, {0, 1, 2, 3, -1}, {}},
    // Any type but 1 to 4 gives a layer without elements (the laid data are
    // those of a background).
    {"ROOM", "layer type", LayRoomLayerType, {1, 0, 5, -1, 100}, {}},
    {"ROOM", "speed type", LayRoomBackgroundSpeedType, {0, 1}, {-1, 2}},
    {"SEQN", "loop mode", LaySequenceLoopMode, {0, 1, 2}, {-1, 3}},
    {"SEQN", "playback speed type", LaySequenceSpeedType, {0, 1, 2, -1}, {}},
    // 0 linear, any other type a spline; any iteration count (bounded when
    // the points are built).
    {"ACRV", "channel type", LayCurveType, {0, 1, 2, -1}, {}, EvaluateCurve},
    {"ACRV", "iterations", LayCurveIterations, {16, 0, -1, 0x7FFFFFFF}, {}, EvaluateCurve},
    // 1 smooth, anything else straight; the precision is taken as stored.
    {"PATH", "kind", LayPathKind, {0, 1, 2, -1}, {}, WalkPath},
    {"PATH", "precision", LayPathPrecision, {0, 8, 9, -1, 0x7FFFFFFF}, {}, WalkPath},
};

class EnumeratedFieldTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    g_Variables.names = Code_DefaultLinkNames();
  }
  bool LoadLaid(const FieldCase& c, int32_t value) {
    HandFile f;
    c.lay(f, value);
    error.text.clear();
    bool ok = Load(f.b);
    return ok;
  }
};

TEST_F(EnumeratedFieldTest, AValueOutsideItsSetIsRefusedNamingChunkAndField) {
  for (const FieldCase& c : kFields) {
    for (int32_t value : c.allowed) {
      SCOPED_TRACE(std::string(c.chunk) + " " + c.field + " " + std::to_string(value));
      EXPECT_TRUE(LoadLaid(c, value)) << error.text;
      EXPECT_FALSE(g_GameData.damaged) << error.text;
      if (c.use && !g_GameData.damaged) c.use();
      GameData_Free();
      GC_ReleaseGlobalObject();
    }
    for (int32_t value : c.refused) {
      SCOPED_TRACE(std::string(c.chunk) + " " + c.field + " " + std::to_string(value));
      EXPECT_FALSE(LoadLaid(c, value));
      EXPECT_TRUE(g_GameData.damaged);
      const std::string expected = std::string("The game file is damaged: chunk ") + c.chunk + ": ";
      EXPECT_EQ(error.text.rfind(expected, 0), 0u) << error.text;
      EXPECT_NE(error.text.find(std::string(c.field) + " " + std::to_string(value)), std::string::npos)
          << error.text;
      GameData_Free();
      GC_ReleaseGlobalObject();
    }
  }
}

// A global variable's record with any instance type: code that writes the
// variable writes the id the record answers, which a name given an id at
// run time may share (as may a global that has the name the runner gives
// its own property); the collector's roots stay whatever is written there.
TEST_F(EnumeratedFieldTest, AGlobalOfAnyInstanceTypeLeavesTheCollectorsRootsAlone) {
  struct Global {
    const char* name;
    int32_t type;
  };
  for (const Global& g : {Global{"g", -5}, Global{"g", -2}, Global{"g", -7}, Global{"g", 0}, Global{"g", 3},
                          Global{"ObjectContainer", -5}}) {
    SCOPED_TRACE(std::string(g.name) + " " + std::to_string(g.type));
    HandFile f;
    LayVariable(f, g.type, g.name);
    ASSERT_TRUE(Load(f.b)) << error.text;
    KXObjectBase* kept = KXObjectBase::Alloc(1, KIND_UNSET, OBJKIND_OBJECT, false);
    GCRoots_Add(kept);
    kept->AddInt("mark", 7, 0);
    // global.NAME = 0, as the compiled code would write it
    RValue* slot = g_GC.globalObject->FindOrAllocSlot(Code_Variable_Register(g.name, g.type, 0));
    ASSERT_NE(slot, nullptr);
    RValue_Free(slot);
    *slot = RValue_Real(0);
    GC_CollectAll();
    GC_CollectAll();
    RValue* mark = kept->FindSlotByName("mark");  // read after the collections: freed, the sanitizer says so
    ASSERT_NE(mark, nullptr);
    GCRoots_Remove(kept);
    GameData_Free();
    GC_ReleaseGlobalObject();
  }
}

}  // namespace
