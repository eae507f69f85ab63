#include "game/high_score.h"

#include <cstring>
#include <string>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "value/ref_string.h"

HighScoreTable g_HighScores;

namespace {

constexpr char kFileName[] = "hiscore.dat";
constexpr uint8_t kPadding = 0xF0;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

void SetName(HighScoreEntry& e, char* name) {
  KX_FREE(e.name);
  e.name = name;
}

// The default name, made on first use so that it exists before any game.
RefString* DefaultName() {
  HighScoreTable& t = g_HighScores;
  if (!t.defaultNameSet) {
    t.defaultName = RefString::Create("<nobody>");
    t.defaultNameSet = true;
  }
  return t.defaultName;
}

// The bytes of a name that are stored: at most kHighScoreMaxName, cut
// before a character rather than inside one (a longer name would give a
// file the loader refuses). 0 for none.
size_t NameLength(const char* name) {
  if (!name) return 0;
  size_t n = std::strlen(name);
  if (n > kHighScoreMaxName) {
    n = kHighScoreMaxName;
    while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80) --n;
  }
  return n;
}

char* CopyName(const char* name) { return Common_CopyTextN(name, NameLength(name)); }

}  // namespace

void HighScore_Clear() {
  RefString* fallback = DefaultName();
  const char* name = fallback && fallback->Get() ? fallback->Get() : "";
  for (HighScoreEntry& e : g_HighScores.entries) {
    SetName(e, CopyName(name));
    e.score = 0;
  }
}

bool HighScore_LoadImage(const uint8_t* data, int32_t size) {
  g_HighScores.changed = false;
  if (!data || size < 8 || std::memcmp(data, "HISC", 4) != 0) return false;
  const uint32_t length = ReadU32(data + 4);
  // The entries are read into a staging table first, then moved to the live one.
  struct Staged {
    HighScoreEntry entries[kHighScoreEntries] = {};
    ~Staged() {
      for (HighScoreEntry& e : entries) KX_FREE(e.name);
    }
  } staged;
  // A length word outside the file leaves the table as it is; otherwise the
  // entries are read in order up to the first damaged one (a name longer
  // than a name may be, or bytes past the length): those before it are
  // loaded, it and the later ones stay as they were.
  if (length < 8 || length > uint32_t(size)) {
    ErrorConsole->Output("High scores: \"%s\" is damaged and was not loaded\n", kFileName);
    return false;
  }
  uint32_t pos = 8;
  int read = 0;
  for (; read < kHighScoreEntries; ++read) {
    if (length - pos < 4) break;
    const uint32_t n = ReadU32(data + pos);
    if (n > kHighScoreMaxName) break;
    const uint32_t padded = (n + 3u) & ~3u;
    if (length - pos - 4 < padded + 4) break;
    pos += 4;
    staged.entries[read].name = n ? Common_CopyTextN(reinterpret_cast<const char*>(data + pos), n) : nullptr;
    pos += padded;
    staged.entries[read].score = int32_t(ReadU32(data + pos));
    pos += 4;
  }
  for (int i = 0; i < read; ++i) {
    SetName(g_HighScores.entries[i], staged.entries[i].name);
    staged.entries[i].name = nullptr;
    g_HighScores.entries[i].score = staged.entries[i].score;
  }
  if (read < kHighScoreEntries) {
    ErrorConsole->Output("High scores: \"%s\" is damaged from entry %d on; the entries before it were loaded\n",
                         kFileName, read + 1);
    return false;
  }
  return true;
}

void HighScore_Load() {
  int32_t size = 0;
  FileReadFault fault = FileReadFault::kMissing;
  uint8_t* data = LoadSave_SaveAreaHolds(kFileName) ? LoadSave_ReadSaveFile(kFileName, &size, &fault) : nullptr;
  g_HighScores.fileLeft = !data && fault != FileReadFault::kMissing;
  if (g_HighScores.fileLeft)
    ErrorConsole->Output("High scores: unable to read \"%s\": %s; it is left as it is, and this run's scores are not "
                         "saved\n",
                         kFileName, LoadSave_ReadFaultText(fault));
  (void)HighScore_LoadImage(data, size);  // (no table or a damaged one: the defaults stay)
  KX_FREE(data);
}

void HighScore_Add(const char* name, int32_t score) {
  HighScoreEntry* entries = g_HighScores.entries;
  int position = 0;
  while (position < kHighScoreEntries && entries[position].score >= score) ++position;
  if (position == kHighScoreEntries) return;
  KX_FREE(entries[kHighScoreEntries - 1].name);
  for (int i = kHighScoreEntries - 1; i > position; --i) entries[i] = entries[i - 1];
  entries[position].name = name ? CopyName(name) : nullptr;
  entries[position].score = score;
  g_HighScores.changed = true;
}

const char* HighScore_GetName(int position) {
  return position >= 1 && position <= kHighScoreEntries ? g_HighScores.entries[position - 1].name : nullptr;
}

int32_t HighScore_GetValue(int position) {
  return position >= 1 && position <= kHighScoreEntries ? g_HighScores.entries[position - 1].score : 0;
}

void HighScore_Show() {}

void HighScore_SetDefaultName(const char* name) {
  HighScoreTable& t = g_HighScores;
  RefString::Release(t.defaultName);
  // Cut as every stored name is, so that what the clear copies and the
  // saver writes loads again.
  t.defaultName = name ? RefString::Create(name, static_cast<int32_t>(NameLength(name))) : nullptr;
  t.defaultNameSet = true;
}

const char* HighScore_DefaultName() {
  RefString* s = DefaultName();
  return s ? s->Get() : nullptr;
}

bool HighScore_Save(const char* path) {
  g_HighScores.changed = false;
  std::string out("HISC");
  PutU32(out, 0);
  for (const HighScoreEntry& e : g_HighScores.entries) {
    const uint32_t n = uint32_t(NameLength(e.name));
    PutU32(out, n);
    if (n) {
      out.append(e.name, n);
      out.append((4 - n % 4) % 4, char(kPadding));
    }
    PutU32(out, uint32_t(e.score));
  }
  const uint32_t total = uint32_t(out.size());
  std::memcpy(&out[4], &total, 4);
  if (!path || !*path) return false;
  File_CreatePathDirectories(path);
  return _WriteFile(HostWriteSite{"high_score"}, path, out.data(), int32_t(out.size()));
}

void HighScore_SaveIfChanged() {
  if (!g_HighScores.changed || g_HighScores.fileLeft) return;
  char path[1024];
  if (!LoadSave_SaveFileName(path, sizeof path, kFileName) || !HighScore_Save(path))
    ErrorConsole->Output("Unable to write the high-score table to %s\n", path);
}

void HighScore_Free() {
  for (HighScoreEntry& e : g_HighScores.entries) SetName(e, nullptr);
  RefString::Release(g_HighScores.defaultName);
  g_HighScores.defaultName = nullptr;
  g_HighScores.defaultNameSet = false;
}
