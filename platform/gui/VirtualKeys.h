/*
 * Names the Windows virtual-key codes that key events carry, as 16-bit constants, so handlers can
 * compare an event's code against a name instead of a bare number.
 */
#pragma once

#include <cstdint>

// Windows virtual-key codes, as key events deliver them.
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_CLEAR = 12; // numeric keypad 5 with NumLock off
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_CONTROL = 17;
constexpr uint16_t VK_MENU = 18;
constexpr uint16_t VK_PAUSE = 19;
constexpr uint16_t VK_CAPITAL = 20;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;
constexpr uint16_t VK_NEXT = 34;
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_INSERT = 45;
constexpr uint16_t VK_DELETE = 46;
// '0'..'9' are 48..57 and 'A'..'Z' are 65..90, as their characters.
constexpr uint16_t VK_NUMPAD0 = 96;
constexpr uint16_t VK_NUMPAD1 = 97;
constexpr uint16_t VK_NUMPAD2 = 98;
constexpr uint16_t VK_NUMPAD3 = 99;
constexpr uint16_t VK_NUMPAD4 = 100;
constexpr uint16_t VK_NUMPAD5 = 101;
constexpr uint16_t VK_NUMPAD6 = 102;
constexpr uint16_t VK_NUMPAD7 = 103;
constexpr uint16_t VK_NUMPAD8 = 104;
constexpr uint16_t VK_NUMPAD9 = 105;
constexpr uint16_t VK_MULTIPLY = 106;
constexpr uint16_t VK_ADD = 107;
constexpr uint16_t VK_SUBTRACT = 109;
constexpr uint16_t VK_DECIMAL = 110;
constexpr uint16_t VK_DIVIDE = 111;
constexpr uint16_t VK_F1 = 112;
// Only the first and last function keys are named here. F2 to F11 lie between them, one apart, so
// Fn is VK_F1 + n - 1 (F5 = 116).
constexpr uint16_t VK_F12 = 123;
constexpr uint16_t VK_NUMLOCK = 144;
