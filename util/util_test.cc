// The command line of ZUB_UTIL: which operation and files each form picks,
// the handle argument and what is wrong with a bad one, the ".ZUB" rule,
// the usage text, and the console services.
#include "util/util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "store/services.h"
#include "util/testing_util.h"

namespace {

using testing_util::RunResult;
using testing_util::RunUtil;

// For a row whose valid is false, the fields from op on are placeholders: the loop skips such rows
// before it compares them.
struct CommandCase {
  std::vector<std::string> args;
  bool valid;
  Operation op;
  // Which file lands here depends on the operation. For /export it is the source named first and
  // other is the destination; for /import it is the destination named last and other is the
  // source, so "/import other.zub 2.1 dest" gives "dest.ZUB" here and "other.zub" there.
  std::string data_file;  // zub_data_zub
  std::string other;      // dosfile
  // The initializer lists ob before block, the reverse of the text on the command line: "3.5" is
  // written {5, 3} and "0:7" is {7, 0}.
  handle h;
};

// Builds an argv as main would get it: a program name in front and a null pointer behind, which
// the count leaves out. The pointers lead into words, so words has to be complete before the first
// is taken; adding a string later could move the others and leave argv dangling.
bool Parse(std::vector<std::string> args) {
  std::vector<std::string> words = {"ZUB_UTIL"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(UtilCommandLine, EachFormPicksItsOperationAndFiles) {
  std::string dir = testing_util::ScratchDir();
  std::string existing = dir + "/work.zub";
  // The rows without a switch depend on this file: its path, with or without the extension, gives
  // op_fix, while a name that matches no file gives op_usage. The "/WORK" row also needs a file
  // system that tells upper from lower case.
  testing_util::WriteBytes(existing, std::string(4096, '\0'));
  // Rows with a slash or a single dash pin how loosely a word is matched: "/frobnicate" still
  // means fix, and "-E" and "/i" stand for export and import. With two dashes "--help" passes but
  // "--frob" is refused.
  const CommandCase cases[] = {
      {{}, true, op_usage, "ZUB.ZUB", "", null_handle},
      {{"mydata"}, true, op_usage, "mydata.ZUB", "", null_handle},  // names no file
      {{existing}, true, op_fix, existing, "", null_handle},       // a path
      {{dir + "/work"}, true, op_fix, existing, "", null_handle},  // .ZUB in any case
      {{dir + "/WORK"}, true, op_usage, dir + "/WORK.ZUB", "", null_handle},  // the name's case counts
      {{"/FIX", "a.zub"}, true, op_fix, "a.zub", "", null_handle},
      {{"-fix"}, true, op_fix, "ZUB.ZUB", "", null_handle},
      {{"/frobnicate", "work"}, true, op_fix, "work.ZUB", "", null_handle},
      {{"--help"}, true, op_help, "ZUB.ZUB", "", null_handle},
      {{"-h"}, true, op_help, "ZUB.ZUB", "", null_handle},
      {{"/?"}, true, op_help, "ZUB.ZUB", "", null_handle},
      {{"/export", "x.zub", "3.5", "out"}, true, op_export, "x.zub", "out.ZUB", {5, 3}},
      {{"-E", "x", "3.5", "out.zub"}, true, op_export, "x.ZUB", "out.zub", {5, 3}},
      {{"/import", "other.zub", "2.1", "dest"}, true, op_import, "dest.ZUB", "other.zub", {1, 2}},
      {{"/i", "src", "0:7", "d.ZuB"}, true, op_import, "d.ZuB", "src.ZUB", {7, 0}},
      {{"/export", "x.zub", "3.5"}, false, op_fix, "", "", null_handle},
      {{"/import", "a", "1.1", "b", "c"}, false, op_fix, "", "", null_handle},
      {{"/export", "x.zub", "3.5", "out.txt"}, false, op_fix, "", "", null_handle},
      {{"/import", "x.doc", "3.5", "out"}, false, op_fix, "", "", null_handle},
      {{"/fix", "x.zub.bak"}, false, op_fix, "", "", null_handle},
      {{"notes.txt"}, false, op_fix, "", "", null_handle},
      {{"--frob"}, false, op_fix, "", "", null_handle},
      {{"/q", "x"}, false, op_fix, "", "", null_handle},
      {{"/"}, false, op_fix, "", "", null_handle},
      {{"/export", "x.zub", "3.5", ""}, false, op_fix, "", "", null_handle},
  };
  FILE* saved_err = util_err;
  util_err = std::tmpfile();  // the reasons of the refusals are tested below
  for (const CommandCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ASSERT_EQ(Parse(c.args), c.valid);
    if (!c.valid) continue;
    // The parse returns just success or failure; what it picked is read from these globals, which
    // the next row's parse sets anew.
    EXPECT_EQ(operation, c.op);
    EXPECT_EQ(zub_data_zub, c.data_file);
    EXPECT_EQ(dosfile, c.other);
    EXPECT_EQ(argh.block, c.h.block);
    EXPECT_EQ(argh.ob, c.h.ob);
  }
  std::fclose(util_err);
  util_err = saved_err;
  std::filesystem::remove_all(dir);
}

// Both numbers zero is the null handle and is refused, but one zero is fine, as in "0.1" and
// "65535.0". The limits are 65535 for the block and 31 for the slot. "65536.1" guards against
// silent wrapping: cut to 16 bits, 65536 becomes 0, and the text would pass as the valid handle
// 0.1.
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
      {"1.70000", false, 0, 0}, {"1.32", false, 0, 0},   {"0.31", true, 0, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No valid row contains 99, so a value left over from here can't be mistaken for a parsed one.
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

const char kUsage[] =
    "Usage: ZUB_UTIL /fix <filename.zub>\n"
    "       ZUB_UTIL /import <source> <handle> <dest.zub>\n"
    "       ZUB_UTIL /export <source.zub> <handle> <destination>\n";

TEST(UtilCommandLine, NothingAskedOrAnUnknownWordGivesTheUsageAndStatusOne) {
  // These fail at different stages: an empty line and a name without a file parse successfully as
  // op_usage, while the others are refused by the parse. The user sees the same result either way.
  const std::vector<std::vector<std::string>> unknown = {
      {}, {"/import", "a.zub", "1.1"}, {"-z"}, {"--version"}, {"nosuchfile"},
  };
  for (const auto& args : unknown) {
    RunResult r = RunUtil(args);
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the very start, so the output must
    // begin with kUsage but may go on after it.
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("/fix"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // Help that was asked for counts as success, hence status 0 with the same text that gives status
  // 1 above.
  for (const char* help : {"--help", "-h", "/H", "/?"}) {
    RunResult r = RunUtil({help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << help;
  }
}

// The test creates none of the files it names, so the complaint about the argument has to come
// before any attempt to open one. "WORK." shows that a bare trailing dot counts as an extension;
// without the dot, .ZUB would be appended.
TEST(UtilCommandLine, ABadHandleOrFileNameSaysWhatIsWrongWithIt) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"/export", "x.zub", "0.0", "out"},
       "The handle \"0.0\" is wrong: 0.0 is the null handle, which names no item.\n"},
      {{"/export", "x.zub", "3.5x", "out"}, "The handle \"3.5x\" is wrong: something follows the slot number.\n"},
      {{"/import", "a.zub", "2.40", "b"}, "The handle \"2.40\" is wrong: slots are numbered 0 to 31.\n"},
      {{"/import", "a.zub", "x", "b"},
       "The handle \"x\" is wrong: it must be a block number, one character (normally a dot) and a "
       "slot number, like 3.5.\n"},
      {{"/import", "a.zub", "3", "b"},
       "The handle \"3\" is wrong: the slot number is missing (a handle is written like 3.5).\n"},
      {{"/import", "a.zub", "70000.1", "b"}, "The handle \"70000.1\" is wrong: its numbers must be below 65536.\n"},
      {{"/export", "x.zub", "0.1", "WORK.TXT"},
       "Illegal file extension: \"WORK.TXT\" (a data file ends in .ZUB).\n"},
      {{"/export", "x.zub", "0.1", "WORK."}, "Illegal file extension: \"WORK.\" (a data file ends in .ZUB).\n"},
      {{"notes.txt"}, "Illegal file extension: \"notes.txt\" (a data file ends in .ZUB).\n"},
  };
  for (const auto& c : cases) {
    // The "notes.txt" row has a single argument, so the third is looked at only where there is
    // one.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    RunResult r = RunUtil(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(UtilCommandLine, FixRefusesAFileThatIsNoDataFileAndLeavesItAlone) {
  std::string dir = testing_util::ScratchDir();
  std::string file = dir + "/a.zub";
  testing_util::WriteBytes(file, std::string(4096, 'x'));
  RunResult r = RunUtil({"/FIX", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not a data file"), std::string::npos);
  // Comparing the whole content catches a refusal that comes only after something was written.
  EXPECT_EQ(testing_util::FileBytes(file), std::string(4096, 'x'));
  std::filesystem::remove_all(dir);
}

// A name that cannot even be looked at is named, with the system's reason,
// in every role.
TEST(UtilCommandLine, ANameThatCannotBeLookedAtIsNamedWithTheReason) {
  std::string dir = testing_util::ScratchDir();
  // 304 characters in one path component exceed the usual limit of 255, and in_a_file uses a plain
  // file as a directory. Both errors differ from a file that is simply missing.
  std::string too_long = dir + "/" + std::string(300, 'n') + ".zub";
  std::string in_a_file = dir + "/plain/x.zub";
  testing_util::WriteBytes(dir + "/plain", "a file, no directory");
  struct {
    std::vector<std::string> args;
    std::string name, reason;
  } cases[] = {
      {{"/fix", too_long}, too_long, "File name too long"},
      {{"/fix", in_a_file}, in_a_file, "Not a directory"},
      {{"/export", too_long, "0.1", dir + "/out.zub"}, too_long, "File name too long"},
      {{"/import", in_a_file, "0.1", dir + "/dest.zub"}, in_a_file, "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RunResult r = RunUtil(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "I couldn't open \"" + c.name + "\": " + c.reason + ".\n");
  }
  // An export whose source can't be opened must not leave an output file behind.
  EXPECT_FALSE(testing_util::FileExists(dir + "/out.zub"));
  std::filesystem::remove_all(dir);
}

// ---- console services ---------------------------------------------------------

struct CapturedOutput {
  FILE* saved_out;
  FILE* saved_err;
  FILE* out;
  FILE* err;
};

// Every call needs a matching Release, or later tests would go on writing to the temporary files.
// Read the captured text before Release, since a tmpfile vanishes when it is closed.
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
  // A condition that holds prints nothing, so DISK(234) appears once in the expected text although
  // it is checked twice.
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
  // The question itself must still reach the error output, even though no answer can come.
  EXPECT_EQ(GetEnum("Disk Error - Disk full or disk removed?", "Retry/Ignore/Abort", 0), -1);
  std::string err = testing_util::StreamText(c.err);
  Release(&c);
  EXPECT_NE(err.find("Disk full"), std::string::npos);
}

TEST(UtilServices, RepairMessagesStandOnTheirOwnIndentedLines) {
  CapturedOutput c = Capture();
  // An ordinary message brings its own line break and tab in front, but "-" and a lone line break
  // are appended as they are. That gives "now is 4.-", then the break, then "\n\tfirst". Error3
  // puts its second part on a new line without a tab, and its empty third part adds nothing.
  Err("NoOfBlocks was %d, now is %d.", 3, 4);
  Err("-");
  Err("\n");
  Error3("first", "second", "");
  std::string err = testing_util::StreamText(c.err);
  Release(&c);
  EXPECT_EQ(err, "\n\tNoOfBlocks was 3, now is 4.-\n\n\tfirst\nsecond");
}

// EXPECT_EXIT runs its statement in a child process, so Exit doesn't end the test program, and the
// store_file and errno set in the second case stay in that child.
TEST(UtilServicesDeathTest, ExitPrintsTheMessageWithABellAndEndsWithItsStatus) {
  // The empty pattern matches any error output, so this case checks the status alone.
  EXPECT_EXIT(Exit(2, "Out of memory"), ::testing::ExitedWithCode(2), "");
  // A file problem names the file and the system's reason on the error output.
  EXPECT_EXIT(
      {
        store_file = "no/such/dir/out.zub";
        errno = ENOENT;
        Exit(1, "Couldn't open the data-file");
      },
      ::testing::ExitedWithCode(1),
      "Couldn't open the data-file \"no/such/dir/out.zub\": No such file or directory\a");
}

}  // namespace
