// Every field of a game file that takes one of a set of values, in files
// laid out word by word: a value outside its set is refused with one message
// naming the chunk and the field; a field whose every value has a meaning
// loads (the sanitizers watch what the runner then does with it). The
// numbers a file keeps as given (ids, counters, sizes, speeds) are laid at
// the ends of 32 bits and run through the built-ins that compute with them:
// ids that run on, sizes multiplied, speeds made integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "anim/anim_curve.h"
#include "audio/alc_device.h"
#include "audio/audio_group.h"
#include "base/command_line.h"
#include "game/run_frame.h"
#include "game/run_game.h"
#include "gfx/graphics_display.h"
#include "host/gamepads.h"
#include "host/message_box.h"
#include "shell/command_line_parser.h"
#include "shell/startup.h"
#include "support/test_paths.h"
#include "value/arg_readers.h"
#include "vm/code_function.h"
#include "vm/dll_calls.h"
#include "vm/extension.h"
#include "vm/vm_error.h"
#include "world/run_state.h"
#include "game/code_chunks.h"
#include "loader_fixture.h"
#include "value/gc.h"
#include "value/code_variable.h"
#include "value/object_base.h"
#include "value/rvalue.h"
#include "world/object_lists.h"
#include "world/path.h"
#include "world/room.h"

namespace {

namespace fs = std::filesystem;

// A FORM file written word by word: a header of version 17 in layer mode
// (45 words: a window of 64 x 48, room 0 alone in the room order, 60 frames
// a second), then the chunks a case lays.
struct HandFile {
  static constexpr uint32_t kHeaderBody = 16;  // file offset of the header's word 0
  std::vector<uint8_t> b;
  bool hasRoom = false;  // a ROOM chunk is laid (else a run lays the scene)

  HandFile() {
    Tag("FORM");
    W(0);
    const size_t header = Open("GEN8");
    std::vector<uint32_t> words(45, 0);
    words[0] = 17u << 8;  // debug-off byte 0, version 17
    words[11] = 2;        // runtime generation: layer mode
    words[15] = 64, words[16] = 48;
    words[32] = 1;  // the room order: room 0
    float speed = 60.0f;
    std::memcpy(&words[44], &speed, 4);
    for (uint32_t w : words) W(w);
    Close(header);
  }
  void Header(size_t word, uint32_t v) { Put(kHeaderBody + 4 * static_cast<uint32_t>(word), v); }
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

// The running game: the file of an allowed value written to a folder and
// started by the runner's own start-up, headless, in this process; frames,
// the case's calls, frames again, the game's end and the runner's shutdown.
// The sanitizers watch all of it.
// An argument of a built-in: a number or a text.
struct Arg {
  double number = 0;
  const char* text = nullptr;
  Arg(double d) : number(d) {}
  Arg(int i) : number(i) {}
  Arg(const char* t) : text(t) {}
};

// A built-in called as a script calls it; its script error is caught (a
// game would report it).
double Call(const char* name, std::vector<Arg> arguments = {}) {
  int id = -1;
  BuiltinFunctionHandler handler = nullptr;
  if (!Code_Function_Find(name, &id)) {
    ADD_FAILURE() << name << " is not registered";
    return 0;
  }
  Code_Function_Get(id, nullptr, &handler, nullptr);
  std::vector<RValue> args;
  for (const Arg& a : arguments) {
    args.push_back(RValue_Real(a.number));
    if (a.text) args.back().SetString(a.text);
  }
  RValue result = RValue_Real(0);
  const char* saved = g_ArgReaders.currentBuiltinName;
  g_ArgReaders.currentBuiltinName = name;
  try {
    handler(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  } catch (const KXQVLException&) {
  }
  g_ArgReaders.currentBuiltinName = saved;
  const double value = (result.kind & KIND_MASK) == KIND_REAL ? result.val : 0;
  RValue_Free(&result);
  for (RValue& v : args) RValue_Free(&v);
  return value;
}

void Frames(int count) {
  g_FrameLoop.pacingEnabled = false;
  for (int k = 0; k < count && Run_GameRunning(); ++k) {
    try {
      Run_FrameRaising();
    } catch (const KXQVLException&) {
    }
  }
}

// Nothing but the frames: the value is used where the game draws and steps.
void RunFrames() {}

// Runs the file at `path`; false when the game did not start.
bool RunGame(const std::string& path, void (*play)()) {
  const RunnerCommandLine savedCommandLine = Runner_CommandLine();
  RunnerCommandLine& cmd = Runner_CommandLine();
  cmd.commandLine = "runner -headless -noerrors -game " + path;
  RunnerParseCommandLine(cmd.commandLine.c_str());
  HostMessageBox_SetHeadless(true);
  RunnerInit();
  RunnerStart();
  const bool started = Run_GameRunning();
  if (started) {
    Frames(3);
    play();
    Frames(2);
  }
  Run_SetGameRunning(false);
  Run_EndGame();
  RunnerFinish();
  RunnerShutdown();
  Runner_CommandLine() = savedCommandLine;
  HostMessageBox_SetHeadless(false);
  Graphics_SetDeviceFactory(nullptr);
  g_ALCDevices.host = nullptr;
  return started;
}

// GEN8: the header's bytes and words over the standard header. A version
// keeps its room order where its layout puts it.
void LayDebugOffByte(HandFile& f, int32_t v) { f.b[HandFile::kHeaderBody] = static_cast<uint8_t>(v); }
void LayVersion(HandFile& f, int32_t v) {
  f.b[HandFile::kHeaderBody + 1] = static_cast<uint8_t>(v);
  const size_t count = v <= 7 ? 9 : v <= 9 ? 25 : v == 10 ? 26 : v == 11 ? 28 : v == 12 ? 30 : v == 13 ? 31 : 32;
  f.Header(32, 0);
  f.Header(count, 1);
  f.Header(count + 1, 0);
}
// The older header tags: 1 GEN7, 2 GENL.
void LayHeaderTag(HandFile& f, int32_t v) { std::memcpy(&f.b[8], v == 1 ? "GEN7" : "GENL", 4); }
void LayRuntimeGeneration(HandFile& f, int32_t v) { f.Header(11, static_cast<uint32_t>(v)); }
void LayHeaderFlags(HandFile& f, int32_t v) { f.Header(17, static_cast<uint32_t>(v)); }
void LayOptionMask(HandFile& f, int32_t v) {
  f.Header(28, static_cast<uint32_t>(v));
  f.Header(29, v < 0 ? 0xFFFFFFFFu : 0u);
}
// The room order's one entry: an index of a room or of none.
void LayRoomOrderEntry(HandFile& f, int32_t v) { f.Header(33, static_cast<uint32_t>(v)); }
void WalkRoomOrder() {
  for (const char* name : {"room_goto_next", "room_goto_previous", "room_next", "room_previous"}) {
    Call(name, {0});
    Frames(1);
  }
}
void LayGameSpeed(HandFile& f, int32_t v) {
  const float speed = static_cast<float>(v);
  uint32_t bits;
  std::memcpy(&bits, &speed, 4);
  f.Header(44, bits);
}
void LayWindowWidth(HandFile& f, int32_t v) { f.Header(15, static_cast<uint32_t>(v)); }
void LayWindowHeight(HandFile& f, int32_t v) { f.Header(16, static_cast<uint32_t>(v)); }

// The numbers a file keeps as it gives them, at the ends of 32 bits: 0, -1,
// 2^31 - 1 and 2^31 (-2^31 as a word).
#define EDGES 0, -1, INT32_MAX, INT32_MIN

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

// A case's lay from a record of the fields of a chunk's entry: the defaults
// with one field set to the value.
template <typename Spec, auto Member, void (*LaySpec)(HandFile&, const Spec&)>
void LayWith(HandFile& f, int32_t value) {
  Spec spec;
  spec.*Member = static_cast<std::remove_reference_t<decltype(spec.*Member)>>(value);
  LaySpec(f, spec);
}

// TPAG and TXTR: one entry of 2 x 2 pixels on page `page`, and one page, a
// raw block of 2 x 2 pixels; answers the entry's file offset.
struct PageSpec {
  int32_t page = 0, flags = 0, mipLevels = 0, pixelFormat = 0;
  int32_t source = 0, sourceSize = 2, target = 0, targetSize = 2, boundingSize = 2;  // both sides of each
};
uint32_t LayPage(HandFile& f, const PageSpec& p) {
  const size_t entries = f.Open("TPAG");
  f.OneRecord();
  const uint32_t entry = f.At();
  for (int32_t v : {p.source, p.source, p.sourceSize, p.sourceSize, p.target, p.target, p.targetSize, p.targetSize,
                    p.boundingSize, p.boundingSize, p.page})
    f.b.push_back(uint8_t(v)), f.b.push_back(uint8_t(uint32_t(v) >> 8));
  f.Close(entries);
  const size_t pages = f.Open("TXTR");
  f.OneRecord();
  f.I(p.flags), f.I(p.mipLevels), f.W(f.At() + 4);
  f.Tag("RAW "), f.I(2), f.I(2), f.I(p.pixelFormat);
  for (int k = 0; k < 4; ++k) f.W(0xFF336699);
  f.Close(pages);
  return entry;
}

// The vector data of a sprite of kind 1: shape 0 a bitmap shape of id 7 (of
// `bitmapType` with its bytes below version 8, else on page `pageIndex`),
// shape 1 of `shapeType` (1: one style group of one fill of `fillType`, one
// line and one subshape of one fill and one line triangle); one frame
// placing shape `instanceShape` with `clipDepth`.
struct VectorSpec {
  int32_t version = 8, bitmapType = 6, shapeType = 1, fillType = 1, gradientKind = 0, pageIndex = 0;
  int32_t bitmapKind = 0, bitmapId = 7, fillIndex = 0, lineIndex = 0, triangleIndex = 0, instanceShape = 1;
  int32_t clipDepth = 0;
};
void LayVectorData(HandFile& f, const VectorSpec& v) {
  f.W(0x80000000u), f.I(v.version), f.I(2);  // no JPEG tables; two shapes
  auto bitmapShape = [&](int32_t id) {
    f.I(2), f.I(id), f.I(v.bitmapType), f.I(1), f.I(1);
    if (v.version >= 8) {
      f.I(v.pageIndex);
    } else {
      f.I(4), f.I(0), f.I(4), f.W(0xFF00FF00), f.W(0x80FF0000);  // one pixel's bytes; a table of one entry
    }
  };
  bitmapShape(7);
  if (v.shapeType == 2) {
    bitmapShape(1);
  } else {
    f.I(v.shapeType), f.I(1);
    if (v.shapeType == 1) {
      f.I(0), f.I(0), f.I(0), f.I(0), f.I(1);  // four words not drawn; one style group
      f.I(1), f.I(1), f.I(1);                  // one fill, one line, one subshape
      f.I(v.fillType);
      const float identity[6] = {1, 0, 0, 0, 1, 0};
      if (v.fillType == 1) f.W(0xFF336699);
      if (v.fillType == 2) {
        f.I(v.gradientKind);
        if (v.version >= 8) f.I(v.pageIndex);
        for (float m : identity) f.F(m);
        f.I(0), f.I(0), f.I(0), f.I(2), f.I(0), f.W(0xFF0000FF), f.I(255), f.W(0xFFFF0000);
      }
      if (v.fillType == 3) {
        f.I(v.bitmapKind), f.I(v.bitmapId);
        for (float m : identity) f.F(m);
        f.I(0), f.I(0), f.I(0);
      }
      f.W(0xFF000000);  // the line's colour
      f.I(0), f.I(v.fillIndex), f.I(v.lineIndex), f.I(3), f.I(0), f.I(1), f.I(3), f.I(1);
      if (v.version >= 5) f.I(0), f.I(0);
      if (v.version >= 6) f.I(0), f.I(0);
      for (int pass = 0; pass < 2; ++pass) {
        f.F(0), f.F(0), f.F(200), f.F(0), f.F(0), f.F(200);  // points (line points on the second pass)
        if (pass == 0) f.I(v.triangleIndex), f.I(1), f.I(2);
        else f.I(0), f.I(1), f.I(v.triangleIndex);
      }
    }
  }
  f.I(0), f.I(1), f.F(0), f.F(200), f.F(0), f.F(200), f.I(0), f.I(10), f.I(10);  // one frame, no masks
  f.I(1), f.F(0), f.F(200), f.F(0), f.F(200);
  f.I(1), f.I(v.instanceShape), f.I(1), f.I(v.clipDepth);
  for (int k = 0; k < 4; ++k) f.I(256);
  for (int k = 0; k < 4; ++k) f.I(0);
  for (float w : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) f.F(w);
}

// SPRT: sprite 0 of the extended layout (count word -1, record version 1,
// layer mode's speed and speed type): a bitmap sprite of 2 x 2 pixels has
// one frame on a page of its own, a vector sprite that page for its
// gradients and bitmaps and `vector`'s data; a skeletal sprite has a block
// of zero words (a skeleton without atlas pages).
struct SpriteSpec {
  int32_t kind = 0, bboxMode = 0, collision = 0, version = 1, speedType = 0;
  int32_t width = 2, height = 2, left = 0, right = 1, bottom = 1, top = 0, xorigin = 0, yorigin = 0;
  PageSpec page;
  VectorSpec vector;
};
void LaySprite(HandFile& f, const SpriteSpec& s) {
  const uint32_t frame = s.kind != 2 ? LayPage(f, s.page) : 0;
  const uint32_t name = f.Text("s");
  const size_t chunk = f.Open("SPRT");
  f.OneRecord();
  f.W(name), f.I(s.width), f.I(s.height), f.I(s.left), f.I(s.right), f.I(s.bottom), f.I(s.top), f.I(1), f.I(0), f.I(1);
  f.I(s.bboxMode), f.I(s.collision), f.I(s.xorigin), f.I(s.yorigin), f.I(-1);
  f.I(s.version), f.I(s.kind), f.F(30.0f), f.I(s.speedType);
  if (s.version > 1) f.W(0);  // no sequence
  if (s.kind == 0) f.I(1), f.W(frame), f.I(0);  // one frame, no masks
  if (s.kind == 1) f.I(8), f.I(1), f.W(frame), LayVectorData(f, s.vector);
  for (int k = 0; k < 8; ++k) f.I(0);
  f.Close(chunk);
}
void LayVectorSprite(HandFile& f, const VectorSpec& v) {
  SpriteSpec s;
  s.kind = 1;
  s.vector = v;
  LaySprite(f, s);
}
template <auto Member>
constexpr void (*VectorField)(HandFile&, int32_t) = LayWith<VectorSpec, Member, LayVectorSprite>;
// The page entry of sprite 0, whose frame is read back from its page.
void LayPagedSprite(HandFile& f, const PageSpec& p) {
  SpriteSpec s;
  s.page = p;
  LaySprite(f, s);
}
void ReadBackSprite() {
  Call("sprite_set_bbox_mode", {0, 0});
  Call("sprite_collision_mask", {0, 0, 0, 0, 0, 0, 0, 0, 0});
  const double copy = Call("sprite_duplicate", {0});
  Call("sprite_save", {copy, 0, "copy.png"});
  Call("draw_sprite_part", {0, 0, 0, 0, 2, 2, 4, 4});
  Call("draw_sprite_tiled", {0, 0, 4, 4});
}
template <auto Member>
constexpr void (*SpriteField)(HandFile&, int32_t) = LayWith<SpriteSpec, Member, LaySprite>;
template <auto Member>
constexpr void (*PageField)(HandFile&, int32_t) = LayWith<PageSpec, Member, LayPagedSprite>;

// ROOM: room 0, 64 x 48, with two instances of object 0 and, from record
// version 2 on, four layers: one of `layerType` laid with the data of a
// background of sprite 0, the instances, the assets (a sprite element of
// sprite 0 and a sequence element of sequence 0) and a tile map of 2 x 2
// cells over tile set 0; from version 3 on, sequence 0 in its sequence
// list. What a case does not lay (object, sprite, tile set, sequence) is an
// index of nothing, which a run must bear as well.
struct Scene {
  int32_t version = 3;
  uint32_t flags = 0;  // the flags half-word
  int32_t speed = 30, physics = 0;
  float pixelsToMetres = 0.1f;
  int32_t object = 0;  // of the placed instances
  int32_t creationCode = -1, instanceCode = -1;
  int32_t layerType = 1, backgroundSpeedType = 0, spriteSpeedType = 0, sequenceSpeedType = 0;
  uint32_t tileWord = 1;
  int32_t width = 64, height = 48;
  int32_t layerId = 1;        // of the first layer (the others 2 to 4)
  int32_t instanceId = 100001;  // of the first placed instance (the second 100002)
  // When laid: one legacy background, one view following an object, one
  // legacy tile of the room and one of the asset layer, each naming the
  // index `legacyIndex`, which the background layer's sprite and the
  // sprite and sequence elements name too.
  bool legacy = false;
  int32_t legacyIndex = -1;
};

void LayScene(HandFile& f, const Scene& s) {
  const uint32_t name = f.Text("r");
  const size_t chunk = f.Open("ROOM");
  f.hasRoom = true;
  f.OneRecord();
  const uint32_t record = f.At();
  f.W(name), f.W(0), f.I(s.width), f.I(s.height), f.I(s.speed), f.I(0), f.I(0), f.I(1), f.I(s.creationCode);
  f.W((s.flags & 0xFFFF) | static_cast<uint32_t>(static_cast<uint16_t>(s.version)) << 16);
  for (int k = 0; k < 4; ++k) f.W(0);                    // list offsets, below
  f.I(s.physics), f.I(0), f.I(0), f.I(0), f.I(0);         // physics world, words not read
  f.F(0), f.F(10), f.F(s.pixelsToMetres), f.W(0), f.W(0);  // gravity, pixels to metres, layers, sequences
  const uint32_t empty = f.At();
  f.I(0);
  for (uint32_t k : {0u, 1u, 3u}) f.Put(record + 40 + 4 * k, empty);  // backgrounds, views, tiles
  if (s.legacy) {
    const int32_t v = s.legacyIndex;
    f.Put(record + 40, f.At());  // visible, foreground, index, x, y, tiled both ways, speeds, stretched
    f.I(1), f.W(f.At() + 4), f.I(1), f.I(0), f.I(v), f.I(0), f.I(0), f.I(1), f.I(1), f.I(1), f.I(1), f.I(1);
    f.Put(record + 44, f.At());  // visible, view, port, border, speeds, object followed
    f.I(1), f.W(f.At() + 4), f.I(1), f.I(0), f.I(0), f.I(64), f.I(48), f.I(0), f.I(0), f.I(64), f.I(48);
    f.I(32), f.I(32), f.I(-1), f.I(-1), f.I(v);
    f.Put(record + 52, f.At());  // x, y, index, source, depth, id, scales, colour
    f.I(1), f.W(f.At() + 4), f.I(8), f.I(8), f.I(v), f.I(0), f.I(0), f.I(2), f.I(2), f.I(0), f.I(10000001);
    f.F(1), f.F(1), f.W(0xFFFFFFFF);
  }
  f.Put(record + 48, f.At());
  f.I(2), f.W(f.At() + 8), f.W(f.At() + 4 + 48);
  const int32_t placedIds[2] = {s.instanceId, 100002};
  for (int32_t i = 0; i < 2; ++i) {
    f.I(16 + 8 * i), f.I(16), f.I(s.object), f.I(placedIds[i]), f.I(s.instanceCode), f.F(1), f.F(1), f.F(1), f.I(0);
    f.W(0xFFFFFFFF), f.F(0), f.I(s.instanceCode);
  }
  f.Put(record + 92, f.At());
  f.I(1), f.I(0);
  f.Put(record + 88, f.At());
  f.I(4);
  const uint32_t layers = f.At();
  for (int k = 0; k < 4; ++k) f.W(0);
  auto layer = [&](int32_t k, int32_t type) {
    f.Put(layers + 4 * static_cast<uint32_t>(k), f.At());
    f.W(0), f.I(k == 0 ? s.layerId : k + 1), f.I(type), f.I(10 * k), f.F(0), f.F(0), f.F(0), f.F(0), f.I(1);
  };
  // background: visible, foreground, sprite, tiled, stretched, colour, image, speed, speed type
  const int32_t asset = s.legacy ? s.legacyIndex : 0;
  layer(0, s.layerType);
  f.I(1), f.I(0), f.I(asset), f.I(1), f.I(0), f.I(0), f.W(0xFFFFFFFF), f.F(0), f.F(1), f.I(s.backgroundSpeedType);
  layer(1, 2);
  f.I(2), f.I(placedIds[0]), f.I(placedIds[1]);
  layer(2, 3);
  const uint32_t assetLists = f.At();
  f.W(0), f.W(0), f.W(0);  // legacy tiles (none unless laid), sprites, sequences
  // sprite and sequence: name, index, x, y, scales, colour, speed, speed type, image or head, angle
  uint32_t list = assetLists + 4;
  for (int32_t speedType : {s.spriteSpeedType, s.sequenceSpeedType}) {
    f.Put(list, f.At()), list += 4;
    f.I(1), f.W(f.At() + 4);
    f.W(0), f.I(asset), f.I(32), f.I(24), f.F(1), f.F(1), f.W(0xFFFFFFFF), f.F(1), f.I(speedType), f.F(0), f.F(0);
  }
  if (s.legacy) {  // x, y, index, source, depth, id, scales, colour
    f.Put(assetLists, f.At());
    f.I(1), f.W(f.At() + 4), f.I(8), f.I(8), f.I(asset), f.I(0), f.I(0), f.I(2), f.I(2), f.I(0), f.I(10000002);
    f.F(1), f.F(1), f.W(0xFFFFFFFF);
  }
  layer(3, 4);
  f.I(0), f.I(2), f.I(2);
  for (int k = 0; k < 4; ++k) f.W(s.tileWord);
  f.Close(chunk);
}

template <auto Member>
constexpr void (*RoomField)(HandFile&, int32_t) = LayWith<Scene, Member, LayScene>;
// A room of views (enabled) whose legacy background, followed object,
// legacy tiles, background sprite and elements are of that index.
void LayLegacyIndex(HandFile& f, int32_t v) {
  Scene room;
  room.flags = 1;
  room.legacy = true;
  room.legacyIndex = v;
  LayScene(f, room);
}

// OBJT: object 0 with the physics block of version 9 and later (its
// vertices on a circle) and the event lists of `types` event types, all
// empty but the last, which holds one entry whose action names no code. A
// physics object is laid with the scene in a physics room; an object with a
// sprite, with sprite 0. The action names code `code`.
struct ObjectSpec {
  int32_t shape = 0, types = 1, subtype = 0, sprite = -1, mask = -1, parent = -1, depth = 0;
  int32_t physics = 0, group = 0, vertices = 0, code = -1;
  float pixelsToMetres = 0.1f;  // of the physics room
  bool laySprite = true;        // the sprite is laid here (else by the case)
};
void LayObject(HandFile& f, const ObjectSpec& o) {
  if (o.sprite != -1 && o.laySprite) LaySprite(f, SpriteSpec{});
  if (o.physics) {
    Scene room;
    room.physics = 1;
    room.pixelsToMetres = o.pixelsToMetres;
    LayScene(f, room);
  }
  const uint32_t name = f.Text("o");
  const size_t chunk = f.Open("OBJT");
  f.OneRecord();
  f.W(name), f.I(o.sprite), f.I(1), f.I(0), f.I(o.depth), f.I(0), f.I(o.parent), f.I(o.mask);
  f.I(o.physics), f.I(0), f.I(o.shape), f.F(0.5f), f.F(0.1f), f.I(o.group), f.F(0.1f), f.F(0.1f), f.I(o.vertices);
  f.F(0.2f), f.I(1), f.I(0);  // friction, awake, kinematic
  for (int32_t k = 0; k < o.vertices; ++k) {
    const double a = 6.2831853 * k / o.vertices;
    f.F(static_cast<float>(8 * std::cos(a))), f.F(static_cast<float>(8 * std::sin(a)));
  }
  f.I(o.types);
  const uint32_t lists = f.At();
  for (int32_t t = 0; t < o.types; ++t) f.W(0);
  if (o.types > 0) {
    f.Put(lists + 4 * static_cast<uint32_t>(o.types - 1), f.At());
    f.I(1);
    f.W(f.At() + 4);
    f.I(o.subtype), f.I(1), f.W(f.At() + 4);  // entry: subtype, actions, first action
    for (int k = 0; k < 8; ++k) f.I(0);       // action record up to its code index
    f.I(o.code);
  }
  f.Close(chunk);
}
template <auto Member>
constexpr void (*ObjectField)(HandFile&, int32_t) = LayWith<ObjectSpec, Member, LayObject>;

void LayObjectEventType(HandFile& f, int32_t type) { LayObject(f, ObjectSpec{.types = type + 1}); }
void LayCollisionSubtype(HandFile& f, int32_t subtype) { LayObject(f, ObjectSpec{.types = 5, .subtype = subtype}); }
void LayOtherSubtype(HandFile& f, int32_t subtype) { LayObject(f, ObjectSpec{.types = 8, .subtype = subtype}); }
// A physics object of the given shape or number of vertices.
void LayPhysicsShape(HandFile& f, int32_t shape) { LayObject(f, ObjectSpec{.shape = shape, .physics = 1}); }
void LayPhysicsVertices(HandFile& f, int32_t n) { LayObject(f, ObjectSpec{.shape = 1, .physics = 1, .vertices = n}); }
void LayPhysicsGroup(HandFile& f, int32_t group) { LayObject(f, ObjectSpec{.physics = 1, .group = group}); }
void LayPixelsToMetres(HandFile& f, int32_t scale) {
  LayObject(f, ObjectSpec{.physics = 1, .pixelsToMetres = static_cast<float>(scale)});
}
// An object with a sprite (or mask) of that index, whose instances collide
// with each other.
void LayObjectSprite(HandFile& f, int32_t sprite) { LayObject(f, ObjectSpec{.types = 5, .sprite = sprite}); }
void LayObjectMask(HandFile& f, int32_t mask) { LayObject(f, ObjectSpec{.types = 5, .sprite = 0, .mask = mask}); }

// SEQN: sequence 0, 60 frames long, with one track of kind `track` (1
// graphic, 2 audio, 3 real, 7 sequence, 13 sprite frames, 14 instance)
// holding one keyframe of one channel whose index or value is `key`, a tag
// of `tagKind` (none below -1), and an event function of `eventIndex` (none
// below -1) bound to a built-in. The scene's sequence element plays it.
struct SequenceSpec {
  int32_t loopMode = 0, speedType = 0, track = 3, subType = 14, tagKind = -2, interpolation = 1, key = 0;
  int32_t emitter = -1, playbackMode = 0, eventIndex = -2;
};
void LaySequence(HandFile& f, const SequenceSpec& q) {
  const char* typeName = q.track == 1 ? "QVGraphicTrack" : q.track == 2 ? "QVAudioTrack" : q.track == 7 ? "QVSequenceTrack"
                         : q.track == 13 ? "QVSpriteFramesTrack" : q.track == 14 ? "QVInstanceTrack" : "QVRealTrack";
  const uint32_t type = f.Text(typeName), name = f.Text("t"), function = f.Text("show_debug_message");
  const size_t chunk = f.Open("SEQN");
  f.OneRecord(true);
  f.W(0), f.I(q.loopMode), f.F(1), f.I(q.speedType), f.F(60), f.I(0), f.I(0), f.F(1);
  f.I(0), f.I(1);  // no message keyframes; one track
  f.W(type), f.W(name), f.I(q.subType), f.I(0), f.I(0), f.I(q.tagKind >= -1 ? 1 : 0), f.I(0), f.I(0);
  if (q.tagKind >= -1) f.I(q.tagKind);
  if (q.tagKind == 0) f.I(0);  // a link's target track id
  if (q.track == 3) f.I(q.interpolation);
  f.I(1), f.F(0), f.F(30), f.I(0), f.I(0), f.I(1), f.I(0);  // one keyframe at 0 for 30 frames; channel 0
  if (q.track == 3) f.F(static_cast<float>(q.key)), f.I(0), f.I(q.key);  // value, no embedded curve, curve index
  else if (q.track == 2) f.I(q.key), f.I(q.emitter), f.I(q.playbackMode);
  else f.I(q.key);
  f.I(q.eventIndex >= -1 ? 1 : 0);
  if (q.eventIndex >= -1) f.I(q.eventIndex), f.W(function);
  f.I(0);  // no moments
  f.Close(chunk);
}
template <auto Member>
constexpr void (*SequenceField)(HandFile&, int32_t) = LayWith<SequenceSpec, Member, LaySequence>;
// A key of a track of each kind that holds an index.
void LayGraphicKey(HandFile& f, int32_t v) { LaySequence(f, SequenceSpec{.track = 1, .key = v}); }
void LayAudioKey(HandFile& f, int32_t v) { LaySequence(f, SequenceSpec{.track = 2, .key = v}); }
void LayAudioEmitter(HandFile& f, int32_t v) { LaySequence(f, SequenceSpec{.track = 2, .emitter = v}); }
void LayAudioPlaybackMode(HandFile& f, int32_t v) { LaySequence(f, SequenceSpec{.track = 2, .playbackMode = v}); }
void LaySequenceKey(HandFile& f, int32_t v) { LaySequence(f, SequenceSpec{.track = 7, .key = v}); }
void LayFramesKey(HandFile& f, int32_t v) { LaySequence(f, SequenceSpec{.track = 13, .key = v}); }
void LayInstanceKey(HandFile& f, int32_t v) { LaySequence(f, SequenceSpec{.track = 14, .key = v}); }

// BGND: tile set 0 of four tiles of 1 x 1 pixel (frames of two) on a page
// of its own, with the scene whose tile map over it holds `tileWord`.
struct TileSetSpec {
  int32_t version = 2, columns = 2, frameLength = 100000, frame = 1;
  int32_t tileWidth = 1, tileHeight = 1, borderX = 0, borderY = 0;
  uint32_t tileWord = 1;
};
void LayTileSet(HandFile& f, const TileSetSpec& t) {
  const uint32_t image = LayPage(f, PageSpec{});
  const uint32_t name = f.Text("b");
  const size_t chunk = f.Open("BGND");
  f.OneRecord();
  f.W(name), f.I(1), f.I(0), f.I(1), f.W(image), f.I(t.version);
  f.I(t.tileWidth), f.I(t.tileHeight), f.I(t.borderX), f.I(t.borderY), f.I(t.columns), f.I(2), f.I(4), f.I(0);  // size, borders, columns, frames, tiles
  f.I(t.frameLength), f.I(t.frameLength < 0 ? -1 : 0);
  for (int32_t k = 0; k < 8; ++k) f.I(k % 2 ? t.frame : k / 2);
  f.Close(chunk);
  Scene room;
  room.tileWord = t.tileWord;
  LayScene(f, room);
}
template <auto Member>
constexpr void (*TileSetField)(HandFile&, int32_t) = LayWith<TileSetSpec, Member, LayTileSet>;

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

// FONT: font 0 of two glyphs, A and B, on a page of its own; `charset` and
// `antialias` are the bytes above the first character's half-word.
struct FontSpec {
  int32_t size = 12, charset = 0, antialias = 1, first = 32, last = 127;
};
void LayFont(HandFile& f, const FontSpec& t) {
  const uint32_t image = LayPage(f, PageSpec{});
  const uint32_t name = f.Text("f");
  const size_t chunk = f.Open("FONT");
  f.OneRecord();
  f.W(name), f.W(name), f.I(t.size), f.I(0), f.I(0);
  f.W((static_cast<uint32_t>(t.first) & 0xFFFF) | (static_cast<uint32_t>(t.charset) & 0xFF) << 16 |
      static_cast<uint32_t>(t.antialias) << 24);
  f.I(t.last), f.W(image), f.F(1), f.F(1), f.I(0);
  f.I(2), f.W(f.At() + 8), f.W(f.At() + 4 + 16);
  for (uint16_t c : {65, 66}) {  // character, x, y, width, height, shift, offset, no kerning
    for (uint16_t v : {c, uint16_t(0), uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(2), uint16_t(0), uint16_t(0)})
      f.b.push_back(uint8_t(v)), f.b.push_back(uint8_t(v >> 8));
  }
  f.Close(chunk);
}
template <auto Member>
constexpr void (*FontField)(HandFile&, int32_t) = LayWith<FontSpec, Member, LayFont>;
void DrawText() {
  Call("draw_set_font", {0});
  Call("draw_text", {4, 4, "ABC"});
  Call("draw_text_transformed", {4, 4, "AB", 2, 2, 30});
  Call("string_width", {"AB"});
}

// SHDR: shader 0, a pair of texts to compile, three attributes; a version
// field when `version` is not below 0.
struct ShaderSpec {
  int32_t kind = 1, version = -1;
};
void LayShader(HandFile& f, const ShaderSpec& t) {
  const uint32_t name = f.Text("sh");
  const uint32_t vertex = f.Text(
      "attribute vec3 in_Position;\nattribute vec4 in_Colour;\nattribute vec2 in_TextureCoord;\n"
      "varying vec4 v_colour;\nuniform mat4 qv_Matrices[5];\n"
      "void main() { gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0); v_colour = in_Colour; }\n");
  const uint32_t pixel = f.Text("precision mediump float;\nvarying vec4 v_colour;\nuniform vec4 u_tint;\n"
                                "void main() { gl_FragColor = v_colour * u_tint; }\n");
  const uint32_t attributes[3] = {f.Text("in_Position"), f.Text("in_Colour"), f.Text("in_TextureCoord")};
  const size_t chunk = f.Open("SHDR");
  f.OneRecord();
  f.W(name), f.W(static_cast<uint32_t>(t.kind) | (t.version >= 0 ? 0x80000000u : 0u));
  f.W(vertex), f.W(pixel);
  for (int k = 0; k < 6; ++k) f.W(0);  // the other texts, the two compiled blobs
  f.I(3);
  for (uint32_t a : attributes) f.W(a);
  if (t.version >= 0) {
    f.I(t.version);
    for (int k = 0; k < 12; ++k) f.W(0);
  }
  f.Close(chunk);
}
void LayShaderKind(HandFile& f, int32_t kind) { LayShader(f, ShaderSpec{.kind = kind}); }
void LayShaderVersion(HandFile& f, int32_t version) { LayShader(f, ShaderSpec{.version = version}); }
void SetShader() {
  Call("shader_set", {0});
  const double uniform = Call("shader_get_uniform", {0, "u_tint"});
  Call("shader_set_uniform_f", {uniform, 1, 0.5, 0.5, 1});
  Call("shader_set_uniform_matrix", {Call("shader_get_uniform", {0, "qv_Matrices"})});
  Call("draw_rectangle", {0, 0, 10, 10, 0});
  Call("shader_reset");
}

// TGIN: texture group "g" listing a page, a sprite, a skeletal sprite, a
// font and a tile set, over sprite 0 on page 0.
struct GroupSpec {
  int32_t version = 1, page = 0, sprite = 0, skeleton = 0, font = 0, tileSet = 0;
};
void LayGroup(HandFile& f, const GroupSpec& g) {
  LaySprite(f, SpriteSpec{});
  const uint32_t name = f.Text("g");
  const size_t chunk = f.Open("TGIN");
  f.I(g.version);
  f.OneRecord();
  f.W(name);
  const uint32_t lists = f.At();
  for (int k = 0; k < 5; ++k) f.W(0);
  const int32_t entries[5] = {g.page, g.sprite, g.skeleton, g.font, g.tileSet};
  for (uint32_t k = 0; k < 5; ++k) {
    f.Put(lists + 4 * k, f.At());
    f.I(1), f.I(entries[k]);
  }
  f.Close(chunk);
}
template <auto Member>
constexpr void (*GroupField)(HandFile&, int32_t) = LayWith<GroupSpec, Member, LayGroup>;
void UseGroup() {
  for (const char* name : {"texture_prefetch", "texture_flush", "texture_is_ready", "texturegroup_get_textures",
                           "texturegroup_get_sprites", "texturegroup_get_fonts", "texturegroup_get_tilesets"})
    Call(name, {"g"});
}

// EMBI: one embedded image, a page entry of its own under a particle
// shape's name.
void LayEmbeddedImages(HandFile& f, int32_t version) {
  const uint32_t image = LayPage(f, PageSpec{});
  const uint32_t name = f.Text("pt_shape_pixel");
  const size_t chunk = f.Open("EMBI");
  f.I(version), f.I(1), f.W(name), f.W(image);
  f.Close(chunk);
}
void DrawParticles() {
  const double system = Call("part_system_create");
  const double type = Call("part_type_create");
  Call("part_type_shape", {type, 0});
  Call("part_particles_create", {system, 8, 8, type, 4});
  Call("part_system_drawit", {system});
}

// TAGS: tag "t" on the asset of key `type` << 24 (index 0).
struct TagSpec {
  int32_t version = 1, type = 1;
};
void LayTags(HandFile& f, const TagSpec& t) {
  LaySprite(f, SpriteSpec{});
  const uint32_t tag = f.Text("t");
  const size_t chunk = f.Open("TAGS");
  f.I(t.version), f.I(1), f.W(tag), f.I(1), f.W(f.At() + 4);
  f.W(static_cast<uint32_t>(t.type) << 24), f.I(1), f.W(tag);
  f.Close(chunk);
}
template <auto Member>
constexpr void (*TagField)(HandFile&, int32_t) = LayWith<TagSpec, Member, LayTags>;
void FindTagged() {
  Call("tag_get_assets", {"t"});
  Call("tag_get_asset_ids", {"t", -1});
  Call("tag_get_asset_ids", {"t", 1});
  Call("asset_get_tags", {0, 1});
}

// OPTN of the new layout (first word -1) without constants.
struct OptionSpec {
  int32_t version = 2, flags = 0, depth = 0, resolution = 0, frequency = 0;
};
void LayOptions(HandFile& f, const OptionSpec& o) {
  const size_t chunk = f.Open("OPTN");
  f.I(-1), f.I(o.version), f.I(o.flags), f.I(0), f.I(100), f.W(0xFFFFFF), f.I(o.depth), f.I(o.resolution);
  f.I(o.frequency), f.I(0), f.I(0), f.I(0), f.I(0), f.W(0), f.I(0), f.I(0);
  f.Close(chunk);
}
template <auto Member>
constexpr void (*OptionField)(HandFile&, int32_t) = LayWith<OptionSpec, Member, LayOptions>;
constexpr int32_t kChangeDisplayMode = 0x80, kNewAudio = 0x4;
void LayDisplayCode(HandFile& f, int32_t code) {
  LayOptions(f, OptionSpec{.flags = kChangeDisplayMode, .depth = code, .resolution = code, .frequency = code});
}

// SOND and AUDO: sound 0 whose data, a WAV of four samples, is entry 0 of
// the audio; with the new audio system (its option) two audio groups.
struct SoundSpec {
  int32_t newAudio = 1, kind = 101, group = 0, audo = 0;
};
void LaySound(HandFile& f, const SoundSpec& s) {
  LayOptions(f, OptionSpec{.flags = s.newAudio ? kNewAudio : 0});
  const uint32_t name = f.Text("snd"), file = f.Text("snd.ogg"), extension = f.Text(".wav");
  const uint32_t groups[2] = {f.Text("audiogroup_default"), f.Text("music")};
  if (s.newAudio) {
    const size_t chunk = f.Open("AGRP");
    f.I(2), f.W(f.At() + 8), f.W(f.At() + 8);
    for (uint32_t g : groups) f.W(g);
    f.Close(chunk);
  }
  size_t chunk = f.Open("SOND");
  f.OneRecord();
  f.W(name), f.I(s.kind), f.W(extension), f.W(file), f.I(0), f.F(1), f.F(0), f.I(s.group), f.I(s.audo);
  f.Close(chunk);
  chunk = f.Open("AUDO");
  f.OneRecord();
  f.I(52), f.Tag("RIFF"), f.I(44), f.Tag("WAVE"), f.Tag("fmt "), f.I(16), f.W(0x00010001), f.I(8000), f.I(16000);
  f.W(0x00100002), f.Tag("data"), f.I(8), f.W(0x7FFF0000), f.W(0x7FFF8001);
  f.Close(chunk);
}
template <auto Member>
constexpr void (*SoundField)(HandFile&, int32_t) = LayWith<SoundSpec, Member, LaySound>;
void LayLegacySoundKind(HandFile& f, int32_t kind) { LaySound(f, SoundSpec{.newAudio = 0, .kind = kind}); }
void LayLegacyAudoIndex(HandFile& f, int32_t audo) { LaySound(f, SoundSpec{.newAudio = 0, .kind = 0, .audo = audo}); }
void PlaySound() {
  Call("audio_play_sound", {0, 1, 0});
  Call("audio_play_sound", {0, 1, 1});
  Call("audio_group_load", {1});
  Frames(2);
  Call("audio_stop_all");
}
void PlayLegacySound() {
  Call("sound_play", {0});
  Call("sound_loop", {0});
  Call("sound_volume", {0, 0.5});
  Frames(2);
  Call("sound_stop", {0});
}

// EXTN: one package of one file, the test library, with one function
// "ext_no_text" (its "no_text", which takes nothing and answers no text:
// any argument kinds, result kind and convention are harmless to it).
struct ExtensionSpec {
  int32_t kind = 1, id = 0, convention = 12, result = 1, arguments = 1, argumentKind = 2;
};
void LayExtension(HandFile& f, const ExtensionSpec& e) {
  const uint32_t package = f.Text("pkg"), file = f.Text("testext.so"), name = f.Text("ext_no_text"),
                 external = f.Text("no_text");
  const size_t chunk = f.Open("EXTN");
  f.OneRecord();
  f.W(package), f.W(0), f.W(0), f.I(1), f.W(f.At() + 4);
  f.W(file), f.W(0), f.W(0), f.I(e.kind), f.I(1), f.W(f.At() + 4);
  f.W(name), f.I(e.id), f.I(e.convention), f.I(e.result), f.W(external), f.I(e.arguments);
  for (int32_t k = 0; k < e.arguments; ++k) f.I(e.argumentKind);
  f.Close(chunk);
}
template <auto Member>
constexpr void (*ExtensionField)(HandFile&, int32_t) = LayWith<ExtensionSpec, Member, LayExtension>;
void CallExtension() {
  const int id = Extension_FindFunction("ext_no_text");
  const int count = std::max(0, Extension_GetArgCount(id));
  std::vector<RValue> args(static_cast<size_t>(count), RValue_Real(1));
  RValue result = RValue_Real(0);
  (void)Extension_CallFunction(id, count, args.data(), &result);  // (run for the sanitizers: any answer will do)
  RValue_Free(&result);
}

// TMLN: timeline 0 of two moments, at 10 and at the given time, without
// actions.
void LayMomentTime(HandFile& f, int32_t time) {
  const uint32_t name = f.Text("tl");
  const size_t chunk = f.Open("TMLN");
  f.OneRecord();
  f.W(name), f.I(2), f.I(10), f.W(0), f.I(time), f.W(0);
  f.Close(chunk);
}

// CODE: one entry of the newer layout, whose bytecode is one exit, with the
// arguments word `arguments`; then the chunk that names code by index.
void LayCode(HandFile& f, int32_t arguments) {
  const uint32_t name = f.Text("c");
  const size_t chunk = f.Open("CODE");
  f.OneRecord();
  f.W(name), f.I(4), f.W(static_cast<uint32_t>(arguments) << 16), f.I(8), f.I(0);
  f.W(0x9D000000u);
  f.Close(chunk);
}
void LayCodeList(HandFile& f, const char* tag, int32_t index) {
  LayCode(f, 0);
  const size_t chunk = f.Open(tag);
  f.I(1), f.I(index);
  f.Close(chunk);
}
void LayGlobalInitCode(HandFile& f, int32_t index) { LayCodeList(f, "GLOB", index); }
void LayGameEndCode(HandFile& f, int32_t index) { LayCodeList(f, "QVEN", index); }
void LayScriptCode(HandFile& f, int32_t index) {
  LayCode(f, 0);
  const uint32_t name = f.Text("scr");
  const size_t chunk = f.Open("SCPT");
  f.OneRecord();
  f.W(name), f.I(index);
  f.Close(chunk);
}
void LayActionCode(HandFile& f, int32_t index) {
  LayCode(f, 0);
  LayObject(f, ObjectSpec{.code = index});
}
void LayRoomCode(HandFile& f, int32_t index) {
  LayCode(f, 0);
  Scene room;
  room.creationCode = room.instanceCode = index;
  LayScene(f, room);
}
void LayCodeArguments(HandFile& f, int32_t word) {
  LayCode(f, word);
  const size_t chunk = f.Open("GLOB");
  f.I(1), f.I(0);
  f.Close(chunk);
}
void CallScript() { Call("script_execute", {100000}); }

// LANG: `count` languages of `count` keys (the texts are none).
void LayLanguages(HandFile& f, int32_t count) {
  const size_t chunk = f.Open("LANG");
  f.I(0), f.I(count), f.I(count);
  for (int32_t k = 0; k < (count > 0 ? count + count * (count + 2) : 0); ++k) f.W(0);
  f.Close(chunk);
}

// GEN8's id counters, with object 0 and tile set 0 to make instances and
// tiles of at run time: instances, instance definitions and tiles take the
// ids after the header's.
void LayLastInstanceId(HandFile& f, int32_t v) {
  f.Header(3, static_cast<uint32_t>(v));
  LayObject(f, ObjectSpec{});
}
void LayLastTileId(HandFile& f, int32_t v) {
  f.Header(4, static_cast<uint32_t>(v));
  LayTileSet(f, TileSetSpec{});
}
void CreateInstances() {
  for (int k = 0; k < 2; ++k) Call("instance_create_depth", {8, 8, 0, 0});
  Call("room_instance_add", {0, 8, 8, 0});
  Call("instance_find", {0, 0});
  Frames(1);
}
void AddTiles() {
  for (int k = 0; k < 2; ++k) Call("tile_add", {0, 0, 0, 1, 1, 8, 8, 0});
  Call("room_tile_add", {0, 0, 0, 0, 1, 1, 8, 8, 0});
  Call("tile_get_ids");
  Frames(1);
}
// A game speed of the bits given, in a physics room (whose world steps by it).
void LayGameSpeedBits(HandFile& f, int32_t bits) {
  f.Header(44, static_cast<uint32_t>(bits));
  LayObject(f, ObjectSpec{.physics = 1});
}
void ChangeSpeeds() {
  Call("game_get_speed", {0});
  Call("game_get_speed", {1});
  for (double speed : {1e30, 1e-30, 2147483648.0}) {
    Call("game_set_speed", {speed, 0});
    Frames(1);
    Call("game_set_speed", {speed, 1});
    Frames(1);
  }
}
// The room's first layer, of the id given: layers made at run time take the
// ids after it.
void MakeLayers() {
  for (int k = 0; k < 2; ++k) Call("layer_create", {10});
  Call("layer_get_id_at_depth", {10});
  Call("layer_get_all");
  Frames(1);
}
// The room's first placed instance, of the id given, with object 0.
void LayPlacedId(HandFile& f, int32_t id) {
  LayObject(f, ObjectSpec{});
  Scene room;
  room.instanceId = id;
  LayScene(f, room);
}
// A room of views (enabled) of the size given.
template <auto Member>
void LayRoomSize(HandFile& f, int32_t v) {
  Scene room;
  room.flags = 1;
  room.legacy = true;
  room.*Member = v;
  LayScene(f, room);
}
// The scene's tile map (element of layer 4) read and drawn at a few places.
void UseTilemap() {
  const double map = Call("layer_tilemap_get_id", {4});
  for (double at : {0.0, 1.0, -5.0, 1e9}) {
    Call("tilemap_get_at_pixel", {map, at, at});
    Call("tilemap_get_cell_x_at_pixel", {map, at, at});
    Call("tilemap_get_cell_y_at_pixel", {map, at, at});
    Call("tilemap_set_at_pixel", {map, 1, at, at});
  }
  Call("tilemap_get_tile_width", {map});
  Call("tilemap_get_tile_height", {map});
  Call("draw_tilemap", {map, 0, 0});
  Call("draw_tile", {0, 1, 0, 0, 0});
  Call("tileset_get_uvs", {0});
  Frames(1);
}
// Sprite 0 of the geometry given (its box the file's: manual), and object
// 0 of that sprite whose two placed instances collide with each other.
void LaySpriteWithObject(HandFile& f, const SpriteSpec& given) {
  SpriteSpec s = given;
  s.bboxMode = 2;
  LaySprite(f, s);
  LayObject(f, ObjectSpec{.types = 5, .sprite = 0, .laySprite = false});
}
template <auto Member>
constexpr void (*SpriteGeometryField)(HandFile&, int32_t) = LayWith<SpriteSpec, Member, LaySpriteWithObject>;
void UseSprite() {
  Call("draw_sprite", {0, 0, 8, 8});
  Call("draw_sprite_ext", {0, 0, 8, 8, 2, 2, 45, 0xFFFFFF, 1});
  for (const char* name : {"sprite_get_bbox_left", "sprite_get_bbox_right", "sprite_get_bbox_top",
                           "sprite_get_bbox_bottom", "sprite_get_xoffset", "sprite_get_width"})
    Call(name, {0});
  Call("collision_point", {16, 16, 0, 1, 0});
  Call("collision_rectangle", {0, 0, 64, 48, 0, 1, 0});
  Call("instance_position", {16, 16, 0});
  Frames(1);
}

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
  void (*use)() = nullptr;   // after an allowed value loads
  void (*play)() = nullptr;  // in the running game of an allowed value, between its frames
};

// Bits of the header's flags that mean nothing.
constexpr int32_t kReservedHeaderFlags = static_cast<int32_t>(0xFFFE0F84u);

const FieldCase kFields[] = {
    // Every version has a layout; every runtime generation, flag, option
    // mask and debug byte a meaning or none.
    {"GEN8", "debug-off byte", LayDebugOffByte, {1, 255}, {}, nullptr, RunFrames},
    {"GEN8", "version", LayVersion, {0, 7, 8, 11, 12, 14, 15, 255}, {}, nullptr, RunFrames},
    {"GENL", "header tag", LayHeaderTag, {1, 2}, {}, nullptr, RunFrames},
    {"GEN8", "runtime generation", LayRuntimeGeneration, {0, 1, 3, -1}, {}, nullptr, RunFrames},
    {"GEN8", "flags", LayHeaderFlags, {0x8000, kReservedHeaderFlags, -1}, {}, nullptr, RunFrames},
    {"GEN8", "option mask", LayOptionMask, {-1, INT32_MIN}, {}, nullptr, RunFrames},
    // (an entry naming a room the game lacks, -1 among them, ends the game at
    // its start with "Unexisting room number", as RoomOrderGames shows)
    {"GEN8", "room order entry", LayRoomOrderEntry, {0}, {}, nullptr, WalkRoomOrder},
    // Id counters and sizes any number starts: what is made at run time
    // takes the ids after them; windows of any size.
    {"GEN8", "last instance id", LayLastInstanceId, {EDGES}, {}, nullptr, CreateInstances},
    {"GEN8", "last tile id", LayLastTileId, {EDGES}, {}, nullptr, AddTiles},
    {"GEN8", "window width", LayWindowWidth, {EDGES}, {}, nullptr, RunFrames},
    {"GEN8", "window height", LayWindowHeight, {EDGES}, {}, nullptr, RunFrames},
    // Any finite speed (one that is no number is refused by the header's own
    // test), up to a float's largest, in a physics room; changed at run time.
    {"GEN8", "game speed", LayGameSpeed, {0, -1, 1000000, INT32_MAX, INT32_MIN}, {}, nullptr, ChangeSpeeds},
    {"GEN8", "game speed bits", LayGameSpeedBits,
     {0x7149F2CA /* 1e30 */, 0x7F7FFFFF /* the largest float */, static_cast<int32_t>(0xFF7FFFFFu), 0x00000001},
     {}, nullptr, ChangeSpeeds},
    // Any instance type registers (the others answer the index without
    // naming it): none is refused.
    {"VARI", "instance type", LayGlobal, {-1, -5, -6, -7, -16, -2, -3, -9, 0, 3, 100001}, {}},
    {"OBJT", "physics shape", LayPhysicsShape, {0, 1, 2}, {-1, 3, 0x7FFFFFFF}, nullptr, RunFrames},
    // Any number of vertices; a polygon needs three to eight of them.
    {"OBJT", "physics vertices", LayPhysicsVertices, {1, 2, 3, 8, 9, 16}, {}, nullptr, RunFrames},
    {"OBJT", "collision group", LayPhysicsGroup, {-1, 65536}, {}, nullptr, RunFrames},
    // The low 31 bits of a sprite word whose bits 28 to 30 are clear, else
    // the whole word; any index, of a sprite or of none.
    {"OBJT", "sprite", LayObjectSprite, {-1, 0, 5, 0x10000000, INT32_MIN}, {}, nullptr, RunFrames},
    {"OBJT", "mask", LayObjectMask, {0, 5, 0x7FFFFFFF}, {}, nullptr, RunFrames},
    {"OBJT", "depth", ObjectField<&ObjectSpec::depth>, {EDGES}, {}, nullptr, RunFrames},
    // A parent index names an object or none; one that makes an object its
    // own ancestor (0: the object itself) is a cycle, which the tool never
    // writes.
    {"OBJT", "parent index", ObjectField<&ObjectSpec::parent>, {1, 100000}, {0}, nullptr, RunFrames},
    {"OBJT", "event type", LayObjectEventType, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {15, 40}},
    // A collision's subtype is an object index (none named: no event); other
    // subtypes past their lists' ranges are never listed.
    {"OBJT", "collision subtype", LayCollisionSubtype, {-1, 0, 1, 100000}, {}, BuildEventLists},
    {"OBJT", "other subtype", LayOtherSubtype, {-1, 0, 128, 129, 100000}, {}, BuildEventLists},
    {"SPRT", "kind", SpriteField<&SpriteSpec::kind>, {0, 1, 2}, {-1, 3, 100}, nullptr, RunFrames},
    // Any size of 0 or more (a negative one is damage), box and origin:
    // drawn, measured and collided with.
    {"SPRT", "width", SpriteGeometryField<&SpriteSpec::width>, {0, INT32_MAX}, {}, nullptr, UseSprite},
    {"SPRT", "height", SpriteGeometryField<&SpriteSpec::height>, {0, INT32_MAX}, {}, nullptr, UseSprite},
    {"SPRT", "bounding-box left", SpriteGeometryField<&SpriteSpec::left>, {EDGES}, {}, nullptr, UseSprite},
    {"SPRT", "bounding-box right", SpriteGeometryField<&SpriteSpec::right>, {EDGES}, {}, nullptr, UseSprite},
    {"SPRT", "bounding-box top", SpriteGeometryField<&SpriteSpec::top>, {EDGES}, {}, nullptr, UseSprite},
    {"SPRT", "bounding-box bottom", SpriteGeometryField<&SpriteSpec::bottom>, {EDGES}, {}, nullptr, UseSprite},
    {"SPRT", "x origin", SpriteGeometryField<&SpriteSpec::xorigin>, {EDGES}, {}, nullptr, UseSprite},
    {"SPRT", "y origin", SpriteGeometryField<&SpriteSpec::yorigin>, {EDGES}, {}, nullptr, UseSprite},
    {"SPRT", "bounding-box mode", SpriteField<&SpriteSpec::bboxMode>, {1, 2}, {-1, 3}, nullptr, RunFrames},
    // Any record version (from 2 on a sequence offset follows); the speed
    // type is kept as stored.
    {"SPRT", "record version", SpriteField<&SpriteSpec::version>, {0, 2, -1}, {}, nullptr, RunFrames},
    {"SPRT", "speed type", SpriteField<&SpriteSpec::speedType>, {1, 2, -1}, {}, nullptr, RunFrames},
    // 1 precise, 2 rotated box, any other value neither.
    {"SPRT", "collision kind", SpriteField<&SpriteSpec::collision>, {1, 2, -1}, {}, nullptr, RunFrames},
    // A vector sprite's data: any version (fields from 5, 6 and 8 on), shape
    // type (1 vector, 2 bitmap, others empty), fill type (1 solid, 2
    // gradient, 3 bitmap, others empty), gradient kind (0 linear, 1 radial,
    // others no texture), bitmap kind (0 and 2 repeat, others clamp) and type
    // (above 9 no picture); indices of page entries, bitmaps, styles, points
    // and shapes, of one or of none; any clip depth.
    {"SPRT", "vector version", VectorField<&VectorSpec::version>, {4, 5, 6, 7, 9, -1}, {}, nullptr, RunFrames},
    {"SPRT", "vector shape type", VectorField<&VectorSpec::shapeType>, {2, 0, 3}, {}, nullptr, RunFrames},
    {"SPRT", "fill type", VectorField<&VectorSpec::fillType>, {2, 3, 0, 4}, {}, nullptr, RunFrames},
    {"SPRT", "gradient kind", [](HandFile& f, int32_t v) { LayVectorSprite(f, VectorSpec{.fillType = 2, .gradientKind = v}); }, {0, 1, 2, -1}, {}, nullptr, RunFrames},
    {"SPRT", "bitmap kind", [](HandFile& f, int32_t v) { LayVectorSprite(f, VectorSpec{.fillType = 3, .bitmapKind = v}); }, {0, 1, 2, 3}, {}, nullptr, RunFrames},
    {"SPRT", "bitmap type", [](HandFile& f, int32_t v) { LayVectorSprite(f, VectorSpec{.version = 7, .bitmapType = v, .fillType = 3}); }, {0, 3, 5, 6, 9, 10}, {}, nullptr, RunFrames},
    {"SPRT", "page index", [](HandFile& f, int32_t v) { LayVectorSprite(f, VectorSpec{.fillType = 3, .pageIndex = v}); }, {-1, 1, 100}, {}, nullptr, RunFrames},
    {"SPRT", "bitmap id", [](HandFile& f, int32_t v) { LayVectorSprite(f, VectorSpec{.fillType = 3, .bitmapId = v}); }, {1, 5, -1}, {}, nullptr, RunFrames},
    {"SPRT", "fill style index", VectorField<&VectorSpec::fillIndex>, {-1, 1, 100}, {}, nullptr, RunFrames},
    {"SPRT", "line style index", VectorField<&VectorSpec::lineIndex>, {-1, 1, 100}, {}, nullptr, RunFrames},
    {"SPRT", "triangle index", VectorField<&VectorSpec::triangleIndex>, {2, 3, 65535, -1}, {}, nullptr, RunFrames},
    {"SPRT", "instance shape", VectorField<&VectorSpec::instanceShape>, {0, 2, -1}, {}, nullptr, RunFrames},
    {"SPRT", "clip depth", VectorField<&VectorSpec::clipDepth>, {1, 5, -1}, {}, nullptr, RunFrames},
    // A page outside the pages logs "what!!!!" and keeps the file's value:
    // whatever draws through it finds no texture.
    {"TPAG", "page number", PageField<&PageSpec::page>, {1, -1, 32767, -32768}, {}, nullptr, ReadBackSprite},
    // Any place and size on the page (of a picture of 2 x 2 pixels): an
    // entry's rectangles are 16-bit numbers.
    {"TPAG", "source", PageField<&PageSpec::source>, {1, 2, 65535}, {}, nullptr, ReadBackSprite},
    {"TPAG", "source size", PageField<&PageSpec::sourceSize>, {0, 1, 3, 65535}, {}, nullptr, ReadBackSprite},
    {"TPAG", "target", PageField<&PageSpec::target>, {1, 65535}, {}, nullptr, ReadBackSprite},
    {"TPAG", "target size", PageField<&PageSpec::targetSize>, {0, 1, 4, 65535}, {}, nullptr, ReadBackSprite},
    {"TPAG", "bounding size", PageField<&PageSpec::boundingSize>, {0, 1, 65535}, {}, nullptr, ReadBackSprite},
    {"TXTR", "page flags", PageField<&PageSpec::flags>, {1, -1}, {}, nullptr, RunFrames},
    {"TXTR", "mip-map levels", PageField<&PageSpec::mipLevels>, {1, 12, -1}, {}, nullptr, RunFrames},
    {"TXTR", "pixel format", PageField<&PageSpec::pixelFormat>, {1, 2, -1}, {}, nullptr, ReadBackSprite},
    // Any type but 1 to 4 gives a layer without elements (the laid data are
    // those of a background).
    {"ROOM", "layer type", RoomField<&Scene::layerType>, {0, 5, -1}, {}, nullptr, RunFrames},
    // A background's speed type: 1 frames per step, any other frames per second.
    {"ROOM", "speed type", RoomField<&Scene::backgroundSpeedType>, {1, 2, -1}, {}, nullptr, RunFrames},
    // Record versions below 2 carry no layers, below 3 no sequences; the
    // flags' other bits mean nothing.
    {"ROOM", "record version", RoomField<&Scene::version>, {0, 1, 2, 4, -1}, {}, nullptr, RunFrames},
    {"ROOM", "flags", RoomField<&Scene::flags>, {1, 2, 4, 0xFFFF}, {}, nullptr, RunFrames},
    {"ROOM", "speed", RoomField<&Scene::speed>, {EDGES}, {}, nullptr, RunFrames},
    // Any size (of a room with views), any layer id from 0 and any placed
    // instance id from 100000 (below, an id reads as no layer or names an
    // object): layers and instances made at run time take the ids after
    // them.
    {"ROOM", "width", LayRoomSize<&Scene::width>, {EDGES}, {}, nullptr, RunFrames},
    {"ROOM", "height", LayRoomSize<&Scene::height>, {EDGES}, {}, nullptr, RunFrames},
    {"ROOM", "layer id", RoomField<&Scene::layerId>, {0, INT32_MAX}, {-1, INT32_MIN}, nullptr, MakeLayers},
    {"ROOM", "placed instance id", LayPlacedId, {100000, INT32_MAX}, {99999, 0, -1, INT32_MIN}, nullptr,
     CreateInstances},
    // Legacy backgrounds and tiles, a view's followed object, a background
    // layer's sprite and the elements name a resource by index: of one or
    // of none.
    {"ROOM", "resource index", LayLegacyIndex, {-1, 0, 100, INT32_MIN}, {}, nullptr, RunFrames},
    {"ROOM", "physics world", RoomField<&Scene::physics>, {1}, {}, nullptr, RunFrames},
    // Any scale of the physics world (here with a physics object in it).
    {"ROOM", "pixels to metres", LayPixelsToMetres, {0, -1, 1000000}, {}, nullptr, RunFrames},
    {"ROOM", "sprite element speed type", RoomField<&Scene::spriteSpeedType>, {1, 2, -1}, {}, nullptr, RunFrames},
    {"ROOM", "sequence element speed type", RoomField<&Scene::sequenceSpeedType>, {1, 2, -1}, {}, nullptr, RunFrames},
    // 0 once, 1 loop, 2 ping-pong; any other mode holds the head still.
    {"SEQN", "loop mode", SequenceField<&SequenceSpec::loopMode>, {1, 2, 3, -1}, {}, nullptr, RunFrames},
    {"SEQN", "playback speed type", SequenceField<&SequenceSpec::speedType>, {1, 2, -1}, {}, nullptr, RunFrames},
    // 0 link (to a track id), 1 invisible, 2 disable; other kinds make no tag.
    {"SEQN", "tag kind", SequenceField<&SequenceSpec::tagKind>, {0, 1, 2, 3}, {}, nullptr, RunFrames},
    // Non-zero interpolates; any sub type (the parameter the track drives).
    {"SEQN", "interpolation", SequenceField<&SequenceSpec::interpolation>, {0, 2, -1}, {}, nullptr, RunFrames},
    {"SEQN", "sub type", SequenceField<&SequenceSpec::subType>, {0, 31, 32, -1}, {}, nullptr, RunFrames},
    // Keys name sprites, sounds, emitters, sequences (this one too), images,
    // objects and curves by index: of one or of none.
    {"SEQN", "curve index", SequenceField<&SequenceSpec::key>, {-1, 100}, {}, nullptr, RunFrames},
    {"SEQN", "graphic key", LayGraphicKey, {0, 100}, {}, nullptr, RunFrames},
    {"SEQN", "audio key", LayAudioKey, {0, 100}, {}, nullptr, RunFrames},
    {"SEQN", "emitter", LayAudioEmitter, {0, 100}, {}, nullptr, RunFrames},
    {"SEQN", "playback mode", LayAudioPlaybackMode, {1, -1}, {}, nullptr, RunFrames},
    {"SEQN", "sequence key", LaySequenceKey, {-1, 0, 1, 100}, {}, nullptr, RunFrames},
    {"SEQN", "sprite frames key", LayFramesKey, {-1, 100000}, {}, nullptr, RunFrames},
    {"SEQN", "instance key", LayInstanceKey, {0, 100}, {}, nullptr, RunFrames},
    // 0 to 6 name the events a function binds to; -1 and any other binds none.
    {"SEQN", "event index", SequenceField<&SequenceSpec::eventIndex>, {-1, 0, 6, 7}, {}, nullptr, RunFrames},
    // Any version (tile-set data from 2 on), columns, frame length, frame;
    // any tile word (the tile and how it is turned).
    {"BGND", "tile-set version", TileSetField<&TileSetSpec::version>, {0, 1, 3, -1}, {}, nullptr, RunFrames},
    {"BGND", "tile columns", TileSetField<&TileSetSpec::columns>, {EDGES}, {}, nullptr, UseTilemap},
    {"BGND", "frame length", TileSetField<&TileSetSpec::frameLength>, {1, EDGES}, {}, nullptr, UseTilemap},
    {"BGND", "frame", TileSetField<&TileSetSpec::frame>, {3, 4, EDGES}, {}, nullptr, UseTilemap},
    // Any tile size and border: the map is read at and drawn through them.
    {"BGND", "tile width", TileSetField<&TileSetSpec::tileWidth>, {EDGES, 0x40000000}, {}, nullptr, UseTilemap},
    {"BGND", "tile height", TileSetField<&TileSetSpec::tileHeight>, {EDGES, 0x40000000}, {}, nullptr, UseTilemap},
    {"BGND", "tile border x", TileSetField<&TileSetSpec::borderX>, {EDGES}, {}, nullptr, UseTilemap},
    {"BGND", "tile border y", TileSetField<&TileSetSpec::borderY>, {EDGES}, {}, nullptr, UseTilemap},
    {"ROOM", "tile word", TileSetField<&TileSetSpec::tileWord>, {4, 0x7FFFF, 0x70000001, EDGES}, {}, nullptr, UseTilemap},
    // Any charset and antialias byte, any size word (an integer size, or
    // with the top bit a float's bits), any first and last character.
    {"FONT", "charset", FontField<&FontSpec::charset>, {1, 255}, {}, nullptr, DrawText},
    {"FONT", "antialias", FontField<&FontSpec::antialias>, {0, 3, 255}, {}, nullptr, DrawText},
    {"FONT", "size", FontField<&FontSpec::size>, {EDGES, static_cast<int32_t>(0x80000000u | 0x41280000u)}, {}, nullptr, DrawText},
    {"FONT", "first character", FontField<&FontSpec::first>, {0, 65535}, {}, nullptr, DrawText},
    {"FONT", "last character", FontField<&FontSpec::last>, {0, -1}, {}, nullptr, DrawText},
    // Kind 1 has its matrices transposed, any other not; any version (blob
    // fields from 1 on).
    {"SHDR", "kind", LayShaderKind, {0, 1, 2, 0x7FFFFFFF}, {}, nullptr, SetShader},
    {"SHDR", "version", LayShaderVersion, {0, 1, 2, 3}, {}, nullptr, SetShader},
    // A version above 1 is not read; any page number (those of no page stay)
    // and any index of a resource.
    {"TGIN", "version", GroupField<&GroupSpec::version>, {0, 2, -1}, {}, nullptr, UseGroup},
    {"TGIN", "texture page", GroupField<&GroupSpec::page>, {1, -1}, {}, nullptr, UseGroup},
    {"TGIN", "sprite", GroupField<&GroupSpec::sprite>, {-1, 100}, {}, nullptr, UseGroup},
    {"TGIN", "skeletal sprite", GroupField<&GroupSpec::skeleton>, {-1, 100}, {}, nullptr, UseGroup},
    {"TGIN", "font", GroupField<&GroupSpec::font>, {-1, 100}, {}, nullptr, UseGroup},
    {"TGIN", "tile set", GroupField<&GroupSpec::tileSet>, {-1, 100}, {}, nullptr, UseGroup},
    // A version other than 1 is not read.
    {"EMBI", "version", LayEmbeddedImages, {1, 0, 2}, {}, nullptr, DrawParticles},
    // A version other than 1 leaves the tables empty; an asset key of any
    // type (the types without assets name none).
    {"TAGS", "version", TagField<&TagSpec::version>, {1, 0, 2}, {}, nullptr, FindTagged},
    {"TAGS", "asset type", TagField<&TagSpec::type>, {0, 9, 13, 255}, {}, nullptr, FindTagged},
    // A layout version other than 2 reads nothing; the flags' other bits mean
    // nothing; a display code outside its table picks nothing.
    {"OPTN", "layout version", OptionField<&OptionSpec::version>, {1, 3, -1}, {}, nullptr, RunFrames},
    {"OPTN", "flags", OptionField<&OptionSpec::flags>, {kNewAudio, 0x400000, static_cast<int32_t>(0xEC080000u), -1}, {}, nullptr, RunFrames},
    {"OPTN", "display code", LayDisplayCode, {1, 7, -1}, {}, nullptr, RunFrames},
    // Any kind word (below 100 streamed when above 0; 100 to 103 their own;
    // others none of the three), any audio group (one of none cannot play)
    // and AUDO entry (one of none has no data).
    {"SOND", "kind", SoundField<&SoundSpec::kind>, {0, 1, 100, 102, 103, 104, -1}, {}, nullptr, PlaySound},
    {"SOND", "audio group", SoundField<&SoundSpec::group>, {1, 2, -1}, {}, nullptr, PlaySound},
    {"SOND", "AUDO index", SoundField<&SoundSpec::audo>, {1, -1}, {}, nullptr, PlaySound},
    // The older sound system: kinds 0 to 3 load their samples, others none.
    {"SOND", "legacy kind", LayLegacySoundKind, {0, 1, 2, 3, 4}, {}, nullptr, PlayLegacySound},
    {"SOND", "legacy AUDO index", LayLegacyAudoIndex, {1, -1}, {}, nullptr, PlayLegacySound},
    // Any file kind, calling convention (12 cdecl, else stdcall), result and
    // argument kinds (1 text, else real) and argument count (past 16 not
    // bound); an id of 0 or more.
    {"EXTN", "file kind", ExtensionField<&ExtensionSpec::kind>, {0, -1}, {}, nullptr, CallExtension},
    {"EXTN", "calling convention", ExtensionField<&ExtensionSpec::convention>, {0, -1}, {}, nullptr, CallExtension},
    {"EXTN", "result kind", ExtensionField<&ExtensionSpec::result>, {2, 0, -1}, {}, nullptr, CallExtension},
    {"EXTN", "argument kind", ExtensionField<&ExtensionSpec::argumentKind>, {1, 0, -1}, {}, nullptr, CallExtension},
    {"EXTN", "argument count", ExtensionField<&ExtensionSpec::arguments>, {0, 5, 17}, {}, nullptr, CallExtension},
    {"EXTN", "function id", ExtensionField<&ExtensionSpec::id>, {1, 100}, {-1, INT32_MIN, 0x7FFFFFFF}, nullptr, CallExtension},
    // Code is named by its index, -1 for none: an index of no entry (or
    // with the top bit, read without it) gives code that runs nothing. Any
    // flags in the arguments word.
    {"GLOB", "code index", LayGlobalInitCode, {0, 1, -1, -2, INT32_MIN}, {}, nullptr, RunFrames},
    {"QVEN", "code index", LayGameEndCode, {0, 1, -1, INT32_MIN}, {}, nullptr, RunFrames},
    {"SCPT", "code index", LayScriptCode, {0, 1, -1, INT32_MIN}, {}, nullptr, CallScript},
    {"OBJT", "action code index", LayActionCode, {0, 1, -2, INT32_MIN}, {}, nullptr, RunFrames},
    {"ROOM", "creation code index", LayRoomCode, {0, 1, -2, INT32_MIN}, {}, nullptr, RunFrames},
    {"CODE", "arguments word", LayCodeArguments, {0x1FFF, 0xE000, 0xFFFF}, {}, nullptr, RunFrames},
    // Fewer than one language or key leaves the table empty.
    {"LANG", "count", LayLanguages, {0, -1, 1, 2}, {}},
    // Moment times rise.
    {"TMLN", "moment time", LayMomentTime, {11, 0x7FFFFFFF}, {10, 9, -1, INT32_MIN}},
    // 0 linear, any other type a spline; any iteration count (bounded when
    // the points are built).
    {"ACRV", "channel type", LayCurveType, {0, 1, 2, -1}, {}, EvaluateCurve},
    {"ACRV", "iterations", LayCurveIterations, {16, EDGES}, {}, EvaluateCurve},
    // 1 smooth, anything else straight; the precision is taken as stored.
    {"PATH", "kind", LayPathKind, {0, 1, 2, -1}, {}, WalkPath},
    {"PATH", "precision", LayPathPrecision, {8, 9, EDGES}, {}, WalkPath},
};

class EnumeratedFieldTest : public LoaderTest {
 protected:
  fs::path folder;

  void SetUp() override {
    LoaderTest::SetUp();
    g_Variables.names = Code_DefaultLinkNames();
    folder = fs::temp_directory_path() / ("enumerated_fields_" + std::to_string(TestPaths_ProcessId()));
    fs::create_directories(folder);
    fs::copy_file(TestPaths_TestExtension(), folder / "testext.so", fs::copy_options::overwrite_existing);
    // A headless run forgoes the pads for the rest of its process unless
    // they were opened before: this process's other tests read them.
    ASSERT_TRUE(HostPads_Init());
  }
  void TearDown() override {
    DLL_FreeAll();  // (the runner frees its external-call records once, as its process ends)
    fs::remove_all(folder);
    LoaderTest::TearDown();
  }
  bool LoadLaid(const FieldCase& c, int32_t value) {
    HandFile f;
    c.lay(f, value);
    error.text.clear();
    bool ok = Load(f.b);
    return ok;
  }
  // What a load made, rooms first (their tile maps lie in the image), as
  // the runner's shutdown frees it.
  static void FreeLoaded() {
    Room_FreeAll();
    GameData_Free();
    GC_ReleaseGlobalObject();
  }
  // The laid file run as a game, with the scene when the case lays no room.
  void RunLaid(const FieldCase& c, int32_t value) {
    HandFile f;
    c.lay(f, value);
    if (!f.hasRoom) LayScene(f, Scene{});
    const std::string path = (folder / "data.win").string();
    ASSERT_TRUE(gamebuild::WriteFile(path, f.b));
    EXPECT_TRUE(RunGame(path, c.play)) << error.text;
  }
};

// The chunks of the table, one test each (each runs its games in a process
// of its own under the test runner).
std::vector<std::string> TableChunks() {
  std::vector<std::string> chunks;
  for (const FieldCase& c : kFields)
    if (std::find(chunks.begin(), chunks.end(), c.chunk) == chunks.end()) chunks.push_back(c.chunk);
  return chunks;
}

class ChunkFieldTest : public EnumeratedFieldTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ChunkFieldTest, AValueOutsideItsSetIsRefusedNamingChunkAndField) {
  for (const FieldCase& c : kFields) {
    if (c.chunk != GetParam()) continue;
    for (int32_t value : c.allowed) {
      SCOPED_TRACE(std::string(c.chunk) + " " + c.field + " " + std::to_string(value));
      // A value played is loaded by the run itself (a damaged file would end
      // the process with its message there).
      if (c.play) {
        RunLaid(c, value);
        continue;
      }
      EXPECT_TRUE(LoadLaid(c, value)) << error.text;
      EXPECT_FALSE(g_GameData.damaged) << error.text;
      if (c.use && !g_GameData.damaged) c.use();
      FreeLoaded();
    }
    for (int32_t value : c.refused) {
      SCOPED_TRACE(std::string(c.chunk) + " " + c.field + " " + std::to_string(value));
      EXPECT_FALSE(LoadLaid(c, value));
      EXPECT_TRUE(g_GameData.damaged);
      const std::string expected = std::string("The game file is damaged: chunk ") + c.chunk + ": ";
      EXPECT_EQ(error.text.rfind(expected, 0), 0u) << error.text;
      EXPECT_NE(error.text.find(std::string(c.field) + " " + std::to_string(value)), std::string::npos)
          << error.text;
      FreeLoaded();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkFieldTest, ::testing::ValuesIn(TableChunks()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// One game after another in one process, as the runner's restart loop
// runs them: the second lays none of the first's chunks but embedded images
// of a version that is not read, and what it asks for (particle shapes, tags, texture groups, shaders, fonts, sounds,
// extension functions) is its own, never what the first game's freed image
// held.
TEST_F(EnumeratedFieldTest, AGamesTablesEndWithItsImage) {
  HandFile first;
  LayEmbeddedImages(first, 1);
  LayTags(first, TagSpec{});
  LayGroup(first, GroupSpec{});
  LayShader(first, ShaderSpec{});
  LayFont(first, FontSpec{});
  LaySound(first, SoundSpec{});
  LayExtension(first, ExtensionSpec{});
  LayTileSet(first, TileSetSpec{});
  const std::string path = (folder / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(path, first.b));
  EXPECT_TRUE(RunGame(path, RunFrames));
  HandFile second;
  LayEmbeddedImages(second, 0);  // a version that is not read: no images
  LayScene(second, Scene{});
  ASSERT_TRUE(gamebuild::WriteFile(path, second.b));
  EXPECT_TRUE(RunGame(path, [] {
    for (void (*play)() : {DrawParticles, FindTagged, UseGroup, SetShader, DrawText, PlaySound, CallExtension}) play();
    EXPECT_EQ(Extension_FindFunction("ext_no_text"), -1) << "the first game's extension function";
    EXPECT_FALSE(g_AudioGroups.HasGroups()) << "the first game's audio groups";
  }));
}

// A global variable's record with any instance type: code that writes the
// variable writes the id the record answers, which a name given an id at
// run time may share (as may one named "ObjectContainer", which names no
// member of the runner's); the collector's roots stay whatever is written
// there.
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
