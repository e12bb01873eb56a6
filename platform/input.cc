// Input: keyboard and mouse services and the tick clock over one ordered
// stream of terminal bytes.
//
// Bytes (from the terminal, or fed by tests) collect in `in_bytes`; the key
// decoder (platform/keytable.cc) turns the front of it into events as soon
// as they are complete, and a partial sequence waits until more bytes come
// or its short delay runs out (then a lone ESC is the Esc key).  Events
// queue in arrival order, keys and mouse reports mixed:
//  - KbdReady is true when a key stands at the front; KbdRead takes it,
//    passing over mouse reports before it (they still update the mouse).
//  - MouseReadState takes the mouse reports at the front: a run of motion
//    reports at once, but never past a change of the buttons, so a press
//    and its release are two readings.
// The wheel gives Up and Down keys.  Mouse reports are dropped unless the
// mouse is in use (MouseReset answered yes).
// Time: 18.2 ticks per second from CLOCK_MONOTONIC, or a virtual clock that
// only tests and WaitTick advance.  WaitTick presents the screen, then
// blocks in poll() until input arrives or the next tick (or the ESC delay)
// is due; it never spins.
#include "platform/input.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "platform/keytable.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

constexpr size_t kMaxEvents = 4096;         // decoding pauses beyond this
constexpr size_t kMaxBytes = 1 << 20;       // the terminal is not read beyond this
constexpr uint64_t kEscDelayNs = 40000000;  // a lone ESC settles after 40 ms
constexpr uint32_t kStarvedTicks = 2000000; // virtual waiting with no input ever coming

// Mouse button bits of the driver.
constexpr uint8_t kLeft = 1, kRight = 2, kMiddle = 4;

struct QueuedEvent {
  bool is_mouse;     // mouse reading rather than key
  uint8_t scan, ch;  // key: the BIOS pair
  uint16_t shift;    // key: shift state with it
  int col, row;      // mouse: cell of the reading
  uint8_t buttons;   // mouse: buttons down after this report
};

std::string in_bytes;              // undecoded bytes, oldest first
std::deque<QueuedEvent> events;    // decoded events, oldest first
bool partial_pending = false;      // in_bytes starts with a partial sequence
uint64_t partial_since_ns = 0;     // when it became partial (real clock)
uint32_t partial_since_tick = 0;   // when it became partial (virtual clock)
uint16_t last_shift = 0;           // shift state of the last key read

bool mouse_present = false;        // what MouseReset answers
bool mouse_in_use = false;         // MouseReset answered yes
int report_col = 0, report_row = 0;  // decoder's view of the pointer
uint8_t report_buttons = 0;          // decoder's view of the buttons
int mouse_col = 40, mouse_row = 12;  // the driver's reading
uint8_t mouse_buttons = 0;

bool virtual_clock = false;        // ticks advance only by tests and WaitTick
uint32_t virtual_ticks = 0;        // the virtual tick count
uint32_t last_input_tick = 0;      // virtual tick of the last input fed
std::multimap<uint32_t, std::string> scheduled;  // feeds due at a virtual tick

uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t ClockStartNs() {
  static const uint64_t start = NowNs();
  return start;
}

// Ticks since start: 18.2 per second, i.e. 91 per 5 seconds.
uint64_t ElapsedNs() {
  uint64_t start = ClockStartNs();
  return NowNs() - start;
}

uint32_t RealTicks() { return static_cast<uint32_t>(ElapsedNs() * 91 / 5000000000ull); }

// Nanoseconds until `ticks` more tick boundaries have passed (1: the next).
uint64_t NsToTicksAhead(uint64_t ticks) {
  uint64_t elapsed = ElapsedNs();
  uint64_t next = elapsed * 91 / 5000000000ull + ticks;
  uint64_t at = (next * 5000000000ull + 90) / 91;
  return at > elapsed ? at - elapsed : 0;
}


int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void QueueKey(uint8_t scan, uint8_t ch, uint16_t shift) {
  events.push_back({false, scan, ch, shift, 0, 0, 0});
}

// An SGR report: wheel notches become Up/Down, the rest a reading.
void QueueMouse(const KeyEvent& ev) {
  if (!mouse_in_use) return;
  unsigned b = ev.button;
  if (b & 64) {
    if (ev.press && (b & 3) == 0) QueueKey(0x48, 0xE0, 0);
    if (ev.press && (b & 3) == 1) QueueKey(0x50, 0xE0, 0);
    return;
  }
  // A press outside the 80x25 screen (in a larger terminal) is dropped: it
  // would act on the edge cell it is clamped to.  Motion and releases are
  // clamped, so a drag goes on along the edge and a button always comes up.
  bool outside = ev.col >= kScreenCols || ev.row >= kScreenRows;
  if (outside && ev.press && !(b & 32)) return;
  report_col = Clamp(ev.col, 0, kScreenCols - 1);
  report_row = Clamp(ev.row, 0, kScreenRows - 1);
  if (!(b & 32)) {
    static constexpr uint8_t kBit[4] = {kLeft, kMiddle, kRight, kLeft | kMiddle | kRight};
    uint8_t bit = kBit[b & 3];
    if (ev.press && (b & 3) != 3) report_buttons |= bit;
    else report_buttons &= static_cast<uint8_t>(~bit);
  }
  events.push_back({true, 0, 0, 0, report_col, report_row, report_buttons});
}

// A decoded event into the queue: a stand-in as one key per character; a
// character with no form only calls the hook.
void QueueEvent(const KeyEvent& ev) {
  switch (ev.kind) {
    case kEventMouse:
      QueueMouse(ev);
      break;
    case kEventText:
      for (uint8_t k = 0; k < ev.text_len; k++) QueueKey(0x00, ev.text[k], 0);
      break;
    case kEventNoForm:
      if (KbdNoFormHook) KbdNoFormHook();
      break;
    default:
      QueueKey(ev.scan, ev.ch, ev.shift);
      break;
  }
}

bool PartialExpired() {
  if (!partial_pending) return false;
  if (virtual_clock) return virtual_ticks > partial_since_tick;
  return NowNs() - partial_since_ns >= kEscDelayNs;
}

void DecodeBytes() {
  bool settle = PartialExpired();
  size_t pos = 0;
  while (pos < in_bytes.size() && events.size() < kMaxEvents) {
    KeyEvent ev;
    size_t used = 0;
    KeyDecodeResult r = KeyDecode(reinterpret_cast<const uint8_t*>(in_bytes.data()) + pos,
                                  in_bytes.size() - pos, settle && pos == 0, &ev, &used);
    if (r == kDecodePartial || used == 0) break;
    if (r == kDecodeEvent) QueueEvent(ev);
    pos += used;
  }
  in_bytes.erase(0, pos);
  if (in_bytes.empty()) {
    partial_pending = false;
  } else if (!partial_pending || pos > 0) {
    partial_pending = true;
    partial_since_ns = NowNs();
    partial_since_tick = virtual_clock ? virtual_ticks : 0;
  }
}

void Append(const char* bytes, size_t n) {
  in_bytes.append(bytes, n);
  last_input_tick = virtual_ticks;
}

// Take what the terminal has, waiting up to timeout_ms for it.
void ReadTerminal(int timeout_ms) {
  int fd = virtual_clock ? -1 : TerminalInputFd();
  if (fd < 0 || in_bytes.size() >= kMaxBytes) {
    if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
    return;
  }
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  if (p.revents & POLLIN) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) Append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) TerminalLost();
  } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    TerminalLost();
  }
}

void Pump() {
  ReadTerminal(0);
  DecodeBytes();
}

void ApplyMouse(const QueuedEvent& e) {
  mouse_col = e.col;
  mouse_row = e.row;
  mouse_buttons = e.buttons;
}

// Feeds whatever is due by now; whether anything arrived.
bool FeedDue() {
  bool fed = false;
  while (!scheduled.empty() && scheduled.begin()->first <= virtual_ticks) {
    Append(scheduled.begin()->second.data(), scheduled.begin()->second.size());
    scheduled.erase(scheduled.begin());
    fed = true;
  }
  return fed;
}

void CheckStarved() {
  if (!in_bytes.empty() || !events.empty() || !scheduled.empty()) return;
  if (virtual_ticks - last_input_tick < kStarvedTicks) return;
  last_input_tick = virtual_ticks;  // counted afresh should the hook throw
  if (InputStarvedHook) InputStarvedHook();
  fprintf(stderr, "virtual clock: waiting %u ticks for input that never comes\n", kStarvedTicks);
  abort();
}

}  // namespace

void (*InputStarvedHook)() = nullptr;
void (*KbdNoFormHook)() = nullptr;

bool KbdReady() {
  Pump();
  return !events.empty() && !events.front().is_mouse;
}

BiosKey KbdRead() {
  for (;;) {
    Pump();
    while (!events.empty() && events.front().is_mouse) {
      ApplyMouse(events.front());
      events.pop_front();
    }
    if (!events.empty()) {
      QueuedEvent e = events.front();
      events.pop_front();
      last_shift = e.shift;
      return {e.scan, e.ch};
    }
    WaitTick();
  }
}

uint16_t KbdShiftState() { return last_shift; }

bool MouseReset() {
  mouse_in_use = mouse_present;
  mouse_col = kScreenCols / 2;
  mouse_row = kScreenRows / 2;
  mouse_buttons = 0;
  report_buttons = 0;
  return mouse_in_use;
}

void MouseReadState(int* x_pixels, int* y_pixels, int* buttons) {
  Pump();
  bool took = false;
  while (!events.empty() && events.front().is_mouse) {
    bool changed = events.front().buttons != mouse_buttons;
    if (changed && took) break;  // a button change is a reading of its own
    ApplyMouse(events.front());
    events.pop_front();
    took = true;
    if (changed) break;
  }
  *x_pixels = mouse_col * 8;
  *y_pixels = mouse_row * 8;
  *buttons = mouse_buttons;
}

uint32_t TickCount() { return virtual_clock ? virtual_ticks : RealTicks(); }

bool (*InputFinishBeforeEnd)() = nullptr;

// Esc keys given in place of the end, at most kMostEscapes: nothing may
// hold the end off for ever.
static int escapes_given = 0;
static constexpr int kMostEscapes = 64;

bool InputHoldsTheEnd() {
  return InputFinishBeforeEnd != nullptr && escapes_given < kMostEscapes && InputFinishBeforeEnd();
}

bool InputEndPending() { return TerminalEndPending(); }

// A termination signal is pending and the program wants to finish first:
// it gets an Esc key instead of the end.
static bool EscInsteadOfTheEnd() {
  if (!TerminalEndPending() || !InputHoldsTheEnd()) return false;
  escapes_given++;
  QueueKey(kScanEsc, 0x1B, 0);
  return true;
}

void WaitTick() { WaitTicks(1); }

uint32_t waits = 0;  // blocking waits entered
uint32_t InputWaits() { return waits; }

void WaitTicks(uint32_t ticks) {
  if (ticks == 0) ticks = 1;
  if (EscInsteadOfTheEnd()) return;
  TerminalCheckSignals();
  VideoPresent();
  // Input already decoded and waiting (a key behind the mouse reports just
  // read): nothing to wait for.  A long sleep now would keep it waiting.
  if (!events.empty() && ticks > 1) return;
  waits++;
  if (virtual_clock) {
    // One tick at a time, so that feeds due in between arrive on time.  As
    // poll() does, only new input (or a lone ESC's delay) ends the wait.
    for (uint32_t i = 0; i < ticks; i++) {
      virtual_ticks++;
      bool fed = FeedDue();
      CheckStarved();
      size_t queued = events.size();
      DecodeBytes();
      if (fed || partial_pending || events.size() != queued) break;
    }
    return;
  }
  uint64_t wait_ns = NsToTicksAhead(ticks);
  if (partial_pending) {
    uint64_t since = NowNs() - partial_since_ns;
    uint64_t left = since >= kEscDelayNs ? 0 : kEscDelayNs - since;
    if (left < wait_ns) wait_ns = left;
  }
  ReadTerminal(static_cast<int>((wait_ns + 999999) / 1000000));
  DecodeBytes();
  TerminalCheckSignals();
}

void InputFeed(const void* bytes, size_t n) {
  Append(static_cast<const char*>(bytes), n);
  DecodeBytes();
}

void InputFeed(const char* text) {
  std::string s(text);
  InputFeed(s.data(), s.size());
}

void InputUseVirtualClock(bool on) { virtual_clock = on; }

bool InputClockIsVirtual() { return virtual_clock; }

void InputAdvanceTicks(uint32_t n) {
  virtual_ticks += n;
  FeedDue();
  DecodeBytes();
}

void InputScheduleFeed(uint32_t tick, const char* text) { scheduled.emplace(tick, text); }

void InputSetMousePresent(bool present) { mouse_present = present; }

bool InputIdle() {
  DecodeBytes();
  return in_bytes.empty() && events.empty();
}

void InputReset() {
  in_bytes.clear();
  events.clear();
  scheduled.clear();
  partial_pending = false;
  last_shift = 0;
  virtual_ticks = 0;
  last_input_tick = 0;
  report_buttons = mouse_buttons = 0;
  report_col = report_row = 0;
  mouse_col = kScreenCols / 2;
  mouse_row = kScreenRows / 2;
  mouse_in_use = false;
}
