// Tests of the shell's frame: the command line, the extension rule, the
// small helpers and the memory reserve.
#include "shell/zub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


namespace {

// Runs InitOptions on a command line given as words.
void Options(std::vector<std::string> words) {
  static std::vector<std::string> kept;
  static std::vector<char*> ptrs;
  kept = std::move(words);
  kept.insert(kept.begin(), "ZUB1");
  ptrs.clear();
  for (std::string& w : kept) ptrs.push_back(w.data());
  ptrs.push_back(nullptr);
  InitOptions(static_cast<int>(kept.size()), ptrs.data());
}

TEST(CommandLineTest, DataFileNames) {
  struct Case {
    const char* arg;
    const char* opened;  // null: "Illegal file extension"
  };
  const Case cases[] = {
      {"WORK", "WORK.ZUB"},
      {"work.zub", "work.zub"},
      {"Work.Zub", "Work.Zub"},
      {"C:\\A.B\\WORK", "C:\\A.B\\WORK.ZUB"},
      {"dir.x/WORK", "dir.x/WORK.ZUB"},
      {"WORK.TXT", nullptr},
      {"WORK.", nullptr},
      {"WORK.ZU", nullptr},
      {"WORK.ZUBB", nullptr},
  };
  for (const Case& c : cases) {
    char* name = DataFileName(c.arg);
    if (c.opened) {
      ASSERT_NE(name, nullptr) << c.arg;
      EXPECT_STREQ(name, c.opened);
    } else {
      EXPECT_EQ(name, nullptr) << c.arg;
    }
    std::free(name);
  }
}

TEST(CommandLineTest, NoArgumentsOpenTheDefaultFile) {
  Options({});
  EXPECT_STREQ(zub_data_zub, "ZUB.ZUB");
  EXPECT_EQ(MonitorType, mo_default);
  EXPECT_EQ(MouseInstalled, yes);
  EXPECT_EQ(MenuInstalled, no);
}

TEST(CommandLineTest, OptionsAndTheLastNameWin) {
  Options({"/menuZUB", "DEMO"});
  EXPECT_EQ(MenuInstalled, yes);
  EXPECT_STREQ(zub_data_zub, "DEMO.ZUB");
  EXPECT_EQ(MonitorType, mo_default);

  Options({"/mono"});
  EXPECT_EQ(MonitorType, mo_mono);
  EXPECT_EQ(MenuInstalled, no);

  Options({"/m", "/c"});
  EXPECT_EQ(MonitorType, mo_colour);

  Options({"-l", "/x", "/k", "ONE", "two.zub"});
  EXPECT_EQ(MonitorType, mo_lcd);
  EXPECT_EQ(MouseInstalled, no);
  EXPECT_STREQ(zub_data_zub, "two.zub");

  Options({"/home/me/WORK", "-menu/opt/zub/zub"});
  EXPECT_STREQ(zub_data_zub, "/home/me/WORK.ZUB") << "an absolute path is a name";
  EXPECT_EQ(MenuInstalled, yes) << "a dash option may carry a path";

  Options({"/Q", "-ME"});
  EXPECT_EQ(MonitorType, mo_compaq);
  EXPECT_EQ(MenuInstalled, yes);
}

TEST(CommandLineTest, IllegalExtensionEndsWithStatusOne) {
  EXPECT_EXIT(Options({"WORK.TXT"}), ::testing::ExitedWithCode(1), "Illegal file extension");
}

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

}  // namespace
