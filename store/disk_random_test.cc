// Randomised test of the object store against a model of every object's
// bytes: long runs of create, resize (0 to 4080 bytes), save, open and
// delete over many objects, and streams of up to 61455 bytes (large objects
// of several components) created, read, rewritten and deleted among them,
// with the neighbourhood list moved about as entering sub-menus does.  After
// every step the store (the block self-test included) has reported nothing
// and every object and stream is read back against the model; every few
// steps the whole file is checked too, and now and then it is closed and
// opened again and checked on disk.
//
// ZUB_SOAK_STEPS=<n> runs every seed for n steps instead of the short run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/large.h"
#include "store/services.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"

namespace {

// The largest data an object may grow to when it has to go away: an away
// record holds at most 4076 bytes.  Growing past it may be refused.
constexpr unsigned kMaxAwayData = kMaxRecord - 8;

unsigned Key(handle h) { return (unsigned{h.block} << 8) | h.ob; }
handle HandleOf(unsigned key) { return handle{static_cast<uint16_t>(key & 0xFF), static_cast<uint16_t>(key >> 8)}; }

class RandomStore {
 public:
  RandomStore(unsigned seed, const std::string& name) : rng_(seed), name_(name) {}

  void Run(long steps) {
    for (step_ = 0; step_ < steps && !::testing::Test::HasFatalFailure(); step_++) {
      OneStep();
      ASSERT_TRUE(g_reports.empty()) << "step " << step_ << ":\n" << ReportsText();
      ExpectEveryObject();
      if (step_ % 64 == 63) CheckAll();
      if (step_ % 400 == 399) Reopen();
    }
    CheckAll();
    Reopen();
    CheckAll();
  }

  void CheckAll() {
    ASSERT_EQ(ProblemsText(CheckOpenStore()), "") << "step " << step_;
    ExpectEveryObject();
  }

  // Every object and stream holds the model's bytes.  Reading them opens
  // objects, which moves the neighbourhood list about; the list and
  // LastHandle are put back so that the checks do not steer the run.
  void ExpectEveryObject() {
    uint16_t kept_nearby[kNearbySize];
    std::copy(std::begin(Nearby), std::end(Nearby), kept_nearby);
    handle kept_last = LastHandle;
    for (const auto& [key, bytes] : model_) ExpectObject(HandleOf(key), bytes);
    for (const auto& [key, bytes] : streams_) ExpectStream(HandleOf(key), bytes);
    std::copy(std::begin(kept_nearby), std::end(kept_nearby), Nearby);
    LastHandle = kept_last;
    ASSERT_TRUE(g_reports.empty()) << "reading back, step " << step_ << ":\n" << ReportsText();
  }

  void Reopen() {
    CloseDisk();
    ASSERT_EQ(ProblemsText(CheckDataFile(name_.c_str())), "") << "closed, step " << step_;
    ASSERT_EQ(InitDisk(name_.c_str()), no);
    for (const auto& [key, bytes] : model_) ExpectObject(HandleOf(key), bytes);
    for (const auto& [key, bytes] : streams_) ExpectStream(HandleOf(key), bytes);
  }

 private:
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  // Mostly small objects, some of every size up to 4080.
  unsigned RandomSize() {
    switch (Pick(8)) {
      case 0: return Pick(5);
      case 1: case 2: case 3: return Pick(200);
      case 4: case 5: return 200 + Pick(1000);
      case 6: return 1000 + Pick(2500);
      default: return 3500 + Pick(581);
    }
  }

  void Fill(mpointer m) {
    for (unsigned i = 0; i < m->size; i++) m->data[i] = static_cast<uint8_t>(rng_());
  }

  std::vector<uint8_t> Bytes(mpointer m) { return std::vector<uint8_t>(m->data, m->data + m->size); }

  void ExpectObject(handle h, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(object_exists(h), yes) << h.block << "." << h.ob << " step " << step_;
    mpointer m = open_object(h);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(SameHandle(m->h, h));
    EXPECT_EQ(Bytes(m), bytes) << h.block << "." << h.ob << " step " << step_;
    free_object(m);
  }

  // Streams: mostly large, some small enough for one object, and some of
  // 4077 to 4080 bytes, which only a block with room at home keeps small.
  unsigned RandomStreamSize() {
    switch (Pick(8)) {
      case 0: case 1: return Pick(kMaxSmallData + 1);
      case 2: return kMaxAwayData + 1 + Pick(kMaxSmallData - kMaxAwayData);
      default: return kMaxSmallData + 1 + Pick(kLargeMaxSize - kMaxSmallData - 1);
    }
  }

  std::vector<uint8_t> RandomBytes(unsigned size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng_());
    return bytes;
  }

  void ExpectStream(handle h, const std::vector<uint8_t>& bytes) {
    LargeObject* L = LargeOpen(open_object(h));
    ASSERT_NE(L, nullptr);
    std::vector<uint8_t> got(bytes.size());
    LargeRead(L, got.data(), static_cast<unsigned>(got.size()));
    LargeClose(L);
    EXPECT_EQ(got, bytes) << "stream " << h.block << "." << h.ob << " step " << step_;
  }

  handle RandomStream() {
    auto it = streams_.begin();
    std::advance(it, Pick(static_cast<unsigned>(streams_.size())));
    return HandleOf(it->first);
  }

  void StreamStep() {
    unsigned choice = Pick(4);
    if (streams_.empty() || choice == 0) {
      std::vector<uint8_t> bytes = RandomBytes(RandomStreamSize());
      LargeObject* L = LargeCreate(document, static_cast<unsigned>(bytes.size()));
      LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
      LargeClose(L);
      ASSERT_EQ(model_.count(Key(LastHandle)) + streams_.count(Key(LastHandle)), 0u);
      streams_[Key(LastHandle)] = bytes;
    } else if (choice == 1) {
      handle h = RandomStream();
      ExpectStream(h, streams_[Key(h)]);
    } else if (choice == 2) {
      handle h = RandomStream();
      std::vector<uint8_t> bytes = RandomBytes(RandomStreamSize());
      LargeObject* L = LargeRewrite(open_object(h), static_cast<unsigned>(bytes.size()));
      LargeWrite(L, bytes.data(), static_cast<unsigned>(bytes.size()));
      LargeClose(L);
      streams_[Key(h)] = bytes;
    } else {
      handle h = RandomStream();
      LargeDelete(open_object(h));
      streams_.erase(Key(h));
      ASSERT_EQ(object_exists(h), no);
    }
  }

  handle RandomLive() {
    auto it = model_.begin();
    std::advance(it, Pick(static_cast<unsigned>(model_.size())));
    return HandleOf(it->first);
  }

  void Create() {
    mpointer m = make_new_object(document, RandomSize());
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(SameHandle(m->h, LastHandle));
    ASSERT_EQ(model_.count(Key(m->h)) + streams_.count(Key(m->h)), 0u)
        << "a live handle was handed out again";
    Fill(m);
    save_object(m);
    model_[Key(m->h)] = Bytes(m);
    free_object(m);
  }

  void Resize() {
    handle h = RandomLive();
    mpointer m = open_object(h);
    ASSERT_NE(m, nullptr);
    unsigned old = m->size;
    unsigned len = RandomSize();
    m = resize_object(m, len);
    unsigned want = std::max(len, 4u);
    if (m->size == old && want != old) {
      // Refused: only a size no away record can hold, reported as such.
      ASSERT_GT(want, kMaxAwayData) << "step " << step_;
      ASSERT_EQ(g_reports.size(), 1u) << ReportsText();
      ASSERT_EQ(g_reports[0].number, 662);
      g_reports.clear();
      free_object(m);
      return;
    }
    ASSERT_EQ(m->size, want);
    // The first bytes stay as they were in the copy; the rest are new.
    std::vector<uint8_t>& bytes = model_[Key(h)];
    for (unsigned i = 0; i < std::min(old, want); i++) ASSERT_EQ(m->data[i], bytes[i]);
    for (unsigned i = std::min(old, want); i < want; i++) m->data[i] = static_cast<uint8_t>(rng_());
    save_object(m);
    bytes = Bytes(m);
    free_object(m);
  }

  void Save() {
    handle h = RandomLive();
    mpointer m = open_object(h);
    ASSERT_NE(m, nullptr);
    for (unsigned n = Pick(8); n > 0; n--) m->data[Pick(m->size)] = static_cast<uint8_t>(rng_());
    save_object(m);
    model_[Key(h)] = Bytes(m);
    free_object(m);
  }

  void Delete() {
    handle h = RandomLive();
    delete_object(h);
    model_.erase(Key(h));
    ASSERT_EQ(object_exists(h), no);
  }

  // As entering a sub-menu does: its block first, the one before, then the
  // blocks of its items.
  void MoveNearby() {
    uint16_t previous = Nearby[0];
    for (uint16_t& n : Nearby) n = kNoBlock;
    Nearby[0] = model_.empty() ? 0 : RandomLive().block;
    Nearby[1] = previous;
    for (int i = 2; i < 2 + static_cast<int>(Pick(17)) && !model_.empty(); i++) Nearby[i] = RandomLive().block;
  }

  void OneStep() {
    if (Nearby[0] == kNoBlock) Nearby[0] = 0;  // the current sub-menu's block never empties
    unsigned choice = Pick(100);
    bool few = model_.size() < 8, many = model_.size() > 120;
    if (model_.empty() || (choice < 30 && !many) || few) {
      Create();
    } else if (choice < 55) {
      Resize();
    } else if (choice < 65) {
      Save();
    } else if (choice < 75) {
      handle h = RandomLive();
      ExpectObject(h, model_[Key(h)]);
    } else if (choice < 90) {
      Delete();
    } else if (choice < 96) {
      StreamStep();
    } else {
      MoveNearby();
    }
  }

  std::mt19937 rng_;
  std::string name_;
  std::map<unsigned, std::vector<uint8_t>> model_;    // every live object's bytes
  std::map<unsigned, std::vector<uint8_t>> streams_;  // every live stream's content
  long step_ = 0;
};

long StepsPerSeed() {
  const char* soak = std::getenv("ZUB_SOAK_STEPS");
  return soak ? std::atol(soak) : 1500;
}

class DiskRandomTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    ResetTestServices();
    BlockSelfTestOn = yes;
    name_ = ::testing::TempDir() + "disk_random_" + std::to_string(GetParam()) + "_" +
            std::to_string(getpid()) + ".ZUB";
    unlink(name_.c_str());
  }
  void TearDown() override {
    if (Data >= 0) CloseDisk();
    unlink(name_.c_str());
  }
  std::string name_;
};

TEST_P(DiskRandomTest, EveryObjectKeepsItsBytesAndTheFileStaysSound) {
  ASSERT_EQ(InitDisk(name_.c_str()), yes);
  RandomStore store(GetParam(), name_);
  store.Run(StepsPerSeed());
}

INSTANTIATE_TEST_SUITE_P(Seeds, DiskRandomTest, ::testing::Values(1u, 2u, 3u, 20260101u));

}  // namespace
