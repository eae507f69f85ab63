// The language table of the LANG chunk: text keys and, per language, its
// name, region and one text per key. All texts stay inside the game image.
#pragma once
#include <cstdint>
#include <vector>

struct LanguageRecord {
  const char* name = nullptr;
  const char* region = nullptr;
  std::vector<const char*> texts;  // one per key, in key order; null for none
};

struct LanguageManager {
  int32_t languageCount = 0;
  int32_t keyCount = 0;
  std::vector<const char*> keys;
  std::vector<LanguageRecord> languages;
  int32_t current = -1;  // 0 after a load with languages and keys, else -1
};
extern LanguageManager g_Languages;

void Language_Load(const uint8_t* body, uint32_t length);
void Language_Free();
