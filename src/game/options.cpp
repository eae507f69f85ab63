/*
 * Keeps the game's options in g_Options and fills them from the options chunk, which comes in two
 * layouts told apart by the sign of its first word. Option_Load picks the layout reader, then
 * walks the name and value pairs that follow the fixed words. Some values are also pushed to the
 * window, the file sandbox, the variable list and the draw state, so those copies must change
 * together with g_Options. Option_ResetDefaults puts back the defaults except for a set of fields
 * it carries over.
 */
#include "game/options.h"

#include <cstdlib>
#include <cstring>

#include "base/load_save.h"
#include "base/window_state.h"
#include "base/window_views.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "game/game_loading.h"
#include "data/variable_list.h"
#include "gfx/primitives.h"

OptionsState g_Options;

void Option_ResetDefaults() {
  OptionsState& o = g_Options;
  OptionsState d;
  // Fields without a default keep their value: the audio system, options
  // 24, 25 and 34, text D and the sandbox switch.
  bool newAudio = o.newAudioSystem, o24 = o.option24, o25 = o.option25, o34 = o.option34;
  bool sandboxOff = o.sandboxOff;
  const uint8_t* textD = o.textD;
  // These are carried over as well, so values taken from an earlier game's constants stay until a
  // later load supplies new ones. A field that must survive a reset needs both a copy here and a
  // restore after the assignment.
  int32_t sleepMargin = o.sleepMargin;
  uint32_t drawColour = o.drawColour, defaultDrawColour = o.defaultDrawColour;
  int32_t major = o.versionMajor, minor = o.versionMinor;
  o = d;
  o.newAudioSystem = newAudio;
  o.option24 = o24;
  o.option25 = o25;
  o.option34 = o34;
  o.sandboxOff = sandboxOff;
  o.textD = textD;
  o.sleepMargin = sleepMargin;
  o.drawColour = drawColour;
  o.defaultDrawColour = defaultDrawColour;
  o.versionMajor = major;
  o.versionMinor = minor;
  // Strict reads are reset with the rest: they end with the game that set them.
  VariableList_SetStrictReads(o.strictVariableReads);
}

// k counts 32-bit words, not bytes: word 15 starts at byte 60.
static uint32_t Word(const uint8_t* body, uint32_t length, size_t k) {
  return GameData_BodyWord(body, length, k, "options");
}

// Leading decimal integer after optional blanks and sign; 0 without digits.
static int32_t LeadingInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

static void ReadNewLayout(const uint8_t* body, uint32_t length) {
  OptionsState& o = g_Options;
  uint32_t f = Word(body, length, 2);
  // Flags are packed in word 2, and from bit 5 on the bit number no longer matches the option
  // number. A word of 0x11 sets bits 0 and 4, so only fullScreen and showCursor come out true.
  auto bit = [f](int n) { return ((f >> n) & 1u) != 0; };
  o.fullScreen = bit(0);
  o.option1 = bit(1);
  o.newAudioSystem = bit(2);
  o.option3 = bit(3);
  o.showCursor = bit(4);
  o.option6 = bit(5);
  o.option7 = bit(6);
  o.changeDisplayMode = bit(7);
  o.option13 = bit(8);
  o.fullScreenToggleKey = bit(9);
  for (int i = 0; i < 5; ++i) o.options16to20[i] = bit(10 + i);
  o.freezeWhenInactive = bit(15);
  o.option23 = bit(16);
  o.option27 = bit(17);
  o.option29 = bit(18);
  o.option31 = bit(20);
  o.abortOnEveryError = bit(21);
  o.strictVariableReads = bit(22);
  VariableList_SetStrictReads(o.strictVariableReads);
  // Below version 5 the field keeps its earlier value, which a reset does not clear either.
  if (g_GameHeader.version >= 5) o.option34 = bit(23);
  o.option24 = bit(24);
  o.option25 = bit(25);
  // The game author's own switch: the file sandbox reads it from here on.
  o.sandboxOff = bit(28);
  g_LoadSave.sandboxOff = o.sandboxOff;
  o.valueA = static_cast<int32_t>(Word(body, length, 4));
  o.windowColour = Word(body, length, 5);
  Window_SetColour(o.windowColour);
  Window_State().showCursor = o.showCursor;
  o.colourDepthCode = static_cast<int32_t>(Word(body, length, 6));
  o.resolutionCode = static_cast<int32_t>(Word(body, length, 7));
  o.frequencyCode = static_cast<int32_t>(Word(body, length, 8));
  o.valueB = static_cast<int32_t>(Word(body, length, 9));
  o.valueC = static_cast<int32_t>(Word(body, length, 10));
  o.textD = GameData_At(Word(body, length, 13), 0, "options text");
  o.valueE = Word(body, length, 14) != 0;
}

// Here each flag has a word of its own, and any non-zero word counts as true. Word 0 is the
// full-screen flag itself, so Option_Load takes this path when it is not negative. The sandbox
// switch has no word in this layout and stays as it was.
static void ReadOldLayout(const uint8_t* body, uint32_t length) {
  OptionsState& o = g_Options;
  auto flag = [&](size_t k) { return Word(body, length, k) != 0; };
  auto value = [&](size_t k) { return static_cast<int32_t>(Word(body, length, k)); };
  o.fullScreen = flag(0);
  o.option1 = flag(1);
  o.newAudioSystem = flag(2);
  o.option3 = flag(3);
  o.showCursor = flag(4);
  o.valueA = value(5);
  o.option6 = flag(6);
  o.option7 = flag(7);
  o.windowColour = Word(body, length, 8);
  Window_SetColour(o.windowColour);
  Window_State().showCursor = o.showCursor;
  o.changeDisplayMode = flag(9);
  o.colourDepthCode = value(10);
  o.resolutionCode = value(11);
  o.frequencyCode = value(12);
  o.option13 = flag(13);
  o.valueB = value(14);
  o.fullScreenToggleKey = flag(15);
  for (int i = 0; i < 5; ++i) o.options16to20[i] = flag(16 + static_cast<size_t>(i));
  o.valueC = value(21);
  o.freezeWhenInactive = flag(22);
  o.option23 = flag(23);
  o.textD = GameData_At(Word(body, length, 26), 0, "options text");
  o.option27 = flag(27);
  o.valueE = value(28) != 0;
  o.option29 = flag(29);
  o.option31 = flag(31);
  o.abortOnEveryError = flag(32);
  o.strictVariableReads = flag(33);
  VariableList_SetStrictReads(o.strictVariableReads);
  // The word is read for every version; only storing it depends on the version.
  bool option34 = flag(34);
  if (g_GameHeader.version >= 5) o.option34 = option34;
  // This layout carries no value for these two, so they are cleared rather than left from an
  // earlier load.
  o.option24 = false;
  o.option25 = false;
}

// Follows the same layout choice and pair walk as Option_Load but writes nothing to g_Options. An
// unsupported layout version or a count that does not fit gives 0 here.
int32_t Option_PeekVersionMajor(const uint8_t* body, uint32_t length) {
  const int32_t first = static_cast<int32_t>(Word(body, length, 0));
  if (first < 0 && Word(body, length, 1) != 2) return 0;
  const size_t countWord = first < 0 ? 15 : 35;
  const int32_t count = static_cast<int32_t>(Word(body, length, countWord));
  // With the count in word 15 and a body of 88 bytes, 22 - 15 - 1 = 6 words are left, room for 3
  // pairs. The subtraction is unsigned, so it needs the body to reach past the count word.
  if (count < 0 || static_cast<size_t>(count) > (length / 4 - countWord - 1) / 2) return 0;
  const uint8_t* pairs = body + 4 * (countWord + 1);
  for (int32_t i = 0; i < count; ++i) {
    const char* n = GameData_Text(GameData_U32(pairs + 8 * i), "constant name");
    if (!n || std::strcmp(n, "VersionMajor") != 0) continue;
    const char* v = GameData_Text(GameData_U32(pairs + 8 * i + 4), "constant value");
    // The first match ends the search, and a null value gives 0.
    return v ? LeadingInt(v) : 0;
  }
  return 0;
}

bool Option_Load(const uint8_t* body, uint32_t length) {
  OptionsState& o = g_Options;
  int32_t first = static_cast<int32_t>(Word(body, length, 0));
  size_t countWord;
  if (first < 0) {
    // Leaves before either reader runs, so a false result means no option was changed.
    if (Word(body, length, 1) != 2) return false;
    ReadNewLayout(body, length);
    countWord = 15;
  } else {
    ReadOldLayout(body, length);
    countWord = 35;
  }
  // Has to follow the layout readers, since both of them set fullScreen from the chunk.
  if (g_RunnerLoad.inAWindow) o.fullScreen = false;

  int32_t count = static_cast<int32_t>(Word(body, length, countWord));
  if (count < 0 || static_cast<size_t>(count) > (length / 4 - countWord - 1) / 2)
    GameData_Damaged("the options' %d constants do not fit in the chunk", count);
  const uint8_t* pairs = body + 4 * (countWord + 1);
  // Each pair is 8 bytes, the name's word and then the value's word. Neither lambda checks i, so
  // they rely on the count check above.
  auto name = [&](int32_t i) { return GameData_Text(GameData_U32(pairs + 8 * i), "constant name"); };
  auto text = [&](int32_t i) { return GameData_Text(GameData_U32(pairs + 8 * i + 4), "constant value"); };

  // The first pass applies the two special entries and counts what remains; the second stores the
  // rest. Entries with a null name are skipped here but still counted as kept.
  int32_t kept = count;
  for (int32_t i = 0; i < count; ++i) {
    const char* n = name(i);
    if (!n) continue;
    if (std::strcmp(n, "@@SleepMargin") == 0) {
      const char* v = text(i);
      o.sleepMargin = v ? LeadingInt(v) : 0;
      --kept;
    } else if (std::strcmp(n, "@@DrawColour") == 0) {
      const char* v = text(i);
      // Base 0 lets the text choose its notation: "0xFF" gives 255, "255" the same, and "010" is
      // octal 8.
      o.drawColour = o.defaultDrawColour = v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : 0;
      GR_Draw_SetDefaultColour(o.defaultDrawColour);
      // The current draw colour too, in both runtime modes (the newer one
      // sets it again from the default when the game is prepared).
      GR_Draw_SetColour(o.drawColour);
      --kept;
    }
  }
  o.constantNames.clear();
  o.constantValues.clear();
  o.constantNames.reserve(static_cast<size_t>(kept));
  o.constantValues.reserve(static_cast<size_t>(kept));
  for (int32_t i = 0; i < count; ++i) {
    const char* n = name(i);
    // Must test the same names as the first pass, or kept no longer matches what is stored.
    if (n && (std::strcmp(n, "@@SleepMargin") == 0 || std::strcmp(n, "@@DrawColour") == 0)) continue;
    const char* v = text(i);
    // A null name or value is stored as empty text, so both lists grow together and one index
    // serves both.
    o.constantNames.emplace_back(n ? n : "");
    o.constantValues.emplace_back(v ? v : "");
    // Digits are read up to the first other character, so "2.3" gives 2. A null value leaves the
    // number as it was.
    if (n && v && std::strcmp(n, "VersionMajor") == 0) o.versionMajor = LeadingInt(v);
    if (n && v && std::strcmp(n, "VersionMinor") == 0) o.versionMinor = LeadingInt(v);
  }
  return true;
}
