// OPTIONS: the settings each data file carries in its header: the twelve
// colour attributes of the screen layer, the height of the menu window and
// the kind of screen saver.
//
// Owns nothing but the fixed tables of its screens; the settings live in
// `Header` (store/format.h).  Promises:
//  1. A setting changes `Header` the moment it is chosen and is marked for
//     writing at once (SaveHeader), so the next wait for a key puts it on
//     disk; leaving the options screen marks the header once more.
//  2. Every change reaches the screen at once: the options window is drawn
//     again in the new colours after each change, the prompt line and a
//     help window on screen with it, and DoOptions opens the menu window
//     again with the new height and colours.
//  3. The menu height is always 5-18: any other answer, or one that is not
//     a number, becomes 12; Esc in its field keeps the height.  Esc in the
//     colour picker or the saver list keeps the setting.
//  4. The colour picker never yields a background above 7 (no blink).
#ifndef ZUB_SHELL_OPTIONS_H
#define ZUB_SHELL_OPTIONS_H

#include <cstdint>

// The numbers of the settings, as the options list's key field holds them:
// 0-11 the colour bytes in header order from `editor`, then these two.
inline constexpr int kSettingMenuHeight = 12;
inline constexpr int kSettingSaver = 13;

// The limits of the menu window's height and the height a new file has.
inline constexpr int kMinMenuHeight = 5;
inline constexpr int kMaxMenuHeight = 18;
inline constexpr int kDefaultMenuHeight = 12;

// Runs the options screen until Esc, then marks the header for writing.
void Options();
// The colour picker: the chosen attribute, or attr when cancelled.  mess is
// shown in the candidate colour (a leading "/" skipped).
uint8_t ChooseAttribute(uint8_t attr, const char* mess);
// "0"-"9" for 0-9, "A"-"F" for 10-15.
char hex(int n);

// The options tool as the tools run it: the current (menu) window is
// closed, the options screen runs, the window opens again at the same
// place and width with the header's (possibly new) menu height, and the
// menu is drawn again in the new colours.
void DoOptions();

// The menu height a text typed into the height field stands for: its
// number when it is one in 5-18, else 12.
int MenuHeightFromText(const char* text);

#endif  // ZUB_SHELL_OPTIONS_H
