// ZUB: start-up, command line, memory reserve, fatal end and consistency
// reports of the shell ZUB1.
//
// Start-up order (ZubMain): options, screen and input, word separators, the
// data file and root sub-menu, help, the shell's own state, the main menu
// window, the main loop; then help, main window, data file and screen are
// closed in that order.
#include "shell/zub.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/input.h"
#include "platform/video.h"
#include "shell/menu/batch.h"
#include "shell/editor/clipboard.h"
#include "shell/editor/editor.h"
#include "shell/editor/recover.h"
#include "shell/help/help.h"
#include "shell/help/help_table.h"
#include "shell/menu/items.h"
#include "shell/screen/io_screen.h"
#include "shell/screen/run_options.h"
#include "shell/menu/menu.h"
#include "shell/tools/options.h"
#include "shell/tools/search.h"
#include "shell/tools/tools.h"
#include "shell/tools/tools_files.h"
#include "shell/zub_loop.h"
#include "store/disk.h"
#include "store/undo.h"
#include "store/file_menu.h"
#include "store/test_block.h"

boolean OutOfMemory = no;
void* reserve_memory = nullptr;
boolean NewFile = no;
int UtilityStatus = -1;
bool UtilityImported = false;

void* (*ZubMalloc)(size_t) = std::malloc;
void* (*ZubRealloc)(void*, size_t) = std::realloc;

static const char kDefaultDataFile[] = "ZUB.ZUB";

// ---- command line -------------------------------------------------------------

char* DataFileName(const char* arg) {
  std::string opened;
  if (!DosLookUpDataFile(arg, &opened)) return nullptr;
  char* name = static_cast<char*>(std::malloc(opened.size() + 1));
  if (!name) Exit(2, "Out of Memory");
  std::memcpy(name, opened.c_str(), opened.size() + 1);
  return name;
}

static void ApplyOption(const char* opt) {
  int first = std::toupper(static_cast<unsigned char>(opt[1]));
  int second = first ? std::toupper(static_cast<unsigned char>(opt[2])) : 0;
  switch (first) {
    case 'M':
      if (second == 'E') MenuInstalled = yes;
      else MonitorType = mo_mono;
      break;
    case 'C': MonitorType = mo_colour; break;
    case 'L': MonitorType = mo_lcd; break;
    case 'Q': MonitorType = mo_compaq; break;
    case 'K': MouseInstalled = no; break;
    default: break;  // any other letter is ignored
  }
}

const char kZubUsage[] =
    "Usage: ZUB1 [options] [DATAFILE]\n"
    "The menu shell and organiser.  DATAFILE is the data file to open or\n"
    "create (default ZUB.ZUB; a name without an extension gets .ZUB).\n"
    "Options (each may start with - or /):\n"
    "  -mono, -m   monochrome colours      -c   colour\n"
    "  -l          LCD colours             -q   the fourth colour set\n"
    "  -k          keyboard only, no mouse\n"
    "  -h, --help  this text               --version  the version\n"
    "Program items run only when the shell is started through its launcher,\n"
    "the script zub beside ZUB1: zub [options] [DATAFILE].\n";

static const char kZubVersion[] = "ZUB1  Version 1.1\n";

// --help, -h and --version answer at once, before anything is opened.
static void AnswerInformationOption(const char* arg) {
  const char* text = nullptr;
  if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
    text = kZubUsage;
  else if (!std::strcmp(arg, "--version"))
    text = kZubVersion;
  if (!text) return;
  std::fputs(text, stdout);
  std::exit(0);
}

void InitOptions(int arpc, char** arpv) {
  MonitorType = mo_default;
  StartAtMenu = null_handle;
  StartAtItem = null_handle;
  UtilityStatus = -1;
  UtilityImported = false;
  MouseInstalled = yes;
  MenuInstalled = no;
  if (zub_data_zub != kDefaultDataFile) std::free(zub_data_zub);  // a name of an earlier call
  zub_data_zub = const_cast<char*>(kDefaultDataFile);
  ::argc = arpc;
  ::argv = arpv;
  for (int i = 1; i < arpc; i++) {
    const char* arg = arpv[i];
    AnswerInformationOption(arg);
    if (ParseStartWord(arg, &StartAtMenu, &StartAtItem)) continue;
    if (ParseUtilWord(arg, &UtilityStatus, &UtilityImported)) continue;
    if (DosIsOptionWord(arg)) {
      ApplyOption(arg);
      continue;
    }
    char* name = DataFileName(arg);
    if (!name) {
      errno = 0;  // a bad name is no system error
      Exit(1, "Illegal file extension");
    }
    if (zub_data_zub != kDefaultDataFile) std::free(zub_data_zub);
    zub_data_zub = name;
  }
}

// ---- fatal end and consistency reports --------------------------------------

void Exit(int n, const char* s) {
  int saved_errno = errno;  // the system error of the failed call
  CommitAtTheEnd();
  VideoClose();  // the message goes to the user's own screen
  RecoverBeforeTheEnd();  // a text not stored stays in the recovery file
  if (n == 1 && saved_errno != 0) {
    std::fprintf(stderr, "%s: %s\n", s, std::strerror(saved_errno));
  } else if (n == 1) {
    std::fprintf(stderr, "%s.\n", s);  // a refusal: the message is the reason
  } else {
    std::printf("\n%s\n", s);
    std::fflush(stdout);
  }
  std::exit(n);
}

// One key from the console, whatever the shell's state.
static void WaitForConsoleKey() {
  VideoPresent();
  while (!KbdReady()) WaitTick();
  KbdRead();
}

void assertion(int c, const char* filename, int line) {
  if (c || !ReportIsNew(filename, line, null_handle)) return;
  char text[96];
  int len = std::snprintf(text, sizeof text, "Error!  %s(%d)\a\r\n", filename, line);
  if (len > 0 && write(STDERR_FILENO, text, static_cast<size_t>(len)) < 0) {
    // nothing more can be done about a failed report
  }
  WaitForConsoleKey();
  VideoInvalidate();  // the report was written over the screen
}

// One box per kind of damage in a run: a file cut short reports each of
// its missing blocks, and one box about the first says it all.
void DiskAssert(int c, const char* filename, int line) {
  if (c || !ReportIsNew(filename, line, null_handle)) return;
  char text[96];
  std::snprintf(text, sizeof text, "Corrupted data: %s(%d) with %d.%d - Run:  ZUB_UTIL", filename,
                line, test_ob.block, static_cast<int16_t>(test_ob.ob));
  Error(text, kHelpCorrupted);
}

// ---- memory -----------------------------------------------------------------

// Steps 1-4 of the reserve policy around one attempt function.
template <typename Attempt>
static void* AllocateWithReserve(Attempt attempt, bool retry_without_clipboard) {
  void* p = attempt();
  if (p) return p;
  // 1: the clipboard goes first.
  if (SomethingInClipboard()) {
    FreeClipboard();
    Error("Clipboard lost", kHelpOutOfMemory);
    p = attempt();
  } else if (retry_without_clipboard) {
    p = attempt();
  }
  // 2
  OutOfMemory = p ? no : yes;
  if (p) return p;
  // 3: then the reserve.
  Error("Out of memory.", kHelpOutOfMemory);
  std::free(reserve_memory);
  reserve_memory = nullptr;
  p = attempt();
  if (p) return p;
  // 4: nothing left.  The terminal is given back; the data file's pending
  // writes are not flushed on this path.
  VideoClose();
  std::_Exit(3);
}

void* newmalloc(unsigned len) {
  size_t n = len ? len : 1;
  return AllocateWithReserve([n] { return ZubMalloc(n); }, false);
}

void* newrealloc(void* orig, unsigned len) {
  size_t n = len ? len : 1;
  return AllocateWithReserve([orig, n] { return ZubRealloc(orig, n); }, true);
}

void CheckMemory() {
  unsigned wanted = Header.TotalBlocks | 7u;
  if (wanted >= LargestFreeSize) {
    // The plain allocator: newrealloc never fails (it ends the program),
    // and a failure here must only leave the old table.
    if (void* grown = ZubRealloc(LargestFree, wanted)) {
      AdoptLargestFree(grown, wanted);
      LargestFreeSize = static_cast<uint16_t>(wanted);
    }
  }
  if (!reserve_memory) reserve_memory = ZubMalloc(kReserveSize);
}

// ---- start-up ----------------------------------------------------------------

void c_break() {
  // The terminal runs raw, so Ctrl+C and Ctrl-Break arrive as key code 3;
  // a SIGINT from elsewhere must not end the program either.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
}

// At a hang-up the change is committed, or rolled back when the disk-full
// question is on screen (no one will answer it); the editor's text that
// could not be stored stays in its recovery file, said on the user's own
// screen.
static void FlushBeforeFatalExit() {
  FlushOrAbortAtTheEnd();
  VideoClose();
  RecoverBeforeTheEnd();
}

// SIGTERM or SIGHUP while a text is being edited: the editor gets Esc keys
// (a bounded number) until it has stored the text as Esc would, then the
// shell ends.  Esc answers every question the editor asks on its way out.
static bool FinishEditingBeforeTheEnd() { return EditorIsRunning(); }

void InitZub() {
  search_term[0] = 0;
  replace_term[0] = 0;
  tool.operation = to_unknown;
  tool.filename[0] = 0;
  OutOfMemory = no;
  WantsToRunBatch = no;
  InsideEditor = no;
  std::free(reserve_memory);  // a reserve of an earlier start in the same process
  reserve_memory = ZubMalloc(kReserveSize);
  if (!reserve_memory) Exit(2, "Out of Memory");
  if (MonitorType == mo_default && (NewFile || Header.pulldown == 0)) MonitorType = mo_detect;
  // The colour set is stored at once; in a file whose opening corrected
  // damage it waits with those corrections for the user's first change.
  if (MonitorType != mo_default && SetAttributes()) SaveHeaderUnasked();
  // The menu window's height is a size read from the file: one that cannot
  // fit is taken as a new file's, in memory (the file keeps its byte until
  // its header is written for another reason).
  if (Header.menu_height < kMinMenuHeight || Header.menu_height > kMaxMenuHeight)
    Header.menu_height = kDefaultMenuHeight;
  DiskFullUnansweredRetries = 0;  // the user answers the disk-full question
  c_break();
}

int ZubMain(int arg_count, char** args) {
  InitOptions(arg_count, args);                 // 1
  // A FIFO, a device, a directory: refused before the screen is taken.
  if (const char* kind = DosNonRegularKind(zub_data_zub)) {
    std::fprintf(stderr, "%s.\n", NonRegularRefusal(zub_data_zub, kind));
    return 1;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("ZUB1 runs in a terminal: start it from one.\n", stderr);
    return 1;
  }
  BlockSelfTestOn = yes;
  VideoBeforeFatalExit = FlushBeforeFatalExit;
  InputFinishBeforeEnd = FinishEditingBeforeTheEnd;
  // A failed write after a hang-up is not asked about: rolled back, and the
  // program ends saying so; the editor's text stays in its recovery file
  // (RecoverBeforeTheEnd, in Exit).
  NoOneToAsk = InputEndPending;
  InitIO();                                     // 2
  InitTools();                                  // 3
  UndoWanted = true;  // the history of changes, beside the data file
  NewFile = InitFile(zub_data_zub);             // 4
  InitRecover(zub_data_zub);
  InitHelp();                                   // 5
  InitZub();                                    // 6
  OpenWindow(10, 5, 56, Header.menu_height);    // 7
  OfferRecovery();                              // a text kept from an editor
  GoToStartPlace();
  if (UtilityStatus >= 0) TellUtilityReport(UtilityStatus, UtilityImported, StartAtItem);
  MainLoop();                                   // 8
  CloseHelp();                                  // 9
  CloseWindow();
  CloseRecover();
  CloseFile();
  CloseSearch();
  CloseIO();
  return WantsToRunBatch ? 5 : 0;               // 10
}
