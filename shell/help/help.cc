// HELP: reading the help file, drawing the help window, scrolling and
// browsing it, the help menu and the help modes.  See help.h for what it
// promises.
//
// The help file is plain text read as UTF-8 (converted to code page 437),
// line k of the file is help line k.  A line is read with room for 79
// characters including its newline: a longer one is read as two or more
// lines, as the file format has always done.  Only the first 40
// characters of a line are shown.
//
// When memory runs out while the file is read, the reading stops and every
// line read so far is given up: help shows empty pages for the run.  A drag
// in the window that did not start with a press there moves the text from
// where it is first seen.  F1 that ends the screen saver (he_on) browses the
// saver's topic even when the window was down.
//
// Consistency reports of this file ("HELP", line):
//   268  OpenHelp while the help window is already on screen
#include "shell/help/help.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/video.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "store/disk.h"
#include "store/services.h"

HelpStruct helpp;
int HelpY = 0;
int HelpLine = 7;
int HelpMax = 1396;
int HELP_diskerror = 1047;
boolean WasPermanentHelp = no;
const char* HelpFileOverride = nullptr;
int HelpFailLineAllocs = 0;

namespace {

constexpr int kTableSize = kHelpFileLines + 1;  // the lines, and one beyond
constexpr int kLineRoom = 79;                    // characters a line is read with, newline included
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kLinkMark = 0x10;    // right-pointing triangle
constexpr uint8_t kMarkerLeft = 0x11;  // left-pointing triangle

// The help menu's alternative that switches permanent help.
constexpr int kChoicePermanent = 4;

char* help_text[kTableSize];  // the lines read; null where the file gave none
int16_t help_links[kTableSize];  // target of the link on each line, -1 none
bool text_read = false;          // the file was read (or looked for in vain)
int lines_read = 0;              // lines the file supplied
int ending_key = 0;              // low byte of the key that ended browsing

prompt_struct reading_prompt = {"  --- Wait while the help file is being read in.", {0}};
prompt_struct browse_prompt = {
    "<UP/DOWN>=Move, <ESC>=leave help, <F1>=Help modes, <ENTER>=Jump, <PAGE_DOWN>",
    {key_up, key_down, key_esc, key_f1, key_enter, key_pgdn}};

bool OnScreen() { return helpp.w.width != 0; }

// ---- the text ----------------------------------------------------------------

void FreeText() {
  for (char*& line : help_text) {
    std::free(line);
    line = nullptr;
  }
  lines_read = 0;
}

void BuildLinks() {
  for (int16_t& link : help_links) link = -1;
  for (const HelpLinkEntry& e : kHelpLinkTable) help_links[e.line] = e.target;
  help_links[kHelpFileLines] = 0;
}

// Where the help file is: the current directory, beside the program, or
// in the installed tree's share folder.  Empty when it is nowhere.
std::string FindHelpFile() {
  if (HelpFileOverride) return HelpFileOverride;
  std::vector<std::string> candidates = {kHelpFileName};
  std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    candidates.push_back(dir + "/" + kHelpFileName);
    candidates.push_back(dir + "/../share/zub/" + kHelpFileName);
  }
  for (const std::string& c : candidates)
    if (DosExists(c.c_str()) && !DosIsDirectory(c.c_str())) return c;
  return "";
}

// The whole file as code page 437 text; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text) {
  int fd = DosOpen(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::string utf8;
  char chunk[4096];
  ssize_t got;
  while ((got = DosReadAt(fd, chunk, sizeof chunk, static_cast<off_t>(utf8.size()))) > 0)
    utf8.append(chunk, static_cast<size_t>(got));
  DosClose(fd);
  if (got < 0) return false;
  *text = Utf8ToCp437(utf8);
  return true;
}

// One more line for the table; false when memory ran out.
bool AddLine(const std::string& line) {
  if (HelpFailLineAllocs > 0) {
    HelpFailLineAllocs--;
    return false;
  }
  char* copy = static_cast<char*>(std::malloc(line.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, line.c_str(), line.size() + 1);
  help_text[lines_read++] = copy;
  return true;
}

// Splits the text into the table's lines as a reader with room for 79
// characters (newline included) does: a line of up to 78 characters is
// one line, a longer one gives 79-character pieces and then its rest.
// false when memory ran out.
bool SplitLines(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && lines_read < kTableSize) {
    size_t end = text.find('\n', start);
    bool last = end == std::string::npos;
    if (last) end = text.size();
    size_t len = end - start;
    if (len >= static_cast<size_t>(kLineRoom)) {
      if (!AddLine(text.substr(start, kLineRoom))) return false;
      start += kLineRoom;
      continue;
    }
    if (!AddLine(text.substr(start, len))) return false;
    start = last ? end : end + 1;
  }
  return true;
}

}  // namespace

// ---- module life -----------------------------------------------------------------

void InitHelp() {
  helpp = HelpStruct{};
  HelpY = 0;
  HelpMax = kHelpFileLines;
  HelpLine = 7;
  HELP_diskerror = 1047;
  WasPermanentHelp = no;
  ending_key = 0;
  FreeText();
  text_read = false;
  BuildLinks();
}

const char* HelpText(int n) {
  if (n < 0 || n >= HelpMax || n >= lines_read || !help_text[n]) return "";
  return help_text[n];
}

int HelpLinkOf(int n) {
  if (n < 0 || n >= HelpMax || n >= lines_read) return -1;  // no such line: no link
  return help_links[n];
}

int HelpLinesRead() { return lines_read; }

void CheckHelpFile() {
  if (text_read) return;
  text_read = true;  // also when it fails: the file is looked for once
  prompt_struct* saved = current_ps;
  prompt(&reading_prompt);
  std::string text;
  std::string path = FindHelpFile();
  if (path.empty() || !ReadWholeFile(path, &text)) {
    Error3("I couldn't find the help file:", kHelpFileName, "");
  } else if (!SplitLines(text)) {
    FreeText();  // every line read so far becomes empty again
    Error3("Not enough memory for Help.", "", "");
  }
  prompt(saved);
}

// ---- the window ----------------------------------------------------------------------

boolean HelpOverlap(int x, int y, int width, int height) {
  // Measured against the help window's frame, so that a window touching
  // only the frame columns also takes it down.
  if (!OnScreen()) return no;
  return (x + width > helpp.w.x - 2 && y + height > helpp.w.y - 1) ? yes : no;
}

void OpenHelp() {
  if (OnScreen()) {
    assertion(0, "HELP", 268);
    return;
  }
  // Framed like any window, but its record stays out of the stack, so that
  // it can come back at any stack depth.
  OpenFreeWindow(&helpp.w, kHelpFrameX, kHelpFrameY, kHelpWidth, kHelpHeight);
}

void CloseHelp() {
  if (!OnScreen()) return;
  // The entry is not put back on the stack: that might be full.  Its cells
  // go back directly, as CloseWindow would give them back.
  RestoreWindowRect(&helpp.w);
  helpp.w = window_node{};
}

// One cell of the help window's inner area, written straight to the
// screen: the window is on top of everything.
static void PutHelpCell(int x, int y, uint8_t ch, uint8_t attr) {
  int col = helpp.w.x + x, row = helpp.w.y + y;
  if (col < 0 || col >= kScreenCols || row < 0 || row >= kScreenRows) return;
  screen[row * kScreenCols + col] = screen_cell{ch, attr};
}

void print_help(int x, int y, const char* s, boolean LinkLine) {
  bool bar_row = y == HelpLine;
  uint8_t attr = (bar_row && LinkLine && helpp.status == 2) ? Header.menu_selected : Header.help;
  const char* p = s ? s : "";
  for (int c = x; c < helpp.w.width; c++) {
    uint8_t ch = *p ? static_cast<uint8_t>(*p++) : ' ';
    PutHelpCell(c, y, ch, attr);
  }
  if (LinkLine) PutHelpCell(helpp.w.width - 1, y, kLinkMark, bar_row ? attr : Header.fieldname);
}

static bool StartsPage(int n) { return static_cast<uint8_t>(HelpText(n)[0]) == kFormFeed; }

void ReprintHelp() {
  CheckHelpFile();
  if (!OnScreen()) OpenHelp();
  if (!OnScreen()) return;
  bool page_ended = false, any_link = false;
  for (int row = 0; row < helpp.w.height; row++) {
    int n = HelpY + row;
    if (StartsPage(n)) page_ended = true;
    bool link = !page_ended && HelpLinkOf(n) != -1;
    print_help(0, row, page_ended ? "" : HelpText(n), link ? yes : no);
    any_link = any_link || link;
  }
  // The marker column beside the selection row tells that links are shown.
  if (any_link)
    PutHelpCell(helpp.w.width, HelpLine, kMarkerLeft, Header.fieldname);
  else
    PutHelpCell(helpp.w.width, HelpLine, ' ', Header.help);
}

// ---- scrolling and browsing ----------------------------------------------------------------

void HelpMove(int delta) {
  for (; delta > 0; delta--) {
    if (HelpY >= HelpMax - 1 - HelpLine) break;
    HelpY++;
  }
  for (; delta < 0; delta++) {
    if (HelpY <= 0) break;
    HelpY--;
    if (!StartsPage(HelpY)) continue;
    // Back over the page end and the empty lines before it.
    while (HelpY > 0 && (StartsPage(HelpY) || HelpText(HelpY)[0] == 0)) HelpY--;
  }
}

// Follows the link on line n if there is one; whether there was.
static bool FollowLink(int n) {
  int target = HelpLinkOf(n);
  if (target < 0) return false;
  HelpY = target;
  return true;
}

static bool MouseOutsideHelp() { return mouse.place == mo_window || mouse.place == mo_outside; }

// One code while browsing; false when it ends browsing.
static bool BrowseKey(int code, int* drag_row) {
  switch (code & 0xFF) {
    case key_up:
    case key_ctrl_up & 0xFF:
      HelpMove(-1);
      return true;
    case key_down:
    case key_ctrl_down & 0xFF:
      HelpMove(1);
      return true;
    case key_pgup:
      HelpMove(-10);
      return true;
    case key_pgdn:
      HelpMove(10);
      return true;
    case key_enter:
      if (!FollowLink(HelpY + HelpLine)) HelpMove(1);
      return true;
    case key_esc:
    case key_f1:
      return false;
    case key_mouse_press:
      if (MouseOutsideHelp()) return false;
      FollowLink(HelpY + mouse.y);
      *drag_row = mouse.y;
      return true;
    case key_mouse_drag:
      // A drag that did not start with a press in here starts from where
      // it is first seen.
      if (mouse.place != mo_help) return true;
      if (*drag_row == INT16_MIN) *drag_row = mouse.y;
      HelpMove(*drag_row - mouse.y);
      *drag_row = mouse.y;
      return true;
    case key_mouse_click:
      if (MouseOutsideHelp()) return false;
      if (mouse.y >= 0 && mouse.y < 14 && mouse.x >= 0 && mouse.x < 44 &&
          !FollowLink(HelpY + mouse.y))
        HelpMove(3);
      return true;
    case key_mouse_right:
      if (MouseOutsideHelp()) return false;
      HelpY = 0;
      return true;
    default:
      return true;
  }
}

void DoHelp(int HelpStart) {
  prompt_struct* saved_ps = current_ps;
  window_node* saved_wind = wind;
  HelpY = HelpStart;
  ReprintHelp();
  prompt(&browse_prompt);
  ending_key = key_esc;
  int drag_row = INT16_MIN;
  while (OnScreen()) {
    // The help window is the current window, so that mouse positions are
    // its own; the cursor is put there directly, since placing it under the
    // help window the usual way would switch help off.
    wind = &helpp.w;
    VideoSetCursor(helpp.w.x, helpp.w.y + HelpLine);
    if (DialogueWaitHook) DialogueWaitHook();
    int code = GetKey();
    wind = saved_wind;
    if (!OnScreen()) break;  // help was switched off from inside (F1 in the saver)
    ending_key = code & 0xFF;
    if (!BrowseKey(code, &drag_row)) break;
    ReprintHelp();
  }
  wind = saved_wind;
  prompt(saved_ps);
}

// ---- the help menu and the modes ----------------------------------------------------------

int SelectHelpMode() {
  int situation = helpp.context;
  OpenPulldown(0, 1, 35, 10);
  char title[] = "Help";
  TitleWindow(title);
  print_attr(0, 7, "Select one of these by hitting its", Header.pulldown);
  print_attr(0, 8, "letter, or hit <ESC> to go back to", Header.pulldown);
  print_attr(0, 9, "go back to what you were doing.", Header.pulldown);
  const int topics[] = {situation, kHelpBasicConcept, kHelpHowDoI, kHelpContents, kHelpPermanent};
  enum_item menu[] = {
      {"S)Help with this situation", static_cast<uint8_t>(key_f1), static_cast<uint16_t>(topics[0])},
      {"B)The Basic Zub Concept", ' ', kHelpBasicConcept},
      {"H)ow do I...", static_cast<uint8_t>(key_f3), kHelpHowDoI},
      {"C)ontents of Help", 'O', kHelpContents},
      {WasPermanentHelp ? "P)ermanent Help Off" : "P)ermanent Help", 'P', kHelpPermanent},
      {"", 0, 0},
  };
  GetEnumOptions opt = {1, 1, 0};
  int choice = GetEnumerated(&opt, menu);
  CloseWindow();
  if (choice >= 0) HelpY = topics[choice];
  helpp.context = static_cast<uint16_t>(situation);
  return choice;
}

// Browses from HelpY, then acts on the key that ended it: F1 gives the
// help menu again, Esc turns help off, a mouse action outside leaves the
// window over the shoulder.  Returns whether the help menu is wanted.
static bool BrowseThenSettle() {
  helpp.status = 2;
  DoHelp(HelpY);
  if (!OnScreen() && helpp.status != 2) return false;  // switched off from inside
  switch (ending_key) {
    case key_f1:
      return true;
    case key_esc:
      Help(he_off);
      return false;
    default:
      helpp.status = 1;
      ReprintHelp();
      return false;
  }
}

// F1 anywhere: the help menu, and what it was asked for, until the user
// leaves help or goes back to work with the window over the shoulder.
static void AutomaticHelp() {
  bool again = true;
  while (again) {
    again = false;
    WasPermanentHelp = OnScreen() ? yes : no;
    Help(he_overtheshoulder);
    int choice = SelectHelpMode();
    if (choice == kChoicePermanent) {
      Help(WasPermanentHelp ? he_off : he_overtheshoulder);
    } else if (choice < 0) {
      Help(he_off);
    } else {
      again = BrowseThenSettle();
    }
  }
}

void HelpContext(int context) {
  helpp.context = static_cast<uint16_t>(context);
  if (helpp.status == 1 && HelpY != context) {
    HelpY = context;
    ReprintHelp();
  }
}

void Help(help_type HelpMode) {
  switch (HelpMode) {
    case he_off:
      helpp.status = 0;
      CloseHelp();
      break;
    case he_overtheshoulder:
      helpp.status = 1;
      HelpY = helpp.context;
      ReprintHelp();
      break;
    case he_on:
      // Asked for a situation's topic (F1 that ended the screen saver):
      // with the window down, HelpY still holds an old page.
      if (!OnScreen()) HelpY = helpp.context;
      if (BrowseThenSettle()) AutomaticHelp();
      break;
    case he_mouse:
      if (BrowseThenSettle()) AutomaticHelp();
      break;
    case he_auto:
      AutomaticHelp();
      break;
  }
}
