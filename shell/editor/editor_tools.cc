// EDITOR, its own tools: the F2 menu, search and replace in the document.
// See shell/editor/editor_tools.h for what it promises.
#include "shell/editor/editor_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor.h"
#include "shell/screen/editor_field.h"
#include "shell/editor/editor_lines.h"
#include "shell/editor/editor_undo.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/search_state.h"
#include "shell/editor/marking.h"
#include "shell/help/help_table.h"
#include "store/disk.h"
#include "store/services.h"

namespace {

constexpr int Low(int code) { return code & 0xFF; }
int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

// Choices of the tool menu, by number.
enum EditorChoice {
  choice_main_tools = 0,
  choice_width = 1,
  choice_search = 2,
  choice_replace = 3,
  choice_cut = 4,
  choice_copy = 5,
  choice_paste = 6,
  choice_undo = 7,
  choice_redo = 8,
  choice_revert = 9,
};

enum_item editor_tool_items[] = {
    {"\nPrint/Move/etc...", static_cast<uint8_t>(key_f2), kHelpEditorTools},
    {"\n\nChange width", 0, kHelpChangeWidth},
    {"Search         F3", static_cast<uint8_t>(key_f3), kHelpEditorSearch},
    {"Replace", 0, kHelpReplace},
    {"Cut     shift-DEL", static_cast<uint8_t>(key_shift_del), kHelpEditorCut},
    {"Copy     ctrl-INS", static_cast<uint8_t>(key_ctrl_ins), kHelpEditorCopy},
    {"Paste   shift-INS", static_cast<uint8_t>(key_shift_ins), kHelpEditorPaste},
    {"Undo       ctrl-U", 21, kHelpEditor},
    {"Redo       ctrl-R", 18, kHelpEditor},
    {"Revert", 0, kHelpRevert},
    {"", 0, 0},
};

constexpr int kBigWidth = 76;
constexpr int kSmallWidth = 40;
constexpr int kMinWidth = 10;

// ---- the text of a line ------------------------------------------------------

// Where the searched text of a line starts: after the label of a form line.
int ValueStart(const editor_node* line) {
  return std::min(FieldNameLength(line), TextLength(line->s));
}
const char* ValueOf(const editor_node* line) { return line->s + ValueStart(line); }
int ValueLength(const editor_node* line) { return TextLength(ValueOf(line)); }

// The match from Cursor.x over len characters of current, highlighted in
// the found colour (the matcher has just set SearchTermFound to 1).
void MarkMatch(int len) {
  EditFieldOpt = EditDocLine;
  EditFieldOpt.field_x = static_cast<int16_t>(FieldNameLength(current));
  EditFieldOpt.field_y = Cursor.y;
  EditFieldOpt.field_width = static_cast<int16_t>(wind->width - EditFieldOpt.field_x);
  EditStrOpt = &EditFieldOpt;
  ClearMarked();
  StartMarked(current, Cursor.x);
  UpdateMarked(current, Cursor.x + len);
}

// Whether line holds the term from index start of its value on.
bool FoundFrom(const editor_node* line, int start) {
  if (start > ValueLength(line)) return false;
  return SearchString(ValueOf(line) + start) == yes;
}

void NotFound() { Error("I couldn't find a single occurrence of it!", kHelpNothingFound); }

// A prompt's field editor leaves its own cursor in Cursor: the document's
// cursor is kept around it.  True unless the prompt was left with Esc.
bool Ask(void (*input)()) {
  cursor_pos kept = Cursor;
  input();
  Cursor = kept;
  return EditSearchOpt.response != key_esc;
}

// ---- change width ----------------------------------------------------------------

// The Custom width: the number typed, or 0 after Esc or for no number.
int AskCustomWidth() {
  OpenWindow(5, 6, 36, 2);
  print(0, 0, "What is the new width? (Minimum=10)");
  char text[8];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(EditDocLine.max_width));
  cursor_pos kept = Cursor;
  boolean insert_mode = EditNameOpt.InsertMode;
  EditNameOpt.attr = Header.menu_selected;
  EditNameOpt.field_x = 2;
  EditNameOpt.field_y = 1;
  EditNameOpt.start_x = 0;
  EditNameOpt.max_width = 5;
  EditNameOpt.field_width = 5;
  EditNameOpt.init_width = 0;
  EditNameOpt.InsertMode = no;
  const char* typed = EditString(text, &EditNameOpt);
  int width = EditNameOpt.response == key_esc ? 0 : std::atoi(typed);
  EditNameOpt.InsertMode = insert_mode;
  Cursor = kept;
  CloseWindow();
  return width;
}

void ChangeWidth() {
  int answer = GetEnum("New size:", "Big/Small/Custom", 0);
  int width = 0;
  if (answer == 0) width = kBigWidth;
  if (answer == 1) width = kSmallWidth;
  if (answer == 2) width = AskCustomWidth();
  CloseWindow();  // the pull-down
  if (width < kMinWidth || width > kMaxDocumentWidth) return;
  ResizeWindow(width);
  SetCursorType(EditDocLine.InsertMode);
}

void Revert() {
  if (GetEnum("Are you sure?", "No/Yes", 0) == 1) ch = ch_revert;
  CloseWindow();  // the pull-down
}

// ---- replacing --------------------------------------------------------------------

// The replace question's window, near the match (relative to the editor
// window), kept on the screen.  It is as wide as its question (32), one
// more than the 31 the placing rule counts with, so that the question mark
// shows.
constexpr int kQuestionWidth = 32;
void OpenReplaceQuestion() {
  int row = wind->height - Cursor.y <= 3 ? Cursor.y - 5 : Cursor.y + 2;
  int column = std::max(2, Cursor.x - 4);
  if (column + wind->x + 35 > 79) column = 44 - wind->x;
  int x = std::clamp(wind->x + column, 2, kScreenCols - kQuestionWidth - 2);
  int y = std::clamp(wind->y + row, 2, kScreenRows - 2 - 1);
  OpenWindow(x, y, kQuestionWidth, 2);
}

// The line's text with the match from Cursor.x (len characters of the
// value) replaced; false when a form value would outgrow the width.
bool ReplacedText(int len, std::string* out) {
  int start = ValueStart(current) + Cursor.x;
  std::string text = current->s;
  std::string replaced = text.substr(0, static_cast<size_t>(start)) + replace_term +
                         text.substr(static_cast<size_t>(start + len));
  if (current->FieldString) {
    int value = static_cast<int>(replaced.size()) - ValueStart(current);
    if (value > EditDocLine.max_width) return false;
  }
  *out = replaced;
  return true;
}

// Replaces the match at Cursor.x and reflows; afterwards Cursor.x is just
// after the replacement (on the line it ended on).
void ReplaceMatch(int len) {
  std::string text;
  if (!ReplacedText(len, &text)) {
    Bell();
    Cursor.x = static_cast<int16_t>(Cursor.x + len);
    return;
  }
  AssignString(current, text.c_str());
  // The cursor stands after the replacement while the line is reflowed, so
  // that it follows the text wherever the wrap puts it.
  Cursor.x = static_cast<int16_t>(Cursor.x + TextLength(replace_term));
  if (!current->FieldString) {
    if (current->last) AdjustLineIn(current->last, Cursor.y - 1);
    if (TextLength(current->s) > EditDocLine.max_width) {
      AdjustLine(current, Cursor.y);
    } else {
      AdjustLineIn(current, Cursor.y);
    }
  }
  if (Cursor.y >= wind->height) Cursor.y = static_cast<int16_t>(wind->height - 1);
  Cursor.x = static_cast<int16_t>(std::min(static_cast<int>(Cursor.x), ValueLength(current)));
  PrintLine(Cursor.y, Cursor.y);
}

// The number of characters of the document: no round of replacing can
// make more replacements than that.
long DocumentCharacters() {
  long n = 0;
  for (editor_node* l = root; l; l = l->next) n += TextLength(l->s) + 1;
  return n;
}

}  // namespace

// ---- the tool menu -------------------------------------------------------------------

void EditorTools() {
  // 1.
  OpenPulldown(2, 1, 24, 16);
  print_attr(0, 0, "Main Tools", Header.fieldname);
  print_attr(0, 3, "Editor Tools", Header.fieldname);
  print_attr(0, 14, "Select a function", Header.fieldname);
  print_attr(0, 15, "or hit <ESC>.", Header.fieldname);
  GetEnumOptions opt = {4, 0, 0};
  int choice = GetEnumerated(&opt, editor_tool_items);
  ch = static_cast<int16_t>(choice);
  // 2.
  if (choice != choice_width && choice != choice_revert) CloseWindow();
  // 3.
  switch (choice) {
    case choice_main_tools:
      ch = key_f2;
      break;
    case choice_width:
      ChangeWidth();
      break;
    case choice_search:
      if (Ask(InputSearch)) EditorSearch();
      break;
    case choice_replace:
      if (Ask(InputReplace)) EditorReplace();
      break;
    case choice_cut:
      if (MarkA.status != inactive) CutMarked(no);
      break;
    case choice_copy:
      if (MarkA.status != inactive) CopyMarked(no);
      break;
    case choice_paste:
      if (SomethingInClipboard()) PasteText(current, Cursor.x);
      break;
    case choice_revert:
      Revert();
      break;
    case choice_undo:
      EditUndo();
      break;
    case choice_redo:
      EditRedo();
      break;
    default:
      ch = 0;  // Esc: the run goes on (and -1 would read as ch_revert's byte)
      break;
  }
  SetCursorType(EditDocLine.InsertMode);
}

// ---- search ------------------------------------------------------------------------------

void EditorSearch() {
  // 1.
  int start = std::min(Cursor.x + 1, ValueLength(current));
  SearchTermFound = 0;
  editor_node* line = current;
  bool second_time = false;
  for (;;) {
    // 2.-3.
    if (FoundFrom(line, start)) {
      Cursor.x = static_cast<int16_t>(start + search_return.x);
      MoveTo(line);
      Reprint(nullptr);
      MarkMatch(search_return.len);
      SearchTermFound = 2;
      Shifted = 7;
      EditDocLine.response = static_cast<uint8_t>(Low(key_f3));
      return;
    }
    // 4.
    if (line == current && second_time) {
      NotFound();
      return;
    }
    line = line->next ? line->next : root;
    start = 0;
    if (line == current) second_time = true;
  }
}

void EditorFindKey(boolean again) {
  bool go = true;
  if (!again) {
    uint16_t saved = Shifted;
    Shifted = 0;
    go = Ask(InputSearch);
    Shifted = saved;
  } else if (!search_term[0] || SearchTermFound == 0) {
    go = Ask(InputSearch);
  }
  if (go && search_term[0]) EditorSearch();
  SetCursorType(EditDocLine.InsertMode);
}

// ---- replace -------------------------------------------------------------------------------

boolean AskIfWantToReplace() {
  // 1.
  if (ReplaceStatus == replace_all) return yes;
  // 2.-3.
  OpenReplaceQuestion();
  print(0, 0, "Do you want to replace this one?");
  enum_item answers[] = {{"Yes", 'Y', 0}, {"/No", 'N', 0}, {"/Replace All", 'R', 0}, {"", 0, 0}};
  GetEnumOptions opt = {1, 1, static_cast<int16_t>(ReplaceStatus >= 0 ? ReplaceStatus : 0)};
  // 4.
  ReplaceStatus = static_cast<int16_t>(GetEnumerated(&opt, answers));
  CloseWindow();
  return (ReplaceStatus == do_replace || ReplaceStatus == replace_all) ? yes : no;
}

void EditorReplace() {
  // 1.
  Cursor.x = static_cast<int16_t>(std::min(static_cast<int>(Cursor.x), ValueLength(current)));
  HeldLine = current;
  int held_x = Cursor.x;  // where the round began in the held line
  bool second_time = false;
  long budget = DocumentCharacters();
  SearchTermFound = 0;
  ClearMarked();
  bool found_any = false;
  for (;;) {
    // 2. In the held line the second time, only what lies before the start.
    bool found = FoundFrom(current, Cursor.x);
    if (found && current == HeldLine && second_time && Cursor.x + search_return.x >= held_x)
      found = false;
    if (found && budget-- > 0) {
      // 3.
      found_any = true;
      int len = search_return.len;
      Reprint(nullptr);
      Cursor.x = static_cast<int16_t>(Cursor.x + search_return.x);
      MarkMatch(len);
      SearchTermFound = 2;
      Shifted = 7;
      boolean replace = AskIfWantToReplace();
      ClearMarked();
      if (replace) {
        // A replacement before the start, in the held line, moves the start.
        bool before_start = current == HeldLine && second_time;
        ReplaceMatch(len);
        if (before_start) held_x += TextLength(replace_term) - len;
      } else {
        Cursor.x = static_cast<int16_t>(Cursor.x + len);
      }
      SearchTermFound = 2;
      if (ReplaceStatus == -1) break;
      continue;
    }
    // 4.
    Cursor.x = 0;
    if (current == HeldLine && second_time) break;
    if (budget <= 0) break;
    current = current->next ? current->next : root;
    Cursor.y = static_cast<int16_t>(Cursor.y + 1);
    if (Cursor.y >= wind->height - 1) Cursor.y = 1;
    if (current == HeldLine) second_time = true;
  }
  HeldLine = nullptr;
  // 5.
  if (ReplaceStatus != -1) Reprint(nullptr);
  if (!found_any) NotFound();
}
