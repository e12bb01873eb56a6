// ZUB1's entry point; everything else lives in the shell library so the
// in-process tests run the same code.
#include "shell/zub.h"

int main(int argc, char** argv) { return ZubMain(argc, argv); }
