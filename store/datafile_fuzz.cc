// libFuzzer harness: arbitrary bytes opened as a data file, then objects
// opened, read as streams, created, resized, saved and deleted, and streams
// created, rewritten and deleted, through the real object store.  Nothing may read or write outside a block buffer or an
// object copy, and nothing may hang; consistency reports are fine.
//
// Input: a mode byte.  Mode even: a 2-byte length n, then n bytes of file
// image (at most 6 blocks).  Mode odd: a sound file built through the store
// (objects at home and away, a large object), then a count and that many
// damaged words (2-byte offset, 2-byte value).  Then the operations, each an
// operation byte and its argument bytes.
//
// A file that none of the operations changes (they only open, read, look or
// flush), and a file refused as no data file, are byte for byte as they
// were once the store has closed it: opening writes nothing.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/large.h"
#include "store/services.h"
#include "store/test_block.h"

#include "store/fuzz_services.h"  // the services the store calls

namespace {

constexpr size_t kMaxImage = 6 * kBlockSize;
constexpr int kMaxOperations = 96;

// The input being consumed.
struct Input {
  const uint8_t* p;    // next byte
  const uint8_t* end;  // just after the last
};

unsigned Byte(Input& in) { return in.p < in.end ? *in.p++ : 0; }
unsigned Word(Input& in) { return Byte(in) | (Byte(in) << 8); }

// A handle near the file: slots up to 40, blocks a little past the end.
handle AnyHandle(Input& in) {
  uint16_t ob = static_cast<uint16_t>(Byte(in) % 40);
  uint16_t block = static_cast<uint16_t>(Byte(in) % (Header.TotalBlocks + 2u));
  return handle{ob, block};
}

void ReadAsStream(handle h, unsigned count) {
  mpointer m = open_object(h);
  if (!m) return;
  LargeObject* L = LargeOpen(m);
  if (!L) return;
  for (unsigned i = 0; i < count && !LargeEof(L); i++) LargeGetch(L);
  LargeClose(L);
}

// A stream of count bytes written into a new object, or over object h.
void WriteStream(LargeObject* L, unsigned count) {
  if (!L) return;
  for (unsigned i = 0; i < count && !LargeEof(L); i++) LargePutc('s', L);
  LargePutc(0, L);
  LargeClose(L);
}

// Stream sizes around the forms' boundaries and up to the largest stream.
unsigned StreamSize(Input& in) {
  static const unsigned kSizes[] = {0, 100, 4076, 4077, 4080, 4081, 8160, 8161, 61455};
  unsigned pick = Byte(in);
  return pick < 128 ? kSizes[pick % 9] : Word(in) % 61456;
}

// Operations that only open, read, look or flush.
bool Changes(unsigned operation) {
  switch (operation) {
    case 0: case 5: case 6: case 7: case 11: return false;
    default: return true;
  }
}

bool changed = false;  // an operation of this input may change the file

void Operate(Input& in) {
  unsigned operation = Byte(in) % 12;
  if (Changes(operation)) changed = true;
  switch (operation) {
    case 0: free_object(open_object(AnyHandle(in))); break;
    case 1: free_object(make_new_object(document, Word(in) % 4200)); break;
    case 2: {
      handle h = AnyHandle(in);
      unsigned len = Word(in) % 4200;
      mpointer m = open_object(h);
      if (!m) break;
      m = resize_object(m, len);
      std::memset(m->data, 'r', m->size);
      save_object(m);
      free_object(m);
      break;
    }
    case 3: {
      mpointer m = open_object(AnyHandle(in));
      if (!m) break;
      m->data[Byte(in) % m->size] ^= 0x5A;
      save_object(m);
      free_object(m);
      break;
    }
    case 4: delete_object(AnyHandle(in)); break;
    case 5: object_exists(AnyHandle(in)); break;
    case 6: Nearby[Byte(in) % (kNearbySize - 1)] = static_cast<uint16_t>(Byte(in)); break;
    case 7: ReadAsStream(AnyHandle(in), Word(in)); break;
    case 8: {
      unsigned size = StreamSize(in);
      WriteStream(LargeCreate(document, size), size);
      break;
    }
    case 9: {
      handle h = AnyHandle(in);
      unsigned size = StreamSize(in);
      mpointer m = open_object(h);
      if (m) WriteStream(LargeRewrite(m, size), size);
      break;
    }
    case 10: {
      mpointer m = open_object(AnyHandle(in));
      if (m) LargeDelete(m);
      break;
    }
    default: FlushBuffer(); break;
  }
}

std::string FileBytes(const std::string& name) {
  std::string bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, got);
  std::fclose(f);
  return bytes;
}

std::string FileName() { return "/tmp/datafile_fuzz_" + std::to_string(getpid()) + ".ZUB"; }

// Writes the raw image of the input as the file; false when there is none.
bool WriteRawImage(Input& in, const std::string& name) {
  size_t image = Word(in);
  if (image > kMaxImage) image = kMaxImage;
  if (image > static_cast<size_t>(in.end - in.p)) image = static_cast<size_t>(in.end - in.p);
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  if (image > 0) std::fwrite(in.p, 1, image, f);
  std::fclose(f);
  if (image == 0) unlink(name.c_str());  // no bytes: a new file
  in.p += image;
  return true;
}

void MakeObject(unsigned size, int grow_to) {
  mpointer m = make_new_object(document, size);
  if (!m) return;
  if (grow_to > 0) m = resize_object(m, static_cast<unsigned>(grow_to));
  std::memset(m->data, 'd', m->size);
  save_object(m);
  free_object(m);
}

// A sound file with every kind of record: block 0 nearly full, one object
// moved away, a large object of three components; then the damage.
void WriteDamagedFile(Input& in, const std::string& name) {
  unlink(name.c_str());
  BlockSelfTestOn = no;
  InitDisk(name.c_str());
  MakeObject(6, 0);  // the root's place
  MakeObject(900, 0);
  MakeObject(2900, 0);
  MakeObject(100, 400);  // does not fit any more: away
  LargeObject* L = LargeCreate(document, 3 * 4080);
  for (unsigned i = 0; i < 3 * 4080; i++) LargePutc('a' + i % 26, L);
  LargeClose(L);
  CloseDisk();
  FILE* f = std::fopen(name.c_str(), "r+b");
  if (!f) return;
  std::fseek(f, 0, SEEK_END);
  long length = std::ftell(f);
  for (unsigned n = Byte(in) % 17; n > 0 && length > 1; n--) {
    long at = static_cast<long>(Word(in)) * 7 % (length - 1);
    unsigned value = Word(in);
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    std::fseek(f, at, SEEK_SET);
    std::fwrite(bytes, 1, 2, f);
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sys.fsync = [](int) { return 0; };  // what reaches the platters is not fuzzed here
  Input in{data, data + size};
  std::string name = FileName();
  if (setjmp(exit_jump) != 0) {
    CloseDisk();
    return 0;
  }
  if (Byte(in) & 1)
    WriteDamagedFile(in, name);
  else if (!WriteRawImage(in, name))
    return 0;

  BlockSelfTestOn = yes;
  bool existed = access(name.c_str(), F_OK) == 0;
  std::string before = FileBytes(name);
  changed = false;
  if (setjmp(exit_jump) == 0) {
    InitDisk(name.c_str());
    // A huge TotalBlocks in a tiny file would only grow a sparse file.
    if (Header.TotalBlocks > 64) Header.TotalBlocks = 64;
    for (int n = 0; n < kMaxOperations && in.p < in.end; n++) Operate(in);
  }
  CloseDisk();
  // An empty file is made as a new one; any other is left as it was.
  if (existed && !before.empty() && !changed && FileBytes(name) != before) {
    std::fprintf(stderr, "opening and closing a file without a change wrote to it\n");
    std::abort();
  }
  unlink(name.c_str());
  return 0;
}
