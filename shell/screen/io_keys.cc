// IO, keyboard side: GetKey with its keyboard and mouse loops, the mouse
// driver calls, and the classification of a mouse position.  The screen
// saver is in io_saver.cc.  See io_keys.h for what callers rely on.
#include "shell/screen/io_keys.h"

#include <algorithm>

#include "platform/input.h"
#include "platform/video.h"
#include "shell/screen/help_services.h"
#include "shell/screen/helpers.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/key_services.h"
#include "shell/screen/io_screen.h"
#include "store/disk.h"

MouseStruct mouse;
uint16_t Shifted = 0;
boolean KeyWasExtended = no;
boolean KeyWasTyped = no;

namespace {

// Driver button bits in mouse.buttons: now, and at the reading before.
constexpr int kLeftNow = 1, kRightNow = 2, kMiddleNow = 4;
constexpr int kLeftBefore = 8, kRightBefore = 16;
constexpr int kPressTicks = 4;          // a press held this long is no click
constexpr uint32_t kButtonClearTicks = 182;  // WaitForButtonClear gives up after 10 s

// The last ProcessMousePosition found a prompt-line key group.  Kept apart
// from mouse.place, which stays from the event before when the click is
// left of every group: such a click must not repeat that event's key.
bool group_hit = false;
// The last ProcessMousePosition was on the prompt line but on no key group.
// place, x and y then still describe the event before, in whatever window
// that was; handing the event on would act there (a click on the text of a
// choice list's prompt could choose an alternative), so GetKey drops it.
bool topline_miss = false;

uint32_t IdleLimit() { return InsideEditor ? kSaverIdleTicksEditor : kSaverIdleTicks; }

void WaitForInput() {
  VideoPresent();
  WaitTick();
}

// Sleeps until input or until the saver is due (`start` + the idle
// limit): an idle shell wakes for nothing else.
void WaitForInputOrSaver(uint32_t start) {
  uint32_t idle = TickCount() - start;
  VideoPresent();
  uint32_t saver = idle < IdleLimit() ? IdleLimit() - idle : 1;
  WaitTicks(std::max<uint32_t>(1, std::min(saver, RecoverTicksLeft(idle))));  // or the editor's recovery write
}

// Read a key, compute its code and apply the Shift rules.
int ReadKeyCode() {
  BiosKey k = KbdRead();
  int code = KeyCodeOf(k.scan, k.ch);
  KeyWasExtended = (k.ch == 0 || (k.ch == 0xE0 && k.scan != 0)) ? yes : no;
  KeyWasTyped = (!KeyWasExtended && code >= 32) ? yes : no;
  Shifted >>= 1;
  if (code >= 128 || (code >= 1 && code <= 31)) {
    if (KbdShiftState() & (kShiftLeft | kShiftRight)) Shifted |= 2;
    if ((Shifted & 2) && (code == key_ins || code == key_del)) code += 2;
  }
  return code;
}

// One step of waiting with nothing to read: the editor's recovery write
// once due, the saver once the idle time since *start is up (then the
// idle time starts again), else a wait for input or the saver's time.
static void WaitIdle(uint32_t* start) {
  RecoverWhenIdle(TickCount() - *start);
  if (TickCount() - *start >= IdleLimit()) {
    ScreenSaver();
    *start = TickCount();
  } else {
    WaitForInputOrSaver(*start);
  }
}

// The keyboard loop: wait for a key, running the saver when idle.
int KeyboardLoop() {
  uint32_t start = TickCount();
  for (;;) {
    if (KbdReady()) return ReadKeyCode();
    WaitIdle(&start);
  }
}

// Whether the reading ends the mouse loop's wait.
bool ButtonNews() {
  int b = mouse.buttons;
  if (!(b & (kLeftNow | kRightNow | kLeftBefore))) return false;
  bool held = (b & kLeftNow) && (b & kLeftBefore);
  bool moved = mouse.new_x != mouse.old_x || mouse.new_y != mouse.old_y;
  return !held || moved;
}

// A left button just went down: a click if it comes up quickly without
// moving, a press otherwise.
int PressOrClick() {
  uint32_t start = TickCount();
  int16_t press_x = mouse.new_x, press_y = mouse.new_y;
  bool click = false;
  for (;;) {
    gmouse(mouse_read);
    if ((mouse.buttons & kLeftBefore) && !(mouse.buttons & (kLeftNow | kRightNow | kMiddleNow))) {
      click = true;
      break;
    }
    if (mouse.new_x != press_x || mouse.new_y != press_y) {
      mouse.new_x = press_x;
      mouse.new_y = press_y;
      break;
    }
    if (TickCount() - start >= kPressTicks) break;
    WaitForInput();
  }
  // A press starts a marking as Shift does; a click leaves the Shift
  // history as it was, so that Shift+click extends a marking.
  uint16_t shifted_before = Shifted;
  if (!click) Shifted = 2;
  ProcessMousePosition();
  if (topline_miss) {
    Shifted = shifted_before;
    return 0;
  }
  if (group_hit) return mouse.ch;
  return click ? key_mouse_click : key_mouse_press;
}

// The mouse code of an event that is not a left press or click: `code`
// with Shifted set to `shifted`, or 0 (nothing changed) when the event was
// on the prompt line beside every key group.
int OtherButtonEvent(int code, uint16_t shifted) {
  ProcessMousePosition();
  if (topline_miss) return 0;
  Shifted = shifted;
  return code;
}

// The code of the button state (now and before), or 0 to wait again.
int ButtonCode() {
  int b = mouse.buttons;
  bool left = b & kLeftNow, right = b & kRightNow, middle = b & kMiddleNow;
  bool left_before = b & kLeftBefore, right_before = b & kRightBefore;
  if (middle) return 0;
  if (left && !right && !left_before && !right_before) return PressOrClick();
  if (right && !left && !right_before)
    return OtherButtonEvent(key_mouse_right, static_cast<uint16_t>(Shifted >> 1));
  if (!left && !right && left_before && !right_before) return OtherButtonEvent(key_mouse_release, 3);
  if (left && !right && left_before && !right_before) return OtherButtonEvent(key_mouse_drag, 3);
  return 0;
}

// The mouse loop: wait for a key or a button event.  Returns the code, or
// 0 when a key is ready (the keyboard loop reads it) or the button state
// is to be ignored.
int MouseLoop(bool* key_ready) {
  uint32_t start = TickCount();
  gmouse(mouse_enable);
  *key_ready = false;
  for (;;) {
    if (KbdReady()) {
      *key_ready = true;
      break;
    }
    gmouse(mouse_read);
    if (ButtonNews()) break;
    WaitIdle(&start);
  }
  gmouse(mouse_disable);
  if (*key_ready) return 0;
  return ButtonCode();
}

// The key group of the prompt line under column x, or -1.  Every "<"
// starts a group and every "/" inside angle brackets a further one; the
// character under the pointer counts, so a click on a group's "<" is that
// group.
int PromptGroupAt(int x) {
  if (current_ps == nullptr || current_ps->mess == nullptr) return -1;
  const char* s = current_ps->mess;
  int group = -1;
  bool inside = false;
  for (int i = 0; i <= x && s[i] != '\0'; i++) {
    if (s[i] == '<') {
      group++;
      inside = true;
    } else if (s[i] == '>') {
      inside = false;
    } else if (s[i] == '/' && inside) {
      group++;
    }
  }
  return group < 10 ? group : -1;
}

}  // namespace

int KeyCodeOf(uint8_t scan, uint8_t ch) {
  // 0xE0 with scan code 0 is the character alpha typed as such.
  bool extended = ch == 0 || (ch == 0xE0 && scan != 0);
  if (!extended) return ch;
  if (scan < 0x80) return 128 + scan;
  if (scan == 0x84) return key_ctrl_pgup;
  if (scan == 0x92) return key_ctrl_ins;
  return scan - 256;
}

unsigned long KeysRead = 0;

int GetKey() {
  FlushBuffer();
  RecoverAfterCommit();  // a text the editor stored: its recovery file goes
  KeysRead++;
  KeyWasExtended = no;  // set again by a key read; mouse events are not keys
  KeyWasTyped = no;
  for (;;) {
    if (KbdReady() || !mouse.Installed) return KeyboardLoop();
    bool key_ready = false;
    int code = MouseLoop(&key_ready);
    if (key_ready) return KeyboardLoop();
    if (code != 0) return code;
    WaitForInput();  // a button state to ignore: wait for the next one
  }
}

void gmouse(int a) {
  switch (a) {
    case mouse_reset:
      mouse.Installed = MouseReset() ? yes : no;
      break;
    case mouse_read: {
      int x = 0, y = 0, b = 0;
      MouseReadState(&x, &y, &b);
      mouse.old_x = mouse.new_x;
      mouse.old_y = mouse.new_y;
      mouse.new_x = static_cast<int16_t>(x / 8);
      mouse.new_y = static_cast<int16_t>(y / 8);
      mouse.buttons = static_cast<int16_t>(((mouse.buttons & 7) << 3) | (b & 7));
      break;
    }
    default:  // the terminal shows and hides its own pointer
      break;
  }
}

void ProcessMousePosition() {
  int X = mouse.new_x, Y = mouse.new_y;
  group_hit = false;
  topline_miss = false;
  if (helpp.status != 0 && helpp.w.width != 0 && X >= helpp.w.x - 2 && Y >= helpp.w.y - 1) {
    mouse.place = mo_help;
    mouse.x = static_cast<int16_t>(X - helpp.w.x);
    mouse.y = static_cast<int16_t>(Y - helpp.w.y);
  } else if (Y == 0) {
    int group = PromptGroupAt(X);
    // Left of every group, or a group with no key: place and position stay.
    if (group < 0 || current_ps->key[group] == 0) {
      topline_miss = true;
      return;
    }
    mouse.place = mo_topline;
    mouse.ch = current_ps->key[group];
    group_hit = true;
  } else if (wind->x - 2 < X && X < wind->x + wind->width + 2 && wind->y - 1 < Y &&
             Y < wind->y + wind->height + 1) {
    mouse.place = mo_window;
    mouse.x = static_cast<int16_t>(X - wind->x);
    mouse.y = static_cast<int16_t>(Y - wind->y);
  } else {
    mouse.place = mo_outside;
  }
}

void WaitForButtonClear() {
  if (!mouse.Installed) return;
  uint32_t start = TickCount();
  for (;;) {
    gmouse(mouse_read);
    if (!(mouse.buttons & (kLeftNow | kRightNow | kMiddleNow))) return;
    if (TickCount() - start >= kButtonClearTicks) return;  // the release never came
    WaitForInput();
  }
}

void pause(int n) {
  uint32_t start = TickCount();
  while (static_cast<int64_t>(TickCount() - start) <= n) WaitForInput();
}
