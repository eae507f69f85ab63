// Shared fixture of the game-world tests: games built in memory with the game
// builder and loaded through both passes, or objects and rooms made
// directly; code from the interpreter's listings; everything freed again.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/sequence.h"
#include "asm/assembler.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "assets/sprite.h"
#include "gfx/camera_manager.h"
#include "world/deferred_lists.h"
#include "game/code_constant.h"
#include "game/game_chunks.h"
#include "base/game_header.h"
#include "game/game_loading.h"
#include "game/room_entry.h"
#include "game/script_chunk.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/captured_console.h"
#include "vm/code_entry.h"
#include "value/gc.h"
#include "value/arg_readers.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_strings.h"
#include "world/event_dispatch.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"

// Listing fragments: each pushes one value (a variable), or runs a call.
namespace listing {
inline std::string Num(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
inline std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
// A built-in or instance variable of self.
inline std::string Var(const std::string& name) { return "push.v $" + name + "$ imm=-1\n"; }
inline std::string Local(const std::string& name) { return "push.l.v $" + name + "$ imm=-7\n"; }
inline std::string SetLocal(const std::string& name) { return "pop.v.v $" + name + "$ imm=-7\n"; }
// A call whose value stays on the stack; arguments are pushed last first.
inline std::string Call(const std::string& name, std::vector<std::string> args = {}) {
  std::string text;
  for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
  return text + "call.i " + name + " imm=" + std::to_string(args.size()) + "\n";
}
// A call whose value is dropped.
inline std::string Do(const std::string& name, std::vector<std::string> args = {}) {
  return Call(name, std::move(args)) + "popz.v\n";
}
inline std::string Print(const std::string& value) { return Do("show_debug_message", {value}); }
}  // namespace listing

class WorldTest : public ::testing::Test {
 protected:
  CapturedConsole release, error, debug;
  tagIConsole* saved[3] = {};
  gamebuild::GameBuilder game;
  AsmContext context;
  std::vector<CCode*> codes;
  std::vector<CSprite*> sprites;

  void SetUp() override {
    saved[0] = ReleaseConsole;
    saved[1] = ErrorConsole;
    saved[2] = DebugConsole;
    ReleaseConsole = &release;
    ErrorConsole = &error;
    DebugConsole = &debug;
    g_RunnerLoad = RunnerLoadState{};
    g_GameHeader = GameHeaderState{};
    g_VMError.dialogsEnabled = false;
    if (!g_GC.globalObject) GC_CreateGlobals(64);
    Variable_BuiltIn_Init();
    Room_SetLastInstanceId(100000);
  }

  void TearDown() override {
    Room_FreeAll();
    // (the sequences' shared prototype goes with them: a later test may
    // free every object)
    Sequence_FreeTables();
    Run_FreeCarriedInstances();
    Run_SetGameRunning(false);
    Run_SetRoomChangeCode(ROOM_CHANGE_NONE);
    UpdateActiveLists();
    Room_DestroyCounter() = 0;
    InstanceTree_Reset();
    Object_FreeEventLists();
    Object_FreeAll();
    Script_Free();
    GameData_Free();
    VM_Strings_Free();  // the string constants cached from this game
    Sprite_ClearInMemory();
    CCameraManager_Reset();
    for (CSprite* s : sprites) delete s;
    for (CCode* c : codes) delete c;
    Code_Function_Clear();
    g_VMError.quietErrors = false;
    g_VMError.errorSeen = false;
    ReleaseConsole = saved[0];
    ErrorConsole = saved[1];
    DebugConsole = saved[2];
  }

  // Builds the game and reads it through both passes; false on failure.
  bool Load() {
    std::vector<uint8_t> bytes = game.Build();
    auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size() + 1));
    std::memcpy(image, bytes.data(), bytes.size());
    GameData_SetImage(image, bytes.size());
    if (GameData_PreLoadPass(g_GameData.image, g_GameData.length) != GameDataStatus::Ok) return false;
    return ProcessGameChunks(g_GameData.image, g_GameData.length);
  }

  // A code block of the game from a listing; its index.
  int32_t GameCode(const std::string& name, const std::string& text) {
    gamebuild::CodeBlock block;
    block.name = name;
    gamebuild::SourceError error;
    EXPECT_TRUE(gamebuild::AssembleCodeBlock(text, game, block, &error))
        << name << ": line " << error.line << ": " << error.message;
    return game.AddCode(std::move(block));
  }
  // An object of the game with events {type, subtype, listing}.
  struct EventText {
    int32_t type, subtype;
    std::string text;
  };
  int32_t GameObject(const std::string& name, std::vector<EventText> events, int32_t parent = -1) {
    gamebuild::Object o;
    o.name = name;
    o.parent = parent;
    for (const EventText& e : events)
      o.events.push_back({e.type, e.subtype,
                          GameCode(name + "_" + std::to_string(e.type) + "_" + std::to_string(e.subtype), e.text)});
    return game.AddObject(std::move(o));
  }
  // Loads the game, prepares its scripts and enters the first room.
  bool Start() {
    try {
      if (!Load() || !Script_Prepare()) return false;
      Run_SetGameRunning(true);
      Run_StartGame();
    } catch (const KXQVLException& e) {
      const char* message = KXQVLException_Message(e);
      ADD_FAILURE() << "script error: " << (message ? message : "?");
      return false;
    }
    return true;
  }
  // The lines the game printed with show_debug_message.
  std::vector<std::string> Printed() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = debug.text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(debug.text.substr(start, end - start));
    std::erase_if(lines, [](const std::string& l) {
      return l.rfind("Collision Event time", 0) == 0 || l.rfind("Total memory used", 0) == 0;
    });
    return lines;
  }

  // A code block whose bytes are one exit instruction (for objects whose
  // events are not run).
  int32_t ExitCode(const std::string& name) {
    gamebuild::CodeBlock block;
    block.name = name;
    block.bytecode = {0x00, 0x00, 0x00, 0x9D};
    return game.AddCode(std::move(block));
  }

  // A code entry over an assembled listing, freed with the fixture.
  CCode* Code(const std::string& listing, const char* name = "test_code") {
    AsmError e;
    VMBuffer* b = Asm_AssembleBuffer(listing, name, context, &e);
    EXPECT_NE(b, nullptr) << "line " << e.line << ": " << e.message;
    if (!b) return nullptr;
    CCode* c = Asm_MakeCode(name, b, 4, 0, 0);
    codes.push_back(c);
    return c;
  }

  // A sprite of one frame with the given box and origin.
  int MakeSprite(int left, int top, int right, int bottom, int xOrigin = 0, int yOrigin = 0, bool precise = false) {
    auto* s = new CSprite();
    s->m_numFrames = 1;
    s->m_bboxLeft = left;
    s->m_bboxTop = top;
    s->m_bboxRight = right;
    s->m_bboxBottom = bottom;
    s->m_width = right + 1;
    s->m_height = bottom + 1;
    s->m_xOrigin = xOrigin;
    s->m_yOrigin = yOrigin;
    s->m_precise = precise;
    sprites.push_back(s);
    return Sprite_AddInMemory(s);
  }

  // An object made in memory under an index (the table owns it).
  CObject* MakeObject(int32_t index, int32_t sprite = -1, uint32_t flags = 0) {
    auto* obj = new CObject(index);
    obj->m_spriteIndex = sprite;
    obj->m_flags |= flags;
    Object_Add(obj);
    return obj;
  }
  // Gives an object an event running the listing.
  CEvent* AddEvent(CObject* obj, int32_t type, int32_t subtype, const std::string& listing) {
    CEvent* e = Object_NewEvent(obj->m_index);
    e->m_code = Code(listing);
    obj->AddEvent(type, subtype, e);
    return e;
  }

  // Calls the built-in registered under the name with reals as arguments and
  // the given self and other; the error it raises is kept in builtinError
  // (empty when none). The result is a real (NaN for another kind, a bool's
  // value for a bool).
  double CallBuiltin(const char* name, KXObjectBase* self, std::vector<RValue> args, KXObjectBase* other = nullptr) {
    builtinError.clear();
    int id = -1;
    BuiltinFunctionHandler handler = nullptr;
    if (!Code_Function_Find(name, &id)) {
      ADD_FAILURE() << name << " is not registered";
      return __builtin_nan("");
    }
    Code_Function_Get(id, nullptr, &handler, nullptr);
    RValue result = RValue_Real(0);
    const char* saved = g_ArgReaders.currentBuiltinName;
    g_ArgReaders.currentBuiltinName = name;
    try {
      handler(&result, self, other ? other : self, int(args.size()), args.data());
    } catch (const KXQVLException& e) {
      const char* m = KXQVLException_Message(e);
      builtinError = m ? m : "<no message>";
    }
    g_ArgReaders.currentBuiltinName = saved;
    lastResultKind = result.kind & KIND_MASK;
    const double d = lastResultKind == KIND_REAL || lastResultKind == KIND_BOOL ? result.val : __builtin_nan("");
    RValue_Free(&result);
    for (RValue& v : args) RValue_Free(&v);
    return d;
  }
  std::string builtinError;
  uint32_t lastResultKind = 0;

  // A live room made current, with the given size.
  CRoom* MakeRoom(int32_t width = 640, int32_t height = 480) {
    Room_SetTableLength(Room_Count() + 1);
    auto* room = new CRoom();
    room->m_width = width;
    room->m_height = height;
    Room_SetEntry(Room_Count() - 1, room, nullptr);
    Room_SetCurrent(room);
    return room;
  }
};
