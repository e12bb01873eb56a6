// The command line of ZUB_UTIL: which operation and files each form picks,
// the handle argument, the ".ZUB" rule, the usage text, and the console
// services.
#include "util/util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/services.h"
#include "util/testing_util.h"

namespace {

using testing_util::RunResult;
using testing_util::RunUtil;

struct CommandCase {
  std::vector<std::string> args;
  bool valid;
  Operation op;
  std::string data_file;  // zub_data_zub
  std::string other;      // dosfile
  handle h;
};

bool Parse(std::vector<std::string> args) {
  std::vector<std::string> words = {"ZUB_UTIL"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(UtilCommandLine, EachFormPicksItsOperationAndFiles) {
  const CommandCase cases[] = {
      {{}, true, op_fix, "ZUB.ZUB", "", null_handle},
      {{"mydata"}, true, op_fix, "mydata.ZUB", "", null_handle},
      {{"/FIX", "a.zub"}, true, op_fix, "a.zub", "", null_handle},
      {{"/home/me/work.zub"}, true, op_fix, "/home/me/work.zub", "", null_handle},  // a path
      {{"-fix"}, true, op_fix, "ZUB.ZUB", "", null_handle},
      {{"/frobnicate", "work"}, true, op_fix, "work.ZUB", "", null_handle},
      {{"/export", "x.zub", "3.5", "out"}, true, op_export, "x.zub", "out", {5, 3}},
      {{"-E", "x", "3.5", "out.zub"}, true, op_export, "x.ZUB", "out.zub", {5, 3}},
      {{"/import", "other.zub", "2.1", "dest"}, true, op_import, "dest.ZUB", "other.zub", {1, 2}},
      {{"/i", "src", "0:7", "d.ZuB"}, true, op_import, "d.ZuB", "src", {7, 0}},
      {{"/export", "x.zub", "3.5"}, false, op_fix, "", "", null_handle},
      {{"/import", "a", "1.1", "b", "c"}, false, op_fix, "", "", null_handle},
      {{"/q", "x"}, false, op_fix, "", "", null_handle},
      {{"/"}, false, op_fix, "", "", null_handle},
      {{"/export", "x.zub", "3.5", ""}, false, op_fix, "", "", null_handle},
  };
  for (const CommandCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ASSERT_EQ(Parse(c.args), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(operation, c.op);
    EXPECT_EQ(zub_data_zub, c.data_file);
    EXPECT_EQ(dosfile, c.other);
    EXPECT_EQ(argh.block, c.h.block);
    EXPECT_EQ(argh.ob, c.h.ob);
  }
}

TEST(UtilCommandLine, HandleIsBlockThenOneCharacterThenSlot) {
  struct {
    const char* text;
    bool valid;
    uint16_t block, ob;
  } cases[] = {
      {"3.5", true, 3, 5},     {"0.1", true, 0, 1},      {"12x30", true, 12, 30},
      {"65535.0", true, 65535, 0},
      {"0.0", false, 0, 0},    {"3.5x", false, 0, 0},    {"3.", false, 0, 0},
      {".5", false, 0, 0},     {"3", false, 0, 0},       {"", false, 0, 0},
      {"3..5", false, 0, 0},   {"-3.5", false, 0, 0},    {"65536.1", false, 0, 0},
      {"1.70000", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    handle h = {99, 99};
    ASSERT_EQ(ParseHandle(c.text, &h), c.valid);
    if (!c.valid) {
      EXPECT_EQ(h.block, 99) << "a bad handle leaves the result alone";
      continue;
    }
    EXPECT_EQ(h.block, c.block);
    EXPECT_EQ(h.ob, c.ob);
  }
}

TEST(UtilCommandLine, ZubExtensionIsAppendedUnlessPresent) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a.ZUB"},           {"abc", "abc.ZUB"},         {".zub", ".zub"},
      {"x.Zub", "x.Zub"},       {"WORK.TXT", "WORK.TXT.ZUB"}, {"C:\\A.B\\WORK", "C:\\A.B\\WORK.ZUB"},
      {"data.zubx", "data.zubx.ZUB"}, {"", ".ZUB"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(WithZubExtension(in), out) << in;
}

const char kUsage[] =
    "Usage: ZUB_UTIL /fix <filename.zub>\n"
    "       ZUB_UTIL /import <source> <handle> <dest.zub>\n"
    "       ZUB_UTIL /export <source.zub> <handle> <destination>\n";

TEST(UtilCommandLine, BadArgumentsPrintTheUsageAndEndWithStatusOne) {
  const std::vector<std::vector<std::string>> bad = {
      {"/export", "x.zub", "0.0", "out"},
      {"/export", "x.zub", "3.5x", "out"},
      {"/import", "a.zub", "1.1"},
      {"-z"},
  };
  for (const auto& args : bad) {
    RunResult r = RunUtil(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
  }
}

TEST(UtilCommandLine, FixSaysRepairIsNotAvailableAndLeavesTheFileAlone) {
  std::string dir = testing_util::ScratchDir();
  std::string file = dir + "/a.zub";
  testing_util::WriteBytes(file, std::string(4096, 'x'));
  RunResult r = RunUtil({"/FIX", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not available"), std::string::npos);
  EXPECT_EQ(testing_util::FileBytes(file), std::string(4096, 'x'));
  std::filesystem::remove_all(dir);
}

// ---- console services ---------------------------------------------------------

struct CapturedOutput {
  FILE* saved_out;
  FILE* saved_err;
  FILE* out;
  FILE* err;
};

CapturedOutput Capture() {
  CapturedOutput c{util_out, util_err, std::tmpfile(), std::tmpfile()};
  util_out = c.out;
  util_err = c.err;
  return c;
}

void Release(CapturedOutput* c) {
  util_out = c->saved_out;
  util_err = c->saved_err;
  std::fclose(c->out);
  std::fclose(c->err);
}

TEST(UtilServices, ConsistencyReportsArePlainLinesAndTheRunGoesOn) {
  CapturedOutput c = Capture();
  DiskAssert(1, "DISK", 234);
  DiskAssert(0, "DISK", 234);
  assertion(0, "UTIL", 130);
  Error("Disk error: No space left on device", kHelpDiskError);
  std::string out = testing_util::StreamText(c.out);
  Release(&c);
  EXPECT_EQ(out, "Error! DISK(234)\a\nError! UTIL(130)\a\nDisk error: No space left on device\n");
}

TEST(UtilServices, NobodyAnswersAChoiceSoItIsEsc) {
  CapturedOutput c = Capture();
  EXPECT_EQ(GetEnum("Disk Error - Disk full or disk removed?", "Retry/Ignore/Abort", 0), -1);
  std::string err = testing_util::StreamText(c.err);
  Release(&c);
  EXPECT_NE(err.find("Disk full"), std::string::npos);
}

TEST(UtilServices, RepairMessagesStandOnTheirOwnIndentedLines) {
  CapturedOutput c = Capture();
  Err("NoOfBlocks was %d, now is %d.", 3, 4);
  Err("-");
  Err("\n");
  Error3("first", "second", "");
  std::string err = testing_util::StreamText(c.err);
  Release(&c);
  EXPECT_EQ(err, "\n\tNoOfBlocks was 3, now is 4.-\n\n\tfirst\nsecond");
}

TEST(UtilServicesDeathTest, ExitPrintsTheMessageWithABellAndEndsWithItsStatus) {
  EXPECT_EXIT(Exit(2, "Out of memory"), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(
      {
        util_out = stderr;  // the death test reads the error output
        Exit(1, "Couldn't open the data-file");
      },
      ::testing::ExitedWithCode(1), "Couldn't open the data-file\a");
}

}  // namespace
