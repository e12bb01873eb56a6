// TOOLS (print): an item, or a sub-menu with everything it owns, on the
// printer, which is the print spooler (platform/dosdir.h).
//
// The printed form: a text item's lines as the ".ASC" export writes them
// (a soft break as a blank, a word cut as nothing), each after a tab at
// level 0 and after 3 blanks per level below; for each entry of a sub-menu
// an empty line, then the entry one level deeper, or for a link its name
// and " --->" after the sub-menu's own indentation.  The host reads it as
// UTF-8 with LF line ends.  After each line or entry a waiting key is read;
// Esc stops the printing at every level.
#include <cstdio>
#include <set>
#include <string>

#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "platform/input.h"
#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/screen/io_keys.h"
#include "shell/screen/io_prompt.h"
#include "shell/screen/io_screen.h"
#include "shell/tools/tools.h"
#include "shell/tools/tools_files.h"
#include "store/disk.h"
#include "store/services.h"

void (*PrintLineHook)() = nullptr;

static uint16_t stop_ch = 0;               // the last key read while printing
static int printer = -1;                   // the spooler's pipe
static std::string pending;                // printed text not yet sent
static bool printer_failed = false;        // a write to the spooler failed
static std::set<uint32_t> printed;         // items printed by this run

static void Send(bool all) {
  if (pending.empty() || (!all && pending.size() < 4096)) return;
  if (!printer_failed && !DosWriteAll(printer, Cp437ToUtf8(pending))) printer_failed = true;
  pending.clear();
}

static void Out(const std::string& text) {
  pending += text;
  Send(false);
}

static bool Stopped() { return stop_ch == key_esc; }

// After a line or an entry: a waiting key, if any, is read.
static void ReadWaitingKey() {
  if (PrintLineHook) PrintLineHook();
  if (KbdReady()) stop_ch = static_cast<uint16_t>(GetKey());
}

void PrintIndent(int level) {
  if (level == 0) Out("\t");
  else Out(std::string(3 * static_cast<size_t>(level), ' '));
}

void RecursivelyPrint(handle h, int level) {
  if (Stopped() || IsLink(h)) return;
  if (!printed.insert((static_cast<uint32_t>(h.block) << 8) | h.ob).second) return;  // owned twice
  std::vector<FileEntry> entries;
  if (ReadStoredEntries(h, &entries)) {
    for (const FileEntry& e : entries) {
      if (Stopped()) return;
      Out("\n");
      if (IsLink(e.h)) {
        PrintIndent(level);
        Out(e.name + " --->\n");
      } else {
        RecursivelyPrint(e.h, level + 1);
      }
      ReadWaitingKey();
    }
    return;
  }
  std::vector<std::string> lines;
  if (!ReadStoredLines(h, &lines)) return;
  for (std::string& line : lines) {
    if (Stopped()) return;
    PrintIndent(level);
    PlainLine(&line);
    Out(line + "\n");
    ReadWaitingKey();
  }
}

// 2. The spooler ready, or the user's choice to print anyway.
static bool ReadyOrForced() {
  while (!PrinterReady()) {
    HelpContext(kHelpPrinting);
    int answer = GetEnum("The printer may not be ready.", "Try Again/Force it/Abort", 0);
    if (answer == 1) return true;
    if (answer != 0) return false;
  }
  return true;
}

void DoPrint() {
  // 1.
  HelpContext(kHelpPrint);
  if (GetEnum("Set up the printer.", "Go/Abort", 0) != 0) return;
  // 2.
  if (!ReadyOrForced()) return;
  printer = PrinterOpen();
  if (printer < 0) {
    Error("The printer could not be started.", kHelpPrinting);
    return;
  }
  // 3.
  OpenWindow(57, 18, 18, 1);
  print_attr(0, 0, "Hit <ESC> to stop", Header.window);
  VideoPresent();
  stop_ch = 0;
  pending.clear();
  printed.clear();
  printer_failed = false;
  RecursivelyPrint(tool.h, 0);
  Send(true);
  bool ok = PrinterClose(printer) && !printer_failed;
  printer = -1;
  CloseWindow();
  if (!ok) Error("The printer did not take everything.", kHelpPrinting);
}
