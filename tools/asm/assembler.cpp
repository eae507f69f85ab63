/*
 * Turns a text listing of VM instructions into bytecode, and bytecode back into a listing.
 * Asm_Assemble makes two passes over one Parser: the first splits the lines, gives each
 * instruction its length and offset and records the labels, the second encodes, so a branch can
 * reach a label further down. A line with a bytes column is copied with only a changed target,
 * name or string patched in; a line without one is encoded from its mnemonic, operand and fields.
 * Names become ids through the AsmContext, which may add strings to the VM's table. The first
 * failure stored in AsmError ends the run.
 */
#include "asm/assembler.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/memory_manager.h"
#include "value/builtin_variables.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/vm_buffer.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"

// Locals are numbered from 100000 by their place in the list: with locals {"a", "b"}, "b" under
// instance code -7 gives 100001. A -7 name that is not in the list goes on to the built-ins and
// then to the general variable table, and built-ins win over that table.
int AsmContext::VariableId(const char* codeName, int instanceCode, const std::string& name) {
  if (instanceCode == -7) {
    for (size_t i = 0; i < locals.size(); ++i)
      if (locals[i] == name) return 100000 + int(i);
  }
  int builtin = Variable_BuiltIn_Find(name.c_str());
  if (builtin >= 0) return builtin;
  return Code_Variable_IdOf(name.c_str());
}

// Looks the text up before adding it, so equal strings share one index. An added string stays in
// the VM's table even when a later line of the listing fails.
int AsmContext::StringIndex(const std::string& text) {
  int i = VM_Strings_Find(text.c_str());
  return i >= 0 ? i : VM_Strings_Add(text.c_str());
}

// Answers -1 for a name that is not registered, which the encoders report as an unknown function.
int AsmContext::FunctionId(const std::string& name) {
  int id;
  return Code_Function_Find(name.c_str(), &id) ? id : -1;
}

// This context knows no constants, so a $name$ operand is resolved as a variable and a bare name
// given to an integer push is refused.
bool AsmContext::Constant(const std::string&, double*) { return false; }
std::string AsmContext::ConstantKind(const std::string&) { return "a constant of the runner"; }
// An empty text means no refusal: LineLength and NamedInteger then go on to use the constant's
// value.
std::string AsmContext::ConstantRefusal(const std::string&) { return {}; }
std::string AsmContext::ConstantMeant(const std::string&) { return {}; }

namespace {
// One instruction of the listing, filled by SplitLine and LineLength in the first pass and only
// read in the second. Lines holding just labels, a comment or nothing are not kept.
struct Line {
  int number = 0;
  std::string mnemonic;
  std::string operand;
  bool operandIsString = false;
  std::vector<uint8_t> bytes;  // the bytes column, when given
  // Fields as written, keyed "imm", "mode", "types", "ref" or "id"; a missing key makes the
  // encoder use its own default, so absence and 0 are different things.
  std::map<std::string, long long> extras;
  int32_t offset = 0;
  int32_t length = 0;
  bool constant = false;  // a read of a named constant: push.d VALUE, conv.d.v
  double value = 0;
};

// State shared by both passes. The labels are complete only once the first pass has ended, so
// nothing may look one up before encoding.
struct Parser {
  AsmContext& ctx;
  const char* codeName;
  AsmError* error;
  std::map<std::string, int32_t> labels;
  std::vector<Line> lines;
  AsmInstruction* current = nullptr;  // the instruction being encoded, when the caller asked for them

  // Returns false in every case, so a caller can report and leave in one statement. The error
  // pointer may be null, and then the message is dropped.
  [[nodiscard]] bool Fail(int line, const std::string& msg) {
    if (error) {
      error->line = line;
      error->message = msg;
    }
    return false;
  }
};

// Takes bare digits only, without a 0x prefix, and refuses the empty string so that a missing
// token is not read as a column.
bool IsHex(const std::string& s) {
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

// The first character must be a letter or underscore, which keeps a plain number followed by a
// colon from being taken for a label.
bool IsIdent(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@'))
      return false;
  return true;
}

// Base 0 lets the prefix choose the radix: "0x10" is 16 and "010" is 8. The whole text must be
// consumed and must fit 64 bits.
[[nodiscard]] bool ParseInt(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 0);
  return errno == 0 && *end == 0;
}

// Indexed directly by the AsmNumber value, so the entries must stand in the enum's order; the
// assertion below compares only the count. The immediate accepts both readings of 16 bits: -1 and
// 65535 both encode as 0xFFFF.
constexpr AsmNumberRange kNumbers[] = {
    {AsmNumber::Immediate, "imm=", false, -32768, 65535, 0, 0, 0, "popz.v imm={}"},
    {AsmNumber::Mode, "mode=", false, 0, 15, 0, 0, 0, "popz.v mode={}"},
    {AsmNumber::Types, "types=", false, 0, 255, 0, 0, 0, "popz.v types={}"},
    {AsmNumber::Ref, "ref=", false, 0, 31, 0, 0, 0, "push.v $x$ id=0 ref={}"},
    {AsmNumber::Id, "id=", false, 0, 0x7FFFFFF, 0, 0, 0, "push.v $x$ id={}"},
    {AsmNumber::PushImmediate, "push.i.i's operand", false, INT16_MIN, INT16_MAX, 0, 0, 0, "push.i.i {}"},
    {AsmNumber::ExchangeImmediate, "a .e form's operand", false, -32768, 65535, 0, 0, 0, "dup.e {}"},
    {AsmNumber::Int32, "an int32 operand", false, INT32_MIN, INT32_MAX, 0, 0, 0, "push.i {}"},
    {AsmNumber::Int64, "an int64 operand", false, INT64_MIN, INT64_MAX, 0, 0, 0, "push.l {}"},
    {AsmNumber::Bool, "a bool operand", false, INT32_MIN, INT32_MAX, 0, 0, 0, "push.b {}"},
    {AsmNumber::Double, "a double operand", true, 0, 0, -DBL_MAX, DBL_MAX, DBL_TRUE_MIN, "push.d {}"},
    {AsmNumber::Float, "a float operand", true, 0, 0, -FLT_MAX, FLT_MAX, FLT_TRUE_MIN, "push.f {}"},
    {AsmNumber::DebugString, "a debugger string's index", false, 0, UINT32_MAX, 0, 0, 0, "push.ds {}"},
};
static_assert(sizeof kNumbers / sizeof kNumbers[0] == size_t(AsmNumber::kCount), "one entry per number");

// How a whole number written for a field reads: no number at all (a caller
// may take the text for a name), or refused with the line failed, past the
// field's range.
enum class Whole : uint8_t { Read, NoNumber, Refused };

[[nodiscard]] bool OutOfRange(Parser& p, int line, const std::string& text, AsmNumber field) {
  return p.Fail(line, "'" + text + "' is out of range " + Asm_NumberRange(field));
}

// Trailing text is tested before the range, so "99999x" comes back as NoNumber, which a caller may
// still try as a name, while "99999" for an immediate is Refused with the error already set.
[[nodiscard]] Whole WholeIn(Parser& p, int line, const std::string& s, AsmNumber field, long long& v) {
  if (s.empty()) return Whole::NoNumber;
  char* end;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 0);
  if (*end) return Whole::NoNumber;
  const AsmNumberRange& r = kNumbers[size_t(field)];
  // strtoll clamps a value past 64 bits to the nearest limit, which would pass the Int64 range;
  // only ERANGE shows that it did not fit.
  if (errno == ERANGE || v < r.low || v > r.high) {
    (void)OutOfRange(p, line, s, field);
    return Whole::Refused;
  }
  return Whole::Read;
}

// A real operand: a number within the field's range, or inf, -inf or nan
// written out; one too large for its field (1e400 as a double, 1e39 as a
// float) is refused, never made infinite, and so is one too near 0 for it
// (1e-400 as a double, 1e-50 as a float), never made 0.
[[nodiscard]] bool RealIn(Parser& p, const Line& line, AsmNumber field, double& v) {
  const std::string& s = line.operand;
  char* end;
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end) return p.Fail(line.number, "number operand expected");
  const AsmNumberRange& r = kNumbers[size_t(field)];
  // 1e400 becomes infinity with ERANGE and is refused, while a written inf sets no ERANGE and
  // passes. A nan fails both comparisons and so passes too.
  if (std::isinf(v) ? errno == ERANGE : (v < r.lowReal || v > r.highReal)) return OutOfRange(p, line.number, s, field);
  // (strtod answers 0 with ERANGE for a number too near 0 for a double; a
  // float field holds fewer)
  const bool zeroed = v == 0 ? errno == ERANGE : field == AsmNumber::Float && std::isfinite(v) && float(v) == 0;
  if (zeroed) return p.Fail(line.number, "'" + s + "' " + Asm_NumberUnderflow(field));
  return true;
}

// Reads a quoted listing string starting at s[pos] == '"'; pos ends after it.
[[nodiscard]] bool ReadQuoted(const std::string& s, size_t& pos, std::string& out) {
  ++pos;
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (pos >= s.size()) return false;
    char e = s[pos++];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x': {
        // The escape needs two characters after the x, and they are consumed as a pair: \x41 gives
        // "A", and a digit after them is ordinary text.
        if (pos + 2 > s.size()) return false;
        out.push_back(char(std::strtol(s.substr(pos, 2).c_str(), nullptr, 16)));
        pos += 2;
        break;
      }
      // An escape without a meaning of its own stands for the character itself, which is how a
      // quote or a backslash gets into a string.
      default: out.push_back(e); break;
    }
  }
  // The text ended before a closing quote; out then holds a partial string, and the caller fails
  // the line.
  return false;
}

void SkipSpace(const std::string& s, size_t& pos) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
}

// Stops in front of a ';' without consuming it, so at a comment it keeps answering the empty
// token, and that is what ends the field loop in SplitLine.
std::string NextToken(const std::string& s, size_t& pos) {
  SkipSpace(s, pos);
  size_t start = pos;
  while (pos < s.size() && !std::isspace(static_cast<unsigned char>(s[pos])) && s[pos] != ';')
    ++pos;
  return s.substr(start, pos - start);
}

// The table's suffixes carry one leading character, which is skipped here because the mnemonic has
// already been split at its dots.
int TypeCode(const std::string& suffix) {
#define X(e, code, sfx, loop, walk, slot) \
  if (suffix == (sfx) + 1) return code;
  VM_TYPE_TABLE(X)
#undef X
  return -1;
}

// A type of -1 means the suffix was not written. The encoder turns it into 0, but NamesConstant
// needs to tell the two apart.
struct MnemonicInfo {
  uint8_t opcode = 0;
  int types[2] = {-1, -1};
  int extended = 0;  // sub-operation of 0xFF
};

// Splits the text at its dots into a base name and at most two types: "conv.d.v" gives the base
// "conv" with types d and v. An unknown base, an unknown suffix or a third type makes it false.
[[nodiscard]] bool ResolveMnemonic(const std::string& text, MnemonicInfo& info) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  std::string base = parts[0];
  size_t first = 1;
  // With two suffixes after push, a first one of i, l, g or b belongs to the name: "push.i.i" is
  // the base "push.i" with type i. "push.i" alone has only two parts and stays "push" with type i.
  if (base == "push" && parts.size() >= 3 && parts[1].size() == 1 &&
      std::strchr("ilgb", parts[1][0])) {
    base += "." + parts[1];
    first = 2;
  }
  // Extended sub-operations name the opcode 0xFF.
#define X(e, value, nm)                 \
  if (base == nm) {                     \
    info.opcode = VMOP_EXTENDED;        \
    info.extended = value;              \
    return parts.size() == 1;           \
  }
  // A match in this table returns at once, and the name must stand alone: with a type suffix it is
  // refused.
  VM_EXTENDED_TABLE(X)
#undef X
  bool found = false;
  // The suffix of a call selects its opcode as well as its type: "call.v" gives VMOP_CALLV, while
  // "call.i" and a bare "call" give VMOP_CALL.
  const bool typedCall = base == "call" && parts.size() > first;
#define X(e, byte, nm, slot, handler)                                             \
  if (!found && base == nm) {                                                     \
    if (base == "call")                                                           \
      info.opcode = typedCall && parts[first] == "v" ? VMOP_CALLV : VMOP_CALL;    \
    else                                                                          \
      info.opcode = byte;                                                         \
    found = true;                                                                 \
  }
  VM_OPCODE_TABLE(X)
#undef X
  if (!found) return false;
  for (size_t i = first, t = 0; i < parts.size(); ++i, ++t) {
    if (t >= 2) return false;
    int code = TypeCode(parts[i]);
    if (code < 0) return false;
    info.types[t] = code;
  }
  return true;
}

// Needs at least four bytes. A bytes column ensures that, since SplitLine accepts one only from
// eight hex digits up.
uint32_t Word(const std::vector<uint8_t>& bytes) {
  uint32_t w;
  std::memcpy(&w, bytes.data(), 4);
  return w;
}

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  uint8_t b[4];
  std::memcpy(b, &w, 4);
  out.insert(out.end(), b, b + 4);
}

// Splits one listing line into its fields; false on a syntax error.
[[nodiscard]] bool SplitLine(Parser& p, const std::string& raw, int number, std::vector<std::string>& labels,
               Line& line, bool& hasInstruction) {
  hasInstruction = false;
  std::string s = raw;
  size_t pos = 0;
  SkipSpace(s, pos);
  // Labels "NAME:" (possibly several, possibly before an instruction).
  for (;;) {
    size_t save = pos;
    std::string tok = NextToken(s, pos);
    // The colon must touch the name: "loop:" is a label, while the offset column writes its colon
    // apart, as in "10 :", and is left for the step below.
    if (tok.size() > 1 && tok.back() == ':' && IsIdent(tok.substr(0, tok.size() - 1))) {
      labels.push_back(tok.substr(0, tok.size() - 1));
      continue;
    }
    pos = save;
    break;
  }
  SkipSpace(s, pos);
  // A line with nothing after its labels succeeds without an instruction; its labels then mark the
  // next instruction's offset.
  if (pos >= s.size() || s[pos] == ';') return true;
  // Optional "[ADDRESS]" and "OFFSET :".
  if (s[pos] == '[') {
    size_t close = s.find(']', pos);
    if (close == std::string::npos) return p.Fail(number, "unclosed address");
    pos = close + 1;
  }
  {
    size_t save = pos;
    std::string tok = NextToken(s, pos);
    size_t save2 = pos;
    std::string colon = NextToken(s, pos);
    // A word such as "add" also consists of hex digits, so only a lone colon after it makes it an
    // offset; otherwise the position goes back. The printed offset is dropped, as offsets are
    // counted afresh.
    if (!(IsHex(tok) && colon == ":")) pos = save;
    (void)save2;
  }
  std::string tok = NextToken(s, pos);
  // Eight digits and an even count mark the bytes column, so a short mnemonic made of hex letters
  // is not mistaken for one. "9D000000" gives four bytes.
  if (IsHex(tok) && tok.size() >= 8 && tok.size() % 2 == 0) {
    for (size_t i = 0; i < tok.size(); i += 2)
      line.bytes.push_back(uint8_t(std::strtoul(tok.substr(i, 2).c_str(), nullptr, 16)));
    tok = NextToken(s, pos);
  }
  if (tok.empty()) return p.Fail(number, "missing mnemonic");
  // A mnemonic as long as its column runs straight into its operand
  // ("isstaticok-6"): the mnemonic is the leading run of letters and dots.
  size_t cut = 0;
  while (cut < tok.size() && (std::isalpha(static_cast<unsigned char>(tok[cut])) || tok[cut] == '.' || tok[cut] == '~'))
    ++cut;
  if (cut > 0 && cut < tok.size()) {
    // Hands the rest of the token back to the operand step: for "isstaticok-6" the cut is at 10 of
    // 12 characters, so the position moves back 2 and "-6" is read next.
    pos -= tok.size() - cut;
    tok.resize(cut);
  }
  line.mnemonic = tok;
  hasInstruction = true;
  SkipSpace(s, pos);
  if (pos < s.size() && s[pos] == '"') {
    if (!ReadQuoted(s, pos, line.operand)) return p.Fail(number, "unterminated string");
    line.operandIsString = true;
  } else if (pos < s.size() && s[pos] == '$') {
    // A variable name runs to the closing '$' (names such as
    // "<unknown variable>" hold blanks).
    size_t close = s.find('$', pos + 1);
    if (close == std::string::npos) return p.Fail(number, "unterminated variable name");
    // Both dollar signs stay in the operand, since NamesConstant and VariableOperand recognise a
    // variable name by them.
    line.operand = s.substr(pos, close + 1 - pos);
    pos = close + 1;
  } else if (pos < s.size() && s[pos] != ';') {
    size_t save = pos;
    std::string op = NextToken(s, pos);
    // A token with '=' is already the first field, not an operand: in "popz.v imm=3" the position
    // goes back so that the loop below reads it.
    if (op.find('=') != std::string::npos)
      pos = save;
    else
      line.operand = op;
  }
  for (;;) {
    std::string kv = NextToken(s, pos);
    if (kv.empty()) break;
    size_t eq = kv.find('=');
    if (eq == std::string::npos)
      return p.Fail(number, "unexpected text '" + kv + "' (after the operand come only imm=, mode=, types=, ref= and id=)");
    std::string key = kv.substr(0, eq);
    if (key != "imm" && key != "mode" && key != "types" && key != "ref" && key != "id")
      return p.Fail(number, "unknown field '" + key + "' (the fields are imm=, mode=, types=, ref= and id=)");
    long long v;
    const AsmNumber field = key == "imm"    ? AsmNumber::Immediate
                            : key == "mode" ? AsmNumber::Mode
                            : key == "types" ? AsmNumber::Types
                            : key == "ref"  ? AsmNumber::Ref
                                            : AsmNumber::Id;
    const Whole read = WholeIn(p, number, kv.substr(eq + 1), field, v);
    if (read == Whole::Refused) return false;
    if (read == Whole::NoNumber) {
      std::string message = key + "= takes a number, not '" + kv.substr(eq + 1) + "'";
      if (key == "imm")
        message += " (an instance code is -1 self, -2 other, -3 all, -5 global, -7 local, or an object's index:"
                   " objects count from 0 in the order the game defines them)";
      return p.Fail(number, message);
    }
    // A field written twice keeps its last value.
    line.extras[key] = v;
  }
  return true;
}

// A variable instruction written by name alone (no bytes; no fields but
// the instance code, none or self's, and a reference that takes the
// instance code from the immediate, with an array index or without) that
// names a constant of the runner: a read pushes the value, a store is
// refused, and so is a read with an index (*indexed), since the value is a
// number, with no elements.
bool NamesConstant(Parser& p, const Line& line, const MnemonicInfo& info, double* value, bool* indexed) {
  const std::string& t = line.operand;
  if (!line.bytes.empty() || t.size() < 3 || t.front() != '$' || t.back() != '$') return false;
  if (info.opcode == VMOP_PUSH) {
    if (info.types[0] != VMT_VARIABLE || info.types[1] >= 0) return false;
  } else if (info.opcode != VMOP_POP) {
    return false;
  }
  *indexed = false;
  // An immediate of -1 is self's instance code, and a ref of 0x14 is the encoder's default. Any
  // other field or value asks for a particular variable access, so the name is then not taken for
  // a constant.
  for (const auto& [key, v] : line.extras) {
    if (key == "imm" && v == -1) continue;
    if (key == "ref" && (v == 0x14 || v == 0x04)) {
      *indexed = v == 0x04;
      continue;
    }
    return false;
  }
  return p.ctx.Constant(t.substr(1, t.size() - 2), value);
}

// The byte length of a line's instruction (from its bytes, else its opcode).
[[nodiscard]] bool LineLength(Parser& p, Line& line) {
  if (!line.bytes.empty()) {
    line.length = int32_t(line.bytes.size());
    return true;
  }
  MnemonicInfo info;
  if (!ResolveMnemonic(line.mnemonic, info))
    return p.Fail(line.number, "unknown mnemonic '" + line.mnemonic + "'");
  double value;
  bool indexed = false;
  if (NamesConstant(p, line, info, &value, &indexed)) {
    const std::string name = line.operand.substr(1, line.operand.size() - 2);
    if (info.opcode == VMOP_POP)
      return p.Fail(line.number, "'" + name + "' is " + p.ctx.ConstantKind(name) + ": code reads it (push.v $" +
                                     name + "$) but cannot store into it");
    const std::string refusal = p.ctx.ConstantRefusal(name);
    if (!refusal.empty()) return p.Fail(line.number, refusal);
    if (indexed)
      return p.Fail(line.number, "'" + name + "' is " + p.ctx.ConstantKind(name) + ": code reads it (push.v $" +
                                     name + "$), a number, which has no elements to index");
    // Stored on the line so that the second pass encodes the value without asking the context
    // again. The length is 4 + 8 bytes for the push and 4 for the conversion.
    line.constant = true;
    line.value = value;
    line.length = 16;  // push.d VALUE, conv.d.v
    return true;
  }
  // Mirrors how EncodeFromText chooses the first type: a missing suffix counts as 0, an extended
  // operation as 15 (the low half of 0xFF), and types= overrides both.
  int t1 = info.types[0] < 0 ? 0 : info.types[0];
  if (info.opcode == VMOP_EXTENDED) t1 = 15;
  if (line.extras.count("types")) t1 = int(line.extras["types"] & 0xF);
  // Bit 0x40 of the opcode says that an operand follows the word. This has to agree with
  // VM_WordHasOperand, which decides the same question when encoding.
  const bool operand = (info.opcode & 0x40) != 0;
  line.length = 4 + (operand ? VM_OperandSize[t1] : 0);
  return true;
}

// An integer operand of a field, or "&label": the byte offset of the label
// in the block (a try handler's catch or finally target).
[[nodiscard]] Whole IntOrLabel(Parser& p, const Line& line, AsmNumber field, long long& v) {
  const std::string& operand = line.operand;
  if (operand.size() > 1 && operand[0] == '&') {
    auto it = p.labels.find(operand.substr(1));
    if (it == p.labels.end()) return Whole::NoNumber;
    v = it->second;
    return Whole::Read;
  }
  return WholeIn(p, line.number, operand, field, v);
}

[[nodiscard]] bool BranchTarget(Parser& p, const Line& line, int32_t& target) {
  auto it = p.labels.find(line.operand);
  if (it != p.labels.end()) {
    target = it->second;
    return true;
  }
  // (a printed target is the offset's 32 bits, "0x%08x": it may lie before
  // the block; the distance is checked as the branch's own)
  long long v;
  // The text may give the offset as unsigned 32 bits: 0xFFFFFFFC is read as 4294967292 and becomes
  // -4.
  if (ParseInt(line.operand, v) && v >= INT32_MIN && v <= int64_t(UINT32_MAX)) {
    target = int32_t(uint32_t(v));
    return true;
  }
  return p.Fail(line.number, "unknown branch target '" + line.operand + "'");
}

// Stores the distance from the branch's own offset, in words, in the low 23 bits. A branch at 8 to
// a label at 20 gets 12 / 4 = 3; one at 20 back to 8 gets -3, stored as 0x7FFFFD.
[[nodiscard]] bool SetBranch(Parser& p, const Line& line, uint32_t& w) {
  int32_t target;
  if (!BranchTarget(p, line, target)) return false;
  int32_t delta = target - line.offset;
  if (delta % 4 != 0) return p.Fail(line.number, "branch target not on a word");
  int32_t words = delta / 4;
  // The limits of a signed 23-bit field: -4194304 to 4194303 words.
  if (words < -(1 << 22) || words >= (1 << 22)) return p.Fail(line.number, "branch too far");
  w = (w & ~0x7FFFFFu) | (uint32_t(words) & 0x7FFFFFu);
  return true;
}

// Fills the low 27 bits of the reference with the variable's id and leaves its top five bits
// alone. An id= field wins over the name. With fromBytes, an operand that names nothing usable
// keeps the id already in the bytes; without it the line fails.
[[nodiscard]] bool VariableOperand(Parser& p, const Line& line, uint32_t w, uint32_t& ref, bool fromBytes) {
  const std::string& t = line.operand;
  const bool named = t.size() >= 2 && t.front() == '$' && t.back() == '$';
  std::string name = named ? t.substr(1, t.size() - 2) : std::string();
  if (line.extras.count("id")) {
    ref = (ref & 0xF8000000u) | (uint32_t(line.extras.at("id")) & 0x7FFFFFFu);
    return true;
  }
  // (a reference whose instance code comes from the stack names its
  // variable with the scope in the immediate, which the code does not use)
  if (!(ref & 0x20000000u) && (!named || name == "unknown")) {
    if (fromBytes) return true;  // the id is not in the text
    return p.Fail(line.number, "a variable reference without instance code needs a name or id=");
  }
  if (!named || name == "unknown") {
    if (fromBytes) return true;
    return p.Fail(line.number, "variable operand expected");
  }
  // With bit 0x40000000 set the immediate counts from 100000, so 5 stands for instance code
  // 100005.
  const int inst = VM_WordImmediate(w) + ((ref & 0x40000000u) ? 100000 : 0);
  if (fromBytes) {
    // When the id in the bytes already has this name it is kept, so an unedited line encodes to
    // the same bytes and the context is not asked.
    const char* current = Code_Variable_Name(p.codeName, inst, int(ref & 0x7FFFFFF));
    if (current && name == current) return true;
  }
  int id = p.ctx.VariableId(p.codeName, inst, name);
  if (id < 0) return p.Fail(line.number, "unknown variable '" + name + "'");
  // Set only when the id came from looking up the name, not when it was given by id= or kept from
  // the bytes.
  if (p.current) p.current->namedVariable = true;
  ref = (ref & 0xF8000000u) | (uint32_t(id) & 0x7FFFFFFu);
  return true;
}

// Starts from the bytes column and patches in only a branch target, a called function, a variable
// or a string. The mnemonic and the fields other than id= have no effect on such a line.
[[nodiscard]] bool EncodeFromBytes(Parser& p, const Line& line, std::vector<uint8_t>& out) {
  std::vector<uint8_t> b = line.bytes;
  uint32_t w = Word(b);
  const uint8_t op = VM_WordOpcode(w);
  if (VM_WordIsBranch(w) && !VM_WordHasOperand(w) && !line.operand.empty()) {
    if (!SetBranch(p, line, w)) return false;
    std::memcpy(b.data(), &w, 4);
  }
  // Each operand patched here is the four bytes after the instruction word, hence the minimum of
  // eight; a shorter instruction is copied as it stands.
  if (VM_WordHasOperand(w) && b.size() >= 8) {
    switch (VM_WordType1(w)) {
      case VMT_INT:
        if (op == VMOP_CALL && !line.operand.empty()) {
          long long v;
          if (!ParseInt(line.operand, v)) {
            int32_t id;
            std::memcpy(&id, b.data() + 4, 4);
            const char* current = nullptr;
            Code_Function_Get(id, &current, nullptr, nullptr);
            // The name is looked up only if it differs from that of the id in the bytes; an id
            // without a name always counts as different.
            if (!current || line.operand != current) {
              id = p.ctx.FunctionId(line.operand);
              if (id < 0) return p.Fail(line.number, "unknown function '" + line.operand + "'");
              if (p.current) p.current->namedFunction = true;
              std::memcpy(b.data() + 4, &id, 4);
            }
          }
        }
        break;
      case VMT_VARIABLE: {
        uint32_t ref;
        std::memcpy(&ref, b.data() + 4, 4);
        if (!VariableOperand(p, line, w, ref, true)) return false;
        std::memcpy(b.data() + 4, &ref, 4);
        break;
      }
      case VMT_STRING:
        if (line.operandIsString) {
          int32_t idx;
          std::memcpy(&idx, b.data() + 4, 4);
          const char* current = VM_Strings_Text(idx);
          // An index without text compares as the empty string, so an empty operand leaves it in
          // place.
          if (line.operand != (current ? current : "")) {
            idx = p.ctx.StringIndex(line.operand);
            std::memcpy(b.data() + 4, &idx, 4);
          }
        }
        break;
      // Numeric operands are taken from the bytes, and their text is not read.
      default:
        break;
    }
  }
  out.insert(out.end(), b.begin(), b.end());
  return true;
}

// An integer operand of a push that names a constant: its value, when it
// is an integer of `bits` bits. False with the line refused otherwise.
[[nodiscard]] bool NamedInteger(Parser& p, const Line& line, int bits, long long& v) {
  const std::string& name = line.operand;
  double value = 0;
  if (name.empty() || !p.ctx.Constant(name, &value))
    return p.Fail(line.number, "integer operand expected" +
                                   (name.empty() ? std::string() : ", not '" + name + "'" + p.ctx.ConstantMeant(name)));
  const std::string refusal = p.ctx.ConstantRefusal(name);
  if (!refusal.empty()) return p.Fail(line.number, refusal);
  // The signed range of the given width: for 16 bits, -32768 to 32767.
  const double lowest = -std::ldexp(1.0, bits - 1), highest = std::ldexp(1.0, bits - 1) - 1;
  // Written as a negated test so that nan, which fails every comparison, is refused too. A value
  // such as 1.5 falls at the comparison with its truncation.
  if (!(value >= lowest && value <= highest) || value != std::trunc(value)) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.17g", value);
    return p.Fail(line.number, "'" + name + "' is " + p.ctx.ConstantKind(name) + ", whose value " + shown + " is no " +
                                   std::to_string(bits) + "-bit integer: push.v $" + name + "$ reads it");
  }
  v = (long long)value;
  return true;
}

// Builds the instruction word first and then its operand, if it has one. Bytes are appended to out
// as they are made, so a failing operand can leave the word behind it.
[[nodiscard]] bool EncodeFromText(Parser& p, const Line& line, std::vector<uint8_t>& out) {
  if (line.constant) {
    // A constant becomes a double push followed by a conversion to a variable value, the same kind
    // of result as the variable read it was written as.
    PutWord(out, (uint32_t(VMOP_PUSH) << 24) | (uint32_t(VMT_DOUBLE) << 16));
    uint8_t b[8];
    std::memcpy(b, &line.value, 8);
    out.insert(out.end(), b, b + 8);
    PutWord(out, (uint32_t(VMOP_CONV) << 24) | (uint32_t(VMT_DOUBLE | VMT_VARIABLE << 4) << 16));
    return true;
  }
  MnemonicInfo info;
  if (!ResolveMnemonic(line.mnemonic, info)) return p.Fail(line.number, "unknown mnemonic '" + line.mnemonic + "'");
  const uint8_t op = info.opcode;
  uint32_t types;
  if (op == VMOP_EXTENDED) {
    // Extended operations share one opcode and one types byte; the immediate, set below from the
    // mnemonic, tells them apart.
    types = 0xFF;
  } else {
    int t1 = info.types[0] < 0 ? 0 : info.types[0];
    int t2 = info.types[1] < 0 ? 0 : info.types[1];
    // The first suffix goes into the low four bits and the second into the next four; a types=
    // field replaces the whole byte.
    types = uint32_t(t1 | (t2 << 4));
  }
  auto extra = [&](const char* k, long long def) {
    auto it = line.extras.find(k);
    return it == line.extras.end() ? def : it->second;
  };
  types = uint32_t(extra("types", types)) & 0xFF;
  // A call's argument count is not in its listing text; taken as 0 when
  // left out, the pushed arguments would stay on the stack unseen.
  if ((op == VMOP_CALL || op == VMOP_CALLV) && !line.extras.count("imm"))
    return p.Fail(line.number, "a call needs its argument count: imm=N, N the number of arguments it takes from the stack");
  long long imm = extra("imm", op == VMOP_EXTENDED ? info.extended : 0);
  const unsigned t1 = types & 0xF;
  long long v = 0;
  // "push.i" and the ".e" forms print their immediate as the operand.
  if (op == VMOP_PUSHI || (t1 == VMT_EXCHANGE && op != VMOP_EXTENDED && !line.operand.empty() &&
                           !line.extras.count("imm"))) {
    const Whole read =
        IntOrLabel(p, line, op == VMOP_PUSHI ? AsmNumber::PushImmediate : AsmNumber::ExchangeImmediate, v);
    if (read == Whole::Refused) return false;
    if (read == Whole::NoNumber) {
      // Only the short integer push may name a constant; an exchange form takes just a number or a
      // label.
      if (op != VMOP_PUSHI) return p.Fail(line.number, "integer operand expected");
      if (!NamedInteger(p, line, 16, v)) return false;
    }
    imm = v;
  }
  // (a label's offset given as the immediate)
  if (imm < -32768 || imm > 65535) return OutOfRange(p, line.number, std::to_string(imm), AsmNumber::Immediate);
  // Layout of the word: opcode in bits 24-31, types in 16-23, mode in 8-11 and immediate in 0-15.
  // Mode and immediate share bits 8-11, and the two are combined with OR.
  uint32_t w = (uint32_t(op) << 24) | (types << 16) |
               ((uint32_t(extra("mode", 0)) & 0xF) << 8) | (uint32_t(imm) & 0xFFFF);
  // A branch without an operand is left as its fields spell it only when types= is given;
  // otherwise the empty target fails. The extended opcode is kept out, because its low bits hold
  // the sub-operation.
  if (VM_WordIsBranch(w) && op != VMOP_EXTENDED && !(line.operand.empty() && line.extras.count("types"))) {
    if (!SetBranch(p, line, w)) return false;
  }
  PutWord(out, w);
  if (!VM_WordHasOperand(w)) return true;
  switch (t1) {
    case VMT_DOUBLE: {
      double d;
      if (!RealIn(p, line, AsmNumber::Double, d)) return false;
      uint8_t b[8];
      std::memcpy(b, &d, 8);
      out.insert(out.end(), b, b + 8);
      break;
    }
    case VMT_FLOAT: {
      double d;
      if (!RealIn(p, line, AsmNumber::Float, d)) return false;
      const float f = float(d);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutWord(out, bits);
      break;
    }
    case VMT_INT: {
      int32_t i;
      // Numbers and labels are tried before names, so "call.i 12 imm=0" calls function id 12. A
      // name is then a function for a call and a constant for a push.
      const Whole read = IntOrLabel(p, line, AsmNumber::Int32, v);
      if (read == Whole::Refused) return false;
      if (read == Whole::Read) {
        i = int32_t(v);
      } else if (op == VMOP_CALL) {
        i = p.ctx.FunctionId(line.operand);
        if (i < 0) return p.Fail(line.number, "unknown function '" + line.operand + "'");
        if (p.current) p.current->namedFunction = true;
      } else if (op == VMOP_PUSH) {
        if (!NamedInteger(p, line, 32, v)) return false;
        i = int32_t(v);
      } else {
        return p.Fail(line.number, "integer operand expected");
      }
      PutWord(out, uint32_t(i));
      break;
    }
    case VMT_LONG: {
      const Whole read = WholeIn(p, line.number, line.operand, AsmNumber::Int64, v);
      if (read == Whole::Refused) return false;
      if (read == Whole::NoNumber) return p.Fail(line.number, "integer operand expected");
      uint8_t b[8];
      std::memcpy(b, &v, 8);
      out.insert(out.end(), b, b + 8);
      break;
    }
    case VMT_BOOL: {
      int32_t b;
      if (line.operand == "true")
        b = 1;
      else if (line.operand == "false")
        b = 0;
      else if (const Whole read = WholeIn(p, line.number, line.operand, AsmNumber::Bool, v); read == Whole::Read)
        b = int32_t(v);
      else
        return read == Whole::Refused ? false : p.Fail(line.number, "true or false expected");
      PutWord(out, uint32_t(b));
      break;
    }
    case VMT_VARIABLE: {
      // The default 0x14 becomes 0xA0000000 after the shift. That includes bit 0x20000000, by
      // which VariableOperand takes the instance code from the immediate.
      uint32_t ref = (uint32_t(extra("ref", 0x14)) & 0x1F) << 27;
      if (!VariableOperand(p, line, w, ref, false)) return false;
      PutWord(out, ref);
      break;
    }
    case VMT_STRING: {
      if (!line.operandIsString) return p.Fail(line.number, "string operand expected");
      // The operand is the string's index in the VM's table, so the code is valid only together
      // with that table.
      PutWord(out, uint32_t(p.ctx.StringIndex(line.operand)));
      break;
    }
    case VMT_DEBUGSTRING:
      if (const Whole read = WholeIn(p, line.number, line.operand, AsmNumber::DebugString, v); read != Whole::Read)
        return read == Whole::Refused ? false : p.Fail(line.number, "debug string index expected");
      PutWord(out, uint32_t(v));
      break;
    default:
      break;
  }
  return true;
}
}  // namespace

// Hands out the static table itself, which the caller must not free.
const AsmNumberRange* Asm_Numbers(size_t* count) {
  *count = sizeof kNumbers / sizeof kNumbers[0];
  return kNumbers;
}

// For the mode field this gives "(0 to 15)".
std::string Asm_NumberRange(AsmNumber number) {
  const AsmNumberRange& r = kNumbers[size_t(number)];
  char text[96];
  if (r.real)
    std::snprintf(text, sizeof text, "(%.9g to %.9g)", r.lowReal, r.highReal);
  else
    std::snprintf(text, sizeof text, "(%lld to %lld)", r.low, r.high);
  return text;
}

// Meant for the real fields: nearestReal is 0 in the entries of the whole numbers.
std::string Asm_NumberUnderflow(AsmNumber number) {
  const AsmNumberRange& r = kNumbers[size_t(number)];
  char text[160];
  std::snprintf(text, sizeof text, "is out of range: %s holds no number between 0 and %.9g each way (it would be 0)",
                r.written, r.nearestReal);
  return text;
}

// On failure the code vector holds whatever was encoded before the failing line, so callers must
// go by the result. The instructions list, when given, gets one entry per instruction and is
// cleared only once the first pass has succeeded.
bool Asm_Assemble(const std::string& listing, const char* codeName, AsmContext& context,
                  std::vector<uint8_t>& code, AsmError* error, std::vector<AsmInstruction>* instructions) {
  Parser p{context, codeName, error, {}, {}};
  code.clear();
  int32_t offset = 0;
  int number = 0;
  size_t start = 0;
  // The end is passed by setting start to size + 1, so an empty listing, or the text after a final
  // newline, counts as one more empty line, which adds nothing.
  while (start <= listing.size()) {
    size_t nl = listing.find('\n', start);
    std::string raw = listing.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? listing.size() + 1 : nl + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::vector<std::string> labels;
    Line line;
    line.number = number;
    bool has;
    if (!SplitLine(p, raw, number, labels, line, has)) return false;
    for (auto& l : labels) {
      if (p.labels.count(l)) return p.Fail(number, "label '" + l + "' defined twice");
      // A label takes the offset of the next instruction; at the end of the listing that is the
      // offset just past the code.
      p.labels[l] = offset;
    }
    if (!has) continue;
    if (!LineLength(p, line)) return false;
    line.offset = offset;
    offset += line.length;
    p.lines.push_back(std::move(line));
  }
  if (instructions) instructions->clear();
  for (const Line& line : p.lines) {
    AsmInstruction made;
    made.offset = line.offset;
    made.line = line.number;
    // Points at this iteration's record, so it is set anew for each line, and to null when the
    // caller wants no records.
    p.current = instructions ? &made : nullptr;
    if (!line.bytes.empty() ? !EncodeFromBytes(p, line, code) : !EncodeFromText(p, line, code))
      return false;
    if (instructions) instructions->push_back(made);
  }
  return true;
}

// Answers null on failure with the reason in error; otherwise the caller gets a new buffer. For an
// empty listing the size is 0 and no memory is allocated for the bytes.
VMBuffer* Asm_AssembleBuffer(const std::string& listing, const char* codeName,
                             AsmContext& context, AsmError* error) {
  std::vector<uint8_t> code;
  if (!Asm_Assemble(listing, codeName, context, code, error)) return nullptr;
  VMBuffer* b = new VMBuffer();
  b->m_size = int32_t(code.size());
  if (!code.empty()) {
    b->m_pBuffer = static_cast<uint8_t*>(KX_ALLOC(code.size()));
    std::memcpy(b->m_pBuffer, code.data(), code.size());
  }
  return b;
}

std::string Asm_Disassemble(const char* codeName, const uint8_t* code, int32_t size) {
  std::string out;
  // Each call appends its text to out and returns how far to move on. One to three bytes left over
  // at the end are too short for an instruction word and are not printed.
  for (int32_t o = 0; o + 4 <= size;) o += VM_DisassembleInstruction(codeName, code, size, o, out);
  return out;
}

// Accepts a null buffer, giving an entry of length 0. The locals and argument counts are stored as
// passed, not worked out from the code, so they must suit the listing.
CCode* Asm_MakeCode(const char* name, VMBuffer* buffer, int localsCount, int argumentCount, int codeFlags) {
  CCode* c = new CCode(-1, false);
  c->m_pName = name;
  c->m_pVM = buffer;
  c->m_codeLength = buffer ? uint32_t(buffer->m_size) : 0;
  c->m_localsCount = localsCount;
  c->m_argumentCount = argumentCount;
  c->m_codeFlags = codeFlags;
  return c;
}
