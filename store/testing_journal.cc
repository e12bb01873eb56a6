#include "store/testing_journal.h"

#include "store/journal.h"

static bool ProtectNothing(const uint16_t*, int) { return true; }
static bool SealNothing(const uint16_t*, const uint8_t* const*, int) { return true; }
static void KeepNothing(uint16_t, const uint8_t*) {}

void JournalTestingOff(bool off) {
  if (off) journal_calls = {ProtectNothing, SealNothing, KeepNothing};
  else JournalCallsReset();
}
