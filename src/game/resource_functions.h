// The resource built-ins: scripts reach the game's assets by index and by
// name. InitResourceFunctions registers the families in a fixed order
// (sprites, backgrounds, texture groups, sounds, fonts, scripts, paths,
// timelines, objects, rooms, asset_get_index and asset_get_type, sequences
// with animation curves, asset tags); which rows a game registers depends on
// its header's format generation and on the newer-runtime mode.
//
// Conventions every family follows: arguments read by position (an index
// as a 32-bit integer); the result starts as the handler's default and stays
// there on every failure; a bad index is an error only where a family gives
// an error text; booleans are returned as 1 and 0; warnings go to the error
// console and the script goes on.
#pragma once
#include <cstdint>

class KXObjectBase;
struct RValue;

// Registers the resource built-ins (called once by the registrar list while
// the game header is read).
void InitResourceFunctions();

// After a sprite's box, origin or frames change: every instance of the
// current room (active, then deactivated) that shows the sprite is marked
// for a new bounding box. Nothing without a current room.
void Resource_RefreshSpriteInstances(int32_t sprite);

// One argument read as a list of names: a string gives one name, an array
// its string elements (other elements skipped). The array of text pointers
// is a new allocator block the caller frees; the texts belong to the
// argument. A bad argument writes a warning naming the built-in and the
// position (from 1) and gives null.
const char** Resource_ReadNameList(RValue* args, int position, const char* builtinName, int32_t* count);

// background_name and background_get_name, which the layer family registers
// again as tileset_get_name: the background's name, "<undefined>" for none.
void F_BackgroundGetName(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);

// The family registrars, in the order InitResourceFunctions calls them.
void Resource_RegisterSpriteFunctions();
void Resource_RegisterBackgroundFunctions();
void Resource_RegisterTextureGroupFunctions();
void Resource_RegisterSoundFunctions();
void Resource_RegisterFontFunctions();
void Resource_RegisterScriptFunctions();
void Resource_RegisterPathFunctions();
void Resource_RegisterTimelineFunctions();
void Resource_RegisterObjectFunctions();
void Resource_RegisterRoomFunctions();
void Resource_RegisterSequenceFunctions();
void Resource_RegisterTagFunctions();
