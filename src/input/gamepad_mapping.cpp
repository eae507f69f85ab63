/*
 * Parses controller mapping lines, keeps the results in one linked list and finds the mapping for
 * a device by its GUID. GamepadDB_ParseLine cuts a line at its commas and fills one entry per
 * named target; GamepadDB_ParseText and GamepadDB_AddLine then put the mapping at the head of the
 * list, so a later line wins over an earlier one with the same GUID and platform.
 * GamepadDB_MappingToText goes the other way, from entries to a line. The list owns what is linked
 * into it until GamepadDB_Clear, and the inDatabase flag keeps GamepadMapping_Free from deleting
 * such a mapping. Nothing here locks.
 */
#include "input/gamepad_mapping.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/saturate.h"

// A name's position is its index in GamepadMapping::targets, from 0 for "a" to 20 for "back". Both
// parsing and writing use it, so reordering the names moves every entry. A name left out would
// become a null pointer, which EqualNoCase hands to strlen.
const char* const kGamepadTargetNames[kGamepadTargetCount] = {
    "a",          "b",           "x",           "y",           "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide",     "start",       "leftstick",   "rightstick",   "dpup",          "dpdown",
    "dpleft",     "dpright",     "leftx",       "lefty",       "rightx",       "righty",        "back",
};

// The desktop section of the public game-controller database of its time,
// each line with its platform item moved after the name.
const char kGamepadBuiltinDatabase[] =
    "# Windows - DINPUT\n"
    "8f0e1200000000000000504944564944,Acme,platform:Windows,x:b2,a:b0,b:b1,y:b3,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b5,rightshoulder:b6,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,\n"
    "341a3608000000000000504944564944,Afterglow PS3 Controller,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b8,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftshoulder:b4,rightshoulder:b5,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "ffff0000000000000000504944564944,GameStop Gamepad,platform:Windows,a:b0,b:b1,y:b3,x:b2,start:b9,guide:,back:b8,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftshoulder:b4,rightshoulder:b5,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "6d0416c2000000000000504944564944,Generic DirectInput Controller,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,back:b8,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftshoulder:b4,rightshoulder:b5,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "0d0f6e00000000000000504944564944,HORIPAD 4,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b8,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:b6,righttrigger:b7,\n"
    "6d0419c2000000000000504944564944,Logitech F710 Gamepad,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,back:b8,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftshoulder:b4,rightshoulder:b5,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "88880803000000000000504944564944,PS3 Controller,platform:Windows,a:b2,b:b1,x:b0,y:b3,start:b11,back:b8,leftstick:b9,rightstick:b10,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,lefttrigger:b6,righttrigger:b7,guide:b12,\n"
    "4c056802000000000000504944564944,PS3 Controller,platform:Windows,a:b14,b:b13,y:b12,x:b15,start:b3,guide:b16,back:b0,leftstick:b1,rightstick:b2,leftshoulder:b10,rightshoulder:b11,dpup:b4,dpleft:b7,dpdown:b6,dpright:b5,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b8,righttrigger:b9,\n"
    "25090500000000000000504944564944,PS3 DualShock,platform:Windows,a:b2,b:b1,x:b0,y:b3,start:b8,guide:,back:b9,leftstick:b10,rightstick:b11,leftshoulder:b6,rightshoulder:b7,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b4,righttrigger:b5,\n"
    "4c05c405000000000000504944564944,Sony DualShock 4,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b8,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,\n"
    "4c05cc09000000000000504944564944,Sony DualShock 4,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b8,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,\n"
    "4c05a00b000000000000504944564944,Sony DualShock 4 Wireless Adaptor,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b8,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,\n"
    "6d0418c2000000000000504944564944,Logitech RumblePad 2 USB,platform:Windows,x:b0,a:b1,b:b2,y:b3,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b6,rightshoulder:b5,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,\n"
    "36280100000000000000504944564944,OUYA Controller,platform:Windows,a:b0,b:b3,y:b2,x:b1,start:b14,guide:b15,leftstick:b6,rightstick:b7,leftshoulder:b4,rightshoulder:b5,dpup:b8,dpleft:b10,dpdown:b9,dpright:b11,leftx:a0,lefty:a1,rightx:a3,righty:a4,lefttrigger:b12,righttrigger:b13,\n"
    "4f0400b3000000000000504944564944,Thrustmaster Firestorm Dual Power,platform:Windows,a:b0,b:b2,y:b3,x:b1,start:b10,guide:b8,back:b9,leftstick:b11,rightstick:b12,leftshoulder:b4,rightshoulder:b6,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b5,righttrigger:b7,\n"
    "00f00300000000000000504944564944,RetroUSB.com RetroPad,platform:Windows,a:b1,b:b5,x:b0,y:b4,back:b2,start:b3,leftshoulder:b6,rightshoulder:b7,leftx:a0,lefty:a1,\n"
    "00f0f100000000000000504944564944,RetroUSB.com Super RetroPort,platform:Windows,a:b1,b:b5,x:b0,y:b4,back:b2,start:b3,leftshoulder:b6,rightshoulder:b7,leftx:a0,lefty:a1,\n"
    "28040140000000000000504944564944,GamePad Pro USB,platform:Windows,a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,leftx:a0,lefty:a1,lefttrigger:b6,righttrigger:b7,\n"
    "ff113133000000000000504944564944,SVEN X-PAD,platform:Windows,a:b2,b:b3,y:b1,x:b0,start:b5,back:b4,leftshoulder:b6,rightshoulder:b7,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a4,lefttrigger:b8,righttrigger:b9,\n"
    "8f0e0300000000000000504944564944,Piranha xtreme,platform:Windows,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b6,lefttrigger:b4,rightshoulder:b7,righttrigger:b5,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,\n"
    "8f0e0d31000000000000504944564944,Multilaser JS071 USB,platform:Windows,a:b1,b:b2,y:b3,x:b0,start:b9,back:b8,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "10080300000000000000504944564944,PS2 USB,platform:Windows,a:b2,b:b1,y:b0,x:b3,start:b9,back:b8,leftstick:b10,rightstick:b11,leftshoulder:b6,rightshoulder:b7,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a4,righty:a2,lefttrigger:b4,righttrigger:b5,\n"
    "79000600000000000000504944564944,G-Shark GS-GP702,platform:Windows,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a4,lefttrigger:b6,righttrigger:b7,\n"
    "4b12014d000000000000504944564944,NYKO AIRFLO,platform:Windows,a:b0,b:b1,x:b2,y:b3,back:b8,guide:b10,start:b9,leftstick:a0,rightstick:a2,leftshoulder:a3,rightshoulder:b5,dpup:h0.1,dpdown:h0.0,dpleft:h0.8,dpright:h0.2,leftx:h0.6,lefty:h0.12,rightx:h0.9,righty:h0.4,lefttrigger:b6,righttrigger:b7,\n"
    "d6206dca000000000000504944564944,PowerA Pro Ex,platform:Windows,a:b1,b:b2,x:b0,y:b3,back:b8,guide:b12,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpdown:h0.0,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "a3060cff000000000000504944564944,Saitek P2500,platform:Windows,a:b2,b:b3,y:b1,x:b0,start:b4,guide:b10,back:b5,leftstick:b8,rightstick:b9,leftshoulder:b6,rightshoulder:b7,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,\n"
    "4f0415b3000000000000504944564944,Thrustmaster Dual Analog 3.2,platform:Windows,x:b1,a:b0,b:b2,y:b3,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b5,rightshoulder:b6,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,\n"
    "6f0e1e01000000000000504944564944,Rock Candy Gamepad for PS3,platform:Windows,a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,guide:b12,leftshoulder:b4,rightshoulder:b5,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,\n"
    "83056020000000000000504944564944,iBuffalo USB 2-axis 8-button Gamepad,platform:Windows,a:b1,b:b0,y:b2,x:b3,start:b7,back:b6,leftshoulder:b4,rightshoulder:b5,leftx:a0,lefty:a1,\n"
    "10080100000000000000504944564944,PS1 USB,platform:Windows,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b6,rightshoulder:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,lefttrigger:b4,righttrigger:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,\n"
    "49190204000000000000504944564944,Ipega PG-9023,platform:Windows,a:b0,b:b1,x:b3,y:b4,back:b10,start:b11,leftstick:b13,rightstick:b14,leftshoulder:b6,rightshoulder:b7,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,lefttrigger:b8,righttrigger:b9,\n"
    "4f0423b3000000000000504944564944,Dual Trigger 3-in-1,platform:Windows,a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:b6,righttrigger:b7,\n"
    "0d0f4900000000000000504944564944,Hatsune Miku Sho Controller,platform:Windows,a:b1,b:b2,x:b0,y:b3,back:b8,guide:b12,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "79004318000000000000504944564944,Mayflash GameCube Controller Adapter,platform:Windows,a:b1,b:b2,x:b0,y:b3,back:b0,guide:b0,start:b9,leftstick:b0,rightstick:b0,leftshoulder:b4,rightshoulder:b7,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a5,righty:a2,lefttrigger:a3,righttrigger:a4,\n"
    "79000018000000000000504944564944,Mayflash WiiU Pro Game Controller Adapter (DInput),platform:Windows,a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "2509e803000000000000504944564944,Mayflash Wii Classic Controller,platform:Windows,a:b1,b:b0,x:b3,y:b2,back:b8,guide:b10,start:b9,leftshoulder:b4,rightshoulder:b5,dpup:b11,dpleft:b13,dpdown:b12,dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n"
    "300f1001000000000000504944564944,Saitek P480 Rumble Pad,platform:Windows,a:b2,b:b3,x:b0,y:b1,back:b8,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b6,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a2,lefttrigger:b5,righttrigger:b7,\n"
    "10280900000000000000504944564944,8Bitdo SFC30 GamePad,platform:Windows,a:b1,b:b0,y:b3,x:b4,start:b11,back:b10,leftshoulder:b6,leftx:a0,lefty:a1,rightshoulder:b7,\n"
    "79000600000000000000504944564944,USB Vibration Joystick (BM),platform:Windows,x:b3,a:b2,b:b1,y:b0,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b6,rightshoulder:b5,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,righty:a3,\n"
    "20380900000000000000504944564944,8Bitdo NES30 PRO Wireless,platform:Windows,a:b0,b:b1,x:b3,y:b4,leftshoulder:b6,rightshoulder:b7,lefttrigger:b8,righttrigger:b9,back:b10,start:b11,leftstick:b13,rightstick:b14,leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,\n"
    "02200090000000000000504944564944,8Bitdo NES30 PRO USB,platform:Windows,a:b0,b:b1,x:b3,y:b4,leftshoulder:b6,rightshoulder:b7,lefttrigger:b8,righttrigger:b9,back:b10,start:b11,leftstick:b13,rightstick:b14,leftx:a0,lefty:a1,rightx:a3,righty:a4,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,\n"
    "ff113133000000000000504944564944,EXEQ RF USB Gamepad 8206,platform:Windows,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,leftstick:b8,rightstick:b7,back:b8,start:b9,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,rightx:a2,righty:a3,\n"
    "6f0e2401000000000000504944564944,Battalife Joystick,platform:Windows,x:b4,a:b6,b:b7,y:b5,back:b2,start:b3,leftshoulder:b0,rightshoulder:b1,leftx:a0,lefty:a1,\n"
    "7e050920000000000000504944564944,Nintendo Switch Pro Controller,platform:Windows,a:b1,b:b0,x:b3,y:b2,back:b8,guide:b12,start:b9,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:b6,righttrigger:b7,\n";

namespace {

struct GamepadDBModule {
  // Newest mapping first, chained through `next`; null when the database is empty.
  GamepadMapping* head = nullptr;
};
GamepadDBModule g_db;

// The lengths are compared first because strncasecmp looks at only a.size() characters: without
// that test the key "dp" would match "dpup". The bound is needed as well, since the view points
// into a longer line and has no terminator of its own.
bool EqualNoCase(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Turns the value of a platform item into its constant, ignoring case. A name that matches none of
// the four, an empty one included, counts as Windows.
int32_t PlatformOf(std::string_view name) {
  if (EqualNoCase(name, "windows")) return kGamepadPlatformWindows;
  if (EqualNoCase(name, "mac os x")) return kGamepadPlatformMacOSX;
  if (EqualNoCase(name, "linux")) return kGamepadPlatformLinux;
  if (EqualNoCase(name, "android")) return kGamepadPlatformAndroid;
  return kGamepadPlatformWindows;
}

// The decimal digits from `at`; a number past the largest index stops there.
int Number(std::string_view text, size_t at) {
  // Summing in a double lets a long run of digits grow past the int32 range without integer
  // overflow, and the conversion at the end saturates. With no digit at `at`, or `at` beyond the
  // text, the result is 0, so "b" alone means button 0.
  double n = 0;
  for (size_t i = at; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
  return Saturate_ToInt32(n);
}

// One value into an entry; the entry is left as it was when the value does
// not parse.
void ParseValue(std::string_view value, GamepadMappingEntry& e) {
  int32_t marks = 0;
  size_t i = 0;
  // One optional sign is recorded and stepped over, so every later position counts from the
  // letter: in "-a2" the letter is at 1 and the digits start at 2.
  if (i < value.size() && value[i] == '+') marks |= kMarkPlus, ++i;
  else if (i < value.size() && value[i] == '-') marks |= kMarkMinus, ++i;
  // A value that ends here, such as a lone "+", gives 0 and falls through to the message below.
  const char c = i < value.size() ? value[i] : 0;
  if (c == 'a') {
    // The tilde is looked for two places past the letter, behind a one-digit index as in "a2~".
    if (i + 2 < value.size() && value[i + 2] == '~') marks |= kMarkInvert;
    // The -1 fills the hat mask, which has no meaning for an axis or a button.
    e = GamepadMappingEntry{kSourceAxis, Number(value, i + 1), -1, marks};
  } else if (c == 'b') {
    e = GamepadMappingEntry{kSourceButton, Number(value, i + 1), -1, marks};
  } else if (c == 'h') {
    // Hats have fixed positions: one digit for the hat, a separator, then the mask. For "h0.12"
    // the cut text "h0" gives hat 0, and the digits from position 3 give mask 12. A value without
    // a mask, "h0", gets mask 0.
    e = GamepadMappingEntry{kSourceHat, Number(value.substr(0, std::min(value.size(), i + 2)), i + 1),
                            Number(value, i + 3), marks};
  } else {
    // The copy into a std::string supplies the terminator that %s needs, as the view ends in the
    // middle of the line.
    DebugConsole->Output("Unable to parse gamepad mapping value - %s", std::string(value).c_str());
  }
}

// Hands the mapping over to the database. Link a mapping once only: linking the current head again
// would make it its own successor, and walks of the list would not end. Adding at the front is
// what makes later lines win; the built-in text holds two lines for
// ff113133000000000000504944564944, and a search meets the second one first.
void Link(GamepadMapping* m) {
  m->inDatabase = 1;
  m->next = g_db.head;
  g_db.head = m;
}

}  // namespace

void GamepadDB_GuidText(const uint8_t guid[16], char out[33]) {
  // Writes the bytes in memory order as lower-case pairs, so 0x8f, 0x0e begin "8f0e". Each call
  // also writes a terminator that the next one overwrites; the last lands at out[32], hence the 33
  // characters.
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", guid[i]);
}

// Returns a new mapping that is not yet in the list, so the caller must link it or free it. Only a
// null line or too few commas make it fail; unknown keys and unreadable values are passed over,
// and the rest of the line still counts.
GamepadMapping* GamepadDB_ParseLine(const char* line) {
  if (!line) return nullptr;
  const std::string_view text(line);
  std::vector<std::string_view> fields;
  // Empty fields are kept: "g,n,a:b0," splits into "g", "n", "a:b0" and an empty last field. The
  // views point into `line`, which is why the GUID and the name are copied into strings below.
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // GUID and name alone are not enough, but "g,n," passes and gives a mapping without targets.
  if (fields.size() < 3) return nullptr;  // fewer than two commas
  auto* m = new GamepadMapping;
  m->guid = std::string(fields[0]);
  m->name = std::string(fields[1]);
  for (size_t f = 2; f < fields.size(); ++f) {
    const std::string_view item = fields[f];
    const size_t colon = item.find(':');
    // Besides the empty field after a trailing comma, any item without a colon stops the reading:
    // "a:b0,junk,b:b1" sets only the first target.
    if (colon == std::string_view::npos) break;  // the end of the line
    const std::string_view key = item.substr(0, colon), value = item.substr(colon + 1);
    if (EqualNoCase(key, "platform")) {
      m->platform = PlatformOf(value);
      continue;
    }
    // An item such as "guide:" leaves its target unset; skipping it here avoids the message that
    // ParseValue would print.
    if (value.empty()) continue;
    for (int t = 0; t < kGamepadTargetCount; ++t) {
      // A key that matches no name is dropped silently. When a key is repeated, the last value
      // that parses stays.
      if (!EqualNoCase(key, kGamepadTargetNames[t])) continue;
      ParseValue(value, m->targets[t]);
      break;
    }
  }
  return m;
}

// Links every line that parses and returns how many there were. A bad line is reported and
// skipped, so it does not cost the lines after it.
int GamepadDB_ParseText(const char* text, int length) {
  if (!text || length <= 0) return 0;
  const std::string copy(text, std::strlen(text) < size_t(length) ? std::strlen(text) : size_t(length));
  int added = 0;
  size_t i = 0;
  while (i < copy.size()) {
    const size_t end = copy.find_first_of("\r\n", i);
    const std::string line = copy.substr(i, end == std::string::npos ? std::string::npos : end - i);
    // Jumps over a whole run of line breaks, so "\r\n" pairs and blank lines produce no empty
    // lines of their own. If only breaks remain, the index moves to the end and the loop stops.
    i = end == std::string::npos ? copy.size() : copy.find_first_not_of("\r\n", end);
    if (i == std::string::npos) i = copy.size();
    // Text that starts with a line break still gives one empty line, which is dropped here. A
    // comment needs its '#' in the first column.
    if (line.empty() || line[0] == '#') continue;
    if (GamepadMapping* m = GamepadDB_ParseLine(line.c_str())) {
      Link(m);
      ++added;
    } else {
      ErrorConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
    }
  }
  return added;
}

// The returned mapping already belongs to the database, so the caller must not delete it, and it
// is valid only until GamepadDB_Clear. Null means the line did not parse.
GamepadMapping* GamepadDB_AddLine(const char* line) {
  GamepadMapping* m = GamepadDB_ParseLine(line);
  if (m) Link(m);
  return m;
}

int GamepadDB_AddFromFile(const char* name) {
  if (!name) return 0;
  int32_t size = 0;
  uint8_t* block = nullptr;
  // The save area is asked first, so a file there hides a bundled file of the same name. If the
  // saved file exists but cannot be read, the bundled one is not tried.
  if (LoadSave_SaveAreaHolds(name)) block = LoadSave_ReadSaveFile(name, &size);
  else if (LoadSave_BundleFileExists(name)) block = LoadSave_ReadBundleFile(name, &size);
  if (!block) return 0;
  const int added = GamepadDB_ParseText(reinterpret_cast<const char*>(block), size);
  // The block can go now because the parser works on its own copy and the mappings hold their own
  // strings.
  MemoryManager::Free(block);
  return added;
}

// Converts the 16 bytes to text once and walks the list for the newest match. The result remains
// the property of the database.
GamepadMapping* GamepadDB_Find(const uint8_t guid[16]) {
  char text[33];
  GamepadDB_GuidText(guid, text);
  // Lines for other platforms may carry the same GUID and are passed over. Ignoring case lets
  // added lines use upper-case hex digits, although GamepadDB_GuidText writes lower-case ones.
  for (GamepadMapping* m = g_db.head; m; m = m->next)
    if (m->platform == kGamepadRunningPlatform && EqualNoCase(m->guid, text)) return m;
  return nullptr;
}

// Builds a line that GamepadDB_ParseLine accepts; a null mapping gives an empty string, which
// gamepad_get_mapping reports as "no mapping".
std::string GamepadDB_MappingToText(const GamepadMapping* m) {
  if (!m) return {};
  // These spellings are ones that PlatformOf recognises, so the platform survives being written
  // and read again. Any other value is written as Windows.
  const char* platform = m->platform == kGamepadPlatformMacOSX    ? "Mac OS X"
                         : m->platform == kGamepadPlatformAndroid ? "android"
                         : m->platform == kGamepadPlatformLinux   ? "linux"
                                                                   : "Windows";
  std::string out = m->guid + "," + m->name + ",platform:" + platform + ",";
  // Items come out in the order of the name table, not in that of the source line:
  // "g,n,platform:Linux,b:b1,a:b0," returns as "g,n,platform:linux,a:b0,b:b1,".
  for (int t = 0; t < kGamepadTargetCount; ++t) {
    const GamepadMappingEntry& e = m->targets[t];
    if (e.kind == kSourceNone) continue;
    out += kGamepadTargetNames[t];
    out += e.kind == kSourceAxis ? ":a" : e.kind == kSourceButton ? ":b" : ":h";
    out += std::to_string(e.index);
    // Only hats have a second number, as in "dpleft:h0.8" for hat 0 with mask 8.
    if (e.kind == kSourceHat) out.append(".").append(std::to_string(e.hatMask));
    out += ",";
  }
  return out;
}

// Start of a walk through `next`, newest first. The mappings stay owned by the list.
GamepadMapping* GamepadDB_Head() { return g_db.head; }

// Deletes directly, since GamepadMapping_Free would refuse every linked mapping. Pointers taken
// earlier from GamepadDB_Find, GamepadDB_AddLine or GamepadDB_Head are invalid afterwards.
void GamepadDB_Clear() {
  while (GamepadMapping* m = g_db.head) {
    // The head moves on before the delete, because `next` cannot be read from a deleted mapping.
    g_db.head = m->next;
    delete m;
  }
}

// Lets a holder give up a mapping without knowing where it came from: one straight from
// GamepadDB_ParseLine is deleted, one found in the database is left in place, and null is
// accepted.
void GamepadMapping_Free(GamepadMapping* m) {
  if (m && !m->inDatabase) delete m;
}
