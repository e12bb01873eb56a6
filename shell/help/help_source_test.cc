// Tests of the making of ZUB.HLP from the topics in shell/help/: the real
// topics give a sound file, and each kind of fault in a topic stops the
// making with a message that names the topic.
#include "shell/help/help_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "shell/help/help_table.h"

namespace {

// Returned by value, so a test may damage its topics without touching another test's. A failed
// read is recorded as a test failure, and the topics read so far still come back.
std::vector<HelpTopicSource> RealTopics() {
  std::vector<HelpTopicSource> topics;
  std::string error;
  EXPECT_TRUE(ReadHelpSources(ZUB_HELP_SOURCE_DIR, &topics, &error)) << error;
  return topics;
}

// Gives a pointer into the vector, valid only until topics are added or removed. When no topic
// starts there, the failure is recorded and the first topic stands in, so callers can dereference
// the result unchecked; this needs a vector that is not empty.
HelpTopicSource* TopicAt(std::vector<HelpTopicSource>& topics, int start) {
  for (HelpTopicSource& t : topics)
    if (t.start == start) return &t;
  ADD_FAILURE() << "no topic at " << start;
  return &topics[0];
}

TEST(HelpSourceTest, TheTopicsMakeAFileWithEveryTopicAndLinkInItsPlace) {
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(BuildHelpLines(RealTopics(), &lines, &error)) << error;
  // Must stop the test on a mismatch, because the loops below index lines by numbers from the
  // tables without checking the range.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kHelpFileLines));
  for (const HelpContextEntry& c : kHelpContextTable) {
    const std::string& first = lines[static_cast<size_t>(c.line)];
    EXPECT_FALSE(first.empty() || first == "\f") << c.line << " " << c.where;
    // The line before a topic ends the page before it.
    EXPECT_EQ(lines[static_cast<size_t>(c.line - 1)], c.line == 1 ? lines[0] : "\f") << c.line;
  }
  for (const HelpLinkEntry& l : kHelpLinkTable) {
    const std::string& text = lines[static_cast<size_t>(l.line)];
    EXPECT_FALSE(text.empty()) << "link on line " << l.line;
    EXPECT_LE(text.size(), 39u) << text;
    EXPECT_FALSE(lines[static_cast<size_t>(l.target)].empty()) << "target " << l.target;
  }
  for (const std::string& line : lines) EXPECT_LE(line.size(), 40u) << line;
}

// The words of a text in small letters, letters and digits only.
std::vector<std::string> Words(const std::string& text) {
  // Starts with one empty word so that back() is valid from the first character. A separator opens
  // a new word only after a non-empty one, so "How do I..." gives "how", "do", "i" and the run of
  // dots adds nothing.
  std::vector<std::string> words(1);
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      words.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!words.back().empty())
      words.emplace_back();
  }
  // A trailing separator, or a text without letters or digits, leaves an open empty word; in the
  // latter case the result is an empty list.
  if (words.back().empty()) words.pop_back();
  return words;
}

TEST(HelpSourceTest, EveryLinkNamesTheTopicItLeadsTo) {
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(BuildHelpLines(RealTopics(), &lines, &error)) << error;
  // Named: a word of four letters or more of the link that starts a word of the
  // target's heading, or the other way round ("tidy", "TIDYING").
  for (const HelpLinkEntry& l : kHelpLinkTable) {
    const std::string& link = lines[static_cast<size_t>(l.line)];
    const std::string& heading = lines[static_cast<size_t>(l.target)];
    bool named = false;
    for (const std::string& a : Words(link))
      for (const std::string& b : Words(heading)) {
        // Ordering the pair by length lets one prefix test cover both directions: "tidy" (4) is
        // compared with the first 4 letters of "tidying". The minimum of four keeps words such as
        // "the" from counting as a match.
        const std::string& shorter = a.size() < b.size() ? a : b;
        const std::string& longer = a.size() < b.size() ? b : a;
        if (shorter.size() >= 4 && longer.compare(0, shorter.size(), shorter) == 0) named = true;
      }
    // Or the heading is all short words, each in the link ("How do I").
    std::vector<std::string> link_words = Words(link);
    // "How do I" has words of 3, 2 and 1 letters, which can never pass the test above, so here
    // each heading word must occur whole in the link, in any order.
    bool all = true;
    for (const std::string& b : Words(heading))
      all = all && std::find(link_words.begin(), link_words.end(), b) != link_words.end();
    EXPECT_TRUE(named || all) << "line " << l.line << " \"" << link << "\" leads to \"" << heading << "\"";
  }
}

TEST(HelpSourceTest, EachFaultOfATopicIsNamed) {
  struct Case {
    const char* what;
    // Takes the whole vector, since some cases remove or add a topic instead of editing its lines.
    std::function<void(std::vector<HelpTopicSource>&)> damage;
    std::string message;  // a part of the error
  };
  const std::vector<Case> cases = {
      {"a topic running into the next",
       [](auto& t) { TopicAt(t, 641)->lines.resize(7, "more"); },
       "topic 641 ("},
      {"a line longer than 78 characters",
       [](auto& t) { TopicAt(t, 1356)->lines[1] = std::string(79, 'x'); },
       "line 1357 of ZUB.HLP: longer than 78 characters"},
      {"a line wider than the window",
       [](auto& t) { TopicAt(t, 1356)->lines[1] = std::string(41, 'x'); },
       "41 characters, the window shows 40"},
      {"a link line too wide for its mark",
       [](auto& t) { TopicAt(t, 404)->lines[4] = "@link 470 " + std::string(40, 'x'); },
       "the window shows 39 on a link line"},
      {"a link line missing",
       [](auto& t) { TopicAt(t, 404)->lines[4] = "The tools"; },
       "topic 404 (" },
      {"a link cut off by the end of its topic",
       [](auto& t) { TopicAt(t, 404)->lines.resize(3); },
       "the link on line 408 to 470 is missing"},
      {"a link leading elsewhere",
       [](auto& t) { TopicAt(t, 404)->lines[4] = "@link 471 The tools"; },
       "the link leads to 471, the program says 470"},
      {"a link where the program has none",
       [](auto& t) { TopicAt(t, 404)->lines[2] = "@link 470 The tools"; },
       "line 406 of ZUB.HLP: a link where the program has none"},
      {"a character without a place in code page 437",
       [](auto& t) { TopicAt(t, 1356)->lines[1] = "price \xE2\x82\xAC"; },
       "U+20AC cannot be shown"},
      {"a tab", [](auto& t) { TopicAt(t, 1356)->lines[1] = "a\tb"; }, "U+0009"},
      {"a context without its topic",
       [](auto& t) {
         std::erase_if(t, [](const HelpTopicSource& s) { return s.start == 903; });
       },
       "no topic starts at line 903 (the screen saver)"},
      {"a misplaced @at", [](auto& t) { TopicAt(t, 404)->lines.insert(TopicAt(t, 404)->lines.begin(), "@at 403"); },
       "already reaches line 404"},
      {"two topics on one line", [](auto& t) { t.push_back(*TopicAt(t, 641)); }, "both start at line 641"},
  };
  for (const Case& c : cases) {
    // Read afresh for each case, so that one case's damage cannot cause the error expected of the
    // next.
    std::vector<HelpTopicSource> topics = RealTopics();
    c.damage(topics);
    std::vector<std::string> lines;
    std::string error;
    EXPECT_FALSE(BuildHelpLines(topics, &lines, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(HelpSourceTest, HeaderOfATopicFile) {
  HelpTopicSource t;
  std::string error;
  EXPECT_TRUE(ParseHelpTopic("a.txt", "@17\nTITLE\n\n\n", &t, &error)) << error;
  EXPECT_EQ(t.start, 17);
  EXPECT_FALSE(t.joined);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"TITLE"}));  // empty lines at the end drop
  // The same topic object is parsed into again, so this also checks that old lines are replaced,
  // not appended to, and that CR LF ends leave no CR behind.
  EXPECT_TRUE(ParseHelpTopic("b.txt", "@0 joined\r\nTOP\r\n", &t, &error));
  EXPECT_TRUE(t.joined);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"TOP"}));
  // 1396 is the first number out of range, as the file's lines run from 0 to 1395.
  for (const char* bad : {"TITLE\n", "@\n", "@1396\n", "@-1\n", "@5 glued\n", ""}) {
    EXPECT_FALSE(ParseHelpTopic("c.txt", bad, &t, &error)) << bad;
    EXPECT_EQ(error.rfind("c.txt: ", 0), 0u) << error;
  }
}

}  // namespace
