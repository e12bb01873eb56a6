// The input stream: keys and mouse reports in order, the mouse driver's
// readings, and the tick clock (virtual and real).
#include "platform/input.h"

#include <gtest/gtest.h>

namespace {

// Raw terminal bytes go in through InputFeed or a scheduled feed, and the keyboard and mouse
// services are then checked for what comes out and in which order. The input state is shared by
// the whole process, so the fixture resets it on both sides of a test. Its tests run on the
// virtual clock, where waiting costs no real time; the last test stands outside the fixture and
// uses the real clock.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InputReset();
    InputUseVirtualClock(true);
    InputSetMousePresent(true);
    // Must follow InputSetMousePresent, which decides the answer; a failure here keeps the test
    // body from running.
    ASSERT_TRUE(MouseReset());
  }
  void TearDown() override {
    InputReset();
    InputSetMousePresent(false);
  }
  struct Reading {
    int x, y, buttons;
  };
  // A call can consume a queued report, so the number and order of calls matter.
  static Reading Read() {
    Reading r;
    MouseReadState(&r.x, &r.y, &r.buttons);
    return r;
  }
};

TEST_F(InputTest, PressAndReleaseAreTwoReadingsInPixels) {
  // Report cells count from 1, so column 11 becomes cell 10 and pixel 80; the final m marks the
  // release.
  InputFeed("\x1b[<0;11;6M\x1b[<0;11;6m");
  EXPECT_FALSE(KbdReady());
  Reading press = Read();
  EXPECT_EQ(press.x, 10 * 8);
  EXPECT_EQ(press.y, 5 * 8);
  EXPECT_EQ(press.buttons, 1);
  Reading release = Read();
  EXPECT_EQ(release.buttons, 0);
  EXPECT_EQ(release.x, 80);
  EXPECT_TRUE(InputIdle());
}

TEST_F(InputTest, RightAndMiddleButtonsHaveTheirDriverBits) {
  InputFeed("\x1b[<2;1;1M");
  EXPECT_EQ(Read().buttons, 2);
  InputFeed("\x1b[<1;1;1M");
  // Report button 1 is the middle one, driver bit value 4, and it joins the right button still
  // held: 2 | 4 = 6.
  EXPECT_EQ(Read().buttons, 2 | 4);
  InputFeed("\x1b[<2;1;1m\x1b[<1;1;1m");
  Read();
  EXPECT_EQ(Read().buttons, 0);
}

TEST_F(InputTest, MotionReportsCoalesceButNotAcrossAButtonChange) {
  // Adding 32 to the button field marks motion, so 32 is a drag with the left button.
  InputFeed("\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<32;3;1M\x1b[<32;4;2M\x1b[<0;4;2m");
  EXPECT_EQ(Read().buttons, 1);  // the press alone
  Reading drag = Read();         // all three motions at once
  EXPECT_EQ(drag.x, 3 * 8);
  EXPECT_EQ(drag.y, 1 * 8);
  EXPECT_EQ(drag.buttons, 1);
  EXPECT_EQ(Read().buttons, 0);  // the release
}

TEST_F(InputTest, KeysAndMouseStayInArrivalOrder) {
  InputFeed("a\x1b[<0;5;5Mb");
  ASSERT_TRUE(KbdReady());
  EXPECT_EQ(KbdRead().ch, 'a');
  EXPECT_FALSE(KbdReady()) << "the press stands before b";
  EXPECT_EQ(Read().buttons, 1);
  ASSERT_TRUE(KbdReady());
  EXPECT_EQ(KbdRead().ch, 'b');
}

TEST_F(InputTest, KbdReadPassesOverMouseReportsButTheyStillCount) {
  InputFeed("\x1b[<0;7;3M" "c");
  EXPECT_EQ(KbdRead().ch, 'c');
  Reading r = Read();
  EXPECT_EQ(r.buttons, 1);
  EXPECT_EQ(r.x, 6 * 8);
}

TEST_F(InputTest, WheelGivesUpAndDownKeys) {
  // Wheel reports carry button 64 for up and 65 for down.
  InputFeed("\x1b[<64;10;10M\x1b[<65;10;10M");
  EXPECT_EQ(KbdRead().scan, 0x48);
  EXPECT_EQ(KbdRead().scan, 0x50);
  EXPECT_TRUE(InputIdle());
}

TEST_F(InputTest, APressBeyondTheScreenIsDroppedMotionIsClamped) {
  // The parser caps 99999 at 9999, which is still far below the last row.
  InputFeed("\x1b[<0;200;99999M");  // a press in a larger terminal, off the screen
  EXPECT_EQ(Read().buttons, 0) << "the press never happened";
  EXPECT_TRUE(InputIdle());
  InputFeed("\x1b[<0;11;6M\x1b[<32;200;6M\x1b[<0;200;6m");  // a drag off the right edge
  EXPECT_EQ(Read().buttons, 1);
  Reading dragged = Read();
  EXPECT_EQ(dragged.x, 79 * 8);
  EXPECT_EQ(dragged.y, 5 * 8);
  EXPECT_EQ(dragged.buttons, 1);
  EXPECT_EQ(Read().buttons, 0) << "the release off the screen still lifts the button";
}

TEST_F(InputTest, WithoutAMouseReportsAreDroppedAndKeysGoOn) {
  InputSetMousePresent(false);
  EXPECT_FALSE(MouseReset());
  InputFeed("\x1b[<0;5;5Mk\x1b[<0;5;5m");
  ASSERT_TRUE(KbdReady());
  EXPECT_EQ(KbdRead().ch, 'k');
  EXPECT_TRUE(InputIdle());
}

TEST_F(InputTest, SplitMouseReportWaitsAndATruncatedOneIsDropped) {
  InputFeed("\x1b[<0;3");
  EXPECT_EQ(Read().buttons, 0);
  InputFeed(";4M");
  EXPECT_EQ(Read().buttons, 1);
  InputFeed("\x1b[<0;3");
  // One tick settles the decoder, which then discards the unfinished report instead of waiting for
  // more.
  InputAdvanceTicks(1);
  EXPECT_TRUE(InputIdle());
}

TEST_F(InputTest, VirtualWaitTickAdvancesOneTickAndDeliversScheduledBytes) {
  InputScheduleFeed(3, "z");
  EXPECT_EQ(TickCount(), 0u);
  WaitTick();
  WaitTick();
  EXPECT_FALSE(KbdReady());
  WaitTick();
  EXPECT_EQ(TickCount(), 3u);
  ASSERT_TRUE(KbdReady());
  EXPECT_EQ(KbdRead().ch, 'z');
}

TEST_F(InputTest, KbdReadWaitsInVirtualTimeForAScheduledKey) {
  // KbdRead itself moves the clock on to tick 100.
  InputScheduleFeed(100, "\r");
  BiosKey k = KbdRead();
  EXPECT_EQ(k.ch, 0x0D);
  EXPECT_EQ(TickCount(), 100u);
}

TEST_F(InputTest, ScheduledEscSettlesWhileWaiting) {
  InputScheduleFeed(5, "\x1b");
  EXPECT_EQ(KbdRead().ch, 0x1B);
  // A lone ESC could begin a longer sequence, so the key comes only after a further delay.
  EXPECT_GT(TickCount(), 5u);
}

TEST(InputRealClockTest, TicksAdvanceAcrossWaits) {
  InputReset();
  InputUseVirtualClock(false);
  uint32_t start = TickCount();
  WaitTick();
  WaitTick();
  EXPECT_GE(TickCount(), start + 1);
  // The clock mode outlives this test and no TearDown restores it.
  InputUseVirtualClock(true);
}

}  // namespace
