// zub_launcher: a build tool, not shipped.  `zub_launcher <dir>` writes the
// POSIX launcher as <dir>/zub, so that a build directory can be run the way
// an installed one is (`<dir>/zub [datafile]`).
#include <cstdio>
#include <string>

#include "setup/launcher.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zub_launcher <dir>\n");
    return 2;
  }
  std::string path = std::string(argv[1]) + "/zub";
  if (!WriteLauncher(launcher_posix, argv[1], path.c_str())) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
