// EDITOR, its own tools: the tool menu of F2 in the editor (the main tools,
// change width, search, replace, cut, copy, paste, revert), searching and
// replacing inside the document being edited, and the import of an
// ordinary text file as a new document or address card.
//
// Uses the search term, the replacement and the matcher of the tree search
// (shell/tools/tools.h, shell/tools/search.h) and the marking of shell/editor/clipboard.h.
// Promises:
//  1. A search shows the next occurrence after the cursor, going round the
//     document; with one occurrence it finds the same one again.
//  2. Replacing keeps the word wrap (a changed line is wrapped or pulls
//     words up, as typing does) and never goes over text it has put in:
//     it ends after one round of the document, each occurrence asked or
//     replaced once.  A form value that would outgrow the document width
//     is left as it is (with the bell).
//  3. Revert ends the run without storing anything: the stored text stays
//     byte for byte.
//  4. An import reads UTF-8 or ASCII text; it refuses a file that is not
//     text, says how many characters had no form in this character set
//     (they become "?"), and cuts a text too long for one item at the limit
//     with a message.  Nothing is left out silently.
#ifndef ZUB_SHELL_EDITOR_TOOLS_H
#define ZUB_SHELL_EDITOR_TOOLS_H

#include <string>
#include <vector>

#include "store/format.h"

// The tool menu of F2 in the editor; leaves ch = key_f2 for the main tools
// and ch_revert for a confirmed Revert (both end the editing loop).
void EditorTools();
// The next occurrence of search_term after the cursor, highlighted.
void EditorSearch();
// Whether to replace the highlighted occurrence (asks unless Replace All).
boolean AskIfWantToReplace();
// Replaces search_term by replace_term through the document.
void EditorReplace();
// F3 / Ctrl+L (again yes) and F4 (again no) inside the editor.
void EditorFindKey(boolean again);

// How a text file becomes an item, and what came of it.
struct TextImport {
  ItemType type = document;  // document, address or batch_file
  int width = 76;            // the width in the new item's header
  // A text too long for one item: yes, its rest goes to the clipboard (with
  // the message of a document too big to store); no, it is left out.
  boolean RestToClipboard = no;
  // A tab stays a tab (the file is a text this system exported, its lines
  // as stored); no: it becomes blanks up to the next multiple of 8.
  boolean KeepTabs = no;
  // Set by the import:
  long no_form = 0;  // characters the code page has no form for ("?" now)
  bool cut = false;  // the text was too long for one item: its rest is left out
};

// Makes a new item from the open text file fd, named `name` in messages;
// its handle, or the null handle when the file is refused.  The file is
// read from where it stands to its end.
handle EditorImportTextFile(int fd, const char* name, TextImport* how);
// The same for a text held in memory (UTF-8), as an interchange format
// gives it: a zero byte in it counts as a blank.
handle EditorImportText(const std::string& utf8, TextImport* how);

#endif  // ZUB_SHELL_EDITOR_TOOLS_H
