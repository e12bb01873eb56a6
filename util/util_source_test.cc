// The read-only reader of a second data file: which handles name objects,
// records found through away headers, the 77-character line reader, large
// streams, and a source the user may only read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/journal.h"
#include "util/testing_util.h"
#include "util/util.h"

namespace {

using testing_util::CreateDataFile;
using testing_util::MakeText;

constexpr handle kRoot = {1, 0};

class UtilSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing_util::ScratchDir() + "/src.zub";
    saved_out_ = util_out;
    reports_ = std::tmpfile();
    util_out = reports_;
  }
  void TearDown() override {
    CloseSource();
    util_out = saved_out_;
    std::fclose(reports_);
    std::filesystem::remove_all(std::filesystem::path(path_).parent_path());
  }
  std::string Reports() { return testing_util::StreamText(reports_); }

  std::string path_;
  FILE* saved_out_ = nullptr;
  FILE* reports_ = nullptr;
};

std::string ReadAll(LargeObject* L) {
  std::string text;
  for (char c; (c = static_cast<char>(SourceGetch(L))) != 0;) text += c;
  return text;
}

TEST_F(UtilSourceTest, OnlyHandlesOfStoredObjectsExist) {
  CreateDataFile(path_);
  handle kept = MakeText("kept\n");
  handle gone = MakeText("gone\n");
  handle last = MakeText("last\n");
  delete_object(gone);
  uint16_t blocks = Header.TotalBlocks;
  CloseDisk();

  ASSERT_TRUE(OpenSource(path_.c_str()));
  EXPECT_EQ(SourceTotalBlocks, blocks);
  const struct {
    handle h;
    bool exists;
  } cases[] = {
      {kRoot, true},          {kept, true},          {last, true},
      {null_handle, false},   {gone, false},         {{31, 0}, false},
      {{32, 0}, false},       {{1, blocks}, false},  {{0x81, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing_util::HandleText(c.h));
    EXPECT_EQ(subject_exists(c.h) == yes, c.exists);
  }
  EXPECT_EQ(Reports(), "");
}

TEST_F(UtilSourceTest, AnObjectStoredAwayIsReadThroughItsHeader) {
  CreateDataFile(path_);
  handle grower = MakeText(std::string(1500, 'g'));
  handle filler = MakeText(std::string(2400, 'f'));
  // Grow it past what its block can hold: its record moves to another
  // block and its own block keeps an away header.
  mpointer m = open_object(grower);
  m = resize_object(m, 3000);
  std::memset(m->data, 'G', 3000);
  save_object(m);
  free_object(m);
  ReadBlock(grower.block);
  ASSERT_LT(oboff(B, grower.ob), sfree(B)) << "the record is away";
  CloseDisk();

  ASSERT_TRUE(OpenSource(path_.c_str()));
  ASSERT_TRUE(subject_exists(grower));
  mpointer s = open_subject(grower);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(SameHandle(s->h, grower)) << "the own handle, not the away place";
  EXPECT_EQ(s->size, 3000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s->data), 3000), std::string(3000, 'G'));
  free_object(s);
  // The internal entry of the away record names no object of its own.
  uint16_t away_block = GetU16(S->data + oboff(S, grower.ob) + 6);
  uint16_t away_slot = GetU16(S->data + oboff(S, grower.ob) + 4);
  EXPECT_FALSE(subject_exists(handle{away_slot, away_block}));
  EXPECT_TRUE(subject_exists(filler));
  EXPECT_EQ(Reports(), "");
}

TEST_F(UtilSourceTest, ALargeStreamReadsAcrossItsComponents) {
  CreateDataFile(path_);
  std::string text;
  for (int k = 0; k < 1200; k++) text += "line " + std::to_string(k) + "\n";
  ASSERT_GT(text.size(), 2 * 4080u);
  handle big = MakeText(text);
  CloseDisk();

  ASSERT_TRUE(OpenSource(path_.c_str()));
  LargeObject* L = SourceOpen(open_subject(big));
  EXPECT_EQ(SourceType(L), document);
  EXPECT_EQ(SourceSize(L), 3 * 4080);
  EXPECT_TRUE(SameHandle(SourceHandle(L), big));
  DocHeader dh;
  SourceGetHeader(L, &dh);
  EXPECT_EQ(dh.width, 70);
  EXPECT_EQ(ReadAll(L), text);
  EXPECT_EQ(SourceGetch(L), 0) << "the end reads 0 for ever";
  SourceClose(L);
  EXPECT_EQ(Reports(), "");
}

TEST_F(UtilSourceTest, LinesComeInPartsOfAtMost77Characters) {
  CreateDataFile(path_);
  std::string line100;
  for (int k = 0; k < 100; k++) line100 += static_cast<char>('0' + k % 10);
  handle h = MakeText("short\n\n" + line100 + "\n");
  CloseDisk();

  ASSERT_TRUE(OpenSource(path_.c_str()));
  LargeObject* L = SourceOpen(open_subject(h));
  DocHeader dh;
  SourceGetHeader(L, &dh);
  char buf[kSbufSize];
  struct {
    std::string text;
    bool whole;
    bool eof;
  } expected[] = {
      {"short", true, false},
      {"", true, false},
      {line100.substr(0, 77), false, false},  // the 78th character is dropped
      {line100.substr(78), true, false},
      {"", true, true},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(SourceGets(buf, L), e.whole);
    EXPECT_EQ(buf, e.text);
    EXPECT_EQ(SourceEof(L) == yes, e.eof);
  }
  SourceClose(L);
}

TEST_F(UtilSourceTest, NamesAreReadWholeAcrossComponentsAndCutToWhatIsKept) {
  CreateDataFile(path_);
  // After the 3-byte header the second name starts 4074 bytes in: it
  // crosses from the first component (4080 bytes) into the second.
  std::string across = "a name across the components";
  std::string text = std::string(4070, 'a') + "\n" + across + "\n" + std::string(100, 'x') + "\nend";
  handle big = MakeText(text);
  handle small = MakeText("abc");
  CloseDisk();

  ASSERT_TRUE(OpenSource(path_.c_str()));
  struct Expected {
    std::string name;
    unsigned length;
    int end;
  };
  auto read_names = [](handle h, const std::vector<Expected>& expected) {
    LargeObject* L = SourceOpen(open_subject(h));
    DocHeader dh;
    SourceGetHeader(L, &dh);
    for (const Expected& e : expected) {
      std::string name = "stale";
      unsigned length = 99;
      EXPECT_EQ(SourceReadName(L, &name, 59, &length), e.end);
      EXPECT_EQ(name, e.name);
      EXPECT_EQ(length, e.length);
    }
    SourceClose(L);
  };
  read_names(big, {{std::string(59, 'a'), 4070, '\n'},
                   {across, static_cast<unsigned>(across.size()), '\n'},
                   {std::string(59, 'x'), 100, '\n'},
                   {"end", 3, 0}});
  read_names(small, {{"abc", 3, 0}, {"", 0, -1}, {"", 0, -1}});
  EXPECT_EQ(Reports(), "");
}

// An open of the source for writing is refused, as on a read-only medium.
// Blocks come right whatever order they are asked for in, through the
// read-ahead window and around it: each one the bytes of the file; the
// block the file ends inside and those past it read as zeros, reported.
TEST_F(UtilSourceTest, EveryBlockReadsAsTheFileHoldsItInAnyOrder) {
  constexpr unsigned kBlocks = 150;
  std::string bytes(kBlocks * kBlockSize, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i / kBlockSize) * 7 + i % 251);
  // Block 0 begins as a data file's, or the source would be refused.
  const uint16_t kHead[] = {12, 4050, 4064, 4064, 4064};
  for (size_t w = 0; w < 5; w++) PutU16(reinterpret_cast<uint8_t*>(&bytes[2 * w]), kHead[w]);
  PutHandle(reinterpret_cast<uint8_t*>(&bytes[kHeaderOffset + 6]), handle{1, 0});
  bytes.resize(size_t{kBlocks - 10} * kBlockSize + 100);  // block 140 cut after 100 bytes
  {
    FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(OpenSource(path_.c_str()));
  std::vector<uint16_t> order;
  for (unsigned b = 0; b < 141; b++) order.push_back(static_cast<uint16_t>((b * 37) % 141));
  for (unsigned b = 0; b < 141; b += 3) order.push_back(static_cast<uint16_t>(b));
  for (uint16_t b : order) {
    ReadSourceBlock(b);
    size_t from = size_t{b} * kBlockSize;
    size_t valid = b < bytes.size() / kBlockSize ? kBlockSize : 0;
    ASSERT_EQ(std::string(reinterpret_cast<char*>(S->data), valid), bytes.substr(from, valid)) << b;
    for (size_t i = valid; i < kBlockSize; i++) ASSERT_EQ(S->data[i], 0) << b << " at " << i;
  }
  EXPECT_NE(Reports().find("UTIL(101)"), std::string::npos) << "the cut block is reported";
}

int OpenSourceReadOnly(const char* path, int flags, mode_t mode) {
  std::string name = path;
  if (name.size() >= 7 && name.compare(name.size() - 7, 7, "src.zub") == 0 &&
      (flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}

TEST_F(UtilSourceTest, ASourceThatMayOnlyBeReadCanBeExported) {
  CreateDataFile(path_);
  handle h = MakeText("read only\n");
  CloseDisk();
  std::string before = testing_util::FileBytes(path_);
  std::string out = path_ + ".out.zub";
  sys.open = OpenSourceReadOnly;
  testing_util::RunResult r = testing_util::RunUtil({"/export", path_, testing_util::HandleText(h), out});
  SysCallsReset();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testing_util::FileExists(out));
  EXPECT_EQ(testing_util::FileBytes(path_), before);
}

// A source a program left in the middle of a change (its journal beside
// it, blocks half written) is read as at its last commit: the change is
// rolled back before the first block is read, and the journal goes.
TEST_F(UtilSourceTest, ASourceLeftInTheMiddleOfAChangeIsRolledBackBeforeItIsRead) {
  CreateDataFile(path_);
  handle h = MakeText("as committed\n");
  CloseDisk();
  std::string committed = testing_util::FileBytes(path_);
  InitDisk(path_.c_str());
  std::vector<uint16_t> all;
  for (uint16_t b = 0; b < Header.TotalBlocks; b++) all.push_back(b);
  ASSERT_TRUE(JournalProtect(all.data(), static_cast<int>(all.size())));
  std::string journal = testing_util::FileBytes(JournalName(path_.c_str()));
  CloseDiskUnchanged();
  std::string half_written = committed;
  for (size_t i = 0; i < half_written.size(); i += 7) half_written[i] = 'X';
  half_written += std::string(kBlockSize, 'Y');  // and grown
  testing_util::WriteBytes(path_, half_written);
  testing_util::WriteBytes(JournalName(path_.c_str()), journal);
  ASSERT_TRUE(OpenSource(path_.c_str()));
  EXPECT_EQ(testing_util::FileBytes(path_), committed);
  EXPECT_FALSE(testing_util::FileExists(JournalName(path_.c_str())));
  mpointer m = open_subject(h);
  ASSERT_NE(m, nullptr);
  LargeObject* L = SourceOpen(m);
  EXPECT_NE(ReadAll(L).find("as committed"), std::string::npos);
  SourceClose(L);
}

// Bytes read from the source file, counted as the reads go through sys.read.
size_t source_bytes_read = 0;
ssize_t CountSourceReads(int fd, void* buf, size_t n) {
  ssize_t got = ::read(fd, buf, n);
  if (fd == Source && got > 0) source_bytes_read += static_cast<size_t>(got);
  return got;
}

TEST_F(UtilSourceTest, AnExportReadsTheSourceAboutOnceWhereverTheEntriesLie) {
  // A sub-menu of 40 sub-menus, each written before its 8 texts of 3 KB:
  // the entries whose kinds the copy of the first sub-menu learns lie 24 KB
  // apart, over a file of a megabyte and more, long before their objects
  // are copied.
  CreateDataFile(path_);
  handle top = testing_util::MakeMenu(kRoot);
  std::vector<testing_util::Entry> subs;
  for (unsigned s = 0; s < 40; s++) {
    handle sub = testing_util::MakeMenu(top);
    std::vector<testing_util::Entry> texts;
    for (unsigned t = 0; t < 8; t++)
      texts.push_back({"Text " + std::to_string(t), MakeText(testing_util::SampleText(3000, s * 8 + t)), false});
    testing_util::FillMenu(sub, top, texts);
    subs.push_back({"Menu " + std::to_string(s), sub, false});
  }
  testing_util::FillMenu(top, null_handle, subs);
  testing_util::FillMenu(kRoot, null_handle, {{"Top", top, false}});
  CloseDisk();
  size_t file_size = testing_util::FileBytes(path_).size();
  ASSERT_GT(file_size, size_t{1} << 20);
  std::string out = path_ + ".out.zub";
  source_bytes_read = 0;
  sys.read = CountSourceReads;
  testing_util::RunResult r = testing_util::RunUtil({"/export", path_, testing_util::HandleText(top), out});
  SysCallsReset();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(source_bytes_read, file_size + file_size / 4) << "of a source of " << file_size << " bytes";
}

}  // namespace
