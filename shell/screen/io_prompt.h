// IO, dialogue side: the prompt line record, choice lists, one-line
// questions and message windows.
//
// Owns `current_ps` (the prompt shown on row 0), the standard prompts, and
// the two input-field records `EditNameOpt` and `EditSearchOpt`.
// Promises: every dialogue here is modal, closes its window and shows the
// previous prompt line again before it returns; choice lists return -1 for
// Esc and for a click outside; every message sets its help context.
#ifndef ZUB_SHELL_IO_PROMPT_H
#define ZUB_SHELL_IO_PROMPT_H

#include <cstdint>

#include "shell/screen/editor_field.h"
#include "shell/screen/search_state.h"
#include "store/format.h"
#include "store/services.h"

// One prompt line: a text whose key groups in angle brackets can be
// clicked; a click on the n-th group yields key[n].
struct prompt_struct {
  const char* mess;  // the text, up to 80 characters shown
  int16_t key[10];   // key code of each key group, in order
};

// One alternative of a choice list; an empty name ends the list.
struct enum_item {
  const char* name;  // leading newlines move it down a row; a leading "/"
                     // puts it on the row of the one before
  uint8_t key;       // an extra hot key code, 0 for none
  uint16_t help;     // help context while highlighted, 0 for none
};

// Where a choice list goes and which alternative is highlighted first.
struct GetEnumOptions {
  int16_t x;             // window column of the first alternative's text
  int16_t y;             // window row of the first alternative
  int16_t default_item;  // alternative highlighted first (taken mod n)
};

inline constexpr int kMaxEnumItems = 20;    // alternatives GetEnumerated lays out
inline constexpr int kMaxGetEnumItems = 5;  // alternatives GetEnum accepts
inline constexpr int kEnumNameSize = 40;    // buffer of one GetEnum alternative (its "/" and 0 too)

extern prompt_struct* current_ps;     // the prompt shown on row 0 now
extern prompt_struct blank_prompt;    // empty, at start-up
extern prompt_struct prompt_blank;    // empty, at shutdown
extern prompt_struct prompt_select;   // the prompt of a choice list

// The answer of the replace question, shared with the editor's replacing.
enum ReplaceEnum : int16_t {
  do_replace = 0,
  dont_replace = 1,
  replace_all = 2,
};
extern int16_t ReplaceStatus;  // a ReplaceEnum, or -1 after Esc

extern EditStringOptions EditNameOpt;    // names and small numbers
extern EditStringOptions EditSearchOpt;  // search and replace terms

int GetEnumerated(GetEnumOptions* opt, enum_item* en);
// GetEnum is declared in store/services.h: a one-row choice list.
ItemType GetItemType();
void InputSearch();
void InputReplace();
void DoObjectExpiry(handle h);
boolean SureWantToDelete(const char* s);
// Before anything that would change the data file: when the file is open
// for reading only, says so in a message window and answers yes (the
// caller changes nothing); otherwise answers no and shows nothing.
boolean RefusedAsReadOnly();
void WaitForKeypress(int x, int y);
// Error is declared in store/services.h: a one-line message window.
void Error3(const char* a, const char* b, const char* c);
// A file that could not be used: `doing` ("Couldn't open"), the file's
// full path (its end, when it is wider than the window) and the system's
// reason for err, in a message window (Error3) whose help is `help`.
void FileError(const char* doing, const char* name, int err, int help);
void Bell();

// ---- for tests ---------------------------------------------------------
extern int BellCount;  // bells sounded since start
// Called by the dialogues here (and by help browsing) just before they wait
// for a key, so a test can look at the screen of a dialogue that is still
// open; null normally.
extern void (*DialogueWaitHook)();

#endif  // ZUB_SHELL_IO_PROMPT_H
