// Services the object store and item tree call but do not own.
//
// The store is built into ZUB1 and ZUB_UTIL and into its own tests.  Each of
// them supplies these functions in its own way: ZUB1 with message windows
// (shell/zub.cc, shell/screen/io_prompt.cc), ZUB_UTIL with console lines
// (util/util.cc), the store's tests with recorders (store/testing_services.cc).
// Nothing from shell/ is included by store/.
#ifndef ZUB_STORE_SERVICES_H
#define ZUB_STORE_SERVICES_H

#include <cstdint>

#include "store/format.h"

// Fatal end with status n and message s (status 1 appends the system error).
[[noreturn]] void Exit(int n, const char* s);

// Allocation with the memory reserve; they return a valid block or end the
// program.
void* newmalloc(unsigned len);
void* newrealloc(void* orig, unsigned len);

// Consistency reports; they never stop the program.
void assertion(int c, const char* filename, int line);
void DiskAssert(int c, const char* filename, int line);

// Whether a consistency report of this kind (module and check number)
// about this object is the first of the run; both programs show each one
// once.  ForgetShownReports starts over (InitDisk: a new data file).
// Module names are the programs' literals, kept by pointer.
bool ReportIsNew(const char* module, int line, handle about);
void ForgetShownReports();

// A one-row choice list: index of the answer, or -1 for Esc.  The further
// arguments are help contexts, one per alternative, ended by 0.
int GetEnum(const char* prompt, const char* alternatives, ...);

// A one-line message acknowledged by a key.
void Error(const char* s, int help);

// Entering sub-menu `entered` (ChDirO): a pending tool that picked that very
// item is cancelled, since an item cannot be moved or copied into itself
// that way.  ZUB1's tools do it; a program without tools does nothing.
void CancelToolIfPicked(handle entered);

// The help context of disk-error messages.
inline constexpr int kHelpDiskError = 1047;

// Set when an allocation could only be satisfied by giving up the reserve.
extern boolean OutOfMemory;

#endif  // ZUB_STORE_SERVICES_H
