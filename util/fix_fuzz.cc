// libFuzzer harness: whatever bytes a data file holds, ZUB_UTIL /fix ends
// without a fault, and afterwards
//  - the file opens with the store (the root entered, the whole tree read)
//    without a single consistency report,
//  - every block passes the block self-test and the whole-file checks,
//  - every object is reached from the root (directly, as a component, or
//    under "Unreachables"),
//  - the status is 0 or 4 (kStatusMended), and a second /fix ends with 0
//    and changes no byte;
// and a file it refuses is left byte for byte as it was.  A broken promise
// stops the run (__builtin_trap), so libFuzzer keeps the input.
//
// Input: a mode byte, then by mode % 3:
//  0  a raw image: a 2-byte length n (at most 6 blocks), the rest of the
//     input repeated to n bytes; with mode bit 2 the version word of block
//     0 is set, so that most images are taken for data files;
//  1  a tree built through the store (sub-menus, a link, documents at home
//     and away, a large document), then a count and that many damaged
//     words (2-byte offset, 2-byte value);
//  2  the same tree, with the rest of the input written over it from a
//     2-byte position (in units of 7 bytes).
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_menu.h"
#include "store/journal.h"
#include "store/large.h"
#include "store/services.h"
#include "store/test_block.h"
#include "util/testing_fix.h"
#include "util/util.h"

// ---- the services the store and the repair call ------------------------------

boolean OutOfMemory = no;
static std::jmp_buf exit_jump;
static int reports = 0;  // consistency reports since the last reset

[[noreturn]] void Exit(int, const char*) { std::longjmp(exit_jump, 1); }
void* newmalloc(unsigned len) { return std::calloc(len ? len : 1, 1); }
void* newrealloc(void* orig, unsigned len) { return std::realloc(orig, len ? len : 1); }
void assertion(int c, const char* module, int) {
  if (c) return;
  if (std::strcmp(module, "UTILFIX") == 0) __builtin_trap();  // the repair broke its own promise
  reports++;
}
void DiskAssert(int c, const char* module, int line) {
  if (c) return;
  reports++;
  if (std::getenv("FIX_FUZZ_VERBOSE"))
    std::fprintf(stderr, "report %s(%d) with %d.%d\n", module, line, test_ob.block, static_cast<int16_t>(test_ob.ob));
}
int GetEnum(const char*, const char*, ...) { return 1; }  // Ignore a failed write
void Error(const char*, int) {}
void CancelToolIfPicked(handle) {}  // no tools here

// What util/util.cc supplies to the repair.
std::string zub_data_zub;
FILE* util_out = nullptr;
FILE* util_err = nullptr;
void Err(const char*, ...) {}
void ErrText(const char*) {}

namespace {

constexpr size_t kMaxImage = 6 * kBlockSize;

struct Input {
  const uint8_t* p;
  const uint8_t* end;
};
unsigned Byte(Input& in) { return in.p < in.end ? *in.p++ : 0; }
unsigned Word(Input& in) { return Byte(in) | (Byte(in) << 8); }

std::string FileBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << bytes;
}

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

handle Text(unsigned size, ItemType type) {
  LargeObject* L = LargeCreate(type, size + 4);
  DocHeader dh{2, 70};
  LargePutHeader(L, &dh);
  for (unsigned i = 0; i < size; i++) LargePutc(i % 40 == 39 ? '\n' : 'a' + i % 26, L);
  LargePutc(0, L);
  LargeClose(L);
  return LastHandle;
}

void PutEntry(LargeObject* L, const char* name, handle h) {
  uint8_t bytes[4];
  LargePuts(name, L);
  LargePutc('\n', L);
  PutHandle(bytes, h);
  LargeWrite(L, bytes, 4);
}

// A sound tree: the root lists a sub-menu, documents of several sizes (one
// grown until it moved away, one large) and a link.
void WriteTree(const std::string& name) {
  unlink(name.c_str());
  BlockSelfTestOn = no;
  InitDisk(name.c_str());
  mpointer root = NewMenu(null_handle);
  save_object(root);
  free_object(root);
  handle filler = Text(3000, document);
  handle letter = Text(300, address);
  handle big = Text(9000, batch_file);
  handle away = Text(20, document);
  mpointer m = open_object(away);
  m = resize_object(m, 1500);
  std::memset(m->data + 3, 'w', m->size - 4);
  m->data[m->size - 1] = 0;
  save_object(m);
  free_object(m);
  mpointer sub = NewMenu(handle{1, 0});
  handle sub_h = sub->h;
  save_object(sub);
  free_object(sub);
  LargeObject* L = LargeRewrite(open_object(sub_h), 100);
  uint8_t parent[4];
  PutHandle(parent, handle{1, 0});
  LargeWrite(L, parent, 4);
  PutEntry(L, "Letter again", AsLink(letter));
  PutEntry(L, "Inner", Text(50, document));
  LargePutc(0, L);
  LargeClose(L);
  L = LargeRewrite(open_object(handle{1, 0}), 200);
  PutHandle(parent, null_handle);
  LargeWrite(L, parent, 4);
  PutEntry(L, "Filler", filler);
  PutEntry(L, "Letter", letter);
  PutEntry(L, "Big", big);
  PutEntry(L, "Away", away);
  PutEntry(L, "Sub", sub_h);
  LargePutc(0, L);
  LargeClose(L);
  CloseDisk();
}

void Damage(Input& in, const std::string& name) {
  std::string bytes = FileBytes(name);
  if (bytes.size() < 2) return;
  for (unsigned n = Byte(in) % 17; n > 0; n--) {
    size_t at = static_cast<size_t>(Word(in)) * 7 % (bytes.size() - 1);
    unsigned value = Word(in);
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
  }
  WriteFile(name, bytes);
}

void WriteImage(Input& in, const std::string& name, bool mark) {
  size_t n = std::min<size_t>(Word(in), kMaxImage);
  std::string rest(reinterpret_cast<const char*>(in.p), static_cast<size_t>(in.end - in.p));
  std::string bytes;
  while (!rest.empty() && bytes.size() < n) bytes += rest.substr(0, n - bytes.size());
  if (mark && bytes.size() >= kHeaderOffset + 2) {
    bytes[kHeaderOffset] = 0x01;
    bytes[kHeaderOffset + 1] = 0x01;
  }
  WriteFile(name, bytes);
}

void Splice(Input& in, const std::string& name) {
  std::string bytes = FileBytes(name);
  size_t at = static_cast<size_t>(Word(in)) * 7 % bytes.size();
  for (; in.p < in.end && at < bytes.size(); at++) bytes[at] = static_cast<char>(*in.p++);
  WriteFile(name, bytes);
}

// The checks on a repaired file.
void CheckRepaired(const std::string& name) {
  BlockSelfTestOn = yes;  // as the shell reads it
  reports = 0;
  std::string problems = testing_fix::RepairedFileProblems(name);
  if (!problems.empty()) std::fprintf(stderr, "%s", problems.c_str());
  Check(problems.empty());
  Check(reports == 0);
  std::string repaired = FileBytes(name);
  BlockSelfTestOn = no;
  Check(Fix() == 0);
  Check(FileBytes(name) == repaired);
}

void RemoveCopies(const std::string& name) {
  std::string stem = name.substr(0, name.size() - 4);
  unlink((stem + ".BAK").c_str());
  for (int i = 1; i < 100; i++) {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".B%02d", i);
    if (unlink((stem + ext).c_str()) != 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!util_out) util_out = util_err = std::fopen("/dev/null", "w");
  sys.fsync = [](int) { return 0; };  // what reaches the platters is not fuzzed here
  Input in{data, data + size};
  std::string name = "/tmp/fix_fuzz_" + std::to_string(getpid()) + ".ZUB";
  zub_data_zub = name;
  RemoveCopies(name);
  if (setjmp(exit_jump) != 0) {
    CloseDisk();
    unlink(name.c_str());
    unlink((name + "-fix").c_str());  // a repair's working copy
    // The store's settings as a run that got to its end leaves them.
    KeepBlocksInMemory = no;
    ImageChunkLimit = 0;
    JournalNotNeeded(false);
    return 0;
  }
  unsigned mode = Byte(in);
  if (mode % 3 == 0) {
    WriteImage(in, name, (mode & 4) != 0);
  } else {
    WriteTree(name);
    if (mode % 3 == 1)
      Damage(in, name);
    else
      Splice(in, name);
  }
  BlockSelfTestOn = no;  // as in ZUB_UTIL
  std::string before = FileBytes(name);
  if (const char* keep = std::getenv("FIX_FUZZ_KEEP")) WriteFile(keep, before);  // for a closer look
  int status = Fix();
  Check(status < 5);  // the launcher reads 5 as "run the batch file"
  if (status == 0 || status == kStatusMended)
    CheckRepaired(name);
  else
    Check(FileBytes(name) == before);
  Check(!std::ifstream(name + "-journal"));  // every repair is committed
  unlink(name.c_str());
  RemoveCopies(name);
  return 0;
}
