// Tests of the launcher generator: the DOS lines byte for byte, and the
// POSIX script run for real by /bin/sh against a stand-in ZUB1.
#include "setup/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(LauncherDos, ThreeLinesWithCrLf) {
  struct Case {
    const char* directory;
    const char* first_line;
  };
  const Case cases[] = {
      {"C:\\ZUB", "CD \\ZUB\r\n"},
      {"A:\\", "CD \\\r\n"},  // installed into a drive's root
      {"D:\\TOOLS\\ZUB", "CD \\TOOLS\\ZUB\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LauncherText(launcher_dos, c.directory),
              std::string(c.first_line) + "ZUB1 /menu%0 %1 %2\r\nIF errorlevel == 5 BATCH.BAT\r\n")
        << c.directory;
  }
}

// A scratch directory with the launcher and a stand-in ZUB1 in it.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/zub_launcher_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  void Write(const std::string& name, const std::string& text, mode_t mode = 0644) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Runs a command line with sh and returns its exit status.
int RunSh(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A ZUB1 that logs its working directory and arguments, one per line, and
// ends with the status in the file "status" (removing it, so the next run
// ends with 0).
const char kStandIn[] =
    "#!/bin/sh\n"
    "pwd -P >> log\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> log; done\n"
    "s=0; if [ -f status ]; then s=$(cat status); rm -f status; fi\n"
    "exit $s\n";

TEST(LauncherPosix, StartsZub1InItsOwnDirectoryWithQuotedArguments) {
  Scratch s;
  ASSERT_TRUE(WriteLauncher(launcher_posix, s.dir.c_str(), (s.dir + "/zub").c_str()));
  struct stat st;
  ASSERT_EQ(stat((s.dir + "/zub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  s.Write("ZUB1", kStandIn, 0755);
  // Started from elsewhere, with arguments that a careless script would
  // split or expand.
  int status = RunSh("cd / && '" + s.dir + "/zub' 'my data' '$(touch " + s.dir +
                   "/owned)' \"it's\" >/dev/null 2>&1");
  EXPECT_EQ(status, 0);
  char real[4096];
  ASSERT_TRUE(realpath(s.dir.c_str(), real));
  // Relative names found nowhere are new files in the caller's directory.
  EXPECT_EQ(s.Read("log"), std::string(real) + "\n[-menu" + real + "/zub]\n[//my data]\n[//$(touch " +
                               s.dir + "/owned)]\n[//it's]\n");
  EXPECT_NE(access((s.dir + "/owned").c_str(), F_OK), 0) << "an argument was run";
}

// A relative data file name means the caller's file when it is there, else
// the launcher directory's when it is there, else a new one in the
// caller's directory; the name is looked for as ZUB1 will open it (.ZUB
// added when there is no extension).  Options, absolute names and drive
// names pass unchanged.
TEST(LauncherPosix, RelativeDataFileNamesPreferTheCallersDirectory) {
  Scratch s;
  ASSERT_TRUE(WriteLauncher(launcher_posix, "", (s.dir + "/zub").c_str()));
  s.Write("ZUB1", kStandIn, 0755);
  ASSERT_EQ(mkdir((s.dir + "/caller").c_str(), 0755), 0);
  s.Write("caller/MINE.ZUB", "");
  s.Write("MINE.ZUB", "");
  s.Write("DEMO.ZUB", "");
  s.Write("caller/notes.zub", "");
  s.Write("notes.ZUB", "");
  s.Write("lower.zub", "");
  char real[4096];
  ASSERT_TRUE(realpath(s.dir.c_str(), real));
  std::string caller = std::string(real) + "/caller";
  struct Case {
    const char* arg;
    std::string passed;
  };
  const Case cases[] = {
      {"MINE", caller + "/MINE"},        // in both: the caller's
      {"DEMO", "DEMO"},                  // only beside the launcher
      {"NEW", caller + "/NEW"},          // nowhere: a new file of the caller's
      {"notes.zub", caller + "/notes.zub"},
      {"notes", caller + "/notes"},      // .ZUB matches in any case: the caller's
      {"lower", "lower"},                // only beside the launcher, in lower case
      {"notes.ZUB", caller + "/notes.ZUB"},
      {"/abs/WORK", "/abs/WORK"},
      {"-k", "-k"},
      {"/m", "/m"},
      {"C:WORK", "C:WORK"},
  };
  for (const Case& c : cases) {
    std::remove((s.dir + "/log").c_str());
    EXPECT_EQ(RunSh("cd '" + caller + "' && '" + s.dir + "/zub' '" + c.arg + "' >/dev/null 2>&1"),
              0);
    EXPECT_EQ(s.Read("log"), std::string(real) + "\n[-menu" + real + "/zub]\n[" + c.passed +
                                 "]\n")
        << c.arg;
  }
}

TEST(LauncherPosix, EndsWithZub1sStatusAndIgnoresAStaleBatchFile) {
  Scratch s;
  ASSERT_TRUE(WriteLauncher(launcher_posix, "", (s.dir + "/zub").c_str()));
  s.Write("ZUB1", kStandIn, 0755);
  s.Write("BATCH.BAT", "echo ran >> batchlog\n");
  for (int want : {0, 1, 3}) {
    s.Write("status", std::to_string(want));
    EXPECT_EQ(RunSh("'" + s.dir + "/zub' >/dev/null 2>&1"), want);
  }
  EXPECT_EQ(s.Read("batchlog"), "") << "BATCH.BAT ran without status 5";
}

TEST(LauncherPosix, Status5RunsTheBatchFileWhichComesBackToTheShell) {
  Scratch s;
  ASSERT_TRUE(WriteLauncher(launcher_posix, "", (s.dir + "/zub").c_str()));
  s.Write("ZUB1", kStandIn, 0755);
  s.Write("status", "5");
  s.Write("DEMO.ZUB", "");  // the data file beside the launcher
  // What ZUB1 writes: the commands, then the restart line with the rest of
  // the /menu argument and the further arguments.
  s.Write("BATCH.BAT",
          "cd /\necho ran >> '" + s.dir + "/batchlog'\ncd -- '" + s.dir +
              "'\nexec \"$(sed -n 2p log | sed 's/^.-menu//; s/.$//')\" DEMO\n");
  EXPECT_EQ(RunSh("cd / && '" + s.dir + "/zub' DEMO </dev/null >/dev/null 2>&1"), 0);
  EXPECT_EQ(s.Read("batchlog"), "ran\n");
  // ZUB1 ran twice: first from the user's command, then from the restart.
  std::string log = s.Read("log");
  size_t first = log.find("[DEMO]");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("[DEMO]", first + 1), std::string::npos) << log;
}

TEST(LauncherPosix, FindsItsDirectoryThroughASymbolicLink) {
  Scratch s;
  ASSERT_EQ(mkdir((s.dir + "/install dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((s.dir + "/bin").c_str(), 0755), 0);
  ASSERT_TRUE(WriteLauncher(launcher_posix, "", (s.dir + "/install dir/zub").c_str()));
  s.Write("install dir/ZUB1", kStandIn, 0755);
  ASSERT_EQ(symlink("../install dir/zub", (s.dir + "/bin/zub").c_str()), 0);
  EXPECT_EQ(RunSh("cd / && '" + s.dir + "/bin/zub' >/dev/null 2>&1"), 0);
  char real[4096];
  ASSERT_TRUE(realpath((s.dir + "/install dir").c_str(), real));
  EXPECT_EQ(s.Read("install dir/log"), std::string(real) + "\n[-menu" + real + "/zub]\n");
}

// An installed tree: the launcher in PREFIX/bin, the demo in
// PREFIX/share/zub, the user's data files in $XDG_DATA_HOME/zub (by default
// ~/.local/share/zub), made on first use.  The data directory takes the
// place of the launcher's own in the look-up of a relative name, and the
// demo is copied there the first time it is named.
TEST(LauncherPosix, AnInstalledTreeKeepsTheUsersDataInTheirOwnDirectory) {
  Scratch s;
  for (const char* d : {"/bin", "/share", "/share/zub", "/home", "/caller", "/xdg"})
    ASSERT_EQ(mkdir((s.dir + d).c_str(), 0755), 0);
  ASSERT_TRUE(WriteLauncher(launcher_posix, "", (s.dir + "/bin/zub").c_str(), layout_installed));
  s.Write("bin/ZUB1", kStandIn, 0755);
  s.Write("share/zub/DEMO.ZUB", "the demo", 0444);
  s.Write("caller/MINE.zub", "");
  char real[4096];
  ASSERT_TRUE(realpath(s.dir.c_str(), real));
  std::string root = real, data = root + "/home/.local/share/zub";
  std::string run = "cd '" + root + "/caller' && HOME='" + root + "/home' ";
  struct Case {
    std::string env;  // more of the environment
    const char* arg;  // null: none
    std::string where, passed;
  };
  const Case cases[] = {
      {"", nullptr, data, ""},
      {"", "DEMO", data, "DEMO"},
      {"", "MINE", data, root + "/caller/MINE"},
      {"", "NEW", data, root + "/caller/NEW"},
      {"XDG_DATA_HOME='" + root + "/xdg' ", "DEMO", root + "/xdg/zub", "DEMO"},
      {"XDG_DATA_HOME=relative ", nullptr, data, ""},  // not absolute: not used
  };
  for (const Case& c : cases) {
    std::remove((c.where + "/log").c_str());
    std::string command = run + c.env + "'" + root + "/bin/zub'";
    if (c.arg) command += std::string(" '") + c.arg + "'";
    EXPECT_EQ(RunSh(command + " >/dev/null 2>&1"), 0) << command;
    std::string log;
    {
      std::ifstream in(c.where + "/log");
      std::stringstream text;
      text << in.rdbuf();
      log = text.str();
    }
    std::string want = c.where + "\n[-menu" + root + "/bin/zub]\n";
    if (c.arg) want += "[" + c.passed + "]\n";
    EXPECT_EQ(log, want) << command;
  }
  EXPECT_EQ(s.Read("home/.local/share/zub/DEMO.ZUB"), "the demo");
  EXPECT_EQ(access((data + "/DEMO.ZUB").c_str(), W_OK), 0) << "the user's copy is writable";
  EXPECT_EQ(s.Read("xdg/zub/DEMO.ZUB"), "the demo");
  // The user's copy, once there, is the one opened: never copied again.
  s.Write("home/.local/share/zub/DEMO.ZUB", "changed");
  EXPECT_EQ(RunSh(run + "'" + root + "/bin/zub' DEMO >/dev/null 2>&1"), 0);
  EXPECT_EQ(s.Read("home/.local/share/zub/DEMO.ZUB"), "changed");
  // Without a home there is no place for the data: said, nothing run.
  std::remove((data + "/log").c_str());
  EXPECT_EQ(RunSh("cd / && env -u HOME -u XDG_DATA_HOME '" + root + "/bin/zub' >/dev/null 2>&1"), 1);
}

TEST(LauncherPosix, UnwritablePathIsReported) {
  EXPECT_FALSE(WriteLauncher(launcher_posix, "", "/nonexistent-dir/zub"));
}

}  // namespace
