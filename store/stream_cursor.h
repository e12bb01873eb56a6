// FILE (stream cursor): reading a stream of components, whatever file they
// come from.
//
// Owns nothing: it works on a LargeObject's reading side, mp .. end_of_m
// over the data of the current component.  When those bytes run out it
// calls the stream's own way to its next component (NextComponent):
// GoToNextSmallObject for a stream of the data file (store/large.h),
// GoToNextSmallSubject for one of the utility's source file (util/util.h).
// That is the only difference between the two readers: every read below is
// the one cursor both use.
//
// Promises:
//  1. A read takes the bytes of the current component first and moves on
//     only when they are used up; it never reads a component twice.
//  2. Once `next` finds no component (the end of the stream, an empty slot
//     or one that cannot be read) every read gives 0 bytes; CursorNextByte,
//     CursorReadName and CursorReadText tell that end apart from a stored 0.
#ifndef ZUB_STORE_STREAM_CURSOR_H
#define ZUB_STORE_STREAM_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "store/large.h"

// The first byte of a stream that starts with a header.
inline constexpr uint8_t kStreamHeaderTag = 0x08;

// Moves L to its next component: mp and end_of_m over its data, or, at the
// end of the stream, mp >= end_of_m with EndOfFile set.
using NextComponent = void (*)(LargeObject* L);

// The next byte, 0 past the end.
inline int8_t CursorGetch(LargeObject* L, NextComponent next) {
  if (L->mp >= L->end_of_m) next(L);
  if (L->mp >= L->end_of_m) return 0;
  return static_cast<int8_t>(*L->mp++);
}

// The next byte, or -1 past the end.
inline int CursorNextByte(LargeObject* L, NextComponent next) {
  if (L->mp >= L->end_of_m) next(L);
  if (L->mp >= L->end_of_m) return -1;
  return *L->mp++;
}

// The reads every stream makes are inline, so that a reader given its
// `next` calls it directly.

// count bytes into buf; those past the end are 0.
inline void CursorRead(LargeObject* L, void* buf, unsigned count, NextComponent next);

// A line of at most limit - 1 bytes stored (the last replaced by 0).  Sets
// EndOfFile when it read nothing; returns whether the line ended (0x0A or a
// 0) within the limit.
inline bool CursorGets(char* buf, unsigned limit, LargeObject* L, NextComponent next);

// A stored text's header, when the stream starts with one: 0x08, its size,
// then the width (size and width 0 when there is none).
inline void CursorGetHeader(LargeObject* L, DocHeader* DH, NextComponent next);

// The bytes up to the next 0x0A or 0, of which the first `keep` replace
// what *name held; *length counts them all.  Returns the byte that ended it
// (0x0A or 0), or -1 when the stream ended first.
int CursorReadName(LargeObject* L, std::string* name, unsigned keep, unsigned* length, NextComponent next);

// Appends the bytes up to the next 0 (not included) to out, until out holds
// limit bytes.  Returns 0 when the 0 was read (also right after the limit),
// -1 when the stream ended first, 1 when more than limit bytes precede it.
int CursorReadText(LargeObject* L, std::string* out, size_t limit, NextComponent next);

// ---- the inline reads ----------------------------------------------------------

inline void CursorRead(LargeObject* L, void* buf, unsigned count, NextComponent next) {
  auto* p = static_cast<uint8_t*>(buf);
  while (count > 0) {
    if (L->mp >= L->end_of_m) {
      next(L);
      if (L->mp >= L->end_of_m) {
        std::memset(p, 0, count);  // past the end: 0 bytes
        return;
      }
    }
    unsigned room = static_cast<unsigned>(L->end_of_m - L->mp);
    unsigned n = count < room ? count : room;
    std::memcpy(p, L->mp, n);
    L->mp += n;
    p += n;
    count -= n;
  }
}

inline bool CursorGets(char* buf, unsigned limit, LargeObject* L, NextComponent next) {
  unsigned stored = 0;
  char ch;
  do {
    ch = static_cast<char>(CursorGetch(L, next));
    buf[stored++] = ch;
  } while (ch != 0 && ch != '\n' && stored < limit);
  L->EndOfFile = buf[0] == 0 ? yes : no;
  buf[stored - 1] = 0;
  return ch == 0 || ch == '\n';
}

inline void CursorGetHeader(LargeObject* L, DocHeader* DH, NextComponent next) {
  if (L->mp >= L->end_of_m) next(L);
  DH->size = 0;
  DH->width = 0;
  if (L->mp >= L->end_of_m || *L->mp != kStreamHeaderTag) return;
  L->mp++;
  int n = CursorGetch(L, next);  // a length of 0x80 or more reads no further
  // The stored form has n = 2: one byte (width) follows.  A longer header
  // is read past; its extra bytes have no place in DH.
  for (int k = 1; k < n; k++) {
    int8_t byte = CursorGetch(L, next);
    if (k == 1) DH->width = byte;
  }
}

#endif  // ZUB_STORE_STREAM_CURSOR_H
