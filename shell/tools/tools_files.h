// TOOLS (export, import and print): items to and from ordinary files and
// directory trees, into and out of other data files through ZUB_UTIL, and
// on the printer.
//
// Which of these an export or import does is decided by the extension of
// the name the user typed (GetExtension): a refused extension does nothing,
// ".ZUB" hands the copy to ZUB_UTIL, which replaces the shell; ".TXT" and
// ".ASC" write one text file; anything else is a tree of files and
// directories, one file per text item and one directory per sub-menu.
//
// Promises:
//  1. A name made from an item is one path part inside the chosen directory:
//     the whole item name in UTF-8 with "/" and a leading dot as "_", so no
//     name leaves it, names a parent or is hidden; an existing symbolic
//     link of that name is never written through.  A file or directory
//     that is there already is written over only after the user's Yes;
//     within one export, a second item whose name is taken in its
//     directory (case aside) gets "~2", "~3" ... after its name, so that
//     nothing exported is lost.
//  2. Export to a directory and import back gives the same tree: the
//     manifest .zub-tree at the top of the directory made keeps each
//     item's own name, kind and width and the links between exported
//     items; every stored line comes back as it was (each file line ends
//     with a line end, soft-break and word-cut markers as U+00A0 and
//     U+25BC before it).  A link to an item outside the export is named at
//     the end and left out.  Without a manifest a ".prg" file is a
//     document: nothing imported runs on Enter unless this system's export
//     wrote it as a program item.
//  3. An import reads a directory tree without following symbolic links
//     (each is passed over and counted) and reads each directory once; a
//     file or directory it cannot read, a non-text file and anything that
//     is neither a file nor a directory is reported at the end, by name,
//     and the rest is imported.  Names read from a directory are used only
//     as names of items and as one path part inside their directory.
//  4. Export and print never change the tree; an import adds one item on
//     the new line, or takes the line back when nothing was imported.  An
//     import is one change: what it tells of the items it made waits until
//     it is stored, and one the file cannot take (too many blocks, a full
//     disk answered with Ignore) is rolled back whole, its line taken back.
//  5. Print never hangs on a missing spooler: it asks whether to try again.
//
// Consistency report ("TOOLS", number): 740 an import of a name that does
// not exist; 741 MakeZubName of an empty name.
#ifndef ZUB_SHELL_TOOLS_FILES_H
#define ZUB_SHELL_TOOLS_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "store/format.h"

enum extension_type : uint16_t {
  ext_unknown = 0,         // no extension
  ext_other_software = 1,  // a refused one (EXE COM BAT ZIP LIB OBJ SYS INI PIC)
  ext_none = 2,            // the name ends with a dot
  ext_adr = 3,
  ext_txt = 4,
  ext_asc = 5,
  ext_zub = 6,
};
extern const char* ext_string;  // the extension found last (after the dot)

extension_type GetExtension(const char* filename);
// The file or directory name (CP437, at most 12 characters) made from an
// item named s of kind `type`; a static buffer.
const char* MakeDosName(const char* s, ItemType type);
// The item name made from a file name (CP437); a static buffer.
const char* MakeZubName(const char* name);

// A path typed in a prompt (code page 437) as the file system names it
// (UTF-8), so that a name typed with letters of the code page is the file
// that shows them.
std::string TypedPath(const char* typed);

// The item name offered for importing the file or directory `filename`
// (code page 437): the name a tree export's manifest gives its top, else
// MakeZubName of the last part of the path; a static buffer.
const char* ImportedItemName(const char* filename);

// The tools, carried out from DoTools with tool.h, tool.filename and
// tool.newmenu.
void DoExport();
void DoImport();
void DoPrint();

// Writes item h (and everything it owns) to the text export's output.
void RecursivelyTextExport(handle h, boolean LineUnwrap);
// Writes item h into the open directory dirfd under a name made from name.
void RecursivelyExport(int dirfd, handle h, const char* name);
// Prints item h at nesting level `level`.
void RecursivelyPrint(handle h, int level);
void PrintIndent(int level);

// Starts ZUB_UTIL in place of the shell with command, filename1, h as
// "%d.%d" (block first) and filename2.  Started through the launcher, the
// shell writes the batch file that runs the utility and starts the shell
// again at item h, and returns with WantsToRunBatch set (the main loop
// then ends); otherwise it returns only when the utility could not be
// started, after the error window.
void ZubUtil(const char* command, const char* filename1, handle h, const char* filename2);
// After a copy through the launcher, in the shell started again: ZUB_UTIL's
// one-line summary (or its reason, when it did nothing) and what its exit
// status means, in a message; its kept outputs are removed.  An import
// that copied nothing (status 1 or 2) takes back the empty sub-menu item
// it was to fill, when the bar is on it.
void TellUtilityReport(int status, bool import, handle item);

// ---- shared by the three (tools_export.cc) ---------------------------------

// Whether an export may write the file or directory `path` (the file
// system's name): yes when nothing is there, else the user's answer to
// "SHOWN exists. Write over it?" (`shown`: the name as typed, code page
// 437); Esc and No leave it.
bool MayWriteOver(const std::string& path, const std::string& shown);
// The kind of item h; unallocated when it is not there.
ItemType KindOfItem(handle h);
// A name read from outside (a directory, an interchange file; UTF-8) as an
// item name's source: code page 437, a character it lacks as "?", a
// control character as "_", at most an entry name's length
// (tools_import.cc).
std::string NameFromDisk(const std::string& disk_name);

// A stored text item's lines as stored (header and closing 0 left out);
// false when h is no text item.
bool ReadStoredLines(handle h, std::vector<std::string>* lines);
// A sub-menu's entries as stored; false when h is no sub-menu.
struct FileEntry {
  std::string name;
  handle h;  // link flag included
};
bool ReadStoredEntries(handle h, std::vector<FileEntry>* entries);
// A name as file names and the manifest hold it: UTF-8, every control
// character of the code page as the face the screen shows, so that no tab
// or line end stands in it.
std::string FileNameBytes(const std::string& cp437);
// A stored line as the text export and print write it: the soft-break
// marker becomes the blank it stands for, the word-cut marker goes.  Returns
// whether the paragraph goes on in the next line (a marker was there).
bool PlainLine(std::string* line);
// Whether an item of this kind is a stored text.
bool IsTextItem(ItemType kind);

// ---- the manifest of a tree export (tools_manifest.cc) ----------------------

// The file at the top of the directory a tree export makes.
inline constexpr char kManifestName[] = ".zub-tree";

// One entry of a sub-menu as the manifest records it.
struct ManifestEntry {
  bool link = false;
  std::string dir;     // the directory holding it, relative to the top ("." the top)
  std::string file;    // an item: its file or directory name there (UTF-8)
  std::string target;  // a link: the path of the item it leads to ("." the top)
  ItemType kind = document;  // an item: sub_menu, document, address or batch_file
  int width = 0;             // an item: a text's width (0 for a sub-menu)
  std::string name;          // the entry's name exactly (code page 437)
};
struct Manifest {
  std::string top_name;                // the exported item's own name
  std::vector<ManifestEntry> entries;  // each sub-menu's entries in order
};
std::string ManifestText(const Manifest& m);
// False when the text is no manifest; records it cannot read are passed
// over, and no path of a record read names anything outside the top.
bool ParseManifest(const std::string& text, Manifest* m);
// The path of `file` inside the directory at path dir.
std::string ManifestPath(const std::string& dir, const std::string& file);

// ---- for tests -------------------------------------------------------------
// Called after each printed line or entry, before the waiting key is read;
// null normally.
extern void (*PrintLineHook)();

#endif  // ZUB_SHELL_TOOLS_FILES_H
