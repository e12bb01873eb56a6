// DOS-style memory services on POSIX: large working memory.
//
// Owns nothing between calls.  Promises:
//  1. DosAllocateLarge gives `bytes` of zeroed memory, or null when the
//     system has none to give.  It is address space only until a page of it
//     is first written, so a caller may ask for room for the largest case
//     and pay only for what it touches.
//  2. The memory lies on 2 MB boundaries and is offered to the system for
//     huge pages (ZUB_UTIL's block image takes its chunks of 2 MB so):
//     touching a large working set faults 2 MB at a time, not 4 KB (where the system gives huge pages at all; otherwise it works as
//     ordinary memory).
//  3. DosFreeLarge gives it all back; `bytes` is the size it was asked with.
#ifndef ZUB_PLATFORM_DOSMEM_H
#define ZUB_PLATFORM_DOSMEM_H

#include <cstddef>

void* DosAllocateLarge(size_t bytes);
void DosFreeLarge(void* memory, size_t bytes);

#endif  // ZUB_PLATFORM_DOSMEM_H
