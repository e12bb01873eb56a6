// Test support: scratch data files and records read from raw file bytes.
#include "store/testing_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

// Gives tests a scratch path, whole-file reads and writes, and decoders that work on the bytes
// alone. A test usually passes the result of ReadFileBytes to ReadStoredHeader or
// ReadStoredRecord, which finds its table entries through StoredWord. The decoders check the
// file's size first and answer with zeros or found false when it is too short.
std::string ScratchFileName(const char* tag) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test)
    if (c == '/') c = '_';
  std::string name = ::testing::TempDir() + "store_" + tag + "_" + std::to_string(getpid()) +
                     "_" + test + ".ZUB";
  unlink(name.c_str());
  return name;
}

std::vector<uint8_t> ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

uint16_t StoredWord(const std::vector<uint8_t>& file, unsigned block, unsigned off) {
  size_t at = size_t{block} * kBlockSize + off;
  // In a 10-byte file, offset 8 of block 0 is readable, but offset 9 gives 0.
  if (at + 2 > file.size()) return 0;
  return GetU16(&file[at]);
}

HeaderStruct ReadStoredHeader(const std::vector<uint8_t>& file) {
  HeaderStruct h{};
  if (file.size() >= kBlockSize) DecodeHeader(&file[kHeaderOffset], &h);
  return h;
}

StoredRecord ReadStoredRecord(const std::vector<uint8_t>& file, handle h) {
  StoredRecord r;
  // The whole block must be present, not just its table.
  if (h.ob >= kMaxObjects || size_t{h.block + 1u} * kBlockSize > file.size()) return r;
  unsigned block = h.block;
  uint16_t e = StoredWord(file, block, kTableOffset + 2 * h.ob);
  if (e == 0 || e == kFreeEntry) return r;
  // The entry's position tells its kind: below the Sfree word an away header, from there up to the
  // Shome word an internal entry, from Shome on a record at home.
  if (e < StoredWord(file, block, kOffSfree)) {
    // An away header: follow it to the record in the away block.
    handle away = GetHandle(&file[size_t{block} * kBlockSize + e + 4]);
    if (away.ob >= kMaxObjects || size_t{away.block + 1u} * kBlockSize > file.size()) return r;
    block = away.block;
    e = StoredWord(file, block, kTableOffset + 2 * away.ob);
    r.away = true;
  } else if (e < StoredWord(file, block, kOffShome)) {
    return r;  // the internal entry of a record kept for another block
  }
  // A record is a type byte, a flag byte, a 2-byte size and then the data, so the header must fit
  // before its size is read.
  if (e + 4u > kBlockSize) return r;
  const uint8_t* p = &file[size_t{block} * kBlockSize + e];
  uint16_t size = GetU16(p + 2);
  // A size running past the block's end leaves found false.
  if (e + 4u + size > kBlockSize) return r;
  r.found = true;
  r.type = p[0];
  r.flag = p[1];
  r.data.assign(p + 4, p + 4 + size);
  return r;
}
