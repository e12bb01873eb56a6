// zub_ttyqueue: prints how many bytes wait unread in a terminal's input
// queue.  The end-to-end tests use it to know when the program in a tmux
// pane has read the keys sent to it, instead of sleeping for a guess.
//
//   zub_ttyqueue /dev/pts/N      prints the count, status 0; 1 on failure
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zub_ttyqueue TTY\n");
    return 1;
  }
  // O_NOCTTY: looking must not make the pane's terminal ours.
  int fd = open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  int waiting = 0;
  int rc = ioctl(fd, FIONREAD, &waiting);
  close(fd);
  if (rc != 0) {
    std::perror("FIONREAD");
    return 1;
  }
  std::printf("%d\n", waiting);
  return 0;
}
