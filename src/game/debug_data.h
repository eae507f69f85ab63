// The debug-information file beside the game (".kxdebug"): a FORM container
// whose DBGI chunk maps code entries to debug records, INST lists instance
// records for the debugger and SCPT gives each code entry its source text.
// The file is optional: a damaged one is reported and ignored.
#pragma once
#include <cstddef>
#include <cstdint>

struct DebugDataState {
  uint8_t* image = nullptr;  // owned from RunnerLoadGame to GameData_Free
  size_t length = 0;
  // DBGI
  int32_t codeCount = 0;
  const uint8_t* recordNumbers = nullptr;  // codeCount words
  int32_t recordCount = 0;
  const uint8_t* recordOffsets = nullptr;  // recordCount words
  // INST: offsets of records {key, name offset, ...}
  int32_t instanceCount = 0;
  const uint8_t* instanceOffsets = nullptr;
  // SCPT
  int32_t sourceCount = 0;
  const uint8_t* sourceOffsets = nullptr;
  // The last source text found whole (code entries may share one text, which
  // is then looked over once, not once for each of them).
  uint32_t lastTextOffset = 0;
  const char* lastText = nullptr;
};
extern DebugDataState g_DebugData;

// Takes ownership of `image` (a MemoryManager block) and reads its tables;
// a damaged file is said on the error console and ignored.
void LoadDebugData(uint8_t* image, size_t length);
// The debug record of a code entry: a word c then c words; null when the
// index is outside the table, its record number is out of range or 0.
const uint8_t* DebugData_GetCodeSource(int32_t codeIndex);
// The source text of a code entry, null when there is none.
const char* DebugData_GetCodeText(int32_t codeIndex);
// The instance record whose first word is `key`, null when none.
const uint8_t* DebugData_FindInstance(uint32_t key);
// The name of the k-th instance record (counted from 0, in table order): the
// text at the debug-file offset in the record's second word. Null when there
// is no such record, it has no second word, the offset is 0, or the text does
// not end inside the file.
const char* DebugData_InstanceName(int32_t k);
void DebugData_Free();

// Name of the debug-information file for a game file: the file name's
// extension (after its last ".", not one in a folder name) replaced by
// ".kxdebug"; empty when the file name has no extension.
size_t DebugData_FileName(const char* gameFile, char* out, size_t outSize);
