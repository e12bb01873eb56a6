// Keyboard and mouse interface until shell/io_keys.h lands: includes it
// when it exists, else declares the names the screen, prompt and field
// editor code use.  Goes away once the keyboard module is in the tree.
#ifndef ZUB_SHELL_IO_KEYS_FALLBACK_H
#define ZUB_SHELL_IO_KEYS_FALLBACK_H
#if __has_include("shell/io_keys.h")
#include "shell/io_keys.h"
#else
#include "store/format.h"
inline constexpr int key_backspace=8,key_tab=9,key_ctrl_enter=10,key_enter=13,key_esc=27,key_ctrl_pgup=132,
key_mouse_press=135,key_mouse_drag=136,key_mouse_release=137,key_mouse_click=138,key_mouse_right=139,
key_ctrl_up=141-256,key_shift_tab=143,key_ctrl_down=145-256,key_ctrl_ins=146,key_f1=187,key_f2=188,key_f3=189,key_f4=190,
key_home=199,key_up=200,key_pgup=201,key_left=203,key_right=205,key_end=207,key_down=208,key_pgdn=209,key_ins=210,key_del=211,
key_shift_ins=212,key_shift_del=213,key_ctrl_left=243,key_ctrl_right=244,key_ctrl_end=245,key_ctrl_pgdn=246,key_ctrl_home=247;
enum MousePlace : uint16_t { mo_window=0, mo_topline=1, mo_help=2, mo_outside=3 };
struct MouseStruct { int16_t x,y,new_x,new_y,old_x,old_y,buttons,ch; MousePlace place; boolean Installed; };
extern MouseStruct mouse; extern uint16_t Shifted;
enum mouse_function { mouse_reset=0, mouse_enable=1, mouse_disable=2, mouse_read=3 };
int GetKey(); void gmouse(int a); void WaitForButtonClear();
#endif
#endif  // ZUB_SHELL_IO_KEYS_FALLBACK_H
