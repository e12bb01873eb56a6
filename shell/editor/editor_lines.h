// EDITOR, line model: the text being edited as a doubly linked list of
// lines, the operations that create, change, split, join and delete lines,
// word wrap, and the drawing of lines into the editor window.
//
// Owns the list (`root`, `current`) and `Modified`, and the options record
// of document lines `EditDocLine`, whose max_width is the document width W.
// Promises:
//  1. Every node is allocated with exactly the room its text needs when it
//     is made or given a new length (AssignString), and every pointer the
//     editor keeps to a line (root, current, the two marking ends, the
//     neighbours' links) follows a node that is reallocated, joined or
//     deleted.
//  2. After word wrap (AdjustLine) an ordinary line holds at most W
//     characters, or W characters and a final marker; a line that ends with
//     a marker continues its paragraph on the next line.  The soft-break
//     marker stands for the blank the line was broken at; the word-cut
//     marker ends a line cut inside a word longer than the width, and
//     stands for nothing.
//  3. The paragraphs' text is kept: a wrap turns the blank it breaks at into
//     the soft break, pulling words up (AdjustLineIn) turns it back into a
//     blank, and only a join made by Del or Backspace drops one.  A word
//     cut never becomes a blank: joined or pulled up, the word is whole
//     again; wrapping never puts a blank into a word nor takes one out.
//  4. While the list exists `current` is never null (the editing run keeps
//     at least one line; DeleteLine empties the last line instead of
//     removing it).
// The window row argument of the wrap operations is the row the line is
// shown on; kOffScreenRow (100) marks a line that is not on the screen.
#ifndef ZUB_SHELL_EDITOR_LINES_H
#define ZUB_SHELL_EDITOR_LINES_H

#include <cstdint>

#include "shell/screen/editor_field.h"
#include "shell/screen/field_services.h"
#include "store/format.h"

// One line of text in memory (documents and the clipboard).
struct editor_node {
  editor_node* next;    // following line, null after the last
  editor_node* last;    // preceding line, null before the first
  boolean FieldString;  // an address-form line (label and value, or divider)
  char s[];             // the text, zero-terminated; the node is allocated
                        // with offsetof(editor_node, s) + length + 1 bytes
};
using editor_line = editor_node;

// Row argument of the wrap operations for a line not on the screen.
inline constexpr int kOffScreenRow = 100;
// A word of this length or longer counts as too long to move
// (GetWordLength answers kLongWord).
inline constexpr int kLongWordLength = 16;
inline constexpr int kLongWord = 1000;
// The separator between a form line's label and its value, and the byte
// that switches the drawing back to the label colour.
inline constexpr char kFieldSeparator = 0x0F;
inline constexpr char kFieldNameSwitch = 0x0E;

extern editor_node* root;          // first line; null while no list exists
// current, the line the cursor is on, is declared in
// shell/screen/field_services.h (the field editor reads it).
extern boolean Modified;           // the text differs from the stored one
extern EditStringOptions EditDocLine;  // options of document lines; its
                                       // max_width is the document width W
extern editor_node* HeldLine;      // a line a caller keeps across the
                                   // operations; moved with its node

// ---- nodes -------------------------------------------------------------
// A new unlinked node holding a copy of text (newmalloc).
editor_node* NewEditorNode(const char* text, boolean field_string);
// A new ordinary line holding text, linked after `after` (first when
// after is null).
editor_node* NewLineAfter(editor_node* after, const char* text);
// Frees every line of the list from root on; root = current = null.
void FreeAllLines();
// Whether the line's text ends with a marker that continues its paragraph
// on the next line: the soft break or the word cut.
bool EndsWithSoftBreak(const editor_node* line);
bool EndsWithSoftBreak(const char* text);
// Whether it ends with the word cut (a word longer than the width goes on
// on the next line, with no blank between).
bool EndsWithWordCut(const editor_node* line);
bool EndsWithWordCut(const char* text);

// ---- operations of the line model ---------------------------------------
editor_node* CreateLine(const char* text);
editor_node* AssignString(editor_node* line, const char* text);
void InsertLine(int position);
void DeleteLine(editor_node* line, boolean CopyToClipboard);
editor_node* ConcatenateLines(editor_node* one, int y);
void AdjustLine(editor_node* l, int y1);
void AdjustLineIn(editor_node* l, int y1);
// Backspace at the start of the line after a word cut, with `current` the
// cut line and Cursor.x on its cut: no blank lies between the lines, so
// the character before the cut goes and the line pulls the word up again.
// False (nothing done) when current does not end with a word cut.
bool RubOutBeforeWordCut();
// Del at the end of `current`, a line ending with a word cut: the first
// character of the word's next piece goes; a piece left empty is joined
// away.  False (nothing done) when current does not end with a word cut or
// no piece follows.
bool DeleteAfterWordCut();
// GetWordLength is declared in shell/screen/field_services.h.
int GetSpaceBelow(const editor_node* line);
int GetSpaceAbove(const editor_node* line);
int FieldNameLength(const editor_node* line);

// ---- drawing -------------------------------------------------------------
void PrintDoc(int row, const char* text);
void PrintFieldString(int column, int row, const char* text);
void PrintLine(int n, int y);
void Reprint(editor_node* top);
// The line shown on window row 0: Cursor.y lines above current, Cursor.y
// reduced where there are fewer lines above.
editor_node* TopLine();

#endif  // ZUB_SHELL_EDITOR_LINES_H
