// Code entries: one compiled piece of script code (an event, a script, a
// room's or instance's creation code, a timeline moment) made from an entry
// of the game file's CODE chunk, and the one entry point through which native
// code runs it (Code_Execute).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "value/object_base.h"
#include "vm/code_facts.h"

class ArgBlock;
class VMBuffer;
struct VMFastOp;

// Bits of a code entry's flags that calls read.
enum : int32_t {
  CODE_FLAG_USES_ARGUMENTS = 1,  // each call makes an "Arguments" object for the code
  CODE_FLAG_KEEPS_LOCALS = 2,    // closures made inside keep the locals object after the call
  CODE_FLAG_NO_LOCALS = 4,       // a call makes no locals object
};

class CCode {
 public:
  // A code entry for a CODE index (bit 31 of the index is kept as code flag
  // bit 31); the second-kind flag makes it kind 2.
  CCode(int32_t index, bool secondKind);
  virtual ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  // Unlinks the entry from the entry list (unless not listed) and deletes its
  // code buffers.
  void Destroy();
  // The entry's statics, made on first use.
  KXObjectBase* GetStaticObject();
  const char* GetSourceText() const { return m_pSourceText ? m_pSourceText : ""; }

  // Fields, in order.
  CCode* m_pNext = nullptr;
  int32_t m_kind = 0;  // 1 runnable, 2 runnable (second kind), 3 constant value
  const char* m_pSourceText = nullptr;
  RValue m_value;  // the value of a kind-3 entry
  VMBuffer* m_pVM = nullptr;
  VMBuffer* m_pLineTable = nullptr;
  const char* m_pVMSource = nullptr;
  const char* m_pName = nullptr;
  int32_t m_index = 0;
  NativeRoutine m_pRoutine = nullptr;  // a native routine instead of bytecode
  int32_t m_notListed = 0;
  int32_t m_startOffset = 0;
  int32_t m_localsCount = 0;
  int32_t m_argumentCount = 0;
  int32_t m_codeFlags = 0;  // CODE_FLAG_* bits; bit 31 from the index
  KXObjectBase* m_pStaticObject = nullptr;
  uint32_t m_codeLength = 0;  // bytes of bytecode (0 without a buffer)
  // The pre-decoded instruction at m_startOffset, kept by the first script
  // call into the entry (which threads its buffer); null until then.
  const VMFastOp* m_pEntryOp = nullptr;
};

// Every code entry, newest first.
struct CodeEntryListState {
  CCode* head = nullptr;
  int32_t count = 0;
};

// Code entries by position: rooms and instances refer to creation code by it.
struct CodeTableState {
  CCode** entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

struct CodeState {
  CodeEntryListState list;
  CodeTableState table;
  bool argumentRelative = false;  // the built-in variable argument_relative
};
extern CodeState g_Code;

// One CODE entry as the loader read it.
struct CodeEntryData {
  const char* name = nullptr;
  uint8_t* bytecode = nullptr;  // start of the (possibly shared) bytecode block
  uint32_t length = 0;          // bytecode length in bytes
  uint16_t locals = 0;          // local variable count (new layout)
  uint16_t argsWord = 0;        // bits 0-12 argument count, bits 13-15 flags (new layout)
  uint32_t startOffset = 0;     // entry's start inside the block; non-zero shares another entry's block
  std::shared_ptr<const VMCodeFacts> facts;  // what the check of its block found (null before the check)
};

// Where code entries come from: the loader's CODE records (with the
// debugger's texts and line tables when a debug file was loaded). The loader
// installs them at start-up; until then there is no code.
struct CodeSources {
  bool (*hasCode)();                               // the game file holds a CODE chunk
  int32_t (*count)();                              // CODE records read
  const CodeEntryData* (*entry)(int32_t index);    // a record by code index
  const char* (*sourceText)(int32_t index);        // its source text, "" or null when unknown
  const uint8_t* (*lineRecord)(int32_t index);     // count word then count line words, or null
};
void Code_InstallSources(const CodeSources& sources);

// Appends a new entry for the index (null when no CODE chunk is loaded or the
// index is -1) and returns its position.
int32_t Code_AddEntry(int32_t index, bool secondKind);
// The entry at a position, null outside the table.
CCode* Code_GetEntry(int32_t position);
// Deletes every entry of the table (game end).
void Code_FreeEntries();
// Runs the entry on self with other and the running code's arguments (an
// event started by code gets copies of its caller's, and its stores come
// back to them); the answer is always true (errors travel as script
// exceptions).
bool Code_Execute(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result);
// The same with the caller's arguments.
bool Code_ExecuteWith(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result, ArgBlock& args);
bool Code_ExecuteScript(KXObjectBase* self, KXObjectBase* other, CCode* code, RValue* result);

void* Code_Alloc(size_t size);
void* Code_Realloc(void* p, size_t size);
void Code_Free(void* p);

bool ArgumentRelativeFlag_Get();
void ArgumentRelativeFlag_Set(bool on);
