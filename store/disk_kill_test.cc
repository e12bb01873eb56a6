// A program killed with SIGKILL at a random moment, many times over one
// data file: a child process makes random changes (objects created,
// rewritten to other sizes and deleted, streams of several blocks created
// and deleted), each followed by the flush of a wait for a key, after which
// it tells the parent what the file now holds.  The parent kills it at a
// random moment; the file must then pass the whole-file checker, and every
// object told of before the last completed wait must be there with its
// bytes (the change in flight may be there or not).  The next child goes
// on with the killed file.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/large.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_services.h"
#include "store/testing_store.h"

namespace {

// What the file holds for one object: its bytes follow from these.
struct Held {
  unsigned version;
  unsigned size;
  bool stream;  // written and read as a large object's stream
};
using Model = std::map<unsigned, Held>;  // by block << 8 | slot

unsigned Key(handle h) { return (unsigned{h.block} << 8) | h.ob; }
handle HandleOf(unsigned key) {
  return handle{static_cast<uint16_t>(key & 0xFF), static_cast<uint16_t>(key >> 8)};
}
uint8_t ByteOf(unsigned key, const Held& held, unsigned i) {
  return static_cast<uint8_t>(key * 31 + held.version * 7 + i % 251 + 1);
}

constexpr unsigned kMostObjects = 40;  // a told state fits one pipe write

// ---- the child: random changes, told after each completed flush ----------

std::string Told(const Model& model, const char* kind, unsigned key, const Held& next) {
  std::ostringstream out;
  out << kind << ' ' << key << ' ' << next.version << ' ' << next.size << ' ' << next.stream;
  for (const auto& [k, h] : model) out << ' ' << k << ':' << h.version << ':' << h.size << ':' << h.stream;
  out << '\n';
  return out.str();
}

void Tell(int fd, const std::string& line) {
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
}

unsigned MakeObject(const Held& held) {
  if (held.stream) {
    LargeObject* L = LargeCreate(document, held.size);
    unsigned key = 0;
    for (unsigned i = 0; i < held.size; i++) LargePutc(0, L);
    LargeClose(L);
    key = Key(LastHandle);
    mpointer m = open_object(LastHandle);
    L = LargeRewrite(m, held.size);
    for (unsigned i = 0; i < held.size; i++) LargePutc(ByteOf(key, held, i), L);
    LargeClose(L);
    return key;
  }
  mpointer m = make_new_object(document, held.size);
  unsigned key = Key(m->h);
  for (unsigned i = 0; i < held.size; i++) m->data[i] = ByteOf(key, held, i);
  save_object(m);
  free_object(m);
  return key;
}

void Rewrite(unsigned key, const Held& held) {
  mpointer m = open_object(HandleOf(key));
  m = resize_object(m, held.size);
  for (unsigned i = 0; i < held.size; i++) m->data[i] = ByteOf(key, held, i);
  save_object(m);
  free_object(m);
}

void Delete(unsigned key) {
  mpointer m = open_object(HandleOf(key));
  LargeDelete(m);
}

// The wait for a key: the data file is flushed, the parent is told, and a
// key comes from the parent (a byte on `keys`).
void WaitForAKey(const Model& model, const Held& next, int fd, int keys) {
  FlushBuffer();
  Tell(fd, Told(model, "done", 0, next));
  char key;
  if (read(keys, &key, 1) != 1) _exit(0);
}

// Whether the child keeps its blocks in memory to the commit (ZUB_UTIL).
bool child_keeps_blocks_in_memory = false;

[[noreturn]] void ChangeForEver(const std::string& name, Model model, unsigned seed, int fd, int key_fd) {
  std::mt19937 rng(seed);  // 32-bit results
  BlockSelfTestOn = yes;
  KeepBlocksInMemory = child_keeps_blocks_in_memory ? yes : no;
  InitDisk(name.c_str());
  for (unsigned n = 0;; n++) {
    unsigned pick = static_cast<unsigned>(rng() % 8);
    std::vector<unsigned> keys;
    for (const auto& [k, h] : model) keys.push_back(k);
    unsigned key = keys.empty() ? 0 : keys[static_cast<size_t>(rng()) % keys.size()];
    Held next{n + 1, static_cast<unsigned>(4 + rng() % 3000), false};
    if (keys.empty() || (pick < 3 && model.size() < kMostObjects)) {
      next.stream = pick == 0;
      if (next.stream) next.size = static_cast<unsigned>(4081 + rng() % 9000);
      Tell(fd, Told(model, "make", 0, next));
      model[MakeObject(next)] = next;
    } else if (pick < 6 && !model[key].stream) {
      Tell(fd, Told(model, "rewrite", key, next));
      Rewrite(key, next);
      model[key] = next;
    } else {
      Tell(fd, Told(model, "delete", key, next));
      Delete(key);
      model.erase(key);
    }
    WaitForAKey(model, next, fd, key_fd);
  }
}

// ---- the parent ------------------------------------------------------------

// One told line: the change in flight (or "done") and the objects held.
struct Line {
  std::string kind;
  unsigned key = 0;
  Held next{};
  Model model;
};

Line Parse(const std::string& text) {
  std::istringstream in(text);
  Line line;
  in >> line.kind >> line.key >> line.next.version >> line.next.size >> line.next.stream;
  std::string item;
  while (in >> item) {
    unsigned k, v, s, st;
    if (std::sscanf(item.c_str(), "%u:%u:%u:%u", &k, &v, &s, &st) == 4) line.model[k] = {v, s, st != 0};
  }
  return line;
}

// The bytes of an object as the store reads them back, or none.
bool ReadBack(unsigned key, const Held& held, std::vector<uint8_t>* bytes) {
  handle h = HandleOf(key);
  if (!object_exists(h)) return false;
  mpointer m = open_object(h);
  if (!m) return false;
  bytes->clear();
  if (held.stream) {
    LargeObject* L = LargeOpen(m);
    for (unsigned i = 0; i < held.size && !LargeEof(L); i++) bytes->push_back(static_cast<uint8_t>(LargeGetch(L)));
    LargeClose(L);
  } else {
    bytes->assign(m->data, m->data + m->size);
    free_object(m);
  }
  return true;
}

bool Holds(unsigned key, const Held& held) {
  std::vector<uint8_t> bytes;
  if (!ReadBack(key, held, &bytes) || bytes.size() != held.size) return false;
  for (unsigned i = 0; i < held.size; i++)
    if (bytes[i] != ByteOf(key, held, i)) return false;
  return true;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestServices();
    name_ = ScratchFileName("disk_kill");
  }
  void TearDown() override {
    if (Data >= 0) CloseDisk();
    unlink(name_.c_str());
  }

  // Starts a child on the file and gives it `keys` keys, one after each
  // wait; then kills it `delay` microseconds later: at its next wait, or,
  // with `at_any_moment`, while it goes on changing the file (keys keep
  // coming).  Returns the lines it wrote.
  std::vector<Line> RunAndKill(unsigned seed, unsigned keys, unsigned delay, bool at_any_moment) {
    int told_fds[2], key_fds[2];
    EXPECT_EQ(pipe(told_fds), 0);
    EXPECT_EQ(pipe(key_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(told_fds[0]);
      close(key_fds[1]);
      ChangeForEver(name_, model_, seed, told_fds[1], key_fds[0]);
    }
    close(told_fds[1]);
    close(key_fds[0]);
    std::string text;
    size_t scanned = 0;  // text before it has been looked at for waits
    unsigned waits = 0;
    while (waits <= keys) {
      char buf[4096];
      ssize_t got = read(told_fds[0], buf, sizeof buf);
      if (got <= 0) break;
      text.append(buf, static_cast<size_t>(got));
      for (size_t end; waits <= keys && (end = text.find('\n', scanned)) != std::string::npos;
           scanned = end + 1) {
        if (text.compare(scanned, 5, "done ") != 0) continue;
        if (++waits <= keys && write(key_fds[1], "k", 1) != 1) ADD_FAILURE() << "no key given";
      }
    }
    if (at_any_moment) {
      std::string many(4096, 'k');
      if (write(key_fds[1], many.data(), many.size()) < 0) ADD_FAILURE() << "no keys given";
    }
    usleep(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself";
    for (;;) {
      char buf[4096];
      ssize_t got = read(told_fds[0], buf, sizeof buf);
      if (got <= 0) break;
      text.append(buf, static_cast<size_t>(got));
    }
    close(told_fds[0]);
    close(key_fds[1]);
    std::vector<Line> told;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      told.push_back(Parse(text.substr(start, end - start)));
    return told;
  }

  // The file after a kill: sound, and holding what the last completed wait
  // held, the change in flight either done or not.
  void ExpectHeld(const std::vector<Line>& told, unsigned run, bool at_a_wait) {
    Line in_flight;
    if (!told.empty()) {
      const Line& last = told.back();
      if (last.kind == "done") model_ = last.model;
      else in_flight = last, model_ = last.model;
    }
    std::vector<uint8_t> before = ReadFileBytes(name_);
    ASSERT_EQ(InitDisk(name_.c_str()), no);
    ASSERT_EQ(ProblemsText(CheckOpenStore()), "") << "run " << run;
    for (const auto& [key, held] : model_) {
      if (in_flight.kind != "" && key == in_flight.key) {
        bool old_or_new = Holds(key, held) || (in_flight.kind == "rewrite" && Holds(key, in_flight.next)) ||
                          (in_flight.kind == "delete" && !object_exists(HandleOf(key)));
        EXPECT_TRUE(old_or_new) << "run " << run << ": the object in flight, " << key;
        continue;
      }
      EXPECT_TRUE(Holds(key, held)) << "run " << run << ": object " << HandleOf(key).block << "."
                                    << HandleOf(key).ob << " version " << held.version;
    }
    // The one in flight settles the model: as the file now has it.
    if (in_flight.kind == "rewrite" && Holds(in_flight.key, in_flight.next)) model_[in_flight.key] = in_flight.next;
    if (in_flight.kind == "delete" && !object_exists(HandleOf(in_flight.key))) model_.erase(in_flight.key);
    if (in_flight.kind == "make") {
      // A new object may be there; it is not told of, so it is simply kept
      // out of the model.
    }
    CloseDisk();
    ASSERT_EQ(ProblemsText(CheckDataFile(name_.c_str())), "") << "run " << run;
    // A program killed at a wait left nothing half done: opening and
    // closing the file writes nothing.
    if (at_a_wait) {
      EXPECT_EQ(ReadFileBytes(name_), before) << "run " << run << ": opening and closing wrote";
    }
  }

  void RunMany(bool at_any_moment) {
    std::mt19937 rng(1729);
    for (unsigned run = 0; run < 60 && !HasFatalFailure(); run++) {
      unsigned keys = static_cast<unsigned>(rng() % 12);
      unsigned delay = static_cast<unsigned>(rng() % 3000);
      std::vector<Line> told = RunAndKill(static_cast<unsigned>(rng()), keys, delay, at_any_moment);
      ExpectHeld(told, run, !at_any_moment);
    }
  }

  std::string name_;
  Model model_;
};

TEST_F(KillTest, AProgramKilledWhileItWaitsForAKeyLeavesEverythingItStored) { RunMany(false); }

// Killed in the middle of a change, even between two block writes: the
// change reaches the disk all or nothing (the opening rolls a cut-off
// change back).
TEST_F(KillTest, AProgramKilledAtAnyMomentLeavesEverythingOfItsLastWait) { RunMany(true); }

// The same with the blocks held in memory to the commit: it writes them all
// at once, between the journal's sync and the commit.
TEST_F(KillTest, AProgramHoldingItsBlocksKilledAtAnyMomentLeavesItsLastWait) {
  child_keeps_blocks_in_memory = true;
  RunMany(true);
  child_keeps_blocks_in_memory = false;
}

}  // namespace
