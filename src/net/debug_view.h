// The interpreter's state as the debugger reads it: the reply primitives
// (little-endian, no padding), values, variable lists, instances, the call
// stack, the globals, the data-structure tables and the whole paused or
// running state. Kept on the link's floor because it reads instances, rooms
// and data structures, which stand above the interpreter.
//
// Addresses go out as pointer-sized words (u64) and come back from the
// debugger only through Debug_LiveObject, which answers an object only when
// the collector holds it: an address that names nothing alive is never
// dereferenced.
#pragma once
#include <cstdint>
#include <string>

class IBuffer;
class CInstance;
class KXObjectBase;
struct RValue;
struct VMExecState;

// Appends reply fields at the buffer's position (the buffer grows).
class DebugWriter {
 public:
  explicit DebugWriter(IBuffer* buffer) : m_buffer(buffer) {}
  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint16_t v) { Bytes(&v, 2); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void S32(int32_t v) { Bytes(&v, 4); }
  void U64(uint64_t v) { Bytes(&v, 8); }
  void F32(float v) { Bytes(&v, 4); }
  void F64(double v) { Bytes(&v, 8); }
  void Pointer(const void* p) { U64(uint64_t(reinterpret_cast<uintptr_t>(p))); }
  // u32 byte count with the NUL, the bytes, the NUL; "<null>" for none.
  void Text(const char* text);
  void Bytes(const void* bytes, int64_t count);
  int32_t Position() const;
  // Writes a u32 over the bytes at an earlier position.
  void PatchU32(int32_t position, uint32_t value);
  IBuffer* Buffer() const { return m_buffer; }

 private:
  IBuffer* m_buffer;
};

// A count written as 0 now and patched with the number of entries later.
class DebugPatchedCount {
 public:
  explicit DebugPatchedCount(DebugWriter& w) : m_w(w), m_at(w.Position()) { w.U32(0); }
  void Add() { ++m_count; }
  void Finish() { m_w.PatchU32(m_at, m_count); }

 private:
  DebugWriter& m_w;
  int32_t m_at;
  uint32_t m_count = 0;
};

// The script object at a debugger-sent address, null when the collector
// holds no object there.
KXObjectBase* Debug_LiveObject(uint64_t address);

void VM_DebugWriteRValue(const RValue* value, DebugWriter& w);
void VM_DebugWriteLocals(DebugWriter& w, KXObjectBase* locals, bool wanted);
void VM_DebugWriteInstanceVariables(DebugWriter& w, KXObjectBase* object, bool wanted);
void VM_DebugWriteVariables(DebugWriter& w, KXObjectBase* object, bool wanted);
void VM_DebugWriteGlobals(DebugWriter& w, bool wanted);
void VM_DebugWriteInstance(DebugWriter& w, CInstance* instance);
void VM_DebugWriteCallStack(DebugWriter& w, VMExecState* run, bool wanted);
void VM_DebugWriteDSCounts(DebugWriter& w);
void VM_DebugWriteRoomInstances(DebugWriter& w, bool wanted);
// The innermost run's state (flag bits: 0 room instances, 1 graphics,
// 2 textures, 3 globals, 4 locals, 5 self, 6 call stack).
void VM_DebugWriteState(DebugWriter& w, int32_t flags);
// What makes sense between frames: globals (bit 3), the table sizes, the
// room's instances (bit 0). The caller has written the paused word 0.
void VM_DebugWriteRunningStatus(DebugWriter& w, int32_t flags);
void VM_DebugWriteU64(DebugWriter& w, uint32_t low, uint32_t high);
// The data-structure payloads of one slot from `start` (paging as the
// debugger asks); a missing slot is the single u32 0xFFFFFFFF.
void VM_DebugWriteList(DebugWriter& w, int32_t index, int32_t start);
void GetDSMap(DebugWriter& w, int32_t index, int32_t start);
void VM_DebugWriteStack(DebugWriter& w, int32_t index, int32_t start);
void VM_DebugWriteQueue(DebugWriter& w, int32_t index, int32_t start);
void VM_DebugWritePriority(DebugWriter& w, int32_t index, int32_t start);
void VM_DebugWriteGrid(DebugWriter& w, int32_t index, int32_t start);
// The paging header: u32 total, u32 n; answers n (negative: nothing follows)
// and moves `start` to where the entries begin.
int32_t VM_DebugWriteRange(DebugWriter& w, int32_t total, int32_t& start);
// Stores a debugger-sent value into a data structure; false when the slot
// or the position does not exist.
[[nodiscard]] bool VM_DebugSetListValue(int32_t index, int32_t position, const RValue* value);
[[nodiscard]] bool VM_DebugSetMapValue(int32_t index, int32_t position, const RValue* value);
[[nodiscard]] bool VM_DebugSetStackValue(int32_t index, int32_t position, const RValue* value);
[[nodiscard]] bool VM_DebugSetQueueValue(int32_t index, int32_t position, const RValue* value);
[[nodiscard]] bool VM_DebugSetPriorityValue(int32_t index, int32_t position, const RValue* value);
[[nodiscard]] bool VM_DebugSetGridValue(int32_t index, int32_t column, int32_t row, const RValue* value);
