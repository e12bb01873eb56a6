// The key decoder against the byte sequences xterm, tmux, rxvt and the
// Linux console really send, through InputFeed and KbdRead.
#include "platform/keytable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "platform/input.h"

namespace {

struct KeyCase {
  const char* name;   // what is pressed
  const char* bytes;  // what the terminal sends
  uint8_t scan;       // BIOS scan code expected
  uint8_t ch;         // BIOS character expected
  uint16_t shift;     // shift state expected
};

constexpr uint16_t S = kShiftLeft, C = kShiftCtrl, A = kShiftAlt;

const KeyCase kKeyCases[] = {
    {"Up", "\x1b[A", 0x48, 0xE0, 0},
    {"Up keypad mode", "\x1bOA", 0x48, 0xE0, 0},
    {"Down", "\x1b[B", 0x50, 0xE0, 0},
    {"Right", "\x1b[C", 0x4D, 0xE0, 0},
    {"Left", "\x1bOD", 0x4B, 0xE0, 0},
    {"Home tmux", "\x1b[1~", 0x47, 0xE0, 0},
    {"Home xterm", "\x1b[H", 0x47, 0xE0, 0},
    {"Home SS3", "\x1bOH", 0x47, 0xE0, 0},
    {"Home rxvt", "\x1b[7~", 0x47, 0xE0, 0},
    {"End tmux", "\x1b[4~", 0x4F, 0xE0, 0},
    {"End xterm", "\x1b[F", 0x4F, 0xE0, 0},
    {"End rxvt", "\x1b[8~", 0x4F, 0xE0, 0},
    {"PgUp", "\x1b[5~", 0x49, 0xE0, 0},
    {"PgDn", "\x1b[6~", 0x51, 0xE0, 0},
    {"Ins", "\x1b[2~", 0x52, 0xE0, 0},
    {"Del", "\x1b[3~", 0x53, 0xE0, 0},
    {"F1", "\x1bOP", 0x3B, 0, 0},
    {"F1 vt220", "\x1b[11~", 0x3B, 0, 0},
    {"F1 linux", "\x1b[[A", 0x3B, 0, 0},
    {"F2", "\x1bOQ", 0x3C, 0, 0},
    {"F2 vt220", "\x1b[12~", 0x3C, 0, 0},
    {"F3", "\x1bOR", 0x3D, 0, 0},
    {"F3 vt220", "\x1b[13~", 0x3D, 0, 0},
    {"F4", "\x1bOS", 0x3E, 0, 0},
    {"F4 vt220", "\x1b[14~", 0x3E, 0, 0},
    {"F5", "\x1b[15~", 0x3F, 0, 0},
    {"F6", "\x1b[17~", 0x40, 0, 0},
    {"F7", "\x1b[18~", 0x41, 0, 0},
    {"F8", "\x1b[19~", 0x42, 0, 0},
    {"F9", "\x1b[20~", 0x43, 0, 0},
    {"F10", "\x1b[21~", 0x44, 0, 0},
    {"Shift+F1", "\x1b[1;2P", 0x54, 0, S},
    {"Shift+F2", "\x1b[1;2Q", 0x55, 0, S},
    {"Shift+F5", "\x1b[15;2~", 0x58, 0, S},
    {"Ctrl+F1", "\x1b[1;5P", 0x5E, 0, C},
    {"Alt+F1", "\x1b[1;3P", 0x68, 0, A},
    {"Shift+Up", "\x1b[1;2A", 0x48, 0xE0, S},
    {"Shift+Up rxvt", "\x1b[a", 0x48, 0xE0, S},
    {"Ctrl+Up", "\x1b[1;5A", 0x8D, 0xE0, C},
    {"Ctrl+Up rxvt", "\x1bOa", 0x8D, 0xE0, C},
    {"Ctrl+Down", "\x1b[1;5B", 0x91, 0xE0, C},
    {"Ctrl+Left", "\x1b[1;5D", 0x73, 0xE0, C},
    {"Ctrl+Right", "\x1b[1;5C", 0x74, 0xE0, C},
    {"Ctrl+Shift+Right", "\x1b[1;6C", 0x74, 0xE0, S | C},
    {"Alt+Up", "\x1b[1;3A", 0x98, 0, A},
    {"Ctrl+Alt+Up", "\x1b[1;7A", 0x98, 0, A | C},
    {"Ctrl+Alt+Shift+Up", "\x1b[1;8A", 0x98, 0, S | A | C},
    {"Ctrl+Shift+Del", "\x1b[3;6~", 0x93, 0xE0, S | C},
    {"Ctrl+Alt+Shift+PgDn", "\x1b[6;8~", 0xA1, 0, S | A | C},
    {"Ctrl+Home", "\x1b[1;5H", 0x77, 0xE0, C},
    {"Ctrl+Home tilde", "\x1b[1;5~", 0x77, 0xE0, C},
    {"Ctrl+End", "\x1b[1;5F", 0x75, 0xE0, C},
    {"Ctrl+PgUp", "\x1b[5;5~", 0x84, 0xE0, C},
    {"Ctrl+PgUp rxvt", "\x1b[5^", 0x84, 0xE0, C},
    {"Ctrl+PgDn", "\x1b[6;5~", 0x76, 0xE0, C},
    {"Ctrl+Ins", "\x1b[2;5~", 0x92, 0xE0, C},
    {"Shift+Ins", "\x1b[2;2~", 0x52, 0xE0, S},
    {"Shift+Ins rxvt", "\x1b[2$", 0x52, 0xE0, S},
    {"Shift+Del", "\x1b[3;2~", 0x53, 0xE0, S},
    {"Shift+Tab", "\x1b[Z", 0x0F, 0, S},
    {"Tab", "\t", 0x0F, 0x09, 0},
    {"Enter", "\r", 0x1C, 0x0D, 0},
    {"Ctrl+J is Ctrl+Enter", "\n", 0x1C, 0x0A, C},
    {"Backspace", "\x7f", 0x0E, 0x08, 0},
    {"Ctrl+H", "\x08", 0x23, 0x08, C},
    {"Ctrl+A", "\x01", 0x1E, 0x01, C},
    {"Ctrl+C", "\x03", 0x2E, 0x03, C},
    {"Ctrl+Y", "\x19", 0x15, 0x19, C},
    {"Ctrl+Z", "\x1a", 0x2C, 0x1A, C},
    {"Right keypad mode", "\x1bOC", 0x4D, 0xE0, 0},
    {"Down keypad mode", "\x1bOB", 0x50, 0xE0, 0},
    {"End SS3", "\x1bOF", 0x4F, 0xE0, 0},
    {"Alt+W", "\x1bw", 0x11, 0, A},
    {"Alt+E", "\x1b" "e", 0x12, 0, A},
    {"Alt+Shift+X", "\x1bX", 0x2D, 0, A},
    {"Alt+1", "\x1b" "1", 0x78, 0, A},
    {"letter", "q", 0, 'q', 0},
    {"capital", "Q", 0, 'Q', 0},
    {"e acute", "\xc3\xa9", 0, 0x82, 0},
    {"box corner", "\xe2\x94\x8c", 0, 0xDA, 0},
    {"alpha", "\xce\xb1", 0, 0xE0, 0},
    {"no-break space types a blank", "\xc2\xa0", 0, 0x20, 0},
};

class KeyDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InputReset();
    InputUseVirtualClock(true);
  }
  void TearDown() override { InputReset(); }
};

TEST_F(KeyDecoderTest, EveryTerminalSequenceGivesItsBiosPair) {
  for (const KeyCase& k : kKeyCases) {
    SCOPED_TRACE(k.name);
    InputFeed(k.bytes);
    ASSERT_TRUE(KbdReady());
    BiosKey key = KbdRead();
    EXPECT_EQ(key.scan, k.scan);
    EXPECT_EQ(key.ch, k.ch);
    EXPECT_EQ(KbdShiftState(), k.shift);
    EXPECT_TRUE(InputIdle()) << "bytes left over";
  }
}

TEST_F(KeyDecoderTest, SequencesRunTogetherInOneReadSplitCorrectly) {
  InputFeed("\x1b[A\x1b[1;5Bx\x1bOP\r");
  const uint8_t want[][2] = {{0x48, 0xE0}, {0x91, 0xE0}, {0, 'x'}, {0x3B, 0}, {0x1C, 0x0D}};
  for (auto& w : want) {
    ASSERT_TRUE(KbdReady());
    BiosKey k = KbdRead();
    EXPECT_EQ(k.scan, w[0]);
    EXPECT_EQ(k.ch, w[1]);
  }
  EXPECT_TRUE(InputIdle());
}

TEST_F(KeyDecoderTest, SequenceSplitAcrossReadsWaitsForTheRest) {
  InputFeed("\x1b[1;");
  EXPECT_FALSE(KbdReady());
  InputFeed("5");
  EXPECT_FALSE(KbdReady());
  InputFeed("A");
  ASSERT_TRUE(KbdReady());
  EXPECT_EQ(KbdRead().scan, 0x8D);
}

TEST_F(KeyDecoderTest, LoneEscSettlesOnlyAfterItsDelay) {
  InputFeed("\x1b");
  EXPECT_FALSE(KbdReady());
  InputAdvanceTicks(1);
  ASSERT_TRUE(KbdReady());
  BiosKey k = KbdRead();
  EXPECT_EQ(k.scan, kScanEsc);
  EXPECT_EQ(k.ch, 0x1B);
  EXPECT_TRUE(InputIdle());
}

TEST_F(KeyDecoderTest, EscThenLetterAfterTheDelayIsEscAndLetter) {
  InputFeed("\x1b");
  InputAdvanceTicks(1);
  InputFeed("w");
  EXPECT_EQ(KbdRead().ch, 0x1B);
  EXPECT_EQ(KbdRead().ch, 'w');
}

TEST_F(KeyDecoderTest, EscOWaitsBecauseItMayBeginAKeyAndSettlesAsAltO) {
  InputFeed("\x1bO");
  EXPECT_FALSE(KbdReady());
  InputAdvanceTicks(1);
  ASSERT_TRUE(KbdReady());
  BiosKey k = KbdRead();
  EXPECT_EQ(k.scan, 0x18);
  EXPECT_EQ(k.ch, 0);
  EXPECT_EQ(KbdShiftState(), kShiftAlt);
}

TEST_F(KeyDecoderTest, DoubleEscIsTwoEscKeys) {
  InputFeed("\x1b\x1b");
  InputAdvanceTicks(1);
  EXPECT_EQ(KbdRead().ch, 0x1B);
  EXPECT_EQ(KbdRead().ch, 0x1B);
  EXPECT_TRUE(InputIdle());
}

TEST_F(KeyDecoderTest, UnfinishedCsiSettlesAsEscAndText) {
  InputFeed("\x1b[");
  EXPECT_FALSE(KbdReady());
  InputAdvanceTicks(1);
  EXPECT_EQ(KbdRead().ch, 0x1B);
  EXPECT_EQ(KbdRead().ch, '[');
}

TEST_F(KeyDecoderTest, UnknownSequencesAreSwallowedNotTyped) {
  // Focus reports, bracketed paste marks, an unknown SS3 key, a modifier
  // we do not know: nothing of them may arrive as text.
  InputFeed("\x1b[I\x1b[O\x1b[200~\x1bOx\x1b[1;9A\x1b[99;99;99;99~z");
  ASSERT_TRUE(KbdReady());
  EXPECT_EQ(KbdRead().ch, 'z');
  EXPECT_TRUE(InputIdle());
}

TEST_F(KeyDecoderTest, BadUtf8IsDroppedAndTheRestSurvives) {
  // A stray continuation byte, an overlong form, a surrogate, a character
  // code page 437 lacks, and a lead byte cut short by a plain letter.
  InputFeed("\x80" "\xc0\xaf" "\xed\xa0\x80" "\xe2\x82\xac" "\xc3" "a" "\xc3\xbc");
  EXPECT_EQ(KbdRead().ch, 'a');
  EXPECT_EQ(KbdRead().ch, 0x81);  // u umlaut
  EXPECT_TRUE(InputIdle());
}

// Every code page 437 character above 0x7F that UTF-8 can carry arrives as
// the plain character (scan code 0), never as the extended key whose code
// it shares: a umlaut is 0x84, not Ctrl+PgUp's (0x84, 0xE0).
TEST_F(KeyDecoderTest, EveryCharacterBeyondAsciiArrivesAsItsOwnByte) {
  for (unsigned c = 0x80; c < 0xFF; c++) {
    InputFeed(Cp437Glyph(static_cast<unsigned char>(c)));
    ASSERT_TRUE(KbdReady()) << c;
    BiosKey k = KbdRead();
    EXPECT_EQ(k.scan, 0) << c;
    EXPECT_EQ(k.ch, c);
  }
  EXPECT_TRUE(InputIdle());
}

int no_form_calls = 0;
void CountNoForm() { no_form_calls++; }

// Typographic characters type their plain stand-ins; any other character
// code page 437 lacks calls the no-form hook once and is left out.
TEST_F(KeyDecoderTest, StandInsAreTypedAndCharactersWithoutAFormAreReportedOnce) {
  KbdNoFormHook = CountNoForm;
  no_form_calls = 0;
  const struct {
    const char* utf8;
    const char* typed;
    int no_form;
  } cases[] = {
      {"\u201Cq\u201D", "\"q\"", 0},      {"\u2018s\u2019", "'s'", 0},
      {"a\u2013b\u2014c", "a-b-c", 0},     {"wait\u2026", "wait...", 0},
      {"\u20AC5", "5", 1},                  {"\u4E2D\u6587!", "!", 2},
      {"\U0001F600x", "x", 1},              {"\u263A", "", 1},  // Ctrl+A's graphic form
  };
  for (const auto& c : cases) {
    int before = no_form_calls;
    InputFeed(c.utf8);
    std::string typed;
    while (KbdReady()) {
      BiosKey k = KbdRead();
      EXPECT_EQ(k.scan, 0) << c.utf8;
      typed += static_cast<char>(k.ch);
    }
    EXPECT_EQ(typed, c.typed) << c.utf8;
    EXPECT_EQ(no_form_calls - before, c.no_form) << c.utf8;
    EXPECT_TRUE(InputIdle());
  }
  KbdNoFormHook = nullptr;
}

TEST_F(KeyDecoderTest, Utf8SplitAcrossReadsIsOneCharacter) {
  InputFeed("\xe2\x94");
  EXPECT_FALSE(KbdReady());
  InputFeed("\x80");
  EXPECT_EQ(KbdRead().ch, 0xC4);  // box horizontal
}

TEST_F(KeyDecoderTest, GraphicFormsOfControlCodesAreNotTypedAsControls) {
  InputFeed("\xe2\x98\xba" "b");  // U+263A is CP437 0x01 = Ctrl+A
  EXPECT_EQ(KbdRead().ch, 'b');
}

TEST_F(KeyDecoderTest, CtrlSpaceIsTheSpaceBarAndDoesNotEndTheStream) {
  const uint8_t bytes[] = {0x00, 'a'};  // the 0 cannot stand in the text table
  InputFeed(bytes, sizeof bytes);
  BiosKey space = KbdRead();  // as the BIOS reports it: the space bar's pair
  EXPECT_EQ(space.scan, 0x39);
  EXPECT_EQ(space.ch, ' ');
  EXPECT_EQ(KbdRead().ch, 'a');
}

TEST(KeyDecodeTest, NeverReadsPastTheBufferAndAlwaysMovesOn) {
  // Every prefix of every sequence: the decoder answers within the bytes
  // given, and settling always consumes at least one byte.
  for (const KeyCase& k : kKeyCases) {
    size_t len = strlen(k.bytes);
    for (size_t n = 1; n <= len; n++) {
      std::string copy(k.bytes, n);
      KeyEvent ev;
      size_t used = 0;
      KeyDecodeResult r = KeyDecode(reinterpret_cast<const uint8_t*>(copy.data()), n, true, &ev, &used);
      EXPECT_NE(r, kDecodePartial) << k.name << " prefix " << n;
      EXPECT_GE(used, 1u);
      EXPECT_LE(used, n);
    }
  }
}

}  // namespace
