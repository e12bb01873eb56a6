// zub_keyecho: an internal test program (not shipped) that shows, for every
// key and mouse event, the code GetKey returns.
//
// It starts the screen and keyboard as ZUB1 does (InitIO, mouse on), shows
// a prompt line with clickable key groups and a window, then loops on
// GetKey and prints the last event on fixed rows of that window:
//   row 0  "n=<events so far> code=<code> shifted=<Shifted>"
//   row 1  "place=<mouse.place> x=<mouse.x> y=<mouse.y> ch=<mouse.ch>"
//   row 2  "last: " and the codes before, newest first
// so a terminal test can send one key, wait for the event counter to move
// on by one and read the code.  With "/k" (or "-k"), as ZUB1's option, it
// runs without the mouse: GetKey's keyboard loop alone.  No data file is
// opened: GetKey's flush of the block cache does nothing while none is open.
//
// It ends when code 196 (F10) arrives twice in a row: no single key of the
// key-code table gives that (typing the box character 196, which shares
// F10's code, twice would), and a test can send it last.  On the way out
// it prints "keyecho: <n> events" on the terminal it gave back.
#include <cstdio>

#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/run_options.h"
#include "store/disk.h"

namespace {

constexpr int kAttrText = 0x07;    // the title lines on the base window
constexpr int kAttrWindow = 0x1E;  // the event window
constexpr int kAttrFrame = 0x1C;   // the window frame (the header's window colour)
constexpr int kAttrPrompt = 0x70;  // the prompt line (the header's prompt colour)

// The event window: frame corner at column 4, row 6, 60 x 7 cells, so the
// inner area is 56 x 5 cells from column 6, row 7.
constexpr int kWindowX = 4, kWindowY = 6, kWindowWidth = 60, kWindowHeight = 7;
constexpr int kHistory = 8;  // codes shown on the "last:" row

// The prompt line: each key group yields its key when clicked.
prompt_struct keyecho_prompt = {
    "Click: <F1>  <INS>/<DEL>  <PGUP/PGDN>  <ENTER>    F10 twice = end",
    {key_f1, key_ins, key_del, key_pgup, key_pgdn, key_enter}};

int history[kHistory];  // the codes before the last one, newest first
int history_count = 0;  // how many of history[] hold a code

void RememberCode(int code) {
  for (int i = kHistory - 1; i > 0; i--) history[i] = history[i - 1];
  history[0] = code;
  if (history_count < kHistory) history_count++;
}

void ShowEvent(long events, int code) {
  char line[96];
  std::snprintf(line, sizeof line, "n=%ld code=%d shifted=%u", events, code,
                static_cast<unsigned>(Shifted));
  print_and_clear(1, 0, line, kAttrWindow);
  std::snprintf(line, sizeof line, "place=%d x=%d y=%d ch=%d", static_cast<int>(mouse.place),
                mouse.x, mouse.y, mouse.ch);
  print_and_clear(1, 1, line, kAttrWindow);
  int len = std::snprintf(line, sizeof line, "last:");
  for (int i = 0; i < history_count && len < static_cast<int>(sizeof line) - 8; i++)
    len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %d", history[i]);
  print_and_clear(1, 2, line, kAttrWindow);
}

void DrawScreen() {
  print_attr(4, 1, "Key echo: every key and mouse event as the code GetKey returns.",
             kAttrText);
  print_attr(4, 2, "Click a key group on the top line; F10 twice in a row ends.",
             kAttrText);
  OpenWindow(kWindowX, kWindowY, kWindowWidth, kWindowHeight);
  char title[] = "Last event";
  TitleWindow(title);
  ClearWindow(kAttrWindow);
  print_and_clear(1, 0, "n=0 (no event yet)", kAttrWindow);
  prompt(&keyecho_prompt);
}

}  // namespace

int main(int arg_count, char** args) {
  for (int i = 1; i < arg_count; i++) {
    const char* a = args[i];
    if ((a[0] == '/' || a[0] == '-') && (a[1] == 'k' || a[1] == 'K') && a[2] == 0)
      MouseInstalled = no;
  }
  // No data file: the two colours of the header that the screen module
  // takes for the prompt line and window frames.
  Header.prompt = kAttrPrompt;
  Header.window = kAttrFrame;
  InitIO();
  DrawScreen();
  long events = 0;
  int previous = 0;
  for (;;) {
    int code = GetKey();
    events++;
    ShowEvent(events, code);
    if (code == key_f10 && previous == key_f10) break;
    RememberCode(code);
    previous = code;
  }
  CloseWindow();
  CloseIO();
  std::printf("keyecho: %ld events\n", events);
  return 0;
}
