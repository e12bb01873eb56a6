// zub_launcher: a build tool, not shipped.  `zub_launcher <dir>` writes the
// POSIX launcher as <dir>/zub, so that a build directory can be run the way
// SETUP's directory is (`<dir>/zub [datafile]`); `zub_launcher --installed
// <dir>` writes the one of an installed tree's bin/ (cmake --install).
#include <cstdio>
#include <cstring>
#include <string>

#include "setup/launcher.h"

int main(int argc, char** argv) {
  LauncherLayout layout = layout_beside;
  if (argc == 3 && std::strcmp(argv[1], "--installed") == 0) {
    layout = layout_installed;
    argv++;
    argc--;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: zub_launcher [--installed] <dir>\n");
    return 2;
  }
  std::string path = std::string(argv[1]) + "/zub";
  if (!WriteLauncher(launcher_posix, argv[1], path.c_str(), layout)) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
