// CVariableList: a small hashed list of values keyed by a variable id, a
// name or any script value. It can write itself into a game-save buffer by
// variable names and read itself back, and dump itself to a console.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "value/rvalue.h"

class IBuffer;
struct tagIConsole;

struct CVariableNode {
  CVariableNode* m_pNext = nullptr;       // next node of the same bucket
  CVariableNode* m_pPrevAdded = nullptr;  // node added before this one; the free list's link
  RValue m_key;
  RValue m_value;
  int32_t m_hash = 0;
};

class CVariableList {
 public:
  static constexpr int kBuckets = 4;

  CVariableList() = default;
  virtual ~CVariableList();
  CVariableList(const CVariableList&) = delete;
  CVariableList& operator=(const CVariableList&) = delete;

  // Releases every node (key and value freed) onto the node free list.
  void Clear();
  // Puts the node at the head of its bucket; it becomes the last added.
  void Add(CVariableNode* node);
  // Clears this list, then adds a copy of every node of the other.
  void CopyFrom(const CVariableList* other);

  CVariableNode* Find(int id) const;
  bool HasId(int id) const { return Find(id) != nullptr; }
  CVariableNode* Find(const char* name) const;
  CVariableNode* Find(const RValue* key) const;
  // The node of the id, or a new one (value: the real 0) added to the list.
  CVariableNode* FindOrAdd(int id);

  // Stores the value, whole or at the array index.
  void SetVar(int id, int32_t arrayIndex, const RValue* value);
  // Reads the value, whole or at the array index. An id the list does not
  // hold reads the real 0 (true), or 12345678.9 (false) when the game asks
  // for strict variable reads.
  bool GetVar(int id, int32_t arrayIndex, RValue* out);
  // Unlinks and releases the node.
  void Remove(CVariableNode* node);

  // s32 count, then per node its variable name and its serialised value;
  // false when the buffer could not take them all.
  Status SaveToBuffer(IBuffer* buffer) const;
  // Reads a saved list; names that are not global variables of the game are
  // reported and skipped.
  void LoadFromBuffer(IBuffer* buffer);
  void Dump(tagIConsole* console) const;

  int32_t Count() const { return m_count; }

  // Fields, in order.
  CVariableNode* m_buckets[kBuckets] = {};
  CVariableNode* m_pLast = nullptr;
  int32_t m_count = 0;
};

// Nodes come from the node free list when it has one. Id keys are int32
// values hashed by the id, name keys strings hashed by CRC-32, value keys
// copies hashed by RValue_Hash.
CVariableNode* CVariableNode_NewId(int id);
CVariableNode* CVariableNode_NewName(const char* name);
CVariableNode* CVariableNode_NewValue(const RValue* key);
// Frees every node of the free list (shutdown).
void CVariableNode_FreeAll();

// One value as text on a console: reals as "%d" when whole, else "%f";
// strings in double quotes; arrays as "{ a ,b  }" with at most 30 elements.
// An array met again inside itself is not entered, nor one nested deeper than
// kMaxValueNesting.
void RValue_Dump(tagIConsole* console, const RValue* value);

// The game option under which reading an unset variable fails (and reads
// 12345678.9) instead of reading 0; set by the options reader.
void VariableList_SetStrictReads(bool strict);
