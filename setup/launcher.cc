// SETUP (launcher): the generator of the launcher in its two dialects (see
// launcher.h).
#include "setup/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// The POSIX launcher, in three pieces: how it finds itself, where the data
// files are (the layout's own), and the look-up and start that both share.
// Every expansion is in double quotes; the only text that is not the
// script's own is what the shell finds at run time.
static const char kPosixLauncherHead[] =
    "#!/bin/sh\n"
    "# The launcher of the menu shell ZUB1.  It changes to the directory of the\n"
    "# data files, starts ZUB1 there with -menu and its own path, and when ZUB1\n"
    "# ends with status 5 runs the program item left in BATCH.BAT, whose last\n"
    "# line starts this launcher again.  Any other status is the launcher's own.\n"
    "self=$0\n"
    "while [ -L \"$self\" ]; do\n"
    "  link=$(readlink -- \"$self\") || break\n"
    "  case $link in\n"
    "    /*) self=$link ;;\n"
    "    *) self=$(dirname -- \"$self\")/$link ;;\n"
    "  esac\n"
    "done\n"
    "here=$(CDPATH= cd -P -- \"$(dirname -- \"$self\")\" && pwd -P) || exit 1\n";

// Beside the programs (SETUP's directory, a build's run directory).
static const char kBesideData[] =
    "# The data files are beside the launcher.\n"
    "data=$here\n"
    "shipped() { return 1; }\n";

// An installed tree: PREFIX/bin holds the programs, PREFIX/share/zub what
// they read; each user's data files are their own.
static const char kInstalledData[] =
    "# The data files are the user's own, in $XDG_DATA_HOME/zub (by default\n"
    "# ~/.local/share/zub), made on first use; a data file the installation\n"
    "# ships (the demo) is copied there the first time it is named.\n"
    "share=$(dirname -- \"$here\")/share/zub\n"
    "case ${XDG_DATA_HOME-} in\n"
    "  /*) data=$XDG_DATA_HOME/zub ;;\n"
    "  *)\n"
    "    if [ -z \"${HOME-}\" ]; then\n"
    "      echo 'zub: HOME is not set, so there is no place for your data files' >&2\n"
    "      exit 1\n"
    "    fi\n"
    "    data=$HOME/.local/share/zub ;;\n"
    "esac\n"
    "if ! mkdir -p -- \"$data\"; then\n"
    "  printf 'zub: Couldn'\\''t make the directory %s for your data files\\n' \"$data\" >&2\n"
    "  exit 1\n"
    "fi\n"
    "data=$(CDPATH= cd -P -- \"$data\" && pwd -P) || exit 1\n"
    "shipped() {\n"
    "  case $1 in */*|*\\\\*) return 1 ;; esac\n"
    "  there \"$share\" \"$1\" || return 1\n"
    "  copy=$data/${found##*/}\n"
    "  cp -- \"$found\" \"$copy.$$\" && chmod u+w -- \"$copy.$$\" && mv -f -- \"$copy.$$\" \"$copy\"\n"
    "}\n";

// The argument loop turns the list round once: each pass takes $1 off the front and appends it,
// changed or not, so after n passes the order is the old one and names with spaces stay whole. For
// a, -x, b the passes give -x b a', then b a' -x, then a' -x b'. The caller's directory is noted
// before the cd to the data directory, since place() tells the two apart by it. The installed
// layout's shipped() calls there(), defined only here; that works because the shell looks a
// function up when it is called.
static const char kPosixLauncherTail[] =
    "# there DIR NAME: data file NAME is in DIR (found: its path), as ZUB1 will\n"
    "# look for it: as typed, .ZUB added when it has no extension, the\n"
    "# extension in any case.\n"
    "there() {\n"
    "  case ${2##*[/\\\\]} in\n"
    "    *.*) found=$1/$2; [ -e \"$found\" ] && return 0; stem=${2%.*} ;;\n"
    "    *) stem=$2 ;;\n"
    "  esac\n"
    "  for found in \"$1/$stem\".[Zz][Uu][Bb]; do [ -e \"$found\" ] && return 0; done\n"
    "  return 1\n"
    "}\n"
    "# A relative data file name is the caller's file when it is there, else\n"
    "# the one in the data directory when that is there, else a new file in\n"
    "# the caller's directory.  Options, absolute names and drive names stay.\n"
    "caller=$(pwd -P) || caller=$PWD\n"
    "place() {\n"
    "  if [ \"$caller\" != \"$data\" ] && there \"$caller\" \"$1\"; then printf '%s' \"$caller/$1\"\n"
    "  elif there \"$data\" \"$1\" || shipped \"$1\"; then printf '%s' \"$1\"\n"
    "  elif [ \"$caller\" = \"$data\" ]; then printf '%s' \"$1\"\n"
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
    "cd -- \"$data\" || exit 1\n"
    "\"$here/ZUB1\" \"-menu$here/$(basename -- \"$self\")\" \"$@\"\n"
    "status=$?\n"
    "if [ \"$status\" -eq 5 ] && [ -f BATCH.BAT ]; then\n"
    "  exec /bin/sh ./BATCH.BAT\n"
    "fi\n"
    "exit \"$status\"\n";

// D: the directory without its drive letter and colon.
static std::string DirectoryWithoutDrive(const char* directory) {
  // A null directory counts as an empty one. The test is on the colon alone: C:\ZUB gives \ZUB, C:
  // gives nothing, and a path without a drive comes back unchanged.
  std::string d = directory ? directory : "";
  if (d.size() >= 2 && d[1] == ':') d.erase(0, 2);
  return d;
}

// The POSIX text ignores the directory, as the script finds its own at run time; the batch text
// ignores the layout. The order of the three pieces matters: the data piece needs $here from the
// head, and the tail needs the $data and shipped() that the data piece sets.
std::string LauncherText(LauncherDialect dialect, const char* directory, LauncherLayout layout) {
  if (dialect == launcher_posix)
    return std::string(kPosixLauncherHead) +
           (layout == layout_installed ? kInstalledData : kBesideData) + kPosixLauncherTail;
  std::string text = "CD " + DirectoryWithoutDrive(directory) + "\r\n";
  text += "ZUB1 /menu%0 %1 %2\r\n";
  text += "IF errorlevel == 5 BATCH.BAT\r\n";
  return text;
}

// One write may take only part of the text, so done marks where the next begins: if 4 of 10 bytes
// go out, the next call offers the 6 from offset 4. A call interrupted by a signal is repeated.
// Empty text succeeds without a write.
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

// The scratch file lies in the target's own directory, so that the later rename stays within one
// file system. O_EXCL refuses a name already in use, and the next number is tried, 0 to 100; any
// other error ends the search at once. On failure the result is negative, with errno from open.
int OpenScratchBeside(const std::string& path, mode_t mode, std::string* scratch) {
  for (unsigned attempt = 0;; attempt++) {
    *scratch = path + ".setup-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    int fd = ::open(scratch->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode | 0200);
    if (fd >= 0 || errno != EEXIST || attempt >= 100) return fd;
  }
}

// The rename replaces an existing file in one step, so a reader finds the old file or the new one,
// never a part. When it fails the scratch file is removed, and errno is kept across the unlink,
// which may change it.
bool PutInPlace(const std::string& scratch, const std::string& path) {
  if (::rename(scratch.c_str(), path.c_str()) == 0) return true;
  int reason = errno;
  ::unlink(scratch.c_str());
  errno = reason;
  return false;
}

bool WriteTextFile(const char* path, const std::string& text, mode_t mode) {
  std::string scratch;
  int fd = OpenScratchBeside(path, mode, &scratch);
  if (fd < 0) return false;
  bool whole = WriteAll(fd, text);
  // The umask may have taken bits away at creation, and the scratch file was opened with 0200
  // added; this sets exactly the mode asked for. With umask 077, 0755 would otherwise end as 0700.
  if (whole && ::fchmod(fd, mode) != 0) whole = false;
  int reason = errno;
  // A failed close can mean that data was not stored, so it counts as a failed write. An earlier
  // error keeps its own errno, saved above before close could change it.
  if (::close(fd) != 0 && whole) {
    whole = false;
    reason = errno;
  }
  if (!whole) {
    ::unlink(scratch.c_str());
    errno = reason;
    return false;
  }
  return PutInPlace(scratch, path);
}

bool WriteLauncher(LauncherDialect dialect, const char* directory, const char* path,
                   LauncherLayout layout) {
  // The shell script must be executable to be started by its path; the batch file needs no such
  // bit.
  mode_t mode = dialect == launcher_posix ? 0755 : 0644;
  return WriteTextFile(path, LauncherText(dialect, directory, layout), mode);
}

// Within single quotes the shell treats no character specially except the closing quote, so a
// quote in the text closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Empty text becomes '', still one word.
std::string ShQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// With exec the launcher takes the place of this shell, so its exit status reaches the caller
// directly.
std::string ForwardingLauncherText(const std::string& launcher_path) {
  return "#!/bin/sh\n"
         "# Starts the menu shell ZUB through its launcher in the directory it\n"
         "# was installed into.\n"
         "exec " + ShQuote(launcher_path) + " \"$@\"\n";
}

// The marker that ends the start-up line, so that it is found again.
static const char kStartupMarker[] = "# started by ZUB's SETUP";

// The line starts the launcher only in an interactive shell (an i in $-) whose input and output
// are both terminals, so scripts and pipes that read the same start-up file are left alone. The
// marker begins with #, which makes it a comment to the shell.
std::string StartupLineText(const std::string& launcher_path) {
  return "case $- in *i*) [ -t 0 ] && [ -t 1 ] && " + ShQuote(launcher_path) + " ;; esac  " +
         kStartupMarker + "\n";
}
