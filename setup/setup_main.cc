// SETUP: the installer of ZUB.  It takes no arguments; the dialogue is on
// the terminal (see setup.h).
#include "setup/setup.h"

int main(int argc, char** argv) { return SetupMain(argc > 0 ? argv[0] : nullptr); }
