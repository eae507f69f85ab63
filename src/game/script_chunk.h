// The scripts of the game file: the SCPT reader, which fills the script table
// (vm/script), and their preparation before the game starts.
#pragma once
#include <cstdint>

class CScript;

// SCPT reader.
void Script_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// Builds every script's code object, runs the global initialisation code and,
// with the script object model, every script body.
[[nodiscard]] bool Script_Prepare();
// The script body that holds the named script's function (the script whose
// code starts its bytecode block).
CScript* Script_FindOwner(const char* name);
