// Text tools over the bytecode: the instruction listing and source lines.
#pragma once
#include <cstddef>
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
// The `length` bytes from `begin` hold texts that stay as they are until
// VM_ForgetTextLines(begin) (a debug file's, each shared by many code
// entries): the lines of a text among them are found once, when it is first
// looked up, and each lookup after costs a search among its lines instead of
// a walk over the text before the position. Other texts are walked.
void VM_KeepTextLines(const void* begin, size_t length);
void VM_ForgetTextLines(const void* begin);
// The characters line lookups have stepped over so far (for tests and
// measurements of what lookups cost).
uint64_t VM_LineTextSteps();
