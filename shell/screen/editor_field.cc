// EDITOR, field side: EditString, the single-line field editor used by
// every prompt, by each document line and by the values of address forms;
// StartOfWord and NextWord.  See editor_field.h for what it promises.
//
// One run of EditString is the start steps, then passes of (scroll, word-up
// report, read a key, let the marking follow Shift, act on the key) until a
// key ends the editing.  The run's state lives in `Field` below; the text
// itself is `buf`.
//
// Consistency reports of this file ("EDITOR", line):
//   407  a marked stretch to delete that is not on the line being edited
#include "shell/screen/editor_field.h"

#include <cctype>
#include <cstring>

#include "shell/screen/field_services.h"
#include "shell/screen/help_services.h"
#include "shell/screen/helpers.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/search_state.h"
#include "store/disk.h"

char buf[kEditBufSize];
cursor_pos Cursor;
EditStringOptions* EditStrOpt = nullptr;
int16_t ch = 0;
int16_t WordAbove = 0;
int16_t WordBelow = 1000;

namespace {

// Control codes the field editor acts on (key codes of the keyboard are
// compared by their low byte).
constexpr int kCtrlC = 3;
constexpr int kCtrlL = 12;
constexpr int kCtrlN = 14;
constexpr int kCtrlT = 20;
constexpr int kCtrlV = 22;
constexpr int kCtrlX = 24;
constexpr int kCtrlY = 25;
constexpr int kCtrlR = 18;  // redo (the document editor's)
constexpr int kCtrlU = 21;  // undo
constexpr int kCtrlZ = 26;  // undo
constexpr int kMaxText = kEditBufSize - 1;  // longest text buf can hold

constexpr int Low(int key) { return key & 0xFF; }

// What a key did to the run.
enum Outcome {
  go_on,           // the next pass begins
  end_trimmed,     // trailing blanks removed, then return
  end_plain,       // return as the text stands
};

// The state of one run of EditString.
struct FieldRun {
  EditStringOptions* opt;  // the caller's record
  int x;                   // cursor index in buf
  int y;                   // window row of the field
  int offset;              // horizontal scroll offset
};
FieldRun Field;

int Len() { return static_cast<int>(std::strlen(buf)); }
bool IsEditor() { return Field.opt->status == ln_editor; }
bool IsBlank(unsigned char c) { return std::isspace(c) != 0; }
bool IsAlnum(unsigned char c) { return c < 128 && std::isalnum(c) != 0; }
// A soft break or a word cut: either ends the text for word moves, End
// and Del.
bool IsMarker(char c) {
  auto b = static_cast<uint8_t>(c);
  return b == kSoftBreak || b == kWordCut;
}
bool IsWordCut(char c) { return static_cast<uint8_t>(c) == kWordCut; }

// The line a marking made in this field records: none for a prompt.
editor_node* MarkLine() { return Field.opt->status == ln_alone ? nullptr : current; }

// A marking exists whose two ends lie on one line.
bool SameLineMarking() { return MarkA.status != inactive && MarkA.line == MarkB.line; }

// Colour of the row beyond a redrawn field.
int RestColour() { return Field.opt->status == ln_alone ? Header.window : Header.editor; }

// Screen column of text index i.
int Column(int i) { return Field.opt->field_x + i - Field.offset; }

void PrintFrom(int i) { print(Column(i), Field.y, buf + i); }

// Redraw the visible part of the field and the rest of its row.
void RedrawField() {
  print_editstring(Field.opt->field_x, Field.y, buf + Field.offset, Field.opt->attr, RestColour(),
                   Field.opt->init_width);
}

// Pad buf with blanks up to index n.
void PadTo(int n) {
  int len = Len();
  if (n > kMaxText) n = kMaxText;
  while (len < n) buf[len++] = ' ';
  buf[len] = 0;
}

void RemoveAt(int i, int count) {
  int len = Len();
  if (i < 0 || count <= 0 || i >= len) return;
  if (i + count > len) count = len - i;
  std::memmove(buf + i, buf + i + count, static_cast<size_t>(len - i - count + 1));
}

void InsertAt(int i, char c, int count) {
  int len = Len();
  std::memmove(buf + i + count, buf + i, static_cast<size_t>(len - i + 1));
  std::memset(buf + i, c, static_cast<size_t>(count));
}

void TrimTrailingBlanks() {
  int len = Len();
  while (len > 0 && buf[len - 1] == ' ') buf[--len] = 0;
}

// ---- deleting ------------------------------------------------------------

// The pull-in check after a deletion: room for the next line's first word.
Outcome PullInCheck() {
  int len = Len();
  if (len > 0 && IsMarker(buf[len - 1]) && Field.opt->max_width - len + 1 >= WordBelow) {
    ch = ch_words_in;
    return end_trimmed;
  }
  return go_on;
}

// Before the field editor changes the text of a document line or form
// value: the editor's undo (shell/editor/editor_undo.h).
void BeforeChange(EditChange kind) {
  if (Field.opt->status != ln_alone) EditBeforeChange(kind, Field.x);
}

Outcome DeleteOneCharacter() {
  BeforeChange(change_deleting);
  RemoveAt(Field.x, 1);
  PrintFrom(Field.x);
  int len = Len();
  if (len - Field.offset < Field.opt->field_width) print(Column(len), Field.y, " ");
  return PullInCheck();
}

// Removes the marked stretch of a same-line marking.  False when the key
// must have no further effect (a search match was only unmarked, or the
// marking was not on this line).
bool DeleteMarkedStretch() {
  // 1. A search match that has just been shown is only unmarked.
  if (SearchTermFound == 1) {
    ClearMarked();
    return false;
  }
  // 2. The stretch, on this line.
  int a = MarkA.column < MarkB.column ? MarkA.column : MarkB.column;
  int b = MarkA.column < MarkB.column ? MarkB.column : MarkA.column;
  bool on_this_line = MarkA.line == nullptr || MarkA.line == current;
  assertion(on_this_line, "EDITOR", 407);
  if (!on_this_line) return false;
  int len = Len();
  if (a < 0) a = 0;
  if (b > len) b = len;
  if (a >= b) return true;
  // 3. Remove it and redraw.
  BeforeChange(change_other);
  RemoveAt(a, b - a);
  print_and_clear(Field.opt->field_x, Field.y, buf + Field.offset, Field.opt->attr);
  if (Field.x > a) Field.x = Field.x - (b - a) > a ? Field.x - (b - a) : a;
  return true;
}

Outcome KeyDel() {
  int len = Len();
  int x = Field.x;
  if (x >= len || (IsMarker(buf[x]) && x == len - 1)) return IsEditor() ? end_plain : go_on;
  // Nothing but blanks from the cursor on: cut after the one under it.
  bool only_blanks = true;
  for (int i = x; i < len; i++) only_blanks = only_blanks && buf[i] == ' ';
  BeforeChange(change_deleting);
  if (only_blanks) buf[x + 1] = 0;
  if (SameLineMarking()) {
    if (!DeleteMarkedStretch()) return go_on;
    return PullInCheck();
  }
  return DeleteOneCharacter();
}

Outcome KeyCtrlT() {
  BeforeChange(change_other);
  if (IsMarker(buf[Field.x])) buf[Field.x] = 0;
  if (Field.x >= Len()) return IsEditor() ? end_plain : go_on;
  RemoveAt(Field.x, NextWord(buf, Field.x) - Field.x);
  RedrawField();
  return PullInCheck();
}

// ---- typing -----------------------------------------------------------------

Outcome TypeCharacter(char c) {
  EditStringOptions* o = Field.opt;
  if (SameLineMarking() && !DeleteMarkedStretch()) return go_on;
  int len = Len();
  // A full field takes no more characters: it rings the bell and keeps
  // what is there.  Dropping or replacing the characters already typed, or
  // ending the field (so that the keys typed next act as commands), would
  // change the text behind the user's back; only Enter or Esc ends it.
  bool full = o->status == ln_editor
                  ? len >= kMaxText && (o->InsertMode || Field.x >= len)
                  : (o->InsertMode ? len >= o->max_width : Field.x >= o->max_width);
  if (full) {
    Bell();
    return go_on;
  }
  BeforeChange(change_typing);
  // 2. Typing after a soft break makes it a blank again; typed after a
  // word cut the character joins the word, so it goes in before the cut.
  if (Field.x == len && Field.x > 0 && IsWordCut(buf[Field.x - 1])) Field.x--;
  int x = Field.x;
  if (x == len && x > 0 && IsMarker(buf[x - 1])) buf[x - 1] = ' ';
  // 3. Place the character.  Over a final marker it goes in before it even
  // in overwrite mode: the marker holds the paragraph together.
  int n = 0;
  bool on_final_marker = x == len - 1 && IsMarker(buf[x]);
  if (o->InsertMode || on_final_marker) {
    n = len - x;
    InsertAt(x, c, 1);
  } else {
    if (x == len) buf[x + 1] = 0;
    buf[x] = c;
  }
  // 4. Overflow rule (a document line only: a full field took nothing).
  if (x + 1 + n > o->max_width) {
    len = Len();
    if (n > 0 && len > 0 && buf[len - 1] == ' ') {
      buf[len - 1] = 0;
    } else {
      Field.x++;
      ch = ch_line_full;
      return end_plain;
    }
  }
  // 5. Show it; a prompt's input area grows with the text.
  PrintFrom(x);
  Field.x++;
  if (o->init_width != 0) print_ch(Column(Len() + 1), Field.y, ' ', o->attr);
  if (SameLineMarking()) {
    ClearMarked();
    return PullInCheck();
  }
  return go_on;
}

// ---- movement ------------------------------------------------------------------

Outcome Unhandled() {
  switch (Field.opt->status) {
    case ln_alone:
      return go_on;
    case ln_field:
      ClearMarked();
      return end_trimmed;
    default:
      return end_trimmed;
  }
}

Outcome KeyTab() {
  EditStringOptions* o = Field.opt;
  if (o->ReportTabs) return end_trimmed;
  int n = 4 - Field.x % 4;
  if (Field.x + n >= o->max_width || Len() + n > kMaxText) return Unhandled();
  if (o->InsertMode) {
    BeforeChange(change_other);
    InsertAt(Field.x, ' ', n);
    PrintFrom(Field.x);
    Field.x += n;
    if (Len() > o->max_width) {
      if (IsEditor()) {
        ch = ch_line_full;
        return end_trimmed;
      }
      buf[o->max_width] = 0;
    }
  } else {
    Field.x += n;
    PadTo(Field.x);
  }
  return go_on;
}

void KeyHome() {
  int i = 0;
  while (buf[i] == ' ') i++;
  Field.x = buf[i] ? i : 0;
}

void KeyEnd() {
  int x = Len();
  while (x > 0 && buf[x - 1] == ' ') x--;
  if (x > 0 && (x > Field.opt->max_width || IsMarker(buf[x - 1]))) x--;
  Field.x = x;
}

Outcome KeyRight() {
  int limit = Field.opt->status == ln_alone ? Field.opt->max_width - 1 : Field.opt->max_width;
  if (Field.x >= limit || Field.x >= kMaxText) return Unhandled();
  if (Field.x == Len()) PadTo(Field.x + 1);
  Field.x++;
  return go_on;
}

Outcome KeyCtrlLeft() {
  if (Field.x == 0) return Unhandled();
  if (Field.x == Len()) Field.x--;
  int p = 0;
  for (;;) {
    int q = NextWord(buf, p);
    if (q == p || q >= Field.x) break;
    p = q;
  }
  Field.x = p;
  return go_on;
}

Outcome KeyCtrlRight() {
  if (Field.x >= Len() || IsMarker(buf[Field.x])) return Unhandled();
  Field.x = NextWord(buf, Field.x);
  return go_on;
}

// ---- clipboard and mouse ---------------------------------------------------------

// Cut, copy or paste: a document line hands them to the editing loop.
Outcome ClipboardKey(int code) {
  ch = static_cast<int16_t>(Low(code));
  if (IsEditor()) return end_plain;
  Cursor.x = static_cast<int16_t>(Field.x);
  if (code == key_shift_del)
    CutMarked(yes);
  else if (code == key_ctrl_ins)
    CopyMarked(yes);
  else if (ClipboardLines() == 1)
    PasteText(nullptr, Field.x);
  // A paste never makes the text longer than the field allows.
  if (Len() > Field.opt->max_width) buf[Field.opt->max_width] = 0;
  Field.x = Cursor.x;
  if (Field.x < 0) Field.x = 0;
  if (Field.x > Len()) Field.x = Len();
  RedrawField();
  return go_on;
}

Outcome MouseKey(int code) {
  if (mouse.place == mo_help) {
    Help(he_mouse);
    return go_on;
  }
  if (mouse.place != mo_window || mouse.x < 0 || mouse.x >= wind->width || mouse.y < 0 ||
      mouse.y >= wind->height)
    return go_on;
  if (mouse.y != Field.y) return end_trimmed;
  int target = mouse.x - Field.opt->field_x + Field.offset;
  if (target < 0) return go_on;
  int limit = Field.opt->status == ln_alone ? Field.opt->max_width - 1 : Field.opt->max_width;
  if (target > limit) target = limit;
  if (target > kMaxText) target = kMaxText;
  if (target < 0) target = 0;
  PadTo(target);
  Field.x = target;
  Cursor.x = static_cast<int16_t>(target);
  Cursor.y = static_cast<int16_t>(Field.y);
  if (code == key_mouse_press)
    StartMarked(MarkLine(), target);
  else if (code == key_mouse_drag)
    UpdateMarked(MarkLine(), target);
  return go_on;
}

// ---- one key ------------------------------------------------------------------------

Outcome HandleKey(int key) {
  EditStringOptions* o = Field.opt;
  // A character typed as such is text, whatever key shares its code.
  if (KeyWasTyped) return TypeCharacter(static_cast<char>(key));
  switch (key) {
    case Low(key_enter):
    case Low(key_esc):
    case Low(key_f2):
      return end_trimmed;
    case Low(key_backspace):
      if (Field.x == 0) return Unhandled();
      Field.x--;
      if (o->InsertMode) return DeleteOneCharacter();
      return go_on;
    case Low(key_tab):
      return KeyTab();
    case Low(key_home):
      KeyHome();
      return go_on;
    case Low(key_end):
      KeyEnd();
      return go_on;
    case Low(key_left):
      if (Field.x == 0) return Unhandled();
      Field.x--;
      return go_on;
    case Low(key_right):
      return KeyRight();
    case Low(key_ctrl_left):
      return KeyCtrlLeft();
    case Low(key_ctrl_right):
      return KeyCtrlRight();
    case kCtrlT:
      return KeyCtrlT();
    case Low(key_del):
      return KeyDel();
    case Low(key_ins):
      if (MarkA.status != inactive) return ClipboardKey(key_ctrl_ins);
      o->InsertMode = o->InsertMode ? no : yes;
      SetCursorType(o->InsertMode);
      return go_on;
    case Low(key_ctrl_ins):
    case kCtrlC:
      return ClipboardKey(key_ctrl_ins);
    case Low(key_shift_del):
    case kCtrlX:
      return ClipboardKey(key_shift_del);
    case Low(key_shift_ins):
    case kCtrlV:
      return ClipboardKey(key_shift_ins);
    case kCtrlY:
      if (o->status != ln_alone) return end_trimmed;
      buf[0] = 0;
      Field.x = 0;
      Field.offset = 0;
      print_editstring(o->field_x, Field.y, buf, o->attr, Header.window, o->init_width);
      return go_on;
    case Low(key_f1):
      if (o->status != ln_alone) return end_trimmed;
      Help(he_auto);
      return go_on;
    case Low(key_mouse_press):
    case Low(key_mouse_drag):
    case Low(key_mouse_release):
    case Low(key_mouse_click):
      return MouseKey(key);
    case Low(key_mouse_right):
      return end_plain;
    case kCtrlU:
    case kCtrlZ:
    case kCtrlR:  // the editor's undo and redo; a prompt has none
    case kCtrlL:
    case kCtrlN:
    case Low(key_ctrl_pgup):
    case Low(key_ctrl_up):
    case Low(key_ctrl_down):
    case Low(key_f3):
    case Low(key_f4):
    case Low(key_up):
    case Low(key_down):
    case Low(key_pgup):
    case Low(key_pgdn):
    case Low(key_ctrl_pgdn):
      return Unhandled();
    default:
      // A control key, an extended key without an action here (Ctrl+Home,
      // Ctrl+End, Alt+letters ...) or a prompt-line key group types
      // nothing: its code may equal a character's, but the user typed none.
      return go_on;
  }
}

// ---- the passes ------------------------------------------------------------------------

// Pass step 1: keep the cursor inside the field.
void ScrollHorizontally() {
  EditStringOptions* o = Field.opt;
  if (IsEditor()) return;
  if (Field.x - Field.offset >= o->field_width) {
    Field.offset = Field.x - o->field_width + 1;
    PrintFrom(Field.offset);
    if (Field.x == Len()) print(o->field_x + o->field_width - 1, Field.y, " ");
  } else if (Field.x <= Field.offset) {
    Field.offset = Field.x > 1 ? Field.x - 1 : 0;
    PrintFrom(Field.offset);
  }
}

// Pass step 2: the line's first word would fit at the end of the line above.
bool WordUp() {
  return IsEditor() && WordAbove > 0 && Field.x <= WordAbove + 1 &&
         GetWordLength(buf) <= WordAbove;
}

void StartRun(const char* initial, EditStringOptions* opt) {
  // 1. Cursor and field width.
  Field.opt = opt;
  Field.x = opt->start_x > 0 ? opt->start_x : 0;
  if (Field.x > kMaxText) Field.x = kMaxText;
  Field.y = opt->field_y;
  if (opt->field_width == 0) opt->field_width = static_cast<int16_t>(wind->width - opt->field_x);
  // 2. The text, padded up to the cursor.
  if (initial != buf) {
    size_t n = initial ? std::strlen(initial) : 0;
    if (n > static_cast<size_t>(kMaxText)) n = kMaxText;
    std::memmove(buf, initial ? initial : "", n);
    buf[n] = 0;
  } else {
    buf[kMaxText] = 0;
  }
  PadTo(Field.x);
  EditStrOpt = opt;
  Field.offset = 0;
  if (opt->status != ln_alone) EditFieldHoldsLine(true);
  // 3. Show it in the colours already there.
  print(opt->field_x, Field.y, buf);
  // 4. A prompt's input area.
  if (opt->status == ln_alone) {
    if (opt->init_width != 0)
      Highlight(opt->field_x - 2, Field.y, opt->attr, max(opt->init_width, Len() + 4));
    else
      Highlight(opt->field_x, Field.y, opt->attr, opt->field_width);
    MarkA.status = inactive;
    Shifted = 0;
    WaitForButtonClear();
  }
  // 5. Reflow reports off outside documents; the cursor shape.
  if (!IsEditor()) {
    WordAbove = 0;
    WordBelow = 1000;
    SetCursorType(opt->InsertMode);
  }
}

char* EndRun(Outcome how) {
  if (how == end_trimmed) TrimTrailingBlanks();
  if (Field.opt->status != ln_alone) EditFieldHoldsLine(false);
  Cursor.x = static_cast<int16_t>(Field.x);
  Field.opt->response = static_cast<uint8_t>(ch & 0xFF);
  if (!IsEditor()) ClearMarked();
  return buf;
}

// A proposal a typed character replaces: the field is emptied before the
// character goes in.
void DropProposal() {
  EditStringOptions* o = Field.opt;
  buf[0] = 0;
  Field.x = 0;
  Field.offset = 0;
  print_editstring(o->field_x, Field.y, buf, o->attr, Header.window, o->init_width);
}

}  // namespace

char* EditString(const char* initial, EditStringOptions* opt) {
  StartRun(initial, opt);
  bool proposal = opt->Proposal && opt->status == ln_alone;
  for (;;) {
    ScrollHorizontally();                                        // 1
    if (WordUp()) {                                              // 2
      ch = ch_word_up;
      return EndRun(end_trimmed);
    }
    SetCursorPos(Field.x - Field.offset + opt->field_x, Field.y);  // 3
    int before = Field.x;
    int key = Low(RecoverGetKey(opt));  // GetKey, with the editor's recovery
    ch = static_cast<int16_t>(key);
    if (Shifted == 2) {                                          // 4
      DoShifted(before, MarkLine());
      Shifted = 3;
    }
    if (proposal && KeyWasTyped) DropProposal();
    proposal = false;
    Outcome how = HandleKey(key);                                // 5
    if (how != go_on) return EndRun(how);
    DoShifted(Field.x, MarkLine());                              // 6
  }
}

// ---- words ---------------------------------------------------------------------------

boolean StartOfWord(const char* s, int i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == 0 || IsBlank(c)) return no;
  unsigned char before = i > 0 ? static_cast<unsigned char>(s[i - 1]) : ' ';
  if (IsAlnum(c)) return IsAlnum(before) ? no : yes;
  // A sign starts a word after a blank, a letter or a digit.
  return (IsBlank(before) || IsAlnum(before)) ? yes : no;
}

int NextWord(const char* s, int i) {
  if (s[i] == 0 || IsMarker(s[i])) return i;
  int j = i + 1;
  while (s[j] != 0 && !IsMarker(s[j]) && !StartOfWord(s, j)) j++;
  return j;
}
