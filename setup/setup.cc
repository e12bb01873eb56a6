// SETUP: the installer's dialogue, copying and start-up file.  See setup.h
// for what it does.
#include "setup/setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dosfile.h"
#include "platform/video.h"
#include "setup/launcher.h"

char directory[kDirectorySize + 2];  // one more for the "\" put after "C:"
std::string target_path;
FILE* setup_in = stdin;
FILE* setup_out = stdout;

namespace {

constexpr size_t kCopyBlock = 32768;
const char kLauncherName[] = "zub";
const char kSharedData[] = "../share/zub/";  // data files of an installed tree

// The distribution files in the order they are installed; the launcher
// is written in its place, not copied.
struct DistributionFile {
  const char* name;
  const char* description;
};
const DistributionFile kFiles[] = {
    {"ZUB1", "The Executable"},
    {kLauncherName, "The launcher script for use as a menu program"},
    {"ZUB.HLP", "The Help and Documentation file"},
    {"README.DOC", "Notes on installing & starting Zub"},
    {"DEMO.ZUB", "A demonstration ZUB data-file"},
    {"ZUB_UTIL", "For various uncommon operations on ZUB files"},
    {"SETUP", "This setup program"},
};

void Say(const char* text) { std::fputs(text, setup_out); }

void ListLine(const char* name, const char* description) {
  std::fprintf(setup_out, "%-16s%s\n", name, description);
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && home[0]) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string CurrentDirectory() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// ---- the answer ----------------------------------------------------------------

// Reads one line of input into line; false at the end of input with
// nothing read.
bool ReadLine(std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::getc(setup_in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') *line += static_cast<char>(c);
  }
  return any;
}

void AskWhere() {
  Say("\nWhere would you like me to install ZUB?\n");
  Say("Type the directory name, e.g.:\n");
  Say("\t~/zub\t\tor:\t/opt/zub\n");
  Say("We recommend you type:  ~/zub\n");
  Say("\n>");
  std::fflush(setup_out);
}

// Makes path and its missing parents; errno is set on failure.
bool MakeDirectories(const std::string& path) {
  std::string done;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    done = path.substr(0, slash);
    from = slash + 1;
    if (done.empty()) continue;
    if (mkdir(done.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Whether a file can be made in dir: tried, since permissions alone do not
// tell (a read-only file system, the superuser).  errno is set when not.
bool CanWriteInto(const std::string& dir) {
  std::string probe = dir + "/.zub_setup_probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    unlink(probe.c_str());
    fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

// Why an answer cannot be the target, or "" when it can; target_path is
// set from it.
std::string Refusal(const std::string& answer) {
  if (answer.size() > static_cast<size_t>(kDirectorySize))
    return "That name is too long: at most 79 characters, please.\n";
  std::memcpy(directory, answer.c_str(), answer.size() + 1);
  // C:ZUB is C:\ZUB, A: is A:\.
  if (directory[1] == ':' && directory[2] != '\\' && directory[2] != '/') {
    std::memmove(directory + 3, directory + 2, std::strlen(directory + 2) + 1);
    directory[2] = '\\';
  }
  target_path = TargetPath(directory);
  if (target_path.empty()) return "You must give a full directory name, e.g.  ~/zub  or  C:\\ZUB\n";
  if (!MakeDirectories(target_path))
    return std::string("Couldn't create the directory ") + target_path + ": " +
           std::strerror(errno) + "\n";
  if (!CanWriteInto(target_path))
    return std::string("Couldn't write into the directory ") + target_path + ": " +
           std::strerror(errno) + "\n";
  return "";
}

// ---- files ----------------------------------------------------------------------

// Where a distribution file is: beside SETUP, else in the shared data
// directory of an installed tree; the plain name when it is in neither.
std::string SourcePath(const char* name) {
  if (access(name, F_OK) == 0) return name;
  std::string shared = std::string(kSharedData) + name;
  if (access(shared.c_str(), F_OK) == 0) return shared;
  return name;
}

bool CopyBlocks(int in, int out) {
  static char block[kCopyBlock];
  for (;;) {
    ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(setup_out, "Reading a file: %s\n", std::strerror(errno));
      return false;
    }
    if (got == 0) return true;
    ssize_t put = write(out, block, static_cast<size_t>(got));
    if (put < 0) {
      std::fprintf(setup_out, "Writing a file: %s\n", std::strerror(errno));
      return false;
    }
    if (put < got) {
      Say("WARNING: No room on disk (or write error)\n");
      return false;
    }
  }
}

// Writes the launcher into directory dest; false (said why) on failure.
bool WriteLauncherInto(const std::string& dest, const std::string& text) {
  std::string path = dest + "/" + kLauncherName;
  if (WriteTextFile(path.c_str(), text, 0755)) return true;
  std::fprintf(setup_out, "Couldn't write %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// ---- after the files --------------------------------------------------------------

// The second launcher, in ~/.local/bin; that directory, or "" when none.
std::string WriteSecondLauncher() {
  std::string home = HomeDirectory();
  if (home.empty()) return "";
  std::string bin = home + "/.local/bin";
  if (!MakeDirectories(bin)) {
    std::fprintf(setup_out, "Couldn't create the directory %s: %s\n", bin.c_str(),
                 std::strerror(errno));
    return "";
  }
  if (SameFile(bin, target_path)) return bin;  // the launcher is there already
  std::string launcher = target_path + "/" + kLauncherName;
  if (!WriteLauncherInto(bin, ForwardingLauncherText(launcher))) return "";
  return bin;
}

bool OnSearchPath(const std::string& dir) {
  const char* path = std::getenv("PATH");
  std::stringstream parts(path ? path : "");
  std::string part;
  while (std::getline(parts, part, ':'))
    if (!part.empty() && (part == dir || SameFile(part, dir))) return true;
  return false;
}

void SetUpProfile() {
  std::string home = HomeDirectory();
  if (home.empty()) return;
  std::fprintf(setup_out, "\nWould you like me to set up the .profile in %s/", home.c_str());
  Say("\nso that it runs ZUB whenever you start up?\n");
  Say("Y/N> ");
  if (!YesNo()) return;
  std::string profile = home + "/.profile";
  std::string line = StartupLineText(target_path + "/" + kLauncherName);
  std::string old;
  {
    std::ifstream in(profile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    old = s.str();
  }
  if (old == line || old.find("\n" + line) != std::string::npos || old.rfind(line, 0) == 0) {
    std::fprintf(setup_out, "\nYour %s starts ZUB already.\n", profile.c_str());
    return;
  }
  std::string text = old + (!old.empty() && old.back() != '\n' ? "\n" : "") + line;
  // A fresh file renamed into place; a .profile that is a link to the
  // user's own file (kept with their other settings) stays a link, and
  // the file it names is the one replaced.
  char real[PATH_MAX];
  std::string place = realpath(profile.c_str(), real) ? real : profile;
  struct stat st;
  mode_t mode = stat(place.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (!WriteTextFile(place.c_str(), text, mode))
    std::fprintf(setup_out, "\nCouldn't write %s: %s\n", place.c_str(), std::strerror(errno));
}

// The option to suggest: "" when the detected kind is right.
const char* CheckScreen() {
  int colour = DetectMonitorType();
  std::fprintf(setup_out, "\nThe computer detects that your screen is:  %s.\n",
               colour ? "Colour" : "Monochrome");
  Say("Is this correct?     Y/N> ");
  if (YesNo()) return "";
  Say("\nOK. To reset the colours, type:\n");
  Say("\tzub /m    for Monochrome,\n");
  Say("\tzub /c    for Colour.\n");
  Say("Reset the colours the first time you use Zub\n");
  Say("and each time you create a new data-file.\n");
  return colour ? "/m " : "/c ";
}

// The directory of SETUP: from its path when that names one (links
// followed), else the running program's.
std::string SetupDirectory(const char* program_path) {
  char real[PATH_MAX];
  if (program_path && std::strchr(program_path, '/') && realpath(program_path, real)) {
    char* slash = std::strrchr(real, '/');
    return slash == real ? "/" : std::string(real, static_cast<size_t>(slash - real));
  }
  return ProgramDirectory();
}

}  // namespace

// ---- the parts the dialogue is made of ------------------------------------------

std::string TargetPath(const char* answer) {
  std::string a = answer;
  if (a == "~" || a.rfind("~/", 0) == 0) {
    std::string home = HomeDirectory();
    return home.empty() ? "" : home + a.substr(1);
  }
  if (!a.empty() && a[0] == '/') return a;
  if (a.size() >= 2 && a[1] == ':' && std::isalpha(static_cast<unsigned char>(a[0])))
    return DosPath(answer);
  return "";
}

void CopyFile(const char* source, const char* dest_directory) {
  std::string from = SourcePath(source);
  std::string dest = std::string(dest_directory);
  if (dest != "/") dest += "/";
  dest += source;
  if (SameFile(from, dest)) return;  // installing where the distribution is
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (errno == ENOENT) {
      std::fprintf(setup_out, "WARNING:- Couldn't find %s.  Note that SETUP expects\n", source);
      Say("the files to be in the same directory as itself.\n");
    } else {
      std::fprintf(setup_out, "%s: %s\n", source, std::strerror(errno));
    }
    return;
  }
  struct stat st;
  mode_t mode = fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0644;
  std::string scratch;
  int out = OpenScratchBeside(dest, mode, &scratch);
  if (out < 0) {
    std::fprintf(setup_out, "%s: %s\n", source, std::strerror(errno));
    close(in);
    return;
  }
  bool whole = CopyBlocks(in, out);
  if (fchmod(out, mode) != 0 || close(out) != 0) whole = false;
  close(in);
  if (!whole) unlink(scratch.c_str());
  else if (!PutInPlace(scratch, dest))
    std::fprintf(setup_out, "%s: %s\n", dest.c_str(), std::strerror(errno));
}

void copy(const char* filename, const char* message) {
  ListLine(filename, message);
  CopyFile(filename, target_path.c_str());
}

void OutputZubBat(const char* dest) {
  ListLine(kFiles[1].name, kFiles[1].description);
  WriteLauncherInto(dest, LauncherText(kHostLauncherDialect, directory));
}

// The terminal's settings while YesNo reads one key, given back if a
// signal ends SETUP meanwhile.
static termios tty_saved;
static int tty_fd = -1;

static void RestoreTerminalAndEnd(int sig) {
  if (tty_fd >= 0) tcsetattr(tty_fd, TCSANOW, &tty_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

static void OneKeyMode(int fd) {
  tty_fd = fd;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, RestoreTerminalAndEnd);
  termios one = tty_saved;
  one.c_lflag &= static_cast<tcflag_t>(~ICANON);
  one.c_lflag |= ECHO;
  one.c_cc[VMIN] = 1;
  one.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &one);
}

static void LineMode() {
  tcsetattr(tty_fd, TCSANOW, &tty_saved);
  tty_fd = -1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
}

bool YesNo() {
  std::fflush(setup_out);
  int fd = fileno(setup_in);
  bool tty = isatty(fd) && tcgetattr(fd, &tty_saved) == 0;
  if (tty) OneKeyMode(fd);  // one key, echoed, no Enter needed
  int answer = -1;
  while (answer < 0) {
    int c = std::getc(setup_in);
    if (c == EOF) answer = 0;
    else if (c == 'Y' || c == 'y') answer = 1;
    else if (c == 'N' || c == 'n') answer = 0;
    else if (c == '\n' || c == '\r') continue;
    else if (tty) Say("\b");  // over the echoed character
    if (answer >= 0 && !tty) std::fputc(c == EOF ? '\n' : c, setup_out);
  }
  if (tty) LineMode();
  return answer == 1;
}

int DetectMonitorType() { return VideoIsMonochrome() ? 0 : 1; }

int SetupMain(const char* program_path) {
  // 1. The title.
  Say("Installing ZUB:\n");
  Say("===============\n");
  // 2. Where SETUP lives: the distribution files are found there.
  std::string self = SetupDirectory(program_path);
  if (!self.empty() && chdir(self.c_str()) != 0)
    std::fprintf(setup_out, "%s: %s\n", self.c_str(), std::strerror(errno));
  // 3.-7. The target, asked until it will do.
  for (;;) {
    AskWhere();
    std::string answer;
    ReadLine(&answer);
    if (answer.empty()) {
      Say("\nNo drive or directory was specified. Aborting setup.\n");
      return 1;
    }
    std::string refusal = Refusal(answer);
    if (refusal.empty()) break;
    Say(refusal.c_str());
  }
  // 8. Say what goes where.
  std::fprintf(setup_out, "\n\nInstalling ZUB from> %s    onto>    %s\n\n",
               CurrentDirectory().c_str(), target_path.c_str());
  // 9. The files, the launcher in its place.
  for (const DistributionFile& f : kFiles) {
    if (f.name == kLauncherName) OutputZubBat(target_path.c_str());
    else copy(f.name, f.description);
  }
  // 10. The second launcher, on the search path.
  std::string bin = WriteSecondLauncher();
  // 11. The target is the current directory now.
  if (chdir(target_path.c_str()) != 0)
    std::fprintf(setup_out, "%s: %s\n", target_path.c_str(), std::strerror(errno));
  // 12. The start-up file.
  SetUpProfile();
  // 13. The screen.
  const char* option = CheckScreen();
  // 14. How to start.
  std::fprintf(setup_out, "\n\n\n\nOk.  Type: zub %sDEMO  to start Zub with a demo data-file.\n",
               option);
  Say("(Normally, you type 'zub' to start it with the ZUB.ZUB data-file).\n");
  Say("If the colours are unsuitable, go into Tools and Options to change them.\n");
  if (bin.empty() || !OnSearchPath(bin))
    std::fprintf(setup_out, "(Until you log in again, type the full name: %s/%s)\n",
                 target_path.c_str(), kLauncherName);
  std::fflush(setup_out);
  return 0;
}
