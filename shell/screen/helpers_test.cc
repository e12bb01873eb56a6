// Tests of the small helpers: 16-bit min and max, the bounded copy.
#include "shell/screen/helpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(HelpersTest, MinMaxAreSigned16Bit) {
  EXPECT_EQ(min(3, -2), -2);
  EXPECT_EQ(max(3, -2), 3);
  EXPECT_EQ(max(0xFFFF, 1), 1) << "0xFFFF is -1 as a 16-bit value";
}

TEST(HelpersTest, MyStrncpyAlwaysTerminates) {
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  my_strncpy(buf, "abcdefgh", 5);
  EXPECT_STREQ(buf, "abcde");
  my_strncpy(buf, "ab", 5);
  EXPECT_STREQ(buf, "ab");
}

// A text that fits is shown whole; a longer one keeps its end, "..." and
// all taking exactly the room.
TEST(HelpersTest, ShownKeepsTheEndOfWhatDoesNotFit) {
  struct {
    const char* text;
    size_t room;
    const char* shown;
  } cases[] = {
      {"", 10, ""},
      {"/home/ann/NOTES.ZUB", 19, "/home/ann/NOTES.ZUB"},
      {"/home/ann/NOTES.ZUB", 18, "...e/ann/NOTES.ZUB"},
      {"/home/ann/NOTES.ZUB", 12, "...NOTES.ZUB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.text, c.room), c.shown) << c.text << " in " << c.room;
}

}  // namespace
