// SETUP (launcher): the launcher batch file ZUB.BAT that starts the shell.
//
// Owns the launcher's lines in two dialects:
//
//   launcher_dos    exactly three lines, each ended by CR LF; D is the
//                   target directory without its drive letter and colon:
//                     CD D
//                     ZUB1 /menu%0 %1 %2
//                     IF errorlevel == 5 BATCH.BAT
//   launcher_posix  a /bin/sh script with the same work: it finds its own
//                   directory at run time (following symbolic links to
//                   itself), changes to the directory of the data files
//                   (its own, or for an installed tree the user's
//                   $XDG_DATA_HOME/zub), starts ZUB1 from there with
//                   "-menu" glued to its own absolute path and the user's
//                   arguments (quoted), runs BATCH.BAT when ZUB1 ends with
//                   status 5 (the batch file's last line starts the launcher
//                   again, so the shell comes back), and otherwise ends with
//                   ZUB1's status.
//
// Promises: the text depends only on its inputs; the POSIX script quotes
// every path and argument, so no directory name or argument can change what
// it runs.  SETUP and the build tool zub_launcher use it; it links nothing
// of the other programs.
#ifndef ZUB_SETUP_LAUNCHER_H
#define ZUB_SETUP_LAUNCHER_H

#include <sys/types.h>

#include <string>

enum LauncherDialect {
  launcher_dos = 0,    // ZUB.BAT for the DOS command interpreter
  launcher_posix = 1,  // the sh script of this system
};

// The dialect of the command interpreter of this system.
inline constexpr LauncherDialect kHostLauncherDialect = launcher_posix;

// Where the POSIX launcher keeps the data files.
enum LauncherLayout {
  layout_beside = 0,     // beside itself and ZUB1 (SETUP's directory, make run)
  layout_installed = 1,  // PREFIX/bin of an installed tree: each user's own
                         // $XDG_DATA_HOME/zub (~/.local/share/zub), made on
                         // first use, where a data file of PREFIX/share/zub
                         // (the demo) is copied the first time it is named
};

// The launcher for the target directory as typed ("C:\ZUB", "A:\"); the
// POSIX script does not need it (it finds its directory when it runs).  In
// either layout a relative data file name is the caller's file when it is
// in the caller's directory, else the data directory's, else a new file in
// the caller's directory; the default data file is the data directory's.
std::string LauncherText(LauncherDialect dialect, const char* directory,
                         LauncherLayout layout = layout_beside);

// Writes the launcher as the file path (a path of this system), replacing
// any old one; the POSIX script is made executable (0755).  Returns whether
// the whole file was written.
bool WriteLauncher(LauncherDialect dialect, const char* directory, const char* path,
                   LauncherLayout layout = layout_beside);

// The text quoted for sh: in single quotes, each quote inside as '\''.
std::string ShQuote(const std::string& text);

// The second copy of the POSIX launcher, for a directory on the user's
// search path: it starts the launcher at launcher_path (absolute) with the
// user's arguments, so that launcher still finds ZUB1 beside itself.
std::string ForwardingLauncherText(const std::string& launcher_path);

// The start-up file line (the user's ~/.profile) that starts the launcher
// at launcher_path when a login shell runs on an interactive terminal, and
// only then.  One line, ending with a newline.
std::string StartupLineText(const std::string& launcher_path);

// Writes text as the file path, replacing any old one, with the given mode:
// a fresh file renamed into place, so that a symbolic link at path is
// replaced, never written through.  Returns whether the whole file was
// written (errno says why not; nothing is left behind then).
bool WriteTextFile(const char* path, const std::string& text, mode_t mode);

// A fresh file beside path, for writing (a new name made with O_EXCL, so
// never an existing file or a link); its name goes to *scratch.  Returns
// the descriptor, or -1 with errno.
int OpenScratchBeside(const std::string& path, mode_t mode, std::string* scratch);
// Renames the written and closed scratch file over path (a file or a link
// there is replaced); on failure the scratch file is removed and errno
// says why.
bool PutInPlace(const std::string& scratch, const std::string& path);

#endif  // ZUB_SETUP_LAUNCHER_H
