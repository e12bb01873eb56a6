// Test support for the document editor's line model, marking and clipboard:
// building a line list from readable texts and reading it back.
//
// In these texts '~' stands for the soft-break marker 0xFF and '^' for the
// word-cut marker 0x1F, so a document reads as {"one two~", "three"}.  Form lines are written with their real
// separator byte 0x0F.
#ifndef ZUB_SHELL_TESTING_EDITOR_H
#define ZUB_SHELL_TESTING_EDITOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "shell/editor/editor_lines.h"
#include "shell/testing/testing_menu.h"
#include "store/format.h"

using Bytes = std::vector<uint8_t>;

// '~' <-> 0xFF, '^' <-> 0x1F.
std::string ToMarkers(const std::string& readable);
std::string FromMarkers(const std::string& stored);

// Opens an editor-like window of the given width and height (inner area at
// column 2, row 2) and sets the document width; the list becomes `lines`
// with `current` on line `current_index` at window row `cursor_y`.
void OpenTestDocument(int width, int height, const std::vector<std::string>& lines,
                      int current_index = 0, int cursor_y = 0);
// Frees the list (and the clipboard) and closes the window.
void CloseTestDocument();

// The list's texts in the readable notation.
std::vector<std::string> DocumentLines();
// The clipboard's texts in the readable notation.
std::vector<std::string> ClipboardTexts();
// Index of `current` in the list, -1 when it is not in it.
int CurrentIndex();
// The line at index i of the list (null past the end).
editor_node* LineAt(int i);
// Whether next/last links, root and current are consistent; a message for
// the failure when they are not.
std::string ListProblems();

// A field line (FieldString yes) with this text appended to the list.
editor_node* AppendFieldLine(const std::string& text);

// ---- stored texts (an open data file) --------------------------------------
// A stored text of this type with this header width and these lines (in
// the readable notation), each followed by 0x0A, then the closing 0.
handle MakeText(ItemType type, int width, const std::vector<std::string>& lines);
// The object's stream up to and with its closing 0.
Bytes StoredText(handle h);
// Its data size as stored.
unsigned StoredSize(handle h);
// The stored form of a text: header of this width, the body, the 0.
Bytes DocBytes(int width, const std::string& body);

// Editing runs on a scratch data file, fed by chunks of key bytes a few
// virtual ticks apart (so that a lone Esc settles).
class EditorRunTest : public ShellFileTest {
 protected:
  // A whole run of Edit.
  void Run(handle h, ItemType type, const std::vector<std::string>& chunks);
  // The run's first phase only, to look at the open window.
  void Open(handle h, ItemType type);
  // The editing loop on these keys, then the end of the run.
  void Finish(const std::vector<std::string>& chunks, handle h);
};

#endif  // ZUB_SHELL_TESTING_EDITOR_H
