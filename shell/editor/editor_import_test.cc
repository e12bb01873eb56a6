// Importing a text file as a new item: the lines it gives, the stored
// bytes, and the messages for what could not come in whole.
#include "shell/editor/editor_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "shell/editor/editor.h"
#include "shell/screen/io_prompt.h"
#include "shell/testing/testing_editor.h"
#include "shell/testing/testing_menu.h"
#include "store/disk.h"

namespace {

class ImportTest : public ShellFileTest {
 protected:
  // Imports a file holding these bytes; messages answered by keys.
  handle Import(const std::string& bytes, ItemType type = document, int messages = 0, int width = 76) {
    {
      int fd = open("in.txt", O_CREAT | O_TRUNC | O_WRONLY, 0600);
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }
    std::vector<std::string> keys(static_cast<size_t>(messages), "x");
    Script(keys);
    int fd = open("in.txt", O_RDONLY);
    how_ = TextImport{};
    how_.type = type;
    how_.width = width;
    handle h = EditorImportTextFile(fd, "in.txt", &how_);
    close(fd);
    return h;
  }
  TextImport how_;
  Bytes Stored(const std::string& body) { return DocBytes(76, body); }
};

struct ImportCase {
  const char* name;
  std::string file;
  std::string stored;  // the body of the stored text
};

class ImportLines : public ImportTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportLines, GivesTheseLines) {
  handle h = Import(GetParam().file);
  ASSERT_FALSE(IsNullHandle(h));
  EXPECT_EQ(StoredText(h), Stored(GetParam().stored));
  EXPECT_EQ(Problems(), "");
}

const std::string k100(100, 'x');
const std::string kWords = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq";

INSTANTIATE_TEST_SUITE_P(
    Files, ImportLines,
    ::testing::Values(
        ImportCase{"TheLastLineEndEndsTheLastLine", "a\nb\n", "a\nb\n"},
        ImportCase{"AnEmptyLastLineIsOneMoreLineEnd", "a\nb\n\n", "a\nb\n\n"},
        ImportCase{"ALastCrLf", "a\r\n", "a\n"},
        ImportCase{"NoLineEndAtTheEnd", "a\nb", "a\nb\n"},
        ImportCase{"EmptyFile", "", "\n"},
        ImportCase{"CrLfAndALoneCr", "a\r\nb\rc", "a\nb\nc\n"},
        ImportCase{"ALongWordIsCutAfter76", k100 + "\n",
                   std::string(76, 'x') + "\xFF\n" + std::string(24, 'x') + "\n"},
        ImportCase{"WordsBreakAtTheLastBlank", kWords,
                   kWords.substr(0, 74) + "\xFF\n" + kWords.substr(75) + "\n"},
        ImportCase{"ATabGivesBlanksToTheNextStop", "\tx\nab\tc\n", "        x\nab      c\n"},
        ImportCase{"Utf8LettersComeInAsTheirCodePage", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x80\n",
                   "Gr\x81\xE1" "e \xC4\n"},
        ImportCase{"ANoBreakSpaceAtTheEndIsTheMarker", "one\xC2\xA0\ntwo\xC2\xA0three\n",
                   "one\xFF\ntwo three\n"},
        ImportCase{"AWordCutOfTheFullWidthStaysOneLine", std::string(76, 'w') + "\xE2\x96\xBC\nend\n",
                   std::string(76, 'w') + "\x1F\nend\n"}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

// Characters the code page lacks, bytes that are no UTF-8 and control
// characters become "?", and the import counts them for its caller.
TEST_F(ImportTest, CharactersWithoutAFormBecomeQuestionMarksAndAreCounted) {
  handle h = Import("price \xE2\x82\xAC 5\nlatin \xE9 \x01\x7F\n");
  EXPECT_EQ(StoredText(h), Stored("price ? 5\nlatin ? ??\n"));
  EXPECT_EQ(how_.no_form, 4);
}

// Typographic characters come in as the plain text that typing them gives;
// only characters with no form at all are counted.
TEST_F(ImportTest, TypographicCharactersGetTheStandInsOfTyping) {
  handle h = Import("a\xE2\x80\x94" "b \xE2\x80\x9Cq\xE2\x80\x9D\xE2\x80\xA6 \xE2\x80\x98s\xE2\x80\x99 \xE2\x82\xAC\n");
  EXPECT_EQ(StoredText(h), Stored("a-b \"q\"... 's' ?\n"));
  EXPECT_EQ(how_.no_form, 1);
}

TEST_F(ImportTest, TheWidthAskedForIsTheHeadersWidth) {
  handle h = Import("x\n", document, 0, 30);
  EXPECT_EQ(StoredText(h), DocBytes(30, "x\n"));
  h = Import("x\n", document, 0, 0);  // no width a text can have
  EXPECT_EQ(StoredText(h), DocBytes(76, "x\n"));
}

TEST_F(ImportTest, AFileThatIsNoTextIsRefused) {
  StartRecordingScreens();
  std::string bytes = "PK\x03\x04";
  bytes += std::string(1, '\0') + "binary";
  handle before = LastHandle;
  handle h = Import(bytes, document, 1);
  EXPECT_TRUE(IsNullHandle(h));
  EXPECT_TRUE(WasShown("is not a text file (it holds zero bytes):"));
  EXPECT_TRUE(SameHandle(LastHandle, before));
  EXPECT_EQ(Problems(), "");
}

TEST_F(ImportTest, AZeroByteAfterTheFirst4096IsAQuestionMark) {
  std::string bytes(5000, 'a');
  bytes[4500] = '\0';
  handle h = Import(bytes, document, 1);
  ASSERT_FALSE(IsNullHandle(h));
  Bytes stored = StoredText(h);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '?'), 1);
}

TEST_F(ImportTest, ATextTooLongForOneItemIsCutAndSaysSo) {
  std::string bytes;
  for (int i = 0; i < 20000; i++) bytes += "line " + std::to_string(i) + "\n";
  handle h = Import(bytes);
  ASSERT_FALSE(IsNullHandle(h));
  EXPECT_TRUE(how_.cut);
  Bytes stored = StoredText(h);
  EXPECT_LE(stored.size(), kMaxStoredText);
  EXPECT_GT(stored.size(), kMaxStoredText - 20);
  // The lines that came in are the file's first ones, whole.
  std::string text(stored.begin() + 3, stored.end() - 1);
  EXPECT_EQ(text, bytes.substr(0, text.size()));
  EXPECT_EQ(Problems(), "");
}

TEST_F(ImportTest, AnAddressCardKeepsItsLinesAsFreeTextForTheForm) {
  handle h = Import("Ann Smith\n1 Hill Road\n", address);
  mpointer m = open_object(h);
  EXPECT_EQ(m->type, address);
  free_object(m);
  EXPECT_EQ(StoredText(h), Stored("Ann Smith\n1 Hill Road\n"));
}

}  // namespace
