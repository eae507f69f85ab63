// The high-score table: the ten best scores with their players' names,
// position 1 the highest, shared by every run of a game through
// "hiscore.dat" in the save area. It is emptied at start-up, loaded while
// the built-ins are registered, and written back at shutdown when an
// insertion changed it. It lives for the whole process (HighScore_Free at
// exit).
//
// "hiscore.dat", little-endian: the bytes "HISC"; u32 the file's total
// length; then ten entries, best first: u32 name length n (0 = no name), the
// n bytes of the name without a terminator, (4 - n mod 4) mod 4 padding bytes
// 0xF0, int32 score. A name is at most kHighScoreMaxName bytes.
//
// The file is read whole into a staging table and checked before anything
// is applied: a file shorter than its length word, an entry that runs past
// that length or a name longer than the limit leaves the table as it was,
// with one line on the error console. A missing file or one without "HISC"
// leaves the table as it is, silently.
#pragma once
#include <cstdint>

constexpr int kHighScoreEntries = 10;
constexpr uint32_t kHighScoreMaxName = 256;

struct HighScoreEntry {
  char* name;  // owned copy, or null
  int32_t score;
};

struct RefString;

struct HighScoreTable {
  bool changed = false;  // set by an insertion, cleared by loading and saving
  HighScoreEntry entries[kHighScoreEntries] = {};
  RefString* defaultName = nullptr;  // shared text; made as "<nobody>" on first use
  bool defaultNameSet = false;       // the default was chosen (null stays null)
  // "hiscore.dat" is there but could not be read whole: it is left as it is
  // (the table is not written over it) for the rest of the run.
  bool fileLeft = false;
};

extern HighScoreTable g_HighScores;

// Every entry gets a copy of the default name (empty text when there is no
// default) and score 0.
void HighScore_Clear();
// Reads "hiscore.dat" from the save area. One that is there but cannot be
// read whole is said and left as it is: the table is not written over it.
void HighScore_Load();
// Loads the bytes of a "hiscore.dat" image; false (table unchanged) when
// they are not a whole table. `changed` is cleared either way.
[[nodiscard]] bool HighScore_LoadImage(const uint8_t* data, int32_t size);
// Inserts below the scores that are not lower; the tenth entry falls out.
// Nothing when the score beats no entry. A name longer than
// kHighScoreMaxName bytes is cut there (at a character boundary), so the
// table always writes a file that loads.
void HighScore_Add(const char* name, int32_t score);
// Positions count from 1; other positions give null and 0.
const char* HighScore_GetName(int position);
int32_t HighScore_GetValue(int position);
// Nothing to show on this platform.
void HighScore_Show();
// The default name of cleared entries ("<nobody>" at start); null for none.
void HighScore_SetDefaultName(const char* name);
const char* HighScore_DefaultName();
// Writes the table to a resolved path; false when the file could not be
// written. `changed` is cleared either way.
[[nodiscard]] bool HighScore_Save(const char* path);
// Writes "hiscore.dat" in the save area when the table changed (shutdown).
void HighScore_SaveIfChanged();
// Frees the names and the default name (process exit).
void HighScore_Free();
