// SETUP: the installer.  Filled in by the installer's own work; until then
// it says so and ends with status 1.
#include <cstdio>

int main() {
  std::fputs("SETUP: the installer is not built yet.\n", stderr);
  return 1;
}
