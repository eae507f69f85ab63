// The game builder: writes game data files (a FORM container of chunks) from
// a description held in memory. Tests build their games with it; the
// `gamebuild` command builds games from their text form (game_source.h).
//
// Growth: each kind of content is a field of GameBuilder plus one chunk
// writer; the writers run in the file order of the table in game_builder.cpp.
// Texts are written as references into one pooled STRG chunk, so a writer
// only says FormWriter::Text(name).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace gamebuild {

// Little-endian byte output with chunk framing, pooled texts and patching.
class FormWriter {
 public:
  size_t Pos() const { return bytes_.size(); }
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v);
  void Bytes(const void* data, size_t size);
  // A 4-byte reference to the text of a STRG record (0 for no text).
  void Text(const std::string& text);
  void NoText() { U32(0); }
  // Index of a text in the string table (".s" operands), added when new.
  int32_t StringIndex(const std::string& text);
  // A word written later.
  size_t Reserve32();
  void Patch32(size_t pos, uint32_t v);
  uint32_t Read32(size_t pos) const;
  // Chunk framing: the tag, a length patched by EndChunk.
  size_t BeginChunk(const std::string& tag);
  void EndChunk(size_t start);
  // A counted table of record offsets, then the records: record(i) writes
  // record i. A record writer that answers false wrote none, and its offset
  // stays 0.
  template <typename F>
  void OffsetTable(size_t count, F&& record) {
    U32(static_cast<uint32_t>(count));
    size_t table = Pos();
    for (size_t i = 0; i < count; ++i) U32(0);
    for (size_t i = 0; i < count; ++i) {
      size_t at = Pos();
      bool wrote = true;
      if constexpr (std::is_void_v<std::invoke_result_t<F&, size_t>>)
        record(i);
      else
        wrote = record(i);
      if (wrote) Patch32(table + 4 * i, static_cast<uint32_t>(at));
    }
  }

  // Writes the STRG chunk, patches every text reference, closes the FORM.
  std::vector<uint8_t> Finish();
  void BeginForm();

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::string> strings_;
  std::map<std::string, int32_t> stringIndex_;
  std::vector<std::pair<size_t, int32_t>> textRefs_;  // position, string index
};

// The header chunk. The version byte selects the layouts of the header,
// CODE, FUNC, VARI and OPTN.
struct Header {
  std::string tag = "GEN8";  // or "GEN7", "GENL"
  uint8_t debugOff = 1;
  uint8_t version = 15;
  std::string gameName = "Game";
  std::optional<std::string> configName;   // none: word 0 ("Default")
  int32_t lastInstanceId = 100000;
  int32_t lastTileId = 10000000;
  int32_t gameId = 0;
  std::optional<std::string> projectName;  // none: word 0
  int32_t runtimeGeneration = 2;           // 2 or more: newer-runtime mode
  int32_t windowWidth = 640, windowHeight = 480;
  uint32_t flags = 0x2;
  uint32_t words6to9[4] = {};
  uint32_t word18 = 0;
  uint32_t block19to22[4] = {};
  int64_t value64 = 0;        // version 11 and up
  int64_t optionMask = -1;    // version 12 and up
  int32_t steamAppId = 0;     // version 13 and up
  int32_t debugPort = 6502;   // version 14 and up
  std::vector<int32_t> roomOrder;
  float gameSpeed = 60;       // version 14 and up
};

// The options chunk, new layout (first word negative) unless oldLayout.
struct Options {
  bool oldLayout = false;
  int32_t layoutVersion = 2;
  uint32_t flags = (1u << 4) | (1u << 9);  // option flag bits (new layout) or, for the
                                          // old layout, the booleans by the same bit numbers
  int32_t valueA = 100;
  uint32_t windowColour = 0xFFFFFF;
  int32_t colourDepthCode = 0, resolutionCode = 0, frequencyCode = 0;
  int32_t valueB = 0, valueC = 0, valueE = 0;
  std::vector<std::pair<std::string, std::string>> constants;  // name, value text
};

struct TexturePage {
  uint32_t flags = 0;
  uint32_t mipLevels = 0;     // written only in the newer-runtime mode
  std::vector<uint8_t> data;  // encoded image (PNG or "RAW ")
};

struct TexturePageEntry {
  uint16_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
  uint16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
  uint16_t boundingWidth = 0, boundingHeight = 0;
  int16_t page = 0;
};

// An animation curve (ACRV record, or a curve body embedded in SEQN data):
// channels of points (x, value, a third word kept as read).
struct CurvePoint {
  float x = 0, value = 0;
  uint32_t third = 0;
};
struct CurveChannel {
  std::optional<std::string> name;
  int32_t type = 0;  // 0 linear, any other a smooth spline
  int32_t iterations = 16;
  std::vector<CurvePoint> points;
};
struct AnimCurve {
  std::optional<std::string> name;  // embedded curves have none
  std::vector<CurveChannel> channels;
};

// The kinds of sequence tracks (the SEQN type names, less their two-letter
// prefix, are those of the reader's table).
enum class SequenceTrackKind : int32_t {
  Graphic = 1, Audio = 2, Real = 3, Colour = 4, Bool = 5, String = 6, Sequence = 7, ClipMask = 8,
  ClipMaskMask = 9, ClipMaskSubject = 10, Group = 11, SpriteFrames = 13, Instance = 14,
};

// One channel record of a keyframe; the fields its track kind writes:
// `value` for graphic (sprite), bool, colour, sequence, sprite-frames (image
// index) and instance (object) keys, `real` for real keys, `text` for string
// keys and moment keys (the function's name), `messages` for message keys,
// sound, emitter and mode for audio keys, and a curve (an index into the
// curve table, or one embedded) for real and colour keys.
struct SequenceChannel {
  int32_t channel = 0;
  int32_t value = 0;
  float real = 0;
  std::optional<std::string> text;
  std::vector<std::optional<std::string>> messages;
  int32_t sound = -1, emitter = -1, mode = 0;
  int32_t curveIndex = -1;
  std::optional<AnimCurve> embeddedCurve;
};
struct SequenceKeyframe {
  float key = 0, length = 1;
  bool stretch = false, disabled = false;
  std::vector<SequenceChannel> channels;
};
struct SequenceTrack {
  SequenceTrackKind kind = SequenceTrackKind::Group;
  std::optional<std::string> name;
  int32_t subType = 0, traits = 0;
  bool applyOnce = false;
  std::optional<int32_t> link;  // target track id
  bool invisible = false, disabled = false;
  std::vector<AnimCurve> ownedCurves;  // entered in the curve table when read
  std::vector<SequenceTrack> children;
  int32_t interpolation = 0;  // real and colour tracks
  std::vector<SequenceKeyframe> keyframes;
};
// A sequence (SEQN record). Event functions name the functions of the
// events 0 create to 6 async system by their callable names.
struct Sequence {
  std::optional<std::string> name;
  int32_t loopmode = 0;  // 0 once, 1 loop, 2 ping-pong
  float speed = 30;
  int32_t speedType = 0;  // 0 frames per second, 1 frames per game frame
  float length = 0;
  int32_t xorigin = 0, yorigin = 0;
  float volume = 1;
  std::vector<SequenceKeyframe> messages;  // channels with messages
  std::vector<SequenceTrack> tracks;
  std::vector<std::pair<int32_t, std::string>> eventFunctions;
  std::vector<SequenceKeyframe> moments;  // channels with a function name in `text`
};

// A sprite (SPRT record). Frames name texture-page entries (-1 for none);
// masks are packed 1-bit masks of ((width + 7) / 8) x height bytes each.
// The layout of the frame count: `old` writes it in word 56; `countAfter`
// writes 0 there and the count after the record (read in the layer mode
// only); `extended` writes -1, the record version, the kind and, in the layer
// mode, the playback speed and speed type (and a sequence offset of 0 from
// version 2).
enum class SpriteLayout { Old, CountAfter, Extended };

// A skeletal sprite's block: the JSON skeleton and text atlas (written
// scrambled) and the encoded page images, in version 2 (a texture count and
// per texture its width, height and byte count) or 0 / 1 (one texture whose
// byte count, width and height stand in the header).
struct SkeletonBlock {
  int32_t version = 2;
  std::string json, atlas;
  struct Texture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> data;
  };
  std::vector<Texture> textures;
};
// The block's bytes as the SPRT record carries them.
std::vector<uint8_t> SkeletonBlockBytes(const SkeletonBlock& block);

struct Sprite {
  std::string name;
  int32_t width = 1, height = 1;
  int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
  bool transparent = true, smooth = false, preload = true;
  int32_t bboxMode = 0;   // 0 automatic, 1 full image, 2 manual
  int32_t collision = 1;  // 1 precise, 2 rotated box, other values neither
  int32_t xorigin = 0, yorigin = 0;
  SpriteLayout layout = SpriteLayout::Old;
  int32_t version = 1;
  float speed = 30;
  int32_t speedType = 0;
  std::vector<int32_t> frames;
  std::vector<std::vector<uint8_t>> masks;
  // A vector sprite (kind 1, extended layout): the texture-page entries of
  // its gradients and bitmaps, then its vector blob as written here.
  std::vector<uint8_t> vectorBlob;
  std::vector<int32_t> vectorEntries;
  // The sequence its frames come from (extended layout, version 2 and up,
  // layer mode): written after the record, a word then the sequence record.
  std::optional<Sequence> sequence;
  // A skeletal sprite (kind 2, extended layout): its block follows the
  // record's header words.
  std::optional<SkeletonBlock> skeleton;
};

// A tile set of a background (BGND words 6 to 15 and the frame table; read in
// the layer mode with data version 2).
struct TileSet {
  int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0, framesPerTile = 1, count = 0;
  int64_t frameLength = 0;
  std::vector<int32_t> frameTable;  // count x framesPerTile
};

// A background (BGND entry): its texture-page entry (-1 for none).
struct Background {
  std::string name;
  bool transparent = false, smooth = false, preload = true;
  int32_t entry = -1;
  std::optional<TileSet> tileSet;
};

// A glyph of a font (FONT glyph record): its rectangle on the font's page
// entry, its advance, its left bearing and its kerning pairs (kept, never
// applied by the runner).
struct FontGlyph {
  uint16_t ch = 0;
  int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
  std::vector<std::pair<uint16_t, int16_t>> kerning;  // preceding character, amount
};

// A font (FONT entry). A size that is not a whole number is written in the
// float form (header version 17 and up); the ascender offset is written from
// version 17 on.
struct Font {
  std::string name;
  std::string displayName;
  float size = 12;
  bool bold = false, italic = false;
  int32_t first = 32, last = 127;
  int32_t charset = 0, antialias = 1;
  int32_t entry = -1;  // texture-page entry of the glyph picture
  float xscale = 1, yscale = 1;
  int32_t ascenderOffset = 0;
  std::vector<FontGlyph> glyphs;
};

// A texture group (TGIN record): texture page numbers and the indices of the
// resources whose images lie on them.
struct TextureGroupDef {
  std::string name;
  std::vector<int32_t> pages, sprites, skeletalSprites, fonts, tilesets;
};

struct Language {
  std::string name, region;
  std::vector<std::string> texts;  // one per key
};

// An extension function: the name scripts call, the symbol the library
// exports, its id (scripts call it as id + 500000), argument and result kinds
// (1 text, 2 real) and calling convention (12 cdecl, else stdcall).
struct ExtensionFunction {
  std::string name;
  std::string externalName;
  int32_t id = 0;
  int32_t convention = 12;
  int32_t resultKind = 2;
  std::vector<int32_t> argKinds;
};

// A file of an extension package: the library (a ".dll" name stands for the
// ".so" beside it) and the functions it holds; an empty init or final name
// writes no text.
struct ExtensionFile {
  std::string fileName;
  std::string initFunction, finalFunction;
  int32_t kind = 1;
  std::vector<ExtensionFunction> functions;
};

// An extension package (EXTN); an empty file slot writes offset 0.
struct ExtensionPackage {
  std::string name;
  std::optional<std::string> second, third;
  std::vector<std::optional<ExtensionFile>> files;
};

// A place in a code block that names a function or variable: the byte
// offset of the instruction inside the block.
struct CodeReference {
  uint32_t offset = 0;
  std::string name;
  int32_t instanceType = -1;  // variables: the scope the compiler gave them;
                              // -6 enters a built-in variable (by name)
};

struct CodeBlock {
  std::string name;
  std::vector<uint8_t> bytecode;
  uint16_t locals = 0;
  uint16_t argsWord = 0;      // bits 0-12 argument count, 13-15 flags
  int32_t parent = -1;        // shares this block's bytecode (new layout)
  uint32_t startOffset = 0;   // start inside the shared bytecode
  std::vector<CodeReference> functions;  // call instructions
  std::vector<CodeReference> variables;  // variable instructions
  std::vector<std::string> localNames;   // by local slot
  // The bytecode is in the interpreter's numbering (the assembler's output):
  // below header version 15 it is written in the old numbering. Bytecode
  // given directly is written as it stands.
  bool assembled = false;
  // Where an assembled block came from, for the debug-information file
  // (empty: none): its source text, and for each instruction in code order
  // its byte offset and the character position of its line in that text;
  // and the lines of the source file before that text's first (0: the text
  // is not a part of a source file).
  std::string sourceText;
  std::vector<std::pair<uint32_t, uint32_t>> sourcePositions;
  uint32_t sourceLine = 0;
};

// Below header version 15 an assembled block is written in the old opcode
// numbers: the byte offset of its first instruction that has none (a
// `popz`, `pushimm`, the fast local, global and built-in reads), or -1.
int64_t CodeBlock_FirstWithoutOldNumber(const CodeBlock& block);

// A path (PATH): kind 0 straight or 1 smooth, closed, the smoothing
// precision and its control points (x, y, speed factor).
struct PathPoint {
  float x = 0, y = 0, speed = 100;
};
struct Path {
  std::string name;
  int32_t kind = 0;
  bool closed = false;
  int32_t precision = 4;
  std::vector<PathPoint> points;
};

// A script (SCPT): its name and the code block it runs.
struct Script {
  std::string name;
  int32_t code = -1;
  bool constructor = false;  // the code index carries the constructor bit (its methods may be used with new)
};

// One event of an object: type 0-14, subtype, the code block it runs.
struct ObjectEvent {
  int32_t type = 0;
  int32_t subtype = 0;
  int32_t code = -1;
};

// An object (OBJT). The physics block is written for header version 6 and
// up (friction, awake and kinematic from version 9).
struct Object {
  std::string name;
  int32_t sprite = -1;
  bool visible = true;
  bool solid = false;
  int32_t depth = 0;
  bool persistent = false;
  int32_t parent = -1;
  int32_t mask = -1;
  bool usesPhysics = false;
  bool sensor = false;
  int32_t shape = 0;
  float density = 0.5f, restitution = 0.1f;
  int32_t group = 0;
  float linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
  bool awake = true, kinematic = false;
  std::vector<std::pair<float, float>> vertices;
  std::vector<ObjectEvent> events;
};

// A placed instance of a room (the 48-byte definition). An id of 0 is given
// the next id after the header's last instance id when the file is built.
struct RoomInstance {
  int32_t x = 0, y = 0;
  int32_t object = 0;
  int32_t id = 0;
  int32_t creationCode = -1;  // code block, -1 none
  float xscale = 1, yscale = 1, imageSpeed = 1;
  int32_t imageIndex = 0;
  uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha in the top byte
  float angle = 0;
  int32_t preCreateCode = -1;
};

// A legacy tile of a room (the 48-byte definition).
struct RoomTileDefinition {
  int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 0, height = 0, depth = 0, id = 0;
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFF;
};

struct RoomBackgroundEntry {
  int32_t visible = 0, foreground = 0, background = -1, x = 0, y = 0, htiled = 1, vtiled = 1, hspeed = 0,
          vspeed = 0, stretch = 0;
};

struct RoomViewEntry {
  int32_t visible = 0, viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480, portX = 0, portY = 0,
          portWidth = 640, portHeight = 480, borderX = 32, borderY = 32, speedX = -1, speedY = -1, object = -1;
};

// Layers of rooms of record version 2 and up. Colours carry the blend in the
// low 24 bits and alpha in the top byte.
struct RoomLayerBackground {
  bool visible = true, foreground = false;
  int32_t sprite = -1;
  bool htiled = false, vtiled = false, stretch = false;
  uint32_t colour = 0xFFFFFFFF;
  float imageIndex = 0, imageSpeed = 1;
  int32_t speedType = 0;
};
struct RoomLayerSprite {
  std::optional<std::string> name;
  int32_t sprite = -1, x = 0, y = 0;
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFF;
  float imageSpeed = 1;
  int32_t speedType = 0;
  float imageIndex = 0, angle = 0;
};
struct RoomLayerSequence {
  std::optional<std::string> name;
  int32_t sequence = -1, x = 0, y = 0;
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFF;
  float speedScale = 1;
  int32_t speedType = 0;
  float headPosition = 0, angle = 0;
};
struct RoomLayerTilemap {
  int32_t tileset = -1, width = 0, height = 0;
  std::vector<uint32_t> tiles;  // width x height words, row after row
};
enum class RoomLayerType : int32_t { Background = 1, Instances = 2, Assets = 3, Tilemap = 4 };
struct RoomLayer {
  std::optional<std::string> name;
  int32_t id = 0;  // 0: the next id after the highest id given
  RoomLayerType type = RoomLayerType::Instances;
  int32_t depth = 0;
  float x = 0, y = 0, hspeed = 0, vspeed = 0;
  bool visible = true;
  RoomLayerBackground background;
  std::vector<int32_t> instances;  // places in the room's instance list
  std::vector<RoomTileDefinition> tiles;  // legacy tile records: each becomes a tile element
  std::vector<RoomLayerSprite> sprites;
  std::vector<RoomLayerSequence> sequences;
  RoomLayerTilemap tilemap;
};

// A room (ROOM). Record version 1 has no layers; 2 and up write the layer
// list (empty when there are none), 3 and up the sequence list (the
// sequences placed on a "Sequence" layer when the room is read).
struct Room {
  std::string name;
  std::optional<std::string> caption;
  int32_t width = 640, height = 480, speed = 30;
  bool persistent = false;
  int32_t colour = 0;
  bool showColour = true;
  int32_t creationCode = -1;
  uint16_t flags = 0;  // bit 0 enable views, bit 1 view clear, bit 2 do not clear the display
  int16_t version = 1;
  RoomBackgroundEntry backgrounds[8];
  RoomViewEntry views[8];
  std::vector<RoomInstance> instances;
  std::vector<RoomTileDefinition> tiles;
  std::vector<RoomLayer> layers;
  std::vector<int32_t> sequences;
  bool physics = false;
  float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
};

// An asset's tags (TAGS): its asset type (0 object, 1 sprite, 2 sound, 3
// room, ...), its index and its tag names.
struct AssetTags {
  int32_t type = 0;
  int32_t index = 0;
  std::vector<std::string> tags;
};

// A sound (SOND entry, nine words). Both sound systems read the same entry:
// the audio engine takes the kind word as its streaming flags (100 streamed
// from its own Ogg file, 101 WAV in memory, 102 Ogg decoded while playing,
// 103 Ogg decoded whole at load) and word 28 as the audio group; the legacy
// system reads the kind (0 normal, 1 music, ...), extension, effects, pan,
// and word 28 as its preload flag.
struct Sound {
  std::string name;
  int32_t kind = 101;
  std::string extension = ".wav";
  std::string fileName;
  int32_t effects = 0;
  float gain = 1.0f;
  float pan = 0.0f;
  int32_t group = 0;
  int32_t audoIndex = -1;  // entry of its group's AUDO list (the game file's for group 0)
};

// An AUDO list: entries of a 32-bit length and the bytes (a WAV image or an
// Ogg stream); an empty entry writes offset 0.
using AudioEntries = std::vector<std::optional<std::vector<uint8_t>>>;

// A file the game's folder holds beside the game file.
struct BundleFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// A script shader (SHDR): its six texts (GLSL ES vertex and fragment, GLSL
// vertex and fragment, HLSL vertex and fragment; none when absent), the
// names of its vertex attributes, and, for a shader the tool could not
// compile, the error text of the failing stage (written where that stage's
// compiled shader would go). A version writes the kind word with bit 31 and
// the version's fields (blobs for other targets, all absent).
struct Shader {
  std::string name;
  int32_t kind = 1;
  std::optional<std::string> texts[6];
  std::vector<std::string> attributes;
  std::optional<std::string> vertexError, pixelError;
  std::optional<int32_t> version;
};

// A chunk written as given, after the chunk with tag `after` ("" = last).
struct RawChunk {
  std::string tag;
  std::vector<uint8_t> body;
  std::string after;
};

class GameBuilder {
 public:
  Header header;
  std::optional<Options> options;
  std::vector<std::string> languageKeys;
  std::vector<Language> languages;
  bool writeLanguages = false;
  // Extension packages by slot (an empty slot writes offset 0); the EXTN
  // chunk is written when there is at least one slot.
  std::vector<std::optional<ExtensionPackage>> extensions;
  std::vector<TexturePage> texturePages;
  std::vector<TexturePageEntry> texturePageEntries;
  // Sprites and backgrounds by index; an empty slot writes offset 0.
  std::vector<std::optional<Sprite>> sprites;
  std::vector<std::optional<Background>> backgrounds;
  std::vector<std::optional<Font>> fonts;  // an empty slot writes offset 0
  std::vector<TextureGroupDef> textureGroups;  // TGIN is written when there is one
  std::vector<std::optional<Shader>> shaders;   // SHDR, written when there is a slot; an empty one writes offset 0
  std::vector<CodeBlock> code;
  std::optional<std::vector<int32_t>> globalInit;  // GLOB code indices
  std::optional<std::vector<int32_t>> gameEnd;     // QVEN code indices
  std::optional<int32_t> globalVariableCount, instanceVariableCount, localVariableCount;
  std::vector<std::string> strings;  // string table entries, in index order
  // Paths, scripts, objects and rooms by index; an empty slot writes offset 0.
  std::vector<std::optional<Path>> paths;
  std::vector<std::optional<Script>> scripts;
  std::vector<std::optional<Object>> objects;
  std::vector<std::optional<Room>> rooms;
  // Asset tags: the TAGS chunk is written when there is a tag name or a
  // tagged asset. The name list holds tagNames and then, in order, every
  // other name the entries use.
  std::vector<std::string> tagNames;
  std::vector<AssetTags> assetTags;
  std::vector<RawChunk> rawChunks;
  // Sounds (SOND) by index, audio groups by name (AGRP, written when not
  // empty), the game file's AUDO entries, and each group's entries for its
  // "audiogroup%d.dat".
  std::vector<std::optional<Sound>> sounds;
  std::vector<std::string> audioGroups;
  AudioEntries audio;
  std::map<int32_t, AudioEntries> groupAudio;
  // Files the command writes beside the game file (streamed sounds).
  std::vector<BundleFile> bundleFiles;
  // Animation curves (ACRV) and sequences (SEQN) by index, each chunk
  // written when it has an entry; an empty slot writes offset 0.
  std::vector<std::optional<AnimCurve>> curves;
  std::vector<std::optional<Sequence>> sequences;

  int32_t AddCode(CodeBlock block);
  // Adds a sound; its data (none for a streamed sound) becomes the next entry
  // of its group's AUDO list. Its index.
  int32_t AddSound(Sound sound, std::optional<std::vector<uint8_t>> data);
  // The "audiogroup%d.dat" file of a group: a FORM holding its AUDO chunk.
  std::vector<uint8_t> BuildAudioGroupFile(int32_t group) const;
  int32_t FindCode(const std::string& name) const;
  int32_t AddPath(Path path);
  int32_t FindPath(const std::string& name) const;
  int32_t AddScript(Script script);
  int32_t AddObject(Object object);
  int32_t FindObject(const std::string& name) const;
  int32_t AddRoom(Room room);
  int32_t AddSprite(Sprite sprite);
  int32_t FindSprite(const std::string& name) const;
  int32_t AddBackground(Background background);
  int32_t FindBackground(const std::string& name) const;
  int32_t AddFont(Font font);
  int32_t FindFont(const std::string& name) const;
  int32_t FindSequence(const std::string& name) const;
  int32_t FindCurve(const std::string& name) const;

  // The whole file.
  std::vector<uint8_t> Build() const;
  // The debug-information file that goes beside it (".kxdebug"): each code
  // block's source text and line table; none when no block has a source.
  // The blocks of a source file share one text, their listings at their
  // lines of the file, so that a line table names the file's lines and the
  // file grows with the source, not with the blocks times their lines.
  std::optional<std::vector<uint8_t>> BuildDebugFile() const;
};

// The debug-information file (".kxdebug") beside a game.
struct DebugFile {
  // Per code index: its debug table (the words after the count), or none.
  std::vector<std::optional<std::vector<uint32_t>>> codeTables;
  // Per code index: its source text, or none.
  std::vector<std::optional<std::string>> sources;
  // Texts that code entries share, each written once: per code index the
  // one it names (where `sources` gives it none; -1 or past the end: none).
  std::vector<std::string> sharedSources;
  std::vector<int32_t> sharedSourceOf;
  // Instance records, one per instance creation code in the order the
  // debugger lists them: the key word (the instance's id), then the offset of
  // the name (0 for none), the name following the record.
  struct Instance {
    uint32_t key = 0;
    std::optional<std::string> name;
  };
  std::vector<Instance> instances;

  std::vector<uint8_t> Build() const;
};

// The ids the file gives a game's placed instances and a room's layers,
// and the first one the runner would refuse or lose (the library's Build
// throws it; the source reader says it at its line): an id given twice in
// one room, or an id to give after the largest int32.
struct IdProblem {
  size_t room = 0, item = 0;  // the room (of the game's rooms) and its instance or layer
  std::string message;
};
// Per room, its instances' ids: those given as 0 follow the header's
// last_instance_id, in file order, which then covers them (`lastId`).
struct PlacedInstanceIds {
  std::vector<std::vector<int32_t>> ids;
  int32_t lastId = 0;
  std::optional<IdProblem> problem;
};
PlacedInstanceIds PlacedIds(const GameBuilder& game);
// A room's layers' ids: those given as 0 follow the highest id given.
struct RoomLayerIds {
  std::vector<int32_t> ids;
  std::optional<IdProblem> problem;  // (room 0: the room given)
};
RoomLayerIds LayerIds(const Room& room);

// How a font's size is written: a whole size as a 32-bit number, a
// fraction as a positive float with the top bit set (header version 17 and
// up); any other size cannot be written (the message says why).
enum class FontSizeForm { Whole, Float, Unwritable };
FontSizeForm FontSize_Form(float size, int headerVersion);
std::string FontSize_Refusal(float size, int headerVersion);

// Writes bytes to a file, whole or not at all: into a new file beside it,
// then moved over it. False on failure, with the system's reason in
// `reason` when given ("No such file or directory"); the file is then as
// it was.
[[nodiscard]] bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason = nullptr);

}  // namespace gamebuild
