#include "game/script_chunk.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/console.h"
#include "base/error_place.h"
#include "base/message_pump.h"
#include "base/runner_state.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "game/code_chunks.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "net/debug_link.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "vm/code_entry.h"
#include "vm/script.h"
#include "vm/vm_error.h"

namespace {

// Reads a script record at a file offset of the loaded game data: the code
// index, or the source text of a game without code.
void ReadRecord(CScript* script, uint32_t recordOffset) {
  const uint8_t* r = GameData_At(recordOffset, 8, "script record");
  if (g_GameData.hasCode) {
    script->m_codeIndex = GameData_I32(r + 4);
  } else {
    KX_FREE(script->m_pSourceText);
    script->m_pSourceText = Common_CopyText(GameData_Text(GameData_U32(r + 4), "script text"));
  }
}

// A code object for the script's code index; false when the game has no code.
bool Compile(CScript* script) {
  if (!g_GameData.hasCode) return false;
  if (script->m_ownsCode) delete script->m_pCode;
  script->m_pCode = new CCode(script->m_codeIndex, false);
  script->m_ownsCode = true;
  return true;
}

// Whether two code objects run from one bytecode block (a script body and
// the functions declared inside it).
bool SameBytecodeBlock(const CCode* a, const CCode* b) {
  if (a->m_index >= Code_GetCount() || b->m_index >= Code_GetCount()) return false;
  return Code_GetData(a->m_index)->bytecode == Code_GetData(b->m_index)->bytecode;
}

}  // namespace

void Script_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataList list = GameData_ChunkList(body, length, "script list");
  Script_Resize(list.count);
  for (int32_t i = 0; i < list.count; ++i) {
    uint32_t offset = list.Word(i);
    if (!offset) continue;
    const char* name = GameData_Text(GameData_U32(GameData_At(offset, 4, "script record")), "script name");
    auto* script = new CScript(name ? name : "");
    Script_Set(i, script);
    ReadRecord(script, offset);
  }
}

bool Script_Prepare() {
  for (int32_t i = 0; i < Script_Count(); ++i) {
    CScript* script = Script_Find(i);
    if (!script || Compile(script)) continue;
    const char* pending = g_VMError.lastError ? g_VMError.lastError->Get() : "";
    VM_Error("COMPILATION ERROR in Script: %s\n%s", Script_GetRawName(i), pending);
    return false;
  }
  if (Debug_WaitingForConnection()) {
    DebugConsole->Output("Waiting for debugger to connect...\n");
    while (Debug_WaitingForConnection() && !Runner_QuitRequested()) {
      Debug_Tick();
      RunnerProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  KXObjectBase* global = g_GC.globalObject;
  for (int32_t k = 0; k < g_GameData.globalInit.count; ++k) {
    const std::unique_ptr<CCode> code(new CCode(int32_t(g_GameData.globalInit.Word(k)), false));
    const ErrorPlaceScope place("the game's global initialisation code");
    const RValue undefined = RValue_OfKind(KIND_UNDEFINED);
    HeldValue result(&undefined);
    Code_Execute(global, global, code.get(), &result.v);
  }
  // Every script body runs once; one that fails (a function that reads the
  // arguments it is not given here, a throw) leaves the game to go on, its
  // error said once on the console.
  if (g_GameHeader.scriptObjectModel) {
    for (int32_t i = 0; i < Script_Count(); ++i) {
      CScript* script = Script_Find(i);
      if (!script || !script->m_pCode || script->m_pCode->m_startOffset != 0) continue;
      const ErrorPlaceScope place("the body of script %s, run at start-up", Script_GetName(i));
      const RValue zero = RValue_Real(0);
      HeldValue result(&zero);
      std::string report;
      if (!Script_PerformWithReport(i, global, global, &result.v, &report))
        ErrorConsole->Output("%s\n", report.c_str());
    }
  }
  return true;
}

CScript* Script_FindOwner(const char* name) {
  CScript* named = Script_Find(Script_FindByName(name));
  if (!named || !named->m_pCode) return nullptr;
  for (int32_t i = Script_Count() - 1; i >= 0; --i) {
    CScript* s = Script_Find(i);
    if (s && s->m_pCode && s->m_pCode->m_startOffset == 0 && SameBytecodeBlock(s->m_pCode, named->m_pCode)) return s;
  }
  return nullptr;
}
