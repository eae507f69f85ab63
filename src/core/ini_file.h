// Ini files in memory ("options.ini" and the ini built-ins).
#pragma once

class CIniFile {
 public:
  // Parses the file at `path`.
  CIniFile(const char* path, int flag);
  ~CIniFile();
  CIniFile(const CIniFile&) = delete;
  CIniFile& operator=(const CIniFile&) = delete;
  // The value text of a key, null when the section or the key is missing.
  const char* GetValue(const char* section, const char* key) const;
};
