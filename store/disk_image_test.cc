// Tests of the block image with an origin (disk_image.cc, promise 6): a
// data file that starts as another file's blocks, copied only at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/journal.h"
#include "store/testing_store.h"

namespace {

constexpr unsigned kChunk = 512;                 // blocks of one chunk of the image
constexpr unsigned kBlocks = 3 * kChunk + 1;     // three chunks and a started block
constexpr size_t kStartedBytes = 100;            // of the last block in the origin

// Every block of the origin tells its number in every byte pair.
std::vector<uint8_t> OriginBytes() {
  std::vector<uint8_t> bytes(size_t{kBlocks - 1} * kBlockSize + kStartedBytes);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i % 2 ? (i / kBlockSize) >> 8 : i / kBlockSize);
  return bytes;
}

// Changes block n in the image (and in `expected`): its first bytes become v.
void Change(unsigned n, uint8_t v, std::vector<uint8_t>* expected) {
  uint8_t* place = ImageBlock(static_cast<uint16_t>(n));
  ASSERT_NE(place, nullptr) << n;
  std::memset(place, v, 16);
  ImageStore(static_cast<uint16_t>(n), place);
  std::memset(expected->data() + size_t{n} * kBlockSize, v, 16);
}

// The origin's blocks read (a few changed in one chunk, most of another,
// none of the third), given up and read again as the image needs room:
// the data file ends as the origin with the changes, the started last
// block completed with zeros, however few chunks the image may hold.
TEST(ImageOriginTest, TheFileEndsAsTheOriginWithItsChangesWhateverIsGivenUp) {
  std::string origin_path = ScratchFileName("image_origin");
  std::string data_path = ScratchFileName("image_data");
  std::vector<uint8_t> origin = OriginBytes();
  WriteFileBytes(origin_path, origin);
  for (unsigned limit : {1u, 2u, 0u}) {
    SCOPED_TRACE("chunks held: " + std::to_string(limit));
    std::vector<uint8_t> expected = origin;
    expected.resize(size_t{kBlocks} * kBlockSize, 0);
    unlink(data_path.c_str());
    int origin_fd = DosOpen(origin_path.c_str(), O_RDONLY);
    Data = DosOpen(data_path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(origin_fd, 0);
    ASSERT_GE(Data, 0);
    KeepBlocksInMemory = yes;
    ImageChunkLimit = limit;
    JournalNotNeeded(true);
    Header.TotalBlocks = kBlocks;
    ImageReadFrom(origin_fd, kBlocks);
    for (unsigned n = 0; n < kBlocks; n++)  // every block read, as Pass 1 reads them
      ASSERT_NE(ImageBlock(static_cast<uint16_t>(n)), nullptr) << n;
    for (unsigned n : {3u, 40u, 41u, 500u}) Change(n, 0xA1, &expected);  // a few: pieces
    for (unsigned n = kChunk; n < 2 * kChunk; n++)
      if (n % 5 != 0) Change(n, 0xB2, &expected);  // most: the chunk whole
    for (unsigned n = 2 * kChunk; n < 3 * kChunk; n += 7)  // read again, not changed
      ASSERT_NE(ImageBlock(static_cast<uint16_t>(n)), nullptr) << n;
    Change(41, 0xC3, &expected);  // changed again after it was given up
    Change(kChunk + 5, 0xD4, &expected);
    EXPECT_EQ(std::memcmp(ImageBlock(7), expected.data() + 7 * kBlockSize, kBlockSize), 0)
        << "a block read again is the origin's";
    ASSERT_TRUE(ImageWriteDirty());
    ASSERT_TRUE(ImageCopyFromOrigin());
    ASSERT_EQ(DosCommit(Data), 0);
    ImageDrop();
    DosClose(Data);
    Data = -1;
    DosClose(origin_fd);
    KeepBlocksInMemory = no;
    ImageChunkLimit = 0;
    JournalNotNeeded(false);
    EXPECT_TRUE(ReadFileBytes(data_path) == expected);
    EXPECT_TRUE(ReadFileBytes(origin_path) == origin) << "the origin is never written";
  }
  unlink(origin_path.c_str());
  unlink(data_path.c_str());
}

}  // namespace
