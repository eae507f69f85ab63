// The gamepad mapping database: how the raw buttons, axes and hats of one
// model of controller correspond to the standard pad layout. Mappings are
// lines in the SDL game-controller mapping format, keyed by the controller's
// product GUID as 32 hex digits:
//   GUID,name,key:value,key:value,...
// Values: an optional "+" or "-", then "a"N (axis, "~" after a one-digit
// number marks it inverted), "b"N (button) or "h"N"."MASK (hat, one-digit
// hat number). The database is a list, newest first; a lookup takes the first
// record of the running platform with the GUID, so later additions win.
#pragma once
#include <cstdint>
#include <string>

// Platforms of the "platform" item (the os_type numbers).
enum GamepadPlatform : int32_t {
  kGamepadPlatformWindows = 0,
  kGamepadPlatformMacOSX = 1,
  kGamepadPlatformAndroid = 4,
  kGamepadPlatformLinux = 6,
};
// The platform whose records lookups find: the raw numbering of devices here
// is the platform's joystick layer's, so the mappings written for it apply.
constexpr int32_t kGamepadRunningPlatform = kGamepadPlatformLinux;

// The targets in their fixed order.
enum GamepadTarget : int32_t {
  kTargetA, kTargetB, kTargetX, kTargetY,
  kTargetLeftShoulder, kTargetRightShoulder, kTargetLeftTrigger, kTargetRightTrigger,
  kTargetGuide, kTargetStart, kTargetLeftStick, kTargetRightStick,
  kTargetDpUp, kTargetDpDown, kTargetDpLeft, kTargetDpRight,
  kTargetLeftX, kTargetLeftY, kTargetRightX, kTargetRightY,
  kTargetBack,
  kGamepadTargetCount
};

enum GamepadSourceKind : int32_t { kSourceNone = 0, kSourceAxis = 1, kSourceButton = 2, kSourceHat = 3 };

// Marks of a value: "+", "-", "~".
enum : int32_t { kMarkPlus = 1, kMarkMinus = 2, kMarkInvert = 4 };

struct GamepadMappingEntry {
  int32_t kind = kSourceNone;
  int32_t index = -1;
  int32_t hatMask = -1;
  int32_t marks = 0;
};

struct GamepadMapping {
  GamepadMapping* next = nullptr;
  std::string guid;
  std::string name;
  int32_t platform = kGamepadRunningPlatform;
  int32_t inDatabase = 0;  // 1: owned by the database; 0: owned by one pad
  GamepadMappingEntry targets[kGamepadTargetCount];
};

// The target names in table order.
extern const char* const kGamepadTargetNames[kGamepadTargetCount];

// Parses a text of lines (runs of CR and LF end a line; "#" lines are
// comments); each line with at least two commas joins the database. Returns
// the number added. Lines that do not parse are reported on the error console.
int GamepadDB_ParseText(const char* text, int length);
// One line into a new record that no database owns (free it with
// GamepadMapping_Free); null with fewer than two commas.
GamepadMapping* GamepadDB_ParseLine(const char* line);
// One line into the database; null when it does not parse.
[[nodiscard]] GamepadMapping* GamepadDB_AddLine(const char* line);
// Reads the file (save area first, then the bundle) into the database; the
// count added, 0 when the file is in neither.
int GamepadDB_AddFromFile(const char* name);
// The first record of the running platform whose GUID is these bytes, as
// 32 lowercase hex digits compared without regard to case; null otherwise.
GamepadMapping* GamepadDB_Find(const uint8_t guid[16]);
// The record as a line (marks not written).
std::string GamepadDB_MappingToText(const GamepadMapping* mapping);
// The first record (newest) of the database.
GamepadMapping* GamepadDB_Head();
// Empties the database (shutdown and tests).
void GamepadDB_Clear();
void GamepadMapping_Free(GamepadMapping* mapping);

// The built-in mapping text read at start-up.
extern const char kGamepadBuiltinDatabase[];
// 16 GUID bytes as 32 lowercase hex digits (33 bytes with the zero).
void GamepadDB_GuidText(const uint8_t guid[16], char out[33]);
