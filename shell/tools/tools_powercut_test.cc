// Power cuts replayed over the real shell's tree operations: copy, sort,
// options and a directory import, each run through the main loop on its
// keys with every file system call recorded.  A cut after any of those
// calls, with the writes since each file's last sync there or not, in any
// order, possibly torn, must open as one of the file's committed states
// (the one before the operation, or one of the commits it made at its
// waits for a key), never older than a commit that was complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "shell/tools/tools.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/testing_check.h"
#include "store/testing_powercut.h"
#include "store/testing_store.h"
#include "store/undo.h"

namespace {

const std::string kRight = "\x1b[C";
const char* const kData = "ZUB.ZUB";
const char* const kJournal = "ZUB.ZUB-journal";

// The data file at each commit, and how many calls had been recorded then.
std::vector<std::vector<uint8_t>> commits;
std::vector<size_t> commit_ends;
void NoteCommit(const CommittedChange&) {
  commits.push_back(ReadFileBytes(kData));
  commit_ends.push_back(events.size());
}

class ShellPowerCutTest : public ShellFileTest {
 protected:
  void TearDown() override {
    SysCallsReset();
    JournalCommitted = UndoChangeCommitted;  // as the program has it
    ShellFileTest::TearDown();
  }
  handle Doc(const std::string& text) { return MakeTextItem(document, {text}); }
  // A small tree in the root: three notes out of order and a sub-menu.
  void BuildTree() {
    handle inner = MakeSubMenu(this_menu, {{"Letter", Doc("Dear")}, {"Bill", Doc("Pay")}});
    AddEntry("zeta", Doc("z"));
    AddEntry("Alpha", Doc("a"));
    AddEntry("Mail", inner);
    AddEntry("beta", Doc("b"));
    Reenter();
    FlushBuffer();
  }
  // Runs the keys through the main loop, recording, then closes the file
  // (still recording) and replays a power cut after every call.
  void RunAndCut(std::vector<std::string> keys) {
    std::vector<uint8_t> before = ReadFileBytes(kData);
    commits.clear();
    commit_ends.clear();
    // Started again under the recorder, so that it knows the journal too.
    CloseFile();
    StartRecording();
    InitFile(kData);
    Reenter();
    JournalCommitted = NoteCommit;
    keys.push_back(kEsc);
    keys.push_back("y");
    Script(keys);
    RunMainLoop();
    CloseFile();
    SysCallsReset();
    JournalCommitted = UndoChangeCommitted;  // as the program has it
    std::vector<Event> recorded = events;
    ASSERT_FALSE(commits.empty()) << "the operation committed nothing";
    EXPECT_NE(commits.back(), before) << "the operation changed nothing";
    EXPECT_EQ(ReadFileBytes(kData), commits.back());
    std::map<std::string, FileImage> start;
    start[kData] = FileImage{true, before};
    start[kJournal] = FileImage{};
    std::mt19937 rng(31);
    for (size_t cut = 0; cut <= recorded.size(); cut++) {
      size_t complete = 0;  // commits complete by then
      while (complete < commit_ends.size() && commit_ends[complete] <= cut) complete++;
      for (int variant = 0; variant < 3; variant++) {
        events = recorded;
        std::map<std::string, FileImage> files = PowerCut(start, cut, ".", &rng);
        unlink(kJournal);
        WriteFileBytes(kData, files[kData].bytes);
        if (files[kJournal].exists) WriteFileBytes(kJournal, files[kJournal].bytes);
        InitDisk(kData);
        CloseDisk();
        std::vector<uint8_t> now = ReadFileBytes(kData);
        bool held = complete == 0 && now == before;
        for (size_t k = complete == 0 ? 0 : complete - 1; k < commits.size() && !held; k++)
          held = now == commits[k];
        ASSERT_TRUE(held) << "cut after " << cut << " of " << recorded.size() << " calls ("
                          << complete << " of " << commits.size() << " commits complete), variant "
                          << variant << ": " << ProblemsText(CheckDataFile(kData));
        ASSERT_NE(access(kJournal, F_OK), 0) << "the opening left the journal";
      }
    }
    // As the last commit left it, for the fixture's close.
    WriteFileBytes(kData, commits.back());
    InitFile(kData);
  }
};

TEST_F(ShellPowerCutTest, ACopyOfASubMenu) {
  BuildTree();
  // F2, Copy, the item under the cursor (Mail, after the Down keys), put in
  // the root under its offered name.
  RunAndCut({kDown, kDown, kF2, "c", " ", kIns, kEnter});
}

TEST_F(ShellPowerCutTest, ASort) { BuildTree(); RunAndCut({kF2, "a", "y"}); }

TEST_F(ShellPowerCutTest, AColourChangedInTheOptions) {
  BuildTree();
  RunAndCut({kF2, "o", kDown, kDown, kEnter, kRight, kEnter, kEsc});
}

TEST_F(ShellPowerCutTest, ADirectoryImport) {
  BuildTree();
  ASSERT_EQ(mkdir("Books", 0777), 0);
  ASSERT_EQ(mkdir("Books/Old", 0777), 0);
  for (const char* name : {"Books/a.txt", "Books/b.txt", "Books/Old/c.txt"}) {
    std::ofstream out(name);
    for (int i = 0; i < 200; i++) out << name << " line " << i << "\n";
  }
  tool.filename[0] = 0;
  RunAndCut({kF2, "i", "Books", kEnter, " ", kIns, kEnter});
}

}  // namespace
