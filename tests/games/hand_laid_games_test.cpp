// Whole games whose header, code, variable and function chunks are laid out
// here word by word from the file format's field lists, not by the game
// builder, and run by the real runner. They hold what a compiler writes and
// the builder might not: built-in variables entered with the id -6, one
// index space for self and global names, locals by slot, call and variable
// chains over several places, the older code layout with its own opcode
// numbers, and the version-7 header whose room order covers words 10 and 11.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// A file being laid out: little-endian words, labels for file offsets and
// words that receive a label's offset once the whole file is known.
class Layout {
 public:
  uint32_t Pos() const { return static_cast<uint32_t>(bytes_.size()); }
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Put32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  uint32_t Get32(uint32_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[at + static_cast<uint32_t>(i)]) << (8 * i);
    return v;
  }
  void Label(const std::string& name) { labels_[name] = Pos(); }
  uint32_t At(const std::string& name) const { return labels_.at(name); }
  // A word holding the file offset of a label plus `addend` (resolved by
  // Finish).
  void Ref(const std::string& name, uint32_t addend = 0) {
    refs_.emplace_back(Pos(), name);
    U32(addend);
  }
  // A word holding the offset of the label relative to this word's own
  // address (code entries find their bytecode so).
  void RelRef(const std::string& name) {
    relRefs_.emplace_back(Pos(), name);
    U32(0);
  }
  uint32_t Chunk(const char* tag) {
    uint32_t start = Pos();
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(tag[i]));
    U32(0);
    return start;
  }
  void EndChunk(uint32_t start) { Put32(start + 4, Pos() - start - 8); }
  std::vector<uint8_t> Finish() {
    for (auto& [at, name] : refs_) Put32(at, At(name) + Get32(at));
    for (auto& [at, name] : relRefs_) Put32(at, At(name) - at);
    Put32(4, Pos() - 8);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_ = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  std::map<std::string, uint32_t> labels_;
  std::vector<std::pair<uint32_t, std::string>> refs_, relRefs_;
};

// Instruction words. The opcode byte's bits 24-28 pick the handler, bits
// 16-19 and 20-23 the two data types (d 0, i 2, b 4, v 5, s 6), bits 0-15
// the immediate; an operand word follows when bit 30 is set.
constexpr uint32_t kPushI = 0xC0020000, kPushS = 0xC0060000, kPushV = 0xC0050000;
constexpr uint32_t kConvIV = 0x07520000, kConvSV = 0x07560000;
constexpr uint32_t kPopVV = 0x45550000;  // pop.v.v
constexpr uint32_t kPopZ = 0x9E050000;   // discard a value
constexpr uint32_t kCall = 0xD9020000;   // call.i with the argument count in the immediate
constexpr uint32_t kAdd = 0x0C550000;    // add.v.v
// Variable operands: bit 31 no array index, bit 29 the instance code is the
// immediate; the low 28 bits carry the chain distance until linking.
constexpr uint32_t kRefFlags = 0xA0000000;
constexpr uint16_t kSelf = 0xFFFF, kGlobal = 0xFFFB, kBuiltinScope = 0xFFFA, kLocal = 0xFFF9;

// The same instructions in the older numbering (header versions below 15):
// old opcode 0 is push (bits 24-28 unchanged), old 1 to 16 are today's 5 to
// 20, old 17 to 22 the compare kinds 1 to 6, old 23 to 30 today's 22 to 29.
constexpr uint32_t kOldPopVV = 0x41550000;   // pop: today's 5, old 1
constexpr uint32_t kOldConvIV = 0x03520000;  // conv: today's 7, old 3
constexpr uint32_t kOldConvSV = 0x03560000;
constexpr uint32_t kOldAdd = 0x08550000;     // add: today's 12, old 8
constexpr uint32_t kOldCall = 0xDA020000;    // call: today's 25, old 26
constexpr uint32_t kOldCompareEqII = 0x13220000;  // old 19: compare kind 3 (equal), types i, i
constexpr uint32_t kOldBranchFalse = 0xB9000000;  // bf: today's 24, old 25

// One code block's bytecode with the places of its names.
struct Code {
  std::vector<uint32_t> words;
  std::map<std::string, std::vector<uint32_t>> variablePlaces, callPlaces;  // byte offsets in the block
  uint32_t Here() const { return static_cast<uint32_t>(4 * words.size()); }
  void Op(uint32_t word) { words.push_back(word); }
  void Op(uint32_t word, uint32_t operand) {
    words.push_back(word | 0x40000000u);
    words.push_back(operand);
  }
  void Var(uint32_t word, uint16_t scope, const std::string& name) {
    variablePlaces[name].push_back(Here());
    Op(word | scope, kRefFlags);
  }
  void Call(uint32_t word, int argc, const std::string& name) {
    callPlaces[name].push_back(Here() + 4);  // new layout: the operand; old: fixed by the writer
    Op(word | static_cast<uint32_t>(argc), 0);
  }
};

// Strings of the STRG chunk, each known by a label "s:TEXT" on its first
// text byte (names refer to texts so) and by its index (".s" operands).
struct Strings {
  std::vector<std::string> texts;
  uint32_t Index(const std::string& t) {
    auto it = std::find(texts.begin(), texts.end(), t);
    if (it != texts.end()) return static_cast<uint32_t>(it - texts.begin());
    texts.push_back(t);
    return static_cast<uint32_t>(texts.size() - 1);
  }
  void Write(Layout& f) const {
    uint32_t c = f.Chunk("STRG");
    f.U32(static_cast<uint32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) f.Ref("r:" + std::to_string(i));
    for (size_t i = 0; i < texts.size(); ++i) {
      f.Label("r:" + std::to_string(i));
      f.U32(static_cast<uint32_t>(texts[i].size()));
      f.Label("s:" + texts[i]);
      for (char ch : texts[i]) f.U8(static_cast<uint8_t>(ch));
      f.U8(0);
    }
    f.EndChunk(c);
  }
};

// An object record (header version 9 or more: the physics block with
// friction, awake and kinematic) with a create event running `code`.
void WriteObject(Layout& f, const std::string& name, int32_t code, int version) {
  f.Ref("s:" + name);
  f.I32(-1);  // sprite
  f.U32(1);   // visible
  f.U32(0);   // solid
  f.I32(0);   // depth
  f.U32(0);   // persistent
  f.I32(-1);  // parent
  f.I32(-1);  // mask
  if (version >= 6) {
    f.U32(0);  // uses physics
    f.U32(0);  // sensor
    f.I32(0);  // shape
    f.F32(0.5f);
    f.F32(0.1f);
    f.I32(0);  // group
    f.F32(0.1f);
    f.F32(0.1f);
    f.I32(0);  // vertex count
    if (version >= 9) {
      f.F32(0.2f);
      f.U32(1);
      f.U32(0);
    }
  }
  // Event block: one event type (create), one entry, its first action.
  f.I32(1);
  f.Ref(name + ":creates");
  f.Label(name + ":creates");
  f.I32(1);
  f.Ref(name + ":create");
  f.Label(name + ":create");
  f.I32(0);  // subtype
  f.I32(1);  // action count
  f.Ref(name + ":action");
  f.Label(name + ":action");
  for (int i = 0; i < 8; ++i) f.U32(0);
  f.I32(code);  // the action's code index at +32
}

struct Placed {
  std::string object;
  int32_t objectIndex, x, y, id;
};

// A room record of record version 1 with no backgrounds, views or tiles.
void WriteRoom(Layout& f, const std::string& name, int32_t creationCode, const std::vector<Placed>& placed) {
  f.Label("room:" + name);
  f.Ref("s:" + name);
  f.U32(0);     // caption
  f.I32(640);   // width
  f.I32(480);   // height
  f.I32(30);    // speed
  f.U32(0);     // persistent
  f.I32(0);     // colour
  f.U32(1);     // show colour
  f.I32(creationCode);
  f.U16(0);     // flags
  f.U16(1);     // record version
  f.Ref(name + ":backgrounds");
  f.Ref(name + ":views");
  f.Ref(name + ":instances");
  f.Ref(name + ":tiles");
  f.U32(0);     // physics world
  for (int i = 0; i < 4; ++i) f.U32(0);
  f.F32(0);
  f.F32(10);
  f.F32(0.1f);
  f.Label(name + ":backgrounds");
  f.U32(0);
  f.Label(name + ":views");
  f.U32(0);
  f.Label(name + ":instances");
  f.U32(static_cast<uint32_t>(placed.size()));
  for (size_t i = 0; i < placed.size(); ++i) f.Ref(name + ":instance" + std::to_string(i));
  for (size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    f.Label(name + ":instance" + std::to_string(i));
    f.I32(p.x);
    f.I32(p.y);
    f.I32(p.objectIndex);
    f.I32(p.id);
    f.I32(-1);  // creation code
    f.F32(1);
    f.F32(1);
    f.F32(1);
    f.I32(0);
    f.U32(0xFFFFFFFF);
    f.F32(0);
    f.I32(-1);  // pre-create code
  }
  f.Label(name + ":tiles");
  f.U32(0);
}

// Writes a chain's distances into its places: each place holds the distance
// to the next (0 after the last), keeping the operand's reference bits.
void LinkDistances(Layout& f, uint32_t block, const std::vector<uint32_t>& places, uint32_t operandDelta,
                   uint32_t keep) {
  for (size_t k = 0; k < places.size(); ++k) {
    uint32_t distance = k + 1 < places.size() ? places[k + 1] - places[k] : 0;
    uint32_t at = block + places[k] + operandDelta;
    f.Put32(at, (f.Get32(at) & keep) | distance);
  }
}

// A variable record of the VARI chunk, new layout.
struct Variable {
  std::string name;
  int32_t instanceType, id;
  int block;  // the code block whose places it chains
};

// Writes the game: header words from `header` (the room order and the tail
// are part of them), then OBJT, ROOM, CODE, VARI, FUNC and STRG. New layout
// (version 15 and up) unless `old`; `variablesFirst` puts VARI right after
// the header, before the code it links.
struct HandGame {
  int version = 17;
  bool old = false;
  bool variablesFirst = false;
  std::vector<uint32_t> header;
  std::vector<std::string> objectNames;
  std::vector<int32_t> objectCode;
  std::vector<std::pair<std::string, int32_t>> rooms;  // name, creation code ("" leaves the index empty)
  std::vector<std::vector<Placed>> placed;
  std::vector<std::string> codeNames;
  std::vector<Code> code;
  std::vector<uint16_t> codeLocals;
  std::vector<Variable> variables;       // new layout
  std::vector<std::string> oldVariables;  // old layout: names in record order
  std::vector<std::string> functions;
  std::vector<std::vector<std::string>> localNames;  // per code block
  Strings strings;

  // VARI. New layout: each record chains the places of one block, so the
  // distances are written into the code before it is laid out, and the
  // first place is the block's label plus its offset. Old layout: records
  // of 12 bytes (name, occurrences, first place) chaining a name over every
  // block, the distance in the operand's low 29 bits; written after CODE.
  void WriteVariables(Layout& f, const std::vector<uint32_t>& blockAt) {
    uint32_t c = f.Chunk("VARI");
    if (old) {
      for (const std::string& n : oldVariables) {
        std::vector<uint32_t> places;
        for (size_t i = 0; i < code.size(); ++i) {
          auto it = code[i].variablePlaces.find(n);
          if (it == code[i].variablePlaces.end()) continue;
          for (uint32_t p : it->second) places.push_back(blockAt.at(i) + p);
        }
        f.Ref("s:" + n);
        f.I32(static_cast<int32_t>(places.size()));
        f.U32(places.empty() ? 0 : places[0]);
        LinkDistances(f, 0, places, 4, 0xE0000000);
      }
    } else {
      f.I32(1);  // globals
      f.I32(1);  // instance variables
      f.I32(1);  // locals
      for (const Variable& v : variables) {
        const std::vector<uint32_t>& places = code[static_cast<size_t>(v.block)].variablePlaces.at(v.name);
        f.Ref("s:" + v.name);
        f.I32(v.instanceType);
        f.I32(v.id);
        f.I32(static_cast<int32_t>(places.size()));
        f.Ref("bytecode:" + std::to_string(v.block), places[0]);
      }
      f.U32(0);  // a record whose name is 0 ends the list
    }
    f.EndChunk(c);
  }

  // New layout: each place's operand gets the distance to the next place of
  // its record (0 after the last), keeping its reference bits.
  void ChainVariablesInCode() {
    for (const Variable& v : variables) {
      Code& block = code[static_cast<size_t>(v.block)];
      const std::vector<uint32_t>& places = block.variablePlaces.at(v.name);
      for (size_t k = 0; k < places.size(); ++k) {
        uint32_t& operand = block.words[(places[k] + 4) / 4];
        operand = (operand & 0xF0000000u) | (k + 1 < places.size() ? places[k + 1] - places[k] : 0);
      }
    }
  }

  std::vector<uint8_t> Build() {
    Layout f;
    if (!old) ChainVariablesInCode();
    for (const std::string& n : objectNames) strings.Index(n);
    for (const auto& r : rooms)
      if (!r.first.empty()) strings.Index(r.first);
    for (const std::string& n : codeNames) strings.Index(n);
    for (const Variable& v : variables) strings.Index(v.name);
    for (const std::string& n : oldVariables) strings.Index(n);
    for (const std::string& n : functions) strings.Index(n);
    for (const auto& l : localNames)
      for (const std::string& n : l) strings.Index(n);

    uint32_t c = f.Chunk("GEN8");
    for (uint32_t w : header) f.U32(w);
    f.EndChunk(c);
    if (variablesFirst) WriteVariables(f, {});

    c = f.Chunk("OBJT");
    f.U32(static_cast<uint32_t>(objectNames.size()));
    for (const std::string& n : objectNames) f.Ref("object:" + n);
    for (size_t i = 0; i < objectNames.size(); ++i) {
      f.Label("object:" + objectNames[i]);
      WriteObject(f, objectNames[i], objectCode[i], version);
    }
    f.EndChunk(c);

    c = f.Chunk("ROOM");
    f.U32(static_cast<uint32_t>(rooms.size()));
    for (const auto& r : rooms) {
      if (r.first.empty())
        f.U32(0);
      else
        f.Ref("room:" + r.first);
    }
    for (size_t i = 0; i < rooms.size(); ++i)
      if (!rooms[i].first.empty()) WriteRoom(f, rooms[i].first, rooms[i].second, placed[i]);
    f.EndChunk(c);

    // CODE: the entry offsets, then each entry (new layout: a 20-byte record
    // whose bytecode follows all records; old: name, length, bytecode).
    c = f.Chunk("CODE");
    f.U32(static_cast<uint32_t>(code.size()));
    for (size_t i = 0; i < code.size(); ++i) f.Ref("code:" + std::to_string(i));
    std::vector<uint32_t> blockAt(code.size());
    auto bytecode = [&](size_t i) {
      blockAt[i] = f.Pos();
      f.Label("bytecode:" + std::to_string(i));
      for (uint32_t w : code[i].words) f.U32(w);
    };
    for (size_t i = 0; i < code.size(); ++i) {
      f.Label("code:" + std::to_string(i));
      f.Ref("s:" + codeNames[i]);
      f.U32(code[i].Here());
      if (old) {
        bytecode(i);
        continue;
      }
      f.U16(codeLocals[i]);
      f.U16(0);  // arguments
      f.RelRef("bytecode:" + std::to_string(i));
      f.U32(0);  // owns its bytecode
    }
    if (!old)
      for (size_t i = 0; i < code.size(); ++i) bytecode(i);
    f.EndChunk(c);

    if (!variablesFirst) WriteVariables(f, blockAt);

    c = f.Chunk("FUNC");
    if (!old) f.U32(static_cast<uint32_t>(functions.size()));
    for (const std::string& n : functions) {
      // New layout: a place is the call's operand; old: the call itself,
      // whose operand (place + 4) holds the distance.
      std::vector<uint32_t> places;
      for (size_t i = 0; i < code.size(); ++i) {
        auto it = code[i].callPlaces.find(n);
        if (it == code[i].callPlaces.end()) continue;
        for (uint32_t p : it->second) places.push_back(blockAt[i] + p - (old ? 4 : 0));
      }
      f.Ref("s:" + n);
      f.I32(static_cast<int32_t>(places.size()));
      f.U32(places[0]);
      LinkDistances(f, 0, places, old ? 4 : 0, 0);
    }
    if (!old) {
      f.U32(static_cast<uint32_t>(localNames.size()));
      for (size_t i = 0; i < localNames.size(); ++i) {
        f.U32(static_cast<uint32_t>(localNames[i].size()));
        f.Ref("s:" + codeNames[i]);
        for (size_t k = 0; k < localNames[i].size(); ++k) {
          f.U32(static_cast<uint32_t>(k));
          f.Ref("s:" + localNames[i][k]);
        }
      }
    }
    f.EndChunk(c);

    strings.Write(f);
    return f.Finish();
  }
};

// Header words of versions 8 and up: the fixed part, the version's words in
// front of the room order, the room order, and from version 14 the ten
// reserved words and the game speed.
std::vector<uint32_t> HeaderWords(int version, uint32_t runtime, std::vector<uint32_t> roomOrder, float speed) {
  std::vector<uint32_t> w(25, 0);
  w[0] = static_cast<uint32_t>(version) << 8 | 1;  // version byte, debug-off byte 1
  w[3] = 100010;                               // last instance id
  w[4] = 10000000;                             // last tile id
  w[11] = runtime;
  w[15] = 640;
  w[16] = 480;
  w[17] = 0x2;
  const size_t countWord = version <= 9 ? 25 : version == 10 ? 26 : version == 11 ? 28 : version == 12 ? 30
                                                                   : version == 13 ? 31 : 32;
  w.resize(countWord, 0);
  if (version >= 12) w[28] = w[29] = 0xFFFFFFFF;
  if (version >= 14) w[31] = 6502;
  w.push_back(static_cast<uint32_t>(roomOrder.size()));
  w.insert(w.end(), roomOrder.begin(), roomOrder.end());
  if (version >= 14) {
    w.insert(w.end(), 10, 0);
    uint32_t bits;
    std::memcpy(&bits, &speed, 4);
    w.push_back(bits);
  }
  return w;
}

// Runs a game file with the real runner (headless: the first room's
// start-up only) and answers what it printed and its exit code.
ProgramResult RunGame(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path dir = fs::temp_directory_path() / ("hand_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "data.win";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ProgramResult r = RunProgram({TestPaths_Runner(), "-game", file.string(), "-headless"}, dir.string(), 120);
  fs::remove_all(dir);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that start with "[", in order.
std::vector<std::string> Tagged(const std::string& text) {
  std::vector<std::string> tagged;
  for (const std::string& l : Lines(text))
    if (!l.empty() && l[0] == '[') tagged.push_back(l);
  return tagged;
}

// Sets a variable to an integer: push.i, conv.i.v, pop.v.v (the conv and
// pop words of the numbering in use).
void Assign(Code& c, uint32_t value, uint32_t conv, uint32_t pop, uint16_t scope, const std::string& name) {
  c.Op(kPushI, value);
  c.Op(conv);
  c.Var(pop, scope, name);
}

// Prints a pushed value: show_debug_message(value), result dropped.
void Show(Code& c) {
  c.Call(kCall, 1, "show_debug_message");
  c.Op(kPopZ);
}
// Prints a text of the string table.
void Say(Code& c, Strings& strings, const std::string& text) {
  c.Op(kPushS, strings.Index(text));
  c.Op(kConvSV);
  Show(c);
}
// The same in the older numbering, which has no discard: the result is
// popped into the self variable r.
void ShowOld(Code& c) {
  c.Call(kOldCall, 1, "show_debug_message");
  c.Var(kOldPopVV, kSelf, "r");
}
void SayOld(Code& c, Strings& strings, const std::string& text) {
  c.Op(kPushS, strings.Index(text));
  c.Op(kOldConvSV);
  ShowOld(c);
}

// Version 17: built-ins x and room entered with the id -6; a global (g) and
// a self variable (hp) at the indices 0 and 1 of one index space; a local
// in slot 0; show_debug_message called from two code blocks (one chain).
TEST(HandLaidGames, NewLayoutBuiltInsSharedIndicesAndLocals) {
  for (bool variablesFirst : {false, true}) {
    SCOPED_TRACE(variablesFirst ? "VARI before CODE" : "VARI after CODE");
    HandGame g;
    g.variablesFirst = variablesFirst;
    g.header = HeaderWords(17, 1, {0}, 30);
    g.objectNames = {"obj_main"};
    g.objectCode = {0};
    g.rooms = {{"rm_main", 1}};
    g.placed = {{{"obj_main", 0, 32, 48, 100001}}};
    g.codeNames = {"qvl_Object_obj_main_Create_0", "qvl_Room_rm_main_Create"};
    g.codeLocals = {1, 0};
    g.localNames = {{"n"}, {}};
    Code create;
    Say(create, g.strings, "[x]");
    create.Var(kPushV, kSelf, "x");
    Show(create);
    Assign(create, 7, kConvIV, kPopVV, kSelf, "hp");
    Assign(create, 9, kConvIV, kPopVV, kGlobal, "g");
    Assign(create, 4, kConvIV, kPopVV, kLocal, "n");
    create.Var(kPushV, kSelf, "hp");
    create.Var(kPushV, kLocal, "n");
    create.Op(kAdd);
    Say(create, g.strings, "[hp + n]");
    Show(create);
    create.Var(kPushV, kGlobal, "g");
    Show(create);
    Code room;
    Say(room, g.strings, "[room code: room, g]");
    room.Var(kPushV, kBuiltinScope, "room");
    Show(room);
    room.Var(kPushV, kGlobal, "g");
    Show(room);
    g.code = {create, room};
    g.variables = {{"x", -1, -6, 0},  {"hp", -1, 1, 0},  {"g", -5, 0, 0}, {"n", -7, 0, 0},
                   {"room", -6, -6, 1}, {"g", -5, 0, 1}};
    g.functions = {"show_debug_message"};
    ProgramResult r = RunGame("new_layout", g.Build());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    auto at = std::find(lines.begin(), lines.end(), "[x]");
    ASSERT_NE(at, lines.end()) << r.out << r.err;
    const std::vector<std::string> expected = {"[x]", "32", "[hp + n]", "11", "9", "[room code: room, g]", "0", "9"};
    std::vector<std::string> got(at, std::min(lines.end(), at + static_cast<std::ptrdiff_t>(expected.size())));
    EXPECT_EQ(got, expected) << r.out;
  }
}

// Version 14: the older code layout (12-byte VARI and FUNC records, places
// at the instructions, opcodes in the older numbering); built-in x and the
// self variable hp resolve by name; a compare and a branch take their old
// numbers.
TEST(HandLaidGames, OldLayoutWithOldOpcodeNumbers) {
  HandGame g;
  g.version = 14;
  g.old = true;
  g.header = HeaderWords(14, 1, {0}, 30);
  g.objectNames = {"obj_main"};
  g.objectCode = {0};
  g.rooms = {{"rm_main", -1}};
  g.placed = {{{"obj_main", 0, 5, 6, 100001}}};
  g.codeNames = {"qvl_Object_obj_main_Create_0"};
  g.codeLocals = {0};
  Code c;
  SayOld(c, g.strings, "[old]");
  Assign(c, 30, kOldConvIV, kOldPopVV, kSelf, "hp");
  c.Var(kPushV, kSelf, "hp");
  c.Var(kPushV, kSelf, "x");
  c.Op(kOldAdd);
  ShowOld(c);
  c.Op(kPushI, 3);
  c.Op(kPushI, 3);
  c.Op(kOldCompareEqII);
  const uint32_t branch = c.Here();
  c.Op(kOldBranchFalse);
  SayOld(c, g.strings, "[equal]");
  c.words[branch / 4] |= (c.Here() - branch) / 4;  // bf to the end
  g.code = {c};
  g.oldVariables = {"r", "hp", "x"};
  g.functions = {"show_debug_message"};
  ProgramResult r = RunGame("old_layout", g.Build());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Tagged(r.out), (std::vector<std::string>{"[old]", "[equal]"})) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  auto at = std::find(lines.begin(), lines.end(), "[old]");
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), "35") << r.out;
}

// Version 14 again: the old layout's VARI records carry no counts, yet a
// global stored by the code is read back, and the variables the code names
// are found by name (an instance variable through variable_instance_exists,
// a global through variable_global_get).
TEST(HandLaidGames, OldLayoutGlobalsAndNamesOfVariables) {
  HandGame g;
  g.version = 14;
  g.old = true;
  g.header = HeaderWords(14, 1, {0}, 30);
  g.objectNames = {"obj_main"};
  g.objectCode = {0};
  g.rooms = {{"rm_main", -1}};
  g.placed = {{{"obj_main", 0, 0, 0, 100001}}};
  g.codeNames = {"qvl_Object_obj_main_Create_0"};
  g.codeLocals = {0};
  Code c;
  SayOld(c, g.strings, "[old names]");
  Assign(c, 9, kOldConvIV, kOldPopVV, kGlobal, "g");
  Assign(c, 42, kOldConvIV, kOldPopVV, kSelf, "hp");
  c.Var(kPushV, kGlobal, "g");
  ShowOld(c);
  c.Op(kPushS, g.strings.Index("hp"));
  c.Op(kOldConvSV);
  c.Var(kPushV, kSelf, "id");
  c.Call(kOldCall, 2, "variable_instance_exists");
  ShowOld(c);
  c.Op(kPushS, g.strings.Index("g"));
  c.Op(kOldConvSV);
  c.Call(kOldCall, 1, "variable_global_get");
  ShowOld(c);
  g.code = {c};
  g.oldVariables = {"r", "g", "hp", "id"};
  g.functions = {"show_debug_message", "variable_instance_exists", "variable_global_get"};
  ProgramResult r = RunGame("old_layout_names", g.Build());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  auto at = std::find(lines.begin(), lines.end(), "[old names]");
  ASSERT_NE(at, lines.end()) << r.out << r.err;
  const std::vector<std::string> expected = {"[old names]", "9", "1", "9"};
  std::vector<std::string> got(at, std::min(lines.end(), at + static_cast<std::ptrdiff_t>(expected.size())));
  EXPECT_EQ(got, expected) << r.out << r.err;
}

// Version 7: 25 header words; the room order's count at word 9 and its
// indices 1 and 2 at words 10 and 11, where later versions keep the project
// name and the runtime generation; the old code layout.
TEST(HandLaidGames, Version7HeaderRoomOrderOverWords10And11) {
  HandGame g;
  g.version = 7;
  g.old = true;
  g.header.assign(25, 0);
  g.header[0] = 7u << 8 | 1;
  g.header[3] = 100010;
  g.header[4] = 10000000;
  g.header[9] = 2;   // room order: 1, 2
  g.header[10] = 1;  // also where the project name would be
  g.header[11] = 2;  // also where the runtime generation would be
  g.objectNames = {"obj_main"};
  g.objectCode = {0};
  g.rooms = {{"", -1}, {"rm_first", -1}, {"rm_next", -1}};
  g.placed = {{}, {{"obj_main", 0, 0, 0, 100001}}, {}};
  g.codeNames = {"qvl_Object_obj_main_Create_0"};
  g.codeLocals = {0};
  Code c;
  SayOld(c, g.strings, "[seven]");
  c.Var(kPushV, kBuiltinScope, "room");
  ShowOld(c);
  c.Var(kPushV, kBuiltinScope, "game_project_name");
  ShowOld(c);
  g.code = {c};
  g.oldVariables = {"r", "room", "game_project_name"};
  g.functions = {"show_debug_message"};
  ProgramResult r = RunGame("version7", g.Build());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  auto at = std::find(lines.begin(), lines.end(), "[seven]");
  ASSERT_NE(at, lines.end()) << r.out << r.err;
  ASSERT_GE(lines.end() - at, 3);
  EXPECT_EQ(*(at + 1), "1") << "the first room of the order";
  EXPECT_EQ(*(at + 2), "") << "no project name";
}

// Code that would make the interpreter free what the bytecode chose is
// refused when the game loads: one message saying the code (not the file)
// is wrong, naming the code entry, the rule, the offset and the
// instruction, exit code 1, none of the game's code run. The cases: the
// forgery of four int32 pushes discarded as one value, a call whose opcode
// byte was flipped to one no instruction has (its low bits would run it as
// neg), and an add whose types were replaced so that it reads two values
// where two int32 lie.
TEST(HandLaidGames, ForgedCodeIsRefusedAtLoad) {
  struct Forgery {
    const char* name;
    void (*write)(Code& c);
    const char* message;
    const char* instruction;  // as the listing shows it (its start, where the operand is the game's)
  };
  const Forgery kForgeries[] = {
      {"four ints discarded as a value",
       [](Code& c) {
         for (int i = 0; i < 4; ++i) c.Op(0x84000001);  // push.i 1
         c.Op(kPopZ);
       },
       "a discard that finds a slot of another kind at offset 40", "popz.v)"},
      {"call flipped to an undefined opcode",
       [](Code& c) {
         c.Op(kPushI, 7);
         c.Op(kConvIV);
         c.Call((kCall & 0x00FFFFFF) | 0xD1000000u, 1, "show_debug_message");
         c.Op(kPopZ);
       },
       "an undefined opcode at offset 36", "unknown.i "},
      {"add over two int32",
       [](Code& c) {
         c.Op(kPushI, 2);
         c.Op(kPushI, 3);
         c.Op(kAdd);
         Show(c);
       },
       "an operator that finds operands of other kinds at offset 40", "add.v.v)"},
  };
  for (const Forgery& forgery : kForgeries) {
    SCOPED_TRACE(forgery.name);
    HandGame g;
    g.header = HeaderWords(17, 1, {0}, 30);
    g.objectNames = {"obj_main"};
    g.objectCode = {0};
    g.rooms = {{"rm_main", -1}};
    g.placed = {{{"obj_main", 0, 0, 0, 100001}}};
    g.codeNames = {"qvl_Object_obj_main_Create_0"};
    g.codeLocals = {0};
    Code c;
    Say(c, g.strings, "[ran]");  // 24 bytes
    forgery.write(c);
    g.code = {c};
    g.functions = {"show_debug_message"};
    ProgramResult r = RunGame("forged", g.Build());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(std::string("The game's code is not valid: code entry qvl_Object_obj_main_Create_0 "
                                               "is refused: ") +
                                   forgery.message + " (" + forgery.instruction),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("damaged"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(Tagged(r.out).empty()) << r.out;
  }
}

}  // namespace
