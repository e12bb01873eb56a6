// Services the field editor calls but does not own (as store/services.h is
// for the store): what a field needs of the document editor, which edits its
// lines through the field editor and supplies them: the marking and the
// clipboard (shell/editor/clipboard.cc, marking.cc), the undo
// (shell/editor/editor_undo.cc), the wait for a key that keeps the
// recovery file (shell/editor/recover.cc) and the line model
// (shell/editor/editor_lines.cc).  A prompt uses the marking and the
// clipboard too, on its one line.  Nothing from shell/editor/ is included
// by shell/screen/.
#ifndef ZUB_SHELL_SCREEN_FIELD_SERVICES_H
#define ZUB_SHELL_SCREEN_FIELD_SERVICES_H

#include <cstdint>

#include "shell/screen/editor_field.h"
#include "store/format.h"

struct editor_node;  // a document line (shell/editor/editor_lines.h)

// ---- the line model ---------------------------------------------------------
extern editor_node* current;  // the document line the cursor is on
// The length of the first word of text; kLongWord (editor_lines.h) for one
// too long to move.
int GetWordLength(const char* text);

// ---- the marking and the clipboard ------------------------------------------
enum MarkerStatus : uint16_t {
  inactive = 0,
  above_top = 1,
  in_screen = 2,
  below_bottom = 3,
};

// One end of a marking.
struct marker_type {
  int16_t x;            // window column of the end (computed)
  int16_t y;            // window row of the end (computed)
  editor_node* line;    // line of the end; null in a one-line field
  int16_t column;       // index of the end in the line's text
  MarkerStatus status;  // inactive when no marking exists
};

extern marker_type MarkA;  // where the marking began
extern marker_type MarkB;  // the moving end

void DoShifted(int column, editor_node* line);
void StartMarked(editor_node* line, int column);
void UpdateMarked(editor_node* line, int column);
void ClearMarked();
void CutMarked(boolean UseBuf);
void CopyMarked(boolean UseBuf);
void PasteText(editor_node* line, int column);
// Lines in the clipboard (0 when empty); a paste into a field takes only a
// clipboard of exactly one line.
int ClipboardLines();

// ---- the undo -----------------------------------------------------------------
// What kind of edit comes: typing one character at field index x of the
// current line, deleting one character there (Backspace, Del), or anything
// else.  Characters typed one after the other are one step, and so are
// characters deleted by keys one after the other on a line.
enum EditChange {
  change_typing = 0,
  change_deleting = 1,
  change_other = 2,
};

// Before an edit of the text.  Nothing outside a run, nor while an undo
// restores a text.
void EditBeforeChange(EditChange kind, int x);

// The field editor's work buffer holds the current line from now on
// (true), or no more (false); what it hands back is no edit of its own.
void EditFieldHoldsLine(bool holds);

// ---- the key wait -------------------------------------------------------------
// The field editor's wait for a key while it edits with these options.
int RecoverGetKey(const EditStringOptions* field);

#endif  // ZUB_SHELL_SCREEN_FIELD_SERVICES_H
