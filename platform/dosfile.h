// DOS-style file services on POSIX.
//
// Owns the table of system calls that every file access of the programs goes
// through (SysCalls), so that tests can make an open fail, a write come up
// short or a read return too little without a damaged disk.  Also owns the
// mapping of DOS names to POSIX paths: both '\' and '/' separate parts,
// "C:" is the root of the one file system ("C:\ZUB" is "/ZUB", "C:NAME" is
// "NAME" in the current directory), other drive letters name /mnt/<letter>.
#ifndef ZUB_PLATFORM_DOSFILE_H
#define ZUB_PLATFORM_DOSFILE_H

#include <sys/types.h>

#include <cstdio>
#include <string>

// Every system call on files, replaceable by tests.  Defaults are the real
// POSIX calls (fsync is fdatasync).
struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t off, int whence);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*unlink)(const char* path);
  int (*link)(const char* existing, const char* new_name);
  int (*rename)(const char* from, const char* to);
};
extern SysCalls sys;
void SysCallsReset();  // back to the real calls

// Fault injection for tests: the Nth write, extension (a write that makes
// the file longer) or sync counted from DosFaultsStart fails with `error`
// (ENOSPC, EIO, EFBIG ...), without touching the file; with `and_after`
// every later one of that kind fails too (a full disk).  Writes and syncs of
// every file count (a journal's too).  DosFaultsStart with n 0 only counts.
enum DosFaultKind { fault_write = 0, fault_extend = 1, fault_sync = 2 };
void DosFaultsStart(DosFaultKind kind, long n, int error, bool and_after = false);
// After DosFaultsStart: a sync that fails also loses what it was to make
// durable, as a disk that failed a write-back does (the system may drop
// the pages it could not write, and the next sync then succeeds): every
// write and truncation of that file since its last good sync is undone on
// the file itself, and the later syncs succeed.  Files are tracked from
// DosFaultsStart on; closing a file forgets its writes.
void DosFaultsLoseWrites();
long DosFaultsSeen(DosFaultKind kind);  // calls of that kind since the start
bool DosFaultHappened();                // the planned failure has been given
void DosFaultsStop();

// A DOS name as a POSIX path.  A name ending in a dot names the file
// without it ("Accounts." is Accounts), as DOS reads it.
std::string DosPath(const char* name);

// Whether a command-line word is an option.  "-x..." always is; "/x..."
// only when no further separator follows, since on this system
// "/home/me/WORK" is a path while "/menuZUB", "/m" and "/k" stay options.
bool DosIsOptionWord(const char* word);

// The extension rule of a data file name, the same for every program: the
// extension is the text after the last dot that follows the last separator
// ('\\', '/' or ':').  No extension: ".ZUB" is appended, unless the name as
// typed names something that is there and no regular file (a FIFO, a
// device): that is the file meant, and its opening refuses it; "ZUB" in any
// case: the name is used as typed; anything else (also a name ending in a
// dot): false, the name is refused.
bool DosDataFileName(const char* typed, std::string* opened);

// The extension rule, then the look-up of the name among the files there,
// the same for every program: the name as typed (".ZUB" added when it has
// no extension), then with ".ZUB", then ".zub", then any other case of the
// extension (the first in byte order).  The rest of the name keeps its case.
// When none is there the name stays as the extension rule made it (a new
// file).  *opened is a DOS name as typed but for the extension.
bool DosLookUpDataFile(const char* typed, std::string* opened);

// The POSIX path of a DOS name from the root ("/home/me/notes.ZUB"), for
// messages; symbolic links are not followed.
std::string DosFullPath(const char* name);

// Binary-mode file services on DOS names.  They return what the POSIX call
// returns (-1 and errno on failure).
int DosOpen(const char* name, int flags, mode_t mode = 0600);
ssize_t DosReadAt(int fd, void* buf, size_t n, off_t where);   // whole or short
ssize_t DosWriteAt(int fd, const void* buf, size_t n, off_t where);
off_t DosFileLength(int fd);
int DosCommit(int fd);
// Reserves room for a file about to be written whole, `length` bytes, so the
// system can lay it out at once; a file system that cannot do so goes
// without (nothing is written, the file's length may grow; with
// `keep_length` it stays as it is).
void DosReserve(int fd, off_t length, bool keep_length = false);
// Starts putting `length` bytes from `where` on the disk without waiting,
// so that the sync to come waits less (sync_file_range); it promises
// nothing on its own.
void DosStartWriting(int fd, off_t where, off_t length);
int DosClose(int fd);
int DosTruncate(int fd, off_t length);

// Writes behind: DosWriteBehind hands writes of one file to a writer of
// their own and returns at once; their bytes must stay as they are until
// the writes are finished.  One batch is written at a time (handing over
// another waits for the one before), and every other call of these
// services on its file (read, write, length, sync, truncate, close, lock)
// first waits for it, so the file is as if the batch had been written when
// it was handed over.  After the batch its stretch is started towards the
// disk (DosStartWriting), unless `start_writing` is false (a few scattered
// pieces, which the disk would take as a request each: their stretch is
// to be filled first).  DosFinishWrites waits for the batch of fd and
// says whether every write handed over since the last call went through
// (errno of the failure when not).  Until then a failure also fails
// DosCommit of that file, so a file is never synced as complete without
// it; DosClose forgets it.  With a test's calls in the system-call table,
// or faults planned, the batch is written at once, through DosWriteAt.
struct DosWritePiece {
  const void* bytes;
  size_t length;
  off_t where;
};
void DosWriteBehind(int fd, const DosWritePiece* pieces, size_t count, bool start_writing = true);
bool DosFinishWrites(int fd);
// Copies `length` bytes at `where` of file `from` to the same place in file
// `to`, inside the system where it can (copy_file_range, as cp copies),
// else through a buffer; with a test's calls in the system-call table, or
// faults planned, through DosReadAt and DosWriteAt.  False (errno set) on
// a failure, or EIO when `from` ends before.
bool DosCopyRange(int from, int to, off_t where, off_t length);
int DosRemove(const char* path);         // a POSIX path (already mapped)
int DosLink(const char* existing, const char* new_name);  // POSIX paths; a second name
int DosRename(const char* from, const char* to);          // POSIX paths; replaces `to` at once
int DosCommitDirectoryOf(const char* path);  // makes creations and removals there durable

// An advisory lock on an open file, held until the file is closed (also by
// the exec of another program: DosOpen's descriptors close on exec).
// Exclusive for a program that writes the file, shared for one that only
// reads it.  Returns false only when another program holds a lock that
// conflicts; on a file system without locks the file counts as locked.
bool DosLock(int fd, bool exclusive);

// File attributes of a DOS name.
bool DosExists(const char* name);
bool DosIsDirectory(const char* name);
// What a name is when it is there but is no regular file, a symbolic link
// followed: "a FIFO", "a directory", "a device", "a socket"; null for a
// regular file and for a name that names nothing.  DosKindOfOpen tells the
// same of an open file.
const char* DosNonRegularKind(const char* name);
const char* DosKindOfOpen(int fd);

// Text-mode conversion: CP437 <-> UTF-8.  Writing turns each CP437 byte into
// UTF-8 (0xFF, the soft-break marker, is U+00A0); reading accepts UTF-8 and
// maps back, typographic characters as their plain stand-ins, dropping
// other characters code page 437 lacks.  Line ends: LF on
// output; LF or CR LF on input.
std::string Cp437ToUtf8(const std::string& cp437);
std::string Utf8ToCp437(const std::string& utf8);
// Text-mode reading that loses nothing silently: CR LF and a lone CR read
// as LF; a character code page 437 lacks, and a byte that starts no UTF-8
// character, become "?" and are counted in *unknown.
std::string Utf8ToCp437Counted(const std::string& utf8, long* unknown);
// UTF-8 of one CP437 byte as the screen shows it (0x00 as a blank).
const char* Cp437Glyph(unsigned char c);
// The CP437 byte of a Unicode code point, or -1 when there is none.
int UnicodeToCp437(unsigned cp);
// The plain CP437 text that stands for a typographic character code page
// 437 lacks (curly quotes, dashes, the ellipsis, wide blanks), or null.
const char* UnicodeStandIn(unsigned cp);
// The upper-case form of a CP437 letter (ASCII and the accented letters
// that have one: a umlaut 0x84 gives 0x8E); any other byte as it is.
unsigned char Cp437Upper(unsigned char c);

// Directory of the running program ("" when unknown), for files the shell
// looks for beside itself.
std::string ProgramDirectory();

#endif  // ZUB_PLATFORM_DOSFILE_H
