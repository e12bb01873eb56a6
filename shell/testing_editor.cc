// Test support for the line model: see testing_editor.h.
#include "shell/testing_editor.h"

#include <cstring>
#include <sstream>

#include "shell/clipboard.h"
#include "shell/io_screen.h"
#include "shell/marking.h"

// Test texts write a soft break as '~', so a literal tilde cannot be put into a document this way.
std::string ToMarkers(const std::string& readable) {
  std::string s = readable;
  for (char& c : s) {
    if (c == '~') c = static_cast<char>(kSoftBreak);
  }
  return s;
}

// The way back for comparisons: a stored tilde and a soft break look the same in the result.
std::string FromMarkers(const std::string& stored) {
  std::string s = stored;
  for (char& c : s) {
    if (c == static_cast<char>(kSoftBreak)) c = '~';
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
    CreateLine(ToMarkers(text).c_str());
    // Steps on to the following line, if there is one, so that the lines keep the order given.
    // This relies on current being set once the first line exists.
    current = current->next ? current->next : current;
  }
  // A document without lines still gets an empty one, so root is not null.
  if (!root) CreateLine("");
  // current_index must name an existing line, since LineAt gives null past the end.
  current = LineAt(current_index);
  Cursor.x = 0;
  Cursor.y = static_cast<int16_t>(cursor_y);
  Modified = no;
  ch = 0;
}

// The markers are let go before the lines are freed, or they would point at freed nodes.
void CloseTestDocument() {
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

// Gives -1 when current is not in the list.
int CurrentIndex() {
  int i = 0;
  for (editor_node* l = root; l; l = l->next, i++) {
    if (l == current) return i;
  }
  return -1;
}

// Null past the end; a negative index gives root.
editor_node* LineAt(int i) {
  editor_node* l = root;
  while (l && i > 0) {
    l = l->next;
    i--;
  }
  return l;
}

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

// Only the first line of an empty list becomes current; later ones leave it where it is.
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
