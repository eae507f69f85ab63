// The reader of the header chunk (GEN8, GEN7, GENL): fills the header record
// and hands its values to the areas that keep their own copy (room order and
// ids, the interpreter's and the graphics core's runtime mode, the frame
// rate, the script object model).
#pragma once
#include <cstdint>

// Pre-pass part: start-up values, then the built-ins are registered through
// the registrar the process shell installs (InitQVLFunctions).
void GameHeader_PreLoad(const uint8_t* body, uint32_t length);
void GameHeader_SetRegistrar(void (*registerBuiltins)());
// Main-pass reader of GEN8, GEN7 and GENL.
void GEN8_Load(const uint8_t* body, uint32_t length);
