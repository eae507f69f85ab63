// The gamepad built-ins. "pad" is the first argument, a slot index; a pad
// outside the table leaves the default result unless a row says otherwise.
// Button arguments go through Gamepad_MapButton and axis arguments through
// Gamepad_MapAxis for the pad's slot.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "input/input_builtins.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

// Null stands for an empty slot as well as for an index outside the table, so every caller here
// tests the pointer before using it.
CGamepad* Pad(RValue* a) { return Gamepad_Get(KXGetInt32Sat(a, 0)); }

// Reports on the standard pads' interface alone: the answer can be 1 with no pad plugged in, and a
// connected further pad does not change it.
INPUT_BUILTIN(F_GamepadIsSupported) { Builtin_SetReal(result, XInput_IsLoaded() ? 1 : 0); }
// Counts slots, not connected pads: after Gamepad_Init (8) the table has 12 slots, so a script
// still has to ask each one whether it is connected.
INPUT_BUILTIN(F_GamepadGetDeviceCount) { Builtin_SetReal(result, Gamepad_Count()); }

INPUT_BUILTIN(F_GamepadIsConnected) {
  BuiltinArgs<1> a(args, argc);
  CGamepad* pad = Pad(a);
  // A missing pad answers 0, the same as a pad whose device is gone, instead of leaving the
  // default result.
  Builtin_SetReal(result, pad && pad->IsConnected() ? 1 : 0);
}

INPUT_BUILTIN(F_GamepadGetDescription) {
  BuiltinArgs<1> a(args, argc);
  CGamepad* pad = Pad(a);
  result->SetString(pad ? pad->GetDescription() : "");
}

INPUT_BUILTIN(F_GamepadGetButtonThreshold) {
  BuiltinArgs<1> a(args, argc);
  if (CGamepad* pad = Pad(a)) Builtin_SetReal(result, pad->buttonThreshold);
}

INPUT_BUILTIN(F_GamepadSetButtonThreshold) {
  BuiltinArgs<2> a(args, argc);
  CGamepad* pad = Pad(a);
  const float value = KXGetFloat(a, 1);
  // The pad is tested before the range, so a bad value for an empty slot is ignored without an
  // error.
  if (!pad) return;
  // Both ends are accepted: 0 and 1 are stored, while 1.5 raises the error and the old threshold
  // stays.
  if (value < 0 || value > 1) {
    VM_Error("Button threshold is outside the accepted range");
    return;
  }
  pad->buttonThreshold = value;
}

INPUT_BUILTIN(F_GamepadGetAxisDeadzone) {
  BuiltinArgs<1> a(args, argc);
  if (CGamepad* pad = Pad(a)) Builtin_SetReal(result, pad->axisDeadZone);
}

INPUT_BUILTIN(F_GamepadSetAxisDeadzone) {
  BuiltinArgs<2> a(args, argc);
  CGamepad* pad = Pad(a);
  const float value = KXGetFloat(a, 1);
  if (!pad) return;
  // Same range as the button threshold; with 0.25 stored, an argument of -0.1 raises the error and
  // 0.25 remains.
  if (value < 0 || value > 1) {
    VM_Error("Axis dead zone is outside the accepted range");
    return;
  }
  pad->axisDeadZone = value;
}

INPUT_BUILTIN(F_GamepadButtonCount) {
  BuiltinArgs<1> a(args, argc);
  // A pad that exists but is disconnected writes 0 here, whereas a missing pad writes nothing.
  if (CGamepad* pad = Pad(a)) Builtin_SetReal(result, pad->ButtonCount());
}

// The rows marked "warn" print the one-time missing-interface warning first.
template <class Answer>
void ButtonQuery(RValue* result, int argc, RValue* args, Answer answer) {
  // Common body of the four button built-ins: it resolves the pad and the button index, and
  // `answer` supplies only the number to return.
  BuiltinArgs<2> a(args, argc);
  XInput_WarnMissing();
  const int32_t slot = KXGetInt32Sat(a, 0);
  const int32_t button = KXGetInt32Sat(a, 1);
  // The slot number is kept, rather than only the pad, because the mapping depends on it. The
  // mapped index may carry kPadAxisFlag, in which case the pad reads an axis as a button.
  if (CGamepad* pad = Gamepad_Get(slot)) Builtin_SetReal(result, answer(*pad, Gamepad_MapButton(slot, button)));
}

INPUT_BUILTIN(F_GamepadButtonCheck) {
  ButtonQuery(result, argc, args, [](CGamepad& p, int32_t b) { return p.ButtonDown(b) ? 1.0 : 0.0; });
}
INPUT_BUILTIN(F_GamepadButtonCheckPressed) {
  ButtonQuery(result, argc, args, [](CGamepad& p, int32_t b) { return p.ButtonPressed(b) ? 1.0 : 0.0; });
}
INPUT_BUILTIN(F_GamepadButtonCheckReleased) {
  ButtonQuery(result, argc, args, [](CGamepad& p, int32_t b) { return p.ButtonReleased(b) ? 1.0 : 0.0; });
}
INPUT_BUILTIN(F_GamepadButtonValue) {
  ButtonQuery(result, argc, args, [](CGamepad& p, int32_t b) { return double(p.ButtonValue(b)); });
}

INPUT_BUILTIN(F_GamepadAxisCount) {
  BuiltinArgs<1> a(args, argc);
  if (CGamepad* pad = Pad(a)) Builtin_SetReal(result, pad->AxisCount());
}

INPUT_BUILTIN(F_GamepadAxisValue) {
  BuiltinArgs<2> a(args, argc);
  XInput_WarnMissing();
  const int32_t slot = KXGetInt32Sat(a, 0);
  const int32_t axis = KXGetInt32Sat(a, 1);
  // The mapped index can carry flags too: 4096 + 3 = 4099 stands for button 3 read as an axis.
  if (CGamepad* pad = Gamepad_Get(slot)) Builtin_SetReal(result, pad->AxisValue(Gamepad_MapAxis(slot, axis)));
}

INPUT_BUILTIN(F_GamepadHatValue) {
  BuiltinArgs<2> a(args, argc);
  XInput_WarnMissing();
  CGamepad* pad = Pad(a);
  const int32_t hat = KXGetInt32Sat(a, 1);
  // Hats have no mapping step, so the script's number reaches the pad unchanged, unlike button and
  // axis arguments.
  if (pad) Builtin_SetReal(result, pad->HatValue(hat));
}

INPUT_BUILTIN(F_GamepadHatCount) {
  BuiltinArgs<1> a(args, argc);
  if (CGamepad* pad = Pad(a)) Builtin_SetReal(result, pad->HatCount());
}

INPUT_BUILTIN(F_GamepadRemoveMapping) {
  BuiltinArgs<1> a(args, argc);
  if (CGamepad* pad = Pad(a)) pad->ClearMapping();
}

INPUT_BUILTIN(F_GamepadTestMapping) {
  BuiltinArgs<2> a(args, argc);
  CGamepad* pad = Pad(a);
  const char* text = KXGetString(a, 1);
  // The parsed mapping belongs to this pad alone and does not enter the database. A line that does
  // not parse leaves the pad without a mapping.
  if (pad) pad->SetMappingFromText(text);
}

INPUT_BUILTIN(F_GamepadGetMapping) {
  BuiltinArgs<1> a(args, argc);
  CGamepad* pad = Pad(a);
  // The failure comes back as ordinary text, not as a script error, so a script has to compare the
  // string to notice it.
  if (!pad) {
    result->SetString("device index out of range");
    return;
  }
  const std::string text = pad->GetMappingText();
  // The text is empty only for a pad without a mapping, since a mapping with no targets still
  // yields its commas and platform item.
  result->SetString(text.empty() ? "no mapping" : text.c_str());
}

INPUT_BUILTIN(F_GamepadGetGuid) {
  BuiltinArgs<1> a(args, argc);
  CGamepad* pad = Pad(a);
  if (!pad) {
    result->SetString("device index out of range");
    return;
  }
  result->SetString(pad->GetGUID() ? pad->GetGUID() : "none");
}

INPUT_BUILTIN(F_GamepadSetVibration) {
  BuiltinArgs<3> a(args, argc);
  XInput_WarnMissing();
  CGamepad* pad = Pad(a);
  const float left = KXGetFloat(a, 1), right = KXGetFloat(a, 2);
  if (pad) pad->SetVibration(left, right);
}

INPUT_BUILTIN(F_GamepadAddHardwareMappingFromString) {
  BuiltinArgs<1> a(args, argc);
  const char* text = KXGetString(a, 0);
  // Fails for a line with fewer than two commas; the script gets no result either way. Only the
  // database changes here, and a pad that already has its mapping is not looked up again.
  if (!GamepadDB_AddLine(text)) DebugConsole->Output("Unable to parse mapping string - %s\n", text);
}

INPUT_BUILTIN(F_GamepadAddHardwareMappingFromFile) {
  BuiltinArgs<1> a(args, argc);
  // The result is the number of lines added, so 0 can mean a missing file or a file without a
  // usable line.
  Builtin_SetReal(result, GamepadDB_AddFromFile(KXGetString(a, 0)));
}

INPUT_BUILTIN(F_GamepadGetHardwareMappings) {
  std::string all;
  // Lists the mappings of all platforms, newest first. Feeding this text back through
  // GamepadDB_ParseText reverses the order, which matters when two lines share a GUID.
  for (const GamepadMapping* m = GamepadDB_Head(); m; m = m->next) all += GamepadDB_MappingToText(m) + "\n";
  result->SetString(all.c_str());
}

// No effect on this platform.
INPUT_BUILTIN(F_GamepadSetColor) {
  BuiltinArgs<2> a(args, argc);
  XInput_WarnMissing();
  // The arguments are still read, though their values are dropped.
  KXGetInt32Sat(a, 0);
  KXGetInt32Sat(a, 1);
}

INPUT_BUILTIN(F_GamepadSetOption) {
  BuiltinArgs<3> a(args, argc);
  XInput_WarnMissing();
  // Set before the checks, so each early return below already answers false.
  Builtin_SetBool(result, false);
  const int32_t slot = KXGetInt32Sat(a, 0);
  CGamepad* pad = Gamepad_Get(slot);
  // A name that is not a string is refused without the console message below.
  if (!pad || a[1].Kind() != KIND_STRING) return;
  const char* name = a[1].GetString() ? a[1].GetString() : "";
  if (pad->SetOption(name, &a[2])) Builtin_SetBool(result, true);
  else DebugConsole->Output("Failed to set option '%s' for gamepad %d.\n", name, slot);
}

INPUT_BUILTIN(F_GamepadGetOption) {
  BuiltinArgs<2> a(args, argc);
  XInput_WarnMissing();
  // Stays the answer for a missing pad and for an unknown option.
  Builtin_SetUndefined(result);
  const int32_t slot = KXGetInt32Sat(a, 0);
  CGamepad* pad = Gamepad_Get(slot);
  const char* name = KXGetString(a, 1);
  if (!pad) return;
  if (GamepadOption* o = pad->FindOption(name)) {
    // The result already holds the undefined value set above, so it is released before it takes
    // the option's value.
    RValue_Free(result);
    RValue_Copy(result, &o->value);
  } else {
    DebugConsole->Output("Could not get option '%s' for gamepad %d.\n", name, slot);
  }
}

}  // namespace

// One row per script name: name, handler, argument count. The count has to agree with the
// BuiltinArgs size in the handler. Both spellings of colour share one handler.
#define GAMEPAD_FUNCTIONS(X)                                                       \
  X("gamepad_is_supported", F_GamepadIsSupported, 0)                               \
  X("gamepad_get_device_count", F_GamepadGetDeviceCount, 0)                        \
  X("gamepad_is_connected", F_GamepadIsConnected, 1)                               \
  X("gamepad_get_description", F_GamepadGetDescription, 1)                         \
  X("gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1)                \
  X("gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2)                \
  X("gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1)                      \
  X("gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2)                      \
  X("gamepad_button_count", F_GamepadButtonCount, 1)                               \
  X("gamepad_button_check", F_GamepadButtonCheck, 2)                               \
  X("gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2)                \
  X("gamepad_button_check_released", F_GamepadButtonCheckReleased, 2)              \
  X("gamepad_button_value", F_GamepadButtonValue, 2)                               \
  X("gamepad_axis_count", F_GamepadAxisCount, 1)                                   \
  X("gamepad_axis_value", F_GamepadAxisValue, 2)                                   \
  X("gamepad_hat_value", F_GamepadHatValue, 2)                                     \
  X("gamepad_hat_count", F_GamepadHatCount, 1)                                     \
  X("gamepad_remove_mapping", F_GamepadRemoveMapping, 1)                           \
  X("gamepad_test_mapping", F_GamepadTestMapping, 2)                               \
  X("gamepad_get_mapping", F_GamepadGetMapping, 1)                                 \
  X("gamepad_get_guid", F_GamepadGetGuid, 1)                                       \
  X("gamepad_set_vibration", F_GamepadSetVibration, 3)                             \
  X("gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1) \
  X("gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1) \
  X("gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0)              \
  X("gamepad_set_color", F_GamepadSetColor, 2)                                     \
  X("gamepad_set_colour", F_GamepadSetColor, 2)                                    \
  X("gamepad_set_option", F_GamepadSetOption, 3)                                   \
  X("gamepad_get_option", F_GamepadGetOption, 2)

void InitGamepadFunctions() {
#define REGISTER(name, handler, count) Code_Function_Add(name, handler, count);
  // Expands the table into one Code_Function_Add call per row, so a new built-in needs only its
  // handler and a row.
  GAMEPAD_FUNCTIONS(REGISTER)
#undef REGISTER
  // Each game of the restart loop starts from the same database.
  GamepadDB_Clear();
  // Must follow the clear: without it, each restart would link another copy of every built-in line
  // and keep the lines added by the previous game.
  GamepadDB_ParseText(kGamepadBuiltinDatabase, int(std::strlen(kGamepadBuiltinDatabase)));
  XInput_Load();
}
