// Tests of the BATCH.BAT generator: the DOS dialect against the worked
// examples byte for byte, and the POSIX dialect run for real by /bin/sh.
#include "shell/menu/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/dosfile.h"

namespace {

std::vector<char*> Args(std::vector<const char*> a) {
  std::vector<char*> out;
  for (const char* s : a) out.push_back(const_cast<char*>(s));
  out.push_back(nullptr);
  return out;
}

TEST(BatchDos, ProgramItemOfTheWorkedExample) {
  auto argv = Args({"ZUB1", "/menuZUB", "DEMO"});
  BatchPlace place{'C', "ZUB", 3, argv.data()};
  std::string text = BatchText(batch_dos, {"cd \\wp", "wp", "", "echo done"}, place);
  EXPECT_EQ(text,
            "CD \\\r\n"
            "CD \\wp\r\n"
            "CALL wp\r\n"
            "CALL echo done\r\n"
            "PAUSE\r\n"
            "C:\r\n"
            "CD \\ZUB\r\n"
            "ZUB DEMO \r\n");
}

TEST(BatchDos, RootDirectoryHasNothingAfterTheBackslash) {
  auto argv = Args({"ZUB1"});
  BatchPlace place{'A', "", 1, argv.data()};
  EXPECT_EQ(BatchText(batch_dos, {}, place), "CD \\\r\nPAUSE\r\nA:\r\nCD \\\r\nZUB\r\n");
}

TEST(BatchDos, IntrinsicWordIsWrittenAsCompared) {
  auto argv = Args({"ZUB1"});
  BatchPlace place{'C', "", 1, argv.data()};
  std::string text = BatchText(batch_dos, {"Rem note", "set x=1", "a:", "copyall", "cdrom"}, place);
  EXPECT_EQ(text, "CD \\\r\nREM note\r\nSET x=1\r\na:\r\nCALL copyall\r\nCALL cdrom\r\n"
                  "PAUSE\r\nC:\r\nCD \\\r\nZUB\r\n");
}

TEST(BatchDos, IntrinsicCommands) {
  struct Case {
    const char* line;
    bool intrinsic;
  };
  const Case cases[] = {
      {"A:", true},         {":LOOP", true},      {"set x=1", true},  {"copy a b", true},
      {"Rem note", true},   {"CD", true},         {"if exist x y", true}, {"RMDIR old", true},
      {"call other", true}, {"CDROM", false},     {"copyall", false}, {"A:\\X", false},
      {"cd\\wp", false},    {"wp", false},        {"A", false},       {"DELTREE x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntrinsicCommand(c.line) == yes, c.intrinsic) << c.line;
}

TEST(BatchDos, RestartLine) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
  };
  const Case cases[] = {
      {{"ZUB1", "/menuZUB", "DEMO"}, "ZUB DEMO "},
      {{"ZUB1", "/MENUzub"}, "zub "},
      {{"ZUB1", "/menu"}, "ZUB"},          // nothing after /menu
      {{"ZUB1"}, "ZUB"},                   // no options at all
      {{"ZUB1", "DEMO", "/menuZUB"}, "ZUB"},  // only the first argument counts
      {{"ZUB1", "/mexZUB"}, "ZUB"},        // /me... but not /menu
  };
  for (const Case& c : cases) {
    auto argv = Args(c.argv);
    EXPECT_EQ(BatchRestartLine(batch_dos, static_cast<int>(c.argv.size()), argv.data()), c.line)
        << c.argv.size();
  }
}

TEST(BatchPosix, ShellQuoteSurvivesEveryByte) {
  EXPECT_EQ(ShellQuote("plain"), "'plain'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote(""), "''");
}

TEST(BatchPosix, RestartLineQuotesTheLauncherAndItsArguments) {
  auto argv = Args({"ZUB1", "/menu/opt/my zub/zub", "DEMO", "a'b;$(x)"});
  EXPECT_EQ(BatchRestartLine(batch_posix, 4, argv.data()),
            "exec '/opt/my zub/zub' 'DEMO' 'a'\\''b;$(x)'");
  auto dashed = Args({"ZUB1", "-menu/opt/zub/zub", "DEMO"});
  EXPECT_EQ(BatchRestartLine(batch_posix, 3, dashed.data()), "exec '/opt/zub/zub' 'DEMO'");
  auto plain = Args({"ZUB1"});
  EXPECT_EQ(BatchRestartLine(batch_posix, 1, plain.data()), "exec zub");
}

// A scratch directory removed at the end.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/zub batch 'XXXXXX";  // a blank and a quote on purpose
    dir = mkdtemp(tmpl);
  }
  ~Scratch() { std::system(("rm -rf " + ShellQuote(dir)).c_str()); }
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Runs command as the launcher would: with Ctrl+C at its default.  A test
// before this one may have run the shell's start-up, which ignores SIGINT
// for the whole process, and an ignored signal is passed on to every child
// (a shell cannot even trap it then).
int RunSh(const std::string& command) {
  auto saved_int = std::signal(SIGINT, SIG_DFL);
  auto saved_quit = std::signal(SIGQUIT, SIG_DFL);
  int status = std::system(command.c_str());
  std::signal(SIGINT, saved_int);
  std::signal(SIGQUIT, saved_quit);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BatchPosix, ScriptRunsTheCommandsPausesAndRestartsTheLauncher) {
  Scratch s;
  std::string launcher = s.dir + "/zub";
  std::ofstream(launcher) << "#!/bin/sh\npwd > \"$(dirname \"$0\")/restart\"\n"
                             "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$(dirname \"$0\")/restart\"; done\n";
  ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
  std::string menu = "/menu" + launcher;
  // An earlier start word on the command line gives way to this run's.
  auto argv = Args({"ZUB1", menu.c_str(), "-start1.1,1.2", "my $HOME.ZUB"});
  BatchPlace place{'C', s.dir.c_str(), 4, argv.data(), {5, 3}, {2 | 0x80, 7}};
  std::string out = ShellQuote(s.dir + "/out");
  // The user's lines as they are: a cd, a pipe, a variable, a blank line,
  // and a line with a CP437 character (0x82, e acute).
  std::string text = BatchText(batch_posix,
                               {"pwd > " + out, "", "X=1; echo \"$X\" | tr 1 2 >> " + out,
                                std::string("echo caf\x82 >> ") + out},
                               place);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::string script = s.dir + "/BATCH.BAT";
  ASSERT_EQ(WriteBatchFile(script.c_str(), text), yes);
  // The pause reads one key; here it comes from a pipe.
  // The lines start in the user's home directory.
  ASSERT_EQ(mkdir((s.dir + "/home").c_str(), 0700), 0);
  EXPECT_EQ(RunSh("cd / && printf k | HOME=" + ShellQuote(s.dir + "/home") + " /bin/sh " +
                  ShellQuote(script) + " >/dev/null 2>&1"),
            0);
  char real[4096];
  ASSERT_TRUE(realpath(s.dir.c_str(), real));
  EXPECT_EQ(s.Read("out"), std::string(real) + "/home\n2\ncaf\xc3\xa9\n");
  // Back in the shell's directory, in the sub-menu and on the line it ran.
  EXPECT_EQ(s.Read("restart"), std::string(real) + "\n[-start3.5,7.2]\n[my $HOME.ZUB]\n");
}

// The copy between data files through the launcher: ZUB_UTIL runs with
// its arguments quoted, its outputs into the two files, its question
// answered only when the shell has asked the user; then the launcher
// starts again with the start word and the utility's status, and the
// utility words of earlier runs are left out.
TEST(BatchPosix, AUtilityRunRestartsTheShellWithItsStatus) {
  Scratch s;
  std::string launcher = s.dir + "/zub";
  std::ofstream(launcher) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$(dirname \"$0\")/restart\"; done\n";
  std::string util = s.dir + "/ZUB UTIL";
  std::ofstream(util) << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done\n"
                         "read answer; echo \"answer $answer\"; echo 'the reason' >&2; exit 4\n";
  ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
  ASSERT_EQ(chmod(util.c_str(), 0755), 0);
  std::string menu = "/menu" + launcher;
  auto argv = Args({"ZUB1", menu.c_str(), "-utilimport1", "-start1.1,1.2", "DEMO"});
  BatchPlace place{'C', s.dir.c_str(), 5, argv.data(), {1, 0}, {3, 7}};
  for (bool yes_answer : {false, true}) {
    std::remove((s.dir + "/restart").c_str());
    UtilRun run{util, {"/export", "ZUB.ZUB", "7.3", "it's $HOME.ZUB"}, yes_answer};
    std::string script = s.dir + "/BATCH.BAT";
    ASSERT_EQ(WriteBatchFile(script.c_str(), UtilBatchText(run, place)), yes);
    EXPECT_EQ(RunSh("cd / && /bin/sh " + ShellQuote(script) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(s.Read(kUtilOutput), std::string("</export><ZUB.ZUB><7.3><it's $HOME.ZUB>answer ") +
                                       (yes_answer ? "y" : "") + "\n");
    EXPECT_EQ(s.Read(kUtilErrors), "the reason\n");
    EXPECT_EQ(s.Read("restart"), "[-start0.1,7.3]\n[-utilexport4]\n[DEMO]\n");
  }
}

TEST(BatchPosix, UtilityWords) {
  int status = -1;
  bool import = true;
  EXPECT_TRUE(ParseUtilWord("-utilexport0", &status, &import));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(import);
  EXPECT_TRUE(ParseUtilWord("-utilimport4", &status, &import));
  EXPECT_EQ(status, 4);
  EXPECT_TRUE(import);
  for (const char* bad : {"-util0", "-utilexport", "-utilimport-1", "-utilexport4x", "-utilexport256", "-utility",
                          "DEMO"})
    EXPECT_FALSE(ParseUtilWord(bad, &status, &import)) << bad;
}

TEST(BatchPosix, LinesStartInTheRootWithoutAHome) {
  Scratch s;
  auto argv = Args({"ZUB1", "/menu/bin/true"});
  BatchPlace place{'C', s.dir.c_str(), 2, argv.data()};
  std::string text = BatchText(batch_posix, {"pwd > " + ShellQuote(s.dir + "/out")}, place);
  text.replace(text.rfind("exec"), std::string::npos, "true\n");
  std::string script = s.dir + "/BATCH.BAT";
  ASSERT_EQ(WriteBatchFile(script.c_str(), text), yes);
  for (const char* home : {"unset HOME;", "HOME=/no/such/dir;"}) {
    RunSh(std::string("printf k | (") + home + " /bin/sh " + ShellQuote(script) +
          ") >/dev/null 2>&1");
    EXPECT_EQ(s.Read("out"), "/\n") << home;
  }
}

TEST(BatchPosix, StartWords) {
  struct Case {
    const char* word;
    bool valid;
    handle menu, item;
  };
  const Case cases[] = {
      {"-start0.1,3.4", true, {1, 0}, {4, 3}},
      {"-start65535.31,0.0", true, {31, 65535}, {0, 0}},
      {"-start1.32,0.0", false, {}, {}},   // no slot 32
      {"-start65536.1,0.0", false, {}, {}},
      {"-start1.1", false, {}, {}},
      {"-start1.1,2.2x", false, {}, {}},
      {"-start.1,2.2", false, {}, {}},
      {"-start-1.1,2.2", false, {}, {}},
      {"-stat1.1,2.2", false, {}, {}},
      {"DEMO", false, {}, {}},
  };
  for (const Case& c : cases) {
    handle menu{9, 9}, item{9, 9};
    EXPECT_EQ(ParseStartWord(c.word, &menu, &item), c.valid) << c.word;
    if (!c.valid) continue;
    EXPECT_TRUE(SameHandle(menu, c.menu) && SameHandle(item, c.item)) << c.word;
    EXPECT_EQ(StartWord(menu, item), c.word);
  }
}

TEST(BatchPosix, PauseWaitsForAKey) {
  Scratch s;
  auto argv = Args({"ZUB1", "/menu/bin/true"});
  BatchPlace place{'C', "/", 2, argv.data()};
  std::string script = s.dir + "/BATCH.BAT";
  std::string marker = ShellQuote(s.dir + "/after");
  // Replace the restart with a marker so the test sees how far it got.
  std::string text = BatchText(batch_posix, {}, place);
  text.replace(text.rfind("exec"), std::string::npos, "touch " + marker + "\n");
  ASSERT_EQ(WriteBatchFile(script.c_str(), text), yes);
  // With a key that never comes (a pipe held open) the script stops at the
  // pause; with one key it goes on.
  RunSh("(sleep 1 | /bin/sh " + ShellQuote(script) + " >/dev/null 2>&1 &) ; sleep 0.3");
  EXPECT_NE(access((s.dir + "/after").c_str(), F_OK), 0) << "did not wait";
  RunSh("sleep 1.2");
  EXPECT_EQ(access((s.dir + "/after").c_str(), F_OK), 0);
}

// Whatever the user's lines do, the pause and the restart follow, as a
// called batch file returns: an exit, an exec, a syntax error, a Ctrl+C
// (SIGINT to the whole process group, as the terminal sends it), and a
// line that looks like the end of the here-document holding the lines.
TEST(BatchPosix, TheWayBackSurvivesTheUsersLines) {
  struct Case {
    std::vector<std::string> lines;
    const char* out;  // what the lines left in the file "out"
  };
  const Case cases[] = {
      {{"echo a >> out", "exit 3", "echo b >> out"}, "a\n"},
      {{"echo a >> out", "exec true", "echo b >> out"}, "a\n"},
      {{"echo a >> out", "echo )", "echo b >> out"}, "a\n"},
      {{"echo a >> out", "kill -INT 0", "echo b >> out"}, "a\n"},
      {{"ZUB_COMMANDS", "echo \"it's $((1 + 1))\" >> out"}, "it's 2\n"},
      {{"echo 'ZUB_COMMANDS' >> out", "echo 'x)' >> out"}, "ZUB_COMMANDS\nx)\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    auto argv = Args({"ZUB1", "/menu/bin/true"});
    BatchPlace place{'C', s.dir.c_str(), 2, argv.data()};
    std::vector<std::string> lines;
    // The lines start in the root: first back to the scratch directory.
    lines.push_back("cd " + ShellQuote(s.dir));
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    std::string text = BatchText(batch_posix, lines, place);
    text.replace(text.rfind("exec"), std::string::npos, "touch after\n");
    std::string script = s.dir + "/BATCH.BAT";
    ASSERT_EQ(WriteBatchFile(script.c_str(), text), yes);
    // In a process group of its own, so that kill 0 reaches the script too.
    RunSh("printf k | setsid /bin/sh " + ShellQuote(script) + " >/dev/null 2>&1");
    EXPECT_EQ(access((s.dir + "/after").c_str(), F_OK), 0) << c.lines[1] << "\n" << text;
    EXPECT_EQ(s.Read("out"), c.out) << c.lines[1];
  }
}

// The user's first line is a command even when it starts with a dash: the
// shell that runs the lines must not read it as its own options (then none
// of the lines would run).
TEST(BatchPosix, FirstLineStartingWithADashIsACommand) {
  Scratch s;
  std::string tool = s.dir + "/-x";
  std::ofstream(tool) << "#!/bin/sh\necho dash >> \"$(dirname \"$0\")/out\"\n";
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  auto argv = Args({"ZUB1", "/menu/bin/true"});
  BatchPlace place{'C', s.dir.c_str(), 2, argv.data()};
  std::string text =
      BatchText(batch_posix, {"-x", "echo after >> " + ShellQuote(s.dir + "/out")}, place);
  text.replace(text.rfind("exec"), std::string::npos, "touch after\n");
  std::string script = s.dir + "/BATCH.BAT";
  ASSERT_EQ(WriteBatchFile(script.c_str(), text), yes);
  // The lines start in the root; PATH leads to the scratch directory.
  RunSh("cd " + ShellQuote(s.dir) + " && printf k | PATH=" + ShellQuote(s.dir) +
        ":\"$PATH\" /bin/sh BATCH.BAT >/dev/null 2>&1");
  EXPECT_EQ(access((s.dir + "/after").c_str(), F_OK), 0) << text;
  EXPECT_EQ(s.Read("out"), "dash\nafter\n") << text;
}

ssize_t ShortWrite(int, const void*, size_t n) { return n > 4 ? 4 : -1; }

TEST(BatchFile, FailedWriteLeavesNoHalfFile) {
  Scratch s;
  std::string name = s.dir + "/BATCH.BAT";
  sys.write = ShortWrite;
  EXPECT_EQ(WriteBatchFile(name.c_str(), "echo one\necho two\n"), no);
  SysCallsReset();
  EXPECT_NE(access(name.c_str(), F_OK), 0);
  EXPECT_EQ(WriteBatchFile((s.dir + "/missing/BATCH.BAT").c_str(), "x\n"), no);
}

TEST(BatchFile, ReplacesAnOldFile) {
  Scratch s;
  std::string name = s.dir + "/BATCH.BAT";
  ASSERT_EQ(WriteBatchFile(name.c_str(), "a much longer old batch file\n"), yes);
  ASSERT_EQ(WriteBatchFile(name.c_str(), "new\n"), yes);
  EXPECT_EQ(s.Read("BATCH.BAT"), "new\n");
}

}  // namespace
