// DISK (objects), internal: what disk_shuffle.cc and disk_alloc.cc share.
//
// The allocator trusts nothing it reads from a block: before an entry, an
// offset or a size taken from the file is used to move or copy bytes, one
// of the helpers below says whether it lies where the format puts it.  A
// value that does not gives a consistency report with one of the numbers
// below (besides the store's standing checks, which keep their numbers) and the
// operation stops with a safe result instead of touching bytes outside a
// record, a block buffer or an object copy.
#ifndef ZUB_STORE_DISK_ALLOC_H
#define ZUB_STORE_DISK_ALLOC_H

#include <cstdint>

#include "store/disk.h"

// Consistency checks of our own (DiskAssert "DISK"); 1101 and 1102 are the
// block cache's.  Each one refuses the operation it guards.
inline constexpr int kCheckMoveOutside = 1110;  // ShuffleBlock: the bytes would land outside
                                                // the block or over live bytes
inline constexpr int kCheckBlockHead = 1111;    // block head in order: start of the away
                                                // headers <= sfree <= saway <= shome <= end
inline constexpr int kCheckBlockNumber = 1112;  // a block number is below TotalBlocks
inline constexpr int kCheckEntry = 1113;        // a slot lies before the terminator, in use
inline constexpr int kCheckExtent = 1114;       // a record or away header lies wholly inside
                                                // its area of the block
inline constexpr int kCheckStoredSize = 1115;   // the stored size is the size it is moved with
inline constexpr int kCheckBackPointer = 1116;  // an away header and its record name each other
inline constexpr int kCheckNotAnObject = 1117;  // the handle names an object (not the header,
                                                // not a record kept for another block)
inline constexpr int kCheckTooLarge = 1118;     // an object has at most 4080 data bytes
inline constexpr int kCheckNoRoom = 1119;       // the chosen block has room by the lfree rule
inline constexpr int kCheckTableEnd = 1120;     // a new table entry goes at the terminator

// The end of the record areas: 4064 in block 0 (the header follows), else 4096.
inline unsigned BlockEnd(const Block_type* b) { return b->num == 0 ? kHeaderOffset : kBlockSize; }

// Entries before the terminator (at most 32).
unsigned TableLength(const Block_type* b);

// What one pass over a block's table finds: its length and its first free
// number (first_free == length when none is free).
struct TableScan {
  unsigned length;      // entries before the terminator (at most 32)
  unsigned first_free;  // the lowest free number, or length
};
TableScan ScanTable(const Block_type* b);

// Offset just past the terminator, where the away headers begin: 10 + 2n.
inline unsigned StartOfHeaders(const Block_type* b) { return 10 + 2 * TableLength(b); }

// The room the lfree rule gives the block, computed from the table and the
// free gap (what CheckLenFree would store); the second form takes the
// table as ScanTable found it.
uint16_t RuleRoom(const Block_type* b);
uint16_t RuleRoom(const Block_type* b, const TableScan& table);

// Whether the head of the block is in order; reports kCheckBlockHead if not.
// The second form takes the table's length as counted by the caller.
bool BlockHeadSound(const Block_type* b);
bool BlockHeadSound(const Block_type* b, unsigned entries);

// allocate_disk_space's step 6 in one service: a record of `size` bytes at
// the new start of B's home area (at_home) or away area, and the number
// whose entry points at it (*ob): the first free number, else a new one at
// the terminator.  B is as `table` was scanned from it, its head sound and
// its room by the lfree rule at least size: the head and the table are
// then not checked or counted again.  Returns the record's offset, or 0
// (reported, *ob kFreeEntry) when it could not be made; lfree follows the
// rule afterwards either way.
uint16_t MakeNumberedRecord(boolean at_home, uint16_t size, const TableScan& table, uint16_t* ob);

// What entry ob of a block (whose head is sound) is, with every extent
// checked: a free number, a home record, an away record kept for another
// block, an away header, or none of them (past the terminator, pointing into
// the gap or the table, or running past its area).
enum EntryKind : uint8_t {
  entry_bad = 0,
  entry_free = 1,
  entry_home = 2,
  entry_away_record = 3,
  entry_away_header = 4,
};
EntryKind ClassifyEntry(const Block_type* b, unsigned ob);

// The size word of the record (or away header) whose entry is e.
inline uint16_t StoredSize(const Block_type* b, unsigned e) { return GetU16(b->data + e + 2); }

// One report of a failed check, standing or added here.
void ReportDisk(int check);

// A block the allocator must not choose (kNoBlock: none).  Set while an
// away record is moved out of a block to make room there.
extern uint16_t AllocExclude;

// Bytes BringObjectsBack keeps free in one block (block kNoBlock: none),
// whoever asks it to bring objects home there, while a growing object waits
// for that room.
struct KeepFreeRule {
  uint16_t block;  // the block the room is kept in
  uint16_t bytes;  // how many bytes of lfree stay free
};
extern KeepFreeRule KeepFree;

// An away record carries an 8-byte head, so it holds at most 4076 data bytes.
inline constexpr unsigned kMaxAwayData = kMaxRecord - 8;

// Whether resize_object can give object h len data bytes while it stays at
// home: it is at home now and its block has the room, in its free gap or by
// moving out one of the away records kept there.  An object of more than
// 4076 bytes can only be stored at home, so the streams ask this before
// they keep a stream of 4077 to 4080 bytes small.  Reports nothing.
boolean CanGrowAtHome(handle h, unsigned len);

#endif  // ZUB_STORE_DISK_ALLOC_H
