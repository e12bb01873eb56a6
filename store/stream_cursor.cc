// FILE (stream cursor): see stream_cursor.h.
#include "store/stream_cursor.h"

#include <algorithm>
#include <cstring>

int CursorReadName(LargeObject* L, std::string* name, unsigned keep, unsigned* length, NextComponent next) {
  name->clear();
  *length = 0;
  for (;;) {
    if (L->mp >= L->end_of_m) next(L);
    if (L->mp >= L->end_of_m) return -1;
    // The run of this component up to the byte that ends the name: its
    // line end, or a 0 before it.
    size_t room = static_cast<size_t>(L->end_of_m - L->mp);
    auto* end = static_cast<uint8_t*>(std::memchr(L->mp, '\n', room));
    if (!end) end = L->end_of_m;
    if (void* zero = std::memchr(L->mp, 0, static_cast<size_t>(end - L->mp))) end = static_cast<uint8_t*>(zero);
    unsigned n = static_cast<unsigned>(end - L->mp);
    if (*length < keep) name->append(reinterpret_cast<const char*>(L->mp), std::min(n, keep - *length));
    *length += n;
    L->mp = end;
    if (end < L->end_of_m) return *L->mp++;
  }
}

int CursorReadText(LargeObject* L, std::string* out, size_t limit, NextComponent next) {
  while (out->size() < limit) {
    if (L->mp >= L->end_of_m) next(L);
    if (L->mp >= L->end_of_m) return -1;
    size_t room = std::min(static_cast<size_t>(L->end_of_m - L->mp), limit - out->size());
    const void* zero = std::memchr(L->mp, 0, room);
    size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - L->mp) : room;
    out->append(reinterpret_cast<const char*>(L->mp), n);
    L->mp += n;
    if (zero) {
      L->mp++;  // the 0 itself
      return 0;
    }
  }
  // Full: the text may still end right here.
  int byte = CursorNextByte(L, next);
  return byte <= 0 ? byte : 1;
}
