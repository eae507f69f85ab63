// The further pads: every host device that no standard slot holds, read raw
// (its own buttons, axes and hats) into a pool of eight pads that sit in
// slots 4-11. A device is bound to a free pool pad when it is first listed
// and gives it back when it goes; the pad keeps its slot. A pad whose device
// has a mapping in the database reads in the standard layout.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/console.h"
#include "host/gamepads.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"

namespace {

constexpr int kPoolSize = 8;
constexpr int kPoolButtons = 128;
constexpr int kPoolAxes = 40;

struct DInputDevice {
  int32_t id = -1;            // the host device
  uint8_t product[16] = {};   // the product GUID, the mapping key
  std::string name;
  CGamepad* pad = nullptr;
  int buttons = 0, hats = 0, axes = 0;
};

struct DInputModule {
  CGamepad* pool[kPoolSize] = {};
  std::vector<CGamepad*> freePads;  // a stack: the top is handed out next
  std::vector<DInputDevice> devices;
  int firstSlot = -1;  // where the pool's pads sit, -1 while they sit nowhere
};
DInputModule g_dinput;

// The host devices that no standard slot holds.
std::vector<HostPadInfo> ListDevices() {
  XInput_AssignDevices();
  HostPadInfo list[32];
  const int n = HostPads_List(list, 32);
  std::vector<HostPadInfo> out;
  for (int i = 0; i < n; ++i)
    if (!XInput_HoldsDevice(list[i].id)) out.push_back(list[i]);
  return out;
}

DInputDevice MakeDevice(const HostPadInfo& info) {
  DInputDevice d;
  d.id = info.id;
  std::memcpy(d.product, info.guid, sizeof d.product);
  d.name = info.name;
  d.buttons = info.buttons;
  d.axes = info.axes;
  d.hats = info.hats;
  return d;
}

void Bind(DInputDevice& d) {
  if (d.pad || g_dinput.freePads.empty()) return;
  d.pad = g_dinput.freePads.back();
  g_dinput.freePads.pop_back();
  d.pad->SetMappingByGUID(d.product);
  d.pad->SetDescription(d.pad->Mapping() ? d.pad->Mapping()->name.c_str() : d.name.c_str());
}

void Unbind(DInputDevice& d) {
  if (!d.pad) return;
  d.pad->SetConnected(false);
  d.pad->SetDescription("");
  g_dinput.freePads.push_back(d.pad);
  d.pad = nullptr;
}

float AxisOf(int16_t raw) { return std::clamp(raw / 32767.0f, -1.0f, 1.0f); }

// The mapped update: buttons 0-15 are the targets a .. dpright, button 16 is
// back, axes 0-3 are leftx .. righty; the device's buttons and axes that no
// target used follow.
void MappedUpdate(CGamepad& pad, const GamepadMapping& m, const DInputDevice& d, const HostRawPadState& s) {
  float buttons[kPoolButtons] = {}, axes[kPoolAxes] = {};
  bool buttonUsed[kHostPadMaxButtons] = {}, axisUsed[kHostPadMaxAxes] = {};
  auto source = [&](int target, bool asAxis) -> float {
    const GamepadMappingEntry& e = m.targets[target];
    switch (e.kind) {
      case kSourceAxis:
        if (e.index < 0 || e.index >= d.axes) return 0;
        if (asAxis) axisUsed[e.index] = true;
        return asAxis ? AxisOf(s.axis[e.index]) : (AxisOf(s.axis[e.index]) + 1) * 0.5f;
      case kSourceButton:
        if (e.index < 0 || e.index >= d.buttons) return 0;
        if (!asAxis) buttonUsed[e.index] = true;
        return s.button[e.index];
      case kSourceHat:
        if (e.index < 0 || e.index >= d.hats) return 0;
        return (s.hat[e.index] & e.hatMask) ? 1.0f : 0.0f;
      default: return 0;
    }
  };
  int nb = 0, na = 0;
  for (int t = kTargetA; t <= kTargetDpRight; ++t) buttons[nb++] = source(t, false);
  buttons[nb++] = source(kTargetBack, false);
  for (int t = kTargetLeftX; t <= kTargetRightY; ++t) axes[na++] = source(t, true);
  for (int b = 0; b < d.buttons && nb < kPoolButtons; ++b)
    if (!buttonUsed[b]) buttons[nb++] = s.button[b];
  for (int a = 0; a < d.axes && na < kPoolAxes; ++a)
    if (!axisUsed[a]) axes[na++] = AxisOf(s.axis[a]);
  pad.Resize(nb, na);
  pad.Update(buttons, axes);
}

void RawUpdate(CGamepad& pad, const DInputDevice& d, const HostRawPadState& s) {
  float buttons[kPoolButtons] = {}, axes[kPoolAxes] = {};
  int32_t hats[kHostPadMaxHats] = {};
  for (int b = 0; b < d.buttons; ++b) buttons[b] = s.button[b] ? 1.0f : 0.0f;
  for (int a = 0; a < d.axes; ++a) axes[a] = AxisOf(s.axis[a]);
  for (int h = 0; h < d.hats; ++h) hats[h] = s.hat[h];
  pad.ResizeWithHats(d.buttons, d.axes, d.hats);
  pad.UpdateWithHats(buttons, axes, hats);
}

}  // namespace

void Gamepad_CreateDirectInputPool() {
  DInput_Shutdown();
  for (int i = 0; i < kPoolSize; ++i) g_dinput.pool[i] = new CGamepad(kPoolButtons, kPoolAxes);
  // The first pad of the pool is handed out first.
  for (int i = kPoolSize - 1; i >= 0; --i) g_dinput.freePads.push_back(g_dinput.pool[i]);
}

void Gamepad_InitDevices() {
  // The game's own mappings join the database before any pad is bound: the
  // file (save area, else the game's folder), then the environment's line.
  // (Read here rather than while the built-ins are registered, when the game
  // file's header is still being read.)
  GamepadDB_AddFromFile("gamecontrollerdb.txt");
  if (const char* line = std::getenv("SDL_GAMECONTROLLERCONFIG"); line && !GamepadDB_AddLine(line))
    ErrorConsole->Output("Unable to parse mapping string - %s\n", line);
  if (!HostPads_Init()) ErrorConsole->Output("No game pad interface: game pads will not be read\n");
  if (Runner_CommandLine().noDirectInput) {
    Gamepad_Init(0);
    return;
  }
  g_dinput.devices.clear();
  for (const HostPadInfo& info : ListDevices()) g_dinput.devices.push_back(MakeDevice(info));
  Gamepad_Init(kPoolSize);
}

void DInput_FillSlots(int firstSlot) {
  if (!g_dinput.pool[0]) return;
  int bound = 0;
  for (DInputDevice& d : g_dinput.devices)
    if (bound++ < kPoolSize) Bind(d);
  for (int i = 0; i < kPoolSize; ++i) Gamepad_SetSlot(firstSlot + i, g_dinput.pool[i]);
  g_dinput.firstSlot = firstSlot;
}

void DInput_Rescan() {
  if (Runner_CommandLine().noDirectInput || !g_dinput.pool[0]) return;
  const std::vector<HostPadInfo> listed = ListDevices();
  std::vector<DInputDevice> kept;
  for (DInputDevice& d : g_dinput.devices) {
    const bool present =
        std::any_of(listed.begin(), listed.end(), [&d](const HostPadInfo& p) { return p.id == d.id; });
    if (present) kept.push_back(d);
    else Unbind(d);
  }
  for (const HostPadInfo& info : listed) {
    const bool known = std::any_of(kept.begin(), kept.end(), [&info](const DInputDevice& d) { return d.id == info.id; });
    if (known) continue;
    kept.push_back(MakeDevice(info));
    Bind(kept.back());
  }
  g_dinput.devices = std::move(kept);
}

void DInput_Poll() {
  for (DInputDevice& d : g_dinput.devices) {
    HostRawPadState s;
    if (!HostPads_ReadRaw(d.id, s)) {
      if (d.pad && d.pad->IsConnected()) {
        // Reported once, when the pad is lost; the device-change rescan
        // removes the record.
        d.pad->SetConnected(false);
        // The host gives no result code for a lost device.
        DebugConsole->Output("Lost device -> %s - %08x\n", d.name.c_str(), 0u);
      }
      continue;
    }
    if (!d.pad) continue;
    if (const GamepadMapping* m = d.pad->Mapping()) MappedUpdate(*d.pad, *m, d, s);
    else RawUpdate(*d.pad, d, s);
    d.pad->SetConnected(true);
  }
}

void DInput_Shutdown() {
  g_dinput.devices.clear();
  g_dinput.freePads.clear();
  for (int i = 0; i < kPoolSize; ++i) {
    if (g_dinput.firstSlot >= 0 && Gamepad_Get(g_dinput.firstSlot + i) == g_dinput.pool[i])
      Gamepad_SetSlot(g_dinput.firstSlot + i, nullptr);
    delete g_dinput.pool[i];
    g_dinput.pool[i] = nullptr;
  }
  g_dinput.firstSlot = -1;
}

bool DInput_HoldsDevice(int32_t hostId) {
  return std::any_of(g_dinput.devices.begin(), g_dinput.devices.end(),
                     [hostId](const DInputDevice& d) { return d.id == hostId; });
}
