#include "gamebuild/game_source.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace gamebuild {

namespace {

struct Token {
  std::string text;
  bool quoted = false;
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

int64_t Number(const Token& t) {
  if (t.quoted || t.text.empty()) Fail("'" + t.text + "' is not a number");
  char* end = nullptr;
  int64_t v = std::strtoll(t.text.c_str(), &end, 0);
  if (*end) {
    if (t.text[0] != '-') {
      uint64_t u = std::strtoull(t.text.c_str(), &end, 0);
      if (!*end) return static_cast<int64_t>(u);
    }
    Fail("'" + t.text + "' is not a number");
  }
  return v;
}

int32_t Int(const Token& t) { return static_cast<int32_t>(Number(t)); }

// A flag word from names of `table` and numbers, or-ed together.
uint32_t Flags(const std::vector<Token>& tokens, size_t from, const std::vector<std::pair<std::string, uint32_t>>& table) {
  uint32_t flags = 0;
  for (size_t i = from; i < tokens.size(); ++i) {
    bool named = false;
    for (const auto& [name, bit] : table)
      if (tokens[i].text == name) {
        flags |= bit;
        named = true;
      }
    if (!named) flags |= static_cast<uint32_t>(Number(tokens[i]));
  }
  return flags;
}

const std::vector<std::pair<std::string, uint32_t>> kHeaderFlags = {
    {"fullscreen", 0x1},       {"sync", 0x2},          {"interpolate", 0x8},     {"keep_aspect", 0x10},
    {"show_cursor", 0x20},     {"resizable", 0x40},    {"steam", 0x1000},        {"roaming_save", 0x2000},
    {"borderless", 0x4000},    {"script_objects", 0x8000}, {"no_splash", 0x10000}};

const std::vector<std::pair<std::string, uint32_t>> kOptionFlags = {
    {"fullscreen", 1u << 0},           {"new_audio", 1u << 2},
    {"show_cursor", 1u << 4},          {"change_display_mode", 1u << 7},
    {"fullscreen_toggle_key", 1u << 9}, {"freeze_when_inactive", 1u << 15},
    {"abort_on_every_error", 1u << 21}, {"strict_variable_reads", 1u << 22},
    {"sandbox_off", 1u << 28}};

void Need(const std::vector<Token>& t, size_t count) {
  if (t.size() < count) Fail("'" + t[0].text + "' needs " + std::to_string(count - 1) + " value(s)");
}

void HeaderLine(Header& h, const std::vector<Token>& t) {
  const std::string& key = t[0].text;
  Need(t, 2);
  if (key == "tag") h.tag = t[1].text;
  else if (key == "version") h.version = static_cast<uint8_t>(Int(t[1]));
  else if (key == "name") h.gameName = t[1].text;
  else if (key == "config") h.configName = t[1].text;
  else if (key == "project") h.projectName = t[1].text;
  else if (key == "game_id") h.gameId = Int(t[1]);
  else if (key == "debug_off") h.debugOff = static_cast<uint8_t>(Int(t[1]));
  else if (key == "runtime") h.runtimeGeneration = Int(t[1]);
  else if (key == "flags") h.flags = Flags(t, 1, kHeaderFlags);
  else if (key == "speed") h.gameSpeed = static_cast<float>(std::strtod(t[1].text.c_str(), nullptr));
  else if (key == "last_instance_id") h.lastInstanceId = Int(t[1]);
  else if (key == "last_tile_id") h.lastTileId = Int(t[1]);
  else if (key == "option_mask") h.optionMask = Number(t[1]);
  else if (key == "steam_app_id") h.steamAppId = Int(t[1]);
  else if (key == "debug_port") h.debugPort = Int(t[1]);
  else if (key == "window") {
    Need(t, 3);
    h.windowWidth = Int(t[1]);
    h.windowHeight = Int(t[2]);
  } else if (key == "room_order") {
    h.roomOrder.clear();
    for (size_t i = 1; i < t.size(); ++i) h.roomOrder.push_back(Int(t[i]));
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
  } else if (key == "flags") o.flags = Flags(t, 1, kOptionFlags);
  else if (key == "window_colour") o.windowColour = static_cast<uint32_t>(Number(t[1]));
  else if (key == "colour_depth") o.colourDepthCode = Int(t[1]);
  else if (key == "resolution") o.resolutionCode = Int(t[1]);
  else if (key == "frequency") o.frequencyCode = Int(t[1]);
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
    for (size_t i = 1; i < t.size(); ++i) g.languageKeys.push_back(t[i].text);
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

std::vector<int32_t> CodeIndices(const GameBuilder& g, const std::vector<Token>& t) {
  std::vector<int32_t> indices;
  for (size_t i = 1; i < t.size(); ++i) {
    int32_t index = g.FindCode(t[i].text);
    if (index < 0) Fail("no code block named '" + t[i].text + "'");
    indices.push_back(index);
  }
  return indices;
}

}  // namespace

bool ParseGameSource(const std::string& text, const std::string& folder, GameBuilder& game, SourceError* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  enum class Section { None, Header, Options, Languages, Code } section = Section::None;
  CodeBlock block;
  std::string listing;
  int codeLine = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      if (section == Section::Code) {
        std::vector<Token> t = Tokenize(line);
        if (t.size() == 1 && t[0].text == "end" && !t[0].quoted) {
          std::string message;
          if (!AssembleCodeBlock(listing, game, block, &message)) {
            number = codeLine;
            Fail("code " + block.name + ": " + message);
          }
          game.AddCode(std::move(block));
          section = Section::None;
        } else {
          listing += line + "\n";
        }
        continue;
      }
      std::vector<Token> t = Tokenize(line);
      if (t.empty()) continue;
      const std::string& key = t[0].text;
      if (key == "end") {
        if (section == Section::None) Fail("'end' without a section");
        section = Section::None;
        continue;
      }
      switch (section) {
        case Section::Header: HeaderLine(game.header, t); continue;
        case Section::Options: OptionsLine(*game.options, t); continue;
        case Section::Languages: LanguagesLine(game, t); continue;
        default: break;
      }
      if (key == "header") {
        section = Section::Header;
      } else if (key == "options") {
        if (!game.options) game.options.emplace();
        section = Section::Options;
      } else if (key == "languages") {
        game.writeLanguages = true;
        section = Section::Languages;
      } else if (key == "string") {
        Need(t, 2);
        game.strings.push_back(t[1].text);
      } else if (key == "texture_page") {
        Need(t, 2);
        TexturePage page;
        page.data = ReadBytes(folder + "/" + t[1].text);
        for (size_t i = 2; i + 1 < t.size(); i += 2) {
          if (t[i].text == "flags") page.flags = static_cast<uint32_t>(Number(t[i + 1]));
          else if (t[i].text == "mips") page.mipLevels = static_cast<uint32_t>(Number(t[i + 1]));
          else Fail("unknown texture_page key '" + t[i].text + "'");
        }
        game.texturePages.push_back(std::move(page));
      } else if (key == "texture_entry") {
        Need(t, 12);
        TexturePageEntry e;
        uint16_t* fields[] = {&e.sourceX, &e.sourceY, &e.sourceWidth, &e.sourceHeight, &e.targetX,
                              &e.targetY, &e.targetWidth, &e.targetHeight, &e.boundingWidth, &e.boundingHeight};
        e.page = static_cast<int16_t>(Int(t[1]));
        for (size_t i = 0; i < 10; ++i) *fields[i] = static_cast<uint16_t>(Int(t[2 + i]));
        game.texturePageEntries.push_back(e);
      } else if (key == "code") {
        Need(t, 2);
        block = CodeBlock{};
        block.name = t[1].text;
        for (size_t i = 2; i < t.size(); ++i) {
          if (t[i].text == "args" && i + 1 < t.size()) {
            block.argsWord = static_cast<uint16_t>((block.argsWord & ~0x1FFFu) | (Int(t[++i]) & 0x1FFF));
          } else if (t[i].text == "locals") {
            while (i + 1 < t.size()) block.localNames.push_back(t[++i].text);
          } else {
            Fail("unknown code key '" + t[i].text + "'");
          }
        }
        block.locals = static_cast<uint16_t>(block.localNames.size());
        listing.clear();
        codeLine = number;
        section = Section::Code;
      } else if (key == "global_init") {
        game.globalInit = CodeIndices(game, t);
      } else if (key == "game_end") {
        game.gameEnd = CodeIndices(game, t);
      } else {
        Fail("unknown section '" + key + "'");
      }
    }
    if (section != Section::None) Fail("the last section has no 'end'");
  } catch (const ParseFailure& f) {
    if (error) *error = {number, f.message};
    return false;
  }
  return true;
}

}  // namespace gamebuild
