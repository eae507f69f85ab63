// The interpreter's string constants and string stack slots.
//
// Constants: the game's string table (and the table that the debugger's
// expression compiler fills), indexed by the ".s" / ".ds" operands. Each entry
// keeps its text and, from its first push on, one shared RefString that the
// table holds a reference to, so pushing a constant only counts a reference
// and never allocates.
//
// Slots: a ".s" stack slot is 4 bytes wide, so it holds a 32-bit handle, not
// a pointer. A handle names one owned reference to a RefString; handle 0 is
// the null string. Handles are recycled through a free list; the handle table
// grows by doubling and never shrinks, so a push allocates nothing once the
// table has reached the program's high-water mark.
#pragma once
#include <cstdint>

struct RefString;

// -- constants --------------------------------------------------------------
// The loaded game's string table, which the game table reads while it has
// no texts of its own: `count` little-endian offsets at `offsets`, each of a
// record in `image` (a length word, then the text and its terminating zero).
// The loader checks every record before it hands them over, and hands over
// none (null, 0) when the image goes.
void VM_Strings_SetGameRecords(const uint8_t* image, const uint8_t* offsets, int32_t count);
// Replaces the game's string table by copies of the given texts (a null text
// is an entry without text).
void VM_Strings_Set(int count, const char* const* texts);
// Appends one text; the result is its index.
int VM_Strings_Add(const char* text);
// Index of an entry whose text equals the given text, or -1.
int VM_Strings_Find(const char* text);
// Entries of the table (the loaded game's records while it has no texts of its own).
int VM_Strings_Count();
// The text of an entry; null for an entry without text or an index out of range.
const char* VM_Strings_Text(int index);
// The shared holder of an entry, made on first use; its count already
// includes the caller's new reference. Null without text or out of range.
RefString* VM_Strings_Ref(int index);
// The same holder without a new reference: valid while the table keeps it
// (until the table is replaced or freed).
RefString* VM_Strings_Holder(int index);

// The debugger's expression strings (type ".ds").
void VM_DebugStrings_Set(int count, const char* const* texts);
int VM_DebugStrings_Count();
const char* VM_DebugStrings_Text(int index);
RefString* VM_DebugStrings_Ref(int index);

// Frees both tables and every slot handle (shutdown).
void VM_Strings_Free();

// -- stack slots ------------------------------------------------------------
// A new handle owning the given reference (null gives handle 0).
uint32_t VM_StringSlot_Put(RefString* s);
// The holder behind a handle, without changing anything.
RefString* VM_StringSlot_Peek(uint32_t handle);
// Ends a handle, handing its reference to the caller.
RefString* VM_StringSlot_Take(uint32_t handle);
// Number of live handles (diagnostics and tests).
int VM_StringSlot_LiveCount();
// Ends every live handle, releasing its reference. Handles live only on the
// stacks of runs, so once the outermost run has ended any still live were
// left by a raise that abandoned its stack.
void VM_StringSlot_ReleaseAll();
