// Scripts: named, callable pieces of compiled code, kept in a table by
// script index. The VM calls a script through the id index + 100000;
// Script_Perform is the native entry that runs one. The loader fills the
// table from the game file (game/script_chunk); tests and tools add scripts
// made in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class ArgBlock;
class CCode;
class CInstance;
class KXObjectBase;
struct RValue;

class CScript {
 public:
  explicit CScript(const char* name);
  virtual ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  CCode* GetCode() const { return m_pCode; }
  // The source text of a game without code; empty otherwise.
  const char* GetSourceText() const { return m_pSourceText ? m_pSourceText : ""; }

  const char* m_pName;  // not owned: the text in the game data (or the caller's)
  int32_t m_codeIndex = -1;
  char* m_pSourceText = nullptr;  // owned
  CCode* m_pCode = nullptr;
  bool m_ownsCode = true;
};

// Empties the table when it holds scripts.
void Script_Init();
// Frees the scripts.
void Script_Free();
// Makes the table `count` slots long; new slots are empty.
void Script_Resize(int32_t count);
// Puts a script into a slot (the table owns it from now on) and keeps a copy
// of its name.
void Script_Set(int32_t index, CScript* script);

// The script record of an index (no 100000 taken off), null when out of
// range or empty.
CScript* Script_Find(int index);
// Indices of 100000 and more are taken less 100000.
bool Script_Exists(int index);
int32_t Script_Count();
// The stored full name; "<undefined>" for an empty slot or a bad index.
const char* Script_GetRawName(int index);
// The stored name without a leading "qvl_Script_"; 100000 and more are taken
// less 100000.
const char* Script_GetName(int index);
// The index of the script with that exact name (highest index wins), or -1.
int Script_FindByName(const char* name);
// index + 100000 of the script named "qvl_Script_<text>" or "<text>" (highest
// index wins), or -1.
int32_t Script_FindAsset(const char* text);
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// Runs a script on self with other and the caller's arguments. On failure
// the result reads "ERROR", the last error text says which script failed,
// and the answer is false; nothing is raised.
[[nodiscard]] bool Script_Perform(int32_t index, KXObjectBase* self, KXObjectBase* other, RValue* result,
                                  ArgBlock& args);
// Script_Perform with no arguments that also gives, when the script fails,
// the whole report of its error: the heading naming the place the caller
// set, the message and the line it failed at.
[[nodiscard]] bool Script_PerformWithReport(int32_t index, KXObjectBase* self, KXObjectBase* other, RValue* result,
                                            std::string* report);
// Runs a script on self with other and the caller's arguments (they stay the
// caller's; the script's writes to them reach them), as a call from code
// does: a script that fails raises its error where it fails, so the report
// names the place the caller set and the line, and a throw goes on to the
// try around. False, with nothing run, when the index names no script with
// code.
[[nodiscard]] bool Script_Call(int32_t index, KXObjectBase* self, KXObjectBase* other, ArgBlock& args,
                               RValue* result);
// Script_Call for the runner's own calls of a script (a timeline's moment, a
// layer's or a camera's script) with no arguments; the result is dropped and
// an index that names no script with code runs nothing.
void Script_Run(int32_t index, KXObjectBase* self, KXObjectBase* other);

// The code entry a script runs (CScript::GetCode) and its name.
CCode* CScript_GetCode(CScript* script);
const char* CScript_GetName(CScript* script);
// Adds a script made in memory (tests and tools that run code without a
// game file); the caller keeps the name and the code. Returns its index.
int Script_AddInMemory(const char* name, CCode* code);
// Empties the table of scripts added in memory.
void Script_ClearInMemory();

// Fills the value floor's look-up of scripts by name (one entry of the
// start-up hook list).
void Script_InstallHooks();
