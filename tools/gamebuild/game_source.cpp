#include "gamebuild/game_source.h"

#include "anim/skeleton_data.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/saturate.h"
#include "game/extension_load.h"
#include "game/code_constant_table.h"
#include "gamebuild/image_pages.h"
#include "gamebuild/runner_names.h"
#include "gamebuild/source_numbers.h"
#include "value/builtin_variables.h"
#include "vm/vm_disassemble.h"
#include "world/object.h"
#include "world/room_layers.h"

namespace gamebuild {

namespace {

// A word of a line. Each word of a line the grammar knows carries the
// grammar's own section and key of its line (section "" for a statement at
// the top of a source), which the number readers hold against the entry of
// the number they read.
struct Token {
  std::string text;
  bool quoted = false;
  const char* section = nullptr;
  const char* key = nullptr;
};

struct ParseFailure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw ParseFailure{message}; }

// Splits a line into words and quoted texts; "#" outside a text starts a comment.
std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{"", true};
      for (++i;; ++i) {
        if (i >= line.size()) Fail("a text has no closing quote");
        char d = line[i];
        if (d == '"') break;
        if (d == '\\' && i + 1 < line.size()) {
          char e = line[++i];
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          t.text += d;
        }
      }
      ++i;
      tokens.push_back(t);
    } else {
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      tokens.push_back({line.substr(start, i - start), false});
    }
  }
  return tokens;
}

// The number readers: every number of a line is read through its field's
// entry of the numbers table (gamebuild/source_numbers.h), and a word that is
// not wholly a number of the field's form fails the line, so that no
// mistyped word is taken for 0; a number past the field's range fails it
// with the range.
[[noreturn]] void OutOfRange(const Token& t, SourceField field) {
  Fail("'" + t.text + "' is out of range " + SourceNumber_Range(field));
}

// A number is read through an entry of its own line's key: a key's numbers
// have entries of their own, which the table test drives at their ends, so
// a line of a key that reads a number through another key's entry (past
// whose range the test never tries it, or which its field cannot hold) is
// the builder's own fault, said as such.
const SourceNumber& EntryOfTheLine(const Token& t, SourceField field) {
  const SourceNumber& n = SourceNumber_Of(field);
  if (t.section && t.key && std::strcmp(t.section, n.section) == 0 && std::strcmp(t.key, n.key) == 0) return n;
  auto line = [](const char* section, const char* key) {
    return std::string(section && *section ? section : "") + (section && *section ? " " : "") + "'" +
           (key ? key : "?") + "'";
  };
  throw std::logic_error("the builder reads a number of a " + line(t.section, t.key) + " line through the entry of " +
                         line(n.section, n.key) + " (" + n.which + "): " + kSourceNumbersOwnEntries);
}

// A whole number of the field (Whole or Word form).
int64_t Whole(const Token& t, SourceField field) {
  const SourceNumber& n = EntryOfTheLine(t, field);
  if (t.quoted || t.text.empty()) Fail("'" + t.text + "' is not a number");
  char* end = nullptr;
  errno = 0;
  const int64_t v = std::strtoll(t.text.c_str(), &end, 0);
  if (*end == '.' || *end == 'e' || *end == 'E') Fail("'" + t.text + "' is not a whole number");
  if (*end) Fail("'" + t.text + "' is not a number");
  if (errno == ERANGE) OutOfRange(t, field);  // (past the 64 bits; no range goes so far)
  if (v < n.low || v > n.high) OutOfRange(t, field);
  return v;
}

// A whole number of a 32-bit field: its value, or a word's bits.
int32_t Int(const Token& t, SourceField field) { return static_cast<int32_t>(Whole(t, field)); }

// A fraction (a float field): finite, within the field's range.
float Real(const Token& t, SourceField field) {
  const SourceNumber& n = EntryOfTheLine(t, field);
  if (t.quoted || t.text.empty()) Fail("'" + t.text + "' is not a number");
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(t.text.c_str(), &end);
  if (*end) Fail("'" + t.text + "' is not a number");
  // (a number too large for a double reads as infinite with ERANGE; "inf"
  // and "nan" written out are no numbers a float field takes)
  if (std::isinf(v) && errno == ERANGE) OutOfRange(t, field);
  if (!std::isfinite(v)) Fail("'" + t.text + "' is not a number");
  if (v < n.lowReal || v > n.highReal) OutOfRange(t, field);
  // (nor is a number too near 0 for a float made 0: strtod answers 0 with
  // ERANGE for one too near for a double)
  if (v == 0 ? errno == ERANGE : static_cast<float>(v) == 0) Fail("'" + t.text + "' " + SourceNumber_Underflow());
  return static_cast<float>(v);
}

// A flag word from names of `table` and numbers, or-ed together.
uint32_t Flags(const std::vector<Token>& tokens, size_t from, const std::vector<std::pair<std::string, uint32_t>>& table,
               SourceField field) {
  uint32_t flags = 0;
  for (size_t i = from; i < tokens.size(); ++i) {
    bool named = false;
    for (const auto& [name, bit] : table)
      if (tokens[i].text == name) {
        flags |= bit;
        named = true;
      }
    if (named) continue;
    // A word that begins as no number can is a flag's name misspelt: said
    // with the names the line takes and the nearest of them.
    const std::string& word = tokens[i].text;
    if (!word.empty() && !std::isdigit(static_cast<unsigned char>(word[0])) && word[0] != '-' && word[0] != '+') {
      std::vector<const std::string*> names;
      std::string list;
      for (const auto& entry : table) {
        names.push_back(&entry.first);
        list += (list.empty() ? "" : ", ") + entry.first;
      }
      const std::string meant = NearestName(word, names);
      Fail("'" + word + "' is no flag: " + (meant.empty() ? "" : "did you mean " + meant + "? ") + "the flags are " +
           list + ", or a number");
    }
    flags |= static_cast<uint32_t>(Int(tokens[i], field));
  }
  return flags;
}

const std::vector<std::pair<std::string, uint32_t>> kHeaderFlags = {
    {"fullscreen", 0x1},       {"sync", 0x2},          {"interpolate", 0x8},     {"keep_aspect", 0x10},
    {"show_cursor", 0x20},     {"resizable", 0x40},    {"steam", 0x1000},        {"roaming_save", 0x2000},
    {"borderless", 0x4000},    {"script_objects", 0x8000}, {"no_splash", 0x10000}};

// The flags of a code entry's argument word, as a call reads them.
const std::vector<std::pair<std::string, uint32_t>> kCodeFlags = {
    {"arguments", 1}, {"keep_locals", 2}, {"no_locals", 4}};

const std::vector<std::pair<std::string, uint32_t>> kOptionFlags = {
    {"fullscreen", 1u << 0},           {"new_audio", 1u << 2},
    {"show_cursor", 1u << 4},          {"change_display_mode", 1u << 7},
    {"fullscreen_toggle_key", 1u << 9}, {"freeze_when_inactive", 1u << 15},
    {"abort_on_every_error", 1u << 21}, {"strict_variable_reads", 1u << 22},
    {"sandbox_off", 1u << 28}};

// The name of an entry of a game's list (none for an empty slot).
template <typename T>
const std::string* NameOf(const std::optional<T>& entry) {
  return entry ? &entry->name : nullptr;
}
const std::string* NameOf(const std::string& name) { return &name; }
const std::string* NameOf(const TextureGroupDef& group) { return &group.name; }

// Two entries of one kind may not share a name: a look-up by the name
// would find the first, and the second would be lost.
template <typename List>
void Unique(const List& list, const std::string& name, const char* kind) {
  for (const auto& entry : list)
    if (const std::string* known = NameOf(entry); known && *known == name)
      Fail(std::string(kind) + " '" + name + "' is defined twice");
}

void Need(const std::vector<Token>& t, size_t count) {
  if (t.size() < count) Fail("'" + t[0].text + "' needs " + std::to_string(count - 1) + " value(s)");
}

void HeaderLine(Header& h, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  Need(t, 2);
  if (key == "tag") h.tag = t[1].text;
  else if (key == "version") h.version = static_cast<uint8_t>(Int(t[1], SourceField::HeaderVersion));
  else if (key == "name") h.gameName = t[1].text;
  else if (key == "config") h.configName = t[1].text;
  else if (key == "project") h.projectName = t[1].text;
  else if (key == "game_id") h.gameId = Int(t[1], SourceField::HeaderGameId);
  else if (key == "debug_off") h.debugOff = static_cast<uint8_t>(Int(t[1], SourceField::HeaderDebugOff));
  else if (key == "runtime") h.runtimeGeneration = Int(t[1], SourceField::HeaderRuntime);
  else if (key == "flags") h.flags = Flags(t, 1, kHeaderFlags, SourceField::HeaderFlags);
  else if (key == "speed") h.gameSpeed = Real(t[1], SourceField::HeaderSpeed);
  else if (key == "last_instance_id") h.lastInstanceId = Int(t[1], SourceField::HeaderLastInstanceId);
  else if (key == "last_tile_id") h.lastTileId = Int(t[1], SourceField::HeaderLastTileId);
  else if (key == "option_mask") h.optionMask = Whole(t[1], SourceField::HeaderOptionMask);
  else if (key == "steam_app_id") h.steamAppId = Int(t[1], SourceField::HeaderSteamAppId);
  else if (key == "debug_port") h.debugPort = Int(t[1], SourceField::HeaderDebugPort);
  else if (key == "window") {
    Need(t, 3);
    h.windowWidth = Int(t[1], SourceField::HeaderWindowWidth);
    h.windowHeight = Int(t[2], SourceField::HeaderWindowHeight);
  } else {
    Fail("unknown header key '" + key + "'");
  }
}

void OptionsLine(Options& o, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  Need(t, 2);
  if (key == "layout") {
    if (t[1].text != "old" && t[1].text != "new") Fail("layout is 'old' or 'new'");
    o.oldLayout = t[1].text == "old";
  } else if (key == "flags") o.flags = Flags(t, 1, kOptionFlags, SourceField::OptionsFlags);
  else if (key == "window_colour") o.windowColour = static_cast<uint32_t>(Int(t[1], SourceField::OptionsWindowColour));
  else if (key == "colour_depth") o.colourDepthCode = Int(t[1], SourceField::OptionsColourDepth);
  else if (key == "resolution") o.resolutionCode = Int(t[1], SourceField::OptionsResolution);
  else if (key == "frequency") o.frequencyCode = Int(t[1], SourceField::OptionsFrequency);
  else if (key == "constant") {
    Need(t, 3);
    o.constants.emplace_back(t[1].text, t[2].text);
  } else {
    Fail("unknown options key '" + key + "'");
  }
}

void LanguagesLine(GameBuilder& g, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "keys") {
    for (size_t i = 1; i < t.size(); ++i) {
      // (the runner looks a text up by its key: the second of a key is never found)
      if (std::find(g.languageKeys.begin(), g.languageKeys.end(), t[i].text) != g.languageKeys.end())
        Fail("key '" + t[i].text + "' is given twice");
      g.languageKeys.push_back(t[i].text);
    }
  } else if (key == "language") {
    Need(t, 3);
    Language l{t[1].text, t[2].text, {}};
    for (size_t i = 3; i < t.size(); ++i) l.texts.push_back(t[i].text);
    if (l.texts.size() != g.languageKeys.size()) Fail("a language needs one text per key");
    g.languages.push_back(std::move(l));
  } else {
    Fail("unknown languages key '" + key + "'");
  }
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read '" + path + "'");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// sound NAME FILE [kind K] [gain G] [pan P] [group N] [effects N] [extension EXT]
// K is a number or wav (101), ogg (102), decompress (103), streamed (100);
// without one, Ogg data is kept compressed and anything else is WAV. A
// streamed sound's file is written beside the game file instead of into it.
void SoundLine(GameBuilder& g, const std::string& folder, const std::vector<Token>& t) {
  Need(t, 3);
  Unique(g.sounds, t[1].text, "sound");
  Sound s;
  s.name = t[1].text;
  const std::string file = t[2].text;
  const size_t slash = file.find_last_of('/');
  s.fileName = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = s.fileName.find_last_of('.');
  s.extension = dot == std::string::npos ? "" : s.fileName.substr(dot);
  std::vector<uint8_t> bytes = ReadBytes(folder + "/" + file);
  const bool ogg = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
  s.kind = ogg ? 102 : 101;
  for (size_t i = 3; i < t.size(); i += 2) {
    const std::string& k = t[i].text;
    if (i + 1 >= t.size()) Fail("sound key '" + k + "' needs a value");
    const Token& v = t[i + 1];
    if (k == "kind") {
      if (v.text == "wav") s.kind = 101;
      else if (v.text == "ogg") s.kind = 102;
      else if (v.text == "decompress") s.kind = 103;
      else if (v.text == "streamed") s.kind = 100;
      else s.kind = Int(v, SourceField::SoundKind);
    } else if (k == "gain") {
      s.gain = Real(v, SourceField::SoundGain);
    } else if (k == "pan") {
      s.pan = Real(v, SourceField::SoundPan);
    } else if (k == "group") {
      s.group = Int(v, SourceField::SoundGroup);
    } else if (k == "effects") {
      s.effects = Int(v, SourceField::SoundEffects);
    } else if (k == "extension") {
      s.extension = v.text;
    } else {
      Fail("unknown sound key '" + k + "'");
    }
  }
  if (s.kind == 100) {
    g.bundleFiles.push_back({s.fileName, std::move(bytes)});
    g.AddSound(std::move(s), std::nullopt);
  } else {
    g.AddSound(std::move(s), std::move(bytes));
  }
}

std::vector<int32_t> CodeIndices(const GameBuilder& g, const std::vector<Token>& t) {
  std::vector<int32_t> indices;
  for (size_t i = 1; i < t.size(); ++i) {
    int32_t index = g.FindCode(t[i].text);
    if (index < 0) Fail("no code block named '" + t[i].text + "'");
    indices.push_back(index);
  }
  return indices;
}

// Event type names of the "event" statement.
// The names of the runner's event types (every type the runner reads has
// one).
const std::vector<std::pair<std::string, int32_t>> kEventTypes = {
    {"create", EVENT_CREATE},         {"destroy", EVENT_DESTROY}, {"alarm", EVENT_ALARM},
    {"step", EVENT_STEP},             {"collision", EVENT_COLLISION}, {"keyboard", EVENT_KEYBOARD},
    {"mouse", EVENT_MOUSE},           {"other", EVENT_OTHER},     {"draw", EVENT_DRAW},
    {"keypress", EVENT_KEYPRESS},     {"keyrelease", EVENT_KEYRELEASE}, {"trigger", EVENT_TRIGGER},
    {"cleanup", EVENT_CLEAN_UP},      {"gesture", EVENT_GESTURE}, {"precreate", EVENT_PRE_CREATE}};

// The value of one of the runner's built-in constants (key codes, event
// subtypes, colours...), by name.
bool BuiltinConstant(const std::string& name, double* value) {
#define X(n, v, when)   \
  if (name == (n)) {    \
    *value = double(v); \
    return true;        \
  }
  CODE_CONSTANT_TABLE(X)
#undef X
  return false;
}

int32_t CodeIndex(const GameBuilder& g, const Token& t) {
  int32_t index = g.FindCode(t.text);
  if (index < 0) Fail("no code block named '" + t.text + "'");
  return index;
}

bool IsNumber(const Token& t) {
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  std::strtoll(t.text.c_str(), &end, 0);
  return *end == 0;
}

int32_t ExtensionKind(const Token& t) {
  if (t.text == "real") return 2;
  if (t.text == "text") return 1;
  Fail("'" + t.text + "' is not an argument kind (real or text)");
}

// Every extension function of the game, in file order.
template <typename Visit>
void ForEachExtensionFunction(const GameBuilder& g, Visit&& visit) {
  for (const auto& pkg : g.extensions)
    if (pkg)
      for (const auto& file : pkg->files)
        if (file)
          for (const ExtensionFunction& fn : file->functions) visit(fn);
}

// The next id after every extension function id given so far.
int32_t NextExtensionId(const GameBuilder& g) {
  int64_t next = 0;
  ForEachExtensionFunction(g, [&](const ExtensionFunction& fn) { next = std::max(next, int64_t(fn.id) + 1); });
  if (next > INT32_MAX) Fail("no function id follows 2147483647, the largest given: give this function an id");
  return int32_t(next);
}

void ExtensionLine(const GameBuilder& g, ExtensionPackage& pkg, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "file") {
    // file NAME [init NAME] [final NAME] [kind N]
    Need(t, 2);
    ExtensionFile file;
    file.fileName = t[1].text;
    for (size_t i = 2; i < t.size(); i += 2) {
      if (i + 1 >= t.size()) Fail("file key '" + t[i].text + "' needs a value");
      if (t[i].text == "init") file.initFunction = t[i + 1].text;
      else if (t[i].text == "final") file.finalFunction = t[i + 1].text;
      else if (t[i].text == "kind") file.kind = Int(t[i + 1], SourceField::ExtensionFileKind);
      else Fail("unknown file key '" + t[i].text + "'");
    }
    pkg.files.emplace_back(std::move(file));
  } else if (key == "function") {
    // function NAME EXTERNAL [KIND...] [-> KIND] [id N] [convention N]
    Need(t, 3);
    if (pkg.files.empty() || !pkg.files.back()) Fail("a function needs a 'file' line before it");
    for (const auto& other : g.extensions)  // (this package among them)
      if (other)
        for (const auto& file : other->files)
          if (file)
            for (const ExtensionFunction& f : file->functions)
              if (f.name == t[1].text) Fail("extension function '" + t[1].text + "' is defined twice");
    ExtensionFunction fn;
    fn.name = t[1].text;
    fn.externalName = t[2].text;
    std::optional<int32_t> id;
    for (size_t i = 3; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      auto value = [&]() -> const Token& {
        if (i + 1 >= t.size()) Fail("function key '" + k + "' needs a value");
        return t[++i];
      };
      if (k == "->") fn.resultKind = ExtensionKind(value());
      else if (k == "id") id = Int(value(), SourceField::ExtensionFunctionId);
      else if (k == "convention") fn.convention = Int(value(), SourceField::ExtensionFunctionConvention);
      else fn.argKinds.push_back(ExtensionKind(t[i]));
    }
    // (the largest id the runner takes follows from the file's length, which
    // is checked once the game is made)
    fn.id = id ? *id : NextExtensionId(g);
    pkg.files.back()->functions.push_back(std::move(fn));
  } else {
    Fail("unknown extension key '" + key + "'");
  }
}

// ", did you mean NAME" when one of `assets` is named nearly `name`.
template <typename Asset>
std::string Meant(const std::string& name, const std::vector<std::optional<Asset>>& assets) {
  std::vector<const std::string*> names;
  for (const auto& a : assets)
    if (a) names.push_back(&a->name);
  const std::string meant = NearestName(name, names);
  return meant.empty() ? std::string() : ": did you mean " + meant + "?";
}

// A sprite by index or by the name of a sprite defined before.
int32_t SpriteIndex(const GameBuilder& g, const Token& t, SourceField field) {
  if (IsNumber(t)) return Int(t, field);
  int32_t index = g.FindSprite(t.text);
  if (index < 0) {
    const std::string meant = Meant(t.text, g.sprites);
    Fail("no sprite named '" + t.text + "'" + (meant.empty() ? " (sprites come before the objects that use them)" : meant));
  }
  return index;
}

Picture ReadPicture(const std::string& folder, const std::string& file) {
  Picture p;
  if (!DecodePicture(ReadBytes(folder + "/" + file), &p)) Fail("'" + file + "' holds no PNG, JPEG or GIF image");
  return p;
}

// A sprite section's lines, gathered until its end: the picture is packed
// when the section closes.
struct SpriteDraft {
  Sprite sprite;
  std::string image;
  std::string skeletonJson, skeletonAtlas;
  int skeletonVersion = 2;
  int frames = 1;
  bool boxGiven = false;
  // The lines of its picture (or skeleton) and of the line that asks for
  // a frame count the layer mode reads (layout or sequence).
  int imageLine = 0, layoutLine = 0;
};

void SpriteLine(SpriteDraft& d, const std::vector<Token>& t, int line) {
  const std::string& key = t[0].text;
  Sprite& s = d.sprite;
  if (key == "image") {
    Need(t, 2);
    d.imageLine = line;
    d.image = t[1].text;
    for (size_t i = 2; i < t.size(); i += 2) {
      if (t[i].text != "frames") Fail("unknown image key '" + t[i].text + "'");
      if (i + 1 >= t.size()) Fail("image key 'frames' needs a value");
      d.frames = Int(t[i + 1], SourceField::SpriteFrames);
    }
  } else if (key == "skeleton") {
    // skeleton JSON ATLAS [version N]: a skeletal sprite; the atlas's page
    // images lie beside the atlas.
    Need(t, 3);
    d.imageLine = line;
    d.skeletonJson = t[1].text;
    d.skeletonAtlas = t[2].text;
    if (t.size() > 3) {
      if (t[3].text != "version") Fail("unknown skeleton key '" + t[3].text + "'");
      Need(t, 5);
      d.skeletonVersion = Int(t[4], SourceField::SpriteSkeletonVersion);
    }
  } else if (key == "origin") { Need(t, 3); s.xorigin = Int(t[1], SourceField::SpriteOriginX); s.yorigin = Int(t[2], SourceField::SpriteOriginY); }
  else if (key == "collision") {
    Need(t, 2);
    if (t[1].text == "precise") s.collision = 1;
    else if (t[1].text == "rotated") s.collision = 2;
    else if (t[1].text == "box") s.collision = 0;
    else Fail("collision is 'precise', 'rotated' or 'box'");
  } else if (key == "bbox_mode") {
    Need(t, 2);
    if (t[1].text == "auto") s.bboxMode = 0;
    else if (t[1].text == "full") s.bboxMode = 1;
    else if (t[1].text == "manual") s.bboxMode = 2;
    else Fail("bbox_mode is 'auto', 'full' or 'manual'");
  } else if (key == "box") {
    Need(t, 5);
    s.bboxLeft = Int(t[1], SourceField::SpriteBoxLeft), s.bboxTop = Int(t[2], SourceField::SpriteBoxTop);
    s.bboxRight = Int(t[3], SourceField::SpriteBoxRight), s.bboxBottom = Int(t[4], SourceField::SpriteBoxBottom);
    s.bboxMode = 2;
    d.boxGiven = true;
  } else if (key == "layout") {
    Need(t, 2);
    if (t[1].text == "old") s.layout = SpriteLayout::Old;
    else if (t[1].text == "count_after") s.layout = SpriteLayout::CountAfter;
    else if (t[1].text == "extended") s.layout = SpriteLayout::Extended;
    else Fail("layout is 'old', 'count_after' or 'extended'");
    d.layoutLine = line;
    if (t.size() > 2) {
      if (t[2].text != "version") Fail("unknown layout key '" + t[2].text + "'");
      Need(t, 4);
      s.version = Int(t[3], SourceField::SpriteLayoutVersion);
    }
  } else if (key == "speed") {
    Need(t, 2);
    s.speed = Real(t[1], SourceField::SpriteSpeed);
    s.speedType = t.size() >= 3 && t[2].text == "per_frame" ? 1 : 0;
  } else if (key == "opaque") s.transparent = false;
  else if (key == "smooth") s.smooth = true;
  else if (key == "sequence") {
    // sequence [speed S [per_frame]] [loop once|loop|pingpong]: the frames
    // come from a sequence of one keyframe a frame (frame i at i, length 1).
    Sequence q;
    q.name = s.name;
    q.loopmode = 1;
    q.speed = s.speed;
    q.speedType = s.speedType;
    for (size_t i = 1; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      if (i + 1 >= t.size()) Fail("sequence key '" + k + "' needs a value");
      const Token& v = t[++i];
      if (k == "speed") {
        q.speed = Real(v, SourceField::SpriteSequenceSpeed);
        q.speedType = i + 1 < t.size() && t[i + 1].text == "per_frame" ? (++i, 1) : 0;
      } else if (k == "loop") {
        q.loopmode = v.text == "once" ? 0 : v.text == "pingpong" ? 2 : v.text == "loop" ? 1 : Int(v, SourceField::SpriteSequenceLoop);
      } else {
        Fail("unknown sequence key '" + k + "'");
      }
    }
    s.sequence = std::move(q);
    s.layout = SpriteLayout::Extended;
    s.version = 2;
    d.layoutLine = line;
  } else Fail("unknown sprite key '" + key + "'");
}

// A skeletal sprite from its JSON skeleton and atlas; each atlas page's
// image is read from beside the atlas and carried encoded.
Sprite MakeSkeletalSprite(const std::string& folder, const SpriteDraft& d) {
  Sprite s = d.sprite;
  s.layout = SpriteLayout::Extended;
  s.masks.clear();
  s.frames.clear();
  SkeletonBlock block;
  block.version = d.skeletonVersion;
  const std::vector<uint8_t> json = ReadBytes(folder + "/" + d.skeletonJson);
  const std::vector<uint8_t> atlas = ReadBytes(folder + "/" + d.skeletonAtlas);
  block.json.assign(json.begin(), json.end());
  block.atlas.assign(atlas.begin(), atlas.end());
  SkAtlas parsed;
  std::string error;
  if (!SkAtlas_Read(block.atlas.data(), block.atlas.size(), &parsed, &error))
    Fail("sprite '" + s.name + "': " + error);
  const size_t slash = d.skeletonAtlas.find_last_of('/');
  const std::string atlasFolder = folder + "/" + (slash == std::string::npos ? "" : d.skeletonAtlas.substr(0, slash + 1));
  for (const SkAtlasPage& page : parsed.pages) {
    SkeletonBlock::Texture t;
    t.data = ReadBytes(atlasFolder + page.name);
    Picture p;
    if (!DecodePicture(t.data, &p)) Fail("atlas page '" + page.name + "' holds no image");
    t.width = p.width, t.height = p.height;
    block.textures.push_back(std::move(t));
  }
  if (block.version != 2 && block.textures.size() > 1) Fail("a skeleton of version 0 or 1 has one page");
  if (!parsed.pages.empty() && !block.textures.empty())
    s.width = block.textures[0].width, s.height = block.textures[0].height;
  s.skeleton = std::move(block);
  return s;
}

void BackgroundLine(Background& b, std::string& image, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "image") { Need(t, 2); image = t[1].text; }
  else if (key == "transparent") b.transparent = true;
  else if (key == "smooth") b.smooth = true;
  else if (key == "tileset") {
    // tileset W H [border BX BY] [columns C] [count N]: tile i shows image tile i.
    Need(t, 3);
    TileSet ts;
    ts.tileWidth = Int(t[1], SourceField::TilesetWidth);
    ts.tileHeight = Int(t[2], SourceField::TilesetHeight);
    ts.columns = 1;
    ts.count = 1;
    for (size_t i = 3; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      auto value = [&]() -> const Token& {
        if (i + 1 >= t.size()) Fail("tileset key '" + k + "' needs a value");
        return t[++i];
      };
      if (k == "border") { ts.borderX = Int(value(), SourceField::TilesetBorderX); ts.borderY = Int(value(), SourceField::TilesetBorderY); }
      else if (k == "columns") ts.columns = Int(value(), SourceField::TilesetColumns);
      else if (k == "count") ts.count = Int(value(), SourceField::TilesetCount);
      else Fail("unknown tileset key '" + k + "'");
    }
    for (int32_t i = 0; i < ts.count; ++i) ts.frameTable.push_back(i);
    b.tileSet = ts;
  } else Fail("unknown background key '" + key + "'");
}

RoomLayer& LastLayer(Room& r, RoomLayerType type, const std::string& key) {
  if (r.layers.empty() || r.layers.back().type != type) Fail("'" + key + "' belongs to a layer of its kind");
  return r.layers.back();
}

int32_t LayerIndexByName(const Room& r, const std::string& name) {
  for (size_t i = 0; i < r.layers.size(); ++i)
    if (r.layers[i].name && *r.layers[i].name == name) return static_cast<int32_t>(i);
  Fail("no layer named '" + name + "' (define it before)");
}

// layer NAME KIND DEPTH [details] [id N] [x X] [y Y] [hspeed H] [vspeed V] [invisible]
void LayerLine(Room& r, const GameBuilder& g, const std::vector<Token>& t) {
  Need(t, 4);
  RoomLayer l;
  l.name = t[1].text;
  const std::string& kind = t[2].text;
  l.depth = Int(t[3], SourceField::LayerDepth);
  size_t i = 4;
  if (kind == "instances") {
    l.type = RoomLayerType::Instances;
  } else if (kind == "assets") {
    l.type = RoomLayerType::Assets;
  } else if (kind == "background") {
    l.type = RoomLayerType::Background;
    Need(t, 5);
    l.background.sprite = SpriteIndex(g, t[4], SourceField::LayerBackgroundSprite);
    i = 5;
  } else if (kind == "tilemap") {
    l.type = RoomLayerType::Tilemap;
    Need(t, 7);
    l.tilemap.tileset = IsNumber(t[4]) ? Int(t[4], SourceField::LayerTilemapTileset) : g.FindBackground(t[4].text);
    if (l.tilemap.tileset < 0 && !IsNumber(t[4])) Fail("no background named '" + t[4].text + "'");
    l.tilemap.width = Int(t[5], SourceField::LayerTilemapWidth);
    l.tilemap.height = Int(t[6], SourceField::LayerTilemapHeight);
    const uint64_t cells = l.tilemap.width > 0 && l.tilemap.height > 0
                               ? uint64_t(l.tilemap.width) * uint64_t(l.tilemap.height)
                               : 0;
    if (cells > kTilemapMaxCells)
      Fail("a tile map of " + t[5].text + " x " + t[6].text + " cells: the runner takes " +
           std::to_string(kTilemapMaxCells) + " cells at most (their words fill the file)");
    i = 7;
  } else {
    Fail("a layer is instances, assets, background or tilemap");
  }
  for (; i < t.size(); ++i) {
    const std::string& k = t[i].text;
    auto value = [&]() -> const Token& {
      if (i + 1 >= t.size()) Fail("layer key '" + k + "' needs a value");
      return t[++i];
    };
    if (k == "id") l.id = Int(value(), SourceField::LayerId);
    else if (k == "x") l.x = Real(value(), SourceField::LayerX);
    else if (k == "y") l.y = Real(value(), SourceField::LayerY);
    else if (k == "hspeed") l.hspeed = Real(value(), SourceField::LayerHSpeed);
    else if (k == "vspeed") l.vspeed = Real(value(), SourceField::LayerVSpeed);
    else if (k == "invisible") l.visible = false;
    else if (k == "htiled") l.background.htiled = true;
    else if (k == "vtiled") l.background.vtiled = true;
    else if (k == "stretch") l.background.stretch = true;
    else if (k == "colour") l.background.colour = static_cast<uint32_t>(Int(value(), SourceField::LayerColour));
    else if (k == "image_speed") l.background.imageSpeed = Real(value(), SourceField::LayerImageSpeed);
    else Fail("unknown layer key '" + k + "'");
  }
  r.layers.push_back(std::move(l));
}

// tiles WORD... : the next row of the last tile map layer.
void TilesLine(Room& r, const std::vector<Token>& t) {
  RoomLayer& l = LastLayer(r, RoomLayerType::Tilemap, "tiles");
  if (t.size() - 1 != static_cast<size_t>(l.tilemap.width)) Fail("a tile row has one word per column");
  for (size_t i = 1; i < t.size(); ++i) l.tilemap.tiles.push_back(static_cast<uint32_t>(Int(t[i], SourceField::TilesWord)));
  if (l.tilemap.tiles.size() > static_cast<size_t>(l.tilemap.width) * static_cast<size_t>(l.tilemap.height))
    Fail("more tile rows than the map is high");
}

// sprite_element SPRITE X Y [name N] [scale X Y] [angle A] [colour C] [image_speed S] [image_index I]
void SpriteElementLine(Room& r, const GameBuilder& g, const std::vector<Token>& t) {
  RoomLayer& l = LastLayer(r, RoomLayerType::Assets, "sprite_element");
  Need(t, 4);
  RoomLayerSprite s;
  s.sprite = SpriteIndex(g, t[1], SourceField::SpriteElementSprite);
  s.x = Int(t[2], SourceField::SpriteElementX);
  s.y = Int(t[3], SourceField::SpriteElementY);
  for (size_t i = 4; i < t.size(); ++i) {
    const std::string& k = t[i].text;
    auto value = [&]() -> const Token& {
      if (i + 1 >= t.size()) Fail("sprite_element key '" + k + "' needs a value");
      return t[++i];
    };
    if (k == "name") s.name = value().text;
    else if (k == "scale") {
      s.xscale = Real(value(), SourceField::SpriteElementScaleX);
      s.yscale = Real(value(), SourceField::SpriteElementScaleY);
    } else if (k == "angle") s.angle = Real(value(), SourceField::SpriteElementAngle);
    else if (k == "colour") s.colour = static_cast<uint32_t>(Int(value(), SourceField::SpriteElementColour));
    else if (k == "image_speed") s.imageSpeed = Real(value(), SourceField::SpriteElementImageSpeed);
    else if (k == "image_index") s.imageIndex = Real(value(), SourceField::SpriteElementImageIndex);
    else Fail("unknown sprite_element key '" + k + "'");
  }
  l.sprites.push_back(s);
}

// tile_element SPRITE X Y LEFT TOP W H [scale X Y] [colour C]
void TileElementLine(Room& r, const GameBuilder& g, const std::vector<Token>& t) {
  RoomLayer& l = LastLayer(r, RoomLayerType::Assets, "tile_element");
  Need(t, 8);
  RoomTileDefinition e;
  e.background = SpriteIndex(g, t[1], SourceField::TileElementSprite);
  e.x = Int(t[2], SourceField::TileElementX);
  e.y = Int(t[3], SourceField::TileElementY);
  e.left = Int(t[4], SourceField::TileElementLeft);
  e.top = Int(t[5], SourceField::TileElementTop);
  e.width = Int(t[6], SourceField::TileElementWidth);
  e.height = Int(t[7], SourceField::TileElementHeight);
  for (size_t i = 8; i < t.size(); ++i) {
    const std::string& k = t[i].text;
    auto value = [&]() -> const Token& {
      if (i + 1 >= t.size()) Fail("tile_element key '" + k + "' needs a value");
      return t[++i];
    };
    if (k == "scale") {
      e.xscale = Real(value(), SourceField::TileElementScaleX);
      e.yscale = Real(value(), SourceField::TileElementScaleY);
    } else if (k == "colour") e.colour = static_cast<uint32_t>(Int(value(), SourceField::TileElementColour));
    else Fail("unknown tile_element key '" + k + "'");
  }
  l.tiles.push_back(e);
}

// texture_group NAME [pages N...] [sprites S...] [skeletons S...] [fonts F...]
// [tilesets B...]: resources by index or by the name of one defined before.
TextureGroupDef TextureGroupLine(const GameBuilder& g, const std::vector<Token>& t) {
  Need(t, 2);
  TextureGroupDef d;
  d.name = t[1].text;
  std::vector<int32_t>* list = nullptr;
  std::string kind;
  for (size_t i = 2; i < t.size(); ++i) {
    const std::string& w = t[i].text;
    if (!t[i].quoted && (w == "pages" || w == "sprites" || w == "skeletons" || w == "fonts" || w == "tilesets")) {
      kind = w;
      list = w == "pages" ? &d.pages : w == "sprites" ? &d.sprites : w == "skeletons" ? &d.skeletalSprites
           : w == "fonts" ? &d.fonts : &d.tilesets;
      continue;
    }
    if (!list) Fail("texture_group: a list name (pages, sprites, skeletons, fonts, tilesets) comes first");
    int32_t index = IsNumber(t[i]) ? Int(t[i], kind == "pages" ? SourceField::TextureGroupPage
                                                : kind == "sprites" ? SourceField::TextureGroupSprite
                                                : kind == "skeletons" ? SourceField::TextureGroupSkeleton
                                                : kind == "fonts" ? SourceField::TextureGroupFont
                                                                   : SourceField::TextureGroupTileset)
                    : kind == "fonts"    ? g.FindFont(w)
                    : kind == "tilesets" ? g.FindBackground(w)
                    : kind == "pages"    ? -1
                                         : g.FindSprite(w);
    if (index < 0) Fail("texture_group: no " + kind + " entry named '" + w + "'");
    list->push_back(index);
  }
  return d;
}

// A font section's lines; the glyphs are made when the section closes.
void FontLine(Font& f, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "size") { Need(t, 2); f.size = Real(t[1], SourceField::FontSize); }
  else if (key == "range") {
    Need(t, 3);
    f.first = Int(t[1], SourceField::FontRangeFirst);
    f.last = Int(t[2], SourceField::FontRangeLast);
    if (f.first > f.last) Fail("range " + t[1].text + " " + t[2].text + ": the first character comes after the last");
    if (BitmapFontGlyphCount(f.first, f.last) == 0)
      Fail("range " + t[1].text + " " + t[2].text + " holds none of the builder's font's characters (32 to 126)");
  }
  else if (key == "display") { Need(t, 2); f.displayName = t[1].text; }
  else if (key == "scale") { Need(t, 3); f.xscale = Real(t[1], SourceField::FontScaleX); f.yscale = Real(t[2], SourceField::FontScaleY); }
  else if (key == "ascender") { Need(t, 2); f.ascenderOffset = Int(t[1], SourceField::FontAscender); }
  else if (key == "bold") f.bold = true;
  else if (key == "italic") f.italic = true;
  else Fail("unknown font key '" + key + "'");
}

// Object names (parents, collision subtypes) go to `pending` with the index
// of their event (SIZE_MAX for the parent); they are resolved at the end, so
// objects may name objects defined later.
void ObjectLine(const GameBuilder& g, Object& o, std::vector<std::pair<size_t, std::string>>& pending,
                const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "solid") o.solid = true;
  else if (key == "persistent") o.persistent = true;
  else if (key == "invisible") o.visible = false;
  else if (key == "sprite") { Need(t, 2); o.sprite = SpriteIndex(g, t[1], SourceField::ObjectSprite); }
  else if (key == "mask") { Need(t, 2); o.mask = SpriteIndex(g, t[1], SourceField::ObjectMask); }
  else if (key == "depth") { Need(t, 2); o.depth = Int(t[1], SourceField::ObjectDepth); }
  else if (key == "parent") {
    Need(t, 2);
    if (IsNumber(t[1])) o.parent = Int(t[1], SourceField::ObjectParent);
    else pending.emplace_back(SIZE_MAX, t[1].text);
  } else if (key == "event") {
    Need(t, 3);
    ObjectEvent e;
    bool named = false;
    for (const auto& [name, type] : kEventTypes)
      if (t[1].text == name) {
        e.type = type;
        named = true;
      }
    if (!named) {
      if (!IsNumber(t[1])) {
        std::string known;
        for (const auto& [name, type] : kEventTypes) known += (known.empty() ? "" : ", ") + name;
        Fail("unknown event '" + t[1].text + "': the events are " + known + " or a number");
      }
      e.type = Int(t[1], SourceField::ObjectEventType);
    }
    // "event TYPE CODE" has subtype 0; "event TYPE SUBTYPE CODE" names it
    // (an object name for collisions, else a number or one of the runner's
    // constants: vk_space, ev_step_begin, ev_room_start...).
    if (t.size() >= 4) {
      double constant = 0;
      if (IsNumber(t[2])) e.subtype = Int(t[2], e.type == EVENT_COLLISION ? SourceField::ObjectCollisionObject : SourceField::ObjectEventSubtype);
      else if (e.type != 4 && BuiltinConstant(t[2].text, &constant)) e.subtype = Saturate_ToInt32(constant);
      else if (e.type != 4) Fail("unknown event subtype '" + t[2].text + "': a number or a constant such as vk_space or ev_step_begin");
      else pending.emplace_back(o.events.size(), t[2].text);
      e.code = CodeIndex(g, t[3]);
    } else {
      e.code = CodeIndex(g, t[2]);
    }
    o.events.push_back(e);
  } else {
    Fail("unknown object key '" + key + "'");
  }
}

// sequence_element SEQUENCE X Y [name N] [scale X Y] [angle A] [colour C] [speed_scale S] [head H]
void SequenceElementLine(Room& r, const GameBuilder& g, const std::vector<Token>& t) {
  RoomLayer& l = LastLayer(r, RoomLayerType::Assets, "sequence_element");
  Need(t, 4);
  RoomLayerSequence s;
  if (IsNumber(t[1])) {
    s.sequence = Int(t[1], SourceField::SequenceElementSequence);
  } else {
    s.sequence = g.FindSequence(t[1].text);
    if (s.sequence < 0) Fail("no sequence named '" + t[1].text + "' (sequences come before the rooms that use them)");
  }
  s.x = Int(t[2], SourceField::SequenceElementX);
  s.y = Int(t[3], SourceField::SequenceElementY);
  for (size_t i = 4; i < t.size(); ++i) {
    const std::string& k = t[i].text;
    auto value = [&]() -> const Token& {
      if (i + 1 >= t.size()) Fail("sequence_element key '" + k + "' needs a value");
      return t[++i];
    };
    if (k == "name") s.name = value().text;
    else if (k == "scale") {
      s.xscale = Real(value(), SourceField::SequenceElementScaleX);
      s.yscale = Real(value(), SourceField::SequenceElementScaleY);
    } else if (k == "angle") s.angle = Real(value(), SourceField::SequenceElementAngle);
    else if (k == "colour") s.colour = static_cast<uint32_t>(Int(value(), SourceField::SequenceElementColour));
    else if (k == "speed_scale") s.speedScale = Real(value(), SourceField::SequenceElementSpeedScale);
    else if (k == "head") s.headPosition = Real(value(), SourceField::SequenceElementHead);
    else Fail("unknown sequence_element key '" + k + "'");
  }
  l.sequences.push_back(s);
}

// ---- curves and sequences ------------------------------------------------------------

// channel ["NAME"] [type N|linear|smooth] [iterations N], then point X VALUE [THIRD] lines.
void CurveLine(AnimCurve& c, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "channel") {
    CurveChannel ch;
    size_t i = 1;
    if (i < t.size() && t[i].quoted) ch.name = t[i++].text;
    for (; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      if (i + 1 >= t.size()) Fail("channel key '" + k + "' needs a value");
      const Token& v = t[++i];
      if (k == "type") ch.type = v.text == "linear" ? 0 : v.text == "smooth" ? 1 : Int(v, SourceField::CurveChannelType);
      else if (k == "iterations") ch.iterations = Int(v, SourceField::CurveChannelIterations);
      else Fail("unknown channel key '" + k + "'");
    }
    c.channels.push_back(std::move(ch));
  } else if (key == "point") {
    Need(t, 3);
    if (c.channels.empty()) Fail("a point needs a channel first");
    c.channels.back().points.push_back(
        {Real(t[1], SourceField::CurvePointX), Real(t[2], SourceField::CurvePointValue),
         t.size() > 3 ? static_cast<uint32_t>(Int(t[3], SourceField::CurvePointThird)) : 0u});
  } else {
    Fail("unknown curve key '" + key + "'");
  }
}

const std::vector<std::pair<std::string, SequenceTrackKind>> kTrackKinds = {
    {"graphic", SequenceTrackKind::Graphic},   {"audio", SequenceTrackKind::Audio},
    {"real", SequenceTrackKind::Real},         {"colour", SequenceTrackKind::Colour},
    {"bool", SequenceTrackKind::Bool},         {"string", SequenceTrackKind::String},
    {"sequence", SequenceTrackKind::Sequence}, {"clipmask", SequenceTrackKind::ClipMask},
    {"clipmask_mask", SequenceTrackKind::ClipMaskMask}, {"clipmask_subject", SequenceTrackKind::ClipMaskSubject},
    {"group", SequenceTrackKind::Group},       {"sprite_frames", SequenceTrackKind::SpriteFrames},
    {"instance", SequenceTrackKind::Instance}};

const std::vector<std::pair<std::string, int32_t>> kSequenceEvents = {
    {"create", 0}, {"destroy", 1}, {"clean_up", 2}, {"step", 3}, {"step_begin", 4}, {"step_end", 5},
    {"async_system", 6}};

// The parser's place inside a sequence: the tracks open from the outside in,
// and the lines of what a frame holds once: the sequence's messages and
// moments, and each open track's keyframes (as `open` holds them).
struct SequenceDraft {
  std::vector<SequenceTrack*> open;
  std::vector<int> messageLines, momentLines;
  std::vector<std::vector<int>> keyframeLines;
};

// "3", "0.5": a frame as a line gives it (the float the file holds).
std::string FrameText(float frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(frame));
  return text;
}

// A keyframe store of the runner holds one keyframe a frame: of two at one
// frame it keeps the first and drops the later, which is refused at its
// line (`line`), with the line of the first.
void OneAFrame(const std::vector<SequenceKeyframe>& keyframes, const std::vector<int>& lines, float frame, int line,
               const std::string& owner, const char* what, const char* hint = "") {
  for (size_t i = 0; i < keyframes.size() && i < lines.size(); ++i)
    if (keyframes[i].key == frame)
      Fail(owner + " gives " + what + " at frame " + FrameText(frame) + " twice (lines " + std::to_string(lines[i]) +
           " and " + std::to_string(line) + "): the runner keeps only the first" + hint);
}

// How a track's line opens it, for what is said of it: track graphic "dot".
std::string TrackTitle(const SequenceTrack& track) {
  const char* kind = "";
  for (const auto& [name, k] : kTrackKinds)
    if (k == track.kind) kind = name.c_str();
  return std::string("track ") + kind + (track.name ? " \"" + *track.name + "\"" : "");
}

int32_t NamedIndex(const Token& t, int32_t found, const char* kind, SourceField field) {
  if (IsNumber(t)) return Int(t, field);
  if (found < 0) Fail(std::string("no ") + kind + " named '" + t.text + "' (define it before it is used)");
  return found;
}

int32_t SoundIndex(const GameBuilder& g, const Token& t) {
  int32_t found = -1;
  for (size_t i = 0; i < g.sounds.size(); ++i)
    if (g.sounds[i] && g.sounds[i]->name == t.text) found = static_cast<int32_t>(i);
  return NamedIndex(t, found, "sound", SourceField::KeyframeSound);
}

// keyframe FRAME LENGTH [stretch] [disabled] VALUE... : one channel per value,
// from channel 0; a real or colour value may be followed by `curve CURVE`.
SequenceKeyframe KeyframeLine(const GameBuilder& g, SequenceTrackKind kind, const std::vector<Token>& t) {
  Need(t, 3);
  SequenceKeyframe k;
  k.key = Real(t[1], SourceField::KeyframeFrame);
  k.length = Real(t[2], SourceField::KeyframeLength);
  size_t i = 3;
  for (; i < t.size() && !t[i].quoted; ++i) {
    if (t[i].text == "stretch") k.stretch = true;
    else if (t[i].text == "disabled") k.disabled = true;
    else break;
  }
  for (int32_t channel = 0; i < t.size(); ++i, ++channel) {
    SequenceChannel c;
    c.channel = channel;
    const Token& v = t[i];
    switch (kind) {
      case SequenceTrackKind::Graphic: c.value = SpriteIndex(g, v, SourceField::KeyframeGraphic); break;
      case SequenceTrackKind::Instance:
        c.value = NamedIndex(v, g.FindObject(v.text), "object", SourceField::KeyframeInstance);
        break;
      case SequenceTrackKind::Sequence:
        c.value = NamedIndex(v, g.FindSequence(v.text), "sequence", SourceField::KeyframeSequence);
        break;
      case SequenceTrackKind::Audio:
        c.sound = SoundIndex(g, v);
        if (i + 1 < t.size() && (t[i + 1].text == "once" || t[i + 1].text == "loop")) c.mode = t[++i].text == "once";
        break;
      case SequenceTrackKind::String: c.text = v.text; break;
      case SequenceTrackKind::Real:
      case SequenceTrackKind::Colour:
        if (kind == SequenceTrackKind::Real) c.real = Real(v, SourceField::KeyframeReal);
        else c.value = Int(v, SourceField::KeyframeColour);
        if (i + 2 < t.size() && t[i + 1].text == "curve") {
          i += 2;
          c.curveIndex = NamedIndex(t[i], g.FindCurve(t[i].text), "curve", SourceField::KeyframeCurve);
        }
        break;
      default: c.value = Int(v, SourceField::KeyframeValue); break;
    }
    k.channels.push_back(std::move(c));
  }
  return k;
}

// track KIND ["NAME"] [subtype N] [traits N] [apply_once] [invisible] [disabled] [link ID] [interpolate]
SequenceTrack TrackLine(const std::vector<Token>& t) {
  Need(t, 2);
  SequenceTrack track;
  bool known = false;
  for (const auto& [name, kind] : kTrackKinds)
    if (t[1].text == name) track.kind = kind, known = true;
  if (!known) Fail("'" + t[1].text + "' is no track kind");
  size_t i = 2;
  if (i < t.size() && t[i].quoted) track.name = t[i++].text;
  for (; i < t.size(); ++i) {
    const std::string& k = t[i].text;
    auto value = [&]() -> const Token& {
      if (i + 1 >= t.size()) Fail("track key '" + k + "' needs a value");
      return t[++i];
    };
    if (k == "subtype") track.subType = Int(value(), SourceField::TrackSubtype);
    else if (k == "traits") track.traits = Int(value(), SourceField::TrackTraits);
    else if (k == "apply_once") track.applyOnce = true;
    else if (k == "invisible") track.invisible = true;
    else if (k == "disabled") track.disabled = true;
    else if (k == "link") track.link = Int(value(), SourceField::TrackLink);
    else if (k == "interpolate") track.interpolation = 1;
    else Fail("unknown track key '" + k + "'");
  }
  // The sub type of a named parameter track follows its name.
  static const std::pair<const char*, int32_t> kSubTypes[] = {
      {"position", 14}, {"scale", 15},        {"gain", 5},         {"pitch", 6},        {"falloff", 7},
      {"rotation", 8},  {"blend_add", 9},     {"blend_multiply", 10}, {"origin", 16},  {"image_speed", 17},
      {"image_index", 18}, {"image_angle", 19}, {"image_blend", 20}};
  if (track.name && track.subType == 0)
    for (const auto& [name, subType] : kSubTypes)
      if (*track.name == name) track.subType = subType;
  return track;
}

// Lines of a sequence section (`line` the line's number); true when its
// last `end` closed it.
bool SequenceLine(GameBuilder& g, Sequence& s, SequenceDraft& d, const std::vector<Token>& t, int line) {
  const std::string& key = t[0].text;
  SequenceTrack* open = d.open.empty() ? nullptr : d.open.back();
  if (key == "end") {
    if (d.open.empty()) return true;
    d.open.pop_back();
    d.keyframeLines.pop_back();
    return false;
  }
  if (key == "track") {
    std::vector<SequenceTrack>& list = open ? open->children : s.tracks;
    list.push_back(TrackLine(t));
    d.open.push_back(&list.back());
    d.keyframeLines.emplace_back();
    return false;
  }
  if (open) {
    if (key == "keyframe") {
      SequenceKeyframe k = KeyframeLine(g, open->kind, t);
      OneAFrame(open->keyframes, d.keyframeLines.back(), k.key, line,
                "sequence " + s.name.value_or("") + ", " + TrackTitle(*open), "a keyframe");
      open->keyframes.push_back(std::move(k));
      d.keyframeLines.back().push_back(line);
    } else if (key == "owned") {
      Need(t, 2);
      const int32_t curve = g.FindCurve(t[1].text);
      if (curve < 0) Fail("no curve named '" + t[1].text + "'");
      open->ownedCurves.push_back(*g.curves[static_cast<size_t>(curve)]);
    } else {
      Fail("unknown track key '" + key + "'");
    }
    return false;
  }
  if (key == "length") { Need(t, 2); s.length = Real(t[1], SourceField::SequenceLength); }
  else if (key == "loop") {
    Need(t, 2);
    if (t[1].text == "once") s.loopmode = 0;
    else if (t[1].text == "loop") s.loopmode = 1;
    else if (t[1].text == "pingpong") s.loopmode = 2;
    else s.loopmode = Int(t[1], SourceField::SequenceLoop);
  } else if (key == "speed") {
    Need(t, 2);
    s.speed = Real(t[1], SourceField::SequenceSpeed);
    s.speedType = t.size() > 2 && t[2].text == "per_frame" ? 1 : 0;
  } else if (key == "origin") {
    Need(t, 3);
    s.xorigin = Int(t[1], SourceField::SequenceOriginX);
    s.yorigin = Int(t[2], SourceField::SequenceOriginY);
  } else if (key == "volume") {
    Need(t, 2);
    s.volume = Real(t[1], SourceField::SequenceVolume);
  } else if (key == "event") {
    Need(t, 3);
    int32_t event = -2;
    for (const auto& [name, number] : kSequenceEvents)
      if (t[1].text == name) event = number;
    if (event == -2) event = Int(t[1], SourceField::SequenceEvent);
    s.eventFunctions.emplace_back(event, t[2].text);
  } else if (key == "message") {
    Need(t, 3);
    SequenceKeyframe k;
    k.key = Real(t[1], SourceField::SequenceMessageFrame);
    OneAFrame(s.messages, d.messageLines, k.key, line, "sequence " + s.name.value_or(""), "a message",
              " (give every text of a frame on its one line)");
    k.length = 0;
    SequenceChannel c;
    for (size_t i = 2; i < t.size(); ++i) c.messages.push_back(t[i].text);
    k.channels.push_back(std::move(c));
    s.messages.push_back(std::move(k));
    d.messageLines.push_back(line);
  } else if (key == "moment") {
    Need(t, 3);
    SequenceKeyframe k;
    k.key = Real(t[1], SourceField::SequenceMomentFrame);
    OneAFrame(s.moments, d.momentLines, k.key, line, "sequence " + s.name.value_or(""), "a moment");
    k.length = 0;
    SequenceChannel c;
    c.text = t[2].text;
    k.channels.push_back(std::move(c));
    s.moments.push_back(std::move(k));
    d.momentLines.push_back(line);
  } else {
    Fail("unknown sequence key '" + key + "'");
  }
  return false;
}

void RoomLine(Room& r, std::vector<std::pair<size_t, std::string>>& pending, const GameBuilder& g,
              const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "persistent") r.persistent = true;
  else if (key == "caption") { Need(t, 2); r.caption = t[1].text; }
  else if (key == "size") { Need(t, 3); r.width = Int(t[1], SourceField::RoomWidth); r.height = Int(t[2], SourceField::RoomHeight); }
  else if (key == "speed") { Need(t, 2); r.speed = Int(t[1], SourceField::RoomSpeed); }
  else if (key == "colour") { Need(t, 2); r.colour = Int(t[1], SourceField::RoomColour); }
  else if (key == "version") { Need(t, 2); r.version = static_cast<int16_t>(Int(t[1], SourceField::RoomVersion)); }
  else if (key == "creation") { Need(t, 2); r.creationCode = CodeIndex(g, t[1]); }
  else if (key == "views") r.flags = static_cast<uint16_t>(r.flags | 1u);
  else if (key == "background") {
    // background SLOT BACKGROUND [x X] [y Y] [foreground] [tile H V] [stretch]
    Need(t, 3);
    const int32_t slot = Int(t[1], SourceField::RoomBackgroundSlot);
    RoomBackgroundEntry& b = r.backgrounds[slot];
    b.visible = 1;
    b.background = IsNumber(t[2]) ? Int(t[2], SourceField::RoomBackgroundIndex) : g.FindBackground(t[2].text);
    if (b.background < 0 && !IsNumber(t[2]))
      Fail("no background named '" + t[2].text + "'" + Meant(t[2].text, g.backgrounds));
    for (size_t i = 3; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      auto value = [&]() -> const Token& {
        if (i + 1 >= t.size()) Fail("background key '" + k + "' needs a value");
        return t[++i];
      };
      if (k == "x") b.x = Int(value(), SourceField::RoomBackgroundX);
      else if (k == "y") b.y = Int(value(), SourceField::RoomBackgroundY);
      else if (k == "foreground") b.foreground = 1;
      else if (k == "stretch") b.stretch = 1;
      else if (k == "tile") {
        b.htiled = Int(value(), SourceField::RoomBackgroundTileH);
        b.vtiled = Int(value(), SourceField::RoomBackgroundTileV);
      }
      else Fail("unknown background key '" + k + "'");
    }
  } else if (key == "view") {
    // view SLOT view X Y W H port X Y W H [border BX BY] [speed SX SY] [follow OBJECT]
    Need(t, 2);
    const int32_t slot = Int(t[1], SourceField::RoomViewSlot);
    RoomViewEntry& v = r.views[slot];
    v.visible = 1;
    for (size_t i = 2; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      auto value = [&]() -> const Token& {
        if (i + 1 >= t.size()) Fail("view key '" + k + "' needs a value");
        return t[++i];
      };
      if (k == "view") {
        v.viewX = Int(value(), SourceField::RoomViewX);
        v.viewY = Int(value(), SourceField::RoomViewY);
        v.viewWidth = Int(value(), SourceField::RoomViewWidth);
        v.viewHeight = Int(value(), SourceField::RoomViewHeight);
      } else if (k == "port") {
        v.portX = Int(value(), SourceField::RoomPortX);
        v.portY = Int(value(), SourceField::RoomPortY);
        v.portWidth = Int(value(), SourceField::RoomPortWidth);
        v.portHeight = Int(value(), SourceField::RoomPortHeight);
      } else if (k == "border") {
        v.borderX = Int(value(), SourceField::RoomViewBorderX);
        v.borderY = Int(value(), SourceField::RoomViewBorderY);
      } else if (k == "speed") {
        v.speedX = Int(value(), SourceField::RoomViewSpeedX);
        v.speedY = Int(value(), SourceField::RoomViewSpeedY);
      }
      else if (k == "follow") {
        const Token& o = value();
        v.object = IsNumber(o) ? Int(o, SourceField::RoomViewFollow) : g.FindObject(o.text);
        if (v.object < 0 && !IsNumber(o)) Fail("no object named '" + o.text + "' (define it before the room)");
      } else Fail("unknown view key '" + k + "'");
    }
  } else if (key == "instance") {
    // instance OBJECT X Y [id N] [creation CODE] [precreate CODE] [scale X Y]
    //          [angle A] [colour C] [image_speed S] [image_index N]
    Need(t, 4);
    RoomInstance inst;
    if (IsNumber(t[1])) inst.object = Int(t[1], SourceField::RoomInstanceObject);
    else pending.emplace_back(r.instances.size(), t[1].text);
    inst.x = Int(t[2], SourceField::RoomInstanceX);
    inst.y = Int(t[3], SourceField::RoomInstanceY);
    for (size_t i = 4; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      auto value = [&]() -> const Token& {
        if (i + 1 >= t.size()) Fail("instance key '" + k + "' needs a value");
        return t[++i];
      };
      if (k == "id") inst.id = Int(value(), SourceField::RoomInstanceId);
      else if (k == "creation") inst.creationCode = CodeIndex(g, value());
      else if (k == "precreate") inst.preCreateCode = CodeIndex(g, value());
      else if (k == "scale") {
        inst.xscale = Real(value(), SourceField::RoomInstanceScaleX);
        inst.yscale = Real(value(), SourceField::RoomInstanceScaleY);
      } else if (k == "angle") inst.angle = Real(value(), SourceField::RoomInstanceAngle);
      else if (k == "colour") inst.colour = static_cast<uint32_t>(Int(value(), SourceField::RoomInstanceColour));
      else if (k == "image_speed") inst.imageSpeed = Real(value(), SourceField::RoomInstanceImageSpeed);
      else if (k == "image_index") inst.imageIndex = Int(value(), SourceField::RoomInstanceImageIndex);
      else if (k == "layer") {
        RoomLayer& l = r.layers[static_cast<size_t>(LayerIndexByName(r, value().text))];
        if (l.type != RoomLayerType::Instances) Fail("instances go on an instances layer");
        l.instances.push_back(static_cast<int32_t>(r.instances.size()));
      } else Fail("unknown instance key '" + k + "'");
    }
    r.instances.push_back(inst);
  } else if (key == "layer") {
    LayerLine(r, g, t);
  } else if (key == "tiles") {
    TilesLine(r, t);
  } else if (key == "sprite_element") {
    SpriteElementLine(r, g, t);
  } else if (key == "tile_element") {
    TileElementLine(r, g, t);
  } else if (key == "sequence_element") {
    SequenceElementLine(r, g, t);
  } else if (key == "sequences") {
    for (size_t i = 1; i < t.size(); ++i)
      r.sequences.push_back(NamedIndex(t[i], g.FindSequence(t[i].text), "sequence", SourceField::RoomSequence));
  } else {
    Fail("unknown room key '" + key + "'");
  }
}

// An asset type by name or number.
int32_t AssetType(const Token& t) {
  static const char* const kNames[] = {"object", "sprite", "sound",    "room",     "background", "path", "script",
                                       "font",   "timeline", "",      "shader",   "sequence",   "animcurve"};
  for (int32_t i = 0; i < int32_t(sizeof kNames / sizeof kNames[0]); ++i)
    if (*kNames[i] && t.text == kNames[i]) return i;
  return Int(t, SourceField::TagsType);
}

void PathLine(Path& p, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  if (key == "smooth") p.kind = 1;
  else if (key == "straight") p.kind = 0;
  else if (key == "kind") { Need(t, 2); p.kind = Int(t[1], SourceField::PathKind); }
  else if (key == "closed") p.closed = true;
  else if (key == "open") p.closed = false;
  else if (key == "precision") { Need(t, 2); p.precision = Int(t[1], SourceField::PathPrecision); }
  else if (key == "point") {
    // point X Y [SPEED]
    Need(t, 3);
    PathPoint point{Real(t[1], SourceField::PathPointX), Real(t[2], SourceField::PathPointY),
                    t.size() > 3 ? Real(t[3], SourceField::PathPointSpeed) : 100.0f};
    p.points.push_back(point);
  } else {
    Fail("unknown path key '" + key + "'");
  }
}

}  // namespace

// A line of a shader section: its kind, a pair of text files (GLSL ES,
// GLSL or HLSL; vertex then fragment), the attribute names, a compile error
// of one stage, or the version of its entry.
void ShaderLine(Shader& s, const std::string& folder, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  auto text = [&](const Token& file) {
    const std::vector<uint8_t> bytes = ReadBytes(folder + "/" + file.text);
    return std::string(bytes.begin(), bytes.end());
  };
  if (key == "kind") {
    Need(t, 2);
    s.kind = Int(t[1], SourceField::ShaderKind);
  } else if (key == "glsl_es" || key == "glsl" || key == "hlsl") {
    Need(t, 3);
    const size_t first = key == "glsl_es" ? 0 : key == "glsl" ? 2 : 4;
    s.texts[first] = text(t[1]);
    s.texts[first + 1] = text(t[2]);
  } else if (key == "attributes") {
    for (size_t i = 1; i < t.size(); ++i) s.attributes.push_back(t[i].text);
  } else if (key == "failed") {
    Need(t, 3);
    if (t[1].text == "vertex") s.vertexError = t[2].text;
    else if (t[1].text == "fragment") s.pixelError = t[2].text;
    else Fail("a shader fails in its 'vertex' or 'fragment' stage, not '" + t[1].text + "'");
  } else if (key == "version") {
    Need(t, 2);
    s.version = Int(t[1], SourceField::ShaderVersion);
  } else {
    Fail("unknown shader key '" + key + "'");
  }
}

const std::vector<std::pair<std::string, int32_t>>& EventKindNames() { return kEventTypes; }

const std::vector<std::string>& SourceOpeningWords() {
  static const std::vector<std::string> kWords = {
      "header", "options", "languages", "extension", "code", "object", "sprite", "background", "font",
      "shader", "room", "curve", "sequence", "path", "string", "texture_page", "texture_entry",
      "audio_group", "sound", "texture_group", "script", "tag_names", "tags", "global_init", "game_end"};
  return kWords;
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& SectionKeys() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kKeys = {
      {"header",
       {"tag", "version", "name", "config", "project", "game_id", "debug_off", "runtime", "flags", "speed",
        "room_order", "last_instance_id", "last_tile_id", "option_mask", "steam_app_id", "debug_port", "window"}},
      {"options", {"layout", "flags", "window_colour", "colour_depth", "resolution", "frequency", "constant"}},
      {"languages", {"keys", "language"}},
      {"extension", {"file", "function"}},
      {"sprite",
       {"image", "skeleton", "origin", "collision", "bbox_mode", "box", "layout", "speed", "opaque", "smooth",
        "sequence"}},
      {"background", {"image", "transparent", "smooth", "tileset"}},
      {"font", {"size", "range", "display", "scale", "ascender", "bold", "italic"}},
      {"shader", {"kind", "glsl_es", "glsl", "hlsl", "attributes", "failed", "version"}},
      {"object", {"solid", "persistent", "invisible", "sprite", "mask", "depth", "parent", "event"}},
      {"room",
       {"persistent", "caption", "size", "speed", "colour", "version", "creation", "views", "background", "view",
        "instance", "layer", "tiles", "sprite_element", "tile_element", "sequence_element", "sequences"}},
      {"path", {"smooth", "straight", "kind", "closed", "open", "precision", "point"}},
      {"curve", {"channel", "point"}},
      // (a track's own lines among them: keyframe, owned)
      {"sequence",
       {"track", "keyframe", "owned", "length", "loop", "speed", "origin", "volume", "event", "message", "moment"}},
  };
  return kKeys;
}

namespace {

// A line the open section does not know that opens a section of its own:
// the open one lacks its "end".
bool OpensSection(const Token& t) {
  if (t.quoted) return false;
  const std::vector<std::string>& words = SourceOpeningWords();
  return std::find(words.begin(), words.end(), t.text) != words.end();
}

// Whether the section that `sectionWord` opens reads lines that begin with `key`.
bool SectionKnows(const std::string& sectionWord, const Token& key) {
  if (key.quoted) return false;
  for (const auto& [word, keys] : SectionKeys())
    if (word == sectionWord) return std::find(keys.begin(), keys.end(), key.text) != keys.end();
  return false;
}

// The grammar is what the reader reads: a line of the open section (of
// `sectionWord`; "" at the top of a source) whose first word is no key of
// the section's in SectionKeys (or no opening word at the top) is refused
// before any reading of it, as an unknown `what` key (or section). Each
// word of a line it knows is stamped with the grammar's own section and
// key, which the number readers check the entries they read against.
void ReadByTheGrammar(std::vector<Token>& t, const std::string& sectionWord, const std::string& what) {
  static const std::string kTop;
  const std::string* section = nullptr;
  const std::string* key = nullptr;
  if (sectionWord.empty()) {
    const std::vector<std::string>& words = SourceOpeningWords();
    const auto at = std::find(words.begin(), words.end(), t[0].text);
    if (at == words.end() || t[0].quoted) Fail("unknown section '" + t[0].text + "'");
    section = &kTop, key = &*at;
  } else {
    for (const auto& [word, keys] : SectionKeys())
      if (word == sectionWord) {
        const auto at = std::find(keys.begin(), keys.end(), t[0].text);
        if (at != keys.end() && !t[0].quoted) section = &word, key = &*at;
      }
    if (!key) Fail("unknown " + what + " key '" + t[0].text + "'");
  }
  for (Token& w : t) w.section = section->c_str(), w.key = key->c_str();
}

std::string Opening(const std::vector<Token>& t) { return t.size() > 1 ? t[0].text + " " + t[1].text : t[0].text; }

// A call by name of a listing, at its line of the source.
struct SourceCall {
  NamedCall call;
  int line;
  std::string block;
};

// Every call names a script or extension function of the game (any
// argument count), or a built-in of the runner. The first call that does
// not is reported, with the name meant; a built-in given another number of
// arguments than the registry's is a warning.
// The functions of the game itself a name may call: its scripts and
// extension functions.
std::unordered_set<std::string> OwnFunctions(const GameBuilder& g) {
  std::unordered_set<std::string> own;
  for (const auto& s : g.scripts)
    if (s) own.insert(s->name);
  for (const auto& pkg : g.extensions)
    if (pkg)
      for (const auto& file : pkg->files)
        if (file)
          for (const ExtensionFunction& fn : file->functions) own.insert(fn.name);
  return own;
}

// What is said of a function name that is none of the game's and no
// built-in of the runner's, with the name meant when one is near.
std::string NoFunctionNamed(const std::string& name, const std::unordered_set<std::string>& own,
                            const std::unordered_map<std::string, int32_t>& builtins) {
  std::vector<const std::string*> candidates;
  candidates.reserve(own.size() + builtins.size());
  for (const std::string& known : own) candidates.push_back(&known);
  for (const auto& [known, count] : builtins) candidates.push_back(&known);
  const std::string meant = NearestName(name, candidates);
  return "no built-in, script or extension function is named '" + name + "'" +
         (meant.empty() ? std::string() : ": did you mean " + meant + "?");
}

void CheckCalls(const GameBuilder& g, const std::vector<SourceCall>& calls, int* line,
                std::vector<SourceError>* warnings) {
  if (calls.empty()) return;  // (the runner's registrars run only for a call)
  const std::unordered_set<std::string> own = OwnFunctions(g);  // argument counts not checked
  const std::unordered_map<std::string, int32_t>& builtins = RunnerBuiltinsFor(g);
  for (const SourceCall& c : calls) {
    *line = c.line;
    if (own.count(c.call.name)) continue;
    const auto found = builtins.find(c.call.name);
    if (found == builtins.end()) Fail("code " + c.block + ": " + NoFunctionNamed(c.call.name, own, builtins));
    // The registry's count is the one docs/builtins.md gives, unless the
    // built-in takes others (RunnerArgumentsRead); a built-in reads missing
    // arguments as undefined, so a call that passes another number is said,
    // not refused. (The compiler's helpers, "@@...@@", take forms of their
    // own.)
    if (found->second < 0 || !warnings || c.call.name.rfind("@@", 0) == 0) continue;
    const ArgumentsRead takes = RunnerArgumentsRead(c.call.name, found->second);
    if (takes.Takes(c.call.arguments)) continue;
    warnings->push_back({c.line, "code " + c.block + ": " + c.call.name + " takes " + takes.Describe() +
                                     (takes.counts.size() == 1 && takes.counts[0] == 1 ? " argument" : " arguments") +
                                     ", this call passes " + std::to_string(c.call.arguments) + " (imm=" +
                                     std::to_string(c.call.arguments) + ")"});
  }
}

// Of the names that share the longest beginning with `name` (four letters
// at least), the one that differs least from it; empty when none does.
std::string NamesakeByPrefix(const std::string& name, const std::vector<const std::string*>& candidates) {
  size_t longest = 3;
  std::vector<const std::string*> sharing;
  for (const std::string* c : candidates) {
    size_t n = 0;
    while (n < name.size() && n < c->size() && name[n] == (*c)[n]) ++n;
    if (n < longest || n == name.size()) continue;
    if (n > longest) sharing.clear(), longest = n;
    sharing.push_back(c);
  }
  const std::string* best = nullptr;
  size_t bestDistance = 0;
  for (const std::string* c : sharing) {
    const size_t d = NameDistance(name, *c);
    if (!best || d < bestDistance || (d == bestDistance && *c < *best)) best = c, bestDistance = d;
  }
  return best ? *best : std::string();
}

// A variable a listing names, at its line of the source, with the block's
// declared locals.
struct SourceVariable {
  NamedVariable variable;
  int line;
  const CodeBlock* block;
};

// A read of a name that nothing gives a value: no code of the game stores
// into it, and it is no built-in variable, constant, asset, declared local,
// function or text of the game (a text may name a variable that a built-in
// sets by name), nor, read as a global, a name the runner's standard
// objects give the global object. It reads as an unknown variable when it runs; said at its
// line with the name meant, when one is near. Members read through a value
// on the stack (-9, -10) and names of the global scope chain (-11) are left
// alone: what they name is made at run time; so are self's and other's in
// the scripts a sequence runs, whose self is the runner's sequence instance
// with members of its own.
void WarnUnknownNames(const GameBuilder& g, const std::vector<SourceVariable>& uses, const AssetNames& assets,
                      std::vector<SourceError>* warnings) {
  std::unordered_set<std::string> sequenceFunctions;
  for (const auto& q : g.sequences) {
    if (!q) continue;
    for (const auto& [event, name] : q->eventFunctions) sequenceFunctions.insert(name);
    for (const SequenceKeyframe& k : q->moments)
      for (const SequenceChannel& c : k.channels)
        if (c.text) sequenceFunctions.insert(*c.text);
  }
  std::unordered_set<const CodeBlock*> sequenceCode;
  for (const auto& script : g.scripts)
    if (script && sequenceFunctions.count(script->name) && script->code >= 0 && size_t(script->code) < g.code.size())
      sequenceCode.insert(&g.code[size_t(script->code)]);
  std::unordered_set<std::string> known(g.strings.begin(), g.strings.end());
  for (const SourceVariable& u : uses)
    if (u.variable.store) known.insert(u.variable.name);
  for (const auto& [name, asset] : assets) known.insert(name);
  for (const std::string& name : OwnFunctions(g)) known.insert(name);
  const std::unordered_map<std::string, double>& constants = RunnerConstantsFor(g.header);
  const std::unordered_set<std::string>& globals = RunnerGlobalNamesFor(g.header);
  std::vector<const std::string*> candidates;
  for (const std::string& name : known) candidates.push_back(&name);
  for (const auto& [name, value] : constants) candidates.push_back(&name);
  for (const std::string& name : globals) candidates.push_back(&name);
  std::vector<std::string> builtins;
  for (int i = 0; i < Variable_BuiltIn_Count(); ++i)
    if (const CBuiltinVariable* v = Variable_BuiltIn_Record(i); v && v->name) builtins.push_back(v->name);
  for (const std::string& name : builtins) candidates.push_back(&name);
  std::unordered_set<std::string> said;
  for (const SourceVariable& u : uses) {
    const NamedVariable& v = u.variable;
    if (v.store || v.instanceCode == -9 || v.instanceCode == -10 || v.instanceCode == -11) continue;
    if ((v.instanceCode == -1 || v.instanceCode == -2) && sequenceCode.count(u.block)) continue;
    if (known.count(v.name) || constants.count(v.name) || Variable_BuiltIn_Find(v.name.c_str()) >= 0) continue;
    if (v.instanceCode == -5 && globals.count(v.name)) continue;
    const std::vector<std::string>& locals = u.block->localNames;
    if (v.instanceCode == -7 && std::find(locals.begin(), locals.end(), v.name) != locals.end()) continue;
    if (!said.insert(u.block->name + "\n" + v.name).second) continue;  // once a block
    const std::string meant = NearestName(v.name, candidates);
    const std::string kin = meant.empty() ? NamesakeByPrefix(v.name, candidates) : std::string();
    warnings->push_back({u.line, "code " + u.block->name + ": nothing gives '" + v.name +
                                     "' a value (no code stores into it, and no built-in variable, constant or "
                                     "asset has the name): it reads as an unknown variable" +
                                     (!meant.empty() ? "; did you mean " + meant + "?"
                                      : !kin.empty() ? "; the nearest known name is " + kin
                                                     : std::string())});
  }
}

// The names of the assets a source defines, each kind's in index order,
// read ahead of the source, so that code may read the name of an asset
// defined after it. It follows the sections as the reading below does: a
// section's own lines define nothing, a code block runs to its "end", and
// a sequence's tracks close with their own.
AssetNames ScanAssetNames(const std::string& text) {
  static const std::pair<const char*, const char*> kSections[] = {
      {"object", "object"}, {"sprite", "sprite"}, {"background", "background"}, {"font", "font"},
      {"shader", "shader"}, {"room", "room"},     {"curve", "curve"},           {"path", "path"},
      {"sequence", "sequence"}, {"header", ""},   {"options", ""},              {"languages", ""},
      {"extension", ""}};
  std::unordered_map<std::string, std::vector<std::string>> names;
  enum class In { Top, Code, Sequence, Section } in = In::Top;
  int tracks = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<Token> t;
    try {
      t = Tokenize(line);
    } catch (const ParseFailure&) {
      continue;  // (the reading reports it)
    }
    if (in == In::Code) {
      if (t.size() == 1 && t[0].text == "end" && !t[0].quoted) in = In::Top;
      continue;
    }
    if (t.empty()) continue;
    const std::string& key = t[0].text;
    if (in == In::Sequence) {
      if (key == "track") ++tracks;
      else if (key == "end" && tracks-- == 0) in = In::Top;
      continue;
    }
    if (in == In::Section) {
      if (key == "end") in = In::Top;
      continue;
    }
    const char* kind = nullptr;
    if (key == "code") {
      in = In::Code;
    } else if (key == "sound" || key == "script") {
      kind = key == "sound" ? "sound" : "script";
    } else {
      for (const auto& [word, named] : kSections)
        if (key == word) {
          in = key == "sequence" ? In::Sequence : In::Section;
          tracks = 0;
          kind = *named ? named : nullptr;
        }
    }
    if (kind && t.size() >= 2) names[kind].push_back(t[1].text);
  }
  return AssetNames_Make(names);
}

// The header's room order, by index or room name, against the rooms the
// game has.
std::vector<int32_t> RoomOrder(const GameBuilder& g, const std::vector<Token>& t) {
  std::vector<int32_t> order;
  const int32_t rooms = static_cast<int32_t>(g.rooms.size());
  for (size_t i = 1; i < t.size(); ++i) {
    if (IsNumber(t[i])) {
      const int32_t index = Int(t[i], SourceField::HeaderRoomOrder);
      if (index < 0 || index >= rooms)
        Fail("room_order names room " + t[i].text + ", but the game has " +
             (rooms == 0 ? std::string("no rooms")
                         : std::to_string(rooms) + (rooms == 1 ? " room (index 0)" : " rooms (indices 0 to " +
                                                                                        std::to_string(rooms - 1) + ")")));
      order.push_back(index);
      continue;
    }
    int32_t index = -1;
    for (int32_t r = 0; r < rooms && index < 0; ++r)
      if (g.rooms[size_t(r)] && g.rooms[size_t(r)]->name == t[i].text) index = r;
    if (index < 0) Fail("room_order names '" + t[i].text + "', which is no room of the game");
    order.push_back(index);
  }
  return order;
}

// The function each sequence event or moment names (with its line) is a
// script or an extension function of the game, or a built-in of the
// runner when calls are checked (the runner's registrars run only then):
// the runner looks it up by name when the game loads, and one it does not
// find never runs.
void CheckSequenceFunctions(const GameBuilder& g, const std::vector<std::pair<std::string, int>>& names, bool builtins,
                            int* line) {
  if (names.empty()) return;
  const std::unordered_set<std::string> own = OwnFunctions(g);
  for (const auto& [name, at] : names) {
    if (own.count(name) || !builtins) continue;
    const std::unordered_map<std::string, int32_t>& runner = RunnerBuiltinsFor(g);
    if (runner.count(name)) continue;
    *line = at;
    Fail(NoFunctionNamed(name, own, runner));
  }
}

// The listing line (1-based) of the instruction at a byte offset of an
// assembled block, from its line table; 0 when it has none.
int ListingLineAt(const CodeBlock& b, int64_t offset) {
  const std::pair<uint32_t, uint32_t>* entry = nullptr;
  for (const auto& e : b.sourcePositions)
    if (int64_t(e.first) <= offset) entry = &e;
  if (!entry) return 0;
  int lineNumber = 1;
  uint32_t chars = 0;
  for (unsigned char c : b.sourceText) {
    if ((c & 0xC0) == 0x80) continue;  // (positions count characters, not bytes)
    if (chars++ >= entry->second) break;
    if (c == '\n') ++lineNumber;
  }
  return lineNumber;
}

// What the header's version and runtime cannot write, at its line: a
// sprite whose frame count only the layer mode reads (runtime 2 and up),
// and below version 15 an instruction the old opcode numbers lack.
void CheckHeaderForms(const GameBuilder& g, const std::vector<std::pair<std::string, int>>& layerModeSprites,
                      int* line) {
  if (g.header.runtimeGeneration < 2)
    for (const auto& [name, at] : layerModeSprites) {
      *line = at;
      Fail("sprite '" + name + "': the runner reads this layout's frame count only in the layer mode: the header " +
           "needs runtime 2 (it has " + std::to_string(g.header.runtimeGeneration) + ")");
    }
  if (g.header.version >= 15) return;
  for (const CodeBlock& b : g.code) {
    if (!b.assembled) continue;
    const int64_t at = CodeBlock_FirstWithoutOldNumber(b);
    if (at < 0) continue;
    std::string text;
    VM_DisassembleInstruction(b.name.c_str(), b.bytecode.data(), int32_t(b.bytecode.size()), int32_t(at), text);
    std::istringstream words(text.substr(std::min(text.find(" : "), text.size()) + 1));
    std::string colon, bytes, mnemonic;
    words >> colon >> bytes >> mnemonic;
    *line = int(b.sourceLine) + ListingLineAt(b, at);
    Fail("code " + b.name + ": " + mnemonic + " has no opcode number in the old numbering that header version " +
         std::to_string(g.header.version) + " writes code in (version 15 and up has it)");
  }
}

// A game the runner can start: a room, and a room order that names the
// first it enters.
void CheckRunnable(const GameBuilder& g, int roomOrderLine, int lastLine, int* line) {
  const std::string* first = nullptr;
  for (const auto& r : g.rooms)
    if (r && !first) first = &r->name;
  *line = lastLine;
  if (!first) Fail("the game has no room: the runner starts a game in a room (add a room section)");
  if (g.header.roomOrder.empty()) {
    if (roomOrderLine > 0) *line = roomOrderLine;
    Fail("the game enters no room: the header's room_order names the rooms it visits, the first where it starts "
         "(room_order " + *first + ")");
  }
}

// The line of a source that made an item of the game: an instance or a
// layer of a room, a font's size.
struct ItemLine {
  size_t owner, item;
  int line;
};

// What the game's numbers must be for the runner to load it and keep all
// it holds, each at the line that gave it: placed instances' and layers'
// ids (none given twice in a room, none past the largest int32), font
// sizes of a form the header's version writes, and extension function
// ids within what the file's length lets the runner take.
void CheckFileNumbers(const GameBuilder& g, const std::vector<ItemLine>& instances,
                      const std::vector<ItemLine>& layers, const std::vector<ItemLine>& fontSizes,
                      const std::vector<std::pair<std::string, int>>& functions, int* line) {
  auto lineOf = [](const std::vector<ItemLine>& lines, size_t owner, size_t item) {
    for (const ItemLine& l : lines)
      if (l.owner == owner && l.item == item) return l.line;
    return 0;
  };
  const PlacedInstanceIds placed = PlacedIds(g);
  if (placed.problem) {
    *line = lineOf(instances, placed.problem->room, placed.problem->item);
    Fail(placed.problem->message);
  }
  for (size_t r = 0; r < g.rooms.size(); ++r) {
    if (!g.rooms[r]) continue;
    const RoomLayerIds ids = LayerIds(*g.rooms[r]);
    if (!ids.problem) continue;
    *line = lineOf(layers, r, ids.problem->item);
    Fail(ids.problem->message);
  }
  for (const ItemLine& f : fontSizes) {
    const float size = g.fonts[f.owner]->size;
    if (FontSize_Form(size, g.header.version) != FontSizeForm::Unwritable) continue;
    *line = f.line;
    Fail(FontSize_Refusal(size, g.header.version));
  }
  if (functions.empty()) return;
  const size_t length = g.Build().size();
  const uint64_t largest = Extension_LargestFunctionId(length);
  for (const auto& [name, at] : functions) {
    int32_t id = -1;
    ForEachExtensionFunction(g, [&](const ExtensionFunction& fn) {
      if (fn.name == name) id = fn.id;
    });
    if (id < 0 || uint64_t(id) <= largest) continue;
    *line = at;
    Fail("function id " + std::to_string(id) + " is past " + std::to_string(largest) +
         ", the largest the runner takes in this game's file of " + std::to_string(length) +
         " bytes (half its length)");
  }
}

// The tracks of a track list and their children, as the runner numbers
// them.
int64_t TrackCount(const std::vector<SequenceTrack>& tracks) {
  int64_t n = 0;
  for (const SequenceTrack& t : tracks) n += 1 + TrackCount(t.children);
  return n;
}

// What a line names by number must be there for the runner to keep it, each
// said at the line that named it: an object's parent (none, or an object,
// and no object its own ancestor, which the runner refuses), a collision
// event's other object and a placed instance's object, a track's link.
void CheckNumberedReferences(const GameBuilder& g, const std::vector<ItemLine>& parents,
                             const std::vector<ItemLine>& events, const std::vector<ItemLine>& instances,
                             const std::vector<std::pair<int32_t, int>>& links, int* line) {
  auto isObject = [&](int64_t index) {
    return index >= 0 && size_t(index) < g.objects.size() && g.objects[size_t(index)];
  };
  for (const ItemLine& p : parents) {
    const Object& o = *g.objects[p.owner];
    *line = p.line;
    if (o.parent != -1 && !isObject(o.parent)) Fail("parent " + std::to_string(o.parent) + " is no object of the game");
  }
  for (const ItemLine& p : parents) {
    // Walking up from the object: back at it is a cycle (the walk ends
    // within the object count, or at an object outside every cycle).
    std::string chain = g.objects[p.owner]->name;
    int64_t at = g.objects[p.owner]->parent;
    for (size_t steps = 0; at != -1 && steps < g.objects.size(); ++steps) {
      chain += " -> " + g.objects[size_t(at)]->name;
      if (size_t(at) == p.owner) {
        *line = p.line;
        Fail("object " + g.objects[p.owner]->name + " is its own ancestor: its parents form a cycle (" + chain +
             "), which the runner refuses");
      }
      at = g.objects[size_t(at)]->parent;
    }
  }
  for (const ItemLine& e : events) {
    const ObjectEvent& ev = g.objects[e.owner]->events[e.item];
    *line = e.line;
    if (ev.type == EVENT_COLLISION && !isObject(ev.subtype))
      Fail("collision object " + std::to_string(ev.subtype) + " is no object of the game");
  }
  for (const ItemLine& i : instances) {
    const RoomInstance& inst = g.rooms[i.owner]->instances[i.item];
    *line = i.line;
    if (!isObject(inst.object)) Fail("object " + std::to_string(inst.object) + " is no object of the game");
  }
  int64_t tracks = 0;
  for (const auto& s : g.sprites)
    if (s && s->sequence) tracks += TrackCount(s->sequence->tracks);
  for (const auto& q : g.sequences)
    if (q) tracks += TrackCount(q->tracks);
  for (const auto& [link, at] : links) {
    *line = at;
    if (link >= tracks)
      Fail("link " + std::to_string(link) + " is no track of the game (its tracks are numbered from 0 in file order, " +
           std::to_string(tracks) + " of them)");
  }
}

// An object runs one event of a type and subtype, a sequence one function
// of an event: of two lines giving one, the runner keeps the last (a later
// entry takes the place of an earlier), and the earlier is refused at its
// line. Said once the game is known: a collision's other object may be
// named before it is defined.
void CheckEventsOnce(const GameBuilder& g, const std::vector<ItemLine>& objectEvents,
                     const std::vector<ItemLine>& sequenceEvents, int* line) {
  struct Given {
    std::string owner, event;
    int line;
  };
  // Each event as (owner's kind and index, type, subtype), in line order.
  std::map<std::tuple<bool, size_t, int32_t, int32_t>, std::vector<Given>> given;
  for (const ItemLine& e : objectEvents) {
    const Object& o = *g.objects[e.owner];
    const ObjectEvent& ev = o.events[e.item];
    std::string event = "event " + std::to_string(ev.type);
    for (const auto& [name, type] : kEventTypes)
      if (type == ev.type) event = "event " + name;
    const bool other = ev.type == EVENT_COLLISION && ev.subtype >= 0 && size_t(ev.subtype) < g.objects.size() &&
                       g.objects[size_t(ev.subtype)];
    if (other) event += " " + g.objects[size_t(ev.subtype)]->name;
    else if (ev.subtype != 0 || ev.type == EVENT_COLLISION) event += " " + std::to_string(ev.subtype);
    given[{false, e.owner, ev.type, ev.subtype}].push_back({"object " + o.name, event, e.line});
  }
  for (const ItemLine& e : sequenceEvents) {
    const Sequence& q = *g.sequences[e.owner];
    const int32_t number = q.eventFunctions[e.item].first;
    std::string event = "event " + std::to_string(number);
    for (const auto& [name, n] : kSequenceEvents)
      if (n == number) event = "event " + name;
    given[{true, e.owner, number, 0}].push_back({"sequence " + q.name.value_or(""), event, e.line});
  }
  const Given* dropped = nullptr;
  int kept = 0;
  for (const auto& [which, lines] : given)
    if (lines.size() > 1 && (!dropped || lines.front().line < dropped->line))
      dropped = &lines.front(), kept = lines.back().line;
  if (!dropped) return;
  *line = dropped->line;
  Fail(dropped->owner + " gives " + dropped->event + " twice (lines " + std::to_string(dropped->line) + " and " +
       std::to_string(kept) + "): the runner keeps only the last");
}

}  // namespace

bool ParseGameSource(const std::string& text, const std::string& folder, GameBuilder& game, SourceError* error,
                     const SourceChecks& checks) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  enum class Section {
    None, Header, Options, Languages, Extension, Code, Object, Room, Path, Sprite, Background, Font, Shader, Curve,
    Sequence
  }
      section = Section::None;
  SequenceDraft sequenceDraft;
  PagePacker packer;
  SpriteDraft spriteDraft;
  Background backgroundDraft;
  std::string backgroundImage;
  int backgroundImageLine = 0;
  Font fontDraft;
  // Checked once the whole source is read (the header may come after
  // them, and scripts after the sequences that name them): sprites whose
  // frame count only the layer mode reads, and the functions sequences
  // name, each with its line.
  std::vector<std::pair<std::string, int>> layerModeSprites, sequenceFunctions;
  // Names waiting for their objects: (where, name, line). An object's parent
  // (event index SIZE_MAX) or collision subtype; a room's instance object.
  struct Pending {
    bool room;
    size_t owner, item;
    std::string name;
    int line;
  };
  std::vector<Pending> names;
  std::vector<std::pair<size_t, std::string>> local;
  CodeBlock block;
  std::string listing;
  int codeLine = 0;
  // The open section's first line and what opened it.
  int sectionLine = 0;
  std::string sectionTitle, sectionWord;
  std::vector<SourceCall> calls;
  // The variables code names (each with its line and the index of its block).
  struct VariableUse {
    NamedVariable variable;
    int line;
    size_t block;
  };
  std::vector<VariableUse> variableUses;
  std::optional<std::pair<int, std::vector<Token>>> roomOrder;  // the header's line, its words
  // The assets code may read by name, and the names it read: (name, the
  // block's line, the block).
  struct AssetRead {
    std::string name;
    int line;
    std::string block;
  };
  std::vector<AssetRead> assetsRead;
  // Lines of what is checked once the whole game is known: each placed
  // instance and layer (room, index in it, line), each font's size (font,
  // line), each extension function (its name, line); and the line of the
  // open room's last tile map layer (0: none open).
  std::vector<ItemLine> instanceLines, layerLines, fontSizeLines;
  // Lines that name an object or a track by number, checked once the game
  // is known: each object's parent line (object, 0, line), each event line
  // (object, its event, line), each track link (the link, line).
  std::vector<ItemLine> parentLines, eventLines, sequenceEventLines;
  std::vector<std::pair<int32_t, int>> linkLines;
  std::vector<std::pair<std::string, int>> functionLines;
  int fontSizeLine = 0, tilemapLine = 0;
  // A tile map's words are the rows its `tiles` lines give, all of them (the
  // file grows with the source).
  auto tilemapRowsGiven = [&]() {
    if (!tilemapLine) return;
    const RoomLayer& l = game.rooms.back()->layers.back();
    const size_t cells = l.tilemap.width > 0 && l.tilemap.height > 0
                             ? size_t(l.tilemap.width) * size_t(l.tilemap.height)
                             : 0;
    if (l.tilemap.tiles.size() != cells) {
      number = tilemapLine;
      Fail("tile map layer '" + l.name.value_or("") + "' is " + std::to_string(l.tilemap.height) +
           " rows high and its tiles lines give " + std::to_string(l.tilemap.tiles.size() / size_t(l.tilemap.width)) +
           ": give one tiles line per row");
    }
    tilemapLine = 0;
  };
  AssetNames assets;
  try {
    assets = ScanAssetNames(text);
    while (std::getline(in, line)) {
      ++number;
      if (section == Section::Code) {
        std::vector<Token> t = Tokenize(line);
        if (!t.empty() && OpensSection(t[0])) {
          const int at = number;
          number = codeLine;
          Fail("code " + block.name + " has no 'end' before line " + std::to_string(at) + " ('" + Opening(t) + "')");
        }
        if (t.size() == 1 && t[0].text == "end" && !t[0].quoted) {
          SourceError wrong;
          std::vector<NamedCall> named;
          std::vector<std::string> read;
          std::vector<NamedVariable> variables;
          if (!AssembleCodeBlock(listing, game, block, &wrong, checks.calls ? &named : nullptr, &assets, &read,
                                 checks.warnings ? &variables : nullptr)) {
            // reported at the listing's own line of the source
            number = codeLine + std::max(wrong.line, 0);
            Fail("code " + block.name + ": " + wrong.message);
          }
          // The block's listing starts at the line after its `code` line:
          // its line table names the lines of this file.
          for (NamedCall& c : named) calls.push_back({c, codeLine + c.line, block.name});
          for (std::string& name : read) assetsRead.push_back({std::move(name), codeLine, block.name});
          block.sourceLine = uint32_t(codeLine);
          const int32_t index = game.AddCode(std::move(block));
          for (NamedVariable& v : variables) variableUses.push_back({std::move(v), codeLine + v.line, size_t(index)});
          section = Section::None;
        } else {
          listing += line + "\n";
        }
        continue;
      }
      std::vector<Token> t = Tokenize(line);
      if (t.empty()) continue;
      const std::string& key = t[0].text;
      // A failing line the open section does not know that opens a section
      // of its own: the open one lacks its "end", reported where it opened.
      // A line of one of the section's own keys fails with its own mistake,
      // at its line, whatever its first word also opens.
      auto unclosed = [&](const ParseFailure& f) {
        if (!OpensSection(t[0])) throw f;
        if (SectionKnows(sectionWord, t[0])) {
          // (read as a section's first line, the open section lacks its end)
          if (t.size() == 2 && !IsNumber(t[1]))
            Fail(f.message + "; if this line opens " + Opening(t) + ", " + sectionTitle + " (line " +
                 std::to_string(sectionLine) + ") lacks its 'end'");
          throw f;
        }
        const int at = number;
        number = sectionLine;
        Fail(sectionTitle + " has no 'end' before line " + std::to_string(at) + " ('" + Opening(t) + "')");
      };
      if (section == Section::Sequence) {
        try {
          if (key != "end") ReadByTheGrammar(t, sectionWord, sequenceDraft.open.empty() ? "sequence" : "track");
          if (SequenceLine(game, *game.sequences.back(), sequenceDraft, t, number)) section = Section::None;
          if (key == "event")
            sequenceEventLines.push_back(
                {game.sequences.size() - 1, game.sequences.back()->eventFunctions.size() - 1, number});
          // (a link is looked up once every track of the game is known)
          if (key == "track" && sequenceDraft.open.back()->link) linkLines.push_back({*sequenceDraft.open.back()->link, number});
          // (an event's or moment's function is looked up once every name is known)
          if (!t[0].quoted && (key == "event" || key == "moment") && t.size() >= 3)
            sequenceFunctions.push_back({t[2].text, number});
        } catch (const ParseFailure& f) {
          unclosed(f);
        }
        continue;
      }
      if (key == "end") {
        if (section == Section::None) Fail("'end' without a section");
        const int endLine = number;
        if (section == Section::Sprite && spriteDraft.sprite.layout != SpriteLayout::Old && spriteDraft.skeletonJson.empty())
          layerModeSprites.push_back({spriteDraft.sprite.name, spriteDraft.layoutLine});
        if (section == Section::Sprite && !spriteDraft.skeletonJson.empty()) {
          number = spriteDraft.imageLine;  // (what its files hold is said at their line)
          game.AddSprite(MakeSkeletalSprite(folder, spriteDraft));
        } else if (section == Section::Sprite) {
          if (spriteDraft.image.empty()) Fail("sprite '" + spriteDraft.sprite.name + "' has no image");
          const Sprite& d = spriteDraft.sprite;
          number = spriteDraft.imageLine;
          const Picture strip = ReadPicture(folder, spriteDraft.image);
          if (spriteDraft.frames > strip.width)
            Fail("'" + spriteDraft.image + "' is " + std::to_string(strip.width) + " pixels wide: it holds no " +
                 std::to_string(spriteDraft.frames) + " frames side by side");
          number = endLine;
          Sprite made = MakeSprite(game, packer, d.name, strip, spriteDraft.frames);
          made.xorigin = d.xorigin, made.yorigin = d.yorigin, made.collision = d.collision;
          made.layout = d.layout, made.version = d.version, made.speed = d.speed, made.speedType = d.speedType;
          made.transparent = d.transparent, made.smooth = d.smooth, made.bboxMode = d.bboxMode;
          if (d.sequence) {
            made.sequence = d.sequence;
            SequenceTrack frames;
            frames.kind = SequenceTrackKind::SpriteFrames;
            frames.name = "frames";
            for (int32_t f = 0; f < spriteDraft.frames; ++f) {
              SequenceKeyframe k;
              k.key = float(f);
              k.length = 1;
              SequenceChannel c;
              c.value = f;
              k.channels.push_back(c);
              frames.keyframes.push_back(std::move(k));
            }
            made.sequence->length = float(spriteDraft.frames);
            made.sequence->xorigin = d.xorigin;
            made.sequence->yorigin = d.yorigin;
            made.sequence->tracks.push_back(std::move(frames));
          }
          if (spriteDraft.boxGiven)
            made.bboxLeft = d.bboxLeft, made.bboxTop = d.bboxTop, made.bboxRight = d.bboxRight,
            made.bboxBottom = d.bboxBottom;
          if (made.collision != 1) made.masks.clear();
          game.AddSprite(std::move(made));
        } else if (section == Section::Background) {
          number = backgroundImageLine;
          if (!backgroundImage.empty()) backgroundDraft.entry = packer.Add(game, ReadPicture(folder, backgroundImage));
          number = endLine;
          game.AddBackground(std::move(backgroundDraft));
        } else if (section == Section::Font) {
          if (fontSizeLine) fontSizeLines.push_back({game.fonts.size(), 0, fontSizeLine});
          fontSizeLine = 0;
          Font made = MakeBitmapFont(game, packer, fontDraft.name, fontDraft.first, fontDraft.last);
          made.displayName = fontDraft.displayName, made.size = fontDraft.size, made.bold = fontDraft.bold;
          made.italic = fontDraft.italic, made.xscale = fontDraft.xscale, made.yscale = fontDraft.yscale;
          made.ascenderOffset = fontDraft.ascenderOffset;
          game.AddFont(std::move(made));
        }
        if (section == Section::Room) tilemapRowsGiven();
        if (section == Section::Object || section == Section::Room) {
          bool room = section == Section::Room;
          size_t owner = room ? game.rooms.size() - 1 : game.objects.size() - 1;
          for (auto& [item, name] : local) names.push_back({room, owner, item, name, number});
          local.clear();
        }
        section = Section::None;
        continue;
      }
      if (section != Section::None) {
        try {
          ReadByTheGrammar(t, sectionWord, sectionWord);
        } catch (const ParseFailure& f) {
          unclosed(f);
        }
      }
      if (section == Section::Header && key == "room_order") {
        roomOrder = {number, t};  // checked once the rooms are known
        continue;
      }
      try {
      switch (section) {
        case Section::Header: HeaderLine(game.header, t); continue;
        case Section::Options: OptionsLine(*game.options, t); continue;
        case Section::Languages: LanguagesLine(game, t); continue;
        case Section::Extension:
          ExtensionLine(game, *game.extensions.back(), t);
          if (key == "function") functionLines.push_back({t[1].text, number});
          continue;
        case Section::Object: {
          Object& object = *game.objects.back();
          ObjectLine(game, object, local, t);
          const size_t owner = game.objects.size() - 1;
          if (key == "parent") parentLines.push_back({owner, 0, number});
          if (key == "event") eventLines.push_back({owner, object.events.size() - 1, number});
          continue;
        }
        case Section::Room: {
          Room& room = *game.rooms.back();
          if (key == "layer") tilemapRowsGiven();
          RoomLine(room, local, game, t);
          const size_t owner = game.rooms.size() - 1;
          if (key == "instance") instanceLines.push_back({owner, room.instances.size() - 1, number});
          if (key == "layer") layerLines.push_back({owner, room.layers.size() - 1, number});
          if (key == "layer" && room.layers.back().type == RoomLayerType::Tilemap) tilemapLine = number;
          continue;
        }
        case Section::Sprite: SpriteLine(spriteDraft, t, number); continue;
        case Section::Background:
          BackgroundLine(backgroundDraft, backgroundImage, t);
          if (key == "image") backgroundImageLine = number;
          continue;
        case Section::Path: PathLine(*game.paths.back(), t); continue;
        case Section::Font:
          FontLine(fontDraft, t);
          if (key == "size") fontSizeLine = number;
          continue;
        case Section::Shader: ShaderLine(*game.shaders.back(), folder, t); continue;
        case Section::Curve: CurveLine(*game.curves.back(), t); continue;
        default: break;
      }
      } catch (const ParseFailure& f) {
        unclosed(f);
      }
      const Section before = section;
      ReadByTheGrammar(t, "", "");
      if (key == "header") {
        section = Section::Header;
      } else if (key == "options") {
        if (!game.options) game.options.emplace();
        section = Section::Options;
      } else if (key == "languages") {
        game.writeLanguages = true;
        section = Section::Languages;
      } else if (key == "extension") {
        Need(t, 2);
        Unique(game.extensions, t[1].text, "extension");
        ExtensionPackage pkg;
        pkg.name = t[1].text;
        game.extensions.emplace_back(std::move(pkg));
        section = Section::Extension;
      } else if (key == "string") {
        Need(t, 2);
        game.strings.push_back(t[1].text);
      } else if (key == "texture_page") {
        Need(t, 2);
        TexturePage page;
        page.data = ReadBytes(folder + "/" + t[1].text);
        for (size_t i = 2; i < t.size(); i += 2) {
          if (i + 1 >= t.size()) Fail("texture_page key '" + t[i].text + "' needs a value");
          if (t[i].text == "flags") page.flags = static_cast<uint32_t>(Int(t[i + 1], SourceField::TexturePageFlags));
          else if (t[i].text == "mips") page.mipLevels = static_cast<uint32_t>(Int(t[i + 1], SourceField::TexturePageMips));
          else Fail("unknown texture_page key '" + t[i].text + "'");
        }
        game.texturePages.push_back(std::move(page));
      } else if (key == "audio_group") {
        Need(t, 2);
        Unique(game.audioGroups, t[1].text, "audio_group");
        game.audioGroups.push_back(t[1].text);
      } else if (key == "sound") {
        SoundLine(game, folder, t);
      } else if (key == "texture_entry") {
        Need(t, 12);
        TexturePageEntry e;
        uint16_t* fields[] = {&e.sourceX, &e.sourceY, &e.sourceWidth, &e.sourceHeight, &e.targetX,
                              &e.targetY, &e.targetWidth, &e.targetHeight, &e.boundingWidth, &e.boundingHeight};
        e.page = static_cast<int16_t>(Int(t[1], SourceField::TextureEntryPage));
        static constexpr SourceField kEntryFields[] = {
            SourceField::TextureEntrySourceX,      SourceField::TextureEntrySourceY,
            SourceField::TextureEntrySourceWidth,  SourceField::TextureEntrySourceHeight,
            SourceField::TextureEntryTargetX,      SourceField::TextureEntryTargetY,
            SourceField::TextureEntryTargetWidth,  SourceField::TextureEntryTargetHeight,
            SourceField::TextureEntryBoundingWidth, SourceField::TextureEntryBoundingHeight};
        for (size_t i = 0; i < 10; ++i) *fields[i] = static_cast<uint16_t>(Int(t[2 + i], kEntryFields[i]));
        game.texturePageEntries.push_back(e);
      } else if (key == "code") {
        Need(t, 2);
        block = CodeBlock{};
        block.name = t[1].text;
        for (size_t i = 2; i < t.size(); ++i) {
          if (t[i].text == "args" && i + 1 < t.size()) {
            block.argsWord = static_cast<uint16_t>((block.argsWord & ~0x1FFFu) | uint32_t(Int(t[++i], SourceField::CodeArgs)));
          } else if (t[i].text == "flags") {
            // The top three bits of the argument word: what a call of the
            // code makes for it. The words run up to the next key.
            size_t end = i + 1;
            while (end < t.size() && t[end].text != "args" && t[end].text != "locals") ++end;
            if (end == i + 1) Fail("code flags need a flag word or number");
            const std::vector<Token> words(t.begin() + static_cast<ptrdiff_t>(i), t.begin() + static_cast<ptrdiff_t>(end));
            const uint32_t flags = Flags(words, 1, kCodeFlags, SourceField::CodeFlags);
            if (flags > 7) Fail("code flags are 0 to 7 (arguments 1, keep_locals 2, no_locals 4)");
            block.argsWord = static_cast<uint16_t>((block.argsWord & 0x1FFFu) | (flags << 13));
            i = end - 1;
          } else if (t[i].text == "locals") {
            while (i + 1 < t.size()) block.localNames.push_back(t[++i].text);
          } else {
            Fail("unknown code key '" + t[i].text + "'");
          }
        }
        block.locals = static_cast<uint16_t>(block.localNames.size());
        if (game.FindCode(block.name) >= 0) Fail("code '" + block.name + "' is defined twice");
        listing.clear();
        codeLine = number;
        section = Section::Code;
      } else if (key == "object") {
        Need(t, 2);
        if (game.FindObject(t[1].text) >= 0) Fail("object '" + t[1].text + "' is defined twice");
        Object o;
        o.name = t[1].text;
        game.AddObject(std::move(o));
        local.clear();
        section = Section::Object;
      } else if (key == "sprite") {
        Need(t, 2);
        if (game.FindSprite(t[1].text) >= 0) Fail("sprite '" + t[1].text + "' is defined twice");
        spriteDraft = SpriteDraft{};
        spriteDraft.sprite.name = t[1].text;
        section = Section::Sprite;
      } else if (key == "background") {
        Need(t, 2);
        if (game.FindBackground(t[1].text) >= 0) Fail("background '" + t[1].text + "' is defined twice");
        backgroundDraft = Background{};
        backgroundDraft.name = t[1].text;
        backgroundImage.clear();
        section = Section::Background;
      } else if (key == "texture_group") {
        Need(t, 2);
        Unique(game.textureGroups, t[1].text, "texture_group");
        game.textureGroups.push_back(TextureGroupLine(game, t));
      } else if (key == "font") {
        Need(t, 2);
        if (game.FindFont(t[1].text) >= 0) Fail("font '" + t[1].text + "' is defined twice");
        fontDraft = Font{};
        fontDraft.name = t[1].text;
        section = Section::Font;
      } else if (key == "shader") {
        Need(t, 2);
        Unique(game.shaders, t[1].text, "shader");
        Shader sh;
        sh.name = t[1].text;
        game.shaders.emplace_back(std::move(sh));
        section = Section::Shader;
      } else if (key == "room") {
        Need(t, 2);
        Unique(game.rooms, t[1].text, "room");
        Room r;
        r.name = t[1].text;
        game.AddRoom(std::move(r));
        local.clear();
        section = Section::Room;
      } else if (key == "curve") {
        Need(t, 2);
        if (game.FindCurve(t[1].text) >= 0) Fail("curve '" + t[1].text + "' is defined twice");
        AnimCurve c;
        c.name = t[1].text;
        game.curves.emplace_back(std::move(c));
        section = Section::Curve;
      } else if (key == "sequence") {
        Need(t, 2);
        if (game.FindSequence(t[1].text) >= 0) Fail("sequence '" + t[1].text + "' is defined twice");
        Sequence q;
        q.name = t[1].text;
        game.sequences.emplace_back(std::move(q));
        sequenceDraft = SequenceDraft{};
        section = Section::Sequence;
      } else if (key == "path") {
        Need(t, 2);
        if (game.FindPath(t[1].text) >= 0) Fail("path '" + t[1].text + "' is defined twice");
        Path p;
        p.name = t[1].text;
        game.AddPath(std::move(p));
        section = Section::Path;
      } else if (key == "script") {
        Need(t, 3);
        Unique(game.scripts, t[1].text, "script");
        if (t.size() > 3 && (t.size() > 4 || t[3].text != "constructor"))
          Fail("a script line ends after its code block or with the word constructor");
        game.AddScript(Script{t[1].text, CodeIndex(game, t[2]), t.size() > 3});
      } else if (key == "tag_names") {
        for (size_t i = 1; i < t.size(); ++i) game.tagNames.push_back(t[i].text);
      } else if (key == "tags") {
        Need(t, 3);
        AssetTags a;
        a.type = AssetType(t[1]);
        a.index = Int(t[2], SourceField::TagsIndex);
        for (size_t i = 3; i < t.size(); ++i) a.tags.push_back(t[i].text);
        game.assetTags.push_back(std::move(a));
      } else if (key == "global_init") {
        game.globalInit = CodeIndices(game, t);
      } else if (key == "game_end") {
        game.gameEnd = CodeIndices(game, t);
      } else {
        Fail("unknown section '" + key + "'");
      }
      if (before == Section::None && section != Section::None) {
        sectionLine = number;
        sectionTitle = Opening(t);
        sectionWord = key;
      }
    }
    if (section == Section::Code) {
      number = codeLine;
      Fail("code " + block.name + " has no 'end'");
    }
    if (section != Section::None) {
      number = sectionLine;
      Fail(sectionTitle + " has no 'end'");
    }
    const int lastLine = std::max(number, 1);
    packer.Finish(game);
    for (const Pending& p : names) {
      number = p.line;
      int32_t index = game.FindObject(p.name);
      if (index < 0) Fail("no object named '" + p.name + "'");
      if (p.room)
        game.rooms[p.owner]->instances[p.item].object = index;
      else if (p.item == SIZE_MAX)
        game.objects[p.owner]->parent = index;
      else
        game.objects[p.owner]->events[p.item].subtype = index;
    }
    CheckNumberedReferences(game, parentLines, eventLines, instanceLines, linkLines, &number);
    CheckEventsOnce(game, eventLines, sequenceEventLines, &number);
    if (roomOrder) {
      number = roomOrder->first;
      game.header.roomOrder = RoomOrder(game, roomOrder->second);
    }
    // The values written for the asset names code read, from the names
    // read ahead, are the game's own.
    if (!assetsRead.empty()) {
      const AssetNames made = AssetNames_Of(game);
      for (const AssetRead& r : assetsRead) {
        const auto before = assets.find(r.name);
        const auto after = made.find(r.name);
        if (after != made.end() && before != assets.end() && after->second.value == before->second.value &&
            after->second.kind == before->second.kind)
          continue;
        number = r.line;
        Fail("code " + r.block + " reads '" + r.name + "' as " +
             (before == assets.end() ? std::string("nothing") : AssetNames_Describe(before->second)) +
             ", but the game made has " +
             (after == made.end() ? std::string("no asset of that name") : AssetNames_Describe(after->second)));
      }
    }
    if (checks.calls) CheckCalls(game, calls, &number, checks.warnings);
    if (checks.warnings) {
      std::vector<SourceVariable> uses;
      for (const auto& [v, line, index] : variableUses) uses.push_back({v, line, &game.code[index]});
      WarnUnknownNames(game, uses, assets, checks.warnings);
    }
    CheckSequenceFunctions(game, sequenceFunctions, checks.calls, &number);
    CheckHeaderForms(game, layerModeSprites, &number);
    CheckFileNumbers(game, instanceLines, layerLines, fontSizeLines, functionLines, &number);
    if (checks.runnable) CheckRunnable(game, roomOrder ? roomOrder->first : 0, lastLine, &number);
  } catch (const ParseFailure& f) {
    if (error) *error = {number, f.message};
    return false;
  } catch (const std::exception& e) {
    // (a step that throws where it should have failed the line: still at
    // the line, never out of the reader)
    if (error) *error = {number, e.what()};
    return false;
  }
  return true;
}

}  // namespace gamebuild
