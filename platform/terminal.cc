// Terminal: raw mode, alternate screen, mouse reporting, and giving all of
// it back on every way out.  See terminal.h for the promises kept.
#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/video.h"

namespace {

// What the terminal is told on taking and on giving back.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kEnterMouse[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr char kLeaveMouse[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
constexpr char kLeaveScreen[] = "\x1b[r\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";

constexpr int kTermSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kMaxSignal = 65;

termios saved_termios;                       // the settings found at start
volatile sig_atomic_t taken = 0;             // raw mode and alternate screen are on
bool mouse_on = false;                       // mouse reporting was switched on
bool handlers_installed = false;             // signal handlers are in place
bool atexit_registered = false;              // TerminalRestore runs at exit
volatile sig_atomic_t pending_signal = 0;    // a termination signal to act on
volatile sig_atomic_t want_redraw = 0;       // resize or return from a stop
volatile sig_atomic_t want_retake = 0;       // continued after a stop
volatile sig_atomic_t input_gone = 0;        // the tty has hung up: read no more
struct sigaction previous[kMaxSignal];       // handlers found, per signal

void WriteAll(const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, bytes, n);
    if (w > 0) {
      bytes += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) return;
    } else {
      return;  // the terminal is gone; the hangup will end us
    }
  }
}

void WriteString(const char* s) { WriteAll(s, strlen(s)); }

void EnterRaw() {
  termios raw = saved_termios;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  WriteString(kEnterScreen);
  if (mouse_on) WriteString(kEnterMouse);
}

// Give the terminal back but remember that we hold it (stop, crash).
void LeaveRaw() {
  if (mouse_on) WriteString(kLeaveMouse);
  WriteString(kLeaveScreen);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

[[noreturn]] void DieOf(int sig) {
  TerminalRestore();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void OnTermSignal(int sig) {
  if (pending_signal != 0) DieOf(sig);  // asked twice: no more waiting
  pending_signal = sig;
}

void OnCrashSignal(int sig, siginfo_t* info, void*) {
  TerminalRestore();
  if (sig > 0 && sig < kMaxSignal) sigaction(sig, &previous[sig], nullptr);
  // A fault of our own recurs on return and reaches the handler before us
  // with its real details; a signal sent from outside is raised again.
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT || sig == SIGQUIT) raise(sig);
}

void OnStop(int) {
  int saved_errno = errno;
  if (taken) LeaveRaw();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  signal(SIGTSTP, OnStop);
  want_retake = 1;
  errno = saved_errno;
}

void OnContinue(int) { want_retake = 1; }
void OnResize(int) { want_redraw = 1; }

void Install(int sig, void (*fn)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, &previous[sig]);
}

void InstallHandlers() {
  if (handlers_installed) return;
  for (int sig : kTermSignals) Install(sig, OnTermSignal);
  for (int sig : kCrashSignals) {
    struct sigaction sa = {};
    sa.sa_sigaction = OnCrashSignal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &previous[sig]);
  }
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  handlers_installed = true;
}

void AtExitRestore() { TerminalRestore(); }

}  // namespace

bool TerminalTake(bool want_mouse) {
  if (taken) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  if (tcgetattr(STDIN_FILENO, &saved_termios) != 0) return false;
  mouse_on = want_mouse;
  InstallHandlers();
  if (!atexit_registered) {
    atexit(AtExitRestore);
    atexit_registered = true;
  }
  EnterRaw();
  taken = 1;
  want_redraw = 1;
  return true;
}

void TerminalRestore() {
  if (!taken) return;
  taken = 0;
  LeaveRaw();
}

bool TerminalTaken() { return taken != 0; }

int TerminalInputFd() { return taken && !input_gone ? STDIN_FILENO : -1; }

void TerminalWrite(const char* bytes, size_t n) {
  if (taken) WriteAll(bytes, n);
}

void TerminalSize(int* cols, int* rows) {
  winsize ws = {};
  if (taken && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *cols = ws.ws_col;
    *rows = ws.ws_row;
  } else {
    *cols = kScreenCols;
    *rows = kScreenRows;
  }
}

bool TerminalTakeRedraw() {
  if (!want_redraw) return false;
  want_redraw = 0;
  return true;
}

void TerminalCheckSignals() {
  if ((pending_signal != 0 || input_gone) && !InputHoldsTheEnd()) {
    int sig = pending_signal != 0 ? pending_signal : SIGHUP;
    static bool ending = false;  // the flush itself may wait for a key
    if (!ending && VideoBeforeFatalExit != nullptr) {
      ending = true;
      VideoBeforeFatalExit();
    }
    DieOf(sig);
  }
  if (want_retake && taken) {
    want_retake = 0;
    EnterRaw();
    want_redraw = 1;
  }
}

bool TerminalEndPending() { return pending_signal != 0 || input_gone; }

// Not a signal: the SIGHUP that usually follows is the first one, which
// waits like any other.
void TerminalLost() { input_gone = 1; }
