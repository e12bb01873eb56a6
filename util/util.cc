// UTIL: the command line of ZUB_UTIL and the console forms of the services
// the object store calls.
//
// Owns the parsed command line (operation, zub_data_zub, dosfile, handle_s,
// argh) and the console streams.  The store's services (store/services.h)
// print plain lines here instead of opening windows:
//   Error        s and a newline on the standard output
//   assertion,   "Error! MODULE(n)" with a bell on the standard output; the
//   DiskAssert   run goes on
//   Exit         the message with a bell; ends at once, the data file's
//                buffers are not flushed
//   newmalloc,   plain allocation (zeroed, so that no stale memory reaches
//   newrealloc   the file); failure ends with Exit(2, "Out of memory")
//   GetEnum      nobody can answer: the question is printed and the answer
//                is Esc (the block cache then retries a short write a few
//                times and stops with status 2)
// The block self-test is switched off in this program (BlockSelfTestOn).
#include "util/util.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/dosfile.h"
#include "store/services.h"
#include "store/test_block.h"

Operation operation = op_fix;
std::string zub_data_zub = "ZUB.ZUB";
std::string dosfile;
std::string handle_s;
handle argh = null_handle;

FILE* util_out = stdout;
FILE* util_err = stderr;
FILE* util_in = stdin;

boolean OutOfMemory = no;

static constexpr const char* kDefaultDataFile = "ZUB.ZUB";

// ---- services of the store ----------------------------------------------------

void Exit(int n, const char* s) {
  std::fprintf(util_out, "%s\a\n", s ? s : "");
  std::fflush(util_out);
  std::fflush(util_err);
  std::exit(n);
}

void* newmalloc(unsigned len) {
  void* p = std::calloc(len ? len : 1, 1);
  if (!p) Exit(2, "Out of memory");
  return p;
}

void* newrealloc(void* orig, unsigned len) {
  void* p = std::realloc(orig, len ? len : 1);
  if (!p) Exit(2, "Out of memory");
  return p;
}

void assertion(int c, const char* filename, int line) {
  if (!c) std::fprintf(util_out, "Error! %s(%d)\a\n", filename, line);
}

void DiskAssert(int c, const char* filename, int line) {
  if (!c) std::fprintf(util_out, "Error! %s(%d)\a\n", filename, line);
}

int GetEnum(const char* prompt, const char* alternatives, ...) {
  std::fprintf(util_err, "%s (%s)\n", prompt, alternatives);
  return -1;
}

void Error(const char* s, int) { std::fprintf(util_out, "%s\n", s); }

void Err(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (std::strlen(text) > 1) std::fputs("\n\t", util_err);
  std::fputs(text, util_err);
}

void Error3(const char* a, const char* b, const char*) { Err("%s\n%s", a, b); }

// ---- command line ---------------------------------------------------------------

void PrintUsage() {
  std::fputs(
      "Usage: ZUB_UTIL /fix <filename.zub>\n"
      "       ZUB_UTIL /import <source> <handle> <dest.zub>\n"
      "       ZUB_UTIL /export <source.zub> <handle> <destination>\n",
      util_out);
}

// Reads a run of decimal digits at *p into *value (at most 65535).
static bool ReadNumber(const char** p, uint16_t* value) {
  const char* s = *p;
  unsigned long n = 0;
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    n = n * 10 + static_cast<unsigned>(*s - '0');
    if (n > 0xFFFF) return false;
    s++;
  }
  *value = static_cast<uint16_t>(n);
  *p = s;
  return true;
}

bool ParseHandle(const char* s, handle* h) {
  handle parsed = null_handle;
  if (!ReadNumber(&s, &parsed.block)) return false;
  if (*s == 0) return false;
  s++;  // exactly one separating character, normally "."
  if (!ReadNumber(&s, &parsed.ob)) return false;
  if (*s != 0 || IsNullHandle(parsed)) return false;
  *h = parsed;
  return true;
}

std::string WithZubExtension(const std::string& name) {
  if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".ZUB") == 0) return name;
  return name + ".ZUB";
}

bool ParseCommandLine(int argc, char** argv) {
  operation = op_fix;
  zub_data_zub = kDefaultDataFile;
  dosfile.clear();
  handle_s.clear();
  argh = null_handle;
  if (argc < 2) return true;
  const char* first = argv[1];
  if (!DosIsOptionWord(first)) {  // "/home/me/WORK.ZUB" is a file name
    zub_data_zub = WithZubExtension(first);
    return true;
  }
  switch (std::tolower(static_cast<unsigned char>(first[1]))) {
    case 'f':
      if (argc >= 3) zub_data_zub = WithZubExtension(argv[2]);
      return true;
    case 'i':
      if (argc != 5) return false;
      operation = op_import;
      dosfile = argv[2];
      handle_s = argv[3];
      zub_data_zub = WithZubExtension(argv[4]);
      break;
    case 'e':
      if (argc != 5) return false;
      operation = op_export;
      zub_data_zub = WithZubExtension(argv[2]);
      handle_s = argv[3];
      dosfile = argv[4];
      break;
    default:
      return false;
  }
  // An empty other file name can name no file and no menu entry.
  if (dosfile.empty()) return false;
  return ParseHandle(handle_s.c_str(), &argh);
}

int UtilMain(int argc, char** argv) {
  BlockSelfTestOn = no;
  // The system version check always passes on this system.
  int status;
  if (!ParseCommandLine(argc, argv)) {
    PrintUsage();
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
