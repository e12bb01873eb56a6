// EDITOR, document side: one editing run of a stored text item (document,
// address card or batch file) in a window, and the stored form of texts.
//
// Owns the run's state: the item's type and stored header, the address
// form template being read, the options of form values, and the window.
// Promises:
//  1. Edit opens the item, runs the editing loop until Esc (or the tools
//     end it) and stores the text back when it was changed; a new item is
//     always stored (it counts as changed).  Afterwards LastHandle is the
//     item's handle.
//  2. The stored form is byte for byte: 0x08, 0x02, the width; for an
//     address card the six form values each followed by 0x0A; each text
//     line followed by 0x0A (a word-wrapped line ends with 0xFF before it);
//     a closing 0x00.  The object's size is exactly that many bytes.
//  3. A text whose stored form would exceed kMaxStoredText bytes is stored
//     up to the line that crosses the limit; that line and all after it go
//     to the clipboard, with the message, as whole lines: nothing is lost
//     silently.
//  4. Form lines are never deleted, joined, split into or reflowed; their
//     labels never change.
// Consistency reports of this module ("EDITOR", line): 971 MoveTo without
// the lines above the cursor, 1699 a word-up report on the first line,
// 1704 no current line after a key.
#ifndef ZUB_SHELL_EDITOR_H
#define ZUB_SHELL_EDITOR_H

#include <cstdint>
#include <string>

#include "shell/screen/editor_field.h"
#include "shell/editor/editor_lines.h"
#include "store/format.h"
#include "store/large.h"

// Code the editor tools leave in `ch` when Revert is confirmed.
inline constexpr int ch_revert = 255;
// The largest stored form of a text: 65535 - 4080.
inline constexpr unsigned kMaxStoredText = 61455;
// Widths: a new item's, the narrowest and widest document.
inline constexpr int kNewDocumentWidth = 40;
inline constexpr int kMinOpenWidth = 20;
inline constexpr int kMaxDocumentWidth = 76;

extern ItemType DocumentType;        // type of the item being edited
extern DocHeader DocumentHeader;     // the item's stored header
extern const char* Form;             // next template character while the
                                     // form is read; null otherwise
extern const char* AddressForm;      // the address form template
extern EditStringOptions EditFieldOpt;  // options of one form value

// One editing run of item h (a new item of `type` when h is the null
// handle); then, after F2's first tool, the main tools.
void Edit(handle h, ItemType type);
// Whether an editing run is on, storing included (InsideEditor ends before
// the text is stored).
bool EditorIsRunning();
// The three phases of Edit.
void InitEditor(handle h, ItemType type);
void DoEdit();
void FinishEditor(handle h);

// Storing.
void SaveDocument(handle h);
void SaveAddress(LargeObject* L);
void ChopOffFile(editor_node* line);

// Reading one line of free text, or one line of the form, into buffer
// (at least kEditBufSize bytes); L may be null (an empty stream).
char* GetString(char* buffer, LargeObject* L);
char* GetField(char* buffer, LargeObject* L);

// Edits the value of one form line; returns the whole line's text.
char* EditField(char* line, EditStringOptions* opt);

// Cursor movement between lines.
void MoveTo(editor_node* line);
void EditorMoveUp();
void EditorMoveDown();
void GotoMousePosition();

// Gives the document a new width w (10 .. 76) and reflows it.
void ResizeWindow(int w);
// The window and the field at width w, the lines as they are (an undo).
void SetDocumentWidth(int w);

// A line as the field editor hands it back, with a marker it left inside
// put back at the end (the paragraph goes on on the next line as before).
std::string MarkerBackToEnd(const char* text);

// Recovery (shell/editor/recover.h): a stream InitEditor reads the text from
// instead of the item's (a recovered text shown from memory), and the
// handle such a text is opened under.
extern LargeObject* EditorTextSource;
inline constexpr handle kShownText = {0, 0xFFFF};

#endif  // ZUB_SHELL_EDITOR_H
