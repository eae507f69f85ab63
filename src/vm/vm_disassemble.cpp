#include "vm/vm_disassemble.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "vm/code_function.h"
#include "vm/vm_buffer.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"

namespace {
void AppendF(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& out, const char* fmt, ...) {
  char scratch[4096];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(scratch, sizeof scratch, fmt, args);
  va_end(args);
  if (n > 0) out.append(scratch, size_t(n) < sizeof scratch ? size_t(n) : sizeof scratch - 1);
}

void PadTo(std::string& out, int& count, int column) {
  while (count < column) {
    out.push_back(' ');
    ++count;
  }
}

// Length of the UTF-8 sequence starting with byte c (1 for stray bytes).
int Utf8Length(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

// Advances past one character without running over the terminator.
const char* NextChar(const char* p) {
  int n = Utf8Length(static_cast<unsigned char>(*p));
  for (int i = 0; i < n && *p; ++i) ++p;
  return p;
}

// The characters of a text, counted up to `most` at most.
int CountChars(const char* s, int most) {
  int n = 0;
  while (*s && n < most) {
    s = NextChar(s);
    ++n;
  }
  return n;
}
}  // namespace

void VM_AppendQuotedText(std::string& out, const char* text) {
  out.push_back('"');
  for (const char* p = text ? text : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          AppendF(out, "\\x%02x", c);
        else
          out.push_back(char(c));
    }
  }
  out.push_back('"');
}

int VM_DisassembleInstruction(const char* codeName, const uint8_t* code, int32_t size,
                              int32_t offset, std::string& out) {
  uint32_t w;
  std::memcpy(&w, code + offset, 4);
  const uint8_t op = VM_WordOpcode(w);
  const bool hasOperand = VM_WordHasOperand(w);
  int len = 4 + (hasOperand ? VM_GetTypeSize(int(VM_WordType1(w))) : 0);
  if (offset + len > size) len = size - offset;

  AppendF(out, "[%08" PRIxPTR "] %08x : ", reinterpret_cast<uintptr_t>(code + offset),
          unsigned(offset));
  int count = 11;
  for (int i = 0; i < len; ++i) {
    AppendF(out, "%02x", code[offset + i]);
    count += 2;
  }
  PadTo(out, count, 36);

  const char* name = VM_GetOpcodeName(op, w);
  out += name;
  count += int(std::strlen(name));
  if ((op & 0xA0) == 0x80) {
    out += VM_GetTypeSuffix(int(VM_WordType1(w)));
    count += 2;
  } else if ((op & 0xA0) == 0) {
    out += VM_GetTypeSuffix(int(VM_WordType1(w)));
    out += VM_GetTypeSuffix(int(VM_WordType2(w)));
    count += 4;
  }
  PadTo(out, count, 46);

  // The operand word(s), read even where the walk does not count them (type 7).
  auto operandAt = [&](int bytes, void* dst) {
    std::memset(dst, 0, size_t(bytes));
    int avail = size - (offset + 4);
    if (avail > 0) std::memcpy(dst, code + offset + 4, size_t(avail < bytes ? avail : bytes));
  };

  if (op == VMOP_PUSHI) {
    AppendF(out, "%d", int(VM_WordImmediate(w)));
  } else if (hasOperand) {
    switch (VM_WordType1(w)) {
      case VMT_DOUBLE: {
        double d;
        operandAt(8, &d);
        AppendF(out, "%f", d);
        break;
      }
      case VMT_FLOAT: {
        float f;
        operandAt(4, &f);
        AppendF(out, "%f", double(f));
        break;
      }
      case VMT_INT: {
        int32_t i;
        operandAt(4, &i);
        const char* fname = nullptr;
        if (op == VMOP_CALL && i < 100000) {
          BuiltinFunctionHandler h;
          int argc;
          Code_Function_Get(i, &fname, &h, &argc);
        }
        if (fname)
          out += fname;
        else
          AppendF(out, "%d", int(i));
        break;
      }
      case VMT_LONG: {
        int64_t l;
        operandAt(8, &l);
        AppendF(out, "%lld", (long long)l);
        break;
      }
      case VMT_BOOL: {
        int32_t b;
        operandAt(4, &b);
        out += b == 1 ? "true" : "false";
        break;
      }
      case VMT_VARIABLE: {
        uint32_t ref;
        operandAt(4, &ref);
        if (ref & 0x20000000u) {
          int inst = VM_WordImmediate(w) + ((ref & 0x40000000u) ? 100000 : 0);
          AppendF(out, "$%s$", Code_Variable_Name(codeName, inst, int(ref & 0x7FFFFFF)));
        } else {
          out += "$unknown$";
        }
        break;
      }
      case VMT_STRING: {
        int32_t idx;
        operandAt(4, &idx);
        VM_AppendQuotedText(out, VM_Strings_Text(idx));
        break;
      }
      case VMT_DEBUGSTRING: {
        int32_t idx;
        operandAt(4, &idx);
        VM_AppendQuotedText(out, VM_DebugStrings_Text(idx));
        break;
      }
      case VMT_EXCHANGE:
        AppendF(out, "%d", int(VM_WordImmediate(w)));
        break;
      default:
        break;
    }
  } else if (VM_WordIsBranch(w)) {
    AppendF(out, "0x%08x", unsigned(offset + 4 * VM_WordBranch(w)));
  }
  out += "\n";
  return 4 + (hasOperand ? VM_GetTypeSize(int(VM_WordType1(w))) : 0);
}

void VM_Disassemble(const char* codeName, VMBuffer* buffer, tagIConsole* console) {
  if (!buffer || !console || !buffer->m_pBuffer) return;
  std::string line;
  for (int32_t o = 0; o + 4 <= buffer->m_size;) {
    line.clear();
    o += VM_DisassembleInstruction(codeName, buffer->m_pBuffer, buffer->m_size, o, line);
    console->Output("%s", line.c_str());
  }
}

const VMLineEntry* VM_FindLineEntry(VMBuffer* lineTable, int32_t offset) {
  if (!lineTable || !lineTable->m_pBuffer) return nullptr;
  const int n = lineTable->m_size / int(sizeof(VMLineEntry));
  const VMLineEntry* entries = reinterpret_cast<const VMLineEntry*>(lineTable->m_pBuffer);
  const VMLineEntry* found = nullptr;
  for (int i = 0; i < n && entries[i].codeOffset <= offset; ++i) found = &entries[i];
  return found;
}

namespace {
uint64_t g_lineSteps = 0;

// A "#line NAME N" marker at `p` (the start of a line): its name and number
// (saturating); false when the line holds none.
bool ReadMarker(const char* p, const char** name, size_t* nameLength, int* number) {
  if (std::strncmp(p, "#line ", 6) != 0) return false;
  const char* q = p + 6;
  *name = q;
  while (*q && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n') ++q;
  *nameLength = size_t(q - *name);
  while (*q == ' ' || *q == '\t') ++q;
  int64_t n = 0;
  while (*q >= '0' && *q <= '9') n = std::min<int64_t>(n * 10 + (*q++ - '0'), INT32_MAX / 2);
  *number = int(n);
  return true;
}

char* CopyName(const char* name, size_t n) {
  char* copy = static_cast<char*>(KX_ALLOC(n + 1));
  std::memcpy(copy, name, n);
  copy[n] = 0;
  return copy;
}

// The lines of one text, found once: where each newline stands (in
// characters and in bytes), the text's length both ways, and its first
// "#line" marker.
struct TextLines {
  std::vector<int32_t> newlineChar, newlineByte;
  int32_t chars = 0, bytes = 0;
  int32_t marker = -1;  // the newline the first marker follows, or -1
  int markerNumber = 0;
  std::string markerName;
};

// Texts kept as they are between VM_KeepTextLines and VM_ForgetTextLines
// (a debug file's), and the lines of those looked up so far.
struct KeptTexts {
  const char* begin;
  size_t length;
  std::unordered_map<const char*, TextLines> lines;
};
std::vector<KeptTexts> g_keptTexts;

// The lines of `text` when it lies among kept texts (found the first time
// it is asked for), else null.
const TextLines* LinesOf(const char* text) {
  for (KeptTexts& kept : g_keptTexts) {
    if (text < kept.begin || size_t(text - kept.begin) >= kept.length) continue;
    auto [it, made] = kept.lines.try_emplace(text);
    TextLines& t = it->second;
    if (!made) return &t;
    const char* const end = kept.begin + kept.length;
    if (!std::memchr(text, 0, size_t(end - text)) || size_t(end - text) > size_t(INT32_MAX)) {
      kept.lines.erase(it);
      return nullptr;
    }
    const char* p = text;
    while (*p) {
      const bool newline = *p == '\n';
      const char* next = NextChar(p);
      if (newline) {
        t.newlineChar.push_back(t.chars);
        t.newlineByte.push_back(int32_t(p - text));
        const char* name;
        size_t n;
        if (t.marker < 0 && ReadMarker(next, &name, &n, &t.markerNumber)) {
          t.marker = int32_t(t.newlineChar.size()) - 1;
          t.markerName.assign(name, n);
        }
      }
      p = next;
      ++t.chars;
      ++g_lineSteps;
    }
    t.bytes = int32_t(p - text);
    return &t;
  }
  return nullptr;
}

// The newlines among the first `n` characters of a text.
int32_t NewlinesBefore(const TextLines& t, int32_t n) {
  return int32_t(std::lower_bound(t.newlineChar.begin(), t.newlineChar.end(), n) - t.newlineChar.begin());
}
}  // namespace

void VM_KeepTextLines(const void* begin, size_t length) {
  VM_ForgetTextLines(begin);
  if (begin && length) g_keptTexts.push_back(KeptTexts{static_cast<const char*>(begin), length, {}});
}

void VM_ForgetTextLines(const void* begin) {
  for (size_t i = 0; i < g_keptTexts.size(); ++i)
    if (g_keptTexts[i].begin == begin) g_keptTexts.erase(g_keptTexts.begin() + ptrdiff_t(i--));
}

uint64_t VM_LineTextSteps() { return g_lineSteps; }

int VM_GetLineNumber(const VMLineEntry* entry, const char* source, char** fileName) {
  if (fileName) *fileName = nullptr;
  if (!entry || !source) return -1;
  int limit = entry->textPosition;
  if (const TextLines* t = LinesOf(source)) {
    // (as the walk below: a position past the text's bytes is its last)
    if (limit >= 0 && t->bytes < limit) limit = t->bytes - 1;
    if (limit < 0) return -1;
    const int32_t n = std::min(limit, t->chars);
    if (t->marker >= 0 && t->newlineChar[size_t(t->marker)] < n) {
      if (fileName) *fileName = CopyName(t->markerName.data(), t->markerName.size());
      return t->marker + 1 + t->markerNumber - 1;
    }
    return NewlinesBefore(*t, n) + 1;
  }
  // (only whether the text ends before the position matters: a text that
  // many code entries share is not measured whole for each line asked)
  const int length = limit >= 0 ? int(strnlen(source, size_t(limit) + 1)) : 0;
  if (limit > length) limit = length - 1;
  if (limit < 0) return -1;
  int newlines = 0;
  const char* p = source;
  for (int i = 0; i < limit && *p; ++i) {
    ++g_lineSteps;
    const bool newline = *p == '\n';
    p = NextChar(p);
    if (!newline) continue;
    ++newlines;
    // A "#line NAME N" marker at the start of the next line renumbers.
    const char* name;
    size_t n;
    int number;
    if (ReadMarker(p, &name, &n, &number)) {
      if (fileName) *fileName = CopyName(name, n);
      return newlines + number - 1;
    }
  }
  return newlines + 1;
}

const char* VM_GetSourceLineText(const VMLineEntry* entry, const char* source) {
  static char line[256];
  if (!entry || !source) return "<unknown source line>";
  int pos = entry->textPosition;
  const char* lineStart = source;
  if (const TextLines* t = LinesOf(source)) {
    // (as the walk below: a position past the text is its last character)
    const int32_t n = std::min(pos, t->chars - 1);
    const int32_t k = NewlinesBefore(*t, n);
    if (n > 0 && k > 0) lineStart = source + t->newlineByte[size_t(k) - 1] + 1;
  } else {
    const int chars = pos >= 0 ? CountChars(source, pos < INT32_MAX ? pos + 1 : pos) : 0;
    if (pos > chars - 1) pos = chars - 1;
    const char* p = source;
    for (int i = 0; i < pos && *p; ++i) {
      ++g_lineSteps;
      const bool newline = *p == '\n';
      p = NextChar(p);
      if (newline) lineStart = p;
    }
  }
  size_t n = 0;
  for (const char* q = lineStart; *q && *q != '\n';) {
    ++g_lineSteps;
    const char* next = NextChar(q);
    size_t clen = size_t(next - q);
    if (n + clen > 255) break;
    std::memcpy(line + n, q, clen);
    n += clen;
    q = next;
  }
  line[n] = 0;
  return line;
}
