// Test support for the streams and the item tree: a scratch data file, and
// a reader of object records straight from the file's bytes, so that tests
// check what reached the disk and not only what the API answers.
#ifndef ZUB_STORE_TESTING_STORE_H
#define ZUB_STORE_TESTING_STORE_H

#include <cstdint>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/format.h"
#include "store/large.h"

// A fresh path for a scratch data file of this test (nothing there yet).
std::string ScratchFileName(const char* tag);

// The whole file as bytes (after FlushBuffer, it is what the store wrote).
std::vector<uint8_t> ReadFileBytes(const std::string& name);
void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes);

// An object's record as stored, found through its own block's table (and
// the away header, when it is away).  found is false when the handle names
// no object.
struct StoredRecord {
  bool found = false;
  bool away = false;   // the record lies in another block
  uint8_t type = 0;
  uint8_t flag = 0;
  std::vector<uint8_t> data;  // `size` bytes
};
StoredRecord ReadStoredRecord(const std::vector<uint8_t>& file, handle h);

// The 32 header bytes of block 0, decoded.
HeaderStruct ReadStoredHeader(const std::vector<uint8_t>& file);

// Block word at offset off of block n.
uint16_t StoredWord(const std::vector<uint8_t>& file, unsigned block, unsigned off);

// A text item of `type` in the open store: the stream header (width 70),
// the text, the closing 0.  Inline, so that the utility's tests use it too.
inline handle MakeTextObject(const std::string& text, ItemType type = document) {
  LargeObject* L = LargeCreate(type, static_cast<unsigned>(text.size()) + 4);
  DocHeader dh{2, 70};
  LargePutHeader(L, &dh);
  LargeWrite(L, text.data(), static_cast<unsigned>(text.size()));
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

#endif  // ZUB_STORE_TESTING_STORE_H
