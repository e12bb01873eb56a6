// Tests of SETUP's dialogue and the files it writes: a scratch distribution
// directory of stand-in files, a scratch HOME, the answers fed as input and
// the dialogue read back as text.
#include "setup/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "setup/launcher.h"

namespace {

// A file that cannot be opened reads as "", just like an empty one, so a check that must tell the
// two apart needs Exists or stat as well.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of its statement, so chmod acts on the complete file.
// Setting the mode this way rather than at creation keeps the umask out of it, which the exact
// mode comparison in ExpectInstalled relies on.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// access follows symbolic links, so a link that leads nowhere counts as absent.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The search resumes one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The distribution's files and what each stand-in holds.
const char* const kDistributed[] = {"ZUB1", "ZUB.HLP", "README.DOC", "DEMO.ZUB", "ZUB_UTIL",
                                    "SETUP"};

// Gives each test its own scratch tree, with a distribution in dist and an empty HOME in home. Run
// builds SETUP's path from dist at the time of the call, so a test may point dist elsewhere first.
class SetupTest : public ::testing::Test {
 protected:
  std::string root, dist, home, saved_cwd, saved_home, saved_term;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/zub_setup_XXXXXX";
    root = mkdtemp(tmpl);
    // Links in the path are resolved because tests compare it with text from outside, such as the
    // output of `pwd -P`. Where /tmp is itself a link, the unresolved name would not match.
    char real[PATH_MAX];
    root = realpath(root.c_str(), real);
    dist = root + "/dist";
    home = root + "/home";
    mkdir(dist.c_str(), 0755);
    mkdir(home.c_str(), 0755);
    for (const char* name : kDistributed) {
      // A name without a dot counts as a program: ZUB1, ZUB_UTIL and SETUP get mode 0755, while
      // ZUB.HLP, README.DOC and DEMO.ZUB get 0644. With two different modes in play,
      // ExpectInstalled can see whether a copy kept its own.
      bool program = std::string(name).find('.') == std::string::npos;
      WriteFile(dist + "/" + name, std::string("contents of ") + name + "\n", program ? 0755 : 0644);
    }
    char cwd[PATH_MAX];
    saved_cwd = getcwd(cwd, sizeof cwd);
    // The values are copied into strings at once, since the setenv calls below may invalidate the
    // pointers getenv returned.
    const char* h = std::getenv("HOME");
    saved_home = h ? h : "";
    const char* t = std::getenv("TERM");
    saved_term = t ? t : "";
    setenv("HOME", home.c_str(), 1);
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
  }
  void TearDown() override {
    setenv("HOME", saved_home.c_str(), 1);
    setenv("TERM", saved_term.c_str(), 1);
    if (chdir(saved_cwd.c_str()) != 0) ADD_FAILURE() << "chdir back";
    // Write permission is restored first because rm cannot delete the entries of a directory that
    // lacks it.
    std::system(("chmod -R u+w '" + root + "'; rm -rf '" + root + "'").c_str());
  }
  // Runs the dialogue on the answers; the dialogue's text in *said.
  int Run(const std::string& answers, std::string* said) {
    // The stream is opened for reading, so the const_cast never leads to a write. It reads the
    // string's own bytes, which must therefore outlive it.
    FILE* in = fmemopen(const_cast<char*>(answers.data()), answers.size(), "r");
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    setup_in = in;
    setup_out = out;
    int status = SetupMain((dist + "/SETUP").c_str());
    std::fclose(in);
    // open_memstream sets text and size reliably only on a flush or close, so this must come
    // before they are read below.
    std::fclose(out);
    // The globals would otherwise keep pointing at closed streams after this call.
    setup_in = stdin;
    setup_out = stdout;
    *said = std::string(text, size);
    // The buffer of open_memstream belongs to the caller once the stream is closed; *said already
    // holds its own copy.
    std::free(text);
    if (chdir(saved_cwd.c_str()) != 0) ADD_FAILURE() << "chdir back";
    return status;
  }
  // Every distributed file is in dir as in the distribution, with its mode.
  void ExpectInstalled(const std::string& dir) {
    for (const char* name : kDistributed) {
      EXPECT_EQ(ReadFile(dir + "/" + name), ReadFile(dist + "/" + name)) << name;
      struct stat a, b;
      // The content check above would also pass if both files were missing, as both would read as
      // "". These two calls rule that out. A failed ASSERT leaves this helper only, and the
      // calling test goes on.
      ASSERT_EQ(stat((dir + "/" + name).c_str(), &a), 0) << name;
      ASSERT_EQ(stat((dist + "/" + name).c_str(), &b), 0) << name;
      EXPECT_EQ(a.st_mode & 0777, b.st_mode & 0777) << name;
    }
    // The expected text comes from the same function the launcher header offers, so a change of
    // the launcher's wording needs no change here.
    EXPECT_EQ(ReadFile(dir + "/zub"), LauncherText(launcher_posix, ""));
    EXPECT_EQ(access((dir + "/zub").c_str(), X_OK), 0);
    EXPECT_FALSE(Exists(dir + "/ZUB1.new")) << "a scratch file was left";
  }
  // The same, for a target where ZUB1.new may be a file of the user's.
  void ExpectInstalledFiles(const std::string& dir) {
    for (const char* name : kDistributed)
      EXPECT_EQ(ReadFile(dir + "/" + name), ReadFile(dist + "/" + name)) << name;
    EXPECT_EQ(ReadFile(dir + "/zub"), LauncherText(launcher_posix, ""));
  }
};

TEST_F(SetupTest, InstallsEverythingWritesBothLaunchersAndTheProfileLine) {
  std::string said;
  // The answers are, in order, the directory, whether to add the start-up line, and whether the
  // detected screen is right. Input from memory has no terminal echo, so the "y" expected after
  // "Y/N> " must be printed by the dialogue itself.
  ASSERT_EQ(Run("~/zub\ny\ny\n", &said), 0) << said;
  std::string target = home + "/zub";
  ExpectInstalled(target);
  // The dialogue, in order.
  const std::string kInOrder[] = {
      "Installing ZUB:\n===============\n",
      "\nWhere would you like me to install ZUB?\n",
      "\n>",
      "\n\nInstalling ZUB from> " + dist + "    onto>    " + target + "\n\n",
      "ZUB1            The Executable\n",
      "zub             The launcher script for use as a menu program\n",
      "ZUB.HLP         The Help and Documentation file\n",
      "README.DOC      Notes on installing & starting Zub\n",
      "DEMO.ZUB        A demonstration ZUB data-file\n",
      "ZUB_UTIL        For various uncommon operations on ZUB files\n",
      "SETUP           This setup program\n",
      "so that it runs ZUB whenever you start up?\nY/N> y",
      "\nThe computer detects that your screen is:  Colour.\nIs this correct?     Y/N> y",
      "\n\n\n\nOk.  Type: zub DEMO  to start Zub with a demo data-file.\n",
      "If the colours are unsuitable, go into Tools and Options to change them.\n",
  };
  // Each search starts where the previous part began, not where it ended, so neighbouring parts
  // may share characters, such as the newline that ends one and begins the next.
  size_t at = 0;
  for (const std::string& part : kInOrder) {
    size_t found = said.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << part << "\n"
                                        << said;
    at = found;
  }
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
  // The second launcher starts the first; the start-up line runs it on a
  // terminal only.
  EXPECT_EQ(ReadFile(home + "/.local/bin/zub"), ForwardingLauncherText(target + "/zub"));
  // The scratch HOME starts without a .profile, so this also shows that the file is created when
  // absent.
  EXPECT_EQ(ReadFile(home + "/.profile"), StartupLineText(target + "/zub"));
}

TEST_F(SetupTest, TheSecondLauncherStartsTheShellBesideTheFirst) {
  // A stand-in shell that logs where it runs and what it got.
  WriteFile(dist + "/ZUB1", "#!/bin/sh\npwd -P > \"$HOME/log\"\nprintf '[%s]\\n' \"$@\" >> \"$HOME/log\"\n",
            0755);
  std::string said;
  // The blank in the directory name tests the quoting in both launchers.
  ASSERT_EQ(Run("~/my zub\nn\ny\n", &said), 0) << said;
  std::string target = home + "/my zub";
  // Starting from / makes sure that the directory in the log comes from the launchers and not from
  // the caller.
  ASSERT_EQ(std::system(("cd / && '" + home + "/.local/bin/zub' -k >/dev/null 2>&1").c_str()), 0);
  // printf repeats its format for each argument, so the brackets show where arguments begin and
  // end: "-menu" with the launcher's path attached is one argument despite the blank, and the
  // user's -k follows as the second.
  EXPECT_EQ(ReadFile(home + "/log"), target + "\n[-menu" + target + "/zub]\n[-k]\n");
  EXPECT_FALSE(Exists(home + "/.profile")) << "N leaves the start-up file alone";
}

TEST_F(SetupTest, InstallingTwiceReplacesEveryFileAndAddsTheStartupLineOnce) {
  std::string said;
  WriteFile(home + "/.profile", "# mine\nexport EDITOR=vi");  // no newline at its end
  ASSERT_EQ(Run("~/zub\ny\ny\n", &said), 0) << said;
  // Both files now differ from what SETUP installs, so ExpectInstalled can pass after the second
  // run only if they were replaced.
  WriteFile(home + "/zub/DEMO.ZUB", "changed since");
  WriteFile(home + "/zub/zub", "old launcher", 0755);
  ASSERT_EQ(Run("~/zub\ny\ny\n", &said), 0) << said;
  ExpectInstalled(home + "/zub");
  // A newline must be put after "vi" before the line is added, or the two would run together; the
  // second run adds nothing more.
  EXPECT_EQ(ReadFile(home + "/.profile"),
            "# mine\nexport EDITOR=vi\n" + StartupLineText(home + "/zub/zub"));
  EXPECT_NE(said.find("starts ZUB already"), std::string::npos) << said;
}

// Every file SETUP writes is a fresh file renamed into place: a symbolic
// link where a file goes is replaced, and what it points to is left as it
// was, whatever it is (here the installed launcher the link on the search
// path led to).  A linked .profile stays a link to the user's own file,
// which gets the line.
TEST_F(SetupTest, SymbolicLinksAreReplacedNeverWrittenThrough) {
  std::string target = home + "/zub", bin = home + "/.local/bin";
  ASSERT_EQ(std::system(("mkdir -p '" + target + "' '" + bin + "'").c_str()), 0);
  WriteFile(root + "/installed-zub", "the installed launcher", 0755);
  WriteFile(root + "/victim", "keep me");
  WriteFile(root + "/my-profile", "# mine\n");
  ASSERT_EQ(symlink((root + "/installed-zub").c_str(), (bin + "/zub").c_str()), 0);
  // ZUB1.new is the scratch name that ExpectInstalled looks for. A link planted there would carry
  // the program's bytes into victim if the scratch file were opened through it.
  for (const char* name : {"zub", "ZUB1", "ZUB1.new", "DEMO.ZUB"})
    ASSERT_EQ(symlink((root + "/victim").c_str(), (target + "/" + name).c_str()), 0) << name;
  ASSERT_EQ(symlink((root + "/my-profile").c_str(), (home + "/.profile").c_str()), 0);
  std::string said;
  ASSERT_EQ(Run("~/zub\ny\ny\n", &said), 0) << said;
  EXPECT_EQ(ReadFile(root + "/installed-zub"), "the installed launcher");
  EXPECT_EQ(ReadFile(root + "/victim"), "keep me");
  // lstat looks at the link itself; stat would follow it and report a regular file in either case.
  for (const std::string& path : {bin + "/zub", target + "/zub", target + "/ZUB1", target + "/DEMO.ZUB"}) {
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path << " is still a link";
  }
  EXPECT_EQ(ReadFile(bin + "/zub"), ForwardingLauncherText(target + "/zub"));
  // ExpectInstalled refuses any ZUB1.new in the target, and here one was planted before the run.
  ExpectInstalledFiles(target);
  struct stat st;
  ASSERT_EQ(lstat((home + "/.profile").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the user's linked .profile was replaced";
  EXPECT_EQ(ReadFile(root + "/my-profile"), "# mine\n" + StartupLineText(target + "/zub"));
  // grep succeeds when a name containing "setup-" is listed, so the comparison with 0 must come
  // out false.
  EXPECT_EQ(std::system(("ls -a '" + target + "' | grep -q setup-").c_str()) == 0, false)
      << "a scratch file was left";
}

TEST_F(SetupTest, AMissingDistributionFileIsAWarningAndTheRestIsInstalled) {
  unlink((dist + "/README.DOC").c_str());
  std::string said;
  ASSERT_EQ(Run(home + "/target\nn\ny\n", &said), 0) << said;
  // The expected text runs on into the DEMO.ZUB line, which shows that the warning stands directly
  // under its own file and that the list continues after it.
  EXPECT_NE(said.find("README.DOC      Notes on installing & starting Zub\n"
                      "WARNING:- Couldn't find README.DOC.  Note that SETUP expects\n"
                      "the files to be in the same directory as itself.\n"
                      "DEMO.ZUB        A demonstration ZUB data-file\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(Count(said, "WARNING"), 1u);
  EXPECT_FALSE(Exists(home + "/target/README.DOC"));
  for (const char* name : {"ZUB1", "ZUB.HLP", "DEMO.ZUB", "ZUB_UTIL", "SETUP", "zub"})
    EXPECT_TRUE(Exists(home + "/target/" + name)) << name;
}

TEST_F(SetupTest, DataFilesComeFromTheSharedDirectoryOfAnInstalledTree) {
  // bin/ holds the programs, share/zub/ the data files.
  std::string prefix = root + "/prefix";
  std::system(("mkdir -p '" + prefix + "/bin' '" + prefix + "/share/zub'").c_str());
  for (const char* name : kDistributed) {
    bool program = std::string(name).find('.') == std::string::npos;
    std::string where = prefix + (program ? "/bin/" : "/share/zub/") + name;
    // The files are moved, not copied, so no data file remains beside SETUP and a successful copy
    // must have come from share/zub.
    ASSERT_EQ(rename((dist + "/" + name).c_str(), where.c_str()), 0);
  }
  std::string said;
  dist = prefix + "/bin";  // SETUP runs from there
  ASSERT_EQ(Run("~/zub\nn\ny\n", &said), 0) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
  // Literal contents are compared because ExpectInstalled would look for the data files in dist,
  // which now holds the programs only.
  EXPECT_EQ(ReadFile(home + "/zub/DEMO.ZUB"), "contents of DEMO.ZUB\n");
  EXPECT_EQ(ReadFile(home + "/zub/ZUB1"), "contents of ZUB1\n");
}

TEST_F(SetupTest, RefusedAnswersAreExplainedAndAskedAgain) {
  // An ordinary file used as a parent directory makes the creation fail with "Not a directory",
  // whatever the user's rights.
  WriteFile(root + "/a file", "");
  struct Case {
    std::string answer;
    std::string explanation;
  };
  const Case cases[] = {
      {std::string(80, 'z'), "That name is too long: at most 79 characters, please.\n"},
      {"zub", "You must give a full directory name, e.g.  ~/zub  or  C:\\ZUB\n"},
      {"~someone/zub", "You must give a full directory name"},
      {root + "/a file/zub", "Couldn't create the directory " + root + "/a file/zub: Not a directory\n"},
  };
  for (const Case& c : cases) {
    std::string said;
    ASSERT_EQ(Run(c.answer + "\n" + home + "/ok\nn\ny\n", &said), 0) << said;
    EXPECT_NE(said.find(c.explanation), std::string::npos) << c.answer << "\n" << said;
    // Two means the first question and one repeat. If the 80th "z" were left unread and taken as
    // the next answer, it would be refused as a relative name and the count would be 3.
    EXPECT_EQ(Count(said, "Where would you like me to install ZUB?"), 2u) << c.answer;
    EXPECT_NE(said.find("onto>    " + home + "/ok\n"), std::string::npos) << said;
  }
  // An answer of exactly 79 characters is taken.
  std::string said;
  // One character goes to the slash: with a home of 26 characters, 79 - 26 - 1 = 52 letters "d"
  // fill the name up to 79.
  std::string long_dir = home + "/" + std::string(79 - home.size() - 1, 'd');
  ASSERT_EQ(long_dir.size(), 79u);
  ASSERT_EQ(Run(long_dir + "\nn\ny\n", &said), 0) << said;
  EXPECT_TRUE(Exists(long_dir + "/zub")) << said;
}

// Answers as a DOS user or a piped script gives them: "C:NAME" is taken as
// C:\NAME (the root's NAME), and a CR before each line end is no part of it.
TEST_F(SetupTest, DriveAnswersAndCrLfLinesInstallWhereTheyPoint) {
  struct Case {
    std::string answers;
    std::string installed;
  };
  // substr(1) drops the leading slash, so a root of /tmp/x gives "C:tmp/x/drive", which has to
  // lead to /tmp/x/drive. The second case mixes in a backslash as separator.
  const Case cases[] = {
      {"C:" + root.substr(1) + "/drive\nn\ny\n", root + "/drive"},
      {"C:" + root.substr(1) + "\\back\nn\ny\n", root + "/back"},
      {home + "/crlf\r\nn\r\ny\r\n", home + "/crlf"},
  };
  for (const Case& c : cases) {
    std::string said;
    ASSERT_EQ(Run(c.answers, &said), 0) << said;
    EXPECT_TRUE(Exists(c.installed + "/zub")) << c.installed << "\n" << said;
    // The newline directly after the path would not match if a CR had stayed in the name.
    EXPECT_NE(said.find("onto>    " + c.installed + "\n"), std::string::npos) << said;
  }
}

TEST_F(SetupTest, AnUnwritableTargetIsExplainedAndAskedAgain) {
  // A directory without write permission; the superuser may write there,
  // so for it a directory of a file system that takes no new files.
  std::string locked = root + "/locked";
  mkdir(locked.c_str(), 0555);
  // Permission bits do not hold the superuser back, so mode 0555 would refuse nothing there.
  if (geteuid() == 0) {
    locked = "/sys";
    if (access(locked.c_str(), F_OK) != 0) GTEST_SKIP() << "no directory the superuser cannot write";
  }
  std::string said;
  ASSERT_EQ(Run(locked + "\n" + home + "/ok\nn\ny\n", &said), 0) << said;
  EXPECT_NE(said.find("Couldn't write into the directory " + locked + ": Permission denied\n"),
            std::string::npos)
      << said;
  EXPECT_TRUE(Exists(home + "/ok/ZUB1"));
}

TEST_F(SetupTest, AnEmptyAnswerEndsWithStatusOneAndWritesNothing) {
  // The first input is an empty line, the second ends before any line; both must count as no
  // answer.
  for (const char* answers : {"\n", ""}) {
    std::string said;
    EXPECT_EQ(Run(answers, &said), 1);
    EXPECT_NE(said.find("\nNo drive or directory was specified. Aborting setup.\n"),
              std::string::npos)
        << said;
  }
  // The directory of the second launcher is absent after both runs, so neither got as far as
  // writing it.
  EXPECT_FALSE(Exists(home + "/.local"));
}

TEST_F(SetupTest, InstallingIntoTheSearchPathDirectoryKeepsTheRealLauncher) {
  std::string said;
  ASSERT_EQ(Run("~/.local/bin\nn\ny\n", &said), 0) << said;
  // Both launchers would have the same path here. ExpectInstalled demands the text of the first; a
  // forwarding one in its place would only start itself.
  ExpectInstalled(home + "/.local/bin");
}

TEST_F(SetupTest, InstallingIntoTheDistributionDirectoryLeavesItsFilesWhole) {
  std::string said;
  ASSERT_EQ(Run(dist + "\nn\ny\n", &said), 0) << said;
  // Source and target are the same file, so opening the target for writing before reading would
  // empty it. Comparing with literals matters: ExpectInstalled would compare each file with itself
  // and pass regardless.
  EXPECT_EQ(ReadFile(dist + "/ZUB1"), "contents of ZUB1\n");
  EXPECT_EQ(ReadFile(dist + "/DEMO.ZUB"), "contents of DEMO.ZUB\n");
}

TEST_F(SetupTest, AMonochromeTerminalAnsweredWrongSuggestsTheColourOption) {
  setenv("TERM", "dumb", 1);
  std::string said;
  // Anything but Y or N is read past.
  ASSERT_EQ(Run("~/zub\nn\nxn\n", &said), 0) << said;
  EXPECT_NE(said.find("your screen is:  Monochrome.\nIs this correct?     Y/N> n"
                      "\nOK. To reset the colours, type:\n"
                      "\tzub /m    for Monochrome,\n\tzub /c    for Colour.\n"),
            std::string::npos)
      << said;
  // The option suggested is the opposite of what was detected: "dumb" is taken as monochrome, and
  // N to that leads to /c. The second run below shows the reverse, xterm and /m.
  EXPECT_NE(said.find("Ok.  Type: zub /c DEMO  to start"), std::string::npos) << said;
  setenv("TERM", "xterm", 1);
  ASSERT_EQ(Run("~/zub\nn\nn\n", &said), 0) << said;
  EXPECT_NE(said.find("Ok.  Type: zub /m DEMO  to start"), std::string::npos) << said;
}

TEST(SetupTargetPath, AnswersAndWhereTheyAre) {
  // This test uses no fixture, so HOME is whatever the caller has, and the expected paths are
  // built from it.
  const char* home = std::getenv("HOME");
  std::string h = home ? home : "";
  struct Case {
    const char* answer;
    std::string path;
  };
  const Case cases[] = {
      {"/opt/zub", "/opt/zub"}, {"~", h}, {"~/zub", h + "/zub"}, {"C:\\ZUB", "/ZUB"},
      {"C:\\", "/"},           {"zub", ""}, {"./zub", ""},     {"~other", ""},
  };
  // "" stands for a refused answer, so "C:\" has to come out as "/" and not lose its last
  // character.
  for (const Case& c : cases) EXPECT_EQ(TargetPath(c.answer), c.path) << c.answer;
}

TEST(StartupLine, RunsTheLauncherOnlyInAnInteractiveShellOnATerminal) {
  std::string line = StartupLineText("/home/me/it's/zub");
  EXPECT_EQ(line.back(), '\n');
  // The first newline is also the last character, so the quoted path has not split the line that
  // goes into .profile.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  // A login shell that is not interactive, or has no terminal, runs nothing.
  std::string script = "ran() { echo ran; }\n" + line;
  // The script passes through the shell popen starts before it reaches `sh -c`, so it is quoted
  // once more to arrive as a single argument.
  std::string quoted = ShQuote(script);
  std::string out;
  // Input from /dev/null and output into a pipe leave the shell without a terminal. Errors are
  // captured too, so an attempt to start the launcher would show up in out as a message.
  FILE* p = popen(("sh -c " + quoted + " </dev/null 2>&1").c_str(), "r");
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, p)) out += chunk;
  // A plain `test && command` ends with status 1 when the test fails; the line must end with 0
  // even when it starts nothing.
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
  EXPECT_EQ(out, "");
  // The quote in "it's" is written by closing the quoted text, adding an escaped quote and opening
  // it again.
  EXPECT_NE(line.find("'/home/me/it'\\''s/zub'"), std::string::npos) << line;
}

}  // namespace
