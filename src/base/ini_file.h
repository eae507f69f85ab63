// CIniFile: one ini file in memory as sections of key/value texts. Used for
// "options.ini" beside the game and by the ini built-ins. Reading looks in
// the save area first, then in the bundle; writing always goes to the save
// area, so a game's shipped ini file is never overwritten.
//
// New sections and entries are pushed at the head of their lists, so the
// lists hold them in the reverse order of the file and of creation; every
// read-modify-write cycle writes them reversed. Lookups compare names byte for
// byte; of two sections with one name, the later in the file is found.
#pragma once
#include <cstdint>

#include "base/load_save.h"

class CIniFile {
 public:
  struct Entry {
    Entry* next;
    char* key;
    char* value;
  };
  struct Section {
    Section* next;
    Entry* entries;
    char* name;
  };

  // Copies the name and parses the file (both values of the flag read it).
  // A file that is there but cannot be read whole (ReadFault) leaves the
  // ini empty and never written back: the file stays as it is.
  CIniFile(const char* fileName, bool readNow);
  CIniFile();
  ~CIniFile();
  CIniFile(const CIniFile&) = delete;
  CIniFile& operator=(const CIniFile&) = delete;

  // Parses a copy of the text instead of a file.
  bool OpenFromString(const char* text);

  Section* FindSection(const char* section) const;
  Entry* FindKey(const char* section, const char* key) const;
  const char* ReadString(const char* section, const char* key, const char* def) const;
  int32_t ReadInt(const char* section, const char* key, int32_t def) const;
  float ReadReal(const char* section, const char* key, float def) const;

  // Section "SYSTEM_COMMAND" is a command, never stored: key "INI_FILE_FLUSH"
  // with value "NOW" writes the file at once. A value the file cannot hold
  // (see CanHold) or a name it cannot hold (see NameFault) is refused: false,
  // and the entry keeps what it held.
  [[nodiscard]] bool WriteString(const char* section, const char* key, const char* value);
  // Whether a value reads back as written: a line break would end it and
  // start lines of its own (a new section, say), and a value holding both
  // quote marks has no quote to be written in.
  static bool CanHold(const char* value);
  // Why a section or key name cannot be written so that it reads back as
  // itself, or null when it can: a line break or a "]" in a section name
  // would end its header and start lines of its own; a key may hold no line
  // break and no "=", and may not begin with "[", ";" or "#" (a header or a
  // comment) nor begin or end with a blank (skipped when read).
  static const char* NameFault(const char* section, const char* key);
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);

  // The serialised text (a new allocator block the caller frees); writes the
  // file to the save area first when it is dirty.
  char* WriteToString();

  Section* Sections() const { return m_sections; }
  // Why the named file was not read (kNone: read, or no name; kMissing: not
  // there, the ini starts empty and is written as usual).
  FileReadFault ReadFault() const { return m_readFault; }
  bool IsDirty() const { return m_dirty; }

 private:
  [[nodiscard]] bool Parse();
  void SkipBlanksAndComments();
  [[nodiscard]] bool ReadSectionHeader();
  [[nodiscard]] bool ReadKeyLine();
  void FreeAll();

  char* m_fileName = nullptr;
  int32_t m_textLength = 0;
  Section* m_sections = nullptr;
  int32_t m_position = 0;
  char* m_text = nullptr;
  int32_t m_line = 0;
  bool m_dirty = false;
  FileReadFault m_readFault = FileReadFault::kNone;
};
