// UTIL: the command line of ZUB_UTIL and the console forms of the services
// the object store calls.
//
// Owns the parsed command line (operation, zub_data_zub, dosfile, handle_s,
// argh) and the console streams.  The store's services (store/services.h)
// print plain lines here instead of opening windows:
//   Error        s and a newline on the standard output
//   assertion,   "Error! MODULE(n)" with a bell on the standard output, once
//   DiskAssert   per kind in a run (doc/reports.md says what each means);
//                the run goes on
//   Exit         the message with a bell; ends at once, the data file's
//                buffers are not flushed.  A file problem (status 1) goes
//                to the error output with the file's name and the
//                system's reason; an export's unfinished output is
//                removed first
//   newmalloc,   plain allocation (zeroed, so that no stale memory reaches
//   newrealloc   the file); failure ends with Exit(2, "Out of memory")
//   GetEnum      nobody can answer: the question is printed and the answer
//                is Esc (the block cache then retries a short write a few
//                times and stops with status 2)
// The block self-test is switched off in this program (BlockSelfTestOn).
#include "util/util.h"

#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/services.h"
#include "store/test_block.h"

Operation operation = op_fix;
std::string zub_data_zub = "ZUB.ZUB";
std::string dosfile;
std::string dosfile_typed;
std::string handle_s;
handle argh = null_handle;

FILE* util_out = stdout;
FILE* util_err = stderr;
FILE* util_in = stdin;

boolean OutOfMemory = no;

static constexpr const char* kDefaultDataFile = "ZUB.ZUB";

// ---- services of the store ----------------------------------------------------

std::string store_file;

void Exit(int n, const char* s) {
  int saved_errno = errno;  // the system's reason of a failed call
  RemoveUnfinishedExport();
  errno = saved_errno;
  if (n == 1 && saved_errno == 0) {
    // A refusal that names its file and says why: a sentence, as every
    // other refusal of this program.
    std::fprintf(util_err, "%s.\n", s ? s : "");
  } else if (n == 1) {
    // A file problem: on the error output, with the file and the reason.
    std::fprintf(util_err, "%s", s ? s : "");
    bool named = s && !store_file.empty() && std::strstr(s, store_file.c_str());
    if (!store_file.empty() && !named) std::fprintf(util_err, " \"%s\"", store_file.c_str());
    if (saved_errno != 0) std::fprintf(util_err, ": %s", std::strerror(saved_errno));
    std::fputs("\a\n", util_err);
  } else {
    std::fprintf(util_out, "%s\a\n", s ? s : "");
  }
  std::fflush(util_out);
  std::fflush(util_err);
  std::exit(n);
}

void* UnzeroedMalloc(unsigned len) {
  void* p = std::malloc(len ? len : 1);
  if (!p) Exit(2, "Out of memory");
  return p;
}

void* newmalloc(unsigned len) {
  // Zeroed, but not by calloc: the C library's calloc passes its cache of
  // recently freed chunks by, and a copy allocates and frees a few object
  // copies for every item.  posix_memalign at malloc's own alignment is
  // malloc (the compiler would turn malloc and a memset back into calloc).
  size_t n = len ? len : 1;
  void* p = nullptr;
  if (posix_memalign(&p, alignof(std::max_align_t), n) != 0 || !p) Exit(2, "Out of memory");
  std::memset(p, 0, n);
  return p;
}

void* newrealloc(void* orig, unsigned len) {
  void* p = std::realloc(orig, len ? len : 1);
  if (!p) Exit(2, "Out of memory");
  return p;
}

void assertion(int c, const char* filename, int line) {
  if (!c && ReportIsNew(filename, line, null_handle))
    std::fprintf(util_out, "Error! %s(%d)\a\n", filename, line);
}

void DiskAssert(int c, const char* filename, int line) {
  if (!c && ReportIsNew(filename, line, null_handle))
    std::fprintf(util_out, "Error! %s(%d)\a\n", filename, line);
}

int GetEnum(const char* prompt, const char* alternatives, ...) {
  std::fprintf(util_err, "%s (%s)\n", prompt, alternatives);
  return -1;
}

void Error(const char* s, int) { std::fprintf(util_out, "%s\n", s); }

void CancelToolIfPicked(handle) {}  // the utility has no tools

void ErrText(const char* text) {
  if (std::strlen(text) > 1) std::fputs("\n\t", util_err);
  std::fputs(text, util_err);
}

void Err(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  ErrText(text);
}

void Error3(const char* a, const char* b, const char*) { Err("%s\n%s", a, b); }

// ---- command line ---------------------------------------------------------------

void PrintUsage() {
  std::fputs(
      "Usage: ZUB_UTIL /fix <filename.zub>\n"
      "       ZUB_UTIL /import <source> <handle> <dest.zub>\n"
      "       ZUB_UTIL /export <source.zub> <handle> <destination>\n"
      "\n"
      "<handle> is an item as ZUB1 prints it: block, a dot, slot (for example 3.5).\n"
      "A file name without an extension gets \".ZUB\"; no other extension is taken.\n"
      "Exit status: 0 done; 1 nothing done (the message says why); 2 out of memory;\n"
      "4 done, but damaged parts of the source were left out or mended (each is named).\n",
      util_out);
}

// Reads a run of decimal digits at *p into *value (at most 65535).
static bool ReadNumber(const char** p, uint16_t* value, const char** why) {
  const char* s = *p;
  unsigned long n = 0;
  if (!std::isdigit(static_cast<unsigned char>(*s))) {
    *why = "it must be a block number, one character (normally a dot) and a slot number, "
           "like 3.5";
    return false;
  }
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    n = n * 10 + static_cast<unsigned>(*s - '0');
    if (n > 0xFFFF) {
      *why = "its numbers must be below 65536";
      return false;
    }
    s++;
  }
  *value = static_cast<uint16_t>(n);
  *p = s;
  return true;
}

bool ParseHandle(const char* s, handle* h, const char** why) {
  const char* ignored;
  if (!why) why = &ignored;
  handle parsed = null_handle;
  if (!ReadNumber(&s, &parsed.block, why)) return false;
  if (*s == 0) {
    *why = "the slot number is missing (a handle is written like 3.5)";
    return false;
  }
  s++;  // exactly one separating character, normally "."
  if (!ReadNumber(&s, &parsed.ob, why)) return false;
  if (*s != 0) {
    *why = "something follows the slot number";
  } else if (IsNullHandle(parsed)) {
    *why = "0.0 is the null handle, which names no item";
  } else if (parsed.ob >= kMaxObjects) {
    *why = "slots are numbered 0 to 31";
  } else {
    *h = parsed;
    return true;
  }
  return false;
}

// A usage error whose reason is already on the error output.
static bool reason_printed = false;

// The data file name to open for a typed one, by the extension rule and
// the look-up that ZUB1 follows too; false (after the message) for a refused extension.
static bool DataFileArgument(const char* typed, std::string* name) {
  if (DosLookUpDataFile(typed, name)) return true;
  std::fprintf(util_err, "Illegal file extension: \"%s\" (a data file ends in .ZUB).\n", typed);
  reason_printed = true;
  return false;
}

static bool IsHelpWord(const char* word) {
  if (std::strcmp(word, "--help") == 0) return true;
  if (word[1] == '-') return false;
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[1])));
  return letter == 'h' || letter == '?';
}

// The operations that name a second file: import and export.
static bool ParseCopy(Operation op, char** argv) {
  operation = op;
  const char* data_file = op == op_import ? argv[4] : argv[2];
  const char* other = op == op_import ? argv[2] : argv[4];
  handle_s = argv[3];
  dosfile_typed = other;
  const char* why = nullptr;
  if (!ParseHandle(handle_s.c_str(), &argh, &why)) {
    std::fprintf(util_err, "The handle \"%s\" is wrong: %s.\n", handle_s.c_str(), why);
    reason_printed = true;
    return false;
  }
  // An empty other file name can name no file and no menu entry.
  if (*other == 0) {
    std::fprintf(util_err, "A file name is empty.\n");
    reason_printed = true;
    return false;
  }
  return DataFileArgument(data_file, &zub_data_zub) && DataFileArgument(other, &dosfile);
}

bool ParseCommandLine(int argc, char** argv) {
  operation = op_usage;
  reason_printed = false;
  zub_data_zub = kDefaultDataFile;
  dosfile.clear();
  dosfile_typed.clear();
  handle_s.clear();
  argh = null_handle;
  if (argc < 2) return true;  // nothing asked: the usage says what can be
  const char* first = argv[1];
  if (!DosIsOptionWord(first)) {  // "/home/me/WORK.ZUB" is a file name
    // A data file to repair; a word that names no file is no request to
    // repair one, so it gets the usage.
    if (!DataFileArgument(first, &zub_data_zub)) return false;
    operation = DosExists(zub_data_zub.c_str()) ? op_fix : op_usage;
    return true;
  }
  if (IsHelpWord(first)) {
    operation = op_help;
    return true;
  }
  switch (first[1] == '-' ? 0 : std::tolower(static_cast<unsigned char>(first[1]))) {
    case 'f':
      operation = op_fix;
      return argc < 3 || DataFileArgument(argv[2], &zub_data_zub);
    case 'i':
      return argc == 5 && ParseCopy(op_import, argv);
    case 'e':
      return argc == 5 && ParseCopy(op_export, argv);
    default:
      return false;
  }
}

int CouldNotOpen(const std::string& name, int reason) {
  std::fprintf(util_err, "I couldn't open \"%s\": %s.\n", DosFullPath(name.c_str()).c_str(), std::strerror(reason));
  return 1;
}

// Whether the name can be looked at; when not for a reason other than
// that nothing is there (a name too long, a part that is no directory, a
// directory that may not be searched), the message says so.
static bool LooksAtName(const std::string& name) {
  struct stat st;
  if (::stat(DosPath(name.c_str()).c_str(), &st) == 0 || errno == ENOENT) return true;
  CouldNotOpen(name, errno);
  return false;
}

// The files the operation names that are there but are no regular files
// (a FIFO, a device, a directory, a socket, also through a link) are
// refused before any of them is opened: nothing waits on them, nothing is
// read or written.  So is a name that cannot be looked at.  True when one
// was refused (its message printed).
static bool RefusedNamedFile() {
  std::vector<const std::string*> named = {&zub_data_zub};
  if (operation == op_export || operation == op_import) named.push_back(&dosfile);
  if (operation == op_import) std::swap(named[0], named[1]);  // the source first
  for (const std::string* name : named) {
    if (!LooksAtName(*name)) return true;
    if (const char* kind = DosNonRegularKind(name->c_str())) {
      std::fprintf(util_err, "%s.\n", NonRegularRefusal(name->c_str(), kind));
      return true;
    }
  }
  return false;
}

int UtilMain(int argc, char** argv) {
  BlockSelfTestOn = no;
  // The data file the store opens is written to: one that may only be read
  // is refused, never copied into in memory only.
  OpenReadOnlyFiles = no;
  // The system version check always passes on this system.
  int status;
  if (!ParseCommandLine(argc, argv)) {
    if (!reason_printed) PrintUsage();
    status = 1;
  } else if (operation == op_help) {
    PrintUsage();
    status = 0;
  } else if (operation == op_usage) {
    PrintUsage();
    status = 1;
  } else if (RefusedNamedFile()) {
    status = 1;
  } else if (operation == op_export) {
    status = Export();
  } else if (operation == op_import) {
    status = Import();
  } else {
    status = Fix();
  }
  std::fflush(util_out);
  std::fflush(util_err);
  return status;
}
