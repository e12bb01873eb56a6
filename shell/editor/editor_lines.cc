// EDITOR, line model and word wrap: see editor_lines.h for what it owns and
// promises.
#include "shell/editor/editor_lines.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor_undo.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_screen.h"
#include "shell/editor/marking.h"
#include "store/disk.h"
#include "store/services.h"

editor_node* root = nullptr;
editor_node* current = nullptr;
boolean Modified = no;
EditStringOptions EditDocLine = {};
editor_node* HeldLine = nullptr;

namespace {

constexpr char kMarker = static_cast<char>(kSoftBreak);
constexpr char kCut = static_cast<char>(kWordCut);

// Either marker that continues a paragraph on the next line.
bool IsBreakMarker(char c) { return c == kMarker || c == kCut; }

// The document width W.
int DocWidth() { return EditDocLine.max_width; }

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

unsigned NodeBytes(int length) {
  return static_cast<unsigned>(offsetof(editor_node, s) + length + 1);
}

// Every pointer the editor keeps to a line, moved from `from` to `to`.
void RedirectLine(editor_node* from, editor_node* to) {
  if (root == from) root = to;
  if (current == from) current = to;
  if (MarkA.line == from) MarkA.line = to;
  if (MarkB.line == from) MarkB.line = to;
  if (HeldLine == from) HeldLine = to;
}

// Links an unlinked node after `after` (at the front when after is null).
void LinkAfter(editor_node* after, editor_node* node) {
  node->last = after;
  if (after) {
    node->next = after->next;
    after->next = node;
  } else {
    node->next = root;
    root = node;
  }
  if (node->next) node->next->last = node;
}

void Unlink(editor_node* line) {
  if (line->last) line->last->next = line->next;
  if (line->next) line->next->last = line->last;
  line->next = nullptr;
  line->last = nullptr;
}

// Length of the first word: characters before the first blank or the end
// (a marker is a word character), not capped.
int FirstWordLength(const char* text) {
  int n = 0;
  while (text[n] != '\0' && text[n] != ' ') n++;
  return n;
}

int NextRow(int y1) { return y1 == kOffScreenRow ? kOffScreenRow : y1 + 1; }

// Joins `one` with the next line.  The marker at the end of one becomes a
// blank, or is dropped when `drop_marker` (the user deleted the blank).
editor_node* JoinLines(editor_node* one, int y, bool drop_marker) {
  EditBeforeChange(change_other, Cursor.x);
  editor_node* two = one->next;
  if (!two || one->FieldString || two->FieldString) return one;
  // 2. the joined text
  std::string text = one->s;
  if (!text.empty() && text.back() == kCut) {
    text.pop_back();  // a word cut stands for nothing
  } else if (!text.empty() && text.back() == kMarker) {
    if (drop_marker) {
      text.pop_back();
    } else {
      text.back() = ' ';
    }
  }
  text += two->s;
  // 3. one node in the place of both
  editor_node* joined = NewEditorNode(text.c_str(), no);
  joined->last = one->last;
  joined->next = two->next;
  if (joined->last) joined->last->next = joined;
  if (joined->next) joined->next->last = joined;
  RedirectLine(one, joined);
  RedirectLine(two, joined);
  std::free(one);
  std::free(two);
  Modified = yes;
  // 4. wrap it again if too long, then redraw
  AdjustLine(joined, y);
  Reprint(nullptr);
  return joined;
}

}  // namespace

// ---- nodes ---------------------------------------------------------------

editor_node* NewEditorNode(const char* text, boolean field_string) {
  int length = TextLength(text);
  auto* node = static_cast<editor_node*>(newmalloc(NodeBytes(length)));
  node->next = nullptr;
  node->last = nullptr;
  node->FieldString = field_string;
  std::memcpy(node->s, text, static_cast<size_t>(length) + 1);
  return node;
}

editor_node* NewLineAfter(editor_node* after, const char* text) {
  EditBeforeChange(change_other, Cursor.x);
  editor_node* node = NewEditorNode(text, no);
  LinkAfter(after, node);
  Modified = yes;
  return node;
}

void FreeAllLines() {
  editor_node* line = root;
  while (line) {
    editor_node* next = line->next;
    RedirectLine(line, nullptr);
    std::free(line);
    line = next;
  }
  root = nullptr;
  current = nullptr;
}

bool EndsWithSoftBreak(const char* text) {
  int length = TextLength(text);
  return length > 0 && IsBreakMarker(text[length - 1]);
}

bool EndsWithSoftBreak(const editor_node* line) { return EndsWithSoftBreak(line->s); }

bool EndsWithWordCut(const char* text) {
  int length = TextLength(text);
  return length > 0 && text[length - 1] == kCut;
}

bool EndsWithWordCut(const editor_node* line) { return EndsWithWordCut(line->s); }

// ---- operations ------------------------------------------------------------

editor_node* CreateLine(const char* text) {
  EditBeforeChange(change_other, Cursor.x);
  editor_node* node = NewEditorNode(text, no);
  if (!root) {
    root = node;
    current = node;
  } else {
    LinkAfter(current, node);
  }
  Modified = yes;
  return node;
}

editor_node* AssignString(editor_node* line, const char* text) {
  // The field editor's text taken over is no edit: its own edits were seen.
  if (!EditIsHandedBack(line) && std::strcmp(line->s, text) != 0) EditBeforeChange(change_other, Cursor.x);
  int old_length = TextLength(line->s);
  int new_length = TextLength(text);
  if (new_length == old_length) {
    if (std::memcmp(line->s, text, static_cast<size_t>(new_length)) != 0) Modified = yes;
    std::memmove(line->s, text, static_cast<size_t>(new_length) + 1);
    return line;
  }
  // The text may lie inside the node itself: keep a copy across the resize.
  std::string copy(text, static_cast<size_t>(new_length));
  Modified = yes;
  editor_node* old_node = line;
  auto* node = static_cast<editor_node*>(newrealloc(line, NodeBytes(new_length)));
  if (node != old_node) {
    if (node->last) node->last->next = node;
    if (node->next) node->next->last = node;
    RedirectLine(old_node, node);
  }
  std::memcpy(node->s, copy.c_str(), static_cast<size_t>(new_length) + 1);
  return node;
}

void InsertLine(int position) {
  EditBeforeChange(change_other, Cursor.x);
  int length = TextLength(current->s);
  if (position < 0) position = 0;
  if (position > length) position = length;
  NewLineAfter(current, current->s + position);
  current->s[position] = '\0';
  Modified = yes;
  if (Cursor.y + 1 < wind->height) ScrollWindow(scroll_down_ins, Cursor.y + 1);
  PrintLine(Cursor.y, Cursor.y);
  PrintLine(Cursor.y + 1, Cursor.y);
}

void DeleteLine(editor_node* line, boolean CopyToClipboard) {
  EditBeforeChange(change_other, Cursor.x);
  // 1. the last line while it is current is emptied, not removed
  if (!line->next && line == current) {
    if (CopyToClipboard) CopyOneLine(nullptr, line->s);
    AssignString(line, "");
    Modified = yes;
    PrintLine(Cursor.y, Cursor.y);
    return;
  }
  // 2. unlink; the successor (or the predecessor) takes its place
  editor_node* heir = line->next ? line->next : line->last;
  Unlink(line);
  RedirectLine(line, heir);
  Modified = yes;
  // 3. into the clipboard or freed
  if (CopyToClipboard) {
    CopyOneLine(line, nullptr);
  } else {
    std::free(line);
  }
  Reprint(nullptr);
}

editor_node* ConcatenateLines(editor_node* one, int y) {
  bool user_deleted_blank = (ch == key_del || ch == key_backspace);
  return JoinLines(one, y, user_deleted_blank);
}

// Word wrap of a line that became too long.  Rather than recursing down
// the paragraph it runs as a loop over the lines, each
// step placing the overflow of one line on the next and letting the cursor
// follow its text.
void AdjustLine(editor_node* l, int y1) {
  EditBeforeChange(change_other, Cursor.x);
  int width = DocWidth();
  bool redraw_window = false;
  bool first = true;
  for (;;) {
    // 1. short enough: nothing to break
    int length = TextLength(l->s);
    if (length <= width || (length == width + 1 && IsBreakMarker(l->s[length - 1]))) {
      if (!first) PrintDoc(y1, l->s);
      break;
    }
    first = false;
    Modified = yes;
    // 2.-3. the rightmost blank in the search window, else a hard cut at W
    int search = width - 8 > width / 2 ? width - 8 : width / 2;
    int blank = -1;
    for (int i = width; i >= width - search && i >= 0; i--) {
      if (l->s[i] == ' ') {
        blank = i;
        break;
      }
    }
    std::string overflow;
    if (blank >= 0) {
      overflow = l->s + blank + 1;
      l->s[blank] = kMarker;
      l->s[blank + 1] = '\0';
    } else {
      // A word longer than the search window: cut at W with the word-cut
      // marker, which stands for no blank, so the word stays whole.
      overflow = l->s + width;
      l->s[width] = kCut;
      l->s[width + 1] = '\0';
    }
    // 4. where the cursor goes if it stood right of the break.  Subtracting
    //    the new length, marker included, is right for a break at a blank
    //    (the marker takes the blank's place) but one too many after a hard
    //    cut, whose marker is an added character.
    int kept = blank >= 0 ? blank + 1 : width;
    int follow = (l == current && y1 == Cursor.y) ? Cursor.x - kept : -1;
    // 5. the shortened line
    PrintDoc(y1, l->s);
    // 6. the overflow: in front of the paragraph's next line, or a line of
    //    its own (broken further on the next turn when still too long)
    editor_node* next = l->next;
    if (TextLength(overflow.c_str()) <= width && !overflow.empty() &&
        IsBreakMarker(overflow.back()) && next && !next->FieldString) {
      if (overflow.back() == kCut) {
        overflow.pop_back();  // the cut word goes on in the next line
      } else {
        overflow.back() = ' ';
      }
      overflow += next->s;
      next = AssignString(next, overflow.c_str());
    } else {
      next = NewLineAfter(l, overflow.c_str());
      redraw_window = true;
    }
    // 7. the cursor follows its text onto the next line
    if (follow >= 0) {
      Cursor.x = static_cast<int16_t>(follow);
      current = next;
      assertion(current != nullptr, "EDITOR", 1155);
      Cursor.y++;
    }
    l = next;
    y1 = NextRow(y1);
  }
  if (redraw_window) Reprint(nullptr);
}

// Pulls words from the next line up into a soft-broken line, as far down
// the paragraph as lines have room.  It runs as a loop, not a
// recursion: the same line again after a whole line was taken
// in, the next line after part of one was.
void AdjustLineIn(editor_node* l, int y1) {
  EditBeforeChange(change_other, Cursor.x);
  int width = DocWidth();
  for (;;) {
    // 1. only a soft-broken (or word-cut) line pulls
    int length = TextLength(l->s);
    if (length == 0 || !IsBreakMarker(l->s[length - 1]) || l->FieldString) return;
    bool cut = l->s[length - 1] == kCut;
    // 2. the paragraph ends at the document's last line
    editor_node* next = l->next;
    if (!next) {
      l->s[length - 1] = '\0';
      Modified = yes;
      PrintDoc(y1, l->s);
      return;
    }
    if (next->FieldString) return;
    // 3. room for the next line's first word?  A soft break is counted as
    //    the blank between the words; a word cut takes no room, and the
    //    word it cut can be pulled up a piece at a time.
    int room = cut ? width - length + 1 : width - length;
    int first_word = FirstWordLength(next->s);
    if (room < first_word && !(cut && room > 0)) return;
    // 4. the whole next line fits: join
    int joined_length = (cut ? length - 1 : length) + TextLength(next->s);
    if (joined_length < width) {
      if (next == current) {
        Cursor.x = static_cast<int16_t>(Cursor.x + (cut ? length - 1 : length));
        if (y1 != kOffScreenRow && Cursor.y > 0) Cursor.y--;
      }
      l = JoinLines(l, y1, false);
      assertion(current != nullptr, "EDITOR", 1186);
      continue;
    }
    // 5. part of it: the last blank or marker within reach, or its end; a
    //    cut word too long for the room moves up as far as the room goes
    int k = -1;
    for (int i = 0; i <= room; i++) {
      if (next->s[i] == '\0') {
        k = i;
        break;
      }
      if (next->s[i] == ' ' || IsBreakMarker(next->s[i])) k = i;
    }
    bool piece_of_word = room < first_word;
    if (piece_of_word) k = room;
    assertion(k >= 0, "EDITOR", 1204);
    if (k < 0) return;
    std::string moved(next->s, static_cast<size_t>(k));
    bool next_ends_paragraph = !EndsWithSoftBreak(next);
    // l's text before the moved words: its soft break back to a blank, its
    // word cut gone
    std::string head(l->s, static_cast<size_t>(length - 1));
    if (!cut) head += ' ';
    if (piece_of_word) {
      moved += kCut;  // the word goes on below: the cut moves along it
    } else if (next->s[k] == ' ') {
      // the marker moves up with the words: the paragraph goes on below
      moved += kMarker;
      k++;
    } else if (IsBreakMarker(next->s[k])) {
      // the next line's own final marker moves up with its last word
      moved += next->s[k];
      k++;
    }
    int head_length = static_cast<int>(head.size());
    l = AssignString(l, (head + moved).c_str());
    next = AssignString(l->next, l->next->s + k);
    if (next == current && y1 != kOffScreenRow && NextRow(y1) == Cursor.y) {
      // The cursor moves up with its word.  Left at the start of what
      // remains below, it stays there: the place just after l's final
      // marker would end the paragraph at l as soon as something is typed.
      int x = Cursor.x - k;
      if (x < 0 || (x == 0 && next->s[0] == '\0')) {
        Cursor.x = static_cast<int16_t>(head_length + Cursor.x);
        current = l;
        Cursor.y--;
      } else {
        Cursor.x = static_cast<int16_t>(x);
      }
    }
    if (next->s[0] == '\0' && !(next_ends_paragraph && EndsWithSoftBreak(l))) {
      // emptied: removed, and this line goes on pulling from the one after
      DeleteLine(next, no);
      continue;
    }
    // (An emptied line that ended its paragraph stays, empty, when l now
    // ends with the marker made of its last blank: it holds the paragraph's
    // end, which would otherwise run on into the next paragraph.)
    PrintDoc(y1, l->s);
    PrintDoc(NextRow(y1), next->s);
    l = next;
    y1 = NextRow(y1);
  }
}

bool RubOutBeforeWordCut() {
  std::string text = current->s;
  if (!EndsWithWordCut(current) || Cursor.x <= 0 || Cursor.x >= static_cast<int>(text.size()))
    return false;
  text.erase(static_cast<size_t>(Cursor.x) - 1, 1);
  current = AssignString(current, text.c_str());
  Cursor.x--;
  AdjustLineIn(current, Cursor.y);
  Reprint(nullptr);
  return true;
}

bool DeleteAfterWordCut() {
  editor_node* next = current->next;
  if (!EndsWithWordCut(current) || !next || next->FieldString || next->s[0] == '\0') return false;
  next = AssignString(next, next->s + 1);
  if (next->s[0] == '\0') {
    JoinLines(current, Cursor.y, true);
    return true;
  }
  AdjustLineIn(next, Cursor.y + 1);  // the piece has room for words from below
  Reprint(nullptr);
  return true;
}

int GetWordLength(const char* text) {
  int n = FirstWordLength(text);
  return n >= kLongWordLength ? kLongWord : n;
}

int GetSpaceBelow(const editor_node* line) {
  if (line->FieldString || !line->next || !EndsWithSoftBreak(line)) return kLongWord;
  // After a word cut one free column already takes a piece of the word.
  if (EndsWithWordCut(line)) return 1;
  return GetWordLength(line->next->s) + 1;
}

int GetSpaceAbove(const editor_node* line) {
  const editor_node* above = line->last;
  if (!above || above->FieldString || !EndsWithSoftBreak(above)) return 0;
  // A word cut takes no column of its own.
  int room = DocWidth() - TextLength(above->s);
  return EndsWithWordCut(above) ? room + 1 : room;
}

int FieldNameLength(const editor_node* line) {
  if (!line->FieldString) return 0;
  const char* separator = std::strchr(line->s, kFieldSeparator);
  if (!separator) return TextLength(line->s) + 1;
  return static_cast<int>(separator - line->s) + 1;
}

// ---- drawing ---------------------------------------------------------------

namespace {
bool RowInWindow(int row) { return row >= 0 && row < wind->height; }
}  // namespace

void PrintDoc(int row, const char* text) {
  if (!RowInWindow(row)) return;
  if (!EndsWithWordCut(text)) {
    print_and_clear(0, row, text, Header.editor);
    return;
  }
  // The word cut stands for nothing and shows as nothing.
  std::string shown(text, std::strlen(text) - 1);
  print_and_clear(0, row, shown.c_str(), Header.editor);
}

void PrintFieldString(int column, int row, const char* text) {
  if (!RowInWindow(row)) return;
  int attr = Header.fieldname;
  int x = column;
  for (const char* p = text; *p != '\0' && x < wind->width; p++, x++) {
    char c = *p;
    if (c == kFieldSeparator) {
      attr = Header.editor;
      c = ' ';
    } else if (c == kFieldNameSwitch) {
      attr = Header.fieldname;
      c = ' ';
    }
    print_ch(x, row, static_cast<uint8_t>(c), attr);
  }
  if (x < wind->width) print_and_clear(x, row, "", Header.editor);
}

namespace {
void DrawLine(int row, const editor_node* line) {
  if (line->FieldString) {
    PrintFieldString(0, row, line->s);
  } else {
    PrintDoc(row, line->s);
  }
}
}  // namespace

void PrintLine(int n, int y) {
  editor_node* line = current;
  int steps = n - y;
  while (line && steps > 0) {
    line = line->next;
    steps--;
  }
  while (line && steps < 0) {
    line = line->last;
    steps++;
  }
  if (line) DrawLine(n, line);
}

editor_node* TopLine() {
  editor_node* top = current;
  int above = 0;
  while (top && above < Cursor.y && top->last) {
    top = top->last;
    above++;
  }
  if (Cursor.y > above) Cursor.y = static_cast<int16_t>(above);
  return top;
}

void Reprint(editor_node* top) {
  if (!top) top = TopLine();
  editor_node* line = top;
  for (int row = 0; row < wind->height; row++) {
    if (line) {
      DrawLine(row, line);
      line = line->next;
    } else {
      print_and_clear(0, row, "", Header.editor);
    }
  }
}
