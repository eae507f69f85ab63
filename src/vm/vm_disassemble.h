// Text tools over the bytecode: the instruction listing and source lines.
#pragma once
#include <cstdint>
#include <string>

class VMBuffer;
struct tagIConsole;

// One line-table entry: code byte offset and text position (in characters of
// the code entry's UTF-8 source text).
struct VMLineEntry {
  int32_t codeOffset;
  int32_t textPosition;
};

// Writes one line per instruction of the buffer to the console.
void VM_Disassemble(const char* codeName, VMBuffer* buffer, tagIConsole* console);
// Formats the instruction at byte offset `offset` of `code` (of `size` bytes)
// as one listing line (with its "\n") into `out`; returns the byte length
// the listing walk advances by.
int VM_DisassembleInstruction(const char* codeName, const uint8_t* code, int32_t size,
                              int32_t offset, std::string& out);
// Appends a string operand as the listing writes it: in double quotes, with
// backslash, double quote and control characters escaped so that a listing
// line is always one line and reads back exactly.
void VM_AppendQuotedText(std::string& out, const char* text);

// The last entry whose code offset is at or below `offset`; null when there
// is no table or no such entry.
const VMLineEntry* VM_FindLineEntry(VMBuffer* lineTable, int32_t offset);
// The 1-based source line of an entry (honouring "#line N" markers), or -1.
// When `fileName` is given and a marker names a file, *fileName receives a
// new allocator copy of that name (the caller frees it); else it is left null.
int VM_GetLineNumber(const VMLineEntry* entry, const char* source, char** fileName);
// The text of the entry's source line, in a static 256-byte buffer.
const char* VM_GetSourceLineText(const VMLineEntry* entry, const char* source);
