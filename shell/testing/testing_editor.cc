// Test support for the line model: see testing_editor.h.
#include "shell/testing/testing_editor.h"

#include <cstring>
#include <sstream>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor.h"
#include "shell/screen/io_screen.h"
#include "shell/editor/marking.h"
#include "store/disk.h"
#include "store/large.h"

// Each sign is swapped for one byte, so the length stays the same; MakeText relies on this when it
// sizes the object from the readable lines.
std::string ToMarkers(const std::string& readable) {
  std::string s = readable;
  for (char& c : s) {
    if (c == '~') c = static_cast<char>(kSoftBreak);
    if (c == '^') c = static_cast<char>(kWordCut);
  }
  return s;
}

// The reverse is exact only for texts without a real '~' or '^', since a stored one reads the same
// as a marker.
std::string FromMarkers(const std::string& stored) {
  std::string s = stored;
  for (char& c : s) {
    if (c == static_cast<char>(kSoftBreak)) c = '~';
    if (c == static_cast<char>(kWordCut)) c = '^';
  }
  return s;
}

void OpenTestDocument(int width, int height, const std::vector<std::string>& lines,
                      int current_index, int cursor_y) {
  OpenWindow(0, 1, width, height);
  EditDocLine = EditStringOptions{};
  EditDocLine.max_width = static_cast<int16_t>(width);
  EditDocLine.field_width = static_cast<int16_t>(width);
  EditDocLine.InsertMode = yes;
  EditDocLine.status = ln_editor;
  root = nullptr;
  current = nullptr;
  for (const std::string& text : lines) {
    // Moving current to the following line after each call keeps the next CreateLine at the end of
    // the list.
    CreateLine(ToMarkers(text).c_str());
    current = current->next ? current->next : current;
  }
  // An empty `lines` still gives a document of one empty line, so root is set.
  if (!root) CreateLine("");
  // An index past the end leaves current null, as LineAt returns it.
  current = LineAt(current_index);
  Cursor.x = 0;
  Cursor.y = static_cast<int16_t>(cursor_y);
  Modified = no;
  ch = 0;
}

void CloseTestDocument() {
  // The marks go while the lines they refer to still exist; FreeAllLines would otherwise leave
  // MarkA and MarkB pointing at freed nodes.
  ClearMarked();
  MarkA.line = nullptr;
  MarkB.line = nullptr;
  FreeAllLines();
  FreeClipboard();
  CloseWindow();
}

std::vector<std::string> DocumentLines() {
  std::vector<std::string> out;
  for (editor_node* l = root; l; l = l->next) out.push_back(FromMarkers(l->s));
  return out;
}

std::vector<std::string> ClipboardTexts() {
  std::vector<std::string> out;
  for (editor_node* l = Clipboard; l; l = l->next) out.push_back(FromMarkers(l->s));
  return out;
}

int CurrentIndex() {
  int i = 0;
  for (editor_node* l = root; l; l = l->next, i++) {
    if (l == current) return i;
  }
  return -1;
}

// Zero or a negative index gives root, because the loop is then not entered.
editor_node* LineAt(int i) {
  editor_node* l = root;
  while (l && i > 0) {
    l = l->next;
    i--;
  }
  return l;
}

// Follows the next links only and checks that each successor points back; an empty result means
// the list is consistent.
std::string ListProblems() {
  std::ostringstream out;
  if (!root) return "no root";
  if (root->last) out << "root has a previous line; ";
  bool current_found = false;
  for (editor_node* l = root; l; l = l->next) {
    if (l == current) current_found = true;
    if (l->next && l->next->last != l) out << "broken back link after '" << l->s << "'; ";
  }
  if (!current_found) out << "current is not in the list; ";
  return out.str();
}

// current stays where it is unless the list was empty, when the new node becomes both root and
// current.
editor_node* AppendFieldLine(const std::string& text) {
  editor_node* node = NewEditorNode(text.c_str(), yes);
  editor_node* last = root;
  while (last && last->next) last = last->next;
  node->last = last;
  if (last) {
    last->next = node;
  } else {
    root = node;
    current = node;
  }
  return node;
}

handle MakeText(ItemType type, int width, const std::vector<std::string>& lines) {
  // Three header bytes and the closing 0, then each line with its newline: {"ab", "c"} needs 4 + 3
  // + 2 = 9.
  unsigned size = 3 + 1;
  for (const std::string& l : lines) size += static_cast<unsigned>(l.size()) + 1;
  LargeObject* L = LargeCreate(type, size);
  DocHeader DH = {2, static_cast<int8_t>(width)};
  LargePutHeader(L, &DH);
  for (const std::string& l : lines) {
    LargePuts(ToMarkers(l).c_str(), L);
    LargePutc('\n', L);
  }
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

Bytes StoredText(handle h) {
  LargeObject* L = LargeOpen(open_object(h));
  Bytes out;
  // The stored size bounds the loop, so a text without a closing 0 still ends.
  unsigned capacity = LargeSize(L);
  for (unsigned i = 0; i < capacity; i++) {
    uint8_t c = static_cast<uint8_t>(LargeGetch(L));
    out.push_back(c);
    if (c == 0) break;
  }
  LargeClose(L);
  return out;
}

unsigned StoredSize(handle h) {
  mpointer m = open_object(h);
  unsigned size = m->size;
  free_object(m);
  return size;
}

// Width 60 with body "a\n" gives 08 02 3C 61 0A 00.
Bytes DocBytes(int width, const std::string& body) {
  Bytes out;  // built byte by byte: g++ 12 misjudges an insert after a
  out.reserve(body.size() + 4);  // three-byte list as an overflow
  out.push_back(0x08);
  out.push_back(0x02);
  out.push_back(static_cast<uint8_t>(width));
  for (char c : body) out.push_back(static_cast<uint8_t>(c));
  out.push_back(0);
  return out;
}

void EditorRunTest::Run(handle h, ItemType type, const std::vector<std::string>& chunks) {
  // The keys are scheduled first because Edit runs the whole session before it returns.
  Script(chunks);
  Edit(h, type);
}

void EditorRunTest::Open(handle h, ItemType type) { InitEditor(h, type); }

// Completes a run begun with Open: InitEditor has already been called there, so only the loop and
// the ending remain.
void EditorRunTest::Finish(const std::vector<std::string>& chunks, handle h) {
  Script(chunks);
  DoEdit();
  FinishEditor(h);
}
