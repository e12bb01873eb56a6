// ZUB_UTIL on a disk that will not take its writes: with the Nth write,
// extension or sync failing, for every N, a failed import leaves the
// destination byte for byte as it was and a failed export leaves no output;
// both end with a status other than 0 and 5 and a message naming the file
// and the system's reason.  Each run is a child process (a failure ends the
// program through Exit).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/journal.h"
#include "store/test_block.h"
#include "store/testing_check.h"
#include "store/testing_powercut.h"
#include "util/testing_util.h"
#include "util/util.h"

namespace {

using testing_util::CreateDataFile;
using testing_util::FileBytes;
using testing_util::FileExists;
using testing_util::FillMenu;
using testing_util::MakeMenu;
using testing_util::MakeText;

constexpr handle kRoot = {1, 0};

std::string Lines(size_t bytes) {
  std::string text;
  for (int n = 0; text.size() < bytes; n++) text += "copied line " + std::to_string(n) + "\n";
  text.resize(bytes);
  return text;
}

struct Outcome {
  int status;
  std::string messages;  // standard and error output
};

// UtilMain on args in a child process whose file layer fails as planned,
// with `input` as the keyboard.
Outcome RunFailing(const std::vector<std::string>& args, DosFaultKind kind, long n, int error,
                   bool lasting, const std::string& input = "") {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    FILE* out = std::fopen("messages.txt", "w");
    util_out = out;
    util_err = out;
    util_in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), util_in);
    std::rewind(util_in);
    std::vector<std::string> words = {"ZUB_UTIL"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    DosFaultsStart(kind, n, error, lasting);
    int status = UtilMain(static_cast<int>(words.size()), argv.data());
    std::fclose(out);
    _exit(status);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, FileBytes("messages.txt")};
  unlink("messages.txt");
  return o;
}

// Calls of each kind a run makes when nothing fails.
std::vector<long> CountCalls(const std::vector<std::string>& args, const std::string& input = "") {
  DosFaultsStart(fault_write, 0, 0);
  testing_util::RunResult r = testing_util::RunUtil(args, input);
  std::vector<long> counts = {DosFaultsSeen(fault_write), DosFaultsSeen(fault_extend),
                              DosFaultsSeen(fault_sync)};
  DosFaultsStop();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return counts;
}

class UtilFailureTest : public testing_util::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // The source: a sub-menu with texts of several sizes, and a document.
    CreateDataFile("src.zub");
    handle sub = MakeMenu(kRoot);
    std::vector<testing_util::Entry> entries;
    for (int i = 0; i < 5; i++)
      entries.push_back({"Text " + std::to_string(i), MakeText(Lines(i == 2 ? 20000 : 900)), false});
    FillMenu(sub, kRoot, entries);
    FillMenu(kRoot, null_handle, {{"Papers", sub, false}, {"Letter", MakeText(Lines(3000)), false}});
    CloseDisk();
    // The destination: a few items and an empty sub-menu to import into.
    CreateDataFile("dest.zub");
    target_ = MakeMenu(kRoot);
    FillMenu(kRoot, null_handle, {{"Own", MakeText(Lines(5000)), false}, {"Inbox", target_, false}});
    CloseDisk();
  }
  void TearDown() override {
    DosFaultsStop();
    ScratchDirTest::TearDown();
  }
  handle target_;
};

// The failures a run meets: every write failing once (the utility tries it
// again), every sync failing once, and the disk full from every extension on.
struct Plan {
  DosFaultKind kind;
  int error;
  bool lasting;
};
const Plan kPlans[] = {{fault_write, EIO, false}, {fault_sync, EIO, false}, {fault_extend, ENOSPC, true}};

void ExpectNamedFailure(const Outcome& o, const char* file, int error) {
  EXPECT_NE(o.status, 0) << o.messages;
  EXPECT_NE(o.status, 5) << o.messages;
  EXPECT_NE(o.messages.find(file), std::string::npos) << o.messages;
  EXPECT_NE(o.messages.find(std::strerror(error)), std::string::npos) << o.messages;
}

TEST_F(UtilFailureTest, AFailedImportLeavesTheDestinationByteForByte) {
  std::vector<std::string> args = {"/import", "src.zub", testing_util::HandleText(target_), "dest.zub"};
  std::string before = FileBytes("dest.zub");
  std::vector<long> counts = CountCalls(args);
  std::string after = FileBytes("dest.zub");
  ASSERT_NE(after, before);
  for (const Plan& p : kPlans) {
    for (long n = 1; n <= counts[p.kind]; n++) {
      SCOPED_TRACE("call " + std::to_string(n) + " of kind " + std::to_string(p.kind));
      testing_util::WriteBytes("dest.zub", before);
      Outcome o = RunFailing(args, p.kind, n, p.error, p.lasting);
      EXPECT_FALSE(FileExists(JournalName("dest.zub")));
      if (o.status == 0) {  // tried again, or a failure after the commit
        EXPECT_EQ(FileBytes("dest.zub"), after);
        continue;
      }
      ExpectNamedFailure(o, "dest.zub", p.error);
      ASSERT_EQ(FileBytes("dest.zub"), before) << ProblemsText(CheckDataFile("dest.zub"));
    }
  }
  EXPECT_EQ(FileBytes("src.zub").size() % 4096, 0u);
}

// A failed export leaves nothing of its own, and a file it was to replace
// (the user said yes to its going) byte for byte as it was: the new file
// takes its place only once it is whole.
TEST_F(UtilFailureTest, AFailedExportLeavesNoOutputAndTheFileItWouldReplace) {
  std::vector<std::string> args = {"/export", "src.zub", "0.1", "out.zub"};
  // 0.1 is the root: the whole file.
  struct {
    const char* what;
    bool file_before;
  } cases[] = {{"no file before", false}, {"a data file before, to be replaced", true}};
  std::string old = FileBytes("dest.zub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto put_back = [&] {
      unlink("out.zub");
      if (c.file_before) testing_util::WriteBytes("out.zub", old);
    };
    put_back();
    std::string input = c.file_before ? "y" : "";
    std::vector<long> counts = CountCalls(args, input);
    std::string after = FileBytes("out.zub");
    ASSERT_NE(after, old);
    for (const Plan& p : kPlans) {
      for (long n = 1; n <= counts[p.kind]; n++) {
        SCOPED_TRACE("call " + std::to_string(n) + " of kind " + std::to_string(p.kind));
        put_back();
        Outcome o = RunFailing(args, p.kind, n, p.error, p.lasting, input);
        EXPECT_FALSE(FileExists(JournalName("out.zub")));
        EXPECT_FALSE(FileExists("out.zub-export")) << "the scratch file is left";
        if (o.status == 0) {
          EXPECT_EQ(FileBytes("out.zub"), after);
          continue;
        }
        ExpectNamedFailure(o, "out.zub", p.error);
        EXPECT_EQ(o.messages.find("out.zub-export"), std::string::npos) << o.messages;
        if (c.file_before) EXPECT_EQ(FileBytes("out.zub"), old);
        else EXPECT_FALSE(FileExists("out.zub"));
      }
    }
  }
}

// A power cut at any moment of an export over a data file (the user said
// yes to its going) leaves under its name the old file or the new one,
// whole: never a part of either, nor nothing.
TEST_F(UtilFailureTest, APowerCutDuringAnExportLeavesTheOldFileOrTheNewOne) {
  std::string old = FileBytes("dest.zub");
  testing_util::WriteBytes("out.zub", old);
  StartRecording();
  testing_util::RunResult r = testing_util::RunUtil({"/export", "src.zub", "0.1", "out.zub"}, "y");
  SysCallsReset();
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Event> recorded = events;
  std::string made = FileBytes("out.zub");
  ASSERT_NE(made, old);
  std::string out = "out.zub";  // as the run names it, in the scratch directory "."
  bool renamed = false;
  for (const Event& e : recorded) renamed = renamed || (e.kind == Event::rename && e.to == out);
  ASSERT_TRUE(renamed) << "the export was not renamed into place";
  std::map<std::string, FileImage> start;
  start[out] = FileImage{true, std::vector<uint8_t>(old.begin(), old.end())};
  std::mt19937 rng(2027);
  for (size_t cut = 0; cut <= recorded.size(); cut++) {
    for (int variant = 0; variant < 3; variant++) {
      events = recorded;
      std::map<std::string, FileImage> files = PowerCut(start, cut, ".", &rng);
      ASSERT_TRUE(files[out].exists) << "cut after " << cut << " of " << recorded.size() << " calls";
      std::string now(files[out].bytes.begin(), files[out].bytes.end());
      ASSERT_TRUE(now == old || now == made)
          << "cut after " << cut << " of " << recorded.size() << " calls, variant " << variant
          << ": out.zub is neither the old file nor the new one (" << now.size() << " bytes)";
    }
  }
  events.clear();
}

// A destination that would need more blocks than a data file may hold
// (the limit lowered here, so that a small file reaches it) is left byte
// for byte as it was; an export that would is not left at all.  Both end
// with status 1 and say why, naming the file.
TEST_F(UtilFailureTest, AFileThatWouldPassTheBlockLimitIsLeftAsItWas) {
  std::vector<std::string> import = {"/import", "src.zub", testing_util::HandleText(target_), "dest.zub"};
  std::string before = FileBytes("dest.zub");
  BlockLimit = static_cast<uint16_t>(before.size() / kBlockSize + 2);
  std::string limit = std::to_string(BlockLimit);
  Outcome o = RunFailing(import, fault_write, 0, 0, false);
  EXPECT_EQ(o.status, 1) << o.messages;
  EXPECT_NE(o.messages.find("The data file is full: dest.zub holds " + limit + " blocks"), std::string::npos)
      << o.messages;
  EXPECT_EQ(FileBytes("dest.zub"), before) << ProblemsText(CheckDataFile("dest.zub"));
  EXPECT_FALSE(FileExists(JournalName("dest.zub")));
  BlockLimit = 3;
  o = RunFailing({"/export", "src.zub", "0.1", "out.zub"}, fault_write, 0, 0, false);
  EXPECT_EQ(o.status, 1) << o.messages;
  EXPECT_NE(o.messages.find("The data file is full: out.zub holds 3 blocks"), std::string::npos) << o.messages;
  EXPECT_FALSE(FileExists("out.zub"));
  EXPECT_FALSE(FileExists(JournalName("out.zub")));
  BlockLimit = kMostBlocks;
}

// A damaged destination (a header counting fewer blocks than the file
// holds, which the store mends in memory on open) is not written by an
// import that fails its checks.
TEST_F(UtilFailureTest, AnImportRefusedLeavesADamagedDestinationAlone) {
  std::string bytes = FileBytes("dest.zub");
  bytes[4068] = 1;  // TotalBlocks low byte: one block only
  bytes[4069] = 0;
  testing_util::WriteBytes("dest.zub", bytes);
  testing_util::RunResult r = testing_util::RunUtil({"/import", "src.zub", "0.9", "dest.zub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FileBytes("dest.zub"), bytes);
}

}  // namespace
