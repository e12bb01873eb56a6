// EDITOR, clipboard: the chain of lines that cut, copy and Ctrl+Y fill and
// paste inserts, into document lines and into one-line fields.  See
// shell/editor/marking.h for what it promises.
//
// Memory: every allocation may give up the clipboard (newmalloc frees it
// before anything else when memory runs short).  So a chain is always built
// detached and made the clipboard only when complete, and a paste takes the
// chain off the clipboard while it allocates the pasted lines.
//
// Consistency reports of this file ("EDITOR", line):
//   2032  CopyOneLine given neither a line nor a text
//   2061  a paste into a one-line field from a clipboard of several lines
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/editor/clipboard.h"
#include "shell/screen/editor_field.h"
#include "shell/editor/editor_lines.h"
#include "shell/editor/editor_undo.h"
#include "shell/screen/io_prompt.h"
#include "shell/editor/marking.h"
#include "store/services.h"

editor_node* Clipboard = nullptr;

namespace {

constexpr char kMarker = static_cast<char>(kSoftBreak);
constexpr char kCut = static_cast<char>(kWordCut);

// A piece of text for one line of a field: soft breaks as the blanks they
// stand for, word cuts (which stand for nothing) left out.
std::string AsFieldText(const char* text) {
  std::string piece;
  for (const char* p = text; *p; p++) {
    if (*p == kMarker) piece += ' ';
    else if (*p != kCut) piece += *p;
  }
  return piece;
}

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

void FreeChain(editor_node* node) {
  while (node) {
    editor_node* next = node->next;
    std::free(node);
    node = next;
  }
}

// a followed by b; a final marker of a becomes a blank when something
// follows it on the same line (as when text is typed after it), a final
// word cut goes (the word goes on in b).
std::string Glue(std::string a, const std::string& b) {
  if (!b.empty() && !a.empty() && a.back() == kMarker) a.back() = ' ';
  if (!b.empty() && !a.empty() && a.back() == kCut) a.pop_back();
  return a + b;
}

// The first `column` characters of text, padded with blanks to `column`.
std::string LeftPart(const char* text, int column) {
  std::string left(text, static_cast<size_t>(std::min(column, TextLength(text))));
  if (static_cast<int>(left.size()) < column) left.append(static_cast<size_t>(column) - left.size(), ' ');
  return left;
}

// Paste into the field editor's buffer: left part, the clipboard's one
// line (as field text), the rest; never past the buffer's end.
void PasteIntoField(const editor_node* clip, int column) {
  std::string piece = AsFieldText(clip->s);
  int length = TextLength(buf);
  std::string text = LeftPart(buf, column) + piece + (buf + std::min(column, length));
  if (text.size() > static_cast<size_t>(kEditBufSize - 1)) text.resize(kEditBufSize - 1);
  std::memcpy(buf, text.c_str(), text.size() + 1);
}

// Paste a one-line clipboard into the value of a form line; the label and
// the separator stay as they are.  The divider and a clipboard of several
// lines are refused.
void PasteIntoFormLine(editor_node* line, const editor_node* clip, int column) {
  const char* separator = std::strchr(line->s, kFieldSeparator);
  if (!separator || clip->next) {
    Bell();
    return;
  }
  std::string label(line->s, static_cast<size_t>(separator - line->s) + 1);
  std::string value = separator + 1;
  std::string piece = AsFieldText(clip->s);
  int length = static_cast<int>(value.size());
  std::string pasted = LeftPart(value.c_str(), column) + piece +
                       value.substr(static_cast<size_t>(std::min(column, length)));
  if (static_cast<int>(pasted.size()) > EditDocLine.max_width) {
    pasted.resize(static_cast<size_t>(EditDocLine.max_width));
  }
  AssignString(line, (label + pasted).c_str());
  Modified = yes;
}

// Paste into an ordinary document line: steps 3 and 4 of the paste.
void PasteIntoDocument(editor_node* line, const editor_node* clip, int column) {
  // 3. the line's left part and the clipboard's first line; each further
  //    clipboard line a new line; the right part after the last of them
  int length = TextLength(line->s);
  std::string right = line->s + std::min(column, length);
  std::string left = LeftPart(line->s, column);
  if (!clip->next) {
    AssignString(line, Glue(Glue(left, clip->s), right).c_str());
  } else {
    line = AssignString(line, Glue(left, clip->s).c_str());
    editor_node* last = line;
    for (const editor_node* c = clip->next; c; c = c->next) {
      std::string text = c->next ? std::string(c->s) : Glue(c->s, right);
      last = NewLineAfter(last, text.c_str());
    }
    // Lines that came from a wider document are wrapped to this one, from
    // the last up (a wrap only changes the lines below the one wrapped).
    for (editor_node* l = last; l != line;) {
      editor_node* above = l->last;
      AdjustLine(l, kOffScreenRow);
      l = above;
    }
  }
  Modified = yes;
  // 4. reflow around the paste; the cursor stays before the pasted text
  if (current->last && !current->last->FieldString) AdjustLineIn(current->last, Cursor.y - 1);
  if (TextLength(current->s) > EditDocLine.max_width) {
    AdjustLine(current, Cursor.y);
  } else {
    AdjustLineIn(current, Cursor.y);
  }
  Reprint(nullptr);
}

}  // namespace

boolean SomethingInClipboard() { return Clipboard ? yes : no; }

int ClipboardLines() {
  int n = 0;
  for (editor_node* node = Clipboard; node; node = node->next) n++;
  return n;
}

void FreeClipboard() {
  editor_node* chain = Clipboard;
  Clipboard = nullptr;
  FreeChain(chain);
}

editor_node* AddClipboardLine(editor_node* last, const char* text) {
  editor_node* node = NewEditorNode(text, no);
  if (last) last->next = node;
  return node;
}

void CopyOneLine(editor_node* line, const char* text) {
  FreeClipboard();
  if (!line) {
    assertion(text != nullptr, "EDITOR", 2032);
    if (!text) return;
    line = NewEditorNode(text, no);
  }
  line->next = nullptr;
  line->last = nullptr;
  line->FieldString = no;
  AddClipboardLine(line, "");
  Clipboard = line;
}

void PasteText(editor_node* line, int column) {
  // 1. nothing to paste
  if (!Clipboard) {
    Bell();
    return;
  }
  EditBeforeChange(change_other, Cursor.x);
  ClearMarked();
  if (column < 0) column = 0;
  // 2. into the field being edited
  if (!line) {
    assertion(Clipboard->next == nullptr, "EDITOR", 2061);
    if (!Clipboard->next) PasteIntoField(Clipboard, column);
    return;
  }
  // The chain is off the clipboard while lines are allocated for it.
  editor_node* clip = Clipboard;
  Clipboard = nullptr;
  if (line->FieldString) {
    PasteIntoFormLine(line, clip, column);
    PrintLine(Cursor.y, Cursor.y);
  } else {
    PasteIntoDocument(line, clip, column);
  }
  FreeClipboard();  // anything cut meanwhile gives way to the pasted chain
  Clipboard = clip;
}
