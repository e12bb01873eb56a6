// UTILFIX: repair of a damaged data file (ZUB_UTIL /fix).
//
// Repair is not built yet: the command says so and ends with status 1,
// leaving the file alone.  The repair module replaces this file and keeps
// the entry point Fix() of util/util.h.
#include "util/util.h"

int Fix() {
  std::fprintf(util_err, "Repair of data files is not available in this version of ZUB_UTIL.\n");
  return 1;
}
