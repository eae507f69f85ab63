/*
 * Keeps one list of opened SDL devices and answers pad queries from it. Listing is what opens
 * devices: it walks SDL's device indices, opens those not yet held and reports their instance ids.
 * The read and rumble calls only look an id up in that list, so an id works once a listing has
 * opened its device. The update call refreshes SDL's state and drops unplugged devices, so it
 * belongs before the reads of a step.
 */
#include "host/gamepads.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/quit_signals.h"

namespace {

// One opened device: standard pads are opened as game controllers (which
// carry their joystick), the rest as joysticks.
struct OpenPad {
  SDL_JoystickID id;
  SDL_GameController* controller;
  // Set for both kinds of device; for a controller it is borrowed from it and must not be closed
  // separately.
  SDL_Joystick* joystick;
};

struct HostPadsModule {
  bool tried = false;
  bool available = false;
  bool forgone = false;  // HostPads_Forgo: an interface with no pads, SDL left unstarted
  std::vector<OpenPad> open;
};
HostPadsModule g_pads;

// The pointer leads into the vector, so it holds only until a pad is added or removed.
OpenPad* Find(int32_t id) {
  for (OpenPad& p : g_pads.open)
    if (p.id == id) return &p;
  return nullptr;
}

// Closing a controller also closes its joystick, hence one call or the other. The cleared pointers
// make a second Close do nothing.
void Close(OpenPad& p) {
  if (p.controller) SDL_GameControllerClose(p.controller);
  else if (p.joystick) SDL_JoystickClose(p.joystick);
  p.controller = nullptr;
  p.joystick = nullptr;
}

// Opens device index i once; null when it cannot be opened.
OpenPad* OpenIndex(int i) {
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
  if (id < 0) return nullptr;
  // SDL counts opens of a device, so opening it again would need a second close; the held entry is
  // returned instead.
  if (OpenPad* p = Find(id)) return p;
  OpenPad p{id, nullptr, nullptr};
  if (SDL_IsGameController(i)) {
    p.controller = SDL_GameControllerOpen(i);
    if (p.controller) p.joystick = SDL_GameControllerGetJoystick(p.controller);
  }
  // Also reached when a controller fails to open: the device is then kept as a raw joystick.
  if (!p.joystick) p.joystick = SDL_JoystickOpen(i);
  if (!p.joystick) return nullptr;
  g_pads.open.push_back(p);
  return &g_pads.open.back();
}

int16_t Axis(SDL_GameController* c, SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(c, a); }

// The platform's y grows downwards; the standard pad's grows upwards.
int16_t Up(int16_t y) { return int16_t(-std::max<int>(y, -32767)); }

// Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
// give 0.
uint8_t Trigger(int16_t v) { return uint8_t(std::clamp(int(v), 0, 32767) * 255 / 32767); }

}  // namespace

bool HostPads_Init() {
  // The first outcome stands: a failed start is not tried again.
  if (g_pads.tried) return g_pads.available;
  g_pads.tried = true;
  // Whether a pad is read while the window is in the background is the
  // input module's decision, not the platform's.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  HostQuitSignals_KeepFromSdl();
  g_pads.available = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  // The subsystem lives as long as the process and is handed back at exit.
  if (g_pads.available) std::atexit([] {
      // Devices are closed while the subsystem that owns them is still running.
      HostPads_Shutdown();
      SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    });
  return g_pads.available;
}

void HostPads_Forgo() {
  // Works only before the first HostPads_Init, which afterwards answers true without starting SDL.
  if (!g_pads.tried) g_pads.tried = g_pads.available = g_pads.forgone = true;
}

bool HostPads_Available() { return g_pads.available; }

void HostPads_Shutdown() {
  for (OpenPad& p : g_pads.open) Close(p);
  g_pads.open.clear();
}

void HostPads_Update() {
  if (!g_pads.available || g_pads.forgone) return;
  SDL_JoystickUpdate();
  // Devices that went away are closed; their ids are not reused.
  auto gone = [](OpenPad& p) {
    if (SDL_JoystickGetAttached(p.joystick)) return false;
    Close(p);
    return true;
  };
  // Each lost pad is closed as the predicate meets it, before its entry is overwritten or erased.
  g_pads.open.erase(std::remove_if(g_pads.open.begin(), g_pads.open.end(), gone), g_pads.open.end());
}

int HostPads_List(HostPadInfo* out, int max) {
  if (!g_pads.available || g_pads.forgone) return 0;
  int n = 0;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count && n < max; ++i) {
    OpenPad* p = OpenIndex(i);
    // A device that cannot be opened takes no slot: three devices with the second failing fill
    // out[0] and out[1].
    if (!p) continue;
    HostPadInfo& info = out[n++];
    info = HostPadInfo{};
    info.id = p->id;
    info.standard = p->controller != nullptr;
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(p->joystick);
    static_assert(sizeof guid.data == sizeof info.guid);
    std::memcpy(info.guid, guid.data, sizeof info.guid);
    const char* name = p->controller ? SDL_GameControllerName(p->controller) : SDL_JoystickName(p->joystick);
    std::snprintf(info.name, sizeof info.name, "%s", name ? name : "");
    // The counts are held to the same limits as in HostPads_ReadRaw, so they never exceed its
    // arrays; a negative error result becomes 0.
    info.buttons = std::clamp(SDL_JoystickNumButtons(p->joystick), 0, kHostPadMaxButtons);
    info.axes = std::clamp(SDL_JoystickNumAxes(p->joystick), 0, kHostPadMaxAxes);
    info.hats = std::clamp(SDL_JoystickNumHats(p->joystick), 0, kHostPadMaxHats);
  }
  return n;
}

bool HostPads_ReadStandard(int32_t id, HostStandardPadState& out) {
  // Reset first, so a failed read leaves a pad at rest rather than old values.
  out = HostStandardPadState{};
  const OpenPad* p = Find(id);
  if (!p || !p->controller || !SDL_GameControllerGetAttached(p->controller)) return false;
  SDL_GameController* c = p->controller;
  static constexpr struct {
    SDL_GameControllerButton button;
    uint16_t bit;
  } kButtons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, HostPad_DPadUp},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, HostPad_DPadDown},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, HostPad_DPadLeft},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, HostPad_DPadRight},
      {SDL_CONTROLLER_BUTTON_START, HostPad_Start},
      {SDL_CONTROLLER_BUTTON_BACK, HostPad_Back},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, HostPad_LeftStick},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, HostPad_RightStick},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, HostPad_LeftShoulder},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, HostPad_RightShoulder},
      {SDL_CONTROLLER_BUTTON_A, HostPad_A},
      {SDL_CONTROLLER_BUTTON_B, HostPad_B},
      {SDL_CONTROLLER_BUTTON_X, HostPad_X},
      {SDL_CONTROLLER_BUTTON_Y, HostPad_Y},
  };
  for (const auto& b : kButtons)
    if (SDL_GameControllerGetButton(c, b.button)) out.buttons |= b.bit;
  out.leftTrigger = Trigger(Axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  out.rightTrigger = Trigger(Axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  out.leftX = Axis(c, SDL_CONTROLLER_AXIS_LEFTX);
  // Up raises -32768 to -32767 before negating, since 32768 does not fit in 16 bits.
  out.leftY = Up(Axis(c, SDL_CONTROLLER_AXIS_LEFTY));
  out.rightX = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  out.rightY = Up(Axis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  return true;
}

bool HostPads_ReadRaw(int32_t id, HostRawPadState& out) {
  out = HostRawPadState{};
  const OpenPad* p = Find(id);
  if (!p || !SDL_JoystickGetAttached(p->joystick)) return false;
  SDL_Joystick* j = p->joystick;
  const int buttons = std::clamp(SDL_JoystickNumButtons(j), 0, kHostPadMaxButtons);
  const int axes = std::clamp(SDL_JoystickNumAxes(j), 0, kHostPadMaxAxes);
  const int hats = std::clamp(SDL_JoystickNumHats(j), 0, kHostPadMaxHats);
  for (int i = 0; i < buttons; ++i) out.button[i] = SDL_JoystickGetButton(j, i) ? 1 : 0;
  for (int i = 0; i < axes; ++i) out.axis[i] = SDL_JoystickGetAxis(j, i);
  // Keeps the four direction bits; up with right reads as 1 + 2 = 3.
  for (int i = 0; i < hats; ++i) out.hat[i] = SDL_JoystickGetHat(j, i) & 15;
  return true;
}

bool HostPads_SetRumble(int32_t id, uint16_t low, uint16_t high) {
  const OpenPad* p = Find(id);
  // Each call runs for a second at most; the pad module renews it every step.
  return p && SDL_JoystickRumble(p->joystick, low, high, 1000) == 0;
}
