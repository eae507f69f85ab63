// The misc family of built-ins: debug messages and debug switches.
#include "lib/misc_functions.h"

#include "lib/platform_functions.h"

#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "anim/particle_system.h"
#include "anim/timeline.h"
#include "audio/audio_engine.h"
#include "data/buffer_manager.h"
#include "data/ds_manager.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "base/game_header.h"
#include "gfx/surface.h"
#include "net/debug_link.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/vm_exec.h"
#include "world/mp_grid.h"
#include "world/path.h"
#include "world/room.h"


namespace {

// The switches debug_event sets that have no other owner.
struct MiscState {
  bool vmTrace = false;      // nothing reads it
  bool breakOnError = false;  // read by the error form once it offers a break
};
MiscState g_Misc;

constexpr size_t kLinePiece = 1023;

// Games of major version 2 and up forward debug texts to the debugger.
void ForwardToDebugger(const char* text) {
  if (g_GameHeader.runtimeGeneration >= 2 && g_GameHeader.debugOff == 0) Debug_AddMessage(1, "%s", text);
}

void ResourceCounts() {
  tagIConsole* c = ErrorConsole;
  c->Output("Resource Counts\n");
  c->Output("DS Lists: %d\n", DS_CountLiveLists());
  c->Output("DS Maps: %d\n", DS_CountLiveMaps());
  c->Output("DS Queues: %d\n", DS_CountLiveQueues());
  c->Output("DS Grids: %d\n", DS_CountLiveGrids());
  c->Output("DS Priority: %d\n", DS_CountLivePriorities());
  c->Output("DS Stacks: %d\n", DS_CountLiveStacks());
  c->Output("MP Grids: %d\n", MPGrid_Count());
  if (CRoom* room = Room_Current()) c->Output("Instances: %d\n", room->m_active.count);
  c->Output("Sprites: %d\n", Sprite_Count());
  c->Output("Surfaces: %d\n", GR_Surface_Count());
  c->Output("Paths: %d\n", Path_Count());
  c->Output("Buffers: %d\n", Buffer_CountUsed());
  c->Output("Fonts: %d\n", Font_Count());
  c->Output("Rooms: %d\n", Room_CountExisting());
  c->Output("Timelines: %d\n", TimeLine_Count());
  c->Output("Audio Emitters: %d\n", Audio_CountEmitters());
  c->Output("Particle Systems: %d\n", ParticleSystem_Count());
  c->Output("Particle Types: %d\n", ParticleType_Count());
  c->Output("Particle Emitters: %d\n", ParticleEmitter_Count());
}

// The switch words, tested in order on the text's first n characters.
#define DEBUG_EVENT_SWITCHES(X)                                           \
  X("DumpMemory", 6, MemoryManager::DumpMemory())                         \
  X("VMTraceOn", 9, g_Misc.vmTrace = true)                                \
  X("VMTraceOff", 10, g_Misc.vmTrace = false)                             \
  X("VMBadRefsIgnore", 15, g_VM.ignoreBadRefs = true)                     \
  X("VMBadRefsCrash", 14, g_VM.ignoreBadRefs = false)                     \
  X("MultithreadGCOn", 15, g_GC.multithreadWanted = true)                 \
  X("MultithreadGCOff", 15, g_GC.multithreadWanted = false)               \
  X("OutputDebugOn", 13, Console_Settings().outputDebugString = true)      \
  X("OutputDebugOff", 14, Console_Settings().outputDebugString = false)    \
  X("BreakOnError", 12, g_Misc.breakOnError = true)                       \
  X("ResourceCounts", 14, ResourceCounts())

}  // namespace

void F_ShowDebugMessage(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  const RValue* v = argc > 0 ? &args[0] : &undefined;
  char* block = nullptr;
  const char* text;
  if (v->kind == KIND_STRING) {
    text = v->GetString();
  } else {
    size_t capacity = 256;
    block = static_cast<char*>(KX_ALLOC(capacity));
    char* write = block;
    *write = 0;
    RValue_AppendText(&block, &write, &capacity, v);
    text = block;
  }
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length <= 1024) {
    DebugConsole->Output("%s\n", text);
  } else {
    // Long texts go out in pieces of 1023 bytes, the line end after the last.
    const size_t pieces = (length - 1) / kLinePiece;
    char piece[kLinePiece + 1];
    for (size_t i = 0; i < pieces; ++i) {
      std::memcpy(piece, text + i * kLinePiece, kLinePiece);
      piece[kLinePiece] = 0;
      DebugConsole->Output("%s", piece);
    }
    DebugConsole->Output("%s\n", text + pieces * kLinePiece);
  }
  ForwardToDebugger(text);
  KX_FREE(block);
}

void F_DebugEvent(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const char* text = argc > 0 ? KXGetString(args, 0) : "";
  MemoryManager::LogEvent("%s", text);
#define DEBUG_EVENT_SWITCH(word, n, effect) \
  if (std::strncmp(text, word, n) == 0) {   \
    effect;                                 \
  } else
  DEBUG_EVENT_SWITCHES(DEBUG_EVENT_SWITCH) {}
#undef DEBUG_EVENT_SWITCH
  ForwardToDebugger(text);
}

void InitMiscFunctions() {
  Code_Function_Add("window_handle", F_WindowHandle, 0);
  Code_Function_Add("window_device", F_WindowDevice, 0);
  Code_Function_Add("show_debug_message", F_ShowDebugMessage, 1);
  Code_Function_Add("debug_event", F_DebugEvent, 1);
  Code_Function_Add("set_program_priority", F_SetProgramPriority, 1);
  Code_Function_Add("set_application_title", F_SetApplicationTitle, 1);
  Code_Function_Add("clipboard_has_text", F_ClipboardHasText, 0);
  Code_Function_Add("clipboard_set_text", F_ClipboardSetText, 1);
  Code_Function_Add("clipboard_get_text", F_ClipboardGetText, 0);
}
