// SETUP: the installer.  A plain console dialogue, line by line on the
// standard output, answers read from the keyboard.
//
// Owns the target as typed (`directory`), where it is on this system
// (`target_path`) and the two streams of the dialogue.  What it does:
//  1. Finds the distribution files beside itself (or, for an installed
//     tree, in ../share/zub/ from there) by their plain names.
//  2. Asks where to install.  An answer is a full directory name: an
//     absolute path, "~" or "~/...", or a disk name ("C:\ZUB", "C:ZUB",
//     "A:").  An empty answer ends the program with status 1; an answer
//     longer than 79 characters, a relative name, a directory that cannot
//     be made or one that cannot be written into is explained and asked
//     again.  Missing parent directories are made.
//  3. Copies the programs, the help file, the notes and the demo data file
//     there, each through a scratch file renamed over the old one (so a
//     running program is never overwritten in place, and a file is never
//     copied onto itself), and writes the launcher `zub` beside them.  A
//     missing distribution file is a warning; the rest is installed.
//  4. Writes a second launcher into ~/.local/bin that starts the first, so
//     that `zub` can be typed anywhere (not when that is the target).
//  5. On Y, appends the start-up line to ~/.profile, unless it is there.
//  6. Says which colour option suits the terminal and how to start.
// Links nothing of the other programs.
#ifndef ZUB_SETUP_SETUP_H
#define ZUB_SETUP_SETUP_H

#include <cstdio>
#include <string>

inline constexpr int kDirectorySize = 79;  // characters of an answer

extern char directory[kDirectorySize + 2];  // the target as typed, a "\" put after "C:"
extern std::string target_path;             // where it is on this system
extern FILE* setup_in;                      // the answers (stdin)
extern FILE* setup_out;                     // the dialogue (stdout)

// The whole dialogue; program_path is the path of SETUP itself.  Returns
// the exit status: 1 when no directory was given, else 0.
int SetupMain(const char* program_path);

// Prints the list line of filename and copies it into the target.
void copy(const char* filename, const char* message);
// Copies the distribution file `source` into dest_directory.
void CopyFile(const char* source, const char* dest_directory);
// Prints the list line of the launcher and writes it into dest.
void OutputZubBat(const char* dest);
// Reads a Y/N answer: Y or y true, N or n false (end of input: false).
bool YesNo();
// 0 for a monochrome terminal, 1 otherwise.
int DetectMonitorType();

// The directory an answer names on this system, or "" when it names none
// (a relative name, "~user").
std::string TargetPath(const char* answer);

#endif  // ZUB_SETUP_SETUP_H
