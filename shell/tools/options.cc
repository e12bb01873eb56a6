// OPTIONS: the options screen, the colour picker, the menu height and the
// screen saver kind.  See options.h for what it promises.
#include "shell/tools/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/screen/editor_field.h"
#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/menu/menu.h"
#include "store/disk.h"

// ---- the options list ---------------------------------------------------------

// The alternatives in list order; key is the number of the setting (which
// is also why Ctrl+A..Ctrl+H and Ctrl+J..Ctrl+L choose one at once).
static enum_item kOptionList[] = {
    {"Editor    ", 0, kHelpOptions},
    {"/Selected Text", 5, kHelpOptions},
    {"Menu      ", 1, kHelpOptions},
    {"/Selected Item", 6, kHelpOptions},
    {"Windows   ", 2, kHelpOptions},
    {"/Selected Altern.", 7, kHelpOptions},
    {"Help      ", 3, kHelpOptions},
    {"/Found Text", 8, kHelpOptions},
    {"Field Name", 9, kHelpOptions},
    {"/Prompt", 4, kHelpOptions},
    {"Pulldown Menu", 10, kHelpOptions},
    {"/Pulldown Selected", 11, kHelpOptions},
    {"\n\nMenu Window Height", kSettingMenuHeight, kHelpOptions},
    {"Screen Saver Type", kSettingSaver, kHelpOptions},
    {"", 0, 0},
};

static enum_item kSaverList[] = {
    {"Black", '1', kHelpSaver},
    {"/Dark Colours", '2', kHelpSaver},
    {"/All Colours", '3', kHelpSaver},
    {"/(Saver Off)", '4', kHelpSaver},
    {"", 0, 0},
};

char hex(int n) { return static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10); }

// The colour byte of setting 0-11, in header order from `editor`.
static uint8_t* ColourByte(int setting) { return &Header.editor + setting; }

// ---- the colour picker ----------------------------------------------------------

static constexpr int kPickerColours = 16;     // foregrounds, one per column
static constexpr int kPickerBackgrounds = 8;  // backgrounds, one per row
static constexpr uint8_t kSquare = 0xFE;

static int Attribute(int background, int foreground) { return background * 16 + foreground; }

static void DrawColourTable() {
  for (int b = 0; b < kPickerBackgrounds; b++)
    for (int f = 0; f < kPickerColours; f++) print_ch(f, b, kSquare, Attribute(b, f));
}

// The row below the table: the attribute in hex and mess in its colour.
static void ShowCandidate(int b, int f, const char* mess) {
  char code[5] = {'0', 'x', hex(b), hex(f), 0};
  print_attr(0, 8, code, 7);
  print_attr(5, 8, mess, Attribute(b, f));
}

// Whether the last mouse event fell on the table.
static bool MouseOnTable() {
  return mouse.place == mo_window && mouse.x >= 0 && mouse.x < kPickerColours && mouse.y >= 0 &&
         mouse.y < kPickerBackgrounds;
}

uint8_t ChooseAttribute(uint8_t attr, const char* mess) {
  // 1. The window.
  OpenWindow(31, 5, 16, 9);
  HelpContext(kHelpColour);
  // 2. The table.
  DrawColourTable();
  // 3. The candidate starts at attr; a blink bit is not a background.
  int f = attr % 16;
  int b = (attr / 16) % kPickerBackgrounds;
  if (mess[0] == '/') mess++;
  // 4. Until Enter, Esc or a click on the table.
  for (;;) {
    ShowCandidate(b, f, mess);
    print_ch(f, b, '*', Attribute(b, 15));
    SetCursorPos(f, b);
    if (DialogueWaitHook) DialogueWaitHook();
    int code = GetKey();
    print_ch(f, b, kSquare, Attribute(b, f));
    switch (code) {
      case key_up: b = (b + kPickerBackgrounds - 1) % kPickerBackgrounds; break;
      case key_down: b = (b + 1) % kPickerBackgrounds; break;
      case key_left: f = (f + kPickerColours - 1) % kPickerColours; break;
      case key_right: f = (f + 1) % kPickerColours; break;
      case key_enter:
        CloseWindow();
        return static_cast<uint8_t>(Attribute(b, f));
      case key_esc:
        CloseWindow();
        return attr;
      case key_mouse_press:
      case key_mouse_click:
        if (!MouseOnTable()) break;
        CloseWindow();
        return static_cast<uint8_t>(Attribute(mouse.y, mouse.x));
      case key_f1: Help(he_auto); break;
      default: break;
    }
  }
}

// ---- menu height and screen saver ------------------------------------------------

int MenuHeightFromText(const char* text) {
  while (*text == ' ') text++;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return kDefaultMenuHeight;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  while (*end == ' ') end++;
  if (*end != 0 || n < kMinMenuHeight || n > kMaxMenuHeight) return kDefaultMenuHeight;
  return static_cast<int>(n);
}

static void AskMenuHeight() {
  OpenWindow(40, 10, 30, 2);
  ClearWindow(Header.window);
  print_attr(0, 0, "How many lines do you want?", Header.fieldname);
  // The shared name field, set for a small number and given back as it was.
  EditStringOptions saved = EditNameOpt;
  EditNameOpt.field_x = 2;
  EditNameOpt.field_y = 1;
  EditNameOpt.field_width = 5;
  EditNameOpt.max_width = 5;
  EditNameOpt.init_width = 5;
  EditNameOpt.start_x = 0;
  EditNameOpt.attr = Header.menu_selected;
  EditNameOpt.status = ln_alone;
  char current[8];
  std::snprintf(current, sizeof current, "%d", Header.menu_height);
  const char* typed = EditString(current, &EditNameOpt);
  if (EditNameOpt.response != key_esc)
    Header.menu_height = static_cast<uint8_t>(MenuHeightFromText(typed));
  EditNameOpt = saved;
  CloseWindow();
}

static void AskSaverKind() {
  OpenWindow(23, 6, 50, 2);
  ClearWindow(Header.window);
  print_attr(0, 0, "Bias the screen-saver toward:", Header.fieldname);
  GetEnumOptions opt = {1, 1, static_cast<int16_t>(Header.saver_bias)};
  int choice = GetEnumerated(&opt, kSaverList);
  if (choice >= 0) Header.saver_bias = static_cast<uint8_t>(choice);
  CloseWindow();
}

// ---- the options screen ------------------------------------------------------------

static void DrawOptionsWindow() {
  OpenWindow(10, 3, 41, 16);
  ClearWindow(Header.window);
  print_attr(0, 0, "Select something", Header.fieldname);
  print_attr(0, 1, "to change:", Header.fieldname);
  print_attr(0, 3, "Colours:", Header.fieldname);
  print_attr(0, 11, "Other options:", Header.fieldname);
  print_attr(0, 15, "Hit <ESC> when finished", Header.fieldname);
}

// Setting `setting` changed by the user's answer, as the list names it.
static void ChangeSetting(int setting, const char* name) {
  if (setting < kSettingMenuHeight)
    *ColourByte(setting) = ChooseAttribute(*ColourByte(setting), name);
  else if (setting == kSettingMenuHeight)
    AskMenuHeight();
  else
    AskSaverKind();
  SaveHeader();
}

// What is on screen around the options window, in the new colours.
static void ShowChangedColours() {
  prompt(current_ps);
  if (helpp.status != 0 && helpp.w.width != 0) ReprintHelp();
}

void Options() {
  HelpContext(kHelpOptions);
  int last = 0;  // the alternative chosen last is the next round's default
  for (;;) {
    // The window is opened afresh each round, so that its frame, labels and
    // list show the colours just chosen.
    DrawOptionsWindow();
    GetEnumOptions opt = {2, 4, static_cast<int16_t>(last)};
    int choice = GetEnumerated(&opt, kOptionList);
    if (choice < 0) {
      CloseWindow();
      break;
    }
    last = choice;
    ChangeSetting(kOptionList[choice].key, kOptionList[choice].name);
    CloseWindow();
    ShowChangedColours();
  }
  SaveHeader();
}

void DoOptions() {
  int x = wind->x - 2, y = wind->y - 1, width = wind->width;
  CloseWindow();
  Options();
  OpenWindow(x, y, width, Header.menu_height);
  ReprintMenu();
}
