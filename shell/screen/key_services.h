// Services the key wait calls but does not own (as store/services.h is for
// the store): the editor's recovery file is written while the user pauses,
// and removed once the store has committed the text; the saver waits longer
// while the editor runs.  The editor supplies them (shell/editor/recover.cc,
// InsideEditor in shell/editor/editor.cc); nothing from shell/editor/ is
// included by shell/screen/.
#ifndef ZUB_SHELL_SCREEN_KEY_SERVICES_H
#define ZUB_SHELL_SCREEN_KEY_SERVICES_H

#include <cstdint>

#include "store/format.h"

// The document editor is active (set by shell/editor/editor.cc): the saver
// waits longer then.
extern boolean InsideEditor;

// The key wait, `waited` ticks after it began: ticks until the write is due
// (UINT32_MAX for none), and the write itself once it is due.
uint32_t RecoverTicksLeft(uint32_t waited);
void RecoverWhenIdle(uint32_t waited);
// GetKey after the store's commit: a stored text's recovery file goes.
void RecoverAfterCommit();

#endif  // ZUB_SHELL_SCREEN_KEY_SERVICES_H
