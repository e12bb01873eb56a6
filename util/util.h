// UTIL: ZUB_UTIL's command line, cross-file export and import, and the
// console forms of the services the store calls (store/services.h).
//
// ZUB_UTIL is a console program.  It runs one operation per run:
//   /fix     repair a data file in place (util/util_fix.cc)
//   /export  copy one item with everything under it into a new data file
//   /import  copy the whole tree of another data file into a sub-menu
//
// Owns: the parsed command line (operation, zub_data_zub, dosfile, argh),
// the read-only reader of a second data file (S, S2, S3, Source; in
// util/util_source.cc), the placement stack (Nblock, Nmenu; util/util_copy_tree.cc)
// and the console streams util_out, util_err, util_in.
//
// Promises:
//  1. The object store (store/disk.h) always owns the file being written:
//     the destination of an export, the data file of an import.  The other
//     file is only ever read (ReadSourceBlock never writes).
//  2. Every failure of the command's table prints its message and ends with status
//     1 before either file is changed: bad arguments, a source that cannot
//     be opened, a handle that names nothing (or no sub-menu, for import),
//     a missing import destination, a refused overwrite.
//  3. Every value read from the source file is checked before it is used as
//     an offset, size, slot or block number; a bad one gives the assertion
//     line "Error! UTIL(n)" and is treated as missing, never read past.
//  4. Whatever the source holds, every object written is sound by the stored
//     formats: its size is what is written.  A copy keeps types, names,
//     headers and text bytes; what is damaged is left out or mended, each
//     case named on the error output, and the run ends with kStatusMended.
//  5. A link whose target is copied in the same run is a link to the copy;
//     a link to anything else becomes the null handle.  The copy's root is
//     1.0 of a new file (export) or its entries join the target sub-menu
//     (import).
#ifndef ZUB_UTIL_UTIL_H
#define ZUB_UTIL_UTIL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/disk.h"
#include "store/journal.h"
#include "store/format.h"
#include "store/large.h"

// ---- command line -----------------------------------------------------------

enum Operation { op_fix = 0, op_import = 1, op_export = 2, op_usage = 3, op_help = 4 };

// Exit statuses: 0 done; 1 nothing done (a message says why); 2 out of
// memory; kStatusMended: done, but something of the source was damaged and
// has been left out or mended (the error output names each item).  5 is
// never used: the launcher reads it as "run the batch file".
inline constexpr int kStatusMended = 4;

extern Operation operation;        // the chosen operation
extern std::string zub_data_zub;   // the file the object store opens
extern std::string dosfile;        // the other file (export dest, import source)
extern std::string dosfile_typed;  // the other file as given (names the export's entry)
extern std::string handle_s;       // the handle argument as given
extern handle argh;                // the handle argument as parsed

// The console streams (stdout, stderr, stdin unless a test replaces them).
extern FILE* util_out;
extern FILE* util_err;
extern FILE* util_in;

// Runs the program: parses argv, runs the operation, returns the exit status.
// Exit() (a fatal end inside the store) ends the process instead.
int UtilMain(int argc, char** argv);

// Reads argv into the command-line state.  False on a usage error, with
// the reason on util_err unless the usage text says it all.
bool ParseCommandLine(int argc, char** argv);

// Prints the usage text on util_out.
void PrintUsage();

// Parses "block<any one char>slot"; false when malformed, the null handle
// or a slot of 32 or more, with what is wrong in *why (when given).
bool ParseHandle(const char* s, handle* h, const char** why = nullptr);

// newmalloc without the zeroing, for a copy whose every byte is written at
// once; the same end when there is no memory.
void* UnzeroedMalloc(unsigned len);

// The file the object store opens (InitDisk), named by the store's fatal
// messages.
extern std::string store_file;

// ---- console messages --------------------------------------------------------

// The repair's message printer: a message longer than one character starts
// on its own line after a tab; "\n", "-", "<", "/" are printed as they are.
void Err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for a text already made.
void ErrText(const char* text);
// "I couldn't open NAME: REASON." on the error output, the name in full,
// the reason the system's for errno `reason`; status 1.
int CouldNotOpen(const std::string& name, int reason);

// The shell's three-line message, on the console: a, a newline and b via Err.
void Error3(const char* a, const char* b, const char* c);

// Repair (/fix) of zub_data_zub; returns the exit status.
int Fix();

// Each operation reads or writes a whole tree at once: while one runs, the
// store keeps the blocks of the file it writes in memory to the commit
// (KeepBlocksInMemory), which gives that file the same bytes in a few large
// writes.  Declared at the top of Export, Import and Fix.  A copy holds at
// most CopyChunkLimit chunks of 2 MB (4; tests make it smaller): the blocks
// it makes beyond the file's committed end go out as their chunks fall out
// of use (ImageChunkLimit), so the memory it works in stays small and warm.
// The repair holds FixChunkLimit chunks (util_fix.h).
extern unsigned CopyChunkLimit;
struct WholeTreeInMemory {
  explicit WholeTreeInMemory(unsigned chunk_limit = 0) {
    KeepBlocksInMemory = yes;
    ImageChunkLimit = chunk_limit;
  }
  ~WholeTreeInMemory() {
    KeepBlocksInMemory = no;
    ImageChunkLimit = 0;
  }
};

// A file written whole under a name of its own and renamed into place once
// synced (the repair's working copy, an export's scratch file) needs no
// journal: the journal is off while one of these is declared.
struct NoJournalNeeded {
  NoJournalNeeded() { JournalNotNeeded(true); }
  ~NoJournalNeeded() { JournalNotNeeded(false); }
};

// ---- source reader (util/util_source.cc) ------------------------------------

extern Block_type* S;              // source buffer being worked on
extern Block_type* S2;             // used before S
extern Block_type* S3;             // least recently used
extern int Source;                 // the open source file, -1 when closed
extern uint16_t SourceTotalBlocks; // whole blocks in the source file

// Opens the source read-only, with a shared lock, and learns its length.
// False when it cannot be opened, or, with SourceRefused and the reason
// printed on the error output, when another program writes it or it is no
// data file (DataFileRefusal).  Marks S, S2, S3 empty.
bool OpenSource(const char* source_name);
extern bool SourceRefused;
void CloseSource();
// SaveHeader, FlushBuffer, close the destination, close the source.
void CloseSourceDisk();

void ReadSourceBlock(uint16_t n);
boolean subject_exists(handle h);
mpointer open_subject(handle h);  // null when h names no readable object
// The record of source object h where a source buffer holds it: type,
// flag, 2-byte size, then the data, the size checked to lie inside its
// area.  The same checks and reports as open_subject; null when it does
// not check out.  Valid until the next source block is read.
const uint8_t* SubjectRecord(handle h);
// open_subject's copy of the record SubjectRecord(h) gave.
mpointer CopySubject(handle h, const uint8_t* record);
// The type of source object h, or unallocated when it cannot be read (the
// same checks and reports as subject_exists and open_subject, no copy).
ItemType SubjectType(handle h);

LargeObject* SourceOpen(mpointer m);  // takes m over; null m: an empty stream
void GoToNextSmallSubject(LargeObject* L);
// Reads a line of at most 77 characters (78 bytes stored, the last replaced
// by 0).  Returns whether the line ended (0x0A or the closing 0) within
// the limit.
bool SourceGets(char* buf, LargeObject* L);
int8_t SourceGetch(LargeObject* L);
void SourceRead(LargeObject* L, void* buf, unsigned count);
void SourceGetHeader(LargeObject* L, DocHeader* DH);
boolean SourceEof(LargeObject* L);
handle SourceHandle(LargeObject* L);
uint16_t SourceSize(LargeObject* L);
ItemType SourceType(LargeObject* L);
void SourceClose(LargeObject* L);

// The next byte of the stream, or -1 at its end: past its capacity, at an
// empty slot or at a slot that cannot be read.
int SourceNextByte(LargeObject* L);
// Reads a name of a sub-menu record: the bytes up to the next 0x0A or 0, of
// which the first `keep` replace what *name held; *length counts them all.
// Returns the byte that ended it (0x0A or 0), or -1 when the stream ended
// first.
int SourceReadName(LargeObject* L, std::string* name, unsigned keep, unsigned* length);
// Appends the bytes up to the next 0 (not included) to out, until out holds
// limit bytes.  Returns 0 when the 0 was read (also right after the limit),
// -1 when the stream ended first, 1 when more than limit bytes precede it.
int SourceReadText(LargeObject* L, std::string* out, size_t limit);

inline constexpr unsigned kSourceLine = 78;  // bytes SourceGets stores
inline constexpr unsigned kSbufSize = 160;   // a line of a source stream

// ---- placement stack and copy (util/util_copy_tree.cc, util/util_copy.cc) -----

// The stacks grow with the tree: any depth the file can hold is copied.
extern std::vector<uint16_t> Nblock;  // placement stack of block numbers
extern int Nblock_idx;                // index of its top element
extern std::vector<int> Nmenu;        // per sub-menu being copied: its base
extern int Nmenu_idx;                 // index of the innermost one

// The stacks change only through these: NearbyMake gives the list it made
// last as long as they have not changed.
void NearbyInit();                    // empty, block 0 at the bottom
void NearbyStartAt(uint16_t block);   // empty, block at the bottom
void NearbyAddNode(uint16_t block);
void NearbyStartSubmenu();
void NearbyCloseSubmenu();
void NearbyMake();

// Copies source object h (and, for a sub-menu, everything under it) into
// the destination; parent is written as a copied sub-menu's back pointer.
// Links are resolved at the end: to the copy of their target, or the null
// handle.  Returns the copy's handle, or the null handle when h names
// nothing that can be copied.
handle DoExport(handle h, handle parent);

// Items of the source left out or mended since the copy began.
extern unsigned copy_mends;

// Asks before an existing export destination is replaced.  Returns 0 when
// the way is clear (the old file deleted or none there), else the status.
int EnsureDataIsEmpty();

// The two copy operations; each returns the exit status.  A copy that
// fails half-way (a write the disk will not take) ends through Exit with
// status 2 and leaves the destination as it was: an import's data file
// byte for byte, an export's output not there at all.
int Export();
int Import();

// Removes the output of an export that has not been finished (nothing when
// none is under way).
void RemoveUnfinishedExport();

#endif  // ZUB_UTIL_UTIL_H
