#include "game/code_chunks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "base/console.h"
#include "game/debug_data.h"
#include "game/game_chunks.h"
#include "base/game_header.h"
#include "value/code_variable.h"
#include "vm/code_function.h"
#include "vm/code_entry.h"
#include "vm/code_refusal.h"
#include "vm/code_verifier.h"
#include "vm/vm_buffer.h"
#include "vm/vm_disassemble.h"

CodeLinkNames Code_DefaultLinkNames() {
  return {Code_Function_Find, Code_Variable_Register, Code_Variable_Global_FindOrAdd, Code_Variable_Init,
          Code_LoadLocalNames};
}

CodeChunksState g_Variables{{}, 0, 0, 0, Code_DefaultLinkNames()};

const CodeEntryData* Code_GetData(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_Variables.entries.size()) return nullptr;
  return &g_Variables.entries[static_cast<size_t>(index)];
}

int32_t Code_GetCount() { return static_cast<int32_t>(g_Variables.entries.size()); }

void Code_FreeTables() {
  g_Variables.entries.clear();
  g_Variables.entries.shrink_to_fit();
}

uint32_t Code_InstructionLength(uint32_t word) {
  if (!(word & 0x40000000u)) return 4;
  switch ((word >> 16) & 0xF) {
    case 0:
    case 3:
      return 12;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
      return 8;
    default:
      return 4;  // types without an operand
  }
}

// Old opcode numbers (bits 24-28) to the handler slots of today's numbering.
static uint32_t NewSlot(uint32_t old) {
  if (old == 0 || old == 31) return old;
  if (old <= 16) return old + 4;
  if (old <= 22) return 21;
  return old - 1;
}

void Code_ConvertOldBytecode(uint8_t* bytecode, uint32_t length) {
  uint32_t pos = 0;
  while (pos < length) {
    if (length - pos < 4) GameData_Damaged("the bytecode ends inside an instruction at byte %u", pos);
    uint32_t word = GameData_U32(bytecode + pos);
    uint32_t old = (word >> 24) & 0x1F;
    uint32_t slot = NewSlot(old);
    uint32_t converted = (word & ~0x1F000000u) | slot << 24;
    if (slot == 21) converted = (converted & ~0x0000FF00u) | (((word >> 24) - 16) & 0xFF) << 8;
    GameData_PutU32(bytecode + pos, converted);
    pos += Code_InstructionLength(word);
  }
}

void Code_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataList table = GameData_ChunkList(body, length, "code table");
  const bool newer = g_GameHeader.newerBytecode;
  std::vector<CodeEntryData>& entries = g_Variables.entries;
  entries.assign(static_cast<size_t>(table.count), CodeEntryData{});
  for (int32_t i = 0; i < table.count; ++i) {
    uint32_t offset = table.Word(i);
    if (offset == 0) GameData_Damaged("code entry %d has no record", i);
    uint8_t* entry = GameData_At(offset, newer ? 20 : 8, "code entry");
    CodeEntryData& d = entries[static_cast<size_t>(i)];
    d.name = GameData_Text(GameData_U32(entry), "code name");
    d.length = GameData_U32(entry + 4);
    if (newer) {
      d.locals = GameData_U16(entry + 8);
      d.argsWord = GameData_U16(entry + 10);
      int64_t start = static_cast<int64_t>(offset) + 12 + GameData_I32(entry + 12);
      if (start < 0 || start > UINT32_MAX) GameData_Damaged("the bytecode of code entry %d lies outside the file", i);
      d.bytecode = GameData_At(static_cast<uint32_t>(start), d.length, "bytecode");
      d.startOffset = GameData_U32(entry + 16);
      if (d.startOffset > d.length) GameData_Damaged("code entry %d starts past the end of its bytecode", i);
      // An entry that shares another entry's block needs nothing more here.
    } else {
      d.bytecode = GameData_At(offset + 8u, d.length, "bytecode");
      Code_ConvertOldBytecode(d.bytecode, d.length);
    }
  }
}

// Where the instruction at a file offset lies: " in code entry NAME", with
// " at line N" when the debug-information file gives the entry's lines;
// empty when no code entry holds it.
static std::string CodePlace(int64_t at) {
  const std::vector<CodeEntryData>& entries = g_Variables.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CodeEntryData& d = entries[i];
    if (!d.bytecode || d.length == 0) continue;
    const int64_t start = d.bytecode - g_GameData.image;
    if (at < start || at >= start + int64_t(d.length)) continue;
    std::string place = std::string(" in code entry ") + (d.name ? d.name : "<unnamed>");
    // The entry's line table: a count of words, then (offset, text position) pairs.
    const uint8_t* record = DebugData_GetCodeSource(int32_t(i));
    const char* text = DebugData_GetCodeText(int32_t(i));
    if (!record || !text) return place;
    const uint32_t pairs = GameData_U32(record) / 2;
    // An entry holds from its offset on and is looked up with a pc that has
    // moved into or past its instruction (tables may start each entry a
    // byte into it): the word after the instruction's first finds it.
    const int64_t pc = at - start + 4;
    VMLineEntry found{-1, -1};
    for (uint32_t k = 0; k < pairs; ++k) {
      const VMLineEntry e{GameData_I32(record + 4 + 8 * size_t(k)), GameData_I32(record + 8 + 8 * size_t(k))};
      if (e.codeOffset > pc) break;
      found = e;
    }
    const int line = found.codeOffset < 0 ? -1 : VM_GetLineNumber(&found, text, nullptr);
    if (line > 0) place += " at line " + std::to_string(line);
    return place;
  }
  return std::string();
}

// Reports a name that no registry knows by the loader's failure rule, with
// the code that names it first (the instruction at file offset `at`, -1
// when none does). In a game started by another game the rule ends that
// game, and its loading stops here: code with unresolved calls must never
// run.
[[noreturn]] static void UnresolvedName(const char* kind, const char* name, int64_t at) {
  const std::string place = at < 0 ? std::string() : CodePlace(at);
  ErrorConsole->Output("Error on load\nUnable to find %s %s\n%s%s", kind, name ? name : "",
                       place.empty() ? "" : place.c_str() + 1, place.empty() ? "" : "\n");
  GameData_FailureRule();
  throw GameDataEnded();
}

// The code blocks' bytes, as sorted file ranges: every place of a FUNC or
// VARI chain must lie inside one of them, so that linking writes ids into
// code and nowhere else in the image.
static std::vector<std::pair<uint32_t, uint32_t>> CodeBlockRanges() {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const CodeEntryData& d : g_Variables.entries) {
    if (!d.bytecode || d.length == 0) continue;
    const uint32_t start = static_cast<uint32_t>(d.bytecode - g_GameData.image);
    ranges.emplace_back(start, start + d.length);
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// Whether [at, at + size) lies inside one code block.
static bool InCode(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, int64_t at, uint32_t size) {
  if (at < 0 || at + size > UINT32_MAX) return false;
  auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(static_cast<uint32_t>(at), UINT32_MAX));
  if (after == ranges.begin()) return false;
  const auto& block = *(after - 1);
  return static_cast<uint64_t>(at) + size <= block.second;
}

// Linking budget: every place of every chain is a distinct instruction, so a
// chunk that claims more places than the image has words is damaged (and
// would otherwise loop for a very long time over the same place).
struct ChainBudget {
  uint64_t left;
  void Take(int32_t occurrences) {
    if (occurrences <= 0) return;
    if (static_cast<uint64_t>(occurrences) > left)
      GameData_Damaged("a chain claims %d places, more than the file holds", occurrences);
    left -= static_cast<uint64_t>(occurrences);
  }
};

static ChainBudget NewBudget() { return {g_GameData.length / 4}; }

void FUNC_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  const bool newer = g_GameHeader.newerBytecode;
  const uint8_t* records = body;
  uint32_t count;
  if (newer) {
    count = GameData_BodyWord(body, length, 0, "functions");
    if (count > (length - 4) / 12) GameData_Damaged("%u function records do not fit in the chunk", count);
    records = body + 4;
  } else {
    count = length / 12;
  }
  ChainBudget budget = NewBudget();
  const auto code = CodeBlockRanges();
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* record = records + 12 * static_cast<size_t>(r);
    const char* name = GameData_Text(GameData_U32(record), "function name");
    int32_t occurrences = GameData_I32(record + 4);
    int64_t place = GameData_U32(record + 8);
    int32_t id = -1;
    // (new layout: the place is the call's operand; old: the call itself)
    if (!name || !g_Variables.names.findFunction(name, &id))
      UnresolvedName("function", name, occurrences > 0 ? (newer ? place - 4 : place) : -1);
    budget.Take(occurrences);
    for (int32_t k = 0; k < occurrences; ++k) {
      // New layout: the place is the call's operand; old: the call itself.
      int64_t at = newer ? place : place + 4;
      if (!InCode(code, newer ? at : place, newer ? 4 : 8))
        GameData_Damaged("function %s: a call at offset %lld lies outside the code", name,
                         static_cast<long long>(place));
      uint8_t* word = GameData_At(static_cast<uint32_t>(at), 4, "function call");
      int32_t distance = GameData_I32(word);
      GameData_PutU32(word, static_cast<uint32_t>(id));
      place += distance;
    }
  }
  if (newer) {
    const uint8_t* block = records + 12 * static_cast<size_t>(count);
    g_Variables.names.loadLocalNames(block, static_cast<uint32_t>(body + length - block));
  }
}

// Writes `id` into the operand of every instruction of a variable's chain.
// Distances are `bits` wide, sign-extended.
static void LinkVariable(const std::vector<std::pair<uint32_t, uint32_t>>& code, const char* name, int32_t id,
                         int32_t occurrences, uint32_t first, int bits) {
  int64_t place = first;
  const uint32_t mask = (1u << bits) - 1;
  for (int32_t k = 0; k < occurrences; ++k) {
    if (!InCode(code, place, 8))
      GameData_Damaged("variable %s: a reference at offset %lld lies outside the code", name,
                       static_cast<long long>(place));
    uint8_t* operand = GameData_At(static_cast<uint32_t>(place + 4), 4, "variable reference");
    uint32_t word = GameData_U32(operand);
    int32_t distance = static_cast<int32_t>((word & mask) << (32 - bits)) >> (32 - bits);
    GameData_PutU32(operand, (word & 0xF8000000u) | (static_cast<uint32_t>(id) & 0x07FFFFFFu));
    place += distance;
  }
}

bool VARI_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  CodeChunksState& v = g_Variables;
  Code_Variable_SetLegacy(!g_GameHeader.newerBytecode);
  if (length < 32) {
    v.names.variableInit(0, 0, 0);
    v.globalCount = v.instanceCount = v.localCount = 0;
    return false;
  }
  v.globalCount = v.instanceCount = v.localCount = 0;
  ChainBudget budget = NewBudget();
  const auto code = CodeBlockRanges();
  if (!g_GameHeader.newerBytecode) {
    // The old layout gives no counts and names every variable in one list.
    // Its script variables are sized and named from that list: the counts
    // cover every place in it (counts of 0 would leave the global object
    // without cells, dropping every global store), and each name is also
    // entered at its place in the name tables that lookups by name use.
    std::vector<std::pair<const char*, int32_t>> named;
    int32_t places = 0;
    for (uint32_t r = 0; r < length / 12; ++r) {
      const uint8_t* record = body + 12 * static_cast<size_t>(r);
      const char* name = GameData_Text(GameData_U32(record), "variable name");
      int32_t id = name ? v.names.globalFindOrAdd(name) : -1;
      int32_t occurrences = GameData_I32(record + 4);
      if (id < 0) UnresolvedName("variable", name, occurrences > 0 ? int64_t(GameData_U32(record + 8)) : -1);
      budget.Take(occurrences);
      LinkVariable(code, name, id, occurrences, GameData_U32(record + 8), 29);
      if (name && id >= VARIABLE_ID_SCRIPT) {
        named.emplace_back(name, id - VARIABLE_ID_SCRIPT);
        places = std::max(places, id - VARIABLE_ID_SCRIPT + 1);
      }
    }
    // (as the new layout takes an instance count of 0 as 2)
    v.globalCount = v.instanceCount = places > 0 ? places : 2;
    v.names.variableInit(v.globalCount, v.instanceCount, 0);
    // (a name listed twice has one place)
    auto byPlace = [](const auto& x, const auto& y) { return x.second < y.second; };
    auto samePlace = [](const auto& x, const auto& y) { return x.second == y.second; };
    std::sort(named.begin(), named.end(), byPlace);
    named.erase(std::unique(named.begin(), named.end(), samePlace), named.end());
    // (the id each name gets is its place, given: the answer repeats it)
    for (const auto& [name, index] : named) (void)v.names.registerVariable(name, -1, index);
    return true;
  }

  v.globalCount = GameData_I32(body);
  v.instanceCount = GameData_I32(body + 4);
  if (v.instanceCount == 0) v.instanceCount = 2;
  v.localCount = GameData_I32(body + 8);
  // The counts size the variable tables, the global object and every new
  // object; each counted variable has a name in the file, so no count can
  // exceed half the file's bytes.
  const int64_t most = static_cast<int64_t>(g_GameData.length / 2);
  if (v.globalCount < 0 || v.instanceCount < 0 || v.localCount < 0 || v.globalCount > most ||
      v.instanceCount > most || v.localCount > most)
    GameData_Damaged("variable counts %d, %d, %d do not fit a file of %zu bytes", v.globalCount, v.instanceCount,
                     v.localCount, g_GameData.length);
  v.names.variableInit(v.globalCount, v.instanceCount, v.localCount);
  ReleaseConsole->Output("got %d global variables\n", v.globalCount);
  ReleaseConsole->Output("got %d instance variables\n", v.instanceCount);
  ReleaseConsole->Output("got %d local variables\n", v.localCount);
  const bool som = g_GameHeader.scriptObjectModel;
  if (som) (void)v.names.registerVariable("arguments", -1, 10000000);  // (its id is given: the answer repeats it)

  for (uint32_t pos = 12; length - pos >= 20; pos += 20) {
    const uint8_t* record = body + pos;
    uint32_t nameOffset = GameData_U32(record);
    if (nameOffset == 0) break;
    const char* name = GameData_Text(nameOffset, "variable name");
    int32_t instanceType = GameData_I32(record + 4);
    int32_t id = GameData_I32(record + 8);
    // The id places the name in the variable tables: bounded like the counts.
    if (id > most) GameData_Damaged("variable %s has the id %d, too large for a file of %zu bytes", name, id, g_GameData.length);
    if (id == -6) {
      if (som && std::strcmp(name, "arguments") == 0) {
        instanceType = -1;
        id = 10000000;
      } else {
        instanceType = -6;
      }
    }
    int32_t resolved = v.names.registerVariable(name, instanceType, id);
    int32_t occurrences = GameData_I32(record + 12);
    if (resolved < 0) UnresolvedName("variable", name, occurrences > 0 ? int64_t(GameData_U32(record + 16)) : -1);
    budget.Take(occurrences);
    LinkVariable(code, name, resolved, occurrences, GameData_U32(record + 16), 28);
  }
  return true;
}

// Entries that share a block (a script file's functions, each an offset
// into the file's code) are checked together, so that the block is walked
// once and not once for each of its functions.
bool Code_VerifyEntries() {
  std::vector<CodeEntryData>& entries = g_Variables.entries;
  std::vector<size_t> order;
  order.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].bytecode && entries[i].length != 0) order.push_back(i);  // (the others run nothing)
  // by block, each block's entries in their own order
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const CodeEntryData &x = entries[a], &y = entries[b];
    return x.bytecode != y.bytecode ? std::less<const uint8_t*>()(x.bytecode, y.bytecode) : x.length < y.length;
  });
  std::vector<int32_t> starts;
  for (size_t first = 0; first < order.size();) {
    const CodeEntryData& block = entries[order[first]];
    size_t last = first;
    starts.clear();
    while (last < order.size() && entries[order[last]].bytecode == block.bytecode &&
           entries[order[last]].length == block.length)
      starts.push_back(static_cast<int32_t>(entries[order[last++]].startOffset));
    std::string why;
    size_t refused = 0;
    std::shared_ptr<const VMCodeFacts> facts;
    if (!CodeVerifier_CheckEntries(block.bytecode, static_cast<int32_t>(block.length), starts.data(), starts.size(),
                                   &refused, &why, &facts)) {
      // Code that breaks the check's rules is no damage of the file: it
      // is what was compiled (or written) that is wrong, and the report
      // names the rule and the instruction.
      const CodeEntryData& d = entries[order[first + refused]];
      const CodeRefusal refusal = CodeRefusal_Read(why);
      const std::string instruction =
          CodeRefusal_Instruction(d.name, block.bytecode, static_cast<int32_t>(block.length), refusal.offset);
      ErrorConsole->Output("The game's code is not valid: code entry %s is refused: %s%s%s%s\n",
                           d.name ? d.name : "<unnamed>", why.c_str(), instruction.empty() ? "" : " (",
                           instruction.c_str(), instruction.empty() ? "" : ")");
      return false;
    }
    for (size_t i = first; i < last; ++i) entries[order[i]].facts = facts;
    first = last;
  }
  // The entries made while the game file was read run their blocks as they
  // were checked.
  for (CCode* c = g_Code.list.head; c; c = c->m_pNext)
    if (c->m_pVM && size_t(c->m_index) < entries.size() && entries[size_t(c->m_index)].bytecode == c->m_pVM->m_pBuffer)
      c->m_pVM->m_facts = entries[size_t(c->m_index)].facts;
  return true;
}

void Code_LoadLocalNames(const uint8_t* block, uint32_t length) {
  if (!Code_Variable_LoadLocals(block, length, g_GameData.image, g_GameData.length))
    ErrorConsole->Output("The game file's local variable names are damaged; they are left out\n");
}

void CodeChunks_InstallHooks() {
  CodeSources sources;
  sources.hasCode = [] { return g_GameData.hasCode; };
  sources.count = Code_GetCount;
  sources.entry = Code_GetData;
  sources.sourceText = DebugData_GetCodeText;
  sources.lineRecord = DebugData_GetCodeSource;
  Code_InstallSources(sources);
}
