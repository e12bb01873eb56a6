// zub_ttyqueue: prints how many bytes wait unread in a terminal's input
// queue (or, with --out, in its output queue: written by the program, not
// yet read by the terminal).  The end-to-end tests use it to know when the
// program in a tmux pane has read the keys sent to it, and when tmux has
// taken all it drew, instead of sleeping for a guess.
//
//   zub_ttyqueue [--out] /dev/pts/N   prints the count, status 0; 1 on failure
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  bool out = argc == 3 && std::strcmp(argv[1], "--out") == 0;
  if (argc != 2 && !out) {
    std::fprintf(stderr, "usage: zub_ttyqueue [--out] TTY\n");
    return 1;
  }
  const char* tty = argv[argc - 1];
  // O_NOCTTY: looking must not make the pane's terminal ours.
  int fd = open(tty, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror(tty);
    return 1;
  }
  int waiting = 0;
  int rc = ioctl(fd, out ? TIOCOUTQ : FIONREAD, &waiting);
  close(fd);
  if (rc != 0) {
    std::perror("FIONREAD");
    return 1;
  }
  std::printf("%d\n", waiting);
  return 0;
}
