// The code chunks: CODE (bytecode per code entry, converted in place from the
// older opcode numbering), FUNC and VARI (names with chains of the places in
// the bytecode that use them; linking writes the run-time id into each
// place), GLOB and QVEN (lists of code indices kept by the main pass).
#pragma once
#include <cstdint>
#include <vector>

#include "vm/code_entry.h"

// One CODE entry with its offsets resolved to addresses inside the image.
// How FUNC and VARI names become ids; the registries of the interpreter and
// the variable tables by default.
struct CodeLinkNames {
  bool (*findFunction)(const char* name, int32_t* id);
  int32_t (*registerVariable)(const char* name, int32_t instanceType, int32_t id);
  int32_t (*globalFindOrAdd)(const char* name);
  void (*variableInit)(int32_t globals, int32_t instances, int32_t locals);
  void (*loadLocalNames)(const uint8_t* block, uint32_t length);
};

struct CodeChunksState {
  std::vector<CodeEntryData> entries;  // by code index, from CODE
  int32_t globalCount = 0;             // VARI counts: size the global object,
  int32_t instanceCount = 0;           // new plain objects and a run's locals
  int32_t localCount = 0;
  CodeLinkNames names;
};
extern CodeChunksState g_Variables;

CodeLinkNames Code_DefaultLinkNames();
// Reads the FUNC chunk's locals section over the loaded game data image (a
// damaged section is reported); the default loadLocalNames.
void Code_LoadLocalNames(const uint8_t* block, uint32_t length);

void Code_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void FUNC_Load(const uint8_t* body, uint32_t length, uint8_t* base);
[[nodiscard]] bool VARI_Load(const uint8_t* body, uint32_t length, uint8_t* base);

// Checks every code entry before any may run (vm/code_verifier), once the
// main pass has written the function and variable links and read the
// scripts, extensions and strings they name (LoadGameData). False, with one message naming the entry and
// the offset, for the first entry refused.
[[nodiscard]] bool Code_VerifyEntries();

// Code entry `index` of the CODE chunk, null outside [0, count).
const CodeEntryData* Code_GetData(int32_t index);
// Hands the CODE records and their debug texts to the interpreter (listed in
// the shell's start-up hook list).
void CodeChunks_InstallHooks();
int32_t Code_GetCount();
void Code_FreeTables();

// Converts one block of old-numbering bytecode in place.
void Code_ConvertOldBytecode(uint8_t* bytecode, uint32_t length);
// Length in bytes of the instruction whose first word is `word`.
uint32_t Code_InstructionLength(uint32_t word);
