// SETUP (launcher): the generator of the launcher in its two dialects (see
// launcher.h).
#include "setup/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// The POSIX launcher.  Every expansion is in double quotes; the only text
// that is not the script's own is what the shell finds at run time.
static const char kPosixLauncher[] =
    "#!/bin/sh\n"
    "# The launcher of the menu shell ZUB1.  It changes to its own directory,\n"
    "# starts ZUB1 there with -menu and its own path, and when ZUB1 ends with\n"
    "# status 5 runs the program item left in BATCH.BAT, whose last line starts\n"
    "# this launcher again.  Any other status is the launcher's own.\n"
    "self=$0\n"
    "while [ -L \"$self\" ]; do\n"
    "  link=$(readlink -- \"$self\") || break\n"
    "  case $link in\n"
    "    /*) self=$link ;;\n"
    "    *) self=$(dirname -- \"$self\")/$link ;;\n"
    "  esac\n"
    "done\n"
    "here=$(CDPATH= cd -P -- \"$(dirname -- \"$self\")\" && pwd -P) || exit 1\n"
    "# A relative data file name is the caller's file when it is there, else\n"
    "# the one beside the launcher when that is there, else a new file in the\n"
    "# caller's directory.  Options, absolute names and drive names stay.\n"
    "caller=$(pwd -P) || caller=$PWD\n"
    "place() {\n"
    "  case ${1##*[/\\\\]} in\n"
    "    *.*) f=$1 ;;\n"
    "    *) f=$1.ZUB ;;\n"
    "  esac\n"
    "  if [ \"$caller\" = \"$here\" ]; then printf '%s' \"$1\"\n"
    "  elif [ -e \"$caller/$f\" ]; then printf '%s' \"$caller/$1\"\n"
    "  elif [ -e \"$here/$f\" ]; then printf '%s' \"$1\"\n"
    "  else printf '%s' \"$caller/$1\"\n"
    "  fi\n"
    "}\n"
    "n=$#\n"
    "while [ \"$n\" -gt 0 ]; do\n"
    "  a=$1\n"
    "  shift\n"
    "  case $a in\n"
    "    ''|-*|/*|[A-Za-z]:*) ;;\n"
    "    *) a=$(place \"$a\") ;;\n"
    "  esac\n"
    "  set -- \"$@\" \"$a\"\n"
    "  n=$((n - 1))\n"
    "done\n"
    "cd -- \"$here\" || exit 1\n"
    "\"$here/ZUB1\" \"-menu$here/$(basename -- \"$self\")\" \"$@\"\n"
    "status=$?\n"
    "if [ \"$status\" -eq 5 ] && [ -f BATCH.BAT ]; then\n"
    "  exec /bin/sh ./BATCH.BAT\n"
    "fi\n"
    "exit \"$status\"\n";

// D: the directory without its drive letter and colon.
static std::string DirectoryWithoutDrive(const char* directory) {
  std::string d = directory ? directory : "";
  // Only the second character is tested, whatever the first is: "C:\ZUB" becomes "\ZUB" and "A:\"
  // becomes "\". A null directory has already become an empty string, which stays empty.
  if (d.size() >= 2 && d[1] == ':') d.erase(0, 2);
  return d;
}

std::string LauncherText(LauncherDialect dialect, const char* directory) {
  // The directory is not looked at for this dialect, so it may be null or empty.
  if (dialect == launcher_posix) return kPosixLauncher;
  std::string text = "CD " + DirectoryWithoutDrive(directory) + "\r\n";
  // %0 is glued to /menu, so ZUB1 receives the name the batch file was started by within that one
  // argument.
  text += "ZUB1 /menu%0 %1 %2\r\n";
  text += "IF errorlevel == 5 BATCH.BAT\r\n";
  return text;
}

// Loops because write may take fewer bytes than offered; `done` marks where to go on. A call
// interrupted by a signal is repeated, while a result of 0 counts as failure, so the loop can't
// spin. After false, part of the text may already be written.
static bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool WriteTextFile(const char* path, const std::string& text, mode_t mode) {
  // O_TRUNC empties an old file at once, so a later failure leaves it empty or incomplete, not
  // with its old content.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool whole = WriteAll(fd, text);
  // The mode given to open applies only to a new file and is reduced by the umask: 0755 under
  // umask 077 would give 0700. fchmod sets it exactly, also on a file that already existed.
  if (whole && ::fchmod(fd, mode) != 0) whole = false;
  // Closed even after a failure, so the descriptor isn't leaked. The result counts because some
  // file systems report a write error only here.
  if (::close(fd) != 0) whole = false;
  return whole;
}

bool WriteLauncher(LauncherDialect dialect, const char* directory, const char* path) {
  mode_t mode = dialect == launcher_posix ? 0755 : 0644;
  return WriteTextFile(path, LauncherText(dialect, directory), mode);
}

// Within single quotes sh has no escape, so a quote closes the string, adds \' and opens it again:
// it's becomes 'it'\''s'. Empty text becomes '', still one word.
std::string ShQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// The path is fixed in the script when it is generated. exec replaces this shell, so the caller
// gets the launcher's own exit status.
std::string ForwardingLauncherText(const std::string& launcher_path) {
  return "#!/bin/sh\n"
         "# Starts the menu shell ZUB through its launcher in the directory it\n"
         "# was installed into.\n"
         "exec " + ShQuote(launcher_path) + " \"$@\"\n";
}

// The marker that ends the start-up line, so that it is found again.
static const char kStartupMarker[] = "# started by ZUB's SETUP";

// `$-` contains i in an interactive shell, and the two -t tests require standard input and output
// to be terminals. The marker needs the blanks before it, since sh takes # as a comment only at
// the start of a word.
std::string StartupLineText(const std::string& launcher_path) {
  return "case $- in *i*) [ -t 0 ] && [ -t 1 ] && " + ShQuote(launcher_path) + " ;; esac  " +
         kStartupMarker + "\n";
}
