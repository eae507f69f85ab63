/*
 * Keeps the state of the game pads and the slot table through which they are reached. A CGamepad
 * holds the current and previous value of each button and axis; Update shifts one into the other,
 * and a press or release is the difference between them. The first slots hold pads made here and
 * fed from the host's standard readings, the later ones pads lent by the pool of further devices.
 * Gamepad_Init must size the table before slots are filled; after that scans connect devices,
 * polls read them, and connection changes go out as async events.
 */
#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <strings.h>

#include "base/command_line.h"
#include "base/console.h"
#include "base/game_header.h"
#include "base/saturate.h"
#include "base/window_state.h"
#include "data/async_requests.h"
#include "data/ds_tables.h"
#include "host/gamepads.h"
#include "host/window.h"
#include "input/gamepad_mapping.h"

// ---- CGamepad --------------------------------------------------------------------------

CGamepad::CGamepad(int buttonCount_, int axisCount_) {
  // ResizeKind deletes what the pointers hold, so these members have to be null before the
  // constructor body runs.
  ResizeKind(buttons, previousButtons, buttonCount, buttonCount_);
  ResizeKind(axes, previousAxes, axisCount, axisCount_);
}

CGamepad::~CGamepad() {
  delete[] buttons;
  delete[] previousButtons;
  delete[] axes;
  delete[] previousAxes;
  delete[] hats;
  delete[] previousHats;
  ReleaseMapping();
  for (int i = 0; i < optionCount; ++i) RValue_Free(&options[i].value);
  delete[] options;
}

// A new size drops both arrays and starts from zeros, so a button held across the change counts as
// pressed again at the next Update. An unchanged size must keep the arrays, or the previous values
// would be lost between polls. Testing values as well makes the first call allocate even when n is
// 0.
void CGamepad::ResizeKind(float*& values, float*& previous, int& count, int n) {
  n = std::max(n, 0);
  if (n == count && values) return;
  delete[] values;
  delete[] previous;
  values = new float[size_t(n) + 1]();
  previous = new float[size_t(n) + 1]();
  count = n;
}

// Current and previous values are zeroed together, so a button held when the pad is lost does not
// show up as released.
void CGamepad::Clear() {
  std::fill_n(buttons, buttonCount, 0.0f);
  std::fill_n(previousButtons, buttonCount, 0.0f);
  std::fill_n(axes, axisCount, 0.0f);
  std::fill_n(previousAxes, axisCount, 0.0f);
  if (hats) std::fill_n(hats, hatCount, 0);
  if (previousHats) std::fill_n(previousHats, hatCount, 0);
  for (int i = 0; i < optionCount; ++i) {
    options[i].name.clear();
    RValue_Free(&options[i].value);
    options[i].set = false;
  }
}

namespace {

// Each entry is a key, a number and a string; the string is null where the number is the value.
void PostPadEvent(const char* type, int slot) {
  const int32_t map = DS_MapCreateFromPairs(2, "event_type", 0.0, type, "pad_index", double(slot), nullptr);
  LoadSave_PostAsyncEvent(map, ASYNC_EVENT_SYSTEM);
}

}  // namespace

// Posts an event only when the state changes, so the pollers can call this on every pass. The slot
// is looked up at that moment and is -1 for a pad that sits in no slot.
void CGamepad::SetConnected(bool now) {
  const bool was = connected;
  connected = now;
  if (was != now) PostPadEvent(now ? "gamepad discovered" : "gamepad lost", Gamepad_SlotOf(this));
  if (!now) Clear();
}

void CGamepad::SetDescription(const char* text) {
  if (!text || std::strncmp(text, description, sizeof description) == 0) return;
  std::snprintf(description, sizeof description, "%s", text);
}

// The old values must be saved before the new ones overwrite them. A null array leaves the current
// values alone, so previous equals current and no press or release is seen. The arrays given must
// hold at least buttonCount and axisCount values, which is why callers with varying sizes call
// Resize first.
void CGamepad::Update(const float* newButtons, const float* newAxes) {
  std::copy_n(buttons, buttonCount, previousButtons);
  std::copy_n(axes, axisCount, previousAxes);
  if (newButtons) std::copy_n(newButtons, buttonCount, buttons);
  if (newAxes) std::copy_n(newAxes, axisCount, axes);
}

void CGamepad::UpdateWithHats(const float* newButtons, const float* newAxes, const int32_t* newHats) {
  Update(newButtons, newAxes);
  if (!hats) return;
  std::copy_n(hats, hatCount, previousHats);
  if (newHats) std::copy_n(newHats, hatCount, hats);
}

void CGamepad::Resize(int buttons_, int axes_) {
  if (buttons_ != buttonCount) ResizeKind(buttons, previousButtons, buttonCount, buttons_);
  if (axes_ != axisCount) ResizeKind(axes, previousAxes, axisCount, axes_);
}

void CGamepad::ResizeWithHats(int buttons_, int axes_, int hats_) {
  Resize(buttons_, axes_);
  hats_ = std::max(hats_, 0);
  if (hats_ == hatCount && hats) return;
  delete[] hats;
  delete[] previousHats;
  hats = new int32_t[size_t(hats_) + 1]();
  previousHats = new int32_t[size_t(hats_) + 1]();
  hatCount = hats_;
}

// Reads one half of an axis as a button. With a dead zone of 0.2, a value of -0.6 gives 0.6 for
// the negative half and 0 for the positive one. Unlike AxisValue, it does not rescale what lies
// beyond the dead zone. The values are a parameter so that the previous poll can be read the same
// way.
float CGamepad::AxisAsButton(int32_t i, const float* values) const {
  int32_t a = i & ~(kPadAxisFlag | kPadAxisIgnored);
  const bool negative = (a & kPadAxisNegative) != 0;
  a &= ~kPadAxisNegative;
  if (a < 0 || a >= axisCount) return 0;
  const float v = values[a], d = axisDeadZone;
  if (negative) return v < -d ? std::fabs(v) : 0.0f;
  return v > d ? v : 0.0f;
}

float CGamepad::ButtonValue(int32_t i) const {
  if (i < 0) return 0;
  if (i & kPadAxisFlag) return AxisAsButton(i, axes);
  return i < buttonCount ? buttons[i] : 0.0f;
}

bool CGamepad::ButtonDown(int32_t i) const {
  // A missing button is ruled out here because its value of 0 would pass the comparison below if
  // the threshold were 0.
  if (i < 0 || (!(i & kPadAxisFlag) && i >= buttonCount)) return false;
  return ButtonValue(i) >= buttonThreshold;
}

// The current and previous values of a button (or of an axis read as one);
// false for an index the pad does not have.
bool CGamepad::ButtonValues(int32_t i, float& now, float& before) const {
  if (i < 0) return false;
  if (i & kPadAxisFlag) {
    // An axis the pad lacks gives 0 for both values and still returns true; equal values can be
    // neither a press nor a release.
    now = AxisAsButton(i, axes);
    before = AxisAsButton(i, previousAxes);
    return true;
  }
  if (i >= buttonCount) return false;
  now = buttons[i];
  before = previousButtons[i];
  return true;
}

// True for the one poll in which the value crosses the threshold: with a threshold of 0.5, going
// from 0.3 to 0.7 is a press, and staying at 0.7 on the next Update is not.
bool CGamepad::ButtonPressed(int32_t i) const {
  float now = 0, before = 0;
  return ButtonValues(i, now, before) && now >= buttonThreshold && before < buttonThreshold;
}

bool CGamepad::ButtonReleased(int32_t i) const {
  float now = 0, before = 0;
  return ButtonValues(i, now, before) && now < buttonThreshold && before >= buttonThreshold;
}

float CGamepad::AxisValue(int32_t i) const {
  if (i < 0) return 0;
  // A button read as an axis skips the dead zone and the negation.
  if (i & kPadAxisFlag) {
    const int32_t b = i & ~kPadAxisFlag;
    return b < buttonCount ? buttons[b] : 0.0f;
  }
  float s = 1;
  if (i & kPadNegate) {
    s = -1;
    i &= ~kPadNegate;
  }
  if (i >= axisCount) return 0;
  const float d = axisDeadZone, v = axes[i];
  const float sign = v >= 0 ? 1.0f : -1.0f;
  if (d <= 0) return s * v;
  if (std::fabs(v) < d) return 0;
  // Past this test d is below 1, so the division that follows cannot be by zero.
  if (d >= 1) return s * sign;
  // Rescales so that the value grows from 0 at the edge of the dead zone instead of jumping: with
  // d at 0.2, 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5, and 1 stays 1.
  return s * sign * (std::fabs(v) - d) / (1 - d);
}

int32_t CGamepad::HatValue(int32_t i) const { return i >= 0 && i < hatCount && hats ? hats[i] : 0; }

// Only stores the strengths; for the standard pads PollStandardPads sends them to the device.
void CGamepad::SetVibration(float left, float right) {
  // NaN is no strength at all.
  vibrationLeft = left == left ? std::clamp(left, 0.0f, 1.0f) : 0.0f;
  vibrationRight = right == right ? std::clamp(right, 0.0f, 1.0f) : 0.0f;
}

// The pad owns its mapping, so every setter comes through here before it stores another.
void CGamepad::ReleaseMapping() {
  GamepadMapping_Free(mapping);
  mapping = nullptr;
}

// The text form of the GUID is kept whether or not the database has a mapping for it.
void CGamepad::SetMappingByGUID(const uint8_t bytes[16]) {
  ReleaseMapping();
  char text[33];
  GamepadDB_GuidText(bytes, text);
  guid = text;
  mapping = GamepadDB_Find(bytes);
}

void CGamepad::SetMappingFromText(const char* line) {
  ReleaseMapping();
  mapping = GamepadDB_ParseLine(line);
}

void CGamepad::ClearMapping() { ReleaseMapping(); }

std::string CGamepad::GetMappingText() const { return GamepadDB_MappingToText(mapping); }

GamepadOption* CGamepad::FindOption(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < optionCount; ++i)
    if (!options[i].name.empty() && strcasecmp(options[i].name.c_str(), name) == 0) return &options[i];
  return nullptr;
}

// Changes an existing option and never adds one; an unknown name returns false.
bool CGamepad::SetOption(const char* name, const RValue* value) {
  GamepadOption* o = FindOption(name);
  if (!o) return false;
  RValue_Free(&o->value);
  RValue_Copy(&o->value, value);
  o->set = true;
  return true;
}

// ---- the slot table --------------------------------------------------------------------

namespace {

// The standard slots own their pads; the later slots borrow theirs from the pool, which deletes
// them itself.
struct GamepadModule {
  std::vector<CGamepad*> slots;
};
GamepadModule g_gamepads;

struct XInputModule {
  bool loaded = false;  // asked for by the registrar; the host starts at first use
  bool warned = false;
  // The host device in each standard slot, -1 for none.
  int32_t device[kStandardPadSlots] = {-1, -1, -1, -1};
};
XInputModule g_xinput;

// Bit 2 of the option mask; without it the standard pads are neither scanned nor polled.
bool PadsEnabledByHeader() { return (uint64_t(g_GameHeader.optionMask) >> 2) & 1; }

// The standard pads are read only while the game's window is the active one
// (always, without a display).
bool WindowActive() { return !HostWindow_HasDisplay() || Window_State().appActive; }

}  // namespace

// Slots whose device has gone are emptied first, then new devices take the lowest free slot, so a
// device keeps its slot while it stays listed. If devices 7 and 9 hold slots 0 and 1 and 7 goes, a
// new device 11 takes slot 0 and 9 stays put. Devices the pool already holds are skipped, so none
// is read through two pads. When the slots are full, a standard device is left for the pool to
// list.
void XInput_AssignDevices() {
  HostPadInfo list[16];
  const int n = HostPads_List(list, 16);
  for (int32_t& id : g_xinput.device) {
    const bool present = std::any_of(list, list + n, [id](const HostPadInfo& p) { return p.id == id; });
    if (!present) id = -1;
  }
  for (int i = 0; i < n; ++i) {
    if (!list[i].standard || XInput_HoldsDevice(list[i].id) || DInput_HoldsDevice(list[i].id)) continue;
    for (int32_t& id : g_xinput.device) {
      if (id >= 0) continue;
      id = list[i].id;
      break;
    }
  }
}

namespace {

void ScanStandardPads() {
  if (!XInput_IsLoaded() || !PadsEnabledByHeader()) return;
  XInput_AssignDevices();
  for (int slot = 0; slot < kStandardPadSlots; ++slot) {
    CGamepad* pad = Gamepad_Get(slot);
    if (!pad) continue;
    HostStandardPadState state;
    const int32_t id = g_xinput.device[slot];
    // Being listed is not enough: a device counts as connected only if it can be read.
    if (id < 0 || !HostPads_ReadStandard(id, state)) {
      if (pad->IsConnected()) {
        pad->SetDescription("");
        pad->SetConnected(false);
      }
    } else if (!pad->IsConnected()) {
      pad->SetConnected(true);
      pad->SetDescription("XInput STANDARD GAMEPAD");
    }
  }
}

void PollStandardPads() {
  // While the window is inactive the pads keep their last values.
  if (!XInput_IsLoaded() || !PadsEnabledByHeader() || !WindowActive()) return;
  for (int slot = 0; slot < kStandardPadSlots; ++slot) {
    CGamepad* pad = Gamepad_Get(slot);
    // Unconnected pads are passed over, so a new device appears only after a scan; a lost one is
    // noticed by the failed read below.
    if (!pad || !pad->IsConnected()) continue;
    HostStandardPadState s;
    if (g_xinput.device[slot] < 0 || !HostPads_ReadStandard(g_xinput.device[slot], s)) {
      pad->SetDescription("");
      pad->SetConnected(false);
      continue;
    }
    float buttons[16];
    for (int b = 0; b < 16; ++b) buttons[b] = (s.buttons >> b) & 1 ? 1.0f : 0.0f;
    // The triggers are analogue and replace whatever the bit loop put at 10 and 11; a reading of
    // 128 gives 0.5.
    buttons[10] = s.leftTrigger / 256.0f;
    buttons[11] = s.rightTrigger / 256.0f;
    const float axes[4] = {s.leftX / 32768.0f, s.leftY / 32768.0f, s.rightX / 32768.0f, s.rightY / 32768.0f};
    pad->Update(buttons, axes);
    HostPads_SetRumble(g_xinput.device[slot], uint16_t(Saturate_ToInt32(pad->VibrationLeft() * 65535.0)),
                       uint16_t(Saturate_ToInt32(pad->VibrationRight() * 65535.0)));
  }
}

}  // namespace

int Gamepad_Count() { return int(g_gamepads.slots.size()); }

CGamepad* Gamepad_Get(int slot) {
  return slot >= 0 && slot < Gamepad_Count() ? g_gamepads.slots[size_t(slot)] : nullptr;
}

// A null pad must give -1, or it would match the first empty slot.
int Gamepad_SlotOf(const CGamepad* pad) {
  for (int i = 0; i < Gamepad_Count(); ++i)
    if (pad && g_gamepads.slots[size_t(i)] == pad) return i;
  return -1;
}

void Gamepad_SetCount(int n) {
  DebugConsole->Output("Attempting to set gamepadcount to %d\n", n);
  n = std::max(n, 0);
  if (n != Gamepad_Count()) g_gamepads.slots.resize(size_t(n), nullptr);
}

// Does not delete the pad it replaces. The pool depends on this when it clears its slots before
// deleting its own pads.
void Gamepad_SetSlot(int slot, CGamepad* pad) {
  if (slot >= 0 && slot < Gamepad_Count()) g_gamepads.slots[size_t(slot)] = pad;
}

void Gamepad_Init(int extra) {
  Gamepad_SetCount(extra + kStandardPadSlots);
  for (int slot = 0; slot < kStandardPadSlots; ++slot) {
    delete g_gamepads.slots[size_t(slot)];
    g_gamepads.slots[size_t(slot)] = new CGamepad(16, 4);
  }
  // Comes after the count is set, because Gamepad_SetSlot ignores slots outside the table.
  if (!Runner_CommandLine().noDirectInput) DInput_FillSlots(kStandardPadSlots);
  ScanStandardPads();
}

void Gamepad_Shutdown() {
  // The further pads' pool lends its pads to the slots; it takes them back.
  DInput_Shutdown();
  // The pool has already emptied its slots, so its pads are not deleted a second time here.
  for (CGamepad*& pad : g_gamepads.slots) {
    delete pad;
    pad = nullptr;
  }
  g_gamepads.slots.clear();
  for (int32_t& id : g_xinput.device) id = -1;
  HostPads_Shutdown();
}

// Only the standard pads wait for the window to be active; the further pads are read regardless.
void Gamepad_Poll() {
  HostPads_Update();
  if (!Runner_CommandLine().noDirectInput) DInput_Poll();
  PollStandardPads();
}

// Covers the standard slots; the pool has its own DInput_Rescan.
void Gamepad_Rescan() { ScanStandardPads(); }

// Announces pads that are already connected, since SetConnected speaks up only on a change.
void Gamepad_PostDiscoveredEvents() {
  for (int i = 0; i < Gamepad_Count(); ++i)
    if (CGamepad* pad = Gamepad_Get(i); pad && pad->IsConnected()) PostPadEvent("gamepad discovered", i);
}

namespace {
// gp_face1 .. gp_padr and gp_axislh .. gp_axisrv.
constexpr int32_t kGpFirstButton = 32769, kGpLastButton = 32784;
constexpr int32_t kGpFirstAxis = 32785, kGpLastAxis = 32788;
}  // namespace

// Codes below 32768 are plain indices and pass unchanged. In a standard slot 32769 (face1) becomes
// button 12 and 32775 (shoulderlb) becomes 10, where the poll puts the left trigger; in a later
// slot they become 0 and 6. Unknown codes give 0 in a standard slot and pass through in the
// others.
int32_t Gamepad_MapButton(int slot, int32_t code) {
  if (code < 32768) return code;
  if (slot >= kStandardPadSlots) return code >= kGpFirstButton && code <= kGpLastButton ? code - kGpFirstButton : code;
  // face1-4, shoulderl, shoulderr, shoulderlb, shoulderrb, select, start,
  // stickl, stickr, padu, padd, padl, padr.
  static constexpr int32_t kStandard[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
  return code >= kGpFirstButton && code <= kGpLastButton ? kStandard[code - kGpFirstButton] : 0;
}

// Works as Gamepad_MapButton does: 32786 becomes axis 1 with the negate flag in a standard slot,
// which AxisValue strips to flip the sign, and plain 1 in a later one.
int32_t Gamepad_MapAxis(int slot, int32_t code) {
  if (code < 32768) return code;
  if (slot >= kStandardPadSlots) return code >= kGpFirstAxis && code <= kGpLastAxis ? code - kGpFirstAxis : code;
  // lh, lv (negated: up is negative), rh, rv (negated).
  static constexpr int32_t kStandard[4] = {0, 1 | kPadNegate, 2, 3 | kPadNegate};
  return code >= kGpFirstAxis && code <= kGpLastAxis ? kStandard[code - kGpFirstAxis] : 0;
}

// ---- the standard pads' interface ------------------------------------------------------

// The host's pad interface starts at the first use after the registrar asked
// for it, on the thread that runs the game, not while the header is read.
void XInput_Load() { g_xinput.loaded = true; }
// The order matters: the host is not started until XInput_Load has been called. HostPads_Init runs
// on each later call.
bool XInput_IsLoaded() { return g_xinput.loaded && HostPads_Init(); }

void XInput_WarnMissing() {
  if (XInput_IsLoaded() || g_xinput.warned) return;
  g_xinput.warned = true;
  ErrorConsole->Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

bool XInput_HoldsDevice(int32_t hostId) {
  // Empty slots hold -1, so without the first test a hostId of -1 would count as held.
  return hostId >= 0 && std::find(std::begin(g_xinput.device), std::end(g_xinput.device), hostId) !=
                            std::end(g_xinput.device);
}
