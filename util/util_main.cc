// ZUB_UTIL's entry point.
#include "util/util.h"

int main(int argc, char** argv) { return UtilMain(argc, argv); }
