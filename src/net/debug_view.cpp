/*
 * Turns the interpreter's live state into reply bytes and stores values sent by the debugger into
 * data structures. Writers append through a DebugWriter in a fixed order, so the order of the
 * calls is itself the reply format. A list whose length is not known beforehand opens with a
 * DebugPatchedCount, which must be finished after its last entry. A block that was not asked for
 * still leaves a placeholder word, which keeps the reader aligned. The setters number positions as
 * the paged writers do, so an entry read at position 3 is stored at position 3.
 */
#include "net/debug_view.h"

#include <cstring>

#include "base/game_header.h"
#include "data/buffer.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_tables.h"
#include "net/debug_link.h"
#include "net/debug_messages.h"
#include "net/debug_protocol.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/variable_access.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_frame.h"
#include "vm/vm_value.h"
#include "world/room.h"

// Copies the host's memory as it lies, so the little-endian format rests on a little-endian host.
// A zero or negative count writes nothing.
void DebugWriter::Bytes(const void* bytes, int64_t count) {
  // (a reply's buffer grows: it fails only past the largest buffer, which
  // no reply of the link comes near)
  if (count > 0) (void)m_buffer->WriteBlock(bytes, 1, int32_t(count));
}

void DebugWriter::Text(const char* text) {
  if (!text) text = "<null>";
  // The NUL is part of the count: "ab" goes out as 3 and three bytes, a null text as 7 and
  // "<null>".
  const size_t n = std::strlen(text) + 1;
  U32(uint32_t(n));
  Bytes(text, int64_t(n));
}

int32_t DebugWriter::Position() const { return m_buffer->m_Position; }

// Writes straight into the buffer's memory and leaves the write position alone, so appending goes
// on where it was. The four bytes must already be written; a position outside the used part is
// ignored.
void DebugWriter::PatchU32(int32_t position, uint32_t value) {
  if (position >= 0 && int64_t(position) + 4 <= m_buffer->m_UsedSize)
    std::memcpy(m_buffer->m_pData + position, &value, 4);
}

// Compares the address as a plain number with the objects in the collector's table and hands back
// the table's own pointer, so the number itself is never followed. The scan covers the table's
// whole capacity on each call.
KXObjectBase* Debug_LiveObject(uint64_t address) {
  if (address == 0) return nullptr;
  const GCSlotTable& t = g_GC.table;
  for (int32_t i = 0; i < t.capacity; ++i)
    if (t.objects[i] && uint64_t(reinterpret_cast<uintptr_t>(t.objects[i])) == address) return t.objects[i];
  return nullptr;
}

// Joins two halves into one word: low 1 and high 2 give 0x0000000200000001.
void VM_DebugWriteU64(DebugWriter& w, uint32_t low, uint32_t high) { w.U64(uint64_t(high) << 32 | low); }

void VM_DebugWriteRValue(const RValue* v, DebugWriter& w) {
  // The kind goes first because the payload's size depends on it: 8 bytes for a real, 4 for an
  // int32, none for a kind that falls to the default.
  w.U32(v->kind);
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_BOOL: w.F64(v->val); break;
    case KIND_STRING: w.Text(v->pRefString ? v->pRefString->m_thing : nullptr); break;
    case KIND_ARRAY:
    case KIND_PTR: w.Pointer(v->ptr); break;
    case KIND_OBJECT:
      w.Pointer(v->pObj);
      // The object's kind follows its address, and a null object still sends 0 here, so the
      // payload is 12 bytes either way.
      w.S32(v->pObj ? v->pObj->m_objectKind : 0);
      break;
    case KIND_INT32: w.S32(v->v32); break;
    case KIND_INT64: w.U64(uint64_t(v->v64)); break;
    default: break;
  }
}

namespace {

// Every cell of an object with its variable id: a locals object's slot
// array first (cell n is id 100000 + n), then the property map.
template <class Visit>
void ForEachCell(KXObjectBase* object, Visit visit) {
  if (!object) return;
  if (object->m_slots)
    for (int32_t n = 0; n < object->m_slotCount; ++n) visit(VARIABLE_ID_SCRIPT + n, &object->m_slots[n]);
  if (!object->m_yyvarsMap) return;
  PropertyMap& map = *object->m_yyvarsMap;
  for (int32_t i = 0; i < map.Capacity(); ++i) {
    const auto& e = map.EntryAt(i);
    // The map is walked by capacity, not by size, so empty entries turn up and are told by a hash
    // of 0.
    if (e.hash != 0 && e.value) visit(e.key, e.value);
  }
}

// When the list is not wanted the count stays 0 and nothing follows. With skipUnset, unset cells
// are neither written nor counted.
void WriteIdList(DebugWriter& w, KXObjectBase* object, bool wanted, bool skipUnset) {
  DebugPatchedCount count(w);
  if (wanted)
    ForEachCell(object, [&](int32_t id, RValue* cell) {
      if (skipUnset && cell->kind == KIND_UNSET) return;
      w.S32(id);
      VM_DebugWriteRValue(cell, w);
      count.Add();
    });
  count.Finish();
}

// Reading built-in variables may raise script errors (a missing sprite, a
// path record): while the debugger reads they are only recorded.
struct QuietErrors {
  // Both flags are saved before the constructor body changes one, so nested guards work. Putting
  // errorSeen back keeps an error raised by the debugger's own reading from looking like one of
  // the running script's.
  bool quiet = g_VMError.quietErrors, seen = g_VMError.errorSeen;
  QuietErrors() { g_VMError.quietErrors = true; }
  ~QuietErrors() {
    g_VMError.quietErrors = quiet;
    g_VMError.errorSeen = seen;
  }
};

// Gives 0 for an unknown name or a failed read, so a field always has a number to send and the
// layout holds.
double Builtin(CInstance* inst, const char* name, int32_t index = ARRAY_NO_INDEX) {
  const int id = Variable_BuiltIn_Find(name);
  if (id < 0) return 0.0;
  RValue out = RValue_Real(0.0);
  double d = 0.0;
  if (Variable_GetValue_Direct(inst, id, index, &out, false, false)) d = RValue_ToReal(&out);
  // Freed after the conversion, since the getter may have left a value in `out` that holds a
  // reference.
  RValue_Free(&out);
  return d;
}

// U and S take the same path in WriteFields; the split that matters there is F against the rest.
enum Field : char { F = 'f', U = 'u', S = 's' };
struct NamedField {
  const char* name;
  Field type;
};

// Writes four bytes per field and no names, so the order and length of a table are part of the
// format: adding, removing or moving an entry shifts whatever follows it.
void WriteFields(DebugWriter& w, CInstance* inst, const NamedField* fields, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const double d = Builtin(inst, fields[i].name);
    if (fields[i].type == F) w.F32(float(d));
    else w.S32(VM_TruncToInt32(d));
  }
}

constexpr NamedField kMotion[] = {{"id", U},        {"object_index", U}, {"x", F},         {"y", F},
                                  {"direction", F}, {"friction", F},     {"gravity", F},   {"gravity_direction", F},
                                  {"hspeed", F},    {"vspeed", F},       {"speed", F},     {"xprevious", F},
                                  {"yprevious", F}, {"sprite_index", U}, {"image_alpha", F}, {"image_angle", F},
                                  {"image_blend", U}, {"image_index", F}, {"image_number", U}, {"image_speed", F},
                                  {"image_xscale", F}, {"image_yscale", F}};
constexpr NamedField kPath[] = {{"path_index", U}, {"path_position", F}, {"path_positionprevious", F},
                                {"path_endaction", U}, {"path_scale", F}, {"path_speed", F},
                                {"path_orientation", F}, {"xstart", F}, {"ystart", F}, {"persistent", U},
                                {"depth", F}, {"visible", U}, {"mask_index", S}, {"solid", U},
                                {"bbox_top", S}, {"bbox_bottom", S}, {"bbox_left", S}, {"bbox_right", S},
                                {"sprite_width", F}, {"sprite_height", F}, {"sprite_xoffset", F},
                                {"sprite_yoffset", F}};
constexpr NamedField kPhysics[] = {{"phy_active", U}, {"phy_fixed_rotation", U}, {"phy_angular_velocity", F},
                                   {"phy_linear_velocity_x", F}, {"phy_linear_velocity_y", F},
                                   {"phy_speed_x", F}, {"phy_speed_y", F}, {"phy_position_x", F},
                                   {"phy_position_y", F}, {"phy_rotation", F}, {"phy_bullet", U},
                                   {"phy_com_x", F}, {"phy_com_y", F}, {"phy_dynamic", U},
                                   {"phy_kinematic", U}, {"phy_inertia", F}, {"phy_mass", F},
                                   {"phy_sleeping", U}};
constexpr NamedField kTimeline[] = {{"timeline_index", U}, {"timeline_running", U}, {"timeline_speed", F},
                                    {"timeline_position", F}, {"timeline_loop", U}};

}  // namespace

// Unset locals are listed too, unlike in the two variable writers below.
void VM_DebugWriteLocals(DebugWriter& w, KXObjectBase* locals, bool wanted) { WriteIdList(w, locals, wanted, false); }

void VM_DebugWriteInstanceVariables(DebugWriter& w, KXObjectBase* object, bool wanted) {
  WriteIdList(w, object, wanted, true);
}

void VM_DebugWriteVariables(DebugWriter& w, KXObjectBase* object, bool wanted) {
  DebugPatchedCount count(w);
  if (wanted)
    ForEachCell(object, [&](int32_t id, RValue* cell) {
      if (cell->kind == KIND_UNSET) return;
      // Sends the name in place of the id, so the reader needs no id table for this list.
      w.Text(Code_Variable_Name(nullptr, 0, id));
      VM_DebugWriteRValue(cell, w);
      count.Add();
    });
  count.Finish();
}

void VM_DebugWriteGlobals(DebugWriter& w, bool wanted) {
  DebugPatchedCount count(w);
  if (wanted)
    ForEachCell(VM_GlobalObject(), [&](int32_t id, RValue* cell) {
      // Built-in ids lie below VARIABLE_ID_SCRIPT and are left out here; this also keeps the
      // subtraction below from going negative.
      if (cell->kind == KIND_UNSET || id < VARIABLE_ID_SCRIPT) return;
      if (cell->Kind() == KIND_OBJECT && cell->pObj &&
          (cell->pObj->m_objectKind == OBJKIND_SCRIPTREF || cell->pObj->m_objectKind == OBJKIND_CONTAINER))
        return;
      // Global ids are sent relative to the first script id: 100007 goes out as 7.
      w.S32(id - VARIABLE_ID_SCRIPT);
      VM_DebugWriteRValue(cell, w);
      count.Add();
    });
  count.Finish();
}

void VM_DebugWriteInstance(DebugWriter& w, CInstance* inst) {
  // Must outlive the built-in reads below; its destructor restores the error flags on return.
  QuietErrors quiet;
  WriteFields(w, inst, kMotion, std::size(kMotion));
  for (int i = 0; i < 12; ++i) w.S32(VM_TruncToInt32(Builtin(inst, "alarm", i)));
  WriteFields(w, inst, kPath, std::size(kPath));
  if (inst->m_pPhysicsObject) {
    WriteFields(w, inst, kPhysics, std::size(kPhysics));
  } else {
    // Without a physics object the block is filled with one zero word per field, 18 words or 72
    // bytes, so the timeline fields stay at the same offset.
    for (size_t i = 0; i < std::size(kPhysics); ++i) w.U32(0);
  }
  WriteFields(w, inst, kTimeline, std::size(kTimeline));
  // The layer word exists just for newer runtimes, so the variable list starts 4 bytes later
  // there.
  if (g_GameHeader.newerRuntime) w.F32(float(Builtin(inst, "layer")));
  VM_DebugWriteInstanceVariables(w, inst, true);
}

// Lists callers from the innermost outwards, crossing from each run to the one that started it. An
// entry is code address, offset, self id, other id, argument count, arguments and locals. The
// innermost run's current position is not an entry, because VM_DebugWriteState sends it
// beforehand.
void VM_DebugWriteCallStack(DebugWriter& w, VMExecState* run, bool wanted) {
  if (!wanted) {
    // Stands where the argument count would be; no frame count follows.
    w.U32(0xFFFFFFFFu);
    return;
  }
  const int32_t argc = g_VM.args ? g_VM.argCount : 0;
  w.U32(uint32_t(argc));
  for (int32_t i = 0; i < argc; ++i) VM_DebugWriteRValue(&g_VM.args[i], w);
  auto idOf = [](KXObjectBase* o) -> uint32_t {
    // Null and objects that are not instances have no instance id and are sent as 0.
    return o && o->m_objectKind == OBJKIND_INSTANCE ? uint32_t(static_cast<CInstance*>(o)->i_id) : 0u;
  };
  DebugPatchedCount count(w);
  for (VMExecState* r = run; r; r = r->pPrev) {
    // An outer run's own position is an entry of its own, sent with an argument count of 0.
    if (r != run) {
      w.Pointer(r->Code());
      w.U32(uint32_t(r->curOffset));
      w.U32(idOf(r->pSelf));
      w.U32(idOf(r->pOther));
      w.U32(0);
      VM_DebugWriteLocals(w, r->pLocals, true);
      count.Add();
    }
    VMCallFrame* f = r->pFrame;
    KXObjectBase* self = r->pSelf;  // the running code's, then each caller's
    KXObjectBase* other = r->pOther;
    // The walk of one run stops at its call depth, at a frame without saved code, or after 100
    // frames, whichever comes first, so a very deep recursion cannot swell the reply without
    // limit.
    for (int d = r->callDepth, n = 0; d > 0 && f && f->savedCode && n < 100; --d, ++n) {
      VM_CheckCanary(f);
      const VMBuffer* code = f->savedCode->m_pVM;
      w.Pointer(code ? code->m_pBuffer : nullptr);
      w.U32(uint32_t(VM_FrameResumePC(f)));
      // Steps self and other back to the caller's, so it must run once per frame and before the
      // two ids are written.
      VM_FrameCallerSelf(f, self, other);
      w.U32(idOf(self));
      w.U32(idOf(other));
      // The caller's own arguments lie above its frame.
      const int32_t callerArgs = f->callerFrame ? f->savedArgCount : 0;
      w.U32(uint32_t(callerArgs));
      for (int32_t i = 0; i < callerArgs; ++i)
        VM_DebugWriteRValue(reinterpret_cast<const RValue*>(f->callerFrame + 1) + i, w);
      VM_DebugWriteLocals(w, f->savedLocals, true);
      count.Add();
      f = f->callerFrame;
    }
  }
  count.Finish();
}

void VM_DebugWriteDSCounts(DebugWriter& w) {
  const DsTablesState& t = g_DsTables;
  // The order of this list is the order of the six words in the reply.
  for (int32_t n : {t.lists.count, t.stacks.count, t.maps.count, t.queues.count, t.priorities.count, t.grids.count})
    w.U32(uint32_t(n));
}

void VM_DebugWriteRoomInstances(DebugWriter& w, bool wanted) {
  DebugPatchedCount count(w);
  CRoom* room = wanted ? Room_Current() : nullptr;
  if (room)
    for (CInstance* i = room->m_active.head; i; i = i->m_pNextDepth) {
      w.U32(uint32_t(i->i_id));
      w.U32(uint32_t(i->i_objindex));
      count.Add();
    }
  count.Finish();
}

void VM_DebugWriteState(DebugWriter& w, int32_t flags) {
  VMExecState* s = g_VM.currentRun;
  if (!s) {
    // Eight bytes of ones stand in for the code address when nothing is running; the offset, both
    // sides, locals, self and call stack are then left out and the globals follow directly.
    w.U64(~uint64_t(0));
  } else {
    w.Pointer(s->Code());
    w.U32(uint32_t(s->curOffset));
    auto writeSide = [&](KXObjectBase* o) {
      // The header flag decides the width of a side: with the script object model it is a full
      // value of 16 bytes (kind, address, object kind), otherwise a 4-byte instance id.
      if (g_GameHeader.scriptObjectModel) {
        RValue v = RValue_Real(0.0);
        v.kind = KIND_OBJECT;
        v.pObj = o;
        VM_DebugWriteRValue(&v, w);
      } else {
        w.U32(o && o->m_objectKind == OBJKIND_INSTANCE ? uint32_t(static_cast<CInstance*>(o)->i_id) : 0u);
      }
    };
    writeSide(s->pSelf);
    writeSide(s->pOther);
    VM_DebugWriteLocals(w, s->pLocals, (flags & 0x10) != 0);
    if ((flags & 0x20) && s->pSelf && s->pSelf->m_objectKind == OBJKIND_INSTANCE) {
      // This word tells the reader whether an instance block follows. It is 0 when self is not
      // asked for and also when self is not an instance.
      w.U32(1);
      VM_DebugWriteInstance(w, static_cast<CInstance*>(s->pSelf));
    } else {
      w.U32(0);
    }
    VM_DebugWriteCallStack(w, s, (flags & 0x40) != 0);
  }
  // From here on the blocks are written with or without a run.
  VM_DebugWriteGlobals(w, (flags & 0x08) != 0);
  Debug_WriteConsoleText(w);
  VM_DebugWriteDSCounts(w);
  VM_DebugWriteRoomInstances(w, (flags & 0x01) != 0);
  VM_DebugWriteGraphicsState(w, (flags & 0x02) != 0);
  Debug_WriteGraphicsState(w, (flags & 0x04) != 0);
  Debug_WritePendingError(w);
}

void VM_DebugWriteRunningStatus(DebugWriter& w, int32_t flags) {
  VM_DebugWriteGlobals(w, (flags & 0x08) != 0);
  VM_DebugWriteDSCounts(w);
  VM_DebugWriteRoomInstances(w, (flags & 0x01) != 0);
}

// Pages hold at most 50 entries. A negative start asks for everything: total 30 gives n 30, while
// total 80 gives n 0 and just the total, so the debugger can page. Start 40 of 60 gives 20. Start
// 70 of 60 gives -10, which goes out as 0xFFFFFFF6 and makes the callers' loops run zero times.
int32_t VM_DebugWriteRange(DebugWriter& w, int32_t total, int32_t& start) {
  int32_t n;
  if (start < 0) {
    start = 0;
    n = total <= 50 ? total : 0;
  } else {
    n = total - start;
    if (n > 50) n = 50;
  }
  w.U32(uint32_t(total));
  w.U32(uint32_t(n));
  return n;
}

namespace {

// Takes the place of the total, or of a grid's width, when the slot holds nothing.
constexpr uint32_t kMissing = 0xFFFFFFFFu;

// Writes n values from `start` by position (0 the first in the writer's order).
template <class At>
void WritePaged(DebugWriter& w, int32_t size, int32_t start, At at) {
  // Must come before the loop, since it turns a negative start into 0.
  const int32_t n = VM_DebugWriteRange(w, size, start);
  for (int32_t i = 0; i < n; ++i) VM_DebugWriteRValue(at(start + i), w);
}

}  // namespace

void VM_DebugWriteList(DebugWriter& w, int32_t index, int32_t start) {
  CDS_List* l = g_DsTables.lists.At(index);
  if (!l) return w.U32(kMissing);
  WritePaged(w, l->Size(), start, [&](int32_t i) { return l->Get(i); });
}

void GetDSMap(DebugWriter& w, int32_t index, int32_t start) {
  // Taken before the lookup and held to the return, so it spans the size, the header and the walk.
  DSLock lock;
  CDS_Map* m = g_DsTables.maps.At(index);
  if (!m) return w.U32(kMissing);
  const int32_t n = VM_DebugWriteRange(w, m->Size(), start);
  int32_t seen = 0, written = 0;
  m->ForEach([&](const RValuePair* p) {
    // The walk has no early exit, so once the page is full the remaining pairs are passed over. A
    // negative n ends up here from the first pair on.
    if (written >= n) return;
    // Pairs have no index, so a page is found by counting: start 50 skips the first 50 pairs met.
    if (seen++ < start) return;
    VM_DebugWriteRValue(&p->key, w);
    VM_DebugWriteRValue(&p->value, w);
    ++written;
  });
  // Reports one console line for each pair the header promised but the walk did not meet.
  for (int32_t i = written; i < n; ++i)
    ErrorConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", m->Size(), start, n);
}

void VM_DebugWriteStack(DebugWriter& w, int32_t index, int32_t start) {
  CDS_Stack* s = g_DsTables.stacks.At(index);
  if (!s) return w.U32(kMissing);
  // Position 0 is the top of the stack: with 5 items it reads m_items[4].
  WritePaged(w, s->Size(), start, [&](int32_t i) { return &s->m_items[s->m_count - 1 - i]; });
}

void VM_DebugWriteQueue(DebugWriter& w, int32_t index, int32_t start) {
  CDS_Queue* q = g_DsTables.queues.At(index);
  if (!q) return w.U32(kMissing);
  // Positions count from the queue's head: with m_head 3, position 0 is m_items[3].
  WritePaged(w, q->Size(), start, [&](int32_t i) { return &q->m_items[q->m_head + i]; });
}

void VM_DebugWritePriority(DebugWriter& w, int32_t index, int32_t start) {
  CDS_Priority* p = g_DsTables.priorities.At(index);
  if (!p) return w.U32(kMissing);
  const int32_t n = VM_DebugWriteRange(w, p->Size(), start);
  for (int32_t i = 0; i < n; ++i) {
    VM_DebugWriteRValue(&p->m_values[start + i], w);
    // The priority follows its value as a bare double with no kind word.
    w.F64(RValue_ToReal(&p->m_priorities[start + i]));
  }
}

// Pages by column rather than by cell: width, height, number of columns, then the cells column by
// column. A start of 0 or more asks for that single column.
void VM_DebugWriteGrid(DebugWriter& w, int32_t index, int32_t start) {
  CDS_Grid* g = g_DsTables.grids.At(index);
  if (!g) return w.U32(kMissing);
  const int32_t width = g->m_width, height = g->m_height;
  w.U32(uint32_t(width));
  w.U32(uint32_t(height));
  int32_t columns = 1;
  if (start < 0) {
    // The whole grid goes out up to 400 cells: 20 by 20 sends 20 columns, 21 by 20 sends none and
    // leaves the debugger to ask for them singly. The product is taken in 64 bits so that large
    // sides cannot overflow.
    columns = int64_t(width) * height <= 400 ? width : 0;
    start = 0;
  }
  // A column past the grid's width is sent as none, and so is every column
  // of a grid without rows.
  if (start >= width || height <= 0) columns = 0;
  w.U32(uint32_t(columns));
  for (int32_t x = start; x < start + columns; ++x)
    for (int32_t y = 0; y < height; ++y) VM_DebugWriteRValue(g->Cell(x, y), w);
}

bool VM_DebugSetListValue(int32_t index, int32_t position, const RValue* value) {
  CDS_List* l = g_DsTables.lists.At(index);
  // The position comes from the debugger and is checked against the size now, as the list may have
  // shrunk since it was read.
  if (!l || position < 0 || position >= l->Size()) return false;
  DS_StoreCell(&l->m_proxy, DS_GCPROXY_LIST, l, l->Get(position), value);
  return true;
}

// Finds the pair by counting in the same ForEach order as GetDSMap, so a position fits what the
// debugger saw as long as the map has not changed in between.
bool VM_DebugSetMapValue(int32_t index, int32_t position, const RValue* value) {
  DSLock lock;
  CDS_Map* m = g_DsTables.maps.At(index);
  if (!m || position < 0 || position >= m->Size()) return false;
  RValuePair* target = nullptr;
  int32_t seen = 0;
  m->ForEach([&](const RValuePair* p) {
    // ForEach hands out const pairs, hence the cast. Just the value is replaced later; the key
    // stays, so the pair remains where its key puts it.
    if (seen++ == position) target = const_cast<RValuePair*>(p);
  });
  if (!target) return false;
  DS_StoreCell(&m->m_proxy, DS_GCPROXY_MAP, m, &target->value, value);
  return true;
}

bool VM_DebugSetStackValue(int32_t index, int32_t position, const RValue* value) {
  CDS_Stack* s = g_DsTables.stacks.At(index);
  if (!s || position < 0 || position >= s->Size()) return false;
  // Counts from the top like VM_DebugWriteStack; both must change together.
  DS_StoreCell(&s->m_proxy, DS_GCPROXY_STACK, s, &s->m_items[s->m_count - 1 - position], value);
  return true;
}

bool VM_DebugSetQueueValue(int32_t index, int32_t position, const RValue* value) {
  CDS_Queue* q = g_DsTables.queues.At(index);
  if (!q || position < 0 || position >= q->Size()) return false;
  // Counts from the head like VM_DebugWriteQueue.
  DS_StoreCell(&q->m_proxy, DS_GCPROXY_QUEUE, q, &q->m_items[q->m_head + position], value);
  return true;
}

bool VM_DebugSetPriorityValue(int32_t index, int32_t position, const RValue* value) {
  CDS_Priority* p = g_DsTables.priorities.At(index);
  if (!p || position < 0 || position >= p->Size()) return false;
  // Replaces the value alone; the entry keeps its priority.
  DS_StoreCell(&p->m_proxy, DS_GCPROXY_PRIORITY, p, &p->m_values[position], value);
  return true;
}

bool VM_DebugSetGridValue(int32_t index, int32_t column, int32_t row, const RValue* value) {
  CDS_Grid* g = g_DsTables.grids.At(index);
  // Contains must pass before Set, as column and row come unchecked from the caller.
  if (!g || !g->Contains(column, row)) return false;
  g->Set(column, row, value);
  return true;
}
