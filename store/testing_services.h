// Test support: the services of store/services.h as recorders, so store
// tests can see every consistency report and every fatal end.
#ifndef ZUB_STORE_TESTING_SERVICES_H
#define ZUB_STORE_TESTING_SERVICES_H

#include <string>
#include <vector>

#include "store/format.h"

// Thrown by Exit in tests (the store never catches it).
struct ExitCalled {
  int status;
  std::string message;
};

// One DiskAssert or assertion that failed.
struct ConsistencyReport {
  std::string module;  // "DISK", "FILE", "TEST", ...
  int number;          // the check's number
  handle where;        // test_ob at the time
};

extern std::vector<ConsistencyReport> g_reports;  // failed checks, in order
extern std::vector<std::string> g_errors;         // Error() messages
extern std::vector<handle> g_entered;  // sub-menus entered (CancelToolIfPicked)
extern int g_disk_full_answer;    // what GetEnum answers (default 2: Abort)
extern int g_get_enum_calls;      // how often GetEnum was asked
extern long g_fail_allocs_after;  // newmalloc fails after this many, -1 never

void ResetTestServices();
std::string ReportsText();  // g_reports as lines, for failure messages

#endif  // ZUB_STORE_TESTING_SERVICES_H
