// Game pads: the pad record's rules (thresholds, dead zones, index
// encodings), the gp_ constants, and whole pads read through SDL virtual
// joysticks (no real device): a device whose layout the host knows takes a
// standard slot, any other a further slot with the raw or mapped layout.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/game_header.h"
#include "data/async_requests.h"
#include "host/gamepads.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "input/input_fixture.h"
#include "input/io_update.h"
#include "support/captured_console.h"

namespace {

constexpr int32_t gp_face1 = 32769, gp_select = 32777, gp_padu = 32781, gp_padr = 32784;
constexpr int32_t gp_axislh = 32785, gp_axislv = 32786, gp_axisrv = 32788;

TEST(GamepadRecord, DeadZoneThresholdAndIndexEncodings) {
  CGamepad pad(16, 4);
  pad.SetConnected(true);
  float buttons[16] = {};
  buttons[10] = 127 / 256.0f;  // a trigger just below half way
  buttons[11] = 128 / 256.0f;
  buttons[2] = 1;
  const float axes[4] = {0.1f, 0.6f, -0.6f, 1.0f};
  pad.Update(buttons, axes);
  EXPECT_FALSE(pad.ButtonDown(10));
  EXPECT_TRUE(pad.ButtonDown(11)) << "down at the default threshold 0.5 from 128/256 on";
  EXPECT_TRUE(pad.ButtonPressed(11));
  pad.axisDeadZone = 0.2f;
  struct {
    int32_t index;
    float value;
  } const cases[] = {
      {0, 0.0f},                      // inside the dead zone
      {1, 0.5f},                      // (0.6 - 0.2) / 0.8
      {2, -0.5f},
      {1 | kPadNegate, -0.5f},        // negated
      {kPadAxisFlag | 2, 1.0f},       // button 2 read as an axis
      {kPadAxisFlag | 20, 0.0f},      // no such button
      {4, 0.0f},                      // no such axis
      {-1, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(pad.AxisValue(c.index), c.value) << c.index;
  // Axes read as buttons: positive half, negative half with bit 13.
  EXPECT_FLOAT_EQ(pad.ButtonValue(kPadAxisFlag | 1), 0.6f);
  EXPECT_FLOAT_EQ(pad.ButtonValue(kPadAxisFlag | kPadAxisNegative | 2), 0.6f);
  EXPECT_FLOAT_EQ(pad.ButtonValue(kPadAxisFlag | 2), 0.0f);
  EXPECT_FALSE(pad.ButtonDown(99));
  EXPECT_FALSE(pad.ButtonDown(-1));
  pad.SetVibration(1.5f, -1.0f);
  EXPECT_EQ(pad.VibrationLeft(), 1.0f);
  EXPECT_EQ(pad.VibrationRight(), 0.0f);
  pad.SetVibration(std::nanf(""), std::nanf(""));  // no strength: still
  EXPECT_EQ(pad.VibrationLeft(), 0.0f);
  EXPECT_EQ(pad.VibrationRight(), 0.0f);
  pad.SetConnected(false);
  EXPECT_EQ(pad.ButtonCount(), 0) << "a disconnected pad has no buttons";
  EXPECT_FLOAT_EQ(pad.ButtonValue(2), 0.0f) << "losing the device clears the values";
}

TEST(GamepadRecord, ConstantsMapPerSlotKind) {
  Gamepad_SetCount(12);
  struct {
    int slot;
    int32_t code;
    int32_t button, axis;
  } const cases[] = {
      {0, gp_face1, 12, 0},        {0, gp_select, 5, 0},          {0, gp_padu, 0, 0},
      {0, gp_padr, 3, 0},          {0, 7, 7, 7},                  {4, gp_face1, 0, gp_face1},
      {4, gp_select, 8, gp_select}, {4, gp_padr, 15, gp_padr},    {4, 40000, 40000, 40000},
  };
  for (const auto& c : cases) EXPECT_EQ(Gamepad_MapButton(c.slot, c.code), c.button) << c.slot << " " << c.code;
  EXPECT_EQ(Gamepad_MapAxis(0, gp_axislh), 0);
  EXPECT_EQ(Gamepad_MapAxis(0, gp_axislv), 1 | kPadNegate) << "up is negative on standard pads";
  EXPECT_EQ(Gamepad_MapAxis(0, gp_axisrv), 3 | kPadNegate);
  EXPECT_EQ(Gamepad_MapAxis(4, gp_axislv), 1);
  EXPECT_EQ(Gamepad_MapAxis(0, 40000), 0);
  Gamepad_SetCount(0);
}

// Pads of SDL virtual joysticks, polled through the input update.
class PadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_GameHeader.optionMask = -1;
    InputFixture_Open(false);
    GamepadDB_Clear();
    XInput_Load();
    ASSERT_TRUE(XInput_IsLoaded()) << SDL_GetError();
    DrainEvents();
  }
  void TearDown() override {
    InputFixture_Close();
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    GamepadDB_Clear();
    DrainEvents();
  }

  static void Start() {
    Gamepad_CreateDirectInputPool();
    Gamepad_InitDevices();
    IO_Update();
  }

  // A standard controller (the host knows its layout).
  static SDL_Joystick* AttachController() {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Test Controller";
    return Open(SDL_JoystickAttachVirtualEx(&d));
  }
  // A device of no known layout: 4 axes, 12 buttons, 1 hat.
  static SDL_Joystick* AttachJoystick() { return Open(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 12, 1)); }
  static SDL_Joystick* Open(int index) {
    EXPECT_GE(index, 0) << SDL_GetError();
    return SDL_JoystickOpen(index);
  }

  // The "gamepad discovered"/"gamepad lost" events posted so far.
  static int SystemEvents() {
    int n = 0;
    for (HTTP_REQ_CONTEXT* r = LoadSave_RequestListHead(); r; r = r->m_pNext) {
      auto* posted = static_cast<AsyncPostedEvent*>(r->m_pUserData);
      if (posted && posted->subtype == ASYNC_EVENT_SYSTEM) ++n;
    }
    return n;
  }
  // The async pass delivers (here: drops) the posted events.
  static void DrainEvents() {
    LoadSave_HandleAsyncRequests([](int32_t, int32_t) {});
  }
};

// The environment's mapping line joins the database at start; one that does
// not parse is said, as a bad line of the mapping file is.
TEST_F(PadTest, AnEnvironmentMappingThatDoesNotParseIsSaid) {
  ASSERT_EQ(setenv("SDL_GAMECONTROLLERCONFIG", "not a mapping", 1), 0);
  CapturedConsole errors;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  Start();
  ErrorConsole = saved;
  unsetenv("SDL_GAMECONTROLLERCONFIG");
  EXPECT_NE(errors.text.find("Unable to parse mapping string - not a mapping\n"), std::string::npos) << errors.text;
}

TEST_F(PadTest, AStandardControllerReadsInTheStandardOrder) {
  SDL_Joystick* js = AttachController();
  Start();
  ASSERT_EQ(Gamepad_Count(), 12);
  CGamepad* pad = Gamepad_Get(0);
  ASSERT_TRUE(pad && pad->IsConnected());
  EXPECT_STREQ(pad->GetDescription(), "XInput STANDARD GAMEPAD");
  EXPECT_EQ(pad->GetGUID(), nullptr) << "standard pads have no GUID";
  EXPECT_EQ(SystemEvents(), 1) << "gamepad discovered";
  EXPECT_FALSE(Gamepad_Get(4)->IsConnected()) << "the standard device is not also a further pad";

  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  // The virtual trigger spans the whole axis range: 0 is half way.
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  IO_Update();
  EXPECT_TRUE(pad->ButtonPressed(Gamepad_MapButton(0, gp_face1)));
  EXPECT_TRUE(pad->ButtonDown(12)) << "A is button 12";
  EXPECT_LT(pad->AxisValue(Gamepad_MapAxis(0, gp_axislv)), -0.99f) << "up reads negative";
  EXPECT_NEAR(pad->ButtonValue(11), 0.5f, 0.01f);
  IO_Update();
  EXPECT_TRUE(pad->ButtonDown(12));
  EXPECT_FALSE(pad->ButtonPressed(12));
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 0);
  IO_Update();
  EXPECT_TRUE(pad->ButtonReleased(12));
}

TEST_F(PadTest, UnpluggingAndPluggingAgainKeepsTheSlot) {
  AttachController();
  Start();
  ASSERT_TRUE(Gamepad_Get(0)->IsConnected());
  DrainEvents();
  SDL_JoystickDetachVirtual(0);
  Gamepad_Rescan();  // the window procedure's device-change handling
  DInput_Rescan();
  EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
  EXPECT_EQ(SystemEvents(), 1) << "gamepad lost";
  AttachController();
  Gamepad_Rescan();
  DInput_Rescan();
  EXPECT_TRUE(Gamepad_Get(0)->IsConnected()) << "found again in the same slot";
  EXPECT_EQ(SystemEvents(), 2);
}

TEST_F(PadTest, AFurtherDeviceReadsRawWithHats) {
  SDL_Joystick* js = AttachJoystick();
  Start();
  CGamepad* pad = Gamepad_Get(4);
  ASSERT_TRUE(pad && pad->IsConnected());
  EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
  EXPECT_STREQ(pad->GetDescription(), "Virtual Joystick") << "no mapping: the product name";
  ASSERT_NE(pad->GetGUID(), nullptr);
  EXPECT_EQ(std::strlen(pad->GetGUID()), 32u);
  EXPECT_EQ(pad->ButtonCount(), 12);
  EXPECT_EQ(pad->AxisCount(), 4);
  EXPECT_EQ(pad->HatCount(), 1);
  SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_RIGHTUP);
  SDL_JoystickSetVirtualButton(js, 5, 1);
  SDL_JoystickSetVirtualAxis(js, 2, -32767);
  IO_Update();
  EXPECT_EQ(pad->HatValue(0), 3) << "up-right";
  EXPECT_TRUE(pad->ButtonPressed(Gamepad_MapButton(4, 5)));
  EXPECT_FLOAT_EQ(pad->AxisValue(2), -1.0f);
  SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_CENTERED);
  IO_Update();
  EXPECT_EQ(pad->HatValue(0), 0);
}

TEST_F(PadTest, AMappedFurtherDeviceReadsTheStandardTargets) {
  SDL_Joystick* js = AttachJoystick();
  // The device's own GUID keys a mapping: a is button 3, guide button 7, back
  // button 6, dpup the hat's up, leftx axis 1.
  const SDL_JoystickGUID guid = SDL_JoystickGetGUID(js);
  char text[33];
  GamepadDB_GuidText(guid.data, text);
  ASSERT_NE(GamepadDB_AddLine((std::string(text) + ",Mapped Pad,a:b3,guide:b7,back:b6,dpup:h0.1,leftx:a1,").c_str()),
            nullptr);
  Start();
  CGamepad* pad = Gamepad_Get(4);
  ASSERT_TRUE(pad->IsConnected());
  EXPECT_STREQ(pad->GetDescription(), "Mapped Pad");
  SDL_JoystickSetVirtualButton(js, 3, 1);
  SDL_JoystickSetVirtualButton(js, 7, 1);
  SDL_JoystickSetVirtualButton(js, 6, 1);
  SDL_JoystickSetVirtualHat(js, 0, SDL_HAT_UP);
  SDL_JoystickSetVirtualAxis(js, 1, 32767);
  SDL_JoystickSetVirtualButton(js, 0, 1);  // used by no target
  IO_Update();
  EXPECT_TRUE(pad->ButtonDown(Gamepad_MapButton(4, gp_face1)));
  EXPECT_TRUE(pad->ButtonDown(Gamepad_MapButton(4, gp_select))) << "gp_select reads the guide target";
  EXPECT_TRUE(pad->ButtonDown(16)) << "back is button 16";
  EXPECT_TRUE(pad->ButtonDown(Gamepad_MapButton(4, gp_padu)));
  EXPECT_FLOAT_EQ(pad->AxisValue(Gamepad_MapAxis(4, gp_axislh)), 1.0f);
  EXPECT_TRUE(pad->ButtonDown(17)) << "unused device buttons follow from 17, in device order";
  EXPECT_EQ(pad->ButtonCount(), 17 + 12 - 3);
}

TEST_F(PadTest, WithoutTheHeaderBitStandardPadsStayDisconnected) {
  g_GameHeader.optionMask = ~int64_t(4);
  AttachController();
  Start();
  EXPECT_FALSE(Gamepad_Get(0)->IsConnected());
  g_GameHeader.optionMask = -1;
}

}  // namespace
