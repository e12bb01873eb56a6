// BATCH: the batch file BATCH.BAT that runs a program item.
//
// Owns the rules that turn a program item's lines into the file the command
// interpreter runs after ZUB1 has ended with status 5: which lines, in which
// order, which commands get a prefix, and the restart line that starts the
// launcher (and so the shell) again.  The rules are written once and spoken
// in two dialects:
//
//   batch_dos    the bytes the DOS command interpreter reads, exactly:
//                  CD \                      change to the root
//                  CALL prog / intrinsic     one line per non-empty command
//                  PAUSE
//                  C:                        the current drive
//                  CD \ZUB                   its current directory
//                  ZUB DEMO                  the restart line
//                every line ended by CR LF, text byte for byte.
//   batch_posix  a /bin/sh script of the same structure that really runs on
//                this system: the change to the root becomes one to the
//                user's home directory (HOME, or / without one), the
//                restart line also names the sub-menu and the item run
//                (-start...), LF ends, text converted from code page 437 to
//                UTF-8, the user's own command lines as they are (running
//                them is the job) in a shell of their own, so that the way
//                back follows whatever they do (an exit, a syntax error, a
//                Ctrl+C), every path and argument that came from outside
//                quoted for sh, and a pause that waits for one key.
//
// Promises: the text depends only on its inputs (no globals are read), so
// both dialects are tested on every platform; a path or argument can never
// change what the POSIX script runs, whatever bytes it holds.
#ifndef ZUB_SHELL_BATCH_H
#define ZUB_SHELL_BATCH_H

#include <string>
#include <vector>

#include "store/format.h"

enum BatchDialect {
  batch_dos = 0,    // CR LF, CALL, PAUSE, drive line
  batch_posix = 1,  // /bin/sh script
};

// The dialect of the command interpreter of this system.
inline constexpr BatchDialect kHostBatchDialect = batch_posix;

// The file the shell writes in its current directory and the launcher runs.
inline constexpr char kBatchFileName[] = "BATCH.BAT";

// Where and how the shell runs, as the last lines of the file need it.
struct BatchPlace {
  char drive;             // current drive letter (batch_dos only)
  const char* directory;  // batch_dos: the current directory of that drive
                          // without its leading backslash ("ZUB", "" in the
                          // root); batch_posix: the absolute current
                          // directory
  int argc;               // the shell's command line, program name first
  char** argv;
  handle menu;            // batch_posix: the sub-menu the item was run from
  handle item;            // and the item itself; null: start in the root
};

// The command-line word that starts the shell in sub-menu `menu` with the
// bar on `item` (the POSIX restart line carries it; the launcher hands it
// on): "-start<block>.<ob>,<block>.<ob>".  Words that begin so are the
// shell's own and are never copied into a later restart line.
inline constexpr char kStartOption[] = "-start";
std::string StartWord(handle menu, handle item);
// Reads such a word; false (and nothing set) when it is not one.
bool ParseStartWord(const char* word, handle* menu, handle* item);

// The word that tells the shell, started again after ZUB_UTIL copied items
// between data files for it, the copy and the utility's exit status
// ("-utilexport0", "-utilimport1"); the
// utility's standard and error output wait in kUtilOutput and kUtilErrors
// in the directory the shell runs in.  Like start words, such words are
// never copied into a later restart line.
inline constexpr char kUtilOption[] = "-util";
inline constexpr char kUtilOutput[] = "ZUB_UTIL.OUT";
inline constexpr char kUtilErrors[] = "ZUB_UTIL.ERR";
// Reads such a word; false (and nothing set) when it is not one.
bool ParseUtilWord(const char* word, int* status, bool* import);

// A run of ZUB_UTIL in the shell's place, through the launcher.
struct UtilRun {
  std::string program;            // its absolute path
  std::vector<std::string> args;  // its arguments, after its own name
  bool answer_yes;                // its question whether to delete an old
                                  // export destination gets "y" (the shell
                                  // has asked the user); else it reads nothing
};
// The batch file (batch_posix) that runs ZUB_UTIL, its outputs into the
// two files, and then starts the launcher again, with the start word of
// place and the utility word of its status: the shell comes back where it
// was and says how the copy went.
std::string UtilBatchText(const UtilRun& run, const BatchPlace& place);

// Whether command line c runs without "CALL " in front (the DOS dialect):
// a drive change such as A:, a label (:LOOP), or a line starting with one of
// CD SET REM IF CALL COPY DEL REN MKDIR CHDIR RMDIR (any case) followed by a
// blank or the end of the line.
boolean IntrinsicCommand(const char* c);

// The restart line without its line end.  When argv[1] begins with "/menu"
// (any case) and has more after it: the rest of it and every further
// argument (DOS: each followed by one blank; POSIX: each quoted for sh,
// after "exec").  Otherwise the launcher's plain name.  In the POSIX
// dialect start_word, when given, comes first after the launcher, then
// script_word as it is (a word of the script's own, such as "-util$s"),
// and the earlier start and utility words of the command line are left out.
std::string BatchRestartLine(BatchDialect dialect, int argc, char** argv,
                             const char* start_word = nullptr, const char* script_word = nullptr);

// The whole file for the commands (the program item's lines, code page 437,
// empty ones included: they are skipped here).
std::string BatchText(BatchDialect dialect, const std::vector<std::string>& commands,
                      const BatchPlace& place);

// s quoted for sh: in single quotes, each ' written as '\''.
std::string ShellQuote(const std::string& s);

// Writes text as the file name, replacing any old one.  Returns whether all
// of it was written; on failure nothing half-written is left behind.
boolean WriteBatchFile(const char* name, const std::string& text);

#endif  // ZUB_SHELL_BATCH_H
