// Game pads: a table of slots, each holding one `CGamepad`, a device-neutral
// record of button, axis and hat values with the previous step's values
// beside them (for pressed and released tests), a button threshold, an axis
// dead zone, vibration strengths, a description and an optional mapping.
//
// Slots 0-3 are the standard pads (the first four devices whose layout the
// host knows, read in the classic desktop pad order); slots 4-11 are the
// further pads (every other device, read raw and arranged by the mapping
// database), absent with "-nodirectinput". The pads are polled once a step;
// connecting and disconnecting post the asynchronous system event 75 with
// "gamepad discovered" or "gamepad lost". Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "value/rvalue.h"

struct GamepadMapping;

// One named option of a pad (no pad made here carries any).
struct GamepadOption {
  std::string name;  // empty: free
  RValue value;
  bool set = false;
};

// Index encodings of the queries: a button index with kPadAxisFlag reads an
// axis as a button (kPadAxisNegative: its negative half); an axis index with
// kPadAxisFlag reads a button as an axis (kPadNegate negates it).
constexpr int32_t kPadAxisFlag = 4096;
constexpr int32_t kPadAxisNegative = 8192;
constexpr int32_t kPadAxisIgnored = 16384;
constexpr int32_t kPadNegate = 32768;

class CGamepad {
 public:
  CGamepad(int buttons, int axes);
  ~CGamepad();
  CGamepad(const CGamepad&) = delete;
  CGamepad& operator=(const CGamepad&) = delete;

  // Zeroes every value; the options lose names, values and set flags.
  void Clear();
  // A change posts "gamepad discovered" or "gamepad lost" with the pad's
  // slot; losing the device clears the values.
  void SetConnected(bool connected);
  bool IsConnected() const { return connected; }
  // Copies up to 511 bytes when the text differs; null changes nothing.
  void SetDescription(const char* text);
  const char* GetDescription() const { return description; }
  // Current values become the previous ones, then take the given arrays (a
  // null array leaves that kind as it was).
  void Update(const float* buttons, const float* axes);
  void UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats);
  void Resize(int buttons, int axes);
  void ResizeWithHats(int buttons, int axes, int hats);

  bool ButtonDown(int32_t i) const;
  bool ButtonPressed(int32_t i) const;
  bool ButtonReleased(int32_t i) const;
  float ButtonValue(int32_t i) const;
  float AxisValue(int32_t i) const;
  float AxisAsButton(int32_t i, const float* values) const;
  // Counts of a connected pad (0 while disconnected).
  int ButtonCount() const { return connected ? buttonCount : 0; }
  int AxisCount() const { return connected ? axisCount : 0; }
  int HatCount() const { return connected ? hatCount : 0; }
  int32_t HatValue(int32_t i) const;
  void SetVibration(float left, float right);
  float VibrationLeft() const { return vibrationLeft; }
  float VibrationRight() const { return vibrationRight; }

  // Sets the GUID text from 16 bytes and looks the mapping up.
  void SetMappingByGUID(const uint8_t guid[16]);
  // Owns a mapping parsed from the line (none when it does not parse).
  void SetMappingFromText(const char* line);
  void ClearMapping();
  const char* GetGUID() const { return guid.empty() ? nullptr : guid.c_str(); }
  const GamepadMapping* Mapping() const { return mapping; }
  // The mapping as a line; empty when there is none.
  std::string GetMappingText() const;
  GamepadOption* FindOption(const char* name);
  bool SetOption(const char* name, const RValue* value);

  float buttonThreshold = 0.5f;
  float axisDeadZone = 0.0f;

 private:
  bool ButtonValues(int32_t i, float& now, float& before) const;
  void ReleaseMapping();
  void ResizeKind(float*& values, float*& previous, int& count, int n);

  bool connected = false;
  int buttonCount = 0, axisCount = 0, hatCount = 0;
  float* previousButtons = nullptr;
  float* buttons = nullptr;
  float* axes = nullptr;
  float* previousAxes = nullptr;
  int32_t* hats = nullptr;
  int32_t* previousHats = nullptr;
  GamepadMapping* mapping = nullptr;
  std::string guid;
  float vibrationLeft = 0, vibrationRight = 0;
  char description[512] = {};
  GamepadOption* options = nullptr;
  int optionCount = 0;
};

// ---- the slot table --------------------------------------------------------------------

constexpr int kStandardPadSlots = 4;

int Gamepad_Count();
// The pad of a slot, or null (empty slot or out of range).
CGamepad* Gamepad_Get(int slot);
// The slot of a pad, -1 when it is in none.
int Gamepad_SlotOf(const CGamepad* pad);
void Gamepad_SetCount(int n);
// Puts a pad in a slot (the pool of further pads lends its pads); the slot's
// earlier pad is not destroyed.
void Gamepad_SetSlot(int slot, CGamepad* pad);
// Count extra + 4: standard pads in slots 0-3, the further pads' pool in the
// slots after them, then a scan of the standard pads.
void Gamepad_Init(int extra);
// Destroys every pad and shuts the further pads down (input shutdown).
void Gamepad_Shutdown();
// Per step: the further pads, then the standard pads.
void Gamepad_Poll();
// A device change: scans the standard pads again.
void Gamepad_Rescan();
// Posts "gamepad discovered" for every connected pad (a game restart).
void Gamepad_PostDiscoveredEvents();
// The script's gp_ constants to indices for the pad of a slot.
int32_t Gamepad_MapButton(int slot, int32_t code);
int32_t Gamepad_MapAxis(int slot, int32_t code);

// ---- the standard pads' interface ------------------------------------------------------

// Starts the host's pad interface (the built-ins' registrar).
void XInput_Load();
bool XInput_IsLoaded();
// Prints "!!!!! xinput1_3.dll not found. Gamepad support disabled" once when
// the interface is not loaded.
void XInput_WarnMissing();
// Keeps the standard slots' host devices: a device that went away leaves its
// slot; a standard device that no slot and no further pad holds takes the
// lowest free slot (the first four such devices are the standard pads).
void XInput_AssignDevices();
// Whether a host device sits in a standard slot (the further pads skip it).
bool XInput_HoldsDevice(int32_t hostId);

// ---- the further pads ------------------------------------------------------------------

// Makes the pool of eight further pads (window creation).
void Gamepad_CreateDirectInputPool();
// Starts the game pads (window creation): the game's mapping file and the
// environment's mapping line into the database, the further pads' devices,
// then Gamepad_Init (8), or Gamepad_Init (0) under "-nodirectinput".
void Gamepad_InitDevices();
// Lends the pool's pads to the slots from `firstSlot` on (Gamepad_Init).
void DInput_FillSlots(int firstSlot);
// A device change: lists the further devices again.
void DInput_Rescan();
void DInput_Poll();
// Releases the devices and takes the pool's pads back out of the slots.
void DInput_Shutdown();
// Whether a host device is bound to a further pad.
bool DInput_HoldsDevice(int32_t hostId);

// Registers the gamepad built-ins, fills the mapping database with the
// built-in text and loads the standard pads' interface.
void InitGamepadFunctions();
