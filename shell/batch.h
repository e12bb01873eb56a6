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
//                this system: LF ends, text converted from code page 437 to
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
};

// Whether command line c runs without "CALL " in front (the DOS dialect):
// a drive change such as A:, a label (:LOOP), or a line starting with one of
// CD SET REM IF CALL COPY DEL REN MKDIR CHDIR RMDIR (any case) followed by a
// blank or the end of the line.
boolean IntrinsicCommand(const char* c);

// The restart line without its line end.  When argv[1] begins with "/menu"
// (any case) and has more after it: the rest of it and every further
// argument (DOS: each followed by one blank; POSIX: each quoted for sh,
// after "exec").  Otherwise the launcher's plain name.
std::string BatchRestartLine(BatchDialect dialect, int argc, char** argv);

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
