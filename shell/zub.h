// ZUB: the frame of the shell ZUB1.
//
// Owns the command line (InitOptions), the start-up and shutdown order
// (ZubMain), the memory reserve (newmalloc, newrealloc, CheckMemory), the
// fatal end (Exit) and the consistency reports (assertion, DiskAssert).
// Promises: a break key never ends the program; every fatal path flushes the
// data file first (except the status-3 end); the terminal is restored on
// every way out.
//
// The layers of the code, bottom to top (doc/layers.md; tests/layers.sh
// checks them in `make test`):
//   platform -> store -> shell/screen -> shell/help -> shell/editor
//            -> shell/menu -> shell/tools -> shell/ (this frame, the main loop)
// Each includes only itself and the layers below it; what a lower layer
// needs of a higher one is declared in a *_services.h header of the lower
// layer and supplied by the higher one.  This header is included by shell/
// itself and by the UI test support (shell/testing/) only.
#ifndef ZUB_SHELL_ZUB_H
#define ZUB_SHELL_ZUB_H

#include <cstddef>
#include <cstdint>

#include "store/format.h"
#include "store/services.h"

// The facts of the command line that lower layers read are theirs: the data
// file's name, the monitor kind and the mouse (shell/screen/run_options.h),
// the command line kept for the batch file and the launcher's flag
// (shell/menu/items.h), the start place (-start, shell/menu/menu.h).
extern void* reserve_memory;      // 4096 bytes held back, null while spent
extern boolean NewFile;           // the data file was created by this start
extern int UtilityStatus;         // -util: ZUB_UTIL's status of the copy it
                                  // has just made for the shell (-1: none)
extern bool UtilityImported;      // -util: that copy was an import

inline constexpr unsigned kReserveSize = 4096;
// The allocator under newmalloc and newrealloc; tests replace it to make an
// allocation fail.  They start as std::malloc and std::realloc.
extern void* (*ZubMalloc)(size_t);
extern void* (*ZubRealloc)(void*, size_t);

int ZubMain(int argc, char** argv);
void InitOptions(int arpc, char** arpv);
// What --help prints: the options, the data file and the launcher.
extern const char kZubUsage[];
void InitZub();
void CheckMemory();
void c_break();

// The extension rule of a data file name and its look-up (DosLookUpDataFile):
// the name to open (".ZUB" added when there is no extension, the extension
// matched in any case) or null for an illegal extension.  The result
// is a new buffer owned by the caller.
char* DataFileName(const char* arg);

#endif  // ZUB_SHELL_ZUB_H
