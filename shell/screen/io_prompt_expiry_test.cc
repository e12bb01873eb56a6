// The question about a menu entry whose object has gone, on a real data
// file: only "No" keeps the entry; Yes, Esc and a click outside remove it
// from the list in memory and from the stored sub-menu.  The question's
// window is gone and the prompt line is the one before afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/input.h"
#include "shell/screen/help_services.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/testing/testing_menu.h"
#include "shell/testing/testing_ui.h"
#include "store/disk.h"
#include "store/file_menu.h"

namespace {

class ObjectExpiryTest : public ShellFileTest {};

std::vector<std::string> Names(const std::vector<StoredEntry>& entries) {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

struct AnswerCase {
  const char* what;  // the answer, for the test's name
  std::string keys;  // what the user does
  bool kept;         // the entry stays
};

class ObjectExpiryAnswer : public ObjectExpiryTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ObjectExpiryAnswer, OnlyNoKeepsTheEntry) {
  const AnswerCase& c = GetParam();
  handle gone = MakeTextItem(document, {"a"});
  AddEntry("Gone", gone);
  AddEntry("Other", MakeTextItem(document, {"o"}));
  delete_object(gone);
  Reenter();
  prompt_struct before = {"<Esc> before", {key_esc}};
  prompt(&before);
  std::vector<screen_cell> screen_before = SaveCells();
  int depth = wi_idx;

  Script({c.keys});
  DoObjectExpiry(gone);

  EXPECT_EQ(wi_idx, depth);
  EXPECT_EQ(current_ps, &before);
  EXPECT_TRUE(CellsEqual(screen_before));
  std::vector<std::string> expected = {"Other"};
  if (c.kept) expected.insert(expected.begin(), "Gone");
  EXPECT_EQ(Names(ListedEntries()), expected);
  EXPECT_EQ(Names(ReadStoredMenu(this_menu).entries), expected);
  EXPECT_EQ(Problems(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ObjectExpiryAnswer,
    ::testing::Values(AnswerCase{"Yes", "y", false}, AnswerCase{"No", "n", true},
                      AnswerCase{"NoByTheArrows", "\x1b[C\r", true},
                      AnswerCase{"Esc", "\x1b", false},
                      AnswerCase{"ClickOutside", MouseClick(5, 22), false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.what); });

TEST_F(ObjectExpiryTest, TheQuestionShowsItsThreeLinesAndTwoAnswers) {
  handle gone = MakeTextItem(document, {"a"});
  std::vector<std::vector<screen_cell>> shown;
  static std::vector<std::vector<screen_cell>>* sink;
  sink = &shown;
  DialogueWaitHook = [] { sink->push_back(SaveCells()); };
  Script({"n"});
  DoObjectExpiry(gone);
  DialogueWaitHook = nullptr;
  ASSERT_EQ(shown.size(), 1u);
  std::vector<screen_cell> after = SaveCells();
  std::copy(shown[0].begin(), shown[0].end(), video_memory);
  // Inner area 28 x 5 from (27, 11): the frame corner at (25, 10).
  EXPECT_TRUE(ScreenShows(27, 11, {"That object has been deleted", "from somewhere else. Shall I",
                                   "remove this entry?", "", "Yes: Remove it   No: Keep it"}));
  EXPECT_TRUE(ScreenShows(25, 10, {"█▀"}));
  EXPECT_EQ(helpp.context, 1067);
  std::copy(after.begin(), after.end(), video_memory);
}

}  // namespace
