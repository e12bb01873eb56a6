// DOS-style directory and process services on POSIX: the directory listing
// of an import, the files and directories an export makes, starting another
// program in place of the running one, and the printer (the print spooler).
//
// Promises:
//  1. Every name an export makes is made inside a directory opened before
//     (the *at calls): a name is one path part, never a path, and an
//     existing symbolic link of that name is never written through.
//  2. A listing gives the entries of one directory in the order they were
//     made: by modification time (a file written once was last changed
//     when it was made), then by name; an export stamps what it makes with
//     times rising in its own order, one nanosecond apart from the start
//     of the export (DosStampOrder).  It leaves out "." and "..", and says
//     of each entry whether it is a file, a directory or neither, without
//     following symbolic links; a link is reported as one.
//  3. Another program is looked for in the running program's directory,
//     then along the absolute parts of PATH (never the current directory),
//     and started with an argument list: no command interpreter reads any
//     of it.
//  4. The printer is `lpr` or `lp` found along PATH; it is fed through a
//     pipe, started without a command interpreter, its own output going
//     nowhere.  It counts as ready when such a command exists.
#ifndef ZUB_PLATFORM_DOSDIR_H
#define ZUB_PLATFORM_DOSDIR_H

#include <sys/types.h>

#include <string>
#include <vector>

// ---- directories -----------------------------------------------------------

enum DosEntryKind { dos_file, dos_directory, dos_link, dos_other };

struct DosDirEntry {
  std::string name;   // the name as the file system holds it (UTF-8)
  DosEntryKind kind;  // what the entry itself is (links not followed)
  off_t size;         // its length in bytes
};

// Opens a DOS name as a directory (following links: the user named it);
// -1 and errno on failure.
int DosOpenDirectory(const char* name);
// Opens the directory `name` inside the open directory dirfd, without
// following a link of that name; -1 and errno on failure.
int DosOpenDirectoryAt(int dirfd, const char* name);
// The entries of the open directory dirfd in the order they were made;
// false and errno when it cannot be read.
bool DosListDirectory(int dirfd, std::vector<DosDirEntry>* entries);
// Makes the directory `name` inside dirfd, or uses an existing one (not a
// link); the open directory, or -1 and errno.
int DosMakeDirectoryAt(int dirfd, const char* name);
// Creates (or empties) the file `name` inside dirfd for writing, never
// through a link of that name; -1 and errno.
int DosCreateFileAt(int dirfd, const char* name);
// Opens the file `name` inside dirfd for reading; -1 and errno.
int DosOpenFileAt(int dirfd, const char* name);
// Stamps: DosStartStamps notes the time; each DosStampOrder gives the open
// file or directory fd a modification time one nanosecond after the one
// stamped before.
void DosStartStamps();
void DosStampOrder(int fd);
// The device and inode of an open file, to know a directory met twice.
bool DosFileIdentity(int fd, dev_t* dev, ino_t* ino);

// Writes the whole of `bytes` to fd; false (errno set) when it comes short.
bool DosWriteAll(int fd, const std::string& bytes);
// Reads fd from where it stands to its end, at most `limit` bytes.
bool DosReadAll(int fd, std::string* bytes, size_t limit);

// ---- processes -------------------------------------------------------------

// The program `name` as found in the running program's directory, then
// along the absolute parts of PATH; empty when it is nowhere.
std::string FindProgram(const char* name, bool beside_program_first);

// Replaces the running program by `path` with these arguments (argv[0]
// first).  Returns only when that failed, with errno set.  Tests replace it.
extern int (*ProcessExec)(const char* path, const std::vector<std::string>& args);

// ---- the printer -----------------------------------------------------------

// Whether the print spooler can be found.
bool PrinterReady();
// Starts the spooler with its input on a pipe: the pipe's writing end, or
// -1 when it cannot be started.  PrinterClose ends the output and waits
// for the spooler; false when it failed.
int PrinterOpen();
bool PrinterClose(int fd);

// ---- for tests -------------------------------------------------------------
// The openat(2) of every file and directory these services open by name.
extern int (*DirOpenAt)(int dirfd, const char* name, int flags, mode_t mode);

#endif  // ZUB_PLATFORM_DOSDIR_H
