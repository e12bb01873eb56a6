// libFuzzer harness: arbitrary bytes as a stored sub-menu record, and as
// the slot table of a large object, read, changed and stored again through
// the real item tree and stream code.  Nothing may read or write outside a
// buffer; consistency reports are fine.
//
// Input: byte 0 chooses what the rest is; the rest is the record (or table).
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/dosfile.h"
#include "store/disk.h"
#include "store/file_items.h"
#include "store/file_menu.h"
#include "store/large.h"
#include "store/services.h"
#include "store/test_block.h"

#include "store/fuzz_services.h"  // the services the store calls

namespace {

std::string FileName() {
  return "/tmp/file_menu_fuzz_" + std::to_string(getpid()) + ".ZUB";
}

// A sub-menu in the root whose stored bytes are `record`.
handle PlantRecord(const uint8_t* record, size_t len) {
  if (len > 61000) len = 61000;
  LargeObject* L = LargeCreate(sub_menu, static_cast<unsigned>(len));
  LargeWrite(L, record, static_cast<unsigned>(len));
  LargeClose(L);
  handle h = LastHandle;
  menu_current = menu_root->next;
  menu_node* p = AddMenuEntry(menu_current, "Planted", null_handle, 0);
  menu_current = p;
  SaveMenu(h);
  return h;
}

// A large document whose slot table is `table` (its components as made).
handle PlantTable(const uint8_t* table, size_t len) {
  LargeObject* L = LargeCreate(document, 3 * 4080);
  for (unsigned i = 0; i < 3 * 4080; i++) LargePutc('a' + i % 26, L);
  LargeClose(L);
  handle h = LastHandle;
  mpointer t = open_object(h);
  if (!t) return h;
  size_t n = len < 64 ? len : 64;
  t = resize_object(t, static_cast<unsigned>(n < 4 ? 4 : n));
  std::memcpy(t->data, table, n);
  t->flag |= kLargeFlag;
  save_object(t);
  free_object(t);
  return h;
}

void ReadAll(handle h) {
  LargeObject* L = LargeOpen(open_object(h));
  if (!L) return;
  char line[80];
  for (int k = 0; k < 2000 && !LargeEof(L); k++) LargeGets(line, L);
  LargeClose(L);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sys.fsync = [](int) { return 0; };  // what reaches the platters is not fuzzed here
  if (size < 1) return 0;
  std::string name = FileName();
  unlink(name.c_str());
  BlockSelfTestOn = yes;
  if (setjmp(exit_jump) == 0) {
    InitFile(name.c_str());
    if (data[0] & 1) {
      // A record: enter it, bring its children up, store and enter again.
      handle h = PlantRecord(data + 1, size - 1);
      ChDir(h);
      ChDir(back_pointer);
      menu_node* p = menu_root;
      while (p && !SameHandle(p->h, h)) p = p->next;
      if (p) {
        menu_current = p;
        mpointer m = open_object(h);
        BringChildrenHere(m);
        LargeDelete(m);
        DeleteMenuEntry(menu_current);
        UpdateSaveMenu();
        SaveMenu(null_handle);
        ChDir(Header.RootObject);
      }
    } else {
      // A table: read it, rewrite it shorter and longer, delete it.
      handle h = PlantTable(data + 1, size - 1);
      ReadAll(h);
      LargeObject* W = LargeRewrite(open_object(h), 5000);
      if (W) {
        for (int i = 0; i < 5000; i++) LargePutc('w', W);
        LargeClose(W);
      }
      ReadAll(h);
      LargeDelete(open_object(h));
    }
    CloseFile();
  } else {
    FreeMenuList();
    if (Data >= 0) close(Data);
    Data = -1;
  }
  unlink(name.c_str());
  return 0;
}
