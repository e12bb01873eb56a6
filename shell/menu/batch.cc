// BATCH: the generator of BATCH.BAT in its two dialects (see batch.h).
#include "shell/menu/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfile.h"

// Words run by the command interpreter itself; a line starting with one of
// them (then a blank or the end) needs no CALL.
static const char* const kIntrinsicWords[] = {
    "CD", "SET", "REM", "IF", "CALL", "COPY", "DEL", "REN", "MKDIR", "CHDIR", "RMDIR",
};

// The pause of the POSIX dialect: the DOS text, then one key read with the
// terminal in non-canonical mode and put back as it was.  A key such as an
// arrow or F1 sends several bytes: on a terminal the rest of them is read
// too (whatever comes within a tenth of a second), so that none of it is
// left over as keys for the shell that starts next.
static const char kPosixPause[] =
    "printf '%s' 'Press any key to continue . . . '; "
    "zub_tty=$(stty -g 2>/dev/null); stty -icanon -echo min 1 time 0 2>/dev/null; "
    "dd bs=1 count=1 >/dev/null 2>&1; "
    "if [ -n \"$zub_tty\" ]; then stty min 0 time 1; dd bs=256 count=1 >/dev/null 2>&1; "
    "stty \"$zub_tty\"; fi; echo";

// The launcher's plain name, when the command line does not name it.
static const char kDosLauncher[] = "ZUB";
static const char kPosixLauncher[] = "zub";

static bool StartsWithWord(const char* line, const char* word) {
  size_t n = std::strlen(word);
  for (size_t i = 0; i < n; i++)
    if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
  return line[n] == 0 || line[n] == ' ';
}

// The intrinsic word line c begins with, or null.
static const char* IntrinsicWord(const char* c) {
  for (const char* word : kIntrinsicWords)
    if (StartsWithWord(c, word)) return word;
  return nullptr;
}

boolean IntrinsicCommand(const char* c) {
  if (std::strlen(c) == 2 && c[1] == ':') return yes;  // a drive change
  if (c[0] == ':') return yes;                          // a label
  return IntrinsicWord(c) ? yes : no;
}

// One command line of the DOS dialect.  An intrinsic word is written in
// upper case, as it was compared (cd \wp gives CD \wp); the rest of the line
// stays as typed.
static std::string DosCommandLine(const std::string& c) {
  if (!IntrinsicCommand(c.c_str())) return "CALL " + c;
  std::string line = c;
  if (const char* word = IntrinsicWord(c.c_str()))
    for (size_t i = 0; word[i]; i++) line[i] = word[i];
  return line;
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

// The rest of the first argument after "/menu" or "-menu" (the POSIX
// launcher uses the dash, since its own path holds slashes), or null when it
// does not begin so (any case) or has nothing after it.
static const char* LauncherNameInOption(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return nullptr;
  const char* a = argv[1];
  if (a[0] != '/' && a[0] != '-') return nullptr;
  static const char kMenu[] = "MENU";
  for (int i = 0; i < 4; i++)
    if (std::toupper(static_cast<unsigned char>(a[1 + i])) != kMenu[i]) return nullptr;
  return a[5] ? a + 5 : nullptr;
}

static bool IsStartWord(const char* word) {
  return std::strncmp(word, kStartOption, sizeof kStartOption - 1) == 0;
}

static bool IsUtilWord(const char* word) { return std::strncmp(word, kUtilOption, sizeof kUtilOption - 1) == 0; }

// The shell's own words, which a restart line never copies.
static bool IsOwnWord(const char* word) { return IsStartWord(word) || IsUtilWord(word); }

bool ParseUtilWord(const char* word, int* status, bool* import) {
  if (!IsUtilWord(word)) return false;
  const char* p = word + sizeof kUtilOption - 1;
  bool is_import = std::strncmp(p, "import", 6) == 0;
  if (!is_import && std::strncmp(p, "export", 6) != 0) return false;
  p += 6;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  unsigned long n = std::strtoul(p, &end, 10);
  if (*end != 0 || n > 255) return false;
  *status = static_cast<int>(n);
  *import = is_import;
  return true;
}

std::string StartWord(handle menu, handle item) {
  char word[64];
  std::snprintf(word, sizeof word, "%s%u.%u,%u.%u", kStartOption, menu.block, SlotOf(menu),
                item.block, SlotOf(item));
  return word;
}

// One "<block>.<ob>" at *p (advanced past it); false when malformed.
static bool ParseHandle(const char** p, handle* h) {
  unsigned long numbers[2];
  for (int i = 0; i < 2; i++) {
    if (!std::isdigit(static_cast<unsigned char>(**p))) return false;
    char* end = nullptr;
    numbers[i] = std::strtoul(*p, &end, 10);
    if (numbers[i] > 0xFFFF) return false;
    *p = end;
    if (i == 0 && *(*p)++ != '.') return false;
  }
  if (numbers[1] > 31) return false;
  h->block = static_cast<uint16_t>(numbers[0]);
  h->ob = static_cast<uint16_t>(numbers[1]);
  return true;
}

bool ParseStartWord(const char* word, handle* menu, handle* item) {
  if (!IsStartWord(word)) return false;
  const char* p = word + sizeof kStartOption - 1;
  handle m, i;
  if (!ParseHandle(&p, &m) || *p++ != ',' || !ParseHandle(&p, &i) || *p != 0) return false;
  *menu = m;
  *item = i;
  return true;
}

std::string BatchRestartLine(BatchDialect dialect, int argc, char** argv,
                             const char* start_word, const char* script_word) {
  const char* name = LauncherNameInOption(argc, argv);
  if (dialect == batch_dos) {
    if (!name) return kDosLauncher;
    std::string line = std::string(name) + ' ';
    for (int i = 2; i < argc; i++) line += std::string(argv[i]) + ' ';
    return line;
  }
  std::string line = std::string("exec ") + (name ? ShellQuote(name) : kPosixLauncher);
  if (start_word) line += ' ' + ShellQuote(start_word);
  if (script_word) line += std::string(" ") + script_word;
  for (int i = name ? 2 : argc; i < argc; i++)
    if (!IsOwnWord(argv[i])) line += ' ' + ShellQuote(argv[i]);
  return line;
}

// 1. CD \   2. the commands   3. PAUSE   4. the drive   5. its directory
// 6. the restart line; CR LF after each.
static std::string DosBatchText(const std::vector<std::string>& commands, const BatchPlace& place) {
  static const char kEnd[] = "\r\n";
  std::string text = std::string("CD \\") + kEnd;
  for (const std::string& c : commands) {
    if (c.empty()) continue;
    text += DosCommandLine(c) + kEnd;
  }
  text += std::string("PAUSE") + kEnd;
  text += std::string(1, place.drive) + ":" + kEnd;
  text += std::string("CD \\") + (place.directory ? place.directory : "") + kEnd;
  text += BatchRestartLine(batch_dos, place.argc, place.argv) + kEnd;
  return text;
}

// The end-of-text word of the here-document that holds the user's lines:
// one that no line equals.
static std::string CommandsDelimiter(const std::vector<std::string>& lines) {
  std::string word = "ZUB_COMMANDS";
  for (bool clash = true; clash;) {
    clash = false;
    for (const std::string& line : lines)
      if (line == word) clash = true;
    if (clash) word += '_';
  }
  return word;
}

// The same structure for sh.  As CALL makes a called batch file return,
// the user's lines run in a shell of their own (/bin/sh -c, the terminal
// still their input): an exit, an exec or a syntax error among them ends
// that shell only, and a Ctrl+C stops the program, not this script, so the
// pause and the restart always follow.  The lines stand in the file as
// they are, in a quoted here-document; the drive and directory lines
// become one cd.
static std::string PosixBatchText(const std::vector<std::string>& commands,
                                  const BatchPlace& place) {
  std::string text = "#!/bin/sh\n# Written by ZUB1 to run a program item; the launcher runs it.\n";
  text += "trap : INT QUIT\n";
  // The commands start in the user's home, where the user's own shell
  // would.
  text += "cd -- \"${HOME:-/}\" 2>/dev/null || cd /\n";
  std::vector<std::string> lines;
  for (const std::string& c : commands)
    if (!c.empty()) lines.push_back(Cp437ToUtf8(c));
  if (!lines.empty()) {
    std::string end = CommandsDelimiter(lines);
    text += "zub_commands=$(cat <<'" + end + "'\n";
    for (const std::string& line : lines) text += line + '\n';
    text += end + "\n)\n";
    // "--": a first line starting with a dash is a command, not options.
    text += "/bin/sh -c -- \"$zub_commands\"\n";
  }
  text += std::string(kPosixPause) + '\n';
  text += "cd -- " + ShellQuote(place.directory ? place.directory : "/") + '\n';
  std::string start;
  if (!IsNullHandle(place.menu)) start = StartWord(place.menu, place.item);
  text += BatchRestartLine(batch_posix, place.argc, place.argv,
                           start.empty() ? nullptr : start.c_str()) + '\n';
  return text;
}

std::string UtilBatchText(const UtilRun& run, const BatchPlace& place) {
  std::string text = "#!/bin/sh\n# Written by ZUB1 to copy items between data files; the launcher runs it.\n";
  text += "trap : INT QUIT\n";
  text += "cd -- " + ShellQuote(place.directory ? place.directory : "/") + '\n';
  std::string command = ShellQuote(run.program);
  for (const std::string& a : run.args) command += ' ' + ShellQuote(a);
  command += std::string(" >") + kUtilOutput + " 2>" + kUtilErrors;
  text += run.answer_yes ? "printf 'y\\n' | " + command + '\n' : command + " </dev/null\n";
  text += "zub_status=$?\n";
  std::string start;
  if (!IsNullHandle(place.menu)) start = StartWord(place.menu, place.item);
  bool import = !run.args.empty() && run.args[0] == "/import";
  std::string util_word = std::string("\"") + kUtilOption + (import ? "import" : "export") + "$zub_status\"";
  text += BatchRestartLine(batch_posix, place.argc, place.argv, start.empty() ? nullptr : start.c_str(),
                           util_word.c_str()) + '\n';
  return text;
}

std::string BatchText(BatchDialect dialect, const std::vector<std::string>& commands,
                      const BatchPlace& place) {
  return dialect == batch_dos ? DosBatchText(commands, place) : PosixBatchText(commands, place);
}

boolean WriteBatchFile(const char* name, const std::string& text) {
  int fd = DosOpen(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return no;
  ssize_t put = DosWriteAt(fd, text.data(), text.size(), 0);
  bool whole = put >= 0 && static_cast<size_t>(put) == text.size();
  if (DosClose(fd) != 0) whole = false;
  if (!whole) {
    // A half-written batch file would run half of the commands.
    std::string path = DosPath(name);
    ::unlink(path.c_str());
    return no;
  }
  return yes;
}
