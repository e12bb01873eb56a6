// zub_check: the whole-file checker of the tests (store/testing_check.h) as
// a program, for the end-to-end tests.  Prints each problem of each data
// file named; status 1 when any file has one.
#include <cstdio>

#include "store/testing_check.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; i++) {
    std::vector<std::string> problems = CheckDataFile(argv[i]);
    for (const std::string& p : problems) std::printf("%s: %s\n", argv[i], p.c_str());
    if (!problems.empty()) status = 1;
  }
  return status;
}
