// EDITOR, field side: the single-line field editor of every prompt, every
// document line and every address-form value.  It sits with the prompts in
// the screen layer; what it needs of the document editor (the marking and
// the clipboard, the undo, the key wait that keeps the recovery file) goes
// through shell/screen/field_services.h.
//
// Owns the work buffer `buf`, the cursor record `Cursor`, the options
// pointer `EditStrOpt`, the last key `ch` and the reflow hints `WordAbove`,
// `WordBelow` (shared with the document editor, the line model and the
// marking code).
// Promises: EditString edits one line in place on the screen and returns a
// pointer into `buf` with the edited text, never longer than 159 bytes; for
// a prompt or form field the text never exceeds the record's max_width; on
// return `Cursor.x` is the cursor index and the record's `response` the low
// byte of the key that ended the editing.
#ifndef ZUB_SHELL_EDITOR_FIELD_H
#define ZUB_SHELL_EDITOR_FIELD_H

#include <cstdint>

#include "store/format.h"
#include "store/large.h"

// Who is editing: a document line, a prompt field, or an address-form value.
enum LineStatus : uint16_t {
  ln_editor = 0,
  ln_alone = 1,
  ln_field = 2,
};

// The caller's options record, read and partly written back.
struct EditStringOptions {
  uint8_t attr;         // colour attribute of the field
  int16_t field_x;      // window column of text index 0
  int16_t field_y;      // window row of the field
  int16_t start_x;      // initial cursor index (negative counts as 0)
  int16_t field_width;  // columns the field may use; 0 = to the window edge
                        // (then window width - field_x is stored back)
  int16_t max_width;    // limit of the cursor index and the text length
  int16_t init_width;   // width of a prompt's highlighted area, 0 = none
  boolean ReportTabs;   // Tab ends the editing
  boolean InsertMode;   // insert (yes) or overwrite; Ins toggles it
  LineStatus status;    // which kind of caller
  uint8_t response;     // on return: low byte of the code that ended it
  boolean Proposal;     // a prompt's initial text is a proposal: the first
                        // character typed replaces it; a first key that
                        // moves or edits (arrows, End, Del...) keeps it
};

// A cursor position: column index and window row.
struct cursor_pos {
  int16_t x;  // index in the line's text
  int16_t y;  // window row
};

inline constexpr int kEditBufSize = 160;

// Synthetic codes the field editor returns to the document editor.
inline constexpr int ch_line_full = 65;  // line longer than max_width: wrap
inline constexpr int ch_word_up = 66;    // first word fits on the line above
inline constexpr int ch_words_in = 73;   // room for the next line's first word

// A document line may end with the soft-break marker kSoftBreak (the blank
// at which word wrap broke it) or the word-cut marker kWordCut (word wrap
// cut a word longer than the width there: no blank); both are the stored
// text's own bytes, from store/large.h.  Like the soft break the word cut
// continues the paragraph; unlike it, it never turns into a blank.

extern char buf[kEditBufSize];        // work buffer of the field editor and
                                      // the wrap routines
extern cursor_pos Cursor;             // x: cursor index on return; y: row
extern EditStringOptions* EditStrOpt; // the field being edited
extern int16_t ch;                    // last key (low byte) or synthetic code
extern int16_t WordAbove;             // room at the end of the line above
extern int16_t WordBelow;             // room the next line's first word needs

char* EditString(const char* initial, EditStringOptions* opt);
// Whether a word begins at index i of s (s[i-1] is looked at when i > 0).
boolean StartOfWord(const char* s, int i);
// The next index after i at which a word begins, or the index of the
// terminating zero or of a soft-break marker, whichever comes first; i
// itself when s[i] is the zero or a marker.
int NextWord(const char* s, int i);

#endif  // ZUB_SHELL_EDITOR_FIELD_H
