// Fuzz harness over the key decoder: any bytes from the terminal, fed in
// pieces with the delay running out between some of them, must decode
// without reading out of bounds, without hanging, and leave nothing behind
// once settled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReset();
  InputUseVirtualClock(true);
  InputSetMousePresent(true);
  MouseReset();
  // The first byte says where to cut the input and when to let time pass.
  uint8_t plan = size > 0 ? data[0] : 0;
  size_t pos = size > 0 ? 1 : 0;
  size_t piece = (plan & 7) + 1;
  while (pos < size) {
    size_t n = size - pos < piece ? size - pos : piece;
    InputFeed(data + pos, n);
    pos += n;
    if (plan & 0x80) InputAdvanceTicks(1);
    while (KbdReady()) {
      BiosKey k = KbdRead();
      (void)k;
    }
    int x, y, b;
    MouseReadState(&x, &y, &b);
    if (x < 0 || x > 79 * 8 || y < 0 || y > 24 * 8 || b < 0 || b > 7) abort();
  }
  // Settle: everything must come out as keys or readings, or be dropped.
  for (int round = 0; round < 4 && !InputIdle(); round++) {
    InputAdvanceTicks(1);
    while (KbdReady()) KbdRead();
    int x, y, b;
    for (int i = 0; i < 1000 && !InputIdle() && !KbdReady(); i++) MouseReadState(&x, &y, &b);
  }
  if (!InputIdle()) {
    // Only a huge burst may still be in the queue: drain it.
    for (int i = 0; i < 1 << 20 && !InputIdle(); i++) {
      InputAdvanceTicks(1);
      while (KbdReady()) KbdRead();
      int x, y, b;
      MouseReadState(&x, &y, &b);
    }
    if (!InputIdle()) abort();
  }
  return 0;
}
