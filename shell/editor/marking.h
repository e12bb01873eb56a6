// EDITOR, marking and clipboard: the parts beyond what the field editor
// uses (shell/editor/clipboard.h declares those: the markers MarkA, MarkB, their
// Start/Update/Clear, cut, copy, paste and the clipboard's questions).
//
// Owns the ordered ends `Mark1`, `Mark2` of a marking being cut or copied,
// and the clipboard chain `Clipboard`.
// Promises:
//  1. The clipboard is a chain of editor_node records linked by `next`
//     only; its text is the nodes' texts with a line break between each two
//     nodes; a clipboard whose last node is empty ends with a line break.
//  2. It lives for the whole run, shared by every editing run and field;
//     each cut, copy and Ctrl+Y replaces it, pastes keep it, and it is the
//     first thing given up when memory runs short.
//  3. A marking exists exactly while MarkA.status is not inactive.
#ifndef ZUB_SHELL_MARKING_H
#define ZUB_SHELL_MARKING_H

#include <cstdint>

#include "shell/editor/clipboard.h"
#include "shell/editor/editor_lines.h"

extern marker_type Mark1;     // the earlier end of a marking being taken
extern marker_type Mark2;     // the later end
extern editor_node* Clipboard;  // first clipboard node, null when empty

// Window position and status of a marker's end.
void MarkerToPlace(marker_type* marker);
// A cell's position counted across the window rows: y * width + x.
int PlaceToOffset(int x, int y);
// Empties the clipboard and orders the ends into Mark1, Mark2.
void PrepareMarkers();
// Makes the clipboard one whole line: the given node (unlinked), or when
// null a new node holding a copy of text, followed by an empty node.
void CopyOneLine(editor_node* line, const char* text);
// A new clipboard node holding a copy of text, appended after `last` (when
// not null); returns it.
editor_node* AddClipboardLine(editor_node* last, const char* text);

#endif  // ZUB_SHELL_MARKING_H
