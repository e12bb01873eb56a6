// Test support for benchmarks of whole sub-trees: a sub-tree of n items
// made directly in the store, folders of 49 documents of about 2 KB each
// (32 lines of 63 letters), plus the folders, listed in a new sub-menu of
// this_menu.
#ifndef ZUB_SHELL_TESTING_TREES_H
#define ZUB_SHELL_TESTING_TREES_H

#include <string>

#include "store/format.h"

// A document of about 2 KB whose lines start with letters from seed.
handle MakeBenchDocument(unsigned seed);
// The sub-tree of n items; folders are named folder_prefix + number and
// documents doc_prefix + number.  Its handle (not yet listed anywhere).
handle MakeBenchTree(unsigned n, const std::string& folder_prefix, const std::string& doc_prefix);

#endif  // ZUB_SHELL_TESTING_TREES_H
