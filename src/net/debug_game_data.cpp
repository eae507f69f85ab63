/*
 * Turns the running game's tables into one binary reply for the debugger. Debug_SendGameData
 * writes a short header, has Debug_WriteGameData emit each tag followed by its section, then fills
 * in the size and sends the buffer. The section writers share nothing but the DebugWriter they
 * append to, so the order of their writes is the format itself. Where the number of rows is known
 * beforehand it is written first; where rows may be skipped, a DebugPatchedCount is opened before
 * the loop and finished after it.
 */
#include "net/debug_game_data.h"

#include <cstring>

#include "anim/timeline.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/os_queries.h"
#include "data/buffer.h"
#include "net/debug_link.h"
#include "net/debug_view.h"
#include "net/kx_socket.h"
#include "net/packet_framing.h"
#include "value/code_variable.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"

namespace {

const uint8_t* CodeBytes(const CCode* c) { return c && c->m_pVM ? c->m_pVM->m_pBuffer : nullptr; }

// The text of a string-table record (length word, then the text), null when
// it does not lie inside the image.
const char* GameString(int32_t i) {
  const GameDataState& g = g_GameData;
  if (!g.image || i < 0 || i >= g.stringTable.count) return nullptr;
  const uint64_t offset = g.stringTable.Word(i);
  // At least one byte must remain after the length word. With a length of 100, offset 96 is
  // refused (96 + 4 >= 100), while offset 95 leaves a room of 1 and passes only if that last byte
  // is the terminator.
  if (offset + 4 >= g.length) return nullptr;
  const char* text = reinterpret_cast<const char*>(g.image + offset + 4);
  const size_t room = g.length - size_t(offset) - 4;
  // Callers treat the result as a C string, so the terminator has to be found inside the image;
  // the length word is not consulted.
  return memchr(text, 0, room) ? text : nullptr;
}

}  // namespace

void Debug_WriteCodeEntries(DebugWriter& w) {
  // The count goes out before the walk, so it must agree with the number of linked entries; the
  // tally below only feeds the console line.
  w.U32(uint32_t(g_Code.list.count));
  int32_t written = 0;
  for (CCode* c = g_Code.list.head; c; c = c->m_pNext, ++written) {
    w.U32(uint32_t(c->m_index));
    w.Text(c->m_pName);
  }
  ErrorConsole->Output("%d code buffers added (%d)\n", written, w.Position());
}

void Debug_WriteObjectTable(DebugWriter& w) {
  DebugPatchedCount objects(w);
  Object_ForEach([&](CObject* o) {
    objects.Add();
    w.U32(uint32_t(o->m_index));
    w.U32(o->m_flags);
    w.U32(uint32_t(o->m_spriteIndex));
    w.U32(uint32_t(o->m_maskIndex));
    w.U32(uint32_t(o->m_depth));
    w.U32(uint32_t(o->m_parentIndex));
    w.Text(o->m_pName);
    // All 15 types get a group, an empty one with a count of zero, because the type is not written
    // and follows only from the group's position.
    for (int32_t type = 0; type < 15; ++type) {
      DebugPatchedCount events(w);
      for (int32_t i = 0; i < o->m_events.Capacity(); ++i) {
        const auto& e = o->m_events.EntryAt(i);
        // The key holds the event type in its high 32 bits and the number within the type in its
        // low 32: 0x0000000300000001 is type 3, number 1. Entries lie anywhere in the table, so
        // each type scans its full capacity.
        if (e.hash == 0 || !e.value || int32_t(uint64_t(e.key) >> 32) != type) continue;
        const CEvent* ev = e.value;
        w.U32(uint32_t(e.key & 0xFFFFFFFF));
        w.U32(uint32_t(ev->m_codeIndex));
        w.Pointer(CodeBytes(ev->m_code));
        w.Text(ev->m_code ? ev->m_code->m_pName : nullptr);
        events.Add();
      }
      events.Finish();
    }
  });
  objects.Finish();
}

void Debug_WriteScripts(DebugWriter& w) {
  DebugPatchedCount count(w);
  // A missing script still gets a row (index -1, null name), which keeps row i matched to script
  // i.
  for (int32_t i = 0, n = Script_Count(); i < n; ++i) {
    CScript* s = Script_Find(i);
    count.Add();
    CCode* code = s ? s->GetCode() : nullptr;
    const int32_t index = code ? code->m_index : -1;
    w.S32(index);
    // The two addresses are present only for a non-negative index, so a reader must test the index
    // before going on.
    if (index >= 0) {
      const uint8_t* bytes = CodeBytes(code);
      w.Pointer(bytes);
      // The first address is the buffer's start, the second where this script begins within it.
      w.Pointer(bytes ? bytes + code->m_startOffset : nullptr);
    }
    w.Text(s ? s->m_pName : nullptr);
  }
  count.Finish();
}

void Debug_WriteNames(DebugWriter& w) {
  const BuiltinFunctionTable& t = g_BuiltinFunctions;
  w.U32(uint32_t(t.count));
  for (int32_t i = 0; i < t.count; ++i) w.Text(t.entries[i].name);
  DebugPatchedCount variables(w);
  for (int32_t slot = 0, n = Code_Variable_NameSlots(); slot < n; ++slot) {
    const char* name = Code_Variable_SlotName(slot);
    if (!name) continue;
    // Empty slots are skipped, so each name carries its id, shifted past the built-in variables'
    // indexes.
    w.S32(slot + VARIABLE_ID_SCRIPT);
    w.Text(name);
    variables.Add();
  }
  variables.Finish();
  const int32_t strings = g_GameData.stringTable.count;
  w.U32(uint32_t(strings));
  for (int32_t i = 0; i < strings; ++i) {
    const char* s = GameString(i);
    // An unreadable or empty string still takes a row, as null, so positions remain string
    // indexes.
    w.Text(s && *s ? s : nullptr);
  }
}

void Debug_WriteRoomCode(DebugWriter& w) {
  const auto name = DebugLink_Game().instanceCodeName;
  int32_t written = 0;  // instance creation codes so far, over all rooms
  const int32_t rooms = Room_Count();
  w.U32(uint32_t(rooms));
  for (int32_t r = 0; r < rooms; ++r) {
    CRoom* room = Room_Find(r);
    w.Text(room ? room->m_pName : nullptr);
    CCode* creation = room ? room->m_pCreationCode : nullptr;
    if (creation) {
      w.U32(uint32_t(creation->m_index));
      w.Pointer(CodeBytes(creation));
    } else {
      // Without creation code no address follows this marker, unlike in the timeline rows.
      w.U32(0xFFFFFFFFu);
    }
    DebugPatchedCount codes(w);
    const RoomDefinitionList* list = room ? room->m_pInstanceDefinitions : nullptr;
    for (int32_t i = 0; list && i < list->count; ++i) {
      const uint8_t* rec = list->records[i];
      const int32_t id = GameData_I32(rec + ROOMINST_ID);
      // The loader keeps the code-table slot of the creation code here; an
      // instance without one has an empty slot (or -1 when added at run time).
      const CCode* code = Code_GetEntry(GameData_I32(rec + ROOMINST_CREATION_CODE));
      if (id < 0 || !code || code->m_index == -1) continue;
      w.U32(uint32_t(code->m_index));
      w.Pointer(CodeBytes(code));
      // The number runs on across rooms and counts only rows written: if room 0 writes two, room
      // 1's first asks for name 2.
      w.Text(name ? name(written++) : nullptr);
      w.U32(uint32_t(id));
      codes.Add();
    }
    codes.Finish();
  }
}

void Debug_WriteTimelines(DebugWriter& w) {
  const int32_t timelines = TimeLine_Count();
  w.U32(uint32_t(timelines));
  for (int32_t i = 0; i < timelines; ++i) {
    w.Text(TimeLine_GetName(i));
    CTimeLine* t = TimeLine_Find(i);
    const int32_t moments = t ? t->GetMomentCount() : 0;
    w.U32(uint32_t(moments));
    for (int32_t m = 0; m < moments; ++m) {
      w.U32(uint32_t(t->GetMomentTime(m)));
      // A moment keeps an event record or a tagged script index; only an
      // event has a code entry to name.
      const uintptr_t action = t->GetMomentEvent(m);
      const CEvent* ev = (action & 1) == 0 ? reinterpret_cast<const CEvent*>(action) : nullptr;
      // A script moment still fills both fields, with 0xFFFFFFFF and null, so every moment's row
      // has the same layout.
      w.U32(ev ? uint32_t(ev->m_codeIndex) : 0xFFFFFFFFu);
      w.Pointer(ev ? CodeBytes(ev->m_code) : nullptr);
    }
  }
}

void Debug_WriteGameData(DebugWriter& w) {
  w.U32(kDebugTagVersion);
  w.U32(12);
  w.U32(uint32_t(OS_GetType()));
  // From here on no length follows a tag: a reader reaches the next one only by parsing the whole
  // section.
  w.U32(kDebugTagCode);
  Debug_WriteCodeEntries(w);
  w.U32(kDebugTagObjects);
  Debug_WriteObjectTable(w);
  w.U32(kDebugTagScripts);
  Debug_WriteScripts(w);
  w.U32(kDebugTagNames);
  Debug_WriteNames(w);
  w.U32(kDebugTagRoomCode);
  Debug_WriteRoomCode(w);
  w.U32(kDebugTagTimelines);
  Debug_WriteTimelines(w);
}

void Debug_SendGameData(kxSocket* client, IBuffer* reply) {
  DebugWriter w(reply);
  w.U32(kDebuggerMarker);
  w.U32(0);
  w.U32(2);
  Debug_WriteGameData(w);
  // Replaces the zero written after the four-byte marker; the total is known only once every
  // section is in.
  w.PatchU32(4, uint32_t(reply->m_UsedSize));
  // A reply that cannot go: the debugger's connection broke, and the read
  // that brought the request gives it up.
  if (client->Send(reply->m_pData, reply->m_UsedSize) < 0) client->m_dropped = true;
}
