/*
 * Parses ini text into a list of sections, each with a list of key/value entries, answers lookups
 * on them, and turns them back into text. Parse fetches the text, from OpenFromString or from the
 * named file, and walks m_position through it by way of ReadSectionHeader and ReadKeyLine, which
 * copy out what they find. Edits change only the lists and set m_dirty; the file is written when
 * WriteToString runs, either directly or through the flush command of WriteString.
 */
#include "base/ini_file.h"

#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"

namespace {

// A copy of text; null reads as empty.
char* CopyText(const char* text) { return Common_CopyText(text ? text : ""); }

inline bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The quote character a value is written in: double quotes, or apostrophes
// when the value holds a double quote and no apostrophe, so that it reads
// back whole.
char QuoteFor(const char* value) {
  // A value such as say "hi" gets apostrophes. One holding both marks gets double quotes here, but
  // WriteToString then leaves the quotes out.
  return std::strchr(value, '"') && !std::strchr(value, '\'') ? '\'' : '"';
}

// The texts are allocator blocks while the entry itself comes from new, so each is released its
// own way.
void FreeEntry(CIniFile::Entry* e) {
  KX_FREE(e->key);
  KX_FREE(e->value);
  delete e;
}

void FreeSection(CIniFile::Section* s) {
  while (CIniFile::Entry* e = s->entries) {
    s->entries = e->next;
    FreeEntry(e);
  }
  KX_FREE(s->name);
  delete s;
}

}  // namespace

CIniFile::CIniFile() = default;

CIniFile::CIniFile(const char* fileName, bool) {
  m_fileName = fileName ? CopyText(fileName) : nullptr;
  (void)Parse();  // (no such file: the ini starts empty)
}

// Changes not yet written are dropped here: nothing is flushed on destruction.
CIniFile::~CIniFile() {
  FreeAll();
  KX_FREE(m_fileName);
}

void CIniFile::FreeAll() {
  while (Section* s = m_sections) {
    m_sections = s->next;
    FreeSection(s);
  }
  KX_FREE(m_text);
  m_text = nullptr;
}

bool CIniFile::OpenFromString(const char* text) {
  FreeAll();
  m_text = CopyText(text);
  m_textLength = int32_t(std::strlen(m_text));
  return Parse();
}

// Text already in m_text is parsed as it is; otherwise the named file is read. The bundle is tried
// only when the save area has no such file. A save file that is there but unreadable stops the
// search, so m_readFault keeps that reason and WriteToString leaves the file alone.
bool CIniFile::Parse() {
  if (!m_text) {
    if (!m_fileName) return false;
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile(m_fileName, &size, &m_readFault);
    if (!bytes && m_readFault == FileReadFault::kMissing)
      bytes = LoadSave_ReadBundleFile(m_fileName, &size, &m_readFault);
    if (!bytes) return false;
    m_text = reinterpret_cast<char*>(bytes);
    // A zero byte inside the file ends its text.
    m_textLength = int32_t(strnlen(m_text, size_t(size)));
  }
  m_position = 0;
  m_line = 0;
  // Skips a UTF-8 byte order mark. Left in place, it would hide a comment on the first line, and a
  // "[" inside that comment would be taken for a header.
  if (m_textLength > 2 && std::memcmp(m_text, "\xEF\xBB\xBF", 3) == 0) m_position = 3;

  SkipBlanksAndComments();
  if (ReadSectionHeader()) {
    while (m_position < m_textLength) {
      int32_t before = m_position;
      if (ReadKeyLine()) continue;
      if (m_position < m_textLength && m_text[m_position] == '[') {
        if (!ReadSectionHeader()) break;  // a "[" that is never closed ends the parse
      } else if (m_position == before) {
        // Each pass has to move forward, or the loop would not end.
        ++m_position;
      }
    }
  }
  // Sections and entries hold their own copies, so the text is no longer needed.
  KX_FREE(m_text);
  m_text = nullptr;
  return true;
}

void CIniFile::SkipBlanksAndComments() {
  while (m_position < m_textLength) {
    char c = m_text[m_position];
    if (IsBlank(c)) {
      // Line ends are counted only here, which is enough for ReadKeyLine: it compares the count
      // before and after a single call.
      if (c == '\n') ++m_line;
      ++m_position;
    } else if (c == '#' || c == ';') {
      while (m_position < m_textLength && m_text[m_position] != '\n') ++m_position;
    } else {
      break;
    }
  }
}

// Moves to the next "[", then to the next "]", and pushes a section named by
// the text between them.
bool CIniFile::ReadSectionHeader() {
  while (m_position < m_textLength && m_text[m_position] != '[') ++m_position;
  if (m_position >= m_textLength) return false;
  int32_t start = ++m_position;
  while (m_position < m_textLength && m_text[m_position] != ']') ++m_position;
  if (m_position >= m_textLength) return false;
  Section* s = new Section{m_sections, nullptr, Common_CopyTextN(m_text + start, size_t(m_position - start))};
  // The newest section is the head, and ReadKeyLine adds its entries to the head.
  m_sections = s;
  ++m_position;
  return true;
}

// Adds one entry to the current section, so a header must have been read first. False means no
// entry was added, not that the text is at its end; Parse looks at m_position to decide how to go
// on.
bool CIniFile::ReadKeyLine() {
  SkipBlanksAndComments();
  if (m_position >= m_textLength || m_text[m_position] == '[') return false;

  // The key runs to the next "=", across line ends.
  int32_t keyStart = m_position;
  while (m_position < m_textLength && m_text[m_position] != '=') ++m_position;
  if (m_position >= m_textLength) return false;
  int32_t keyEnd = m_position;
  while (keyEnd > keyStart && IsBlank(m_text[keyEnd - 1])) --keyEnd;
  ++m_position;

  int32_t lineBefore = m_line;
  SkipBlanksAndComments();
  // With "a=" on one line and "b=2" on the next, the skip has moved to "b" and raised m_line. No
  // entry is made for "a", so reads of it give their default, and the next call reads "b=2".
  if (m_line != lineBefore || m_position >= m_textLength) return false;  // no value on the line

  int32_t valueStart, valueEnd;
  char c = m_text[m_position];
  // A quoted value keeps "#", ";" and outer blanks, and ends at the same mark or at the line's
  // end. Whatever follows the closing mark on that line is ignored.
  if (c == '"' || c == '\'') {
    valueStart = ++m_position;
    while (m_position < m_textLength && m_text[m_position] != c && m_text[m_position] != '\r' &&
           m_text[m_position] != '\n')
      ++m_position;
    valueEnd = m_position;
    if (m_position < m_textLength && m_text[m_position] == c)
      while (m_position < m_textLength && m_text[m_position] != '\n') ++m_position;
  } else {
    // An unquoted value ends at a comment mark and loses its trailing blanks: "5 ; lives" gives
    // "5".
    valueStart = m_position;
    while (m_position < m_textLength) {
      char v = m_text[m_position];
      if (v == '\r' || v == '\n' || v == '#' || v == ';') break;
      ++m_position;
    }
    valueEnd = m_position;
    while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t')) --valueEnd;
  }

  Entry* e = new Entry{m_sections->entries, Common_CopyTextN(m_text + keyStart, size_t(keyEnd - keyStart)),
                       Common_CopyTextN(m_text + valueStart, size_t(valueEnd - valueStart))};
  m_sections->entries = e;
  return true;
}

CIniFile::Section* CIniFile::FindSection(const char* section) const {
  if (!section) return nullptr;
  for (Section* s = m_sections; s; s = s->next)
    if (std::strcmp(s->name, section) == 0) return s;
  return nullptr;
}

// Searches only the first section found with the name. If "[a]" appears twice, keys that stand
// only under the earlier one are not found. Of two equal keys in a section, the later in the file
// wins.
CIniFile::Entry* CIniFile::FindKey(const char* section, const char* key) const {
  Section* s = FindSection(section);
  if (!s || !key) return nullptr;
  for (Entry* e = s->entries; e; e = e->next)
    if (std::strcmp(e->key, key) == 0) return e;
  return nullptr;
}

const char* CIniFile::ReadString(const char* section, const char* key, const char* def) const {
  Entry* e = FindKey(section, key);
  // The text belongs to the entry: it is gone once the key is rewritten or deleted.
  return e ? e->value : def;
}

int32_t CIniFile::ReadInt(const char* section, const char* key, int32_t def) const {
  Entry* e = FindKey(section, key);
  // The default covers only a missing key. A value that does not start with a number, such as
  // "abc", reads as 0.
  return e ? std::atoi(e->value) : def;
}

float CIniFile::ReadReal(const char* section, const char* key, float def) const {
  Entry* e = FindKey(section, key);
  return e ? float(std::atof(e->value)) : def;
}

bool CIniFile::WriteString(const char* section, const char* key, const char* value) {
  // Set before the command check, because WriteToString writes only a dirty ini; a flush thus
  // writes even when nothing was changed.
  m_dirty = true;
  if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
    if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
      KX_FREE(WriteToString());
    return true;
  }
  if (!section || !key || NameFault(section, key) || !CanHold(value)) return false;
  Entry* e = FindKey(section, key);
  if (!e) {
    Section* s = FindSection(section);
    if (!s) {
      s = new Section{m_sections, nullptr, CopyText(section)};
      m_sections = s;
    }
    // The entry starts without a value; the lines below fill it in for new and existing entries
    // alike.
    e = new Entry{s->entries, CopyText(key), nullptr};
    s->entries = e;
  }
  KX_FREE(e->value);
  e->value = CopyText(value);
  return true;
}

bool CIniFile::CanHold(const char* value) {
  if (!value) return true;
  return !std::strpbrk(value, "\r\n") && !(std::strchr(value, '"') && std::strchr(value, '\''));
}

const char* CIniFile::NameFault(const char* section, const char* key) {
  if (section && std::strpbrk(section, "\r\n]")) return "the section name holds a line break or \"]\"";
  if (!key) return nullptr;
  if (std::strpbrk(key, "\r\n=")) return "the key holds a line break or \"=\"";
  const size_t n = std::strlen(key);
  // The length test comes first because strchr also matches the terminating zero, and key[n - 1]
  // needs at least one character. An empty key passes.
  if (n > 0 && (std::strchr("[;#", key[0]) || IsBlank(key[0]) || IsBlank(key[n - 1])))
    return "the key begins with \"[\", \";\" or \"#\", or begins or ends with a blank";
  return nullptr;
}

bool CIniFile::DeleteKey(const char* section, const char* key) {
  Section* s = FindSection(section);
  if (!s || !key) return false;
  // Walks the links rather than the entries, so the head needs no case of its own. Only the first
  // match goes: after "x=1" and "x=2", deleting "x" removes 2 and a read then gives 1.
  for (Entry** link = &s->entries; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (std::strcmp(e->key, key) == 0) {
      *link = e->next;
      FreeEntry(e);
      m_dirty = true;
      return true;
    }
  }
  return false;
}

bool CIniFile::DeleteSection(const char* section) {
  if (!section) return false;
  for (Section** link = &m_sections; *link; link = &(*link)->next) {
    Section* s = *link;
    if (std::strcmp(s->name, section) == 0) {
      *link = s->next;
      FreeSection(s);
      m_dirty = true;
      return true;
    }
  }
  return false;
}

// Measures first, then fills one block of that size, so the sums below must cover every byte put.
char* CIniFile::WriteToString() {
  size_t length = 0;
  for (Section* s = m_sections; s; s = s->next) {
    // Four more for "[", "]" and the line break's two characters.
    length += std::strlen(s->name) + 4;
    // Five more for "=", two quote marks and the line break: key "a" with value "7" takes 7 bytes.
    for (Entry* e = s->entries; e; e = e->next) length += std::strlen(e->key) + std::strlen(e->value) + 5;
  }
  char* text = static_cast<char*>(KX_ALLOC(length + 1));
  char* o = text;
  auto put = [&o](const char* t) {
    size_t n = std::strlen(t);
    std::memcpy(o, t, n);
    o += n;
  };
  for (Section* s = m_sections; s; s = s->next) {
    *o++ = '[';
    put(s->name);
    put("]\r\n");
    for (Entry* e = s->entries; e; e = e->next) {
      // A value holding both quote marks was read unquoted (ini_write_string
      // refuses one): it is written back as it was read.
      const bool bare = std::strchr(e->value, '"') && std::strchr(e->value, '\'');
      char q = QuoteFor(e->value);
      put(e->key);
      *o++ = '=';
      if (!bare) *o++ = q;
      put(e->value);
      if (!bare) *o++ = q;
      put("\r\n");
    }
  }
  *o = '\0';
  // (a file that could not be read whole is never written over: what the
  // ini holds is not what the file held)
  const bool keepsFile = m_readFault == FileReadFault::kNone || m_readFault == FileReadFault::kMissing;
  // An ini without a file name is only turned into text, and stays dirty.
  if (m_dirty && m_fileName && keepsFile) {
    // The file is written whole or not at all; a failed write is said here
    // (nothing under it says anything) and stays dirty, so a later flush
    // tries again.
    // (what was put: a value written bare takes fewer bytes than counted)
    const size_t written = size_t(o - text);
    // The write takes its length as an int32, so a longer text counts as a failed write.
    if (written <= size_t(INT32_MAX) &&
        LoadSave_WriteSaveFile(HostWriteSite{"ini_file"}, m_fileName, text, int32_t(written)))
      m_dirty = false;
    else
      ErrorConsole->Output("Unable to write the ini file %s\n", m_fileName);
  }
  return text;
}
