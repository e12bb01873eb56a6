// IO, dialogue side: choice lists (GetEnumerated, GetEnum, GetItemType),
// the search and replace questions, the expiry and delete questions, and
// the message windows (Error, Error3, WaitForKeypress, Bell).  See
// io_prompt.h for what it promises.
//
// Consistency reports of this file ("IO", line):
//   1158  GetEnum given more than five alternatives (the rest are dropped)
#include "shell/screen/io_prompt.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "shell/screen/editor_field.h"
#include "shell/help/help_table.h"
#include "shell/screen/help_services.h"
#include "shell/screen/helpers.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/run_options.h"
#include "store/disk.h"
#include "store/file_menu.h"

prompt_struct blank_prompt = {"", {0}};
prompt_struct prompt_blank = {"", {0}};
prompt_struct prompt_select = {
    "Use <UP>/<DOWN>/<LEFT>/<RIGHT> + <ENTER>, or the mouse, or the letter",
    {key_up, key_down, key_left, key_right, key_enter}};
prompt_struct* current_ps = &blank_prompt;

EditStringOptions EditNameOpt;
EditStringOptions EditSearchOpt;
int16_t ReplaceStatus = do_replace;
int BellCount = 0;
void (*DialogueWaitHook)() = nullptr;

static void BeforeWait() {
  if (DialogueWaitHook) DialogueWaitHook();
}

// ---- choice lists -------------------------------------------------------------

namespace {

// The layout of one alternative during a run of GetEnumerated.
struct EnumPlace {
  int x;            // bar column: one left of the text
  int y;            // window row
  int len;          // text length + 2 (a blank each side)
  bool across;      // continues the row of the alternative before
  const char* text; // the text shown
};

// Lay the alternatives out and show their texts; returns how many.
int LayOut(const GetEnumOptions* opt, const enum_item* en, EnumPlace* place) {
  int x = opt->x, y = opt->y;
  int n = 0;
  while (n < kMaxEnumItems && en[n].name && en[n].name[0]) {
    const char* t = en[n].name;
    while (*t == '\n') {
      y++;
      t++;
    }
    bool across = *t == '/';
    if (across) t++;
    int len = static_cast<int>(std::strlen(t));
    place[n] = EnumPlace{x - 1, y, len + 2, across, t};
    print(x, y, t);
    n++;
    const char* next = en[n].name;
    if (n < kMaxEnumItems && next && next[0] == '/') {
      x += len + 3;
    } else {
      y++;
      x = opt->x;
    }
  }
  return n;
}

int UpperLetter(int code) {
  return (code > 0 && code <= 255) ? Cp437Upper(static_cast<unsigned char>(code)) : code;
}

// Whether the alternative answers the code: its key, or its first letter.
// A character typed beyond ASCII is only ever a letter, even when its code
// equals a key's (the F1 alternative's 187 is also a typed character).
bool Matches(const enum_item& item, const EnumPlace& place, int code, bool typed) {
  if (code <= 0 || code > 255) return false;
  if (item.key != 0 && item.key == code && !(typed && code >= 128)) return true;
  return UpperLetter(static_cast<unsigned char>(place.text[0])) == code;
}

// The alternative under the mouse, or -1.
int AlternativeAt(const EnumPlace* place, int n) {
  for (int j = 0; j < n; j++)
    if (place[j].y == mouse.y && place[j].x <= mouse.x && mouse.x <= place[j].x + place[j].len)
      return j;
  return -1;
}

constexpr int kKeepGoing = -2;  // a key that did not end the choice
// What the choice's switch sees for a character typed beyond ASCII: no
// key, so that it goes to the letter match.
constexpr int kTypedLetter = -1;

}  // namespace

int GetEnumerated(GetEnumOptions* opt, enum_item* en) {
  prompt_struct* saved = current_ps;
  prompt(&prompt_select);
  // 1. Layout.
  EnumPlace place[kMaxEnumItems];
  int n = LayOut(opt, en, place);
  if (n == 0) {
    prompt(saved);
    return -1;
  }
  bool all_across = true;
  for (int j = 0; j < n; j++) all_across = all_across && place[j].y == place[0].y;
  // 2. Selection.
  int bar = wind->pulldown ? Header.pull_selected : Header.enum_selected;
  int normal = wind->pulldown ? Header.pulldown : Header.window;
  int i = ((opt->default_item % n) + n) % n;
  int chosen = kKeepGoing;
  while (chosen == kKeepGoing) {
    Highlight(place[i].x, place[i].y, bar, place[i].len);
    SetCursorPos(place[i].x + 1, place[i].y);
    if (en[i].help) HelpContext(en[i].help);
    BeforeWait();
    int code = GetKey();
    bool typed = KeyWasTyped;
    Highlight(place[i].x, place[i].y, normal, place[i].len);
    // A character typed beyond ASCII chooses by its letter, whatever key
    // shares its code (0x87, c cedilla, is no mouse press here).
    switch (typed && code >= 128 ? kTypedLetter : code) {
      case key_tab:
      case ' ':
      case key_right:
        i = (i + 1) % n;
        break;
      case key_shift_tab:
      case key_left:
        i = (i + n - 1) % n;
        break;
      case key_down:  // the first alternative always starts a row
        if (!all_across) do i = (i + 1) % n; while (place[i].across);
        break;
      case key_up:
        if (!all_across) do i = (i + n - 1) % n; while (place[i].across);
        break;
      case key_enter:
        chosen = i;
        break;
      case key_esc:
        chosen = -1;
        break;
      case key_f1:
        if (en[0].key == key_f1) {
          i = 0;
          chosen = 0;
        } else {
          Help(he_auto);
        }
        break;
      case key_mouse_press:
      case key_mouse_drag:
      case key_mouse_release:
      case key_mouse_click: {
        if (mouse.place == mo_help) {
          Help(he_mouse);
          break;
        }
        int j = mouse.place == mo_window ? AlternativeAt(place, n) : -1;
        if (j < 0) {
          if (code == key_mouse_press || code == key_mouse_click) chosen = -1;
          break;
        }
        i = j;
        if (code == key_mouse_drag) break;
        Highlight(place[i].x, place[i].y, bar, place[i].len);
        chosen = i;
        break;
      }
      default: {
        int c = UpperLetter(code);
        int found = -1, matches = 0;
        for (int step = 1; step <= n; step++) {
          int j = (i + step) % n;
          if (!Matches(en[j], place[j], c, typed)) continue;
          if (found < 0) found = j;
          matches++;
        }
        if (found < 0) break;
        i = found;
        if (matches == 1) chosen = i;
        break;
      }
    }
  }
  // 3. End.
  prompt(saved);
  if (chosen >= 0 && en[chosen].help) HelpContext(en[chosen].help);
  return chosen;
}

int GetEnum(const char* prompt_text, const char* alternatives, ...) {
  char names[kMaxGetEnumItems][kEnumNameSize];
  enum_item items[kMaxGetEnumItems + 1];
  va_list helps;
  va_start(helps, alternatives);
  bool helps_ended = false;
  int n = 0;
  const char* p = alternatives;
  while (*p) {
    if (n == kMaxGetEnumItems) {
      assertion(0, "IO", 1158);
      break;
    }
    // One alternative: from p (its "/" included) to the next "/".
    int len = 0;
    const char* end = p + (n > 0 ? 1 : 0);
    while (*end && *end != '/') end++;
    int whole = static_cast<int>(end - p);
    for (; len < whole && len < kEnumNameSize - 1; len++) names[n][len] = p[len];
    names[n][len] = 0;
    const char* first = names[n] + (n > 0 ? 1 : 0);
    int help = 0;
    if (!helps_ended) {
      help = va_arg(helps, int);
      if (help == 0) helps_ended = true;
    }
    items[n] = enum_item{names[n], static_cast<uint8_t>(UpperLetter(static_cast<unsigned char>(*first))),
                         static_cast<uint16_t>(help)};
    n++;
    p = end;
  }
  va_end(helps);
  items[n] = enum_item{"", 0, 0};
  // The window: wide enough for the question and the row of alternatives.
  int width = max(static_cast<int>(std::strlen(prompt_text)),
                  static_cast<int>(std::strlen(alternatives)) + 2 * n + 1);
  if (width > kScreenCols - 23 - 4) width = kScreenCols - 23 - 4;
  OpenWindow(23, 6, width, 2);
  print_attr(0, 0, prompt_text, Header.fieldname);
  GetEnumOptions opt = {1, 1, 0};
  int answer = GetEnumerated(&opt, items);
  CloseWindow();
  return answer;
}

ItemType GetItemType() {
  switch (GetEnum("What do you want?", "D)ocument/S)ub-menu/A)ddress/P)rogram", kHelpDocument, kHelpKind,
                  kHelpAddress, kHelpProgram, 0)) {
    case 0:
      return document;
    case 1:
      return sub_menu;
    case 2:
      return address;
    case 3:
      return batch_file;
    default:
      return unallocated;
  }
}

// ---- questions ----------------------------------------------------------------

// The search-term field on window row `row`.
static void SetSearchField(int row, bool reset_init_width) {
  EditSearchOpt.attr = Header.menu_selected;
  EditSearchOpt.start_x = 0;
  EditSearchOpt.field_x = 0;
  EditSearchOpt.field_y = static_cast<int16_t>(row);
  EditSearchOpt.max_width = 79;
  EditSearchOpt.field_width = 32;
  if (reset_init_width) EditSearchOpt.init_width = 0;
}

// Copy an edited term into one of the 80-character term buffers.
static void StoreTerm(char* term, const char* text) {
  std::strncpy(term, text, kTermSize);
  term[kTermSize] = 0;
}

void InputSearch() {
  OpenWindow(42, 6, 32, 2);
  print_attr(0, 0, "What word/s are you looking for?", Header.fieldname);
  Highlight(0, 1, Header.menu_selected, 30);
  HelpContext(kHelpSearch);
  SetSearchField(1, true);
  char* text = EditString(search_term, &EditSearchOpt);
  if (EditSearchOpt.response != key_esc) StoreTerm(search_term, text);
  CloseWindow();
}

void InputReplace() {
  OpenWindow(42, 4, 32, 4);
  print_attr(0, 0, "You want to replace:", Header.fieldname);
  print_attr(0, 2, "with:", Header.fieldname);
  Highlight(0, 1, Header.menu_selected, 32);
  Highlight(0, 3, Header.menu_selected, 32);
  HelpContext(kHelpReplace);
  ReplaceStatus = do_replace;
  SetSearchField(1, false);
  EditSearchOpt.ReportTabs = yes;
  char* text = EditString(search_term, &EditSearchOpt);
  if (text[0] == 0) EditSearchOpt.response = key_esc;  // nothing to look for
  if (EditSearchOpt.response != key_esc) {
    StoreTerm(search_term, text);
    SetSearchField(3, false);
    text = EditString(replace_term, &EditSearchOpt);
    if (EditSearchOpt.response != key_esc) StoreTerm(replace_term, text);
  }
  CloseWindow();
}

// Two-way choice at (x, y) of the current window: 0 yes, 1 no, -1 Esc.
static int YesNo(int x, int y, const char* yes_text, const char* no_text) {
  enum_item items[3] = {{yes_text, 'Y', 0}, {no_text, 'N', 0}, {"", 0, 0}};
  GetEnumOptions opt = {static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
  return GetEnumerated(&opt, items);
}

boolean RefusedAsReadOnly() {
  if (!DataReadOnly) return no;
  char text[96];
  std::snprintf(text, sizeof text, "%.60s is read-only: nothing is changed",
                zub_data_zub ? zub_data_zub : "The data file");
  Error(text, kHelpDiskError);
  return yes;
}

void DoObjectExpiry(handle h) {
  OpenWindow(25, 10, 28, 5);
  HelpContext(kHelpDeletedElsewhere);
  print_attr(0, 0, "That object has been deleted", Header.window);
  print_attr(0, 1, "from somewhere else. Shall I", Header.window);
  print_attr(0, 2, "remove this entry?", Header.window);
  int answer = YesNo(0, 4, "Yes: Remove it", "/No: Keep it");
  CloseWindow();
  if (answer == 1) return;  // only "No" keeps it; Esc removes it too
  if (RefusedAsReadOnly()) return;
  // The entry goes from the sub-menu in memory and from its stored record;
  // the navigator shows the list again on its next turn.
  DeleteMenuHandle(h);
  SaveMenu(null_handle);
}

boolean SureWantToDelete(const char* s) {
  OpenWindow(23, 6, 27, 3);
  print_attr(0, 0, "Are you sure you want to", Header.fieldname);
  print_attr(0, 1, "delete ", Header.fieldname);
  print_attr(7, 1, s, Header.window);
  print_more("?", Header.window);
  int answer = YesNo(1, 2, "Yes: Delete", "/No: Keep it");
  CloseWindow();
  return answer == 0 ? yes : no;
}

// ---- messages -------------------------------------------------------------------

void WaitForKeypress(int x, int y) {
  for (;;) {
    SetCursorPos(x, y);
    BeforeWait();
    if (GetKey() != key_f1) return;
    Help(he_auto);
  }
}

void Error(const char* s, int help) {
  // The longest message that fits the screen with its " ( )" and frame.
  constexpr int kLongest = kScreenCols - 8;
  char text[kLongest + 1];
  std::strncpy(text, s ? s : "", kLongest);
  text[kLongest] = 0;
  int len = static_cast<int>(std::strlen(text));
  int row = helpp.status != 0 ? 7 : 15;
  OpenWindow(38 - (len + 4) / 2, row, len + 4, 1);
  print_attr(0, 0, text, Header.window);
  print_more(" ( )", Header.window);
  int before = helpp.context;
  HelpContext(help);
  WaitForButtonClear();
  WaitForKeypress(len + 2, 0);
  HelpContext(before);
  CloseWindow();
}

void Error3(const char* a, const char* b, const char* c) {
  a = a ? a : "";
  b = b ? b : "";
  c = c ? c : "";
  constexpr int kWidest = kScreenCols - 20 - 4;
  int width = max(32, max(static_cast<int>(std::strlen(a)),
                          max(static_cast<int>(std::strlen(b)), static_cast<int>(std::strlen(c)))));
  if (width > kWidest) width = kWidest;
  int height = c[0] ? 5 : (b[0] ? 4 : 3);
  OpenWindow(20, 3, width, height);
  print_attr(0, 0, a, Header.fieldname);
  print_attr(0, 1, b, Header.fieldname);
  print_attr(0, 2, c, Header.fieldname);
  print_attr(0, height - 1, "Hit a key: ( )     (<F1> = Help)", Header.fieldname);
  WaitForKeypress(12, height - 1);
  CloseWindow();
}

void FileError(const char* doing, const char* name, int err, int help) {
  HelpContext(help);
  constexpr size_t kWidest = kScreenCols - 20 - 4;
  Error3(doing, Shown(DosFullPath(name), kWidest).c_str(), std::strerror(err));
}

void Bell() {
  BellCount++;
  if (isatty(STDOUT_FILENO)) {
    if (write(STDOUT_FILENO, "\a", 1) < 0) {
      // a bell that cannot sound is no loss
    }
  }
}
