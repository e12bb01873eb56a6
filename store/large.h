// FILE (streams): large objects, streamed across component objects.
//
// An object of up to 4080 data bytes is small: its data is the stream.  A
// larger one is a table object (flag bit 7 set) whose data are the handles of
// its components, each a 4080-byte object of its own block; the stream is the
// components' data in slot order.  A LargeObject reads or writes that stream.
//
// Promises: only the current component and the table are in memory; a
// writing stream saves a component when it leaves it and at LargeClose.
#ifndef ZUB_STORE_LARGE_H
#define ZUB_STORE_LARGE_H

#include <cstdint>

#include "store/format.h"

// The two markers that may end a line of a stored text, just before its
// 0x0A, and say that the paragraph goes on in the next line
// (doc/data-file.md, stored texts): the soft break stands for the blank at
// which word wrap broke the line, the word cut for nothing (a word longer
// than the width goes on at the start of the next line).
inline constexpr uint8_t kSoftBreak = 0xFF;
inline constexpr uint8_t kWordCut = 0x1F;

// Head of a stored text (documents): 0x08, then size (2) and width.
struct DocHeader {
  int8_t size;
  int8_t width;
};

struct LargeObject {
  mpointer m;        // current component (or the small object)
  uint8_t* mp;       // next byte of m's data to read or write
  uint8_t* end_of_m; // just after m's data
  mpointer t;        // the table object, null for a small object
  uint8_t* tp;       // next slot of the table (4 bytes each)
  uint8_t* end_of_t; // just after the table's last slot
  boolean CanWrite;  // created or rewritten: save on leaving and closing
  boolean EndOfFile; // the end of the stream has been reached
};

inline constexpr unsigned kLargeMaxSize = 61456;  // sizes must stay below
// The bytes LargeGets stores at most, its ending 0 included: a longer line
// comes as several.
inline constexpr unsigned kStreamLine = 80;

LargeObject* LargeCreate(ItemType type, unsigned size);
LargeObject* LargeOpen(mpointer m);
// Object h opened as a stream when it exists and is of this kind; null
// otherwise (nothing is left open then).
LargeObject* LargeOpenOfKind(handle h, ItemType kind);
LargeObject* LargeRewrite(mpointer m, unsigned size);
void LargeDelete(mpointer m);
void LargeClose(LargeObject* L);
void LargePuts(const char* s, LargeObject* L);
int LargePutc(int ch, LargeObject* L);
void LargeWrite(LargeObject* L, const void* buf, unsigned count);
void LargeGets(char* buf, LargeObject* L);
int8_t LargeGetch(LargeObject* L);
void LargeRead(LargeObject* L, void* buf, unsigned count);
void LargeGetHeader(LargeObject* L, DocHeader* DH);
void LargePutHeader(LargeObject* L, DocHeader* DH);
boolean LargeEof(LargeObject* L);
handle LargeHandle(LargeObject* L);
uint16_t LargeSize(LargeObject* L);
void GoToNextSmallObject(LargeObject* L);

#endif  // ZUB_STORE_LARGE_H
