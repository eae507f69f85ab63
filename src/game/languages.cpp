/*
 * Reads the language chunk into g_Languages, which then points into the chunk's texts. A load
 * empties the table, reads the two counts, checks that every word they imply fits, then walks the
 * keys and one group per language. A later load or Language_Free discards the table.
 */
#include "game/languages.h"

#include "base/game_data.h"

LanguageManager g_Languages;

void Language_Free() { g_Languages = LanguageManager{}; }

void Language_Load(const uint8_t* body, uint32_t length) {
  LanguageManager& m = g_Languages;
  Language_Free();
  int32_t languages = static_cast<int32_t>(GameData_BodyWord(body, length, 1, "languages"));
  int32_t keys = static_cast<int32_t>(GameData_BodyWord(body, length, 2, "languages"));
  if (languages < 1 || keys < 1) return;  // empty table, current language -1

  // 3 + K words of keys, then L groups of K + 2 words.
  uint64_t words = 3 + static_cast<uint64_t>(keys) + static_cast<uint64_t>(languages) * (static_cast<uint64_t>(keys) + 2);
  // 2 languages of 3 keys need 3 + 3 + 2 * 5 = 16 words, or 64 bytes. The reader below takes no
  // length, so this must come first.
  if (words > length / 4)
    GameData_Damaged("%d languages of %d texts do not fit in the chunk of %u bytes", languages, keys, length);
  auto text = [body](uint64_t word) { return GameData_Text(GameData_U32(body + 4 * word), "language text"); };

  m.keys.resize(static_cast<size_t>(keys));
  for (int32_t k = 0; k < keys; ++k) m.keys[static_cast<size_t>(k)] = text(3 + static_cast<uint64_t>(k));
  m.languages.resize(static_cast<size_t>(languages));
  for (int32_t i = 0; i < languages; ++i) {
    uint64_t group = 3 + static_cast<uint64_t>(keys) + static_cast<uint64_t>(i) * (static_cast<uint64_t>(keys) + 2);
    LanguageRecord& r = m.languages[static_cast<size_t>(i)];
    r.name = text(group);
    r.region = text(group + 1);
    r.texts.resize(static_cast<size_t>(keys));
    for (int32_t k = 0; k < keys; ++k) r.texts[static_cast<size_t>(k)] = text(group + 2 + static_cast<uint64_t>(k));
  }
  // Set last, after every text is read.
  m.languageCount = languages;
  m.keyCount = keys;
  m.current = 0;
}
