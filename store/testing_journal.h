// Test support: the store without a journal, as it wrote before it had one
// (the commit benchmark's "Today" twin, bench/store_commit_bench.cc).
// Every write goes straight to the data file and a commit syncs nothing.
#ifndef ZUB_STORE_TESTING_JOURNAL_H
#define ZUB_STORE_TESTING_JOURNAL_H

// With off, the journal's calls from the store do nothing (journal_calls,
// store/journal.h); without, they are the journal's own again.
void JournalTestingOff(bool off);

#endif  // ZUB_STORE_TESTING_JOURNAL_H
