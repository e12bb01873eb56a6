// The data file format, in one place.
//
// A data file is a sequence of 4096-byte blocks.  Block n lives at file bytes
// n*4096 .. n*4096+4095.  Every multi-byte integer is unsigned 16-bit
// little-endian and is read and written only through GetU16/PutU16 below;
// no record struct is ever copied to or from disk by memcpy of its layout.
// doc/data-file.md has the full picture with a worked example.
//
// Block layout (offsets from the start of the block):
//
//   0  sfree   end of the low region (table, terminator, away headers)
//   2  lfree   largest record (4-byte head + data) that can still be added
//   4  saway   start of the away area (the free gap ends here)
//   6  shome   start of the home area (the away area ends here)
//   8  oboff[0..n-1]  object table, n <= 32, then a 0 terminator word
//   10+2n      away headers, 8 bytes each, up to sfree
//   sfree..saway      free gap
//   saway..shome      away records (8-byte head + data)
//   shome..4096       home records (4-byte head + data); block 0 stops at 4064
//
// Table entry values: 0 terminator; 0xFFFF free number; >= shome home record;
// < sfree away header; saway+4 .. shome-1 type byte of an away record kept
// here for another block.
//
// Block 0 bytes 4064..4095 hold the header (HeaderStruct below).
#ifndef ZUB_STORE_FORMAT_H
#define ZUB_STORE_FORMAT_H

#include <cstddef>
#include <cstdint>

// ---- shared types ---------------------------------------------------------

// The system's 16-bit truth value.  Plain enum so that `if (x)` works.
enum boolean : uint16_t { no = 0, yes = 1 };

// Address of an object: slot in its block's table, then block number.
// Stored as 4 bytes, ob first.  Bit 7 of ob is the link flag of sub-menu
// entries and is ignored when handles are compared.
struct handle {
  uint16_t ob;     // slot 0..31 (bit 7: link flag in sub-menu entries)
  uint16_t block;  // block number
};

inline constexpr handle null_handle = {0, 0};

// The link flag: bit 7 of ob in a sub-menu entry marks the entry as a link
// to an object that another sub-menu owns.
inline constexpr uint16_t kLinkBit = 0x80;
// The bits of ob that name a slot (and a byte-wide ob without the link flag).
inline constexpr uint16_t kSlotBits = 0x7F;

inline bool IsLink(handle h) { return (h.ob & kLinkBit) != 0; }
inline handle AsLink(handle h) { return handle{static_cast<uint16_t>(h.ob | kLinkBit), h.block}; }
// The handle with only the link flag cleared.
inline handle WithoutLink(handle h) { return handle{static_cast<uint16_t>(h.ob & ~kLinkBit), h.block}; }
// The slot of ob: the link flag and every bit above it dropped.
inline unsigned SlotOf(handle h) { return h.ob & kSlotBits; }
// The handle of the object itself, ready to open: ob reduced to its slot.
inline handle Unlinked(handle h) { return handle{static_cast<uint16_t>(SlotOf(h)), h.block}; }
// One number for the object h names (a link and its item's own handle give
// the same), for sets and maps of objects met.
inline uint32_t ObjectKey(handle h) { return uint32_t{h.block} << 8 | SlotOf(h); }

// Equal when the blocks are equal and the obs differ at most in bit 7.
inline bool SameHandle(handle a, handle b) {
  return a.block == b.block && WithoutLink(a).ob == WithoutLink(b).ob;
}
inline bool IsNullHandle(handle h) { return SameHandle(h, null_handle); }

// Kind of an object, stored in its type byte.
enum ItemType : uint8_t {
  unallocated = 0,
  sub_menu = 1,
  setup_info = 2,
  document = 3,
  address = 4,
  batch_file = 5,
  program = 6,
};

// ---- geometry -------------------------------------------------------------

inline constexpr unsigned kBlockSize = 4096;
inline constexpr unsigned kMaxObjects = 32;        // table entries per block
inline constexpr unsigned kHeaderOffset = 4064;    // header inside block 0
inline constexpr unsigned kHeaderSize = 32;
inline constexpr unsigned kTableOffset = 8;        // oboff[0]
inline constexpr unsigned kEmptyLfree = 4084;      // lfree of an empty block
inline constexpr unsigned kMaxRecord = 4084;       // head + data of one record
inline constexpr unsigned kMaxSmallData = 4080;    // data bytes of one record
inline constexpr unsigned kAwayHeaderSize = 8;
inline constexpr uint16_t kFreeEntry = 0xFFFF;     // free object number
inline constexpr uint16_t kNoBlock = 0xFFFF;       // empty buffer / list end
inline constexpr uint16_t kFileVersion = 0x0101;
inline constexpr uint8_t kLargeFlag = 0x80;        // flag bit 7: large object

// Offsets of the block head words.
inline constexpr unsigned kOffSfree = 0;
inline constexpr unsigned kOffLfree = 2;
inline constexpr unsigned kOffSaway = 4;
inline constexpr unsigned kOffShome = 6;
// The free chain link of a chained (empty) block.
inline constexpr unsigned kOffChainLink = 12;

static_assert(kTableOffset + 2 * kMaxObjects == 72, "terminator of a full table lies at 72");
static_assert(kBlockSize - kTableOffset - 4 == kEmptyLfree, "empty block: 4096 - 12");
static_assert(kEmptyLfree / 16 == 255, "an empty block reads as 'not known'");
static_assert(kHeaderOffset + kHeaderSize == kBlockSize, "header ends the block");

// ---- little-endian helpers -----------------------------------------------

inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Four bytes, little-endian, as the journal and the undo file hold their
// lengths and sums.
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(GetU16(p)) | static_cast<uint32_t>(GetU16(p + 2)) << 16;
}
inline void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v));
  PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline handle GetHandle(const uint8_t* p) { return handle{GetU16(p), GetU16(p + 2)}; }
inline void PutHandle(uint8_t* p, handle h) {
  PutU16(p, h.ob);
  PutU16(p + 2, h.block);
}

// ---- header ---------------------------------------------------------------

// In-memory copy of the 32 header bytes of block 0 (offsets in the header).
struct HeaderStruct {
  uint16_t version;        //  0 0x0101 when created; ignored on open
  uint16_t NextFreeBlock;  //  2 first block of the free chain, 0 = none
  uint16_t TotalBlocks;    //  4 blocks in the file
  handle RootObject;       //  6 root sub-menu, always 1.0
  uint16_t dummy;          // 10 unused, 0
  uint8_t editor;          // 12 colour attributes ...
  uint8_t menu;            // 13
  uint8_t window;          // 14
  uint8_t help;            // 15
  uint8_t prompt;          // 16
  uint8_t text_selected;   // 17
  uint8_t menu_selected;   // 18
  uint8_t enum_selected;   // 19
  uint8_t found;           // 20
  uint8_t fieldname;       // 21
  uint8_t pulldown;        // 22
  uint8_t pull_selected;   // 23 ... colour attributes
  uint8_t MiscInfo[6];     // 24 reserved option bytes, kept as they are
  uint8_t saver_bias;      // 30 screen-saver setting
  uint8_t menu_height;     // 31 menu window height, 12 in a new file
};

// Serialise the header to / from its 32 stored bytes.
inline void DecodeHeader(const uint8_t* p, HeaderStruct* h) {
  h->version = GetU16(p + 0);
  h->NextFreeBlock = GetU16(p + 2);
  h->TotalBlocks = GetU16(p + 4);
  h->RootObject = GetHandle(p + 6);
  h->dummy = GetU16(p + 10);
  uint8_t* colours = &h->editor;  // the twelve colour bytes are contiguous
  for (int i = 0; i < 12; i++) colours[i] = p[12 + i];
  for (int i = 0; i < 6; i++) h->MiscInfo[i] = p[24 + i];
  h->saver_bias = p[30];
  h->menu_height = p[31];
}
inline void EncodeHeader(const HeaderStruct* h, uint8_t* p) {
  PutU16(p + 0, h->version);
  PutU16(p + 2, h->NextFreeBlock);
  PutU16(p + 4, h->TotalBlocks);
  PutHandle(p + 6, h->RootObject);
  PutU16(p + 10, h->dummy);
  const uint8_t* colours = &h->editor;
  for (int i = 0; i < 12; i++) p[12 + i] = colours[i];
  for (int i = 0; i < 6; i++) p[24 + i] = h->MiscInfo[i];
  p[30] = h->saver_bias;
  p[31] = h->menu_height;
}
static_assert(offsetof(HeaderStruct, pull_selected) - offsetof(HeaderStruct, editor) == 11,
              "the colour bytes are contiguous in memory");

// ---- in-memory object -----------------------------------------------------

// An object handed to the rest of the program: the stored home record
// preceded by the object's own handle.  Allocated with size + 8 bytes, so
// `data` runs past the struct; never copied to disk as a struct.
struct ObjectRecord {
  handle h;       // the object's own handle, also when its record is away
  uint8_t type;   // ItemType
  uint8_t flag;   // bit 7: large; bits 0..2 repair marks, kept unchanged
  uint16_t size;  // data bytes
  uint8_t data[];   // `size` bytes (at least 4), allocated with the record
};
using mpointer = ObjectRecord*;
static_assert(offsetof(ObjectRecord, data) == 8, "data follows an 8-byte head");

// A position in the file inside the object store.
union dpointer {
  uint32_t t;
  struct {
    uint16_t offset;
    uint16_t block;
  } s;
};

#endif  // ZUB_STORE_FORMAT_H
