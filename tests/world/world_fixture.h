// Shared fixture of the game-world tests: games built in memory with the game
// builder and loaded through both passes, or objects and rooms made
// directly; code from the interpreter's listings; everything freed again.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/sprite.h"
#include "game/deferred_lists.h"
#include "game/game_data.h"
#include "game/game_header.h"
#include "game/game_loading.h"
#include "game/room_entry.h"
#include "gamebuild/game_builder.h"
#include "support/captured_console.h"
#include "value/code_entry.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/code_constant.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "world/event_dispatch.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"
#include "world/script.h"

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
  }

  void TearDown() override {
    Room_FreeAll();
    Run_FreeCarriedInstances();
    Run_SetRoomChangeCode(ROOM_CHANGE_NONE);
    UpdateActiveLists();
    Room_DestroyCounter() = 0;
    InstanceTree_Reset();
    Object_FreeEventLists();
    Object_FreeAll();
    Script_Free();
    GameData_Free();
    Sprite_ClearInMemory();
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
