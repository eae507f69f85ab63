// The "Game.." built-ins: instance, room and game commands for scripts.
// Arguments are read by position (int32 for objects, instances, targets and
// counts; float for coordinates; bool for flags); answers are reals (ids,
// counts, 1 or 0, -4 for no instance), except that with the script-object
// model the creation built-ins and instance_find answer the instance itself.
#include "lib/game_functions.h"

#include "base/timing.h"
#include "base/game_header.h"
#include "game/game_save.h"
#include "value/arg_readers.h"
#include "value/instance.h"
#include "vm/code_function.h"
#include "world/game_commands.h"
#include "world/instance_commands.h"
#include "world/room_table.h"

namespace {

// A created or found instance: the instance itself with the script-object
// model (a null reference for none), else its id (the failure value for none).
void AnswerInstance(RValue* result, KXObjectBase* obj, double failure) {
  if (g_GameHeader.scriptObjectModel) {
    RValue_Free(result);
    result->kind = KIND_OBJECT;
    result->flags = 0;
    result->pObj = obj;
    return;
  }
  CInstance* inst = CInstance_From(obj);
  *result = RValue_Real(inst ? inst->i_id : failure);
}

void SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}

void F_InstanceFind(RValue* result, KXObjectBase* self, KXObjectBase* other, int, RValue* args) {
  AnswerInstance(result, Game_InstanceFind(self, other, KXGetInt32(args, 0), KXGetInt32(args, 1)), -4);
}

void F_InstanceExists(RValue* result, KXObjectBase* self, KXObjectBase* other, int, RValue* args) {
  SetReal(result, Game_InstanceExists(self, other, KXGetInt32(args, 0)) ? 1 : 0);
}

void F_InstanceNumber(RValue* result, KXObjectBase* self, KXObjectBase* other, int, RValue* args) {
  SetReal(result, Game_InstanceNumber(self, other, KXGetInt32(args, 0)));
}

void F_InstanceCreate(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  const float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1);
  AnswerInstance(result, Command_InstanceCreate(KXGetInt32(args, 2), x, y), -1);
}

void F_InstanceCreateDepth(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  const float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1);
  const int32_t depth = KXGetInt32(args, 2);
  AnswerInstance(result, Command_InstanceCreateDepth(KXGetInt32(args, 3), x, y, depth, nullptr), -1);
}

void F_InstanceCreateLayer(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  const float x = KXGetFloat(args, 0), y = KXGetFloat(args, 1);
  const int32_t object = KXGetInt32(args, 3);
  CInstance* inst = (args[2].kind & KIND_MASK) == KIND_STRING
                        ? Command_InstanceCreateLayerName(object, x, y, KXGetString(args, 2), nullptr)
                        : Command_InstanceCreateLayer(object, x, y, KXGetInt32(args, 2), nullptr);
  AnswerInstance(result, inst, -4);
}

void F_InstanceCopy(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue* args) {
  SetReal(result, Command_InstanceCopy(CInstance_From(self), KXGetBool(args, 0)));
}

void F_InstanceChange(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue* args) {
  Command_InstanceChange(self, KXGetInt32(args, 0), KXGetBool(args, 1));
}

void F_InstanceDestroy(RValue*, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  const int32_t target = argc > 0 ? KXGetInt32(args, 0) : -1;
  const bool perform = argc > 1 ? KXGetBool(args, 1) : true;
  Game_InstanceDestroy(self, other, target, perform);
}

void F_PositionDestroy(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Command_PositionDestroy(KXGetFloat(args, 0), KXGetFloat(args, 1));
}

void F_PositionChange(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Command_PositionChange(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetInt32(args, 2), KXGetBool(args, 3));
}

void F_InstanceIdGet(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  SetReal(result, Game_InstanceIdGet(KXGetInt32(args, 0)));
}

void F_RoomGoto(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) { Command_RoomGoto(KXGetInt32(args, 0)); }
void F_RoomGotoPrevious(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_RoomGotoNext(); }
void F_RoomRestart(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_RoomRestart(); }

void F_RoomPrevious(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  const int32_t room = KXGetInt32(args, 0);
  SetReal(result, Room_Exists(room) ? Room_Previous(room) : -1);
}

void F_RoomNext(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  const int32_t room = KXGetInt32(args, 0);
  SetReal(result, Room_Exists(room) ? Room_Next(room) : -1);
}

void F_GameEnd(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) { Game_End(argc, args); }
void F_GameRestart(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { Command_GameRestart(); }
// Saves answer whether they were written, loads whether they were queued.
void F_GameLoad(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  SetReal(result, Run_LoadGame(KXGetString(args, 0)) ? 1 : 0);
}
void F_GameSave(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  SetReal(result, Run_SaveGame(KXGetString(args, 0)) ? 1 : 0);
}
void F_GameSaveBuffer(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  SetReal(result, Run_SaveGameToBuffer(KXGetInt32(args, 0)) ? 1 : 0);
}
void F_GameLoadBuffer(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  SetReal(result, Run_QueueLoadGame(KXGetInt32(args, 0)) ? 1 : 0);
}

// Room transitions are not supported.
void F_TransitionDefine(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { SetReal(result, -1); }
void F_TransitionExists(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { SetReal(result, -1); }

// Waits at most three seconds (the product is taken in 32 bits).
void F_Sleep(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  const int32_t micros = int32_t(uint32_t(KXGetInt32(args, 0)) * 1000u);
  Timing_Wait(micros);
}

// The group in registration order: name, handler, argument count (-1 any),
// registered only outside the newer-runtime mode.
#define GAME_FUNCTIONS(X)                                 \
  X("instance_find", F_InstanceFind, 2, false)            \
  X("instance_exists", F_InstanceExists, 1, false)        \
  X("instance_number", F_InstanceNumber, 1, false)        \
  X("instance_create", F_InstanceCreate, 3, true)         \
  X("instance_create_depth", F_InstanceCreateDepth, 4, false) \
  X("instance_create_layer", F_InstanceCreateLayer, 4, false) \
  X("instance_copy", F_InstanceCopy, 1, false)            \
  X("instance_change", F_InstanceChange, 2, false)        \
  X("instance_destroy", F_InstanceDestroy, -1, false)     \
  X("position_destroy", F_PositionDestroy, 2, false)      \
  X("position_change", F_PositionChange, 4, false)        \
  X("instance_id_get", F_InstanceIdGet, 1, false)         \
  X("room_goto", F_RoomGoto, 1, false)                    \
  X("room_goto_previous", F_RoomGotoPrevious, 0, false)   \
  X("room_goto_next", F_RoomGotoNext, 0, false)           \
  X("room_previous", F_RoomPrevious, 1, false)            \
  X("room_next", F_RoomNext, 1, false)                    \
  X("room_restart", F_RoomRestart, 0, false)              \
  X("game_end", F_GameEnd, -1, false)                     \
  X("game_restart", F_GameRestart, 0, false)              \
  X("game_load", F_GameLoad, 1, false)                    \
  X("game_save", F_GameSave, 1, false)                    \
  X("game_save_buffer", F_GameSaveBuffer, 1, false)       \
  X("game_load_buffer", F_GameLoadBuffer, 1, false)       \
  X("transition_define", F_TransitionDefine, 2, false)    \
  X("transition_exists", F_TransitionExists, 1, false)    \
  X("sleep", F_Sleep, 1, false)

}  // namespace

void InitGameFunctions() {
#define REGISTER_GAME_FUNCTION(name, handler, count, olderRuntimeOnly) \
  if (!(olderRuntimeOnly) || !g_GameHeader.newerRuntime) Code_Function_Add(name, handler, count);
  GAME_FUNCTIONS(REGISTER_GAME_FUNCTION)
#undef REGISTER_GAME_FUNCTION
}
