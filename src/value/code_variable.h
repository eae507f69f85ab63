// Variable names and ids. Script variables of every object share one id
// space from 100000 (the same name has the same id everywhere); ids below
// 10000 are built-in variables; 1000000 + n names the game file's other
// variable entries.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int VARIABLE_ID_SCRIPT = 100000;
constexpr int VARIABLE_ID_OTHER = 1000000;
constexpr int VARIABLE_ID_ARGUMENTS = 10100000;

// Empties the name tables and sizes them for the VARI header's counts.
void Code_Variable_Init(int32_t globalCount, int32_t instanceCount, int32_t localCount);
// Frees every name table.
void Code_Variable_Shutdown();
// Registers one VARI entry (name, instance type, index); returns its id.
int32_t Code_Variable_Register(const char* name, int32_t instanceType, int32_t index);
// The id of a name, giving it the next free id when it has none.
int Code_Variable_IdOf(const char* name);
// The id of a name, or -1.
int Code_Variable_Find(const char* name);
// Changes whenever a name's answer from Code_Variable_Find may change (the
// tables emptied, a name entered or given another id): an answer remembered
// with the generation it was found in holds while the generation is unchanged.
// The interpreter asks on every member access, so the counter is read inline.
struct CodeVariableGeneration {
  uint32_t value = 1;
};
extern CodeVariableGeneration g_CodeVariableGeneration;
inline uint32_t Code_Variable_Generation() { return g_CodeVariableGeneration.value; }
// A fixed name's id (or -1) kept between look-ups; zero-initialised it holds
// nothing.
struct CodeVariableMemo {
  int32_t id;
  uint32_t generation;  // Code_Variable_Generation() when found; 0: none
};
// The id of a name through its memo (found again only when the generation
// has changed), or -1.
inline int Code_Variable_FindMemo(const char* name, CodeVariableMemo& memo) {
  const uint32_t generation = Code_Variable_Generation();
  if (__builtin_expect(memo.generation == generation, 1)) return memo.id;
  const int id = Code_Variable_Find(name);
  memo = {id, generation};
  return id;
}
// The slots of the script-variable name table (id = slot + 100000) and the
// name in one, null for an empty slot (the debugger's name list).
int32_t Code_Variable_NameSlots();
const char* Code_Variable_SlotName(int32_t slot);
// The id of a local of a code entry by its name (the inverse of the local
// names Code_Variable_Name gives), or -1.
int Code_Variable_FindLocal(const char* functionName, const char* name);
// The name of an id for messages, or "<unknown variable>".
const char* Code_Variable_Name(const char* functionName, int instanceType, int id);
// Names of games built before bytecode version 15.
int32_t Code_Variable_Global_FindOrAdd(const char* name);
int Code_Variable_FindGlobal(const char* name);
const char* Code_Variable_Legacy_Name(int id);
// Reads the FUNC chunk's locals section (offsets count from the image start);
// false when the section is damaged.
[[nodiscard]] bool Code_Variable_LoadLocals(const uint8_t* section, size_t sectionSize, const uint8_t* image, size_t imageSize);
// The names of a script function's locals are kept under its script's name
// too ("qvl_Script_" + name) when the script exists; the world installs the
// test at start-up (null: none, and those names are not looked for).
void Code_Variable_InstallScriptTest(bool (*scriptExists)(const char* name));

// The game's counts from the VARI header.
int Code_Variable_InstanceCount();
int Code_Variable_GlobalCount();
int Code_Variable_LocalCount();
// Whether the game predates bytecode version 15 (names from the legacy list).
void Code_Variable_SetLegacy(bool legacy);
