// IO, keyboard side: the one stream of key and mouse codes, and the screen
// saver.
//
// Owns `Shifted` (the two-bit Shift history), `mouse` (the last mouse
// event and where it happened) and the screen saver.  Promises:
//  1. GetKey is the only place the shell waits for input.  Each call flushes
//     the block cache first, presents the screen before every wait, and
//     returns one code: a character, 128 + scan code for an extended key
//     (scan codes of 0x80 and above give scan - 256, except Ctrl+PgUp 132 and
//     Ctrl+Ins 146), Shift+Ins 212 / Shift+Del 213, or a mouse code 135-139.
//     The codes and their collisions (Alt+W = 145, Shift+F1 = Shift+Ins) are
//     the system's own; consumers that keep the low byte see Ctrl+Up as 141.
//  2. `Shifted` is updated for every code; `mouse.place`, `x`, `y` are valid
//     after every mouse code, relative to the window they fell in.  A mouse
//     event on the prompt line beside every key group is dropped: it leaves
//     place and position as they were and returns no code.
//  3. After 5 minutes without input (30 in the editor) the screen saver
//     runs until a key or mouse action, which it swallows (F1 opens its help
//     topic); the screen comes back exactly.  Never with saver_bias 3.
#ifndef ZUB_SHELL_IO_KEYS_H
#define ZUB_SHELL_IO_KEYS_H

#include <cstdint>

#include "store/format.h"

// Key codes returned by GetKey.
inline constexpr int key_backspace = 8;
inline constexpr int key_tab = 9;
inline constexpr int key_ctrl_enter = 10;
inline constexpr int key_enter = 13;
inline constexpr int key_esc = 27;
inline constexpr int key_ctrl_pgup = 132;
inline constexpr int key_mouse_press = 135;    // left pressed and held, or pressed and moved
inline constexpr int key_mouse_drag = 136;     // moved with the left button held
inline constexpr int key_mouse_release = 137;  // left released after a press
inline constexpr int key_mouse_click = 138;    // left pressed and released quickly, not moved
inline constexpr int key_mouse_right = 139;    // right pressed
inline constexpr int key_ctrl_up = 0x8D - 256;    // low byte 141
inline constexpr int key_shift_tab = 143;
inline constexpr int key_ctrl_down = 0x91 - 256;  // low byte 145
inline constexpr int key_ctrl_ins = 146;
inline constexpr int key_f1 = 187;
inline constexpr int key_f2 = 188;
inline constexpr int key_f3 = 189;
inline constexpr int key_f4 = 190;
inline constexpr int key_f5 = 191;
inline constexpr int key_f6 = 192;
inline constexpr int key_f7 = 193;
inline constexpr int key_f8 = 194;
inline constexpr int key_f9 = 195;
inline constexpr int key_f10 = 196;
inline constexpr int key_home = 199;
inline constexpr int key_up = 200;
inline constexpr int key_pgup = 201;
inline constexpr int key_left = 203;
inline constexpr int key_right = 205;
inline constexpr int key_end = 207;
inline constexpr int key_down = 208;
inline constexpr int key_pgdn = 209;
inline constexpr int key_ins = 210;
inline constexpr int key_del = 211;
inline constexpr int key_shift_ins = 212;
inline constexpr int key_shift_del = 213;
inline constexpr int key_ctrl_left = 243;
inline constexpr int key_ctrl_right = 244;
inline constexpr int key_ctrl_end = 245;
inline constexpr int key_ctrl_pgdn = 246;
inline constexpr int key_ctrl_home = 247;

// Where a mouse event happened.
enum MousePlace : uint16_t {
  mo_window = 0,   // in the current window (frame's right column and bottom row included)
  mo_topline = 1,  // on a key group of the prompt line
  mo_help = 2,     // in the help window
  mo_outside = 3,  // anywhere else
};

// The last mouse event.  All fields 16-bit, in this order.
struct MouseStruct {
  int16_t x;        // column of the event relative to the inner origin of the
                    // current window (of the help window when place is mo_help)
  int16_t y;        // row, likewise
  int16_t new_x;    // text cell of the last reading (driver pixels / 8)
  int16_t new_y;
  int16_t old_x;    // text cell of the reading before
  int16_t old_y;
  int16_t buttons;  // bits 0-2 left, right, middle now; bits 3-5 at the reading before
  int16_t ch;       // key code of the prompt-line key group clicked
  MousePlace place; // which of the places above
  boolean Installed;  // a mouse driver answered the reset
};

// Mouse driver functions for gmouse.
enum mouse_function {
  mouse_reset = 0,    // answer whether a mouse is there (sets Installed)
  mouse_enable = 1,   // show the cursor (the terminal draws its own pointer)
  mouse_disable = 2,  // hide the cursor
  mouse_read = 3,     // position and buttons into new_*, old_*, buttons
};

extern MouseStruct mouse;  // the last mouse event
// The last key read was an extended key (its code is 128 + scan code, so it
// can equal a typed character: Ctrl+Home 247 is also the character 247).
extern boolean KeyWasExtended;
// The last code is a character typed as such (not an extended key, a
// control key or a mouse event).  Its CP437 byte is text wherever text is
// typed, also when it equals an extended key's code: 0x84 typed is the
// letter a umlaut, never Ctrl+PgUp; 0x87 is c cedilla, never a mouse press.
extern boolean KeyWasTyped;
// GetKey calls since the start: tells one key's work from the next one's.
extern unsigned long KeysRead;
extern uint16_t Shifted;   // bit 1: Shift held for this key; bit 0: for the one before

// Idle time before the screen saver starts, in ticks (1092 per minute).
inline constexpr uint32_t kTicksPerMinute = 1092;
inline constexpr uint32_t kSaverIdleTicks = 5 * kTicksPerMinute;
inline constexpr uint32_t kSaverIdleTicksEditor = 30 * kTicksPerMinute;

int GetKey();
void gmouse(int a);
void ProcessMousePosition();
void WaitForButtonClear();
void pause(int n);
void ScreenSaver();

// The code of a (scan code, character) pair as the BIOS reports it, before
// the Shift rules of GetKey.
int KeyCodeOf(uint8_t scan, uint8_t ch);

#endif  // ZUB_SHELL_IO_KEYS_H
