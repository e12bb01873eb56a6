/*
 * Passes the switch straight to the journal and keeps no state.
 */
#include "store/testing_journal.h"

#include "store/journal.h"

void JournalTestingOff(bool off) { JournalNotNeeded(off); }
