// ZUB: the frame of the shell ZUB1.
//
// Owns the command line (InitOptions), the start-up and shutdown order
// (ZubMain), the memory reserve (newmalloc, newrealloc, CheckMemory), the
// fatal end (Exit) and the consistency reports (assertion, DiskAssert).
// Promises: a break key never ends the program; every fatal path flushes the
// data file first (except the status-3 end); the terminal is restored on
// every way out.
#ifndef ZUB_SHELL_ZUB_H
#define ZUB_SHELL_ZUB_H

#include <cstddef>
#include <cstdint>

#include "store/format.h"
#include "store/services.h"

enum MonitorEnum : uint16_t {
  mo_default = 0,
  mo_colour = 1,
  mo_mono = 2,
  mo_lcd = 3,
  mo_compaq = 4,
  mo_detect = 0xFFFF,
};

extern char* zub_data_zub;        // name of the data file to open
extern int argc;                  // the command line, kept for the batch file
extern char** argv;
extern MonitorEnum MonitorType;   // monitor kind asked for on the command line
extern boolean MouseInstalled;    // use the mouse
extern boolean MenuInstalled;     // started by the launcher (/menu...)
extern boolean WantsToRunBatch;   // BATCH.BAT written, run it after exit
extern boolean InsideEditor;      // the document editor is active
extern void* reserve_memory;      // 4096 bytes held back, null while spent
extern boolean NewFile;           // the data file was created by this start
extern handle StartAtMenu;        // -start: sub-menu to begin in (null: the root)
extern handle StartAtItem;        // -start: the line to put the bar on there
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
// Puts the navigator in StartAtMenu with the bar on StartAtItem when that
// sub-menu still exists; otherwise it stays in the root.
void GoToStartPlace();
// Enters sub-menu h with the name its parent lists it by as the title.
void EnterWithItsName(handle h);
void InitZub();
void CheckMemory();
void c_break();
int min(int a, int b);
int max(int a, int b);
char* my_strncpy(char* s, const char* t, int count);

// The extension rule of a data file name and its look-up (DosLookUpDataFile):
// the name to open (".ZUB" added when there is no extension, the extension
// matched in any case) or null for an illegal extension.  The result
// is a new buffer owned by the caller.
char* DataFileName(const char* arg);

#endif  // ZUB_SHELL_ZUB_H
