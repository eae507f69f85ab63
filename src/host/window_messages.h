// Window messages as the core's window procedure sees them. The host layer
// turns the platform's events into these records; the numbers are the
// classic desktop window-message numbers, so the window procedure, the key
// codes (virtual-key numbers, the vk_ constants of scripts) and the flag bits
// of each message keep their well-known meaning.
#pragma once
#include <cstdint>

struct HostMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Message numbers.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_NCACTIVATE = 0x0086;
constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
constexpr uint32_t WM_NCMBUTTONUP = 0x00A8;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
// Touch points other than the first (which arrives as the left mouse
// button): wParam is the touch index 1-9, lParam the packed client point.
constexpr uint32_t WM_POINTERUPDATE = 0x0245;
constexpr uint32_t WM_POINTERDOWN = 0x0246;
constexpr uint32_t WM_POINTERUP = 0x0247;
// Touch indexes: 0 is the first finger (delivered as the mouse), 1-9 others.
constexpr int kHostTouchPoints = 10;

// WM_SIZE kinds (wParam).
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states (low word of wParam).
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;

// WM_SYSCOMMAND: the keyboard menu command; lParam carries the character.
constexpr uintptr_t SC_KEYMENU = 0xF100;

// Key flags in the wParam of mouse messages.
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;
constexpr uintptr_t MK_MBUTTON = 0x0010;

// One notch of the mouse wheel.
constexpr int WHEEL_DELTA = 120;

// Key-message lParam bits.
constexpr intptr_t KF_EXTENDED_BIT = intptr_t(1) << 24;   // right Alt/Control, navigation keys
constexpr intptr_t KF_ALTDOWN_BIT = intptr_t(1) << 29;    // context code: Alt held
constexpr intptr_t KF_REPEAT_BIT = intptr_t(1) << 30;     // the key was already down
constexpr intptr_t KF_UP_BIT = intptr_t(1) << 31;         // transition: key released

// Position packing of mouse messages: x in the low 16 bits, y in the next 16.
inline intptr_t HostMessage_PackPoint(int x, int y) {
  return intptr_t((uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)));
}
inline int HostMessage_PointX(intptr_t lParam) { return int16_t(uint16_t(lParam & 0xFFFF)); }
inline int HostMessage_PointY(intptr_t lParam) { return int16_t(uint16_t((lParam >> 16) & 0xFFFF)); }
