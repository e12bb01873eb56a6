// UTILFIX, internal: what the files of the repair (util/util_fix*.cc) share.
//
// util_fix.cc        the run (Fix, InitFix: the copy kept, the working
//                    copy, the header), the findings and the shared helpers
// util_fix_layout.cc Pass 1 (block layouts) and its working values
// util_fix_away.cc   Pass 2 (away headers and away records) and where an
//                    object's record lies
// util_fix_text.cc   Pass 3 (large/small flags, component tables, texts,
//                    the free chain)
// util_fix_tree.cc   Pass 4 (the root, the walk, "Unreachables") and the
//                    map of how full each block is (Diagnostics)
#ifndef ZUB_UTIL_UTIL_FIX_H
#define ZUB_UTIL_UTIL_FIX_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/disk.h"
#include "store/format.h"

// Object flag bits the repair sets while it runs (bit 7 is the large flag).
inline constexpr uint8_t kMarkReached = 0x01;    // reached from the root or an unreachable
inline constexpr uint8_t kMarkComponent = 0x02;  // a component of a large object
inline constexpr uint8_t kMarkListed = 0x04;     // listed under "Unreachables"

// ---- module state -----------------------------------------------------------

// The chunks of 2 MB of the block image the repair holds in memory at
// most (tests make it smaller, to make it give chunks up; 0: no limit).
extern unsigned FixChunkLimit;

extern uint16_t NewHeaderBlock;      // block receiving the away headers Pass 2 makes
extern handle UnreachableMenu;       // the sub-menu "Unreachables", null until needed
extern std::vector<handle> Unreachable;  // objects found unreachable (grows as needed)
extern char item_name[80];           // name of the entry being followed (messages)
extern std::vector<uint8_t> ComponentUsed;  // per block: a table already claims it

// ---- findings ---------------------------------------------------------------

// Prints a finding (through Err) and counts it: a run with any finding
// ends with kStatusMended.
void Found(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Counts a mend that has no message of its own.
void MendedSilently();

// Object h was mended (its bytes changed): named at the end by its path.
void NoteMended(handle h);

// How much the run found: findings and silent mends.
extern unsigned long FindingCount;

// The objects NoteMended named, by block << 8 | slot, each with its path of
// names once the walk of Pass 4 has met it ("" until then).
extern std::unordered_map<uint32_t, std::string> MendedItems;

// Items counted for the last line of the run.
extern unsigned long ItemsLost;    // entries removed for naming nothing
extern unsigned long ItemsMoved;   // listed under "Unreachables"

// Per block, from Pass 3 on: the entries whose objects (or away headers)
// are not marked reached yet, bit k for entry k.  It may name more than
// that (a component marked later), never fewer while the store makes no
// objects: Pass 4 clears an object's bit when it reaches it, and looks for
// unreached objects only in blocks with a bit left (or everywhere, once the
// store has changed blocks).
extern std::vector<uint32_t> Unreached;
void NoteUnreached(uint16_t block);

// ---- shared helpers -----------------------------------------------------------

// True for the item types the shell stores: 1, 3, 4, 5 (low 7 bits).
bool ValidType(uint8_t type);

// The end of a block's record areas: 4064 in block 0, else 4096.
inline unsigned AreaEnd(uint16_t block) { return block == 0 ? kHeaderOffset : kBlockSize; }

// The entry of object number ob of B, or kFreeEntry when the table has no
// such entry in use.
uint16_t EntryOf(unsigned ob);

// Where the record of handle h lies after Pass 2: the block (read into B)
// and the offset of its type byte; false when h names no record.
bool LocateFixedRecord(handle h, unsigned* offset);

// Sets the type and flag of object h in its record and, for an object kept
// away, in its away header too.  B is left holding some block.
void SetObjectHead(handle h, uint8_t type, uint8_t flag);

// The bytes of object h's stream, every component up to the first empty
// slot (the closing 0 and what follows it included); empty when h names
// no object.
std::vector<uint8_t> ReadStream(handle h);

// Whether block B has the exact shape of a chained (empty) block.
bool BlockIsEmpty(const Block_type* b);

// Links every empty block into the free chain, in ascending order.  With
// every_table, first drops the trailing free entries of every block's
// table (as Pass 1 does), after the store has changed blocks.
void RebuildFreeChain(bool every_table = false);

// Set when Pass 4 changed blocks through the store's allocator, which may
// leave tables with trailing free entries.
extern bool StoreChangedBlocks;

// Per block after Pass 1: it holds away headers or away records, the only
// things Pass 2 looks at (a block without them is not read again there).
extern std::vector<bool> HoldsAwayItems;

// Pass 1 on the block in B.
void Pass1Block();

// The passes, each over every block in ascending order (Pass 2 over those
// that hold away items).
void Pass1();
void Pass2();
void Pass3();
void Pass4();

// The items mended, each by its path, and the counts of the run.
void ReportItems();
void Diagnostics();

#endif  // ZUB_UTIL_UTIL_FIX_H
