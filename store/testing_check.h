// Test support: the format's invariants checked over a whole data file.
//
// CheckOpenStore() looks at the store as it stands, without changing it:
// each block is taken from the buffer that holds it (B, B2, B3) or else read
// from the file with pread, so the cache, LargestFree and the reports of the
// services stay as they were.  CheckDataFile() does the same for a closed
// file on disk.  Each problem is one line of text naming the block (and
// slot); an empty result means the file is sound.  What is checked:
//  - every block passes the block self-test (the "TEST" checks);
//  - the header: RootObject is 1.0, TotalBlocks matches the file (the
//    length, for a closed file), NextFreeBlock and TotalBlocks match the
//    in-memory Header (open store);
//  - block 0: entry 0 is the header (4064), shome <= 4064, never chained;
//  - the free chain: links inside the file, no cycle, each chained block
//    in the exact empty shape;
//  - records and away headers: sizes of at least 4, flag bits 3-6 clear;
//  - every away header names an away record whose back pointer names the
//    header's own handle, with the same type, flag and size; every away
//    record is named by exactly such a header;
//  - large objects: a data size that is a multiple of 4; every non-empty
//    slot names object 0 of a block whose record is a 4080-byte component
//    of the table's type, at home, not large, used by no other slot.
// Flag bits 0-2 (repair marks) are not checked.
#ifndef ZUB_STORE_TESTING_CHECK_H
#define ZUB_STORE_TESTING_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

// Problems of the open store (disk plus the three buffers).
std::vector<std::string> CheckOpenStore();

// Problems of a closed data file.
std::vector<std::string> CheckDataFile(const char* path);

// Problems of a file image (a whole number of 4096-byte blocks expected).
std::vector<std::string> CheckFileImage(const std::vector<uint8_t>& image);

// The problems as lines, for test failure messages.
std::string ProblemsText(const std::vector<std::string>& problems);

#endif  // ZUB_STORE_TESTING_CHECK_H
