// Test support for in-process UI tests of the shell: a fresh screen and
// window stack on a virtual clock, key bytes fed through the real terminal
// decoder, and the 80x25 video memory read back as text (code page 437
// glyphs in UTF-8) and as attribute pictures, compared with expected
// screens written as text so that a failure shows both.
//
// Expected rows are compared cell by cell from a given corner; a row may be
// shorter than the screen, and only the cells it covers are checked.  In an
// attribute picture each character stands for one attribute through a
// legend such as {{'.', 0x07}, {'w', 0x1C}}; '?' matches any attribute.
#ifndef ZUB_SHELL_TESTING_UI_H
#define ZUB_SHELL_TESTING_UI_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/video.h"

using AttrLegend = std::map<char, uint8_t>;

// A fresh UI: pending input dropped, virtual clock, the colour set of a
// colour monitor in the header, InitIO (the mouse as asked), help off, the
// clipboard's markers inactive, tools' terms empty.
void UiSetUp(bool with_mouse = true);
// Close every window left open and give the terminal back.
void UiTearDown();

// A gtest fixture doing both.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { UiSetUp(); }
  void TearDown() override { UiTearDown(); }
};

// The help viewer, which sits above the screen, for the screen's own tests:
// its file read as the first F1 reads it (CheckHelpFile), and the help
// line shown on its window's first row (HelpY).
void ReadHelpFile();
int HelpTopLine();
// The document editor's clipboard, which a prompt's field uses too, emptied
// (FreeClipboard) for the field editor's own tests.
void EmptyClipboard();

// The memory reserve of the frame (shell/zub.h), for the tests below it:
// the allocator under newmalloc replaced (ZubMalloc; the one replaced is
// returned, to be put back), and the reserve taken again once a shortage
// has spent it (CheckMemory).
using Allocator = void* (*)(size_t);
Allocator ReplaceAllocator(Allocator allocator);
void RefillReserve();

// Key bytes as the terminal sends them.
void Keys(const std::string& bytes);
// Mouse reports (1-based terminal cells are computed from 0-based screen
// column and row): a left press, a drag to, a release, a right press.
std::string MousePress(int col, int row);
std::string MouseDrag(int col, int row);
std::string MouseRelease(int col, int row);
std::string MouseRight(int col, int row);
// A quick left click: press and release at once.
std::string MouseClick(int col, int row);

// One screen row as UTF-8 glyphs (80 characters).
std::string ScreenRow(int row);
// The whole screen as 25 lines, for failure messages.
std::string ScreenDump();
// The attributes of a rectangle as hex pairs per cell, for failures.
std::string AttrDump(int x, int y, int w, int h);

// The cells from absolute (x, y) show these rows of text.
::testing::AssertionResult ScreenShows(int x, int y, const std::vector<std::string>& rows);
// The cells from absolute (x, y) have the attributes these rows picture.
::testing::AssertionResult AttrsShow(int x, int y, const std::vector<std::string>& rows,
                                     const AttrLegend& legend);

// The whole video memory, to compare before and after.
std::vector<screen_cell> SaveCells();
::testing::AssertionResult CellsEqual(const std::vector<screen_cell>& expected);
// Every cell a different (character, attribute) pair from a seed, so that a
// cell restored from the wrong place cannot pass unnoticed.
void FillPattern(int seed = 0);

// The hardware cursor, absolute.
int CursorCol();
int CursorRow();

#endif  // ZUB_SHELL_TESTING_UI_H
