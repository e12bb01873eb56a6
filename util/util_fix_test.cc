// Repair of damaged data files (ZUB_UTIL /fix): healthy files keep every
// byte but the marks, each kind of damage is found, reported and mended,
// every repaired file is sound with every object reached from the root,
// a second repair changes nothing, and the refusals change nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "util/testing_fix.h"
#include "util/testing_util.h"
#include "util/util.h"

namespace {

using testing_util::CreateDataFile;
using testing_util::Entry;
using testing_util::FileBytes;
using testing_util::FillMenu;
using testing_util::MakeMenu;
using testing_util::MakeText;
using testing_util::RunResult;
using testing_util::RunUtil;
using testing_util::StreamBytes;
using testing_util::WriteBytes;

constexpr handle kRoot = {1, 0};

// ---- the bytes of a closed file ----------------------------------------------

uint16_t Word(const std::string& image, unsigned block, unsigned off) {
  return GetU16(reinterpret_cast<const uint8_t*>(image.data()) + block * kBlockSize + off);
}
void SetWord(std::string* image, unsigned block, unsigned off, uint16_t v) {
  PutU16(reinterpret_cast<uint8_t*>(image->data()) + block * kBlockSize + off, v);
}
uint16_t EntryValue(const std::string& image, handle h) {
  return Word(image, h.block, kTableOffset + 2 * h.ob);
}
void SetEntryValue(std::string* image, handle h, uint16_t v) {
  SetWord(image, h.block, kTableOffset + 2 * h.ob, v);
}
// The byte offset in the file of the type byte of h's record (following
// an away header).
size_t RecordAt(const std::string& image, handle h) {
  uint16_t e = EntryValue(image, h);
  if (e < Word(image, h.block, kOffSfree)) {
    handle away = GetHandle(reinterpret_cast<const uint8_t*>(image.data()) + h.block * kBlockSize + e + 4);
    return away.block * kBlockSize + EntryValue(image, away);
  }
  return h.block * kBlockSize + e;
}

// Whether the text holds nothing but blanks and line ends.
bool Blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t' || c == ' '; });
}

// The findings of a repair, one per line, without the indentation.
std::string Findings(const std::string& err) {
  std::string out, line;
  for (char c : err + "\n") {
    if (c == '\n') {
      size_t first = line.find_first_not_of("\t ");
      if (first != std::string::npos) out += line.substr(first) + "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

// ---- the fixture -------------------------------------------------------------------

// The objects of the standard tree: the root lists Letter (a small
// document), Big (a document of two components), Sub (a sub-menu listing
// Inner) and Away (a document whose record had to move to another block);
// block 0 is nearly full.
struct Tree {
  handle letter, big, sub, inner, away, filler;
};

class UtilFixTest : public testing_util::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    SysCallsReset();
  }
  void TearDown() override {
    SysCallsReset();
    ScratchDirTest::TearDown();
  }

  Tree BuildTree(const std::string& name) {
    Tree t;
    CreateDataFile(name);
    t.filler = MakeText(std::string(3300, 'f'));
    t.letter = MakeText("Dear Sir,\nthank you.\n");
    t.big = MakeText(std::string(5000, 'b'));
    t.inner = MakeText("inner text\n");
    t.sub = MakeMenu(kRoot);
    FillMenu(t.sub, kRoot, {{"Inner", t.inner, false}});
    t.away = MakeText("short\n");
    LargeObject* L = LargeRewrite(open_object(t.away), 1200);
    DocHeader dh{2, 70};
    LargePutHeader(L, &dh);
    for (int i = 0; i < 1195; i++) LargePutc('a' + i % 26, L);
    LargePutc(0, L);
    LargeClose(L);
    FillMenu(kRoot, null_handle,
             {{"Filler", t.filler, false}, {"Letter", t.letter, false}, {"Big", t.big, false},
              {"Sub", t.sub, false}, {"Away", t.away, false}});
    CloseDisk();
    return t;
  }

  // A file damaged in one entry, as the repair finds it.
  std::string DamagedImage(const std::string& name) {
    Tree t = BuildTree(name);
    std::string image = FileBytes(name);
    SetEntryValue(&image, t.letter, 6);
    WriteBytes(name, image);
    return image;
  }

  // Repairs the file, then checks what must hold of every repaired file:
  // sound, every object reached, no consistency report while reading it,
  // and a second repair that finds nothing and changes no byte.
  // The status says whether anything was found: 0 for nothing but marks
  // and the free chain, kStatusMended otherwise.
  RunResult FixAndCheck(const std::string& name) {
    RunResult r = RunUtil({"/fix", name});
    EXPECT_EQ(r.status, Blank(r.err) ? 0 : kStatusMended) << r.out << r.err;
    EXPECT_EQ(r.out.find("Error!"), std::string::npos) << r.out;
    std::string before = Reports();
    EXPECT_EQ(testing_fix::RepairedFileProblems(name), "");
    EXPECT_EQ(Reports(), before) << "consistency reports while reading the repaired file";
    std::string repaired = FileBytes(name);
    RunResult again = RunUtil({"/fix", name});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(Blank(again.err)) << "a second repair found:\n" << again.err;
    EXPECT_TRUE(FileBytes(name) == repaired) << "a second repair changed the file";
    EXPECT_FALSE(testing_util::FileExists(name + "-journal")) << "the repair was not committed";
    return r;
  }

  // The tree under the root, read with the store, as "path [type] text".
  std::string TreeText(const std::string& name) {
    InitFile(name.c_str());
    std::string text = testing_util::DumpTree(kRoot, null_handle, false);
    CloseFile();
    return text;
  }

};

TEST_F(UtilFixTest, TheStandardTreeHasItsAwayRecordAndComponents) {
  Tree t = BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  EXPECT_LT(EntryValue(image, t.away), Word(image, 0, kOffSfree)) << "Away is not away";
  EXPECT_EQ(t.away.block, 0);
  EXPECT_EQ(ProblemsText(CheckDataFile("a.zub")), "");
}

// ---- healthy files ---------------------------------------------------------------

// Which bytes of a healthy file a repair may change: the marks (bits 0-2)
// of flag bytes and the free chain's links.
void ExpectOnlyMarksAndChainDiffer(const std::string& before, const std::string& after) {
  ASSERT_EQ(before.size(), after.size());
  std::set<size_t> flags, chain = {kHeaderOffset + 2, kHeaderOffset + 3};
  for (size_t b = 0; b < before.size() / kBlockSize; b++) {
    unsigned n = 0;
    while (n < kMaxObjects && Word(before, b, kTableOffset + 2 * n) != 0) n++;
    for (unsigned k = 0; k < n; k++) {
      uint16_t e = Word(before, b, kTableOffset + 2 * k);
      if (e != kFreeEntry && e + 1u < kBlockSize) flags.insert(b * kBlockSize + e + 1);
    }
    chain.insert(b * kBlockSize + kOffChainLink);
    chain.insert(b * kBlockSize + kOffChainLink + 1);
  }
  for (size_t i = 0; i < before.size(); i++) {
    if (before[i] == after[i] || chain.count(i)) continue;
    if (flags.count(i) && ((before[i] ^ after[i]) & ~0x07) == 0) continue;
    ADD_FAILURE() << "byte " << i << " (block " << i / kBlockSize << ", offset " << i % kBlockSize
                  << ") changed from " << int(uint8_t(before[i])) << " to " << int(uint8_t(after[i]));
    return;
  }
}

// A tree made through the store: sub-menus, documents of every size (some
// large, some grown until they had to move away), links.
// With `small`, the texts are a tenth as long (a file of a dozen blocks,
// large objects and away records still among them).
void BuildRandomTree(const std::string& name, unsigned seed, bool small = false) {
  unsigned scale = small ? 10 : 1;
  std::mt19937 rng(seed);
  CreateDataFile(name);
  std::vector<handle> menus = {kRoot};
  std::map<size_t, std::vector<Entry>> entries;
  for (int i = 0; i < 60; i++) {
    size_t parent = rng() % menus.size();
    std::string item = "item" + std::to_string(i);
    unsigned kind = rng() % 10;
    if (kind < 2) {
      handle m = MakeMenu(menus[parent]);
      menus.push_back(m);
      entries[parent].push_back({item, m, false});
    } else {
      bool large = small ? kind == 9 : kind >= 8;
      unsigned size = !large ? rng() % 900 / scale + 1 : (rng() % 12000 + 4000) / scale + (small ? 4080 : 0);
      std::string text(size, 'x');
      for (size_t c = 60; c < text.size(); c += 61) text[c] = '\n';
      handle d = MakeText(text, static_cast<ItemType>(document + rng() % 3));
      if (kind == 7) {  // it grows afterwards
        LargeObject* L = LargeRewrite(open_object(d), size + (small ? 1500 : 2000));
        DocHeader dh{2, 70};
        LargePutHeader(L, &dh);
        for (unsigned c = 0; c + 4 < size + (small ? 1500 : 2000); c++) LargePutc(c % 50 == 49 ? '\n' : 'g', L);
        LargePutc(0, L);
        LargeClose(L);
      }
      entries[parent].push_back({item, d, false});
      if (rng() % 6 == 0) entries[rng() % menus.size()].push_back({item + "link", d, true});
    }
  }
  for (size_t i = 1; i < menus.size(); i++) {
    // A sub-menu's back pointer is the menu that lists it.
    for (auto& [p, list] : entries)
      for (Entry& e : list)
        if (!e.link && SameHandle(e.h, menus[i])) FillMenu(menus[i], menus[p], entries[i]);
  }
  FillMenu(kRoot, null_handle, entries[0]);
  CloseDisk();
}

TEST_F(UtilFixTest, AHealthyFileKeepsEveryByteButTheMarksAndFindsNothing) {
  for (unsigned seed = 1; seed <= 12; seed++) {
    BuildRandomTree("h.zub", seed);
    ASSERT_EQ(ProblemsText(CheckDataFile("h.zub")), "") << "seed " << seed;
    std::string before = FileBytes("h.zub");
    std::string tree = TreeText("h.zub");
    RunResult r = FixAndCheck("h.zub");
    EXPECT_TRUE(Blank(r.err)) << "seed " << seed << " findings:\n" << r.err;
    ExpectOnlyMarksAndChainDiffer(before, FileBytes("h.zub"));
    EXPECT_TRUE(TreeText("h.zub") == tree) << "seed " << seed << ": the tree read back differs";
    EXPECT_NE(r.out.find("--Done--\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nPerformance: "), std::string::npos);
    std::filesystem::remove("h.zub");
    std::filesystem::remove("h.BAK");
  }
}

// The repaired file is another file than the one the shell's history of
// changes knew: the history goes, and a new one starts.
TEST_F(UtilFixTest, TheRepairStartsANewHistoryOfChanges) {
  BuildRandomTree("u.zub", 3);
  { std::ofstream("u.zub-undo") << "a history of the file before"; }
  RunResult r = RunUtil({"/fix", "u.zub"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testing_util::FileExists("u.zub-undo"));
}

// A stored text's line ends are left as they are: a soft break (0xFF) and
// a word cut (0x1F) before their 0x0A, each with its own meaning.
TEST_F(UtilFixTest, SoftBreaksAndWordCutsOfATextAreKept) {
  CreateDataFile("w.zub");
  handle text = MakeText(std::string("Hi\xFF\nthere\n") + std::string(10, 'w') + "\x1F\nww\n");
  FillMenu(kRoot, null_handle, {{"Text", text, false}});
  CloseDisk();
  std::string tree = TreeText("w.zub");
  FixAndCheck("w.zub");
  EXPECT_TRUE(TreeText("w.zub") == tree) << "the text read back differs";
  EXPECT_NE(FileBytes("w.zub").find("Hi\xFF\nthere\nwwwwwwwwww\x1F\nww\n"), std::string::npos);
}

TEST_F(UtilFixTest, TheRunPrintsItsPassesTheCopyAndAMapOfTheBlocks) {
  BuildTree("a.zub");
  RunResult r = RunUtil({"/fix", "a.zub"});
  ASSERT_EQ(r.status, kStatusMended) << r.err;  // Filler's one long line is broken
  size_t at = 0;
  for (const char* part :
       {"\n\nStarting to clean \"a.zub\":\n", "The damaged file is kept as \"a.BAK\".\n",
        "\n\nPass 1: ", "\n\nPass 2: ", "\n\nPass 3: ", "\n\nPass 4: ", "--Done--\n",
        "\nPerformance: "}) {
    size_t found = r.out.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing " << part << " in\n" << r.out;
    at = found + std::strlen(part);
  }
  // One character per block, then the line end.
  std::string map = r.out.substr(at);
  size_t blocks = FileBytes("a.zub").size() / kBlockSize;
  EXPECT_EQ(Utf8ToCp437(map).size(), blocks + 1) << map;
  EXPECT_TRUE(testing_util::FileExists("a.BAK"));
}

// ---- each kind of damage ---------------------------------------------------------

struct Damage {
  const char* what;
  void (*apply)(std::string* image, const Tree& t);
  const char* finding;  // a line the repair must print ("" = none)
};

const Damage kDamages[] = {
    {"a started block after the last", [](std::string* image, const Tree&) { *image += std::string(100, '\0'); },
     "NoOfBlocks was"},
    {"garbage in saway of block 0", [](std::string* image, const Tree&) { SetWord(image, 0, kOffSaway, 0x0BAD); },
     "Away offset in 0 "},
    {"garbage in shome of block 0", [](std::string* image, const Tree&) { SetWord(image, 0, kOffShome, 7); },
     "Home offset in 0 "},
    {"garbage in lfree of block 0", [](std::string* image, const Tree&) { SetWord(image, 0, kOffLfree, 9); },
     "Len free in 0 "},
    {"garbage in sfree of block 0", [](std::string* image, const Tree&) { SetWord(image, 0, kOffSfree, 0x7777); },
     "Free offset in 0 "},
    {"an entry pointing at offset 6", [](std::string* image, const Tree& t) { SetEntryValue(image, t.letter, 6); },
     "Low offset in 0 "},
    {"an entry pointing past the block", [](std::string* image, const Tree& t) { SetEntryValue(image, t.letter, 4093); },
     "High offset in 0 "},
    {"a record size running into the next",
     [](std::string* image, const Tree& t) { PutU16(reinterpret_cast<uint8_t*>(image->data()) + RecordAt(*image, t.letter) + 2, 3000); },
     "Size adjusted "},
    {"an away header whose record was deleted",
     [](std::string* image, const Tree& t) {
       handle away = GetHandle(reinterpret_cast<const uint8_t*>(image->data()) + EntryValue(*image, t.away) + 4);
       SetEntryValue(image, away, kFreeEntry);
     },
     "Away-header deleted in 0 "},
    {"a home area past the end of the block holding an away record",
     [](std::string* image, const Tree& t) {
       handle away = GetHandle(reinterpret_cast<const uint8_t*>(image->data()) + EntryValue(*image, t.away) + 4);
       (*image)[away.block * kBlockSize + kOffShome + 1] = 0x27;  // shome beyond 9,984
     },
     ""},
    {"an away record whose header was lost",
     [](std::string* image, const Tree& t) { SetEntryValue(image, t.away, kFreeEntry); }, "away ob "},
    {"a sub-menu whose back pointer is wrong",
     [](std::string* image, const Tree& t) { PutHandle(reinterpret_cast<uint8_t*>(image->data()) + RecordAt(*image, t.sub) + 4, handle{5, 0}); },
     "Unmatching double-pointers with Sub "},
    {"a small document flagged large",
     [](std::string* image, const Tree& t) { (*image)[RecordAt(*image, t.letter) + 1] |= char(0x80); },
     "Large/Small error "},
    {"a large table flagged small",
     [](std::string* image, const Tree& t) { (*image)[RecordAt(*image, t.big) + 1] &= char(0x7F); },
     "Large/Small error "},
    {"a table slot naming no component",
     [](std::string* image, const Tree& t) {
       PutHandle(reinterpret_cast<uint8_t*>(image->data()) + RecordAt(*image, t.big) + 8, handle{3, 0});
     },
     "Large Object component error: 0.3 "},
    {"a 0 inside a component that is not the last",
     [](std::string* image, const Tree& t) {
       handle first = GetHandle(reinterpret_cast<const uint8_t*>(image->data()) + RecordAt(*image, t.big) + 4);
       (*image)[first.block * kBlockSize + EntryValue(*image, first) + 4 + 100] = 0;
     },
     "<"},
    {"a document without its closing 0",
     [](std::string* image, const Tree& t) {
       size_t at = RecordAt(*image, t.letter);
       unsigned size = GetU16(reinterpret_cast<const uint8_t*>(image->data()) + at + 2);
       for (unsigned i = 0; i < size; i++) (*image)[at + 4 + i] = 'z';
     },
     "/"},
    {"a sub-menu entry cut off by the end of the record",
     [](std::string* image, const Tree& t) { (*image)[RecordAt(*image, t.sub) + 4 + 4 + 10] = 'X'; },
     "Submenu termination error "},
    {"a sub-menu entry with an empty name (the shell reads no further)",
     [](std::string* image, const Tree& t) { (*image)[RecordAt(*image, t.sub) + 4 + 4] = '\n'; },
     "Submenu termination error "},
    {"a large document whose type says sub-menu (its list ends in its first component)",
     [](std::string* image, const Tree& t) { (*image)[RecordAt(*image, t.big)] = sub_menu; },
     "led to no item"},
    {"a line far longer than a line",
     [](std::string* image, const Tree& t) {
       size_t at = RecordAt(*image, t.away);
       for (unsigned i = 10; i < 300; i++)
         if ((*image)[at + 8 + i] == '\n') (*image)[at + 8 + i] = 'n';
     },
     "-"},
    {"no root menu", [](std::string* image, const Tree&) { SetEntryValue(image, kRoot, kFreeEntry); }, "No root menu "},
    {"a root of another type", [](std::string* image, const Tree&) { (*image)[RecordAt(*image, kRoot)] = 3; },
     "Root was not sub-menu! "},
    {"a root with a back pointer",
     [](std::string* image, const Tree&) { (*image)[RecordAt(*image, kRoot) + 4] = 2; },
     "Root object back-pointer not null "},
    {"a header counting another root", [](std::string* image, const Tree&) { SetWord(image, 0, kHeaderOffset + 6, 3); },
     "Invalid root object"},
    {"an invalid type", [](std::string* image, const Tree& t) { (*image)[RecordAt(*image, t.sub)] = 9; },
     "Invalid type"},
    {"an away header of another type",
     [](std::string* image, const Tree& t) { (*image)[t.away.block * kBlockSize + EntryValue(*image, t.away)] = 4; },
     "Wrong type "},
    {"a shome that cuts an away record in two",
     [](std::string* image, const Tree& t) {
       uint16_t header = EntryValue(*image, t.away);
       uint16_t block = Word(*image, t.away.block, header + 6);
       uint16_t record = Word(*image, block, kTableOffset + 2 * Word(*image, t.away.block, header + 4));
       SetWord(image, block, kOffShome, static_cast<uint16_t>(record + 100));
     },
     ""},
    {"a damaged terminator of block 0",
     [](std::string* image, const Tree&) {
       unsigned n = 0;
       while (Word(*image, 0, kTableOffset + 2 * n) != 0) n++;
       SetWord(image, 0, kTableOffset + 2 * (n - 2), 0);
     },
     ""},
};

TEST_F(UtilFixTest, EachDamageIsFoundReportedAndMended) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    Tree t = BuildTree("d.zub");
    std::string image = FileBytes("d.zub");
    d.apply(&image, t);
    WriteBytes("d.zub", image);
    RunResult r = FixAndCheck("d.zub");
    if (*d.finding) {
      EXPECT_NE(Findings(r.err).find(d.finding), std::string::npos) << Findings(r.err);
    }
    EXPECT_EQ(FileBytes("d.BAK"), image) << "the copy is not the damaged file";
    for (const char* name : {"d.zub", "d.BAK", "d.B01"}) std::filesystem::remove(name);
  }
}

// One repair of a damaged file, checked as every repair must be (status 4,
// sound afterwards, a second repair finds nothing and changes no byte);
// "" when it holds, else what went wrong.
std::string RepairOfDamageHolds(const std::string& name, const std::string& damaged, int expected_status) {
  WriteBytes(name, damaged);
  std::string stem = name.substr(0, name.size() - 4);
  RunResult r = RunUtil({"/fix", name});
  std::string wrong;
  if (r.status != expected_status)
    wrong += "status " + std::to_string(r.status) + " (expected " + std::to_string(expected_status) + ")\n";
  if ((r.out + r.err).find("Error!") != std::string::npos) wrong += "a consistency check failed\n";
  wrong += testing_fix::RepairedFileProblems(name);
  std::string repaired = FileBytes(name);
  RunResult again = RunUtil({"/fix", name});
  if (again.status != 0 || !Blank(again.err)) wrong += "a second repair found:\n" + again.err + "\n";
  if (!(FileBytes(name) == repaired)) wrong += "a second repair changed the file\n";
  for (const std::string& n : {name, stem + ".BAK", stem + ".B01"}) std::filesystem::remove(n);
  return wrong.empty() ? "" : wrong + "findings:\n" + Findings(r.err);
}

// Every single-bit flip in the 8 bytes of every block head (sfree, lfree,
// saway, shome) is found and mended: the head always disagrees with the
// block's contents afterwards.
TEST_F(UtilFixTest, EverySingleBitFlipInABlockHeadIsMended) {
  BuildRandomTree("s.zub", 3, true);
  std::string image = FileBytes("s.zub");
  ASSERT_LT(image.size() / kBlockSize, 20u) << image.size() / kBlockSize << " blocks";
  bool away_records = false;
  for (size_t b = 0; b < image.size() / kBlockSize; b++)
    away_records = away_records || Word(image, b, kOffSaway) < Word(image, b, kOffShome);
  ASSERT_TRUE(away_records) << "the flips must meet away records too";
  unsigned failures = 0;
  for (size_t block = 0; block < image.size() / kBlockSize && failures < 5; block++) {
    for (unsigned byte = 0; byte < 8 && failures < 5; byte++) {
      for (unsigned bit = 0; bit < 8; bit++) {
        std::string damaged = image;
        damaged[block * kBlockSize + byte] ^= char(1 << bit);
        std::string wrong = RepairOfDamageHolds("s.zub", damaged, kStatusMended);
        if (wrong.empty()) continue;
        ADD_FAILURE() << "block " << block << " byte " << byte << " bit " << bit << ":\n" << wrong;
        if (++failures == 5) break;
      }
    }
  }
}

// The header's fields, each with what a sound value is: a flip that leaves
// a sound value (a colour, a reserved byte, the free chain, which is
// rebuilt anyway) needs no mending; any other is mended.
struct HeaderField {
  const char* name;
  unsigned offset, size;  // in the header
  bool (*sound)(unsigned value, const std::string& image);
};

const HeaderField kHeaderFields[] = {
    {"version", 0, 2, [](unsigned v, const std::string&) { return v == kFileVersion; }},
    {"NextFreeBlock", 2, 2, [](unsigned, const std::string&) { return true; }},
    {"TotalBlocks", 4, 2, [](unsigned v, const std::string& image) { return v == image.size() / kBlockSize; }},
    {"RootObject.ob", 6, 2, [](unsigned v, const std::string&) { return v == 1; }},
    {"RootObject.block", 8, 2, [](unsigned v, const std::string&) { return v == 0; }},
    {"dummy", 10, 2, [](unsigned v, const std::string&) { return v == 0; }},
    {"editor", 12, 1, [](unsigned, const std::string&) { return true; }},
    {"pull_selected", 23, 1, [](unsigned, const std::string&) { return true; }},
    {"MiscInfo", 24, 6, [](unsigned, const std::string&) { return true; }},
    {"saver_bias", 30, 1, [](unsigned v, const std::string&) { return v <= 3; }},
    {"menu_height", 31, 1, [](unsigned v, const std::string&) { return v >= 5 && v <= 18; }},
};

TEST_F(UtilFixTest, EverySingleBitFlipInTheHeaderIsMendedOrSound) {
  BuildRandomTree("s.zub", 4, true);
  std::string image = FileBytes("s.zub");
  for (const HeaderField& f : kHeaderFields) {
    for (unsigned bit = 0; bit < 8 * f.size; bit++) {
      std::string damaged = image;
      size_t at = kHeaderOffset + f.offset + bit / 8;
      damaged[at] ^= char(1 << (bit % 8));
      unsigned value = f.size == 2 ? Word(damaged, 0, kHeaderOffset + f.offset) : uint8_t(damaged[at]);
      int expected = f.sound(value, image) ? 0 : kStatusMended;
      std::string wrong = RepairOfDamageHolds("s.zub", damaged, expected);
      EXPECT_EQ(wrong, "") << f.name << " bit " << bit;
    }
  }
}

// A header lost whole (its block zeroed, or just the header's bytes): the
// repaired file has the version a file is made with and the settings of a
// new file, and says so.
TEST_F(UtilFixTest, ALostHeaderIsWrittenAnewWithDefaults) {
  BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  std::fill(image.begin() + kHeaderOffset, image.begin() + kBlockSize, '\0');
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_EQ(r.status, kStatusMended);
  EXPECT_NE(Findings(r.err).find("Version was 0, now is 257."), std::string::npos) << Findings(r.err);
  EXPECT_NE(Findings(r.err).find("Menu height was 0, now is 12."), std::string::npos) << Findings(r.err);
  std::string repaired = FileBytes("a.zub");
  EXPECT_EQ(Word(repaired, 0, kHeaderOffset), kFileVersion);
  EXPECT_EQ(uint8_t(repaired[kHeaderOffset + 31]), 12);
  EXPECT_EQ(uint8_t(repaired[kHeaderOffset + 12]), 0x1E) << "the editor's colour of a colour screen";
}

// The home area's start moved onto the back pointer of the block's away
// record: the block passes for sound by its head, but its away record would
// be taken for a home record.  It is rebuilt, and the object that the away
// record belongs to keeps its text under its name.
TEST_F(UtilFixTest, AHomeAreaStartingInsideTheAwayAreaIsFound) {
  Tree t = BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  handle away = GetHandle(reinterpret_cast<const uint8_t*>(image.data()) + EntryValue(image, t.away) + 4);
  uint16_t back_pointer = static_cast<uint16_t>(EntryValue(image, away) - 4);
  ASSERT_EQ(Word(image, away.block, kOffSaway), back_pointer) << "the away record is the lowest";
  SetWord(&image, away.block, kOffShome, back_pointer);
  std::string text = image.substr(RecordAt(image, t.away) + 4, 40);
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_EQ(r.status, kStatusMended);
  EXPECT_NE(Findings(r.err).find("Home offset in " + std::to_string(away.block) + " "), std::string::npos)
      << Findings(r.err);
  InitFile("a.zub");
  handle parent;
  std::vector<testing_util::StoredEntry> root = testing_util::MenuEntries(kRoot, &parent);
  ASSERT_EQ(root.size(), 5u);
  EXPECT_TRUE(SameHandle(root[4].h, t.away));
  EXPECT_EQ(StreamBytes(t.away).substr(0, 40), text);
  CloseFile();
}

// The line end after the last name of a sub-menu was hit: the list ends
// where its last whole entry ends, and the item of the cut entry is kept
// under "Unreachables".
TEST_F(UtilFixTest, ASubmenuCutShortEndsAfterItsLastWholeEntry) {
  CreateDataFile("a.zub");
  handle first = MakeText("first\n"), last = MakeText("last\n");
  handle sub = MakeMenu(kRoot);
  FillMenu(sub, kRoot, {{"First", first, false}, {"Last", last, false}});
  FillMenu(kRoot, null_handle, {{"Sub", sub, false}});
  CloseDisk();
  std::string image = FileBytes("a.zub");
  size_t at = RecordAt(image, sub) + 4 + 4 + 6 + 4 + 4;  // the line end after "Last"
  ASSERT_EQ(image.substr(at - 4, 5), "Last\n");
  image[at] = 'X';
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_EQ(r.status, kStatusMended);
  InitFile("a.zub");
  testing_fix::Walk w = testing_fix::WalkFile();
  CloseFile();
  EXPECT_NE(std::find(w.names.begin(), w.names.end(), "/Sub/First"), w.names.end());
  EXPECT_TRUE(w.reached.count(testing_fix::KeyOf(last))) << "the cut entry's item is kept";
}

// The terminator of a component's block hit, so that the table seems to
// go on into the component's own bytes: the table ends before the record
// its first entry names, and the component stays.
TEST_F(UtilFixTest, AHitTerminatorBeforeAComponentEndsTheTable) {
  Tree t = BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  handle first = GetHandle(reinterpret_cast<const uint8_t*>(image.data()) + RecordAt(image, t.big) + 4);
  ASSERT_EQ(EntryValue(image, first), 12) << "a component's record follows its one entry";
  SetWord(&image, first.block, kTableOffset + 2, 3584);  // the terminator
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_EQ(r.status, kStatusMended);
  EXPECT_EQ(Findings(r.err).find("Large Object component error"), std::string::npos) << Findings(r.err);
  InitFile("a.zub");
  std::string text = StreamBytes(t.big);
  CloseFile();
  // Every character of both components is kept (Pass 3 breaks the one long
  // line into lines of 79, a line end in place of every 80th character).
  EXPECT_EQ(std::count(text.begin(), text.end(), 'b') + std::count(text.begin(), text.end(), '\n'), 5000);
  EXPECT_EQ(text.size(), 5003u);
}

// Six blocks of nothing but the words 0x0084 (found by the fuzz harness):
// the root's entries are links to blocks past the end and its list runs to
// the end of its data without the closing 0.  The list gets its 0, and
// the links that lead nowhere go for good.
TEST_F(UtilFixTest, ASubmenuRunningToTheEndOfItsDataGetsItsClosingZero) {
  std::string image;
  while (image.size() < 6 * kBlockSize) image += std::string("\x84\x00", 2);
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_EQ(r.status, kStatusMended);
  EXPECT_NE(Findings(r.err).find("Submenu termination error "), std::string::npos);
}

// An entry that names no object is removed, and the finding names it by
// its path; the count at the end says one item was lost.
TEST_F(UtilFixTest, AnEntryThatNamesNothingIsRemovedAndNamed) {
  CreateDataFile("a.zub");
  handle kept = MakeText("kept\n");
  handle sub = MakeMenu(kRoot);
  FillMenu(sub, kRoot, {{"Oranges", handle{9, 0}, false}, {"Apples", kept, false}});
  FillMenu(kRoot, null_handle, {{"Fruit", sub, false}});
  CloseDisk();
  RunResult r = FixAndCheck("a.zub");
  EXPECT_EQ(r.status, kStatusMended);
  EXPECT_NE(Findings(r.err).find("\"/Fruit/Oranges\" led to no item; the entry is removed"), std::string::npos)
      << Findings(r.err);
  EXPECT_NE(r.out.find("Items mended: 1, moved under \"Unreachables\": 0, lost: 1.\n"), std::string::npos) << r.out;
  InitFile("a.zub");
  handle parent;
  std::vector<testing_util::StoredEntry> entries = testing_util::MenuEntries(sub, &parent);
  CloseFile();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Apples");
}

// Damage that leaves enough evidence is mended to exactly what a repair of
// the undamaged file gives.
TEST_F(UtilFixTest, AGarbledBlockHeadIsRebuiltExactly) {
  BuildTree("good.zub");
  std::string good = FileBytes("good.zub");
  FixAndCheck("good.zub");
  std::string fixed_good = FileBytes("good.zub");
  for (unsigned off : {kOffSfree, kOffLfree, kOffSaway, kOffShome}) {
    SCOPED_TRACE(off);
    std::string image = good;
    SetWord(&image, 0, off, 0x0FFF);
    WriteBytes("d.zub", image);
    FixAndCheck("d.zub");
    EXPECT_TRUE(FileBytes("d.zub") == fixed_good);
    for (const char* name : {"d.zub", "d.BAK", "d.B01"}) std::filesystem::remove(name);
  }
}

// An empty block as the free chain keeps it, appended to a file image.
void AppendEmptyBlock(std::string* image) {
  size_t at = image->size();
  image->append(kBlockSize, '\0');
  unsigned b = static_cast<unsigned>(at / kBlockSize);
  SetWord(image, b, kOffSfree, 12);
  SetWord(image, b, kOffLfree, kEmptyLfree);
  SetWord(image, b, kOffSaway, kBlockSize);
  SetWord(image, b, kOffShome, kBlockSize);
  SetWord(image, b, kTableOffset, kFreeEntry);
  SetWord(image, 0, kHeaderOffset + 4, static_cast<uint16_t>(b + 1));
}

TEST_F(UtilFixTest, AnAwayRecordWhoseHeaderWasLostIsTheFirstUnreachable) {
  Tree t = BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  std::string text = image.substr(RecordAt(image, t.away) + 4, 40);
  SetEntryValue(&image, t.away, kFreeEntry);
  AppendEmptyBlock(&image);  // where the new header goes
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_NE(Findings(r.err).find("away ob "), std::string::npos) << Findings(r.err);
  EXPECT_NE(Findings(r.err).find("Writing 'Unreachables' "), std::string::npos);
  InitFile("a.zub");
  handle parent;
  std::vector<testing_util::StoredEntry> root = testing_util::MenuEntries(kRoot, &parent);
  ASSERT_EQ(root.size(), 5u);
  EXPECT_EQ(root[0].name, "Unreachables");
  std::vector<testing_util::StoredEntry> listed = testing_util::MenuEntries(root[0].h, &parent);
  EXPECT_TRUE(SameHandle(parent, kRoot));
  ASSERT_GE(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "??0");
  EXPECT_EQ(listed[0].h.block, image.size() / kBlockSize - 1) << "the header is in the empty block";
  EXPECT_EQ(StreamBytes(listed[0].h).substr(0, 40), text);
  // The root's entry Away led to the lost header: it is gone.
  EXPECT_NE(Findings(r.err).find("\"/Away\" led to no item; the entry is removed"), std::string::npos);
  EXPECT_EQ(root[4].name, "Sub");
  CloseFile();
}

// Without an empty block the new header goes to block 0, into the free
// number the lost header left: the object is back under its own handle.
TEST_F(UtilFixTest, AnAwayRecordWhoseHeaderWasLostInAFileWithoutEmptyBlocksKeepsItsName) {
  Tree t = BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  std::string text = image.substr(RecordAt(image, t.away) + 4, 40);
  SetEntryValue(&image, t.away, kFreeEntry);
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_NE(Findings(r.err).find("away ob "), std::string::npos) << Findings(r.err);
  InitFile("a.zub");
  EXPECT_EQ(StreamBytes(t.away).substr(0, 40), text);
  CloseFile();
}

TEST_F(UtilFixTest, TheSecondEntryForAnObjectBecomesALink) {
  CreateDataFile("a.zub");
  handle doc = MakeText("shared\n");
  handle sub = MakeMenu(kRoot);
  FillMenu(sub, kRoot, {{"Again", doc, false}});
  FillMenu(kRoot, null_handle, {{"First", doc, false}, {"Sub", sub, false}});
  CloseDisk();
  RunResult r = FixAndCheck("a.zub");
  InitFile("a.zub");
  handle parent;
  std::vector<testing_util::StoredEntry> root = testing_util::MenuEntries(kRoot, &parent);
  std::vector<testing_util::StoredEntry> inner = testing_util::MenuEntries(sub, &parent);
  CloseFile();
  EXPECT_EQ(root[0].h.ob & 0x80, 0) << "the first reference is the owner";
  EXPECT_EQ(inner[0].h.ob & 0x80, 0x80) << "the second is a link";
  EXPECT_TRUE(SameHandle(inner[0].h, doc));
}

TEST_F(UtilFixTest, AnEntryNamingAComponentIsRemoved) {
  CreateDataFile("a.zub");
  handle big = MakeText(std::string(9000, 'q'));
  mpointer table = open_object(big);
  handle component = GetHandle(table->data);
  free_object(table);
  FillMenu(kRoot, null_handle, {{"Big", big, false}, {"Part", component, false}});
  CloseDisk();
  FixAndCheck("a.zub");
  InitFile("a.zub");
  handle parent;
  std::vector<testing_util::StoredEntry> root = testing_util::MenuEntries(kRoot, &parent);
  CloseFile();
  ASSERT_EQ(root.size(), 1u) << "the entry naming a component is gone";
  EXPECT_TRUE(SameHandle(root[0].h, big));
}

TEST_F(UtilFixTest, AZeroInsideAComponentThatIsNotTheLastBecomesALineEnd) {
  Tree t = BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  handle first = GetHandle(reinterpret_cast<const uint8_t*>(image.data()) + RecordAt(image, t.big) + 4);
  size_t at = first.block * kBlockSize + EntryValue(image, first) + 4 + 100;
  image[at] = 0;
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_NE(Findings(r.err).find("<"), std::string::npos);
  EXPECT_EQ(FileBytes("a.zub")[at], '\n');
}

TEST_F(UtilFixTest, AFileWithoutARootGetsAnEmptyRootOfSixBytes) {
  CreateDataFile("a.zub");
  CloseDisk();
  std::string image = FileBytes("a.zub");
  SetEntryValue(&image, kRoot, kFreeEntry);
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_NE(Findings(r.err).find("No root menu "), std::string::npos);
  InitFile("a.zub");
  mpointer root = open_object(kRoot);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, sub_menu);
  EXPECT_EQ(root->size, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(root->data), 6), std::string(6, '\0'));
  free_object(root);
  CloseFile();
}

TEST_F(UtilFixTest, ARootLostInAFullBlockZeroComesBackAndKeepsItsItemsUnreachable) {
  Tree t = BuildTree("a.zub");
  std::string image = FileBytes("a.zub");
  SetEntryValue(&image, kRoot, kFreeEntry);
  WriteBytes("a.zub", image);
  RunResult r = FixAndCheck("a.zub");
  EXPECT_NE(Findings(r.err).find("No root menu "), std::string::npos);
  InitFile("a.zub");
  testing_fix::Walk w = testing_fix::WalkFile();
  CloseFile();
  for (handle h : {t.letter, t.big, t.sub, t.inner, t.filler})
    EXPECT_TRUE(w.reached.count(testing_fix::KeyOf(h))) << h.block << "." << h.ob;
}

// No object is left out however many there are; more than one list holds
// go into parts.
// The handles a sub-menu of the open store lists, in order.
std::vector<handle> MenuEntries(handle menu) {
  std::vector<handle> entries;
  for (const auto& entry : testing_fix::ReadEntries(LargeOpen(open_object(menu)))) entries.push_back(entry.second);
  return entries;
}

// Documents made before the sub-menu that lists some of them, which the
// root has lost: each is listed when the walk over the blocks meets it, and
// leaves the list again when its sub-menu is met; the documents no menu
// lists stay, in the order they were met, and the sub-menu comes last.
TEST_F(UtilFixTest, ObjectsFoundUnderALaterUnreachableMenuLeaveTheListAndTheRestKeepTheirOrder) {
  CreateDataFile("a.zub");
  std::vector<Entry> listed;
  std::vector<handle> alone;
  for (int i = 0; i < 600; i++) {
    handle d = MakeText("text " + std::to_string(i) + "\n");
    if (i % 3 == 0)
      alone.push_back(d);
    else
      listed.push_back({"d" + std::to_string(i), d, false});
  }
  handle menu = MakeMenu(kRoot);
  FillMenu(menu, kRoot, listed);
  FillMenu(kRoot, null_handle, {});
  CloseDisk();
  FixAndCheck("a.zub");
  InitFile("a.zub");
  std::vector<handle> root = MenuEntries(kRoot);
  ASSERT_FALSE(root.empty());
  std::vector<handle> order = MenuEntries(root[0]);  // "Unreachables"
  CloseFile();
  std::vector<handle> expected = alone;
  expected.push_back(menu);
  ASSERT_EQ(order.size(), expected.size());
  for (size_t i = 0; i < order.size(); i++)
    EXPECT_TRUE(SameHandle(order[i], expected[i])) << "entry " << i;
}

TEST_F(UtilFixTest, EveryUnreachableObjectIsCollectedHoweverMany) {
  struct Case {
    int count;
    const char* last;  // the entry of the last one
  };
  for (Case c : {Case{260, "/Unreachables/??259"}, Case{4500, "/Unreachables/Part 3/??4499"}}) {
    SCOPED_TRACE(c.count);
    CreateDataFile("a.zub");
    std::set<testing_fix::Key> made;
    for (int i = 0; i < c.count; i++) made.insert(testing_fix::KeyOf(MakeText("lost " + std::to_string(i) + "\n")));
    CloseDisk();
    RunResult r = FixAndCheck("a.zub");
    EXPECT_EQ(Findings(r.err).find("overflowing"), std::string::npos);
    InitFile("a.zub");
    testing_fix::Walk w = testing_fix::WalkFile();
    CloseFile();
    unsigned missing = 0;
    for (const testing_fix::Key& k : made) missing += w.reached.count(k) ? 0 : 1;
    EXPECT_EQ(missing, 0u);
    EXPECT_NE(std::find(w.names.begin(), w.names.end(), c.last), w.names.end());
    for (const char* name : {"a.zub", "a.BAK", "a.B01"}) std::filesystem::remove(name);
  }
}

// A change that a program stopped in the middle of left its journal: the
// repair rolls it back first, as every opening does, and repairs the file
// as it was at the last commit.
TEST_F(UtilFixTest, AJournalLeftBehindIsRolledBackBeforeTheRepair) {
  Tree t = BuildTree("a.zub");
  std::string committed = FileBytes("a.zub");
  InitDisk("a.zub");
  mpointer m = open_object(t.letter);
  std::memset(m->data + 3, 'Z', m->size - 4);
  save_object(m);
  free_object(m);
  ReadBlock(t.letter.block);
  WriteBlock();  // written through the journal, never committed
  DosClose(Data);
  Data = -1;
  JournalClose();
  ASSERT_TRUE(testing_util::FileExists("a.zub-journal"));
  ASSERT_FALSE(FileBytes("a.zub") == committed);
  FixAndCheck("a.zub");
  InitFile("a.zub");
  EXPECT_EQ(StreamBytes(t.letter).find('Z'), std::string::npos) << "the uncommitted change is gone";
  CloseFile();
}

// A file larger than the image may hold: the repair gives chunks up to the
// working copy and reads them back as the passes come back to them, and
// comes to the same bytes as a repair that holds the whole file.
TEST_F(UtilFixTest, ARepairInAFewChunksOfMemoryEndsAsOneWithTheWholeFile) {
  CreateDataFile("a.zub");
  std::vector<Entry> entries;
  for (int i = 0; i < 1400; i++)
    entries.push_back({"Doc " + std::to_string(i), MakeText(std::string(2500 + i % 700, static_cast<char>('a' + i % 26)) + "\n"), false});
  handle menu = MakeMenu(kRoot);
  FillMenu(menu, kRoot, entries);
  FillMenu(kRoot, null_handle, {{"All", menu, false}});
  CloseDisk();
  std::string image = FileBytes("a.zub");
  ASSERT_GT(image.size() / kBlockSize, 1100u) << "more than two chunks";
  SetEntryValue(&image, entries[3].h, 6);                    // in block of the first chunk
  SetWord(&image, entries[900].h.block, kOffShome, 0x0BAD);  // a head in the second
  SetWord(&image, entries[1390].h.block, kOffSaway, 77);     // and in the third
  std::string results[2];
  for (unsigned limit : {1u, 0u}) {
    WriteBytes("a.zub", image);
    FixChunkLimit = limit;
    RunResult r = limit == 1 ? FixAndCheck("a.zub") : RunUtil({"/fix", "a.zub"});
    FixChunkLimit = 4;
    EXPECT_EQ(r.status, kStatusMended);
    results[limit] = FileBytes("a.zub");
    for (const char* name : {"a.BAK", "a.B01"}) std::filesystem::remove(name);
  }
  EXPECT_TRUE(results[0] == results[1]) << "the repair depends on how much of the file it holds";
}

// ---- refusals ---------------------------------------------------------------------

TEST_F(UtilFixTest, AMissingFileIsNotCreated) {
  RunResult r = RunUtil({"/fix", "none.zub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "I couldn't find that file!\n");
  EXPECT_FALSE(testing_util::FileExists("none.zub"));
}

TEST_F(UtilFixTest, AFileThatIsNotADataFileIsRefusedWithoutAChange) {
  for (const std::string& bytes : {std::string(), std::string(4096, 'x'), std::string("just a letter\n"),
                                   std::string(10000, '\0')}) {
    WriteBytes("n.zub", bytes);
    RunResult r = RunUtil({"/fix", "n.zub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"n.zub\" is not a data file"), std::string::npos) << r.err;
    EXPECT_TRUE(FileBytes("n.zub") == bytes);
    EXPECT_FALSE(testing_util::FileExists("n.BAK"));
  }
}

// Another program holding the data file with the exclusive lock, of
// either kind: a whole-file lock or a record lock.
TEST_F(UtilFixTest, AFileAnotherProgramHoldsIsRefusedWithoutAChange) {
  for (bool record_lock : {false, true}) {
    SCOPED_TRACE(record_lock ? "record lock" : "whole-file lock");
    BuildTree("a.zub");
    std::string before = FileBytes("a.zub");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {  // another program with the data file open
      int fd = ::open("a.zub", O_RDWR);
      struct flock whole = {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      if (record_lock)
        ::fcntl(fd, F_SETLK, &whole);
      else
        ::flock(fd, LOCK_EX);
      char c = 'r';
      (void)!::write(ready[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    RunResult r = RunUtil({"/fix", "a.zub"});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"a.zub\" is open in another program"), std::string::npos) << r.err;
    EXPECT_TRUE(FileBytes("a.zub") == before);
    EXPECT_FALSE(testing_util::FileExists("a.BAK"));
    // Once it has let go, the repair runs.
    EXPECT_EQ(RunUtil({"/fix", "a.zub"}).status, kStatusMended);
    for (const char* name : {"a.zub", "a.BAK"}) std::filesystem::remove(name);
  }
}

int FailCreations(const char* path, int flags, mode_t mode) {
  if (flags & O_CREAT) {
    errno = ENOSPC;
    return -1;
  }
  return ::open(path, flags, mode);
}

int NoLinks(const char*, const char*) {
  errno = EPERM;  // as on a file system without them
  return -1;
}

TEST_F(UtilFixTest, WhenNoCopyCanBeKeptNothingIsChanged) {
  std::string image = DamagedImage("a.zub");
  sys.link = NoLinks;
  sys.open = FailCreations;
  RunResult r = RunUtil({"/fix", "a.zub"});
  SysCallsReset();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("I couldn't keep a copy of \"a.zub\""), std::string::npos) << r.err;
  EXPECT_TRUE(FileBytes("a.zub") == image);
}

// Without links the copy kept is a file of its own, byte for byte the
// damaged one.
TEST_F(UtilFixTest, WithoutLinksTheDamagedFileIsCopied) {
  std::string image = DamagedImage("a.zub");
  sys.link = NoLinks;
  RunResult r = FixAndCheck("a.zub");
  SysCallsReset();
  EXPECT_NE(r.out.find("kept as \"a.BAK\""), std::string::npos) << r.out;
  EXPECT_TRUE(FileBytes("a.BAK") == image);
}

// Writes of more than a block fail: the repaired file is written in large
// runs, the store's own files block by block.
ssize_t FailLargeWrites(int fd, const void* buf, size_t n) {
  if (n > kBlockSize) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, n);
}

// A repaired file that cannot be written whole (a full disk) never takes
// the damaged file's place, and nothing of it is left behind.
TEST_F(UtilFixTest, ARepairThatCannotBeWrittenChangesNothing) {
  std::string image = DamagedImage("a.zub");
  sys.write = FailLargeWrites;
  RunResult r = RunUtil({"/fix", "a.zub"});
  SysCallsReset();
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("I couldn't write the repaired file beside \"a.zub\": No space left on device. "
                       "Nothing was changed."),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(FileBytes("a.zub") == image);
  EXPECT_FALSE(testing_util::FileExists("a.BAK")) << "a copy of an unchanged file is left behind";
  EXPECT_FALSE(testing_util::FileExists("a.zub-fix"));
  EXPECT_FALSE(testing_util::FileExists("a.zub-journal"));
  // Once the disk takes it, the repair runs.
  FixAndCheck("a.zub");
}

// A file with a journal left behind whose rollback stops part-way: the file
// may differ from what it was, so the run says so, keeps the copy and the
// journal (the next opening rolls back again), and ends with status 2.
TEST_F(UtilFixTest, ARollbackThatStopsPartWaySaysWhatIsTrue) {
  Tree t = BuildTree("a.zub");
  InitDisk("a.zub");
  for (handle h : {t.letter, t.inner}) {
    mpointer m = open_object(h);
    std::memset(m->data + 3, 'Z', m->size - 4);
    save_object(m);
    free_object(m);
    ReadBlock(h.block);
    WriteBlock();  // written through the journal, never committed
  }
  DosClose(Data);
  Data = -1;
  JournalClose();
  std::string damaged = FileBytes("a.zub");
  ASSERT_TRUE(testing_util::FileExists("a.zub-journal"));
  sys.link = NoLinks;  // the copy is written: one write
  DosFaultsStart(fault_write, 2, EIO, true);  // after the copy: the rollback's writes
  RunResult r = RunUtil({"/fix", "a.zub"});
  DosFaultsStop();
  SysCallsReset();
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("I couldn't roll back the unfinished change of \"a.zub\": Input/output error. Its journal "
                       "stays beside it, and the file as it was is kept as \"a.BAK\"."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Nothing was changed"), std::string::npos);
  EXPECT_TRUE(FileBytes("a.BAK") == damaged);
  EXPECT_TRUE(testing_util::FileExists("a.zub-journal"));
  std::filesystem::remove("a.BAK");
  FixAndCheck("a.zub");
}

// The repaired file is the data file under the same name: the same
// permissions, and a name that is a symbolic link stays one, its target
// repaired.
TEST_F(UtilFixTest, TheRepairedFileTakesThePlaceOfTheDamagedOne) {
  std::string image = DamagedImage("target.zub");
  ASSERT_EQ(::chmod("target.zub", 0640), 0);
  ASSERT_EQ(::symlink("target.zub", "a.zub"), 0);
  FixAndCheck("a.zub");
  struct stat st;
  ASSERT_EQ(::lstat("a.zub", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("target.zub", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(FileBytes("target.zub") == image) << "the target was not repaired";
  EXPECT_TRUE(FileBytes("a.BAK") == image);
  EXPECT_FALSE(testing_util::FileExists("target.zub-fix"));
}

// A repair killed at any moment leaves the damaged file or the repaired
// one, whole, and no journal: the repaired file takes the place of the
// damaged one in one step.  The next repair does the rest.
TEST_F(UtilFixTest, ARepairKilledAtAnyMomentLeavesTheDamagedOrTheRepairedFile) {
  CreateDataFile("k.zub");
  std::vector<Entry> entries;
  for (int i = 0; i < 300; i++)
    entries.push_back({"Doc " + std::to_string(i), MakeText(std::string(3000 + i, static_cast<char>('a' + i % 26))), false});
  FillMenu(kRoot, null_handle, entries);
  handle damaged_entry = entries[7].h;
  CloseDisk();
  std::string damaged = FileBytes("k.zub");
  SetEntryValue(&damaged, damaged_entry, 6);
  WriteBytes("r.zub", damaged);
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(RunUtil({"/fix", "r.zub"}).status, kStatusMended);
  long took_us = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
  std::string repaired = FileBytes("r.zub");
  ASSERT_FALSE(repaired == damaged);
  std::mt19937 rng(14);
  for (int run = 0; run < 30 && !HasFailure(); run++) {
    WriteBytes("k.zub", damaged);
    for (const char* name : {"k.BAK", "k.B01"}) std::filesystem::remove(name);
    pid_t child = ::fork();
    if (child == 0) ::_exit(RunUtil({"/fix", "k.zub"}).status);
    ::usleep(static_cast<useconds_t>(rng() % static_cast<unsigned long>(took_us + took_us / 4 + 1)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string now = FileBytes("k.zub");
    EXPECT_TRUE(now == damaged || now == repaired) << "run " << run << ": a file of " << now.size() << " bytes";
    EXPECT_FALSE(testing_util::FileExists("k.zub-journal")) << "run " << run;
  }
  int last = RunUtil({"/fix", "k.zub"}).status;  // 0 when the repaired file was in place already
  ASSERT_TRUE(last == 0 || last == kStatusMended) << last;
  EXPECT_TRUE(FileBytes("k.zub") == repaired);
  EXPECT_FALSE(testing_util::FileExists("k.zub-fix"));
}

TEST_F(UtilFixTest, AnEarlierCopyIsNeverOverwritten) {
  BuildTree("a.zub");
  WriteBytes("a.BAK", "an older copy");
  RunResult r = RunUtil({"/fix", "a.zub"});
  EXPECT_NE(r.out.find("kept as \"a.B01\""), std::string::npos) << r.out;
  EXPECT_EQ(FileBytes("a.BAK"), "an older copy");
}

}  // namespace

// ---- random damage -------------------------------------------------------------

namespace corrupter {

struct Range {
  size_t from, to;  // file offsets [from, to)
};

// The bytes that are an object's own: its table entry, its record (or its
// away header, the away record and that record's entry), and for a large
// object every component's entry and record.
std::vector<Range> OwnBytes(const std::string& image, handle h) {
  std::vector<Range> own;
  auto entry = [&](handle x) {
    size_t at = x.block * kBlockSize + kTableOffset + 2 * x.ob;
    own.push_back({at, at + 2});
  };
  entry(h);
  uint16_t e = EntryValue(image, h);
  size_t record;
  if (e < Word(image, h.block, kOffSfree)) {
    own.push_back({h.block * kBlockSize + e, h.block * kBlockSize + e + 8});
    handle away = GetHandle(reinterpret_cast<const uint8_t*>(image.data()) + h.block * kBlockSize + e + 4);
    entry(away);
    record = away.block * kBlockSize + EntryValue(image, away);
    own.push_back({record - 4, record + 4 + Word(image, 0, record + 2)});
  } else {
    record = h.block * kBlockSize + e;
    own.push_back({record, record + 4 + Word(image, 0, record + 2)});
  }
  if (uint8_t(image[record + 1]) & kLargeFlag) {
    for (unsigned i = 0; i + 4 <= Word(image, 0, record + 2); i += 4) {
      handle c = GetHandle(reinterpret_cast<const uint8_t*>(image.data()) + record + 4 + i);
      if (c.block == 0) break;
      entry(c);
      size_t at = c.block * kBlockSize + EntryValue(image, c);
      own.push_back({at, at + 4 + kMaxSmallData});
    }
  }
  return own;
}

bool Hit(const std::string& before, const std::string& after, const std::vector<Range>& own) {
  for (Range r : own)
    for (size_t i = r.from; i < r.to; i++)
      if (i >= after.size() || before[i] != after[i]) return true;
  return false;
}

// One of the four kinds of damage, chosen and placed by rng.
std::string Damage(const std::string& image, std::mt19937& rng, std::string* what) {
  std::string out = image;
  size_t blocks = image.size() / kBlockSize;
  switch (rng() % 4) {
    case 0: {
      unsigned n = 1 + rng() % 24;
      *what = "flipped " + std::to_string(n) + " bytes";
      for (unsigned i = 0; i < n; i++) out[rng() % out.size()] ^= char(1 + rng() % 255);
      break;
    }
    case 1: {
      size_t b = rng() % blocks;
      *what = "zeroed block " + std::to_string(b);
      std::fill(out.begin() + b * kBlockSize, out.begin() + (b + 1) * kBlockSize, '\0');
      break;
    }
    case 2: {
      size_t keep = kBlockSize + rng() % (out.size() - kBlockSize);
      *what = "cut at " + std::to_string(keep);
      out.resize(keep);
      break;
    }
    default: {
      size_t a = rng() % blocks, b = rng() % blocks;
      *what = "swapped blocks " + std::to_string(a) + " and " + std::to_string(b);
      for (size_t i = 0; i < kBlockSize; i++) std::swap(out[a * kBlockSize + i], out[b * kBlockSize + i]);
      break;
    }
  }
  return out;
}

}  // namespace corrupter

// Random damage to files built by the store: afterwards every object whose
// own bytes were not hit is still there under its handle, reached from the
// root (under its name or under "Unreachables"), with its text intact.
TEST_F(UtilFixTest, RandomDamageLosesNoObjectWhoseOwnBytesWereNotHit) {
  // ZUB_FIX_SEEDS=n runs n damaged files instead of 40; ZUB_FIX_SHOW=1
  // prints what each repair printed.
  // ZUB_FIX_FIRST_SEED=s starts there (to look at one damaged file again).
  const unsigned kSeeds = std::getenv("ZUB_FIX_SEEDS") ? unsigned(std::atoi(std::getenv("ZUB_FIX_SEEDS"))) : 40;
  const unsigned kFirst = std::getenv("ZUB_FIX_FIRST_SEED") ? unsigned(std::atoi(std::getenv("ZUB_FIX_FIRST_SEED"))) : 1;
  unsigned objects = 0, untouched = 0, kept = 0;
  for (unsigned seed = kFirst; seed < kFirst + kSeeds; seed++) {
    BuildRandomTree("r.zub", 1000 + seed);
    std::string image = FileBytes("r.zub");
    // The objects and their texts, before the damage (components apart).
    InitFile("r.zub");
    std::vector<handle> all = testing_fix::AllObjects();
    testing_fix::Walk tree = testing_fix::WalkFile();
    std::map<testing_fix::Key, std::string> texts;
    for (handle h : all)
      if (!tree.components.count(testing_fix::KeyOf(h)) && testing_util::TypeOf(h) != sub_menu)
        texts[testing_fix::KeyOf(h)] = StreamBytes(h);
    CloseFile();
    std::mt19937 rng(seed);
    std::string what;
    std::string damaged = corrupter::Damage(image, rng, &what);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + what);
    WriteBytes("r.zub", damaged);
    RunResult fixed = FixAndCheck("r.zub");
    if (std::getenv("ZUB_FIX_SHOW")) std::fprintf(stderr, "%s\n%s\n", fixed.out.c_str(), fixed.err.c_str());  // what it found
    InitFile("r.zub");
    testing_fix::Walk after = testing_fix::WalkFile();
    for (handle h : all) {
      testing_fix::Key k = testing_fix::KeyOf(h);
      if (tree.components.count(k)) continue;
      objects++;
      if (corrupter::Hit(image, damaged, corrupter::OwnBytes(image, h))) continue;
      untouched++;
      bool there = after.reached.count(k) && (!texts.count(k) || StreamBytes(h) == texts[k]);
      EXPECT_TRUE(there) << "object " << h.block << "." << h.ob << " lost";
      kept += there ? 1 : 0;
    }
    CloseFile();
    for (const char* name : {"r.zub", "r.BAK", "r.B01"}) std::filesystem::remove(name);
  }
  EXPECT_EQ(kept, untouched) << objects << " objects, " << untouched << " not hit, " << kept << " kept";
  EXPECT_GT(untouched, objects / 2);
}
