// The terminal is given back on every way out: a child takes a real pty,
// draws, and then ends normally, by a termination signal or by a crash;
// the parent reads what the child wrote and checks the
// settings the pty is left with.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/input.h"
#include "platform/video.h"

namespace {

enum class Ending { normal_exit, wait_forever, segfault, abort_call };

constexpr char kFlushMark[] = "<FLUSHED>";

void WriteFlushMark() {
  if (write(STDOUT_FILENO, kFlushMark, strlen(kFlushMark)) < 0) _exit(99);
}

[[noreturn]] void Child(Ending ending) {
  VideoBeforeFatalExit = WriteFlushMark;
  InputUseVirtualClock(false);
  VideoInit(true);
  for (screen_cell& c : video_memory) c = {'.', 0x1E};
  VideoPresent();
  if (write(STDOUT_FILENO, "<READY>", 7) < 0) _exit(99);
  switch (ending) {
    case Ending::normal_exit:
      exit(0);
    case Ending::wait_forever:
      for (;;) WaitTick();
    case Ending::segfault:
      raise(SIGSEGV);
      _exit(98);
    case Ending::abort_call:
      abort();
  }
  _exit(97);
}

struct ChildRun {
  std::string output;  // everything the child wrote to the terminal
  int status = 0;      // its wait status
  termios after{};     // the pty's settings once it ended
};

// Read from the pty until `want` shows up or it closes.
bool ReadUntil(int fd, std::string* out, const char* want) {
  for (;;) {
    if (want != nullptr && out->find(want) != std::string::npos) return true;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return want == nullptr;
    out->append(buf, static_cast<size_t>(n));
  }
}

// Run a child to its end; `act` is done to it once it has drawn.
ChildRun RunChild(Ending ending, void (*act)(pid_t pid, int master)) {
  ChildRun run;
  int master = -1;
  winsize ws = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) Child(ending);
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(ReadUntil(master, &run.output, "<READY>"));
  if (act != nullptr) act(pid, master);
  ReadUntil(master, &run.output, nullptr);
  waitpid(pid, &run.status, 0);
  tcgetattr(master, &run.after);
  close(master);
  return run;
}

constexpr char kAltOn[] = "\x1b[?1049h";
constexpr char kAltOff[] = "\x1b[?1049l";
constexpr char kMouseOff[] = "\x1b[?1000l";

void ExpectGivenBack(const ChildRun& run) {
  size_t on = run.output.find(kAltOn), off = run.output.rfind(kAltOff);
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos) << "the alternate screen was never left";
  EXPECT_GT(off, on);
  EXPECT_NE(run.output.find(kMouseOff, on), std::string::npos);
  EXPECT_NE(run.output.find("\x1b[?25h", on), std::string::npos) << "cursor left hidden";
  // The presenter leaves its scroll region set between frames.
  size_t region_reset = run.output.rfind("\x1b[r", off);
  EXPECT_TRUE(region_reset != std::string::npos && region_reset > on) << "scroll region left set";
  EXPECT_TRUE(run.after.c_lflag & ICANON) << "raw mode left on";
  EXPECT_TRUE(run.after.c_lflag & ECHO) << "echo left off";
}

TEST(TerminalTest, TakingItDrawsTheScreenInRawMode) {
  ChildRun run = RunChild(Ending::normal_exit, nullptr);
  EXPECT_NE(run.output.find("\x1b[?1006h"), std::string::npos) << "no SGR mouse reporting";
  EXPECT_NE(run.output.find(".........."), std::string::npos);
  ExpectGivenBack(run);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(TerminalTest, SigtermFlushesThenRestoresThenDiesOfIt) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    static int to_send;
    to_send = sig;
    ChildRun run = RunChild(Ending::wait_forever, [](pid_t pid, int) { kill(pid, to_send); });
    size_t flushed = run.output.find(kFlushMark);
    ASSERT_NE(flushed, std::string::npos) << "the data file was not flushed";
    EXPECT_LT(flushed, run.output.rfind(kAltOff)) << "flushed after the terminal was given back";
    ExpectGivenBack(run);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), sig);
  }
}

TEST(TerminalTest, CrashRestoresWithoutFlushing) {
  for (Ending e : {Ending::segfault, Ending::abort_call}) {
    ChildRun run = RunChild(e, nullptr);
    EXPECT_EQ(run.output.find(kFlushMark), std::string::npos);
    ExpectGivenBack(run);
    // Plainly killed by the signal, or ended by a sanitizer's report.
    EXPECT_TRUE(WIFSIGNALED(run.status) || (WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0));
  }
}

}  // namespace
