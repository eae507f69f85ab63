// RefDynamicArrayOfRValue: the reference-counted, copy-on-write script array.
//
// An array is a collected object (it dies only through the collector; its
// count reaching 0 does not free it) that also counts the values holding it.
// A whole-value store that lets go of the last counted holder gives the
// array's element block back at once (ReleaseIfUnheld), so a script that
// replaces a large array reuses its memory before the next collection.
// Copy-on-write by owner: the interpreter holds the current ArrayOwner and
// every array is stamped with the first owner that touches it. An array is
// written in place only by its owner; a write from another owner copies it
// first (RValue_AssignIndexed copies only when the count is not 1;
// RValue_ArrayIndex for writing copies whatever the count).
#pragma once
#include <cstdint>

#include "value/object_base.h"

using ArrayOwner = int64_t;

// ARRAY_NO_INDEX as an index means the whole value.
constexpr int32_t ARRAY_NO_INDEX = static_cast<int32_t>(0x80000000u);

// The pending index error of a failed element access; the caller reports it.
struct ArrayIndexErrorRecord {
  bool pending = false;
  int64_t index = 0;
  int32_t length = 0;
  int32_t length2 = -1;
};

struct RefArrayState {
  ArrayOwner owner = 0;  // the current owner, set by the interpreter
  ArrayIndexErrorRecord indexError;
};
extern RefArrayState g_RefArray;

inline ArrayOwner& ArrayOwner_Current() { return g_RefArray.owner; }
inline ArrayIndexErrorRecord& ArrayIndexError() { return g_RefArray.indexError; }

// ARRAYFLAG_CELLS_HANDED_OUT: a pointer to one of its element cells was
// handed out for writing (it may outlive every counted holder).
enum : uint32_t { ARRAYFLAG_IMMUTABLE = 1, ARRAYFLAG_CELLS_HANDED_OUT = 2 };

class RefDynamicArrayOfRValue final : public KXObjectBase {
 public:
  RefDynamicArrayOfRValue();
  ~RefDynamicArrayOfRValue() override;

  bool Mark(uint32_t* bitmap, int bitCount) override;
  void Free(bool keepMap) override;
  void FreeDeferred(bool keepMap, DeferralRecord* record) override;

  // A new empty array: count 1, owner 0, registered with the collector.
  static RefDynamicArrayOfRValue* Create();
  // A copy owned by the given owner; the source's count drops by one.
  static RefDynamicArrayOfRValue* CopyForOwner(RefDynamicArrayOfRValue* source, ArrayOwner owner);

  int32_t IncRef() { return ++m_refCount; }
  int32_t DecRef() { return --m_refCount; }
  void SetOwnerIfUnset() {
    if (m_owner == 0) m_owner = g_RefArray.owner;
  }
  // Sets the length; added elements are zero (the real 0.0). The block keeps
  // spare room: growing past it at least doubles it, so filling an array in
  // index order costs amortised constant time per element. Lengths above
  // INT32_MAX or a failed allocation leave the array as it was and answer
  // false (the allocator has reported the failure).
  [[nodiscard]] bool Resize(int64_t length);
  // Releases every element and frees the block.
  void ReleaseElements();
  // With no counted holder left, releases the elements and frees the block,
  // leaving an empty array for the collector. Kept whole once an element
  // cell was handed out for writing (such a pointer may still be on the
  // interpreter's stack) and while any element holds an array.
  void ReleaseIfUnheld();

  RValue* Element(int32_t i) { return &m_pArray[i]; }
  // A pointer to element i's cell for a write through it (marks the array).
  RValue* HandOutCell(int32_t i) {
    m_arrayFlags |= ARRAYFLAG_CELLS_HANDED_OUT;
    return &m_pArray[i];
  }
  int32_t Length() const { return m_length; }
  ArrayOwner Owner() const { return m_owner; }
  int32_t RefCount() const { return m_refCount; }

  // Fields, in order (after the object base).
  int32_t m_refCount = 1;
  uint32_t m_arrayFlags = 0;
  RValue* m_pArray = nullptr;
  ArrayOwner m_owner = 0;
  uint32_t m_arrayTextStamp = 0;
  int32_t m_length = 0;
  // Elements the block holds room for (>= m_length); cells past m_length
  // are never read (growing into them writes them first).
  int32_t m_capacity = 0;
  // The collector's count of the unreachable objects holding the array,
  // valid while m_censusStamp is the collection's census stamp.
  int32_t m_censusCount = 0;

  // The objects younger than this array that its elements may hold: every
  // element whose object is younger is in it while m_youngEpoch equals the
  // collector's young-target epoch (null then means none). A collection of a
  // younger generation that reaches the array through a remembered set marks
  // these instead of walking every element; a full walk rebuilds them.
  ObjectSet* m_youngTargets = nullptr;
  uint32_t m_youngEpoch = 0;  // 0: not built
  uint32_t m_censusStamp = 0;
  // The barrier's record of a younger object stored into an element.
  void NoteYoungTarget(KXObjectBase* obj);

 private:
  // Frees the block without looking at the elements (empty, or all plain).
  void FreeBlock();
};

// Element access of the VM and the variable access: delivers the whole value
// or an element (for writing: a pointer value to the element cell).
bool RValue_ArrayIndex(RValue* result, RValue* cell, int32_t index, bool write, bool grow);
// The array whose element cell the last element access for writing handed
// out; null once that array is gone.
RefDynamicArrayOfRValue* RValue_LastElementArray();
// Stores the value into the cell, whole or at the index.
void RValue_AssignIndexed(RValue* cell, const RValue* value, int32_t index);
// Stores into element index of the cell's array, growing the array.
void RValue_ArraySet(RValue* cell, const RValue* value, int32_t index);
// Copies a value, or calls a Property object's getter / setter.
void RValue_GetIndexed(RValue* dst, const RValue* src, int32_t index);
void RValue_SetIndexed(RValue* dst, const RValue* src, int32_t index);
// The element cell for reading, null when out of range.
RValue* RValue_ArrayElement(const RValue* v, int32_t index);
// Makes the (fresh) result a new array of the given reals.
void MakeRealArray(RValue* result, int count, ...);
// Makes the (fresh) value a new empty array value.
void RValue_SetNewArray(RValue* v);
