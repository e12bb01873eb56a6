// EDITOR, marking: the two ends MarkA and MarkB, how they follow the Shift
// history and the mouse, where they show in the window, and cutting and
// copying the marked text into the clipboard.  See shell/editor/marking.h.
//
// Consistency reports of this file ("EDITOR", line):
//   1756  the lines above the cursor that the window shows are missing
//   1939  a cut of a field's buffer whose ends lie on different lines
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "shell/editor/clipboard.h"
#include "shell/screen/editor_field.h"
#include "shell/editor/editor_lines.h"
#include "shell/editor/editor_undo.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/editor/marking.h"
#include "shell/screen/search_state.h"
#include "store/disk.h"
#include "store/services.h"

marker_type MarkA = {0, 0, nullptr, 0, inactive};
marker_type MarkB = {0, 0, nullptr, 0, inactive};
marker_type Mark1 = {0, 0, nullptr, 0, inactive};
marker_type Mark2 = {0, 0, nullptr, 0, inactive};

namespace {

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

int Low(int code) { return code & 0xFF; }

// The last key moved the window towards the start of the text.
bool LastKeyWentUp() {
  int key = Low(ch);
  return key == Low(key_ctrl_up) || key == Low(key_up) || key == Low(key_pgup) ||
         key == Low(key_ctrl_pgup);
}

bool OnFormLine(const marker_type& m) { return m.line && m.line->FieldString; }

// Whether `a` comes before `b` in the document (or is the same line).
bool LineComesFirst(const editor_node* a, const editor_node* b) {
  for (const editor_node* l = a; l; l = l->next) {
    if (l == b) return true;
  }
  return false;
}

const char* MarkerText(const marker_type& m) { return m.line ? m.line->s : buf; }

void LimitColumn(marker_type* m) {
  int length = TextLength(MarkerText(*m));
  if (m->column > length) m->column = static_cast<int16_t>(length);
  if (m->column < 0) m->column = 0;
}

// The marked characters of one line, and the text without them.
std::string Between(const char* text, int from, int to) {
  return std::string(text + from, static_cast<size_t>(to - from));
}
std::string Without(const char* text, int from, int to) {
  return std::string(text, static_cast<size_t>(from)) + (text + to);
}

// Whether every line from first to last is an ordinary line: a marking
// across lines never takes form lines out of their card.
bool OrdinaryLines(const editor_node* first, const editor_node* last) {
  for (const editor_node* l = first; l; l = l->next) {
    if (l->FieldString) return false;
    if (l == last) return true;
  }
  return false;
}

// Steps 1-2 of cut and copy: a marking must exist; the clipboard is
// emptied, the ends ordered and the highlight removed.  False when there
// is nothing to take.
bool TakeMarking(boolean UseBuf) {
  // A marking of nothing (Shift pressed with the cut or copy key itself
  // starts one) counts as none: the clipboard keeps what it holds.
  bool empty = MarkA.line == MarkB.line && MarkA.column == MarkB.column;
  if (MarkA.status == inactive || empty) {
    ClearMarked();
    Bell();
    return false;
  }
  PrepareMarkers();
  ClearMarked();
  if (UseBuf && Mark1.line != Mark2.line) {
    assertion(0, "EDITOR", 1939);
    return false;
  }
  if (Mark1.line != Mark2.line && !OrdinaryLines(Mark1.line, Mark2.line)) {
    Bell();
    return false;
  }
  return true;
}

// Makes `line` current on the row its marking end showed on (the top row
// when it lay above the window), so the window keeps its place.
void MoveCursorToLine(editor_node* line, const marker_type& end) {
  if (current == line) return;
  current = line;
  Cursor.y = static_cast<int16_t>(end.status == in_screen ? end.y : 0);
}

// The clipboard chain of a marking across lines: the first line's tail,
// copies of the lines between, the last line's head.  Built detached.
editor_node* CopyAcrossLines() {
  editor_node* head = AddClipboardLine(nullptr, Mark1.line->s + Mark1.column);
  editor_node* tail = head;
  for (editor_node* l = Mark1.line->next; l && l != Mark2.line; l = l->next) {
    tail = AddClipboardLine(tail, l->s);
  }
  std::string last_head(Mark2.line->s, static_cast<size_t>(Mark2.column));
  AddClipboardLine(tail, last_head.c_str());
  return head;
}

// The same as a cut: the lines between leave the document and become the
// chain's middle nodes; the first line keeps its head, the last its tail,
// and the two are joined.
editor_node* CutAcrossLines() {
  editor_node* first = Mark1.line;
  editor_node* last = Mark2.line;
  editor_node* head = AddClipboardLine(nullptr, first->s + Mark1.column);
  editor_node* tail = head;
  // the middle lines, unlinked as they are
  while (first->next != last) {
    editor_node* middle = first->next;
    first->next = middle->next;
    middle->next->last = first;
    if (current == middle) current = first;
    if (MarkA.line == middle) MarkA.line = first;
    if (MarkB.line == middle) MarkB.line = first;
    middle->next = nullptr;
    middle->last = nullptr;
    tail->next = middle;
    tail = middle;
  }
  std::string last_head(last->s, static_cast<size_t>(Mark2.column));
  AddClipboardLine(tail, last_head.c_str());
  // the document keeps first's head joined with last's tail
  std::string first_head(first->s, static_cast<size_t>(Mark1.column));
  first = AssignString(first, first_head.c_str());
  AssignString(last, last->s + Mark2.column);
  MoveCursorToLine(first, Mark1);
  int saved = ch;
  ch = 0;  // a join that keeps a marker between the pieces as a blank
  ConcatenateLines(first, Cursor.y);
  ch = static_cast<int16_t>(saved);
  return head;
}

}  // namespace

// ---- following the keys --------------------------------------------------------

void DoShifted(int column, editor_node* line) {
  switch (Shifted) {
    case 2:
      StartMarked(line, column);
      break;
    case 3:
      // A mouse drag or release says "still held" even when the marking
      // its press began has been dropped since (a form line drops it at
      // once): with nothing to extend there is nothing to do.
      if (MarkA.status != inactive) UpdateMarked(line, column);
      break;
    case 1:
      ClearMarked();
      break;
    case 7:
      Shifted = 3;
      break;
    default:
      break;
  }
}

void StartMarked(editor_node* line, int column) {
  ClearMarked();
  MarkA = marker_type{0, 0, line, static_cast<int16_t>(column), in_screen};
  MarkB = MarkA;
}

void UpdateMarked(editor_node* line, int column) {
  // 1. a marking to extend.  A drag can come without one (its press fell
  //    outside the window, or the marking was dropped in between): it then
  //    starts one here, as a drag does in the editing loop, rather than
  //    stopping the program with a consistency report.
  if (MarkA.status == inactive) {
    StartMarked(line, column);
    return;
  }
  if (!EditStrOpt) return;
  // 2. the moving end, both ends placed
  MarkB = marker_type{0, 0, line, static_cast<int16_t>(column), in_screen};
  MarkerToPlace(&MarkA);
  MarkerToPlace(&MarkB);
  int a = PlaceToOffset(MarkA.x, MarkA.y);
  int b = PlaceToOffset(MarkB.x, MarkB.y);
  // 3. the frame: the field being edited, or the whole window
  int frame_start = 0;
  int frame_stop = wind->width * wind->height;
  if (!line || line->FieldString) {
    frame_start = EditStrOpt->field_y * wind->width + EditStrOpt->field_x;
    frame_stop = frame_start + EditStrOpt->field_width;
  }
  // 4. the colours
  int field = EditStrOpt->attr;
  int highlight = Header.found;
  int back = field;
  if (field == Header.editor && SearchTermFound != 1) {
    highlight = Header.text_selected;
    back = Header.editor;
  }
  // 5. recolour
  HighlightSelected(std::min(a, b), std::max(a, b), frame_start, frame_stop, highlight, back);
}

void ClearMarked() {
  if (MarkA.status == inactive) return;
  // The highlight is taken off only while the text it lies on is shown: a
  // marking left over from an editing run that has ended is just dropped.
  bool shown = EditStrOpt && (MarkA.line == nullptr || current != nullptr);
  if (shown) UpdateMarked(MarkA.line, MarkA.column);
  MarkA.status = inactive;
  MarkB.status = inactive;
  Shifted = 0;
}

// ---- where the ends show -----------------------------------------------------------

int PlaceToOffset(int x, int y) { return y * wind->width + x; }

void MarkerToPlace(marker_type* marker) {
  // 1. an end in the field being edited
  if (!marker->line) {
    marker->x = static_cast<int16_t>(marker->column + (EditStrOpt ? EditStrOpt->field_x : 0));
    marker->y = static_cast<int16_t>(EditStrOpt ? EditStrOpt->field_y : 0);
    return;
  }
  // 2. the window's rows from the top line on
  editor_node* line = current;
  for (int i = 0; line && i < Cursor.y; i++) line = line->last;
  assertion(line != nullptr, "EDITOR", 1756);
  // 3. found on a row
  for (int row = 0; line && row < wind->height; row++, line = line->next) {
    if (line == marker->line) {
      marker->y = static_cast<int16_t>(row);
      marker->x = static_cast<int16_t>(marker->column + FieldNameLength(line));
      marker->status = in_screen;
      return;
    }
  }
  // 4. outside the window: it left at the top or at the bottom
  if (marker->status == in_screen) marker->status = LastKeyWentUp() ? below_bottom : above_top;
  if (marker->status == below_bottom) {
    marker->x = wind->width;
    marker->y = static_cast<int16_t>(wind->height - 1);
  } else {
    marker->x = 0;
    marker->y = 0;
  }
}

void PrepareMarkers() {
  // 1.-2.
  if (MarkA.status == inactive) return;
  FreeClipboard();
  // 3. order the ends.  On different lines the document's own order
  //    decides; window offsets alone cannot tell two ends apart
  //    that have both left the window on the same side.
  if (MarkA.line == MarkB.line) {
    Mark1 = MarkA;
    Mark2 = MarkB;
  } else {
    MarkerToPlace(&MarkA);
    MarkerToPlace(&MarkB);
    bool a_first = MarkA.line && MarkB.line && LineComesFirst(MarkA.line, MarkB.line);
    Mark1 = a_first ? MarkA : MarkB;
    Mark2 = a_first ? MarkB : MarkA;
  }
  // 4. on one line, the smaller column first
  if (Mark1.line == Mark2.line && Mark1.column > Mark2.column) std::swap(Mark1, Mark2);
  // 5. within the texts
  LimitColumn(&Mark1);
  LimitColumn(&Mark2);
}

// ---- cut and copy -------------------------------------------------------------------

// The text a marking on one line is taken from: the field editor's buffer
// when the marking lies in the field being edited (for a form line that is
// its value, to which the columns belong, not the whole line with its
// label), else the line's text.  The columns are kept within it.
namespace {
const char* OneLineText(boolean UseBuf) {
  const char* text = UseBuf ? buf : MarkerText(Mark1);
  int length = TextLength(text);
  Mark1.column = static_cast<int16_t>(std::clamp<int>(Mark1.column, 0, length));
  Mark2.column = static_cast<int16_t>(std::clamp<int>(Mark2.column, Mark1.column, length));
  return text;
}
}  // namespace

void CutMarked(boolean UseBuf) {
  // 1.-2.
  if (!TakeMarking(UseBuf)) return;
  EditBeforeChange(change_other, Cursor.x);
  bool form = OnFormLine(Mark1) || OnFormLine(Mark2);
  if (Mark1.line == Mark2.line) {
    // 3. one line: the marked characters leave it
    const char* text = OneLineText(UseBuf);
    std::string piece = Between(text, Mark1.column, Mark2.column);
    std::string rest = Without(text, Mark1.column, Mark2.column);
    editor_node* node = AddClipboardLine(nullptr, piece.c_str());
    if (UseBuf) {
      std::memcpy(buf, rest.c_str(), rest.size() + 1);
    } else {
      MarkerToPlace(&Mark1);
      MoveCursorToLine(AssignString(Mark1.line, rest.c_str()), Mark1);
    }
    Clipboard = node;
  } else {
    // 4. several lines
    Clipboard = CutAcrossLines();
  }
  // 5.
  Cursor.x = Mark1.column;
  Modified = yes;
  // 6. reflow around the cut
  if (UseBuf) return;
  if (!form) {
    if (current->last && !current->last->FieldString) AdjustLineIn(current->last, Cursor.y - 1);
    AdjustLineIn(current, Cursor.y);
  }
  Reprint(nullptr);
}

void CopyMarked(boolean UseBuf) {
  if (!TakeMarking(UseBuf)) return;
  if (Mark1.line == Mark2.line) {
    std::string piece = Between(OneLineText(UseBuf), Mark1.column, Mark2.column);
    Clipboard = AddClipboardLine(nullptr, piece.c_str());
  } else {
    Clipboard = CopyAcrossLines();
  }
}
