// Consistency reports, once each: the memory of which reports a run has
// shown, so that a damaged object read again and again (at every key) is
// reported the first time only.
//
// Owns a fixed table of the reports shown since the data file was opened:
// the module, the check's number and the object it was about.  When the
// table is full, further reports are shown without being remembered.
#include <cstring>

#include "store/services.h"

namespace {

struct ShownReport {
  const char* module;
  int line;
  handle about;
};

constexpr int kRemembered = 256;
ShownReport shown[kRemembered];
int shown_count = 0;

}  // namespace

bool ReportIsNew(const char* module, int line, handle about) {
  for (int i = 0; i < shown_count; i++) {
    const ShownReport& r = shown[i];
    if (r.line == line && SameHandle(r.about, about) && std::strcmp(r.module, module) == 0)
      return false;
  }
  if (shown_count < kRemembered) shown[shown_count++] = ShownReport{module, line, about};
  return true;
}

void ForgetShownReports() { shown_count = 0; }
