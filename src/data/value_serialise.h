// Byte-buffer serialisation of script values: the whole kind word as s32,
// then the payload by kind (reals and bools f64, int32 s32, int64 u64,
// pointers u64, strings as buffer strings, arrays as a count and elements).
// A pointer is never written: its payload is 0 and reads back as a null
// pointer (an address means nothing in another run, and would show this
// run's memory layout to whoever reads the bytes).
//
// An instance is written by its id: the kind word kSavedInstanceKind, then
// the id as s32. Read back inside a SavedInstanceReading (a game load, which
// restores instances with their ids) it stands as a placeholder until the
// reader puts the instance of that id in its place
// (RValue_ResolveSavedInstances); read anywhere else it is damaged data.
//
// A struct, a method, an accessor and an iterator have no form here: only
// their kind word would be written, and read back it would be an object
// value that names no object, which no script can make. Such a value is
// refused both ways: writing one fails (a game save that holds one is
// refused whole, see RValue_Serialisable), and reading the kind word of one
// is damaged data, as is a kind the values do not have.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"

struct RValue;
class IBuffer;
class KXObjectBase;

// The kind word of an instance written by its id (kind 6 with a bit above
// every kind a value has).
constexpr int32_t kSavedInstanceKind = 0x106;

// While one lives, reading an instance's form makes a placeholder (see
// RValue_ResolveSavedInstances). Scopes nest; main thread only.
class SavedInstanceReading {
 public:
  SavedInstanceReading();
  ~SavedInstanceReading();
  SavedInstanceReading(const SavedInstanceReading&) = delete;
  SavedInstanceReading& operator=(const SavedInstanceReading&) = delete;
};

// Puts in place of every placeholder in the cell (inside arrays too) the
// instance `find` gives for its id, or noone (-4) when none has it (an
// instance gone before the game was saved). `owner` is the object that
// holds the cell (the collector's write barrier). Answers how many it
// replaced.
using SavedInstanceFinder = KXObjectBase* (*)(int32_t id, void* context);
int32_t RValue_ResolveSavedInstances(RValue* cell, KXObjectBase* owner, SavedInstanceFinder find, void* context);

// False when the buffer could not take every value, or the value holds one
// that has no form here.
Status RValue_Serialise(const RValue* v, IBuffer* buffer);
// Whether the value (an array with all it holds, nested as deep as the
// serialiser goes) reads back as itself. When not, `where` (when given)
// receives the indexes that lead to the first value that would not, as
// "[2][0]" ("" for the value itself).
bool RValue_Serialisable(const RValue* v, std::string* where);
// Whether an object's cell holds a value of its own, which a save keeps,
// rather than a member the runner serves and makes again with the object:
// an instance's built-in variable (its accessor pair) or a native object's
// member (a Property object).
bool RValue_IsOwnValueCell(const RValue* cell);
void RValue_Deserialise(RValue* v, IBuffer* buffer);

// One number as a typed buffer value (through a real: Write's result), and
// one read back as a real (0 when the buffer gives no number).
StatusCode Buffer_WriteNumber(IBuffer* buffer, int type, double value);
double Buffer_ReadNumber(IBuffer* buffer, int type);
