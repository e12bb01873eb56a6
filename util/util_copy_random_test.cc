// Export and import on random trees built through the store, first sound
// and then damaged in many ways.  Whatever the source holds: every file
// written passes the whole-file checker and reads back as a sound tree,
// the source is never changed, a valid destination stays valid, and the
// status says whether something was left out or mended.  A sound source
// gives back each sub-tree exactly, its inner links as links to the copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/file_menu.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "util/testing_util.h"
#include "util/util.h"

namespace {

using testing_util::CreateDataFile;
using testing_util::DumpTree;
using testing_util::Entry;
using testing_util::FileBytes;
using testing_util::HandleText;
using testing_util::RunResult;
using testing_util::RunUtil;
using testing_util::WriteBytes;

constexpr handle kRoot = {1, 0};

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  unsigned Below(unsigned n) {
    state_ = state_ * 1103515245u + 12345u;
    return ((state_ >> 8) & 0xFFFFFF) % n;
  }

 private:
  uint32_t state_;
};

// What was built: every item below the root, and which are sub-menus.
struct Built {
  std::vector<handle> items;
  std::vector<handle> menus;  // the root too
  std::vector<handle> parents;  // of each item in `items`
};

// Text sizes over the whole range, the edges of a component and the
// largest an item may hold (61451 bytes of text: 61455 stored) included.
unsigned TextSize(Random* r) {
  static const unsigned kEdges[] = {0, 1, 4076, 4077, 4080, 4081, 8157, 61451};
  switch (r->Below(5)) {
    case 0: return kEdges[r->Below(8)];
    case 1: return r->Below(61452);
    default: return r->Below(700);
  }
}

std::string Name(Random* r, unsigned serial) {
  std::string name = "Item " + std::to_string(serial);
  unsigned extra = r->Below(3) == 0 ? r->Below(59 - static_cast<unsigned>(name.size()) + 1) : 0;
  for (unsigned k = 0; k < extra; k++) name += static_cast<char>('a' + r->Below(26));
  return name;
}

// Fills sub-menu `menu` (listed by `parent`) with texts, sub-menus down to
// depth 4 and links to anything made before, in this sub-tree or another.
void BuildMenu(handle menu, handle parent, int depth, Random* r, Built* b) {
  static const ItemType kTexts[] = {document, address, batch_file};
  std::vector<Entry> entries;
  unsigned n = 1 + r->Below(5);
  for (unsigned k = 0; k < n; k++) {
    unsigned serial = static_cast<unsigned>(b->items.size());
    handle h;
    if (depth < 4 && r->Below(3) == 0) {
      h = testing_util::MakeMenu(menu);
      BuildMenu(h, menu, depth + 1, r, b);
      b->menus.push_back(h);
    } else {
      unsigned size = TextSize(r);
      std::string text = testing_util::SampleText(size + 1, serial);
      text.resize(size);
      h = testing_util::MakeText(text, kTexts[r->Below(3)]);
    }
    b->items.push_back(h);
    b->parents.push_back(menu);
    entries.push_back({Name(r, serial), h, false});
  }
  if (b->items.size() > 2 && r->Below(2) == 0)
    entries.push_back({"Link", b->items[r->Below(static_cast<unsigned>(b->items.size()))], true});
  testing_util::FillMenu(menu, parent, entries);
}

Built BuildRandomFile(const char* path, Random* r) {
  Built b;
  std::filesystem::remove(path);
  CreateDataFile(path);
  b.menus.push_back(kRoot);
  BuildMenu(kRoot, null_handle, 1, r, &b);
  CloseDisk();
  return b;
}

// ---- damage -------------------------------------------------------------------

// Offset in the file of the record (type byte) of h when it is at home and
// inside the bytes; -1 otherwise.
long RecordAt(const std::string& bytes, handle h) {
  size_t block = h.block * 4096u;
  if (block + 4096 > bytes.size()) return -1;
  auto word = [&bytes](size_t at) {
    return GetU16(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
  };
  uint16_t e = word(block + 8 + 2 * h.ob);
  if (e < word(block + 6) || e + 4u > 4096) return -1;
  return static_cast<long>(block + e);
}

// One damage of the file's bytes, somewhere the copy reads.
void DamageOnce(std::string* bytes, const Built& b, Random* r) {
  std::string& f = *bytes;
  auto any_item = [&]() { return b.items[r->Below(static_cast<unsigned>(b.items.size()))]; };
  auto any_menu = [&]() { return b.menus[r->Below(static_cast<unsigned>(b.menus.size()))]; };
  auto record_data = [&](handle h, long* size) {
    long at = RecordAt(f, h);
    *size = at < 0 ? 0 : GetU16(reinterpret_cast<const uint8_t*>(f.data()) + at + 2);
    if (at >= 0 && at + 4 + *size > static_cast<long>(f.size())) *size = 0;
    return at < 0 ? -1 : at + 4;
  };
  unsigned blocks = static_cast<unsigned>(f.size() / 4096);
  long at = -1, size = 0;
  switch (blocks == 0 ? 0 : r->Below(12)) {  // a file already cut below a block: any byte
    case 0:  // any byte
      f[r->Below(static_cast<unsigned>(f.size()))] = static_cast<char>(r->Below(256));
      return;
    case 1:  // a block head or table
      f[r->Below(blocks) * 4096 + r->Below(80)] = static_cast<char>(r->Below(256));
      return;
    case 2:  // a type byte
      at = RecordAt(f, any_item());
      if (at >= 0) f[at] = static_cast<char>(r->Below(9));
      return;
    case 3:  // a size
      at = RecordAt(f, any_item());
      if (at >= 0) PutU16(reinterpret_cast<uint8_t*>(f.data()) + at + 2, static_cast<uint16_t>(r->Below(65536)));
      return;
    case 4:  // a text header's length byte, or a large object's slot
      at = record_data(any_item(), &size);
      if (size >= 8) f[at + 1 + 4 * r->Below(2)] = static_cast<char>(r->Below(256));
      return;
    case 5:  // any byte of a sub-menu's record
      at = record_data(any_menu(), &size);
      if (size > 0) f[at + r->Below(static_cast<unsigned>(size))] = static_cast<char>(r->Below(256));
      return;
    case 6:  // a name that runs on: its line end goes
    case 7: {  // an entry that names a sub-menu above it or itself
      handle menu = any_menu();
      at = record_data(menu, &size);
      std::vector<long> line_ends;
      for (long k = 4; k + 4 < size; k++)
        if (f[at + k] == '\n') line_ends.push_back(at + k);
      if (line_ends.empty()) return;
      long end = line_ends[r->Below(static_cast<unsigned>(line_ends.size()))];
      if (r->Below(2) == 0)
        f[end] = 'x';
      else
        PutHandle(reinterpret_cast<uint8_t*>(f.data()) + end + 1, any_menu());
      return;
    }
    case 8:  // a whole block of zeros
      std::fill_n(f.begin() + r->Below(blocks) * 4096, 4096, '\0');
      return;
    case 9:  // the file cut short
      f.resize(r->Below(2) ? (1 + r->Below(blocks)) * 4096 : 1 + r->Below(static_cast<unsigned>(f.size())));
      return;
    case 10: {  // two blocks change places
      unsigned x = r->Below(blocks), y = r->Below(blocks);
      std::swap_ranges(f.begin() + x * 4096, f.begin() + x * 4096 + 4096, f.begin() + y * 4096);
      return;
    }
    default:  // a run of random bytes
      at = r->Below(static_cast<unsigned>(f.size()));
      for (long k = 0; k < 16 && at + k < static_cast<long>(f.size()); k++)
        f[at + k] = static_cast<char>(r->Below(256));
      return;
  }
}

// ---- the test -------------------------------------------------------------------

class UtilCopyRandomTest : public testing_util::ScratchDirTest {};

// What is wrong with a data file written by the utility: the checker's
// findings and the tree's.
std::string WrittenFileProblems(const char* path) {
  std::string problems = ProblemsText(CheckDataFile(path));
  if (!problems.empty()) return problems;
  InitDisk(path);
  for (const std::string& p : testing_util::TreeProblems()) problems += p + "\n";
  CloseDisk();
  return problems;
}

// A valid destination with an empty sub-menu 0.2 to import into.
std::string MakeDestination() {
  std::filesystem::remove("dest.zub");
  CreateDataFile("dest.zub");
  handle target = testing_util::MakeMenu(kRoot);
  testing_util::FillMenu(kRoot, null_handle, {{"Target", target, false}});
  EXPECT_TRUE(SameHandle(target, handle{2, 0}));
  CloseDisk();
  return FileBytes("dest.zub");
}

TEST_F(UtilCopyRandomTest, ASoundSourceGivesBackEverySubTreeWithItsLinks) {
  for (uint32_t seed : {7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random r(seed);
    Built b = BuildRandomFile("src.zub", &r);
    ASSERT_EQ(ProblemsText(CheckDataFile("src.zub")), "");
    std::vector<std::string> expected;
    InitDisk("src.zub");
    for (size_t k = 0; k < b.items.size(); k++)
      expected.push_back(testing_util::TypeOf(b.items[k]) == sub_menu
                             ? DumpTree(b.items[k], b.parents[k], true)
                             : "");
    std::string whole = DumpTree(kRoot, null_handle, false);
    CloseDisk();
    for (size_t k = 0; k < b.items.size(); k++) {
      if (expected[k].empty()) continue;
      SCOPED_TRACE("export of " + HandleText(b.items[k]));
      std::filesystem::remove("out.zub");
      RunResult run = RunUtil({"/export", "src.zub", HandleText(b.items[k]), "out.zub"});
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(WrittenFileProblems("out.zub"), "");
      InitDisk("out.zub");
      EXPECT_EQ(DumpTree(kRoot, null_handle, false), expected[k]);
      CloseDisk();
    }
    // The whole file imported into an empty sub-menu: the same tree there,
    // links to the source's root leading to that sub-menu.
    MakeDestination();
    RunResult run = RunUtil({"/import", "src.zub", "0.2", "dest.zub"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(WrittenFileProblems("dest.zub"), "");
    InitDisk("dest.zub");
    EXPECT_EQ(DumpTree(handle{2, 0}, kRoot, false), whole);
    CloseDisk();
  }
}

// Damaged copies of each random file; ZUB_SOAK_COPIES=<n> (make soak) runs
// n copies of each of twenty files instead of the short run.
unsigned DamagedCopies() {
  const char* soak = std::getenv("ZUB_SOAK_COPIES");
  return soak ? static_cast<unsigned>(std::atoi(soak)) : 12;
}

TEST_F(UtilCopyRandomTest, WhateverTheSourceHoldsEveryFileWrittenIsSound) {
  const std::string dest_pristine = MakeDestination();
  unsigned mended_runs = 0;
  const uint32_t seeds = std::getenv("ZUB_SOAK_COPIES") ? 20 : 3;
  for (uint32_t seed = 21; seed < 21 + seeds; seed++) {
    Random r(seed);
    Built b = BuildRandomFile("src.zub", &r);
    const std::string pristine = FileBytes("src.zub");
    std::vector<handle> items = b.items;
    items.push_back(kRoot);
    for (unsigned copy = 0; copy < DamagedCopies(); copy++) {
      std::string bytes = pristine;
      unsigned damages = 1 + r.Below(3);
      for (unsigned k = 0; k < damages; k++) DamageOnce(&bytes, b, &r);
      WriteBytes("src.zub", bytes);
      std::string trace = "seed " + std::to_string(seed) + " copy " + std::to_string(copy);
      for (handle item : items) {
        SCOPED_TRACE(trace + ": export of " + HandleText(item));
        std::filesystem::remove("out.zub");
        RunResult run = RunUtil({"/export", "src.zub", HandleText(item), "out.zub"});
        ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == kStatusMended) << run.err;
        ASSERT_EQ(FileBytes("src.zub"), bytes) << "the source is only read";
        if (run.status == 1) {
          ASSERT_FALSE(testing_util::FileExists("out.zub"));
          continue;
        }
        if (run.status == kStatusMended) mended_runs++;
        ASSERT_EQ(WrittenFileProblems("out.zub"), "") << run.err;
      }
      SCOPED_TRACE(trace + ": import");
      WriteBytes("dest.zub", dest_pristine);
      RunResult run = RunUtil({"/import", "src.zub", "0.2", "dest.zub"});
      ASSERT_TRUE(run.status == 0 || run.status == 1 || run.status == kStatusMended) << run.err;
      ASSERT_EQ(FileBytes("src.zub"), bytes);
      if (run.status == 1) {
        ASSERT_EQ(FileBytes("dest.zub"), dest_pristine) << run.err;
      }
      ASSERT_EQ(WrittenFileProblems("dest.zub"), "") << run.err;
    }
  }
  EXPECT_GT(mended_runs, 0u) << "the damage reached what the copy reads";
}

}  // namespace
