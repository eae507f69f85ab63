/*
 * Answers the debugger's requests. ProcessDebugPacket takes one framed packet, carries out
 * commands that only change the run state, and for the others builds a reply in the caller's
 * buffer: header first, then the body from Debug_ReadCommand, then Reply, which fills in the
 * length and sends. Requests are read through DebugReader, whose failures stick, so a cut-off
 * request yields zeros and empty texts instead of reads past its end. Watches and breakpoint
 * conditions arrive as bytecode, which is patched with this game's ids, verified and run with the
 * error and stepping state of the interrupted game put aside.
 */
#include "net/debug_protocol.h"

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/game_header.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "base/memory_manager.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/texture_table.h"
#include "net/debug_game_data.h"
#include "net/debug_link.h"
#include "net/debug_messages.h"
#include "net/debug_view.h"
#include "net/kx_socket.h"
#include "net/packet_framing.h"
#include "net/profiler.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/vm_buffer.h"
#include "vm/vm_debug.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"
#include "world/game_commands.h"
#include "world/run_state.h"

// ---- request reading --------------------------------------------------------

uint32_t DebugReader::U32() {
  // A read past the end sets the short mark and moves to the end, so later reads of a word also
  // give 0. Callers can therefore read a whole group of fields and ask Short() once.
  if (Left() < 4) {
    m_short = true;
    m_at = m_n;
    return 0;
  }
  uint32_t v;
  std::memcpy(&v, m_p + m_at, 4);
  m_at += 4;
  return v;
}

uint64_t DebugReader::U64() {
  // The low word comes first. The two reads are separate statements because their order decides
  // which half is which.
  const uint64_t low = U32();
  return low | uint64_t(U32()) << 32;
}

double DebugReader::F64() {
  const uint64_t bits = U64();
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

const uint8_t* DebugReader::Bytes(int64_t n) {
  // The result points into the request itself and is not a copy, so it must not outlive the
  // packet.
  if (n < 0 || Left() < n) {
    m_short = true;
    m_at = m_n;
    return nullptr;
  }
  const uint8_t* p = m_p + m_at;
  m_at += n;
  return p;
}

std::string DebugReader::Text() {
  const uint32_t n = U32();
  const uint8_t* p = Bytes(n);
  if (!p) return std::string();
  // The length may include a terminator or padding: all n bytes are consumed, but the text ends at
  // the first zero among them.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

uint32_t DebugReader::Count(int64_t itemBytes) {
  const uint32_t claimed = U32();
  // Bounds a claimed count by what the remaining bytes could hold, so that loops and reservations
  // built on it stay small. With 40 bytes left and items of at least 8, a claim of 1000 comes back
  // as 5 and marks the request short.
  const int64_t fits = itemBytes > 0 ? Left() / itemBytes : Left();
  if (int64_t(claimed) <= fits) return claimed;
  m_short = true;
  return uint32_t(fits);
}

// ---- expressions ------------------------------------------------------------

bool Debug_ReadExpression(DebugReader& r, DebugExpression* expression) {
  (void)r.Text();  // the expression's name: not used for running
  const uint32_t size = r.U32();
  const uint8_t* code = r.Bytes(size);
  expression->strings.clear();
  if (!code) return false;
  std::string* bytecode = &expression->code;
  bytecode->assign(reinterpret_cast<const char*>(code), size);
  // Null unless all four bytes of the word lie inside the code; the offsets come from the request
  // and are written through, so each patch below asks here first. The pointers hold because the
  // code is not resized after this.
  auto wordAt = [&](int64_t offset) -> uint8_t* {
    if (offset < 0 || offset + 4 > int64_t(bytecode->size())) return nullptr;
    return reinterpret_cast<uint8_t*>(bytecode->data()) + offset;
  };
  // A bad place only clears this flag and reading goes on, so that the reader ends up behind this
  // expression and the next watch of the same request is read from its right start.
  bool ok = true;
  const DebugLinkGame& game = DebugLink_Game();
  // Per variable: its name, then the places that use it, each a kind and a code offset. The
  // smallest entry is two words, an empty name's length and a place count of 0.
  for (uint32_t v = 0, n = r.Count(8); v < n; ++v) {
    const std::string name = r.Text();
    for (uint32_t k = 0, m = r.Count(8); k < m; ++k) {
      const int kind = r.S32();
      // The word to patch is the one after the given offset: for offset 8 it is bytes 12 to 15.
      uint8_t* word = wordAt(int64_t(r.U32()) + 4);
      if (!word) {
        ok = false;
        continue;
      }
      const int id = game.findVariable ? game.findVariable(name.c_str(), kind) : -1;
      // The top five bits stay as the tool compiled them and the low 27 take this game's id:
      // 0xA0000123 with id 5 becomes 0xA0000005. An id of -1 is stored as 0x07FFFFFF in those
      // bits.
      const uint32_t w = (Packet_ReadU32(word) & 0xF8000000u) | (uint32_t(id) & 0x07FFFFFFu);
      Packet_WriteU32(word, w);
    }
  }
  // Function places carry an offset only, and the id replaces the whole word, without the kept top
  // bits of a variable.
  for (uint32_t f = 0, n = r.Count(8); f < n; ++f) {
    const std::string name = r.Text();
    int id = -1;
    Code_Function_Find(name.c_str(), &id);
    for (uint32_t k = 0, m = r.Count(4); k < m; ++k) {
      uint8_t* word = wordAt(int64_t(r.U32()) + 4);
      if (word) Packet_WriteU32(word, uint32_t(id));
      else ok = false;
    }
  }
  // The expression's own strings, published while it runs.
  const uint32_t strings = r.Count(4);
  expression->strings.reserve(strings);
  for (uint32_t s = 0; s < strings; ++s) expression->strings.push_back(r.Text());
  for (uint32_t k = 0, n = r.Count(4); k < n; ++k) {
    // Here the word before the given offset is patched: offset 12 changes bytes 8 to 11, and
    // offset 0 is refused because it would lie before the code.
    uint8_t* word = wordAt(int64_t(r.U32()) - 4);
    if (word) Packet_WriteU32(word, 0xC0070000u);
    else ok = false;
  }
  // Both are needed: the flag tells of places outside the code, Short() of a request that ended
  // early.
  return ok && !r.Short();
}

namespace {

// Publishes an expression's string table for the length of its run and
// puts back the table of the run it interrupted (a breakpoint condition met
// inside a watch's call).
class DebugStringsScope {
 public:
  // The table in force is copied text by text before the new one replaces it, and the destructor
  // publishes the copy.
  explicit DebugStringsScope(const std::vector<std::string>& strings) {
    for (int i = 0, n = VM_DebugStrings_Count(); i < n; ++i) {
      const char* t = VM_DebugStrings_Text(i);
      // A null entry is kept as "" and Publish turns "" back into null, so the entry count and the
      // positions survive the round trip.
      m_saved.push_back(t ? t : "");
    }
    Publish(strings);
  }
  ~DebugStringsScope() { Publish(m_saved); }
  DebugStringsScope(const DebugStringsScope&) = delete;
  DebugStringsScope& operator=(const DebugStringsScope&) = delete;

 private:
  // An empty entry is an entry without text.
  static void Publish(const std::vector<std::string>& strings) {
    std::vector<const char*> texts;
    texts.reserve(strings.size());
    for (const std::string& t : strings) texts.push_back(t.empty() ? nullptr : t.c_str());
    VM_DebugStrings_Set(int(texts.size()), texts.data());
  }
  std::vector<std::string> m_saved;
};

}  // namespace

// The result is valid on every return: the value after a good run, otherwise the text "Unable to
// evaluate". What it held before is freed first, so it must already be an initialised value.
bool Debug_RunCode(const char* name, const DebugExpression& expression, RValue* result) {
  RValue_Free(result);
  *result = RValue_Real(0.0);
  const auto* code = reinterpret_cast<const uint8_t*>(expression.code.data());
  const int64_t size = int64_t(expression.code.size());
  // Code is made of 4-byte words and its size is passed on as an int32, so an empty, oversized or
  // uneven block is turned away before the verifier sees it.
  if (size <= 0 || size > INT32_MAX || (size & 3) != 0) {
    result->SetString("Unable to evaluate");
    return false;
  }
  // The bytes are the interpreter's to thread: a copy of their own.
  std::vector<uint8_t> bytes(code, code + size);
  // Lives until the function returns, so the interrupted run gets its strings back after a refusal
  // by the verifier as well as after the run.
  const DebugStringsScope strings(expression.strings);
  // Code from the debugger is checked as the game's own code is.
  std::string refused;
  std::shared_ptr<const VMCodeFacts> facts;
  if (!CodeVerifier_Check(bytes.data(), int32_t(size), 0, &refused, &facts)) {
    result->SetString("Unable to evaluate");
    return false;
  }
  CCode entry(0x7FFFFFFF, false);
  entry.m_pName = name;
  entry.m_pVM = VMBuffer_Create(bytes.data(), size, 0, 0);
  // The facts gathered by the verifier go with the buffer; they are moved, so this must come after
  // the check and only once.
  entry.m_pVM->m_facts = std::move(facts);
  entry.m_codeLength = uint32_t(size);
  VMExecState* run = g_VM.currentRun;
  // An expression sees the scope of the code it interrupted: its self, other and local variables.
  // With no code running, the global object serves as both self and other, and there are no
  // locals.
  KXObjectBase* self = run ? run->pSelf : VM_GlobalObject();
  KXObjectBase* other = run ? run->pOther : VM_GlobalObject();
  KXObjectBase* locals = run ? run->pLocals : nullptr;
  // A step or pause still waiting belongs to the game's code. It is set aside so that the
  // expression neither stops on it nor uses it up, and the whole request is put back afterwards.
  const VMDebugRequest saved = g_VMDebug;
  g_VMDebug.stepMode = -1;
  g_VMDebug.pauseRequested = false;
  VMErrorState& e = g_VMError;
  // Saved so that a failing watch leaves no trace in the game's own error state. errorSeen is
  // cleared before the run, so that afterwards it speaks of this expression alone.
  const bool quiet = e.quietErrors, dialogs = e.dialogsEnabled, seen = e.errorSeen;
  e.quietErrors = true;
  e.dialogsEnabled = false;
  e.errorSeen = false;
  try {
    // (a throw of the expression is its own: it never lands in a try of
    // the game's code it stopped in)
    ArgBlock none;
    VM_ExecCode(&entry, self, other, result, locals, none, nullptr, false, true);
  } catch (...) {
    // A throw ends here and counts as a failure. Letting it pass would skip the restoring below
    // and leave errors quiet for the game.
    e.errorSeen = true;
  }
  // Must be read before errorSeen gets its old value back.
  const bool failed = e.errorSeen;
  if (failed) {
    // A run that failed midway may have left a value behind; it is released before the text takes
    // its place.
    RValue_Free(result);
    result->SetString("Unable to evaluate");
  }
  e.errorSeen = seen;
  e.quietErrors = quiet;
  e.dialogsEnabled = dialogs;
  g_VMDebug = saved;
  return !failed;
}

bool Debug_EvaluateCondition(const uint8_t* blob, int64_t size, RValue* result) {
  DebugExpression expression;
  // A null condition becomes an empty request, which fails to read and ends as "Unable to
  // evaluate", whatever size was given.
  DebugReader r(blob, blob ? size : 0);
  bool ok = Debug_ReadExpression(r, &expression);
  if (ok) {
    ok = Debug_RunCode("watch", expression, result);
  } else {
    RValue_Free(result);
    result->SetString("Unable to evaluate");
  }
  return ok;
}

// ---- reply pieces -----------------------------------------------------------

uint32_t Debug_MemoryInUse(IBuffer* reply) {
  const struct mallinfo2 info = mallinfo2();
  // The reply being built and the console capture exist for the debugger, so their blocks are
  // taken off the heap's total.
  int64_t used = int64_t(info.uordblks) - (reply ? reply->m_Size : 0) - Debug_ConsoleBlockSize();
  // The field has 32 bits: 5 GiB in use is sent as 4294967295, and a negative difference as 0.
  return used > 0 ? uint32_t(used > int64_t(UINT32_MAX) ? UINT32_MAX : used) : 0u;
}

void VM_DebugWriteGraphicsState(DebugWriter& w, bool wanted) {
  // When the state is not wanted, a single 0 takes the place of the block.
  if (!wanted) return w.U32(0);
  w.U32(38);
  g_RenderStateManager.WriteRenderStates(w.Buffer());
  w.U32(GR_Draw_GetColour());
  const float alpha = GR_Draw_GetAlpha();
  // Scales to 0..255 with rounding, so 0.5 gives 128. The ends are handled first, which keeps
  // alphas outside 0..1 in range.
  w.U32(uint32_t(alpha <= 0 ? 0 : alpha >= 1 ? 255 : int(alpha * 255.0f + 0.5f)));
  w.U32(GR_D3D_Get3DMode() ? 1 : 0);
}

void Debug_WriteGraphicsState(DebugWriter& w, bool wanted) {
  if (!wanted) return w.U32(0);
  const int32_t textures = GR_Texture_Count();
  w.S32(textures);
  // With no textures the block ends after the count; neither the application surface nor a list of
  // surfaces follows.
  if (textures <= 0) return;
  w.S32(Graphics_ApplicationSurfaceId());
  DebugPatchedCount count(w);
  // Surface ids may have gaps, so the walk ends when as many were found as the table counts: with
  // surfaces 0 and 5 it stops after id 5. The limit of 1048576 ids ends it if the count is never
  // reached.
  for (int32_t id = 0, found = 0, total = GR_Surface_Count(); found < total && id < (1 << 20); ++id) {
    if (!GR_Surface_Exists(id)) continue;
    ++found;
    w.U32(uint32_t(id));
    count.Add();
  }
  count.Finish();
}

namespace {

void Reply(kxSocket* client, IBuffer* reply) {
  DebugWriter w(reply);
  // The second header word was written as 0 because the size was not known yet. It receives the
  // size of the whole packet, header included, so nothing may be appended after this.
  w.PatchU32(4, uint32_t(reply->m_UsedSize));
  // A reply that cannot go: the debugger's connection broke, and the read
  // that brought the request gives it up.
  if (client->Send(reply->m_pData, reply->m_UsedSize) < 0) client->m_dropped = true;
}

void BeginReply(DebugWriter& w, uint32_t command) {
  w.U32(kDebuggerMarker);
  w.U32(0);
  w.U32(command);
}

// The token goes back unchanged. Bit 0 of the flags turns the profiler on and bit 1 turns frame
// pacing off, so flags of 3 mean profiling at full speed. Asking for a status also empties the
// frame samples, the console capture and, for a newer runtime, the notices.
void WriteStatus(DebugWriter& w, DebugReader& r) {
  DebugLinkState& d = g_DebugLink;
  const uint32_t token = r.U32();
  const int32_t flags = r.S32();
  w.U32(Debug_IsPaused() ? 1 : 0);
  w.U32(token);
  if (g_GameHeader.newerRuntime) {
    // A newer runtime sends the samples themselves and the current rate; the older layout has one
    // whole number, the mean, so samples summing to 180 over 3 frames give 60.
    w.U32(uint32_t(d.fpsCount));
    for (int32_t i = 0; i < d.fpsCount; ++i) w.F32(d.fpsSamples[i]);
    const DebugLinkGame& game = DebugLink_Game();
    w.S32(game.fps ? game.fps() : 0);
  } else {
    // No frame since the last status: the mean is 0.
    w.S32(d.fpsCount > 0 ? int32_t(d.fpsSum / float(d.fpsCount)) : 0);
    d.fpsSum = 0;
  }
  // The next status then covers only the frames after this one.
  d.fpsCount = 0;
  w.U32(Debug_MemoryInUse(w.Buffer()));
  w.U64(0);
  if (g_GameHeader.newerRuntime) Debug_WriteMessages(w);
  Debug_WriteConsoleText(w);
  CProfiler::SetEnabled((flags & 1) != 0);
  if (const DebugLinkGame& game = DebugLink_Game(); game.setPacing) game.setPacing((flags & 2) == 0);
  CProfiler::WriteToBuffer(w.Buffer());
}

void WriteInstances(DebugWriter& w, DebugReader& r) {
  const uint32_t n = r.Count(4);
  w.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = r.U32();
    // Each id asked for gets an entry, found or not: the id, then 0 for an instance that is gone,
    // or 1 and its data.
    w.U32(id);
    CInstance* inst = CInstance::Find(int32_t(id));
    if (!inst) {
      w.U32(0);
      continue;
    }
    w.U32(1);
    VM_DebugWriteInstance(w, inst);
  }
}

void WriteObjects(DebugWriter& w, DebugReader& r) {
  const uint32_t n = r.Count(8);
  w.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t address = r.U64();
    w.U64(address);
    // The address is a number from the tool, and the object may be gone by now. It is looked up
    // here, and only the object that comes back is read.
    KXObjectBase* o = Debug_LiveObject(address);
    if (!o || o->m_objectKind < OBJKIND_OBJECT || o->m_objectKind > OBJKIND_SCRIPTREF) {
      w.U32(0);
      continue;
    }
    w.U32(1);
    VM_DebugWriteVariables(w, o, true);
  }
}

void WriteWatches(DebugWriter& w, DebugReader& r) {
  // An entry needs at least its number and the lengths of its name and code, 12 bytes. Once the
  // bytes run out, the entries left still answer with number 0 and "Unable to evaluate", so the
  // reply holds as many as it announced.
  const uint32_t n = r.Count(12);
  w.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    w.U32(r.U32());
    DebugExpression expression;
    RValue result = RValue_Real(0.0);
    if (Debug_ReadExpression(r, &expression)) {
      (void)Debug_RunCode("watch", expression, &result);  // (a failed one reads "Unable to evaluate")
    } else {
      result.SetString("Unable to evaluate");
    }
    VM_DebugWriteRValue(&result, w);
    RValue_Free(&result);
  }
}

void WriteCallState(DebugWriter& w, DebugReader& r) {
  const int32_t flags = r.S32();
  // The first word tells the tool which layout follows: 0 and the running status, or 1, the memory
  // figures and the full state of the paused code.
  if (!Debug_IsPaused()) {
    w.U32(0);
    VM_DebugWriteRunningStatus(w, flags);
    return;
  }
  w.U32(1);
  w.U32(Debug_MemoryInUse(w.Buffer()));
  w.U64(0);
  VM_DebugWriteState(w, flags);
}

void WriteArrays(DebugWriter& w, DebugReader& r) {
  const uint32_t n = r.Count(12);
  w.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t address = r.U64();
    (void)r.S32();
    w.U64(address);
    KXObjectBase* o = Debug_LiveObject(address);
    // An address that is not a live array is treated as an array of length 0, so its entry keeps
    // the same shape without elements.
    auto* a = o && o->m_objectKind == OBJKIND_ARRAY ? static_cast<RefDynamicArrayOfRValue*>(o) : nullptr;
    const int32_t length = a && a->m_pArray ? a->Length() : 0;
    w.U32(uint32_t(length));
    w.U32(0);
    w.U32(uint32_t(length));
    for (int32_t k = 0; k < length; ++k) VM_DebugWriteRValue(a->Element(k), w);
  }
}

void WriteDataStructures(DebugWriter& w, DebugReader& r) {
  const uint32_t n = r.Count(12);
  w.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t kind = r.U32();
    const int32_t index = r.S32();
    int32_t start = r.S32();
    w.U32(kind);
    w.U32(uint32_t(index));
    w.U32(uint32_t(start < 0 ? 0 : start));
    switch (kind) {
      case 0: VM_DebugWriteList(w, index, start); break;
      case 1: GetDSMap(w, index, start); break;
      case 2: VM_DebugWriteStack(w, index, start); break;
      case 3: VM_DebugWriteQueue(w, index, start); break;
      case 4: VM_DebugWritePriority(w, index, start); break;
      case 5: VM_DebugWriteGrid(w, index, start); break;
      // An unknown kind gets only the three words already written.
      default: break;
    }
  }
}

void WriteBuffers(DebugWriter& w, DebugReader& r) {
  const uint32_t n = r.Count(8);
  w.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t index = r.S32();
    const uint32_t block = r.U32();
    w.U32(uint32_t(index));
    IBuffer* b = Buffer_Get(index);
    // The reply's own buffer is refused as well: it changes and may move while it is being
    // written, so it cannot be copied into itself.
    if (!b || b == w.Buffer()) {
      w.U32(0xFFFFFFFFu);
      continue;
    }
    const int64_t size = b->m_Size;
    int64_t offset = int64_t(block) * 1024;
    // A block past the end falls back to the last one: in a buffer of 2500 bytes, block 7 starts
    // at 7168, so offset 2048 and 452 bytes are sent. Taking size - 1 makes 2048 bytes end in a
    // full block at 1024 and not an empty one at 2048.
    if (offset >= size) offset = size > 0 ? ((size - 1) / 1024) * 1024 : 0;
    int64_t length = size - offset;
    if (length < 0) length = 0;
    if (length > 1024) length = 1024;
    w.U32(uint32_t(size));
    w.U32(uint32_t(b->m_Type));
    w.U32(uint32_t(b->m_Alignment));
    w.U32(uint32_t(b->m_Position));
    w.U32(uint32_t(offset));
    w.U32(uint32_t(length));
    w.Bytes(b->m_pData + offset, length);
  }
}

void SetDataStructureValue(DebugWriter& w, DebugReader& r) {
  const uint32_t kind = r.U32();
  const int32_t index = r.S32();
  const int32_t position = r.S32();
  const int32_t y = r.S32();
  const uint32_t type = r.U32();
  RValue value = RValue_Real(0.0);
  // Type 1 is a text and any other type a double; the rest of the request is read accordingly.
  if (type == 1) value.SetString(r.Text().c_str());
  else value = RValue_Real(r.F64());
  bool ok = false;
  // A request cut short changes nothing and is answered 0, since its fields could be zeros that
  // were never sent.
  if (!r.Short()) switch (kind) {
      case 0: ok = VM_DebugSetListValue(index, position, &value); break;
      case 1: ok = VM_DebugSetMapValue(index, position, &value); break;
      case 2: ok = VM_DebugSetStackValue(index, position, &value); break;
      case 3: ok = VM_DebugSetQueueValue(index, position, &value); break;
      case 4: ok = VM_DebugSetPriorityValue(index, position, &value); break;
      case 5: ok = VM_DebugSetGridValue(index, position, y, &value); break;
      default: break;
    }
  RValue_Free(&value);
  w.U32(ok ? 1 : 0);
}

// One reply carries at most this many bytes of pixels; items past it are
// answered "none" (the tool asks again for fewer).
constexpr int64_t kMaxPixelReplyBytes = int64_t(256) << 20;

void WriteSurfaces(DebugWriter& w, DebugReader& r) {
  const uint32_t n = r.Count(8);
  w.U32(n);
  int64_t budget = kMaxPixelReplyBytes;
  // The device belongs to the main thread: while a modal dialog holds it the
  // "Debugger Thread" answers, and no pixels are read.
  const bool deviceUsable = Graphics_Device() != nullptr && g_DebugLink.debuggerThread == nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t id = r.S32();
    const bool isTexture = r.U32() != 0;
    // A texture leaves the surface id at -1, while a surface brings its texture's id along. An id
    // that is not found leaves the size at 0, so no pixels are read.
    int32_t textureId = -1, surfaceId = -1, width = 0, height = 0;
    if (isTexture) {
      if (const TextureRecord* t = GR_Texture_Exists(id) ? GR_Texture_Get(id) : nullptr) {
        textureId = id;
        width = t->width;
        height = t->height;
      }
    } else if (const SurfaceRecord* s = GR_Surface_Get(id)) {
      surfaceId = id;
      textureId = s->texture;
      width = s->width;
      height = s->height;
    }
    DeviceTexture* texture = textureId >= 0 && GR_Texture_Exists(textureId) ? GR_Texture_GetDeviceTexture(textureId)
                                                                           : nullptr;
    // Computed in 64 bits: 40000 by 40000 pixels take 6400000000 bytes, more than 32 bits hold.
    const int64_t bytes = int64_t(width) * height * 4;
    uint8_t* pixels = nullptr;
    if (texture && deviceUsable && width > 0 && height > 0 && bytes <= budget)
      pixels = Graphics_ReadTexturePixels(texture, 0, 0, width, height);
    // One -1 stands for the whole entry, whether the item is unknown, the device cannot be used,
    // the budget is too small or the read failed.
    if (!pixels) {
      w.S32(-1);
      continue;
    }
    // Only pixels really read count: one item of 8192 by 8192 uses the full 256 MiB, and later
    // ones are then answered with -1.
    budget -= bytes;
    w.S32(textureId);
    w.S32(surfaceId);
    w.U32(uint32_t(width));
    w.U32(uint32_t(height));
    w.U32(uint32_t(bytes));
    w.Bytes(pixels, bytes);
    // The pixels were handed over by the read and are released here, after they were copied into
    // the reply.
    KX_FREE(pixels);
  }
}

void ReadBreakpoints(DebugReader& r) {
  const bool sized = g_GameHeader.newerRuntime;
  // An entry is an address and an enabled word, 12 bytes; a newer runtime adds the size of a
  // condition, which makes 16 before the condition itself.
  const uint32_t n = r.Count(sized ? 16 : 12);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t address = r.U64();
    const uint32_t enabled = r.U32();
    const uint8_t* condition = nullptr;
    uint32_t size = 0;
    if (sized) {
      size = r.U32();
      condition = r.Bytes(size);
      if (!condition) size = 0;
    }
    // Stops before a half-read entry could be applied. When Count had to lower the claimed number
    // the mark is already set, so no breakpoint of that request is touched.
    if (r.Short()) break;
    auto* at = reinterpret_cast<uint32_t*>(uintptr_t(address));
    // The address comes from the tool and setting a breakpoint works on the code at that place, so
    // anything that is not an instruction is reported and skipped.
    if (!VM_IsInstructionAddress(at)) {
      ErrorConsole->Output("Debugger breakpoint at 0x%llx names no instruction\n", (unsigned long long)address);
      continue;
    }
    if (enabled) VM_SetBreakpoint(at, int32_t(size), condition);
    else VM_ClearBreakpoint(at);
  }
  // Set even for an empty list or one with no usable entry, because at start-up the game waits for
  // the list, not for a breakpoint.
  g_DebugLink.breakpointsReceived = true;
}

void Step(DebugReader& r) {
  const int32_t kind = r.S32();
  // Only into, over and out: any other kind would never stop and would keep
  // every later pause from holding.
  if (r.Short() || kind < 0 || kind > 2) return;
  VMDebugRequest& d = g_VMDebug;
  // These values stay when no code is running, as when the game was paused between frames.
  d.stepLine = -1;
  d.stepSource = nullptr;
  d.stepDepth = 0;
  if (VMExecState* s = g_VM.currentRun) {
    d.stepSource = s->Source();
    d.stepLine = VM_GetLineNumber(VM_FindLineEntry(s->LineTable(), s->curOffset), s->Source(), nullptr);
    // Depth is counted through all nested runs, not just the innermost, with one added for each
    // run: an inner run at call depth 2 above an outer one at 1 gives 3 + 2 = 5.
    for (VMExecState* run = s; run; run = run->pPrev) d.stepDepth += run->callDepth + 1;
  }
  d.stepMode = kind;
  // The game is let go last, when the step request is complete.
  Run_SetFramePaused(false);
}

void Pause() {
  if (CProfiler::IsRunning()) CProfiler::SetPaused(true);
  Run_SetFramePaused(true);
  // Forgets the place recorded by an earlier step.
  g_VMDebug.stepLine = -1;
  g_VMDebug.stepSource = nullptr;
  // Code that runs now (a long script) stops at its next instruction.
  g_VMDebug.pauseRequested = true;
}

void RestartGame() {
  // The breakpoints are taken out of the code before the restart, and this flag asks
  // Debug_ReinsertBreakpoints to put them back afterwards.
  g_DebugLink.reinsertBreakpoints = true;
  VM_RemoveBreakpoints();
  Command_GameRestart();
  // A paused game is held and would not get to the restart, so the pause is lifted once the
  // command is placed.
  if (Debug_IsPaused()) Debug_SetPaused(false);
}

void SendKXDebug(kxSocket* client, IBuffer* reply) {
  DebugWriter w(reply);
  w.U32(kDebuggerMarker);
  // This reply has no command word: the bytes of the debug file follow the marker and length
  // directly, or a single 0 when there are none. That is why it does not use BeginReply.
  w.U32(0);
  size_t length = 0;
  const DebugLinkGame& game = DebugLink_Game();
  const uint8_t* image = game.debugImage ? game.debugImage(&length) : nullptr;
  if (image && length > 0) w.Bytes(image, int64_t(length));
  else w.U32(0);
  ErrorConsole->Output("Debug_SendKXDebug: packet size %d\n", reply->m_UsedSize);
  Reply(client, reply);
}

}  // namespace

// Writes a body without a packet header, so the same code serves a request of its own and a part
// of the combined command 19.
void Debug_ReadCommand(int32_t command, DebugWriter& w, DebugReader& r) {
  switch (command) {
    case 1: WriteStatus(w, r); break;
    case 7: WriteInstances(w, r); break;
    case 8: WriteObjects(w, r); break;
    case 10: WriteWatches(w, r); break;
    case 11: WriteCallState(w, r); break;
    case 12: WriteArrays(w, r); break;
    case 13: WriteDataStructures(w, r); break;
    case 15: w.U32(uint32_t(g_DebugLink.pickedInstance)); break;
    case 16: WriteBuffers(w, r); break;
    case 17: SetDataStructureValue(w, r); break;
    case 18: WriteSurfaces(w, r); break;
    // Nothing is written to the reply for an unknown command, only a line to the console.
    default: ErrorConsole->Output("Debug_ReadCommand: unknown command %d\n", command); break;
  }
}

void ProcessDebugPacket(kxSocket* client, IBuffer* reply, const uint8_t* packet, int64_t length) {
  // The header takes 16 bytes, with the command at offset 12 and the arguments from 16 on. A
  // shorter packet is dropped without an answer.
  if (!client || !reply || !packet || length < 16) return;
  const int32_t command = int32_t(Packet_ReadU32(packet + 12));
  DebugReader r(packet + 16, length - 16);
  DebugWriter w(reply);
  switch (command) {
    case 2: Debug_SendGameData(client, reply); return;
    case 3: Pause(); return;
    case 4: Debug_SetPaused(false); return;
    case 6: Step(r); return;
    case 9: ReadBreakpoints(r); return;
    case 14: RestartGame(); return;
    case 20:
      DebugConsole->Output("Got Debugger quit command\n");
      // Only noted here, because the server is still in use while its request is handled; it is
      // destroyed at the next tick once the tool has gone.
      g_DebugLink.quitRequested = true;
      return;
    case 21: SendKXDebug(client, reply); return;
    case 19: {
      // Several requests in one packet: each part is answered by its number and its body under a
      // single header. Parts 1 and 15 give the count 2, then 1 and the status, then 15 and the
      // picked instance.
      BeginReply(w, 19);
      // Each sub-command takes at least its number from the request.
      const uint32_t n = r.Count(4);
      w.U32(n);
      // The parts share one reader and carry no lengths, so each starts where the one before
      // stopped reading; after a shortfall there is nothing sound to go on from.
      for (uint32_t i = 0; i < n && !r.Short(); ++i) {
        const int32_t sub = r.S32();
        w.U32(uint32_t(sub));
        Debug_ReadCommand(sub, w, r);
      }
      Reply(client, reply);
      return;
    }
    case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18:
    case 15:
      BeginReply(w, uint32_t(command));
      Debug_ReadCommand(command, w, r);
      Reply(client, reply);
      return;
    default:
      DebugConsole->Output("ProcessDebugPacket called with unknown command %d\n", command);
      return;
  }
}
