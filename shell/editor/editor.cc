// EDITOR, document side: opening, the editing loop, moving between lines,
// the address form, and storing.  See shell/editor/editor.h for what it promises.
#include "shell/editor/editor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor_tools.h"
#include "shell/editor/editor_undo.h"
#include "shell/help/help.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/editor/marking.h"
#include "shell/editor/editor_services.h"
#include "shell/editor/recover.h"
#include "shell/help/help_table.h"
#include "shell/screen/helpers.h"
#include "shell/screen/key_services.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/services.h"

ItemType DocumentType = document;
DocHeader DocumentHeader = {2, kNewDocumentWidth};
const char* Form = nullptr;
EditStringOptions EditFieldOpt = {};
LargeObject* EditorTextSource = nullptr;
boolean InsideEditor = no;

// Six labelled values and the divider, one template line each.
const char* AddressForm =
    "Name:\x0F\n"
    "Address:\x0F\n"
    "       |\x0F\n"
    "       |\x0F\n"
    "Phone:\x0F\n"
    "Details:\x0F\n"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n";

namespace {

// The two markers that end a line whose paragraph goes on.
const char kBreakMarkers[] = {static_cast<char>(kSoftBreak), static_cast<char>(kWordCut), '\0'};

// Control keys of the editing loop.
constexpr int kCtrlL = 12;  // find again
constexpr int kCtrlN = 14;  // split the line, the cursor stays
constexpr int kCtrlT = 20;  // delete to the next word (returned at the end)
constexpr int kCtrlY = 25;  // delete the line
constexpr int kCtrlR = 18;  // redo
constexpr int kCtrlU = 21;  // undo
constexpr int kCtrlZ = 26;  // undo, as other programs have it

// The prompt line of an editing run; its groups give F1, F2 and Esc.
prompt_struct editor_prompt = {"<F1>=Help,  <F2>=Tools,  <ESC>=Finish",
                               {key_f1, key_f2, key_esc}};

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }
constexpr int Low(int code) { return code & 0xFF; }
int DocWidth() { return EditDocLine.max_width; }

// The last line of the list.
editor_node* LastLine() {
  editor_node* line = root;
  while (line && line->next) line = line->next;
  return line;
}

// A line appended to the list being read.
editor_node* AppendLine(const char* text, boolean field_string) {
  editor_node* node = NewLineAfter(LastLine(), text);
  node->FieldString = field_string;
  if (!current) current = node;
  return node;
}

// Length of a text not counting a final soft-break marker.
int LengthWithoutMarker(const char* text) {
  int n = TextLength(text);
  return EndsWithSoftBreak(text) ? n - 1 : n;
}

// Column and row of the editor window for a document of width w and
// height h: column 20, row 10 (0, 1 while help is shown), moved left and
// up where the window would not fit.
void PlaceWindow(int w, int h, int* column, int* row) {
  bool help_shown = helpp.w.width != 0;
  *column = help_shown ? 0 : 20;
  *row = help_shown ? 1 : 10;
  if (*column + w + 4 > 79) *column = 76 - w;
  if (*row + h > 23) *row = 23 - h;
  if (*column < 0) *column = 0;
  if (*row < 1) *row = 1;
}

void OpenEditorWindow(int w, int h) {
  int column = 0;
  int row = 0;
  PlaceWindow(w, h, &column, &row);
  OpenWindow(column, row, w, h);
}

// The options of document lines for a window of width w.
void SetDocumentOptions(int w) {
  EditDocLine.attr = Header.editor;
  EditDocLine.start_x = 0;
  EditDocLine.field_x = 0;
  EditDocLine.field_y = 0;
  EditDocLine.init_width = 0;
  EditDocLine.ReportTabs = no;
  EditDocLine.InsertMode = yes;
  EditDocLine.status = ln_editor;
  EditDocLine.max_width = static_cast<int16_t>(w);
  EditDocLine.field_width = static_cast<int16_t>(w);
  EditDocLine.response = 0;
}

// ---- reading --------------------------------------------------------------------

// Step 4 of InitEditor: the lines of the stream, the form's first.
void ReadLines(LargeObject* L, int* width) {
  char line[kEditBufSize];
  for (;;) {
    bool field = Form != nullptr;
    if (field) {
      GetField(line, L);
    } else {
      GetString(line, L);
    }
    if ((!L || LargeEof(L)) && !field && root) break;
    AppendLine(line, field ? yes : no);
    int length = LengthWithoutMarker(line);
    if (length > *width && length <= kMaxDocumentWidth) {
      *width = length;
      DocumentHeader.width = static_cast<int8_t>(length);
    }
  }
}

// ---- moving between lines ------------------------------------------------------------

}  // namespace

void EditorMoveDown() {
  if (!current->next) return;
  current = current->next;
  if (Cursor.y >= wind->height - 1) {
    Reprint(nullptr);
  } else {
    Cursor.y++;
  }
}

void EditorMoveUp() {
  if (!current->last) return;
  current = current->last;
  if (Cursor.y <= 0) {
    Reprint(nullptr);
  } else {
    Cursor.y--;
  }
}

void MoveTo(editor_node* line) {
  int height = wind->height;
  // 1. the top line
  editor_node* top = current;
  for (int i = 0; top && i < Cursor.y; i++) top = top->last;
  assertion(top != nullptr, "EDITOR", 971);
  if (!top) top = root;
  // 2. shown now: just the cursor
  editor_node* l = top;
  for (int row = 0; l && row < height; row++, l = l->next) {
    if (l == line) {
      current = line;
      Cursor.y = static_cast<int16_t>(row);
      return;
    }
  }
  // 3. among the next window-height lines: scroll to show it on row h - 2
  for (int n = 0; l && n < height; n++, l = l->next) {
    if (l == line) {
      editor_node* new_top = line;
      for (int i = 0; i < height - 2 && new_top->last; i++) new_top = new_top->last;
      Reprint(new_top);
      current = line;
      Cursor.y = static_cast<int16_t>(height - 2);
      return;
    }
  }
  // 4. elsewhere: with up to two lines above it
  current = line;
  Cursor.y = 0;
  while (Cursor.y < 2 && TopLine()->last) {
    Cursor.y++;
  }
  Reprint(TopLine());
}

void GotoMousePosition() {
  if (mouse.place != mo_window || mouse.y < 0 || mouse.y >= wind->height) return;
  int target = mouse.y;
  editor_node* line = current;
  int row = Cursor.y;
  while (row < target && line->next) {
    line = line->next;
    row++;
  }
  while (row > target && line->last) {
    line = line->last;
    row--;
  }
  current = line;
  Cursor.y = static_cast<int16_t>(row);
  if (row == target) {
    Cursor.x = static_cast<int16_t>(std::max(0, mouse.x - FieldNameLength(line)));
    return;
  }
  // below the last line: a new empty line there
  if (row < target) {
    InsertLine(TextLength(current->s));
    current = current->next;
    Cursor.y++;
    Cursor.x = 0;
  }
}

namespace {

// Steps the cursor down to the next line and puts it at column 0.
void DownToStart() {
  Cursor.x = 0;
  EditorMoveDown();
}

// The split of Enter: at the cursor (at the end of a form line), then the
// new line pulls words from below.
void SplitAtCursor() {
  int length = TextLength(current->s);
  int column = current->FieldString ? length : std::min<int>(Cursor.x, length);
  InsertLine(column);
  AdjustLineIn(current->next, Cursor.y + 1);
}

// Moves current n lines down (negative: up) as far as there are lines.
void StepLines(int n) {
  for (; n > 0 && current->next; n--) current = current->next;
  for (; n < 0 && current->last; n++) current = current->last;
}

// Reposition: the window drawn from the top line, scrolled by one line for
// Ctrl+Up and Ctrl+Down.
void Reposition(int key) {
  editor_node* top = TopLine();
  int height = wind->height;
  if (key == Low(key_ctrl_up) && top->last) {
    top = top->last;
    if (Cursor.y < height - 1) {
      Cursor.y++;
    } else {
      current = current->last;
    }
  } else if (key == Low(key_ctrl_down) && current->next) {
    top = top->next;
    if (Cursor.y > 0) {
      Cursor.y--;
    } else {
      current = current->next;
    }
  }
  Reprint(top);
}

// ---- the form --------------------------------------------------------------------------

// The key the divider line passes on: a movement that takes the cursor
// over it.  Movements up and down are repeated; anything else goes on
// down, and on the document's last line it makes the first free line.
int DividerKey(int key) {
  if (!current->next) return key_enter;
  switch (key) {
    case Low(key_up):
    case Low(key_left):
    case Low(key_ctrl_left):
    case key_backspace:
    case Low(key_pgup):
    case Low(key_ctrl_pgup):
    case Low(key_down):
    case Low(key_pgdn):
    case Low(key_ctrl_pgdn):
      return key;
    default:
      return Low(key_down);
  }
}

}  // namespace

char* EditField(char* line, EditStringOptions* opt) {
  static char copy[kEditBufSize];
  // 1. a marking goes when the cursor comes onto a form line
  if (MarkA.status != inactive && opt->response != Low(key_f3)) ClearMarked();
  // 2.
  std::strncpy(copy, line, kEditBufSize - 1);
  copy[kEditBufSize - 1] = '\0';
  EditFieldOpt = *opt;
  char* separator = std::strchr(copy, kFieldSeparator);
  // 3. the divider: pass over it
  if (!separator) {
    ch = static_cast<int16_t>(DividerKey(Low(ch)));
    return copy;
  }
  // 4. the value after the separator
  int label = static_cast<int>(separator - copy);
  EditFieldOpt.field_x = static_cast<int16_t>(EditFieldOpt.field_x + label + 1);
  bool keep_column = opt->response == Low(key_mouse_click) || opt->response == Low(key_f3);
  EditFieldOpt.start_x = keep_column ? Cursor.x : 0;
  EditFieldOpt.field_width = 0;
  EditFieldOpt.status = ln_field;
  char* value = EditString(separator + 1, &EditFieldOpt);
  int room = kEditBufSize - 1 - (label + 1);
  int length = std::min(TextLength(value), room);
  std::memmove(separator + 1, value, static_cast<size_t>(length));
  separator[1 + length] = '\0';
  // A value longer than its room was shown scrolled while edited: show the
  // form line from its start again (the next edit scrolls it as needed).
  if (length >= wind->width - EditFieldOpt.field_x) PrintFieldString(0, EditFieldOpt.field_y, copy);
  opt->InsertMode = EditFieldOpt.InsertMode;
  opt->response = EditFieldOpt.response;
  return copy;
}

namespace {

// ---- the keys of the editing loop -------------------------------------------------------

// Carries out the code in `ch`; true when the loop ends.
bool HandleKey() {
  int key = Low(ch);
  int height = wind->height;
  switch (key) {
    case key_esc:
      return true;
    case key_enter:
    case key_tab:
      if (current->next && (current->next->FieldString || !EditDocLine.InsertMode)) {
        DownToStart();
      } else {
        SplitAtCursor();
        DownToStart();
      }
      break;
    case Low(key_right):
    case Low(key_ctrl_right):
      if (!current->next) SplitAtCursor();
      DownToStart();
      break;
    case kCtrlN:
      // A form line is split only where Enter would split it (before the
      // first free line): free lines never come between form lines.
      if (current->FieldString && current->next && current->next->FieldString) break;
      SplitAtCursor();
      break;
    case ch_line_full:
      if (!current->FieldString) AdjustLine(current, Cursor.y);
      if (Cursor.x > DocWidth()) {
        ch = key_enter;
        return HandleKey();
      }
      break;
    case ch_word_up:
      assertion(current->last != nullptr, "EDITOR", 1699);
      if (current->last) AdjustLineIn(current->last, Cursor.y - 1);
      break;
    case ch_words_in:
      if (!current->FieldString) AdjustLineIn(current, Cursor.y);
      break;
    case key_backspace:
      if (current->last) {
        EditorMoveUp();
        Cursor.x = static_cast<int16_t>(LengthWithoutMarker(current->s));
        if (!RubOutBeforeWordCut()) ConcatenateLines(current, Cursor.y);
      }
      break;
    case Low(key_del):
      if (!DeleteAfterWordCut()) ConcatenateLines(current, Cursor.y);
      break;
    case kCtrlT:
      ConcatenateLines(current, Cursor.y);
      break;
    case kCtrlU:
    case kCtrlZ:
      EditUndo();
      break;
    case kCtrlR:
      EditRedo();
      break;
    case kCtrlY:
      if (!current->FieldString) {
        DeleteLine(current, yes);
        Modified = yes;
        Cursor.x = static_cast<int16_t>(std::min<int>(Cursor.x, TextLength(current->s)));
      }
      break;
    case Low(key_up):
      EditorMoveUp();
      break;
    case Low(key_down):
      EditorMoveDown();
      break;
    case Low(key_left):
    case Low(key_ctrl_left): {
      // To the end of the line above: before its marker (the place after a
      // marker would end the paragraph there once something is typed),
      // and never past the width.
      int x = current->last ? TextLength(current->last->s) : 0;
      if (current->last && (EndsWithSoftBreak(current->last) || x >= DocWidth() + 1)) x--;
      Cursor.x = static_cast<int16_t>(std::min(x, DocWidth()));
      EditorMoveUp();
      break;
    }
    case Low(key_pgup):
      StepLines(-(height - 1));
      Reposition(key);
      break;
    case Low(key_pgdn):
      StepLines(height - 1);
      Reposition(key);
      break;
    case Low(key_ctrl_pgup):
      current = root;
      Cursor.y = 0;
      Reposition(key);
      break;
    case Low(key_ctrl_pgdn):
      current = LastLine();
      Cursor.y = static_cast<int16_t>(height / 2);
      Reposition(key);
      break;
    case Low(key_ctrl_up):
    case Low(key_ctrl_down):
      Reposition(key);
      break;
    case Low(key_f1): {
      uint16_t saved = Shifted;
      HelpContext(kHelpEditor);
      Help(he_auto);
      Shifted = saved;
      break;
    }
    case Low(key_f2):
      EditorTools();
      return ch == ch_revert || ch == key_f2;
    case Low(key_f3):
    case kCtrlL:
      EditorFindKey(yes);
      break;
    case Low(key_f4):
      EditorFindKey(no);
      break;
    case Low(key_mouse_press):
      GotoMousePosition();
      StartMarked(current, Cursor.x);
      break;
    case Low(key_mouse_drag):
      GotoMousePosition();
      if (MarkA.status != inactive) {
        UpdateMarked(current, Cursor.x);
      } else {
        StartMarked(current, Cursor.x);
      }
      break;
    case Low(key_mouse_release):
    case Low(key_mouse_click):
      GotoMousePosition();
      break;
    case Low(key_mouse_right):
      if (MarkA.status != inactive) {
        CutMarked(no);
      } else if (SomethingInClipboard() && mouse.place == mo_window) {
        GotoMousePosition();
        PasteText(current, Cursor.x);
      }
      break;
    case Low(key_shift_ins):
      PasteText(current, Cursor.x);
      break;
    case Low(key_ctrl_ins):
      CopyMarked(no);
      break;
    case Low(key_shift_del):
      CutMarked(no);
      break;
    default:
      break;
  }
  return false;
}

// Step 5 of a pass: the cursor line stays off the window's last row, and
// off its first row while there are lines above it.
void KeepCursorInside() {
  int height = wind->height;
  int key = Low(ch);
  if (Cursor.y < 0 || Cursor.y > height - 1) {
    Cursor.y = static_cast<int16_t>(std::clamp<int>(Cursor.y, 0, height - 1));
    Reprint(nullptr);
  }
  if (Cursor.y >= height - 1 && key != Low(key_ctrl_up) && height > 1) {
    ScrollWindow(scroll_up_ins, height - 1);
    Cursor.y--;
    PrintLine(height - 1, Cursor.y);
  } else if (Cursor.y <= 0 && current->last && key != Low(key_ctrl_down) && height > 1) {
    ScrollWindow(scroll_down_ins, 0);
    Cursor.y++;
    PrintLine(0, Cursor.y);
  }
}

}  // namespace

// The text the field editor hands back, with a marker it left inside the
// line (text padded or typed past it) put back at the end: the paragraph
// goes on on the next line as before.  A soft break left inside stands for
// a blank there; a word cut stands for nothing and is only taken out.
std::string MarkerBackToEnd(const char* text) {
  std::string s = text;
  size_t marker = s.find_first_of(kBreakMarkers);
  if (marker == std::string::npos || marker + 1 == s.size()) return s;
  char kind = s[marker];
  std::string rest;
  for (size_t i = marker; i < s.size(); i++) {
    if (s[i] == static_cast<char>(kSoftBreak)) rest += ' ';
    else if (s[i] != static_cast<char>(kWordCut)) rest += s[i];
  }
  s.resize(marker);
  s += rest;
  while (s.size() > marker && s.back() == ' ') s.pop_back();
  s += kind;
  return s;
}

// ---- reading a stored text ------------------------------------------------------------

char* GetString(char* buffer, LargeObject* L) {
  buffer[0] = '\0';
  if (L) LargeGets(buffer, L);
  return buffer;
}

char* GetField(char* buffer, LargeObject* L) {
  int n = 0;
  while (Form && *Form) {
    char c = *Form++;
    if (c == '\n') {
      if (*Form == '\0') Form = nullptr;
      break;
    }
    buffer[n++] = c;
    if (c == kFieldSeparator) {
      char value[kEditBufSize];
      GetString(value, (L && !LargeEof(L)) ? L : nullptr);
      int room = kEditBufSize - 1 - n;
      int length = std::min(TextLength(value), room);
      std::memcpy(buffer + n, value, static_cast<size_t>(length));
      n += length;
    }
  }
  buffer[n] = '\0';
  return buffer;
}

// ---- the run -------------------------------------------------------------------------

void InitEditor(handle h, ItemType type) {
  // 1.
  InsideEditor = yes;
  DocumentType = type;
  Form = type == address ? AddressForm : nullptr;
  root = nullptr;
  current = nullptr;
  int width = 0;
  if (IsNullHandle(h) && !EditorTextSource) {
    // 2. a new item: one empty line, or an address card's empty form
    width = kNewDocumentWidth;
    DocumentHeader = DocHeader{2, kNewDocumentWidth};
    if (Form) {
      ReadLines(nullptr, &width);
    } else {
      CreateLine("");
    }
    Modified = yes;
  } else {
    // 3.-4. an existing item
    LargeObject* L = EditorTextSource ? EditorTextSource : LargeOpen(open_object(h));
    DocumentHeader = DocHeader{2, 0};
    if (L) LargeGetHeader(L, &DocumentHeader);
    DocumentHeader.size = 2;
    width = DocumentHeader.width;
    ReadLines(L, &width);
    if (L && L != EditorTextSource) LargeClose(L);
    Modified = no;
  }
  if (!root) CreateLine("");
  // 5. the window
  if (width < kMinOpenWidth || width > kMaxDocumentWidth) width = kMaxDocumentWidth;
  int lines = 0;
  for (editor_node* l = root; l; l = l->next) lines++;
  int height = std::min(22, std::max(width / 4, lines));
  OpenEditorWindow(width, height);
  // 6.
  SetDocumentOptions(width);
  // 7.
  SetCursorType(yes);
  Shifted = 0;
  MarkA.status = inactive;
  MarkB.status = inactive;
  WaitForButtonClear();
  ClearWindow(Header.editor);
  prompt(&editor_prompt);
  HelpContext(kHelpEditor);
  current = root;
  Cursor.x = 0;
  Cursor.y = 0;
  Reprint(root);
  RecoverEditorOpened(h, type);  // recovery: this run's text is kept from now on
  EditUndoStart();  // the text as opened is the first one undo goes back to
}

void DoEdit() {
  current = root;
  Cursor.x = 0;
  Cursor.y = 0;
  EditDocLine.start_x = 0;
  EditDocLine.field_y = 0;
  // Opened from a search's hit: the hit shown at once.
  if (SearchTermFound) {
    EditorSearch();
    EditDocLine.start_x = Cursor.x;
    EditDocLine.field_y = Cursor.y;
    EditDocLine.response = static_cast<uint8_t>(Low(key_f3));
  }
  for (;;) {
    // 1. the reflow hints
    WordBelow = static_cast<int16_t>(GetSpaceBelow(current));
    WordAbove = static_cast<int16_t>(GetSpaceAbove(current));
    // 2. the current line in the field editor
    char* text = current->FieldString ? EditField(current->s, &EditDocLine)
                                      : EditString(current->s, &EditDocLine);
    std::string edited = current->FieldString ? std::string(text) : MarkerBackToEnd(text);
    AssignString(current, edited.c_str());
    // 3. the key
    bool done = HandleKey();
    // 4.
    assertion(current != nullptr, "EDITOR", 1704);
    if (!current) current = root;
    if (done) break;
    // 5.-6.
    KeepCursorInside();
    EditDocLine.start_x = Cursor.x;
    EditDocLine.field_y = Cursor.y;
    DoShifted(Cursor.x, current);
  }
}

void FinishEditor(handle h) {
  EditUndoEnd();
  prompt(&blank_prompt);
  // A marking ends with the run, without redrawing a window about to close.
  MarkA.status = inactive;
  MarkB.status = inactive;
  CloseWindow();
  current = nullptr;
  SearchTermFound = 0;
  InsideEditor = no;
  // A file open for reading only keeps the text as it was: said once, when
  // the changes would be stored.
  if (Low(ch) == ch_revert || !Modified || RefusedAsReadOnly()) {
    RecoverEditorClosing(false);  // recovery: nothing to keep
    FreeAllLines();
    ch = static_cast<int16_t>(Low(ch) == Low(key_f2) ? key_f2 : ' ');
    LastHandle = h;
    return;
  }
  RecoverEditorClosing(true);  // recovery: kept until the store commits it
  SaveDocument(h);
  RecoverTextStored(LastHandle);
}

static bool editing = false;  // from InitEditor to the end of FinishEditor

bool EditorIsRunning() { return editing; }

void Edit(handle h, ItemType type) {
  editing = true;
  InitEditor(h, type);
  DoEdit();
  FinishEditor(h);
  editing = false;
  // The run ended through the tools: the main tools for this item.
  if (Low(ch) == Low(key_f2)) ToolsFromEditor(h);
}

// ---- storing ---------------------------------------------------------------------------------

namespace {

// Bytes a line takes in the stored form.
unsigned StoredLineSize(const editor_node* line) {
  if (!line->FieldString) return static_cast<unsigned>(TextLength(line->s)) + 1;
  const char* separator = std::strchr(line->s, kFieldSeparator);
  return separator ? static_cast<unsigned>(TextLength(separator + 1)) + 1 : 0;
}

// Step 1 of SaveDocument: the stored size, the text cut at the line that
// would take it past the limit.
unsigned StoredSize() {
  unsigned size = 3 + 1;  // header and closing 0
  for (editor_node* line = root; line; line = line->next) {
    unsigned more = StoredLineSize(line);
    if (size + more > kMaxStoredText && line != root) {
      ChopOffFile(line);
      break;
    }
    size += more;
  }
  return size;
}

// The line and all after it leave the list and become the clipboard, as
// whole lines.
void LinesToClipboard(editor_node* line) {
  FreeClipboard();
  if (line->last) line->last->next = nullptr;
  if (root == line) root = nullptr;
  line->last = nullptr;
  editor_node* last = line;
  for (editor_node* l = line; l; l = l->next) {
    l->FieldString = no;
    l->last = nullptr;
    last = l;
  }
  // The remainder is whole lines: it ends with a line break.
  AddClipboardLine(last, "");
  Clipboard = line;
}

}  // namespace

void ChopOffFile(editor_node* line) {
  Error("The file is too big. Remainder saved in Clipboard", 0);
  LinesToClipboard(line);
}

void SaveAddress(LargeObject* L) {
  while (root && root->FieldString) {
    editor_node* line = root;
    const char* separator = std::strchr(line->s, kFieldSeparator);
    if (separator) {
      LargePuts(separator + 1, L);
      LargePutc('\n', L);
    }
    root = line->next;
    if (root) root->last = nullptr;
    std::free(line);
  }
}

void SaveDocument(handle h) {
  // 1.
  unsigned size = StoredSize();
  // 2.
  LargeObject* L = nullptr;
  if (IsNullHandle(h)) {
    L = LargeCreate(DocumentType, size);
  } else {
    NoteChange("edit", menu_current && menu_current->status == line_item ? menu_current->s : nullptr);
    L = LargeRewrite(open_object(h), size);
  }
  if (!L) {
    // The object could not be written (the store has reported why): the
    // text waits in the clipboard.
    if (root) LinesToClipboard(root);
    return;
  }
  // 3.
  DocumentHeader.size = 2;
  LargePutHeader(L, &DocumentHeader);
  // 4.
  if (DocumentType == address) SaveAddress(L);
  // 5.
  while (root) {
    editor_node* line = root;
    LargePuts(line->s, L);
    LargePutc('\n', L);
    root = line->next;
    std::free(line);
  }
  current = nullptr;
  LargePutc(0, L);
  LargeClose(L);
}

// ---- width -------------------------------------------------------------------------------------

void SetDocumentWidth(int w) {
  CloseWindow();
  OpenEditorWindow(w, std::min(22, w / 2));
  EditDocLine.max_width = static_cast<int16_t>(w);
  EditDocLine.field_width = static_cast<int16_t>(w);
  DocumentHeader.width = static_cast<int8_t>(w);
}

void ResizeWindow(int w) {
  EditBeforeChange(change_other, Cursor.x);
  int old_width = DocWidth();
  int height = std::min(22, w / 2);
  SetDocumentWidth(w);
  // Every ordinary line reflowed, first to last; current stays current.
  HeldLine = root;
  while (HeldLine) {
    if (!HeldLine->FieldString) {
      if (w > old_width) {
        AdjustLineIn(HeldLine, kOffScreenRow);
      } else {
        AdjustLine(HeldLine, kOffScreenRow);
      }
    }
    if (HeldLine) HeldLine = HeldLine->next;
  }
  DocumentHeader.width = static_cast<int8_t>(w);
  Modified = yes;
  Cursor.x = static_cast<int16_t>(std::min<int>(Cursor.x, TextLength(current->s)));
  Cursor.y = static_cast<int16_t>(std::min(Cursor.y, static_cast<int16_t>(height - 2)));
  Reprint(nullptr);
}
