// Test support: recorders standing in for the services the store calls.
#include "store/testing_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "store/services.h"
#include "store/test_block.h"

std::vector<ConsistencyReport> g_reports;
std::vector<std::string> g_errors;
std::vector<handle> g_entered;
int g_disk_full_answer = 2;
int g_get_enum_calls = 0;
long g_fail_allocs_after = -1;
boolean OutOfMemory = no;

void ResetTestServices() {
  g_reports.clear();
  g_errors.clear();
  g_entered.clear();
  g_disk_full_answer = 2;
  g_get_enum_calls = 0;
  g_fail_allocs_after = -1;
  OutOfMemory = no;
}

std::string ReportsText() {
  std::string text;
  for (const ConsistencyReport& r : g_reports) {
    char line[96];
    // The cast shows a slot of 0xFFFF as -1.
    std::snprintf(line, sizeof line, "%s(%d) with %d.%d\n", r.module.c_str(), r.number,
                  r.where.block, static_cast<int16_t>(r.where.ob));
    text += line;
  }
  return text;
}

void Exit(int n, const char* s) { throw ExitCalled{n, s ? s : ""}; }

// Shared by newmalloc and newrealloc: from 2, two calls succeed, then every call fails, because 0
// stays until it is set again.
static bool AllocationShouldFail() {
  if (g_fail_allocs_after < 0) return false;
  if (g_fail_allocs_after == 0) return true;
  g_fail_allocs_after--;
  return false;
}

void* newmalloc(unsigned len) {
  if (AllocationShouldFail()) return nullptr;
  // malloc(0) may return null, which would look like a failure.
  return std::malloc(len ? len : 1);
}

void* newrealloc(void* orig, unsigned len) {
  if (AllocationShouldFail()) return nullptr;
  return std::realloc(orig, len ? len : 1);
}

void assertion(int c, const char* filename, int line) {
  if (!c) g_reports.push_back({filename, line, test_ob});
}

void DiskAssert(int c, const char* filename, int line) {
  if (!c) g_reports.push_back({filename, line, test_ob});
}

int GetEnum(const char*, const char*, ...) {
  g_get_enum_calls++;
  return g_disk_full_answer;
}

void Error(const char* s, int) { g_errors.push_back(s); }

void CancelToolIfPicked(handle entered) { g_entered.push_back(entered); }
