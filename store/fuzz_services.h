// The services the store calls (store/services.h), as a fuzz harness needs
// them: quiet reports, plain allocation, a failed write ignored, and Exit
// jumping back to the harness through `exit_jump` (the harness sets it with
// setjmp around each run).  Include it in exactly one file of a harness.
#ifndef ZUB_STORE_FUZZ_SERVICES_H
#define ZUB_STORE_FUZZ_SERVICES_H

#include <csetjmp>
#include <cstdlib>

#include "store/services.h"

boolean OutOfMemory = no;
static std::jmp_buf exit_jump;

[[noreturn]] void Exit(int, const char*) { std::longjmp(exit_jump, 1); }
void* newmalloc(unsigned len) { return std::malloc(len ? len : 1); }
void* newrealloc(void* orig, unsigned len) { return std::realloc(orig, len ? len : 1); }
void assertion(int, const char*, int) {}
void DiskAssert(int, const char*, int) {}
int GetEnum(const char*, const char*, ...) { return 1; }  // Ignore a failed write
void Error(const char*, int) {}
void CancelToolIfPicked(handle) {}

#endif  // ZUB_STORE_FUZZ_SERVICES_H
