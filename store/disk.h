// DISK: the block cache and block I/O, and object allocation inside blocks.
//
// Owns the open data file, the three block buffers B, B2, B3 (B is the
// block being worked on, B2 the one used before, B3 the least recently used),
// the in-memory Header, the LargestFree table, the neighbourhood list Nearby
// and the object-number recovery switch.  See doc/data-file.md for the bytes.
//
// Promises (kept by the functions named):
//  1. Every operation on a block works on buffer B; ReadBlock(n) brings n
//     into B, rotating B, B2, B3 least-recently-used (ReadBlock).
//  2. A changed buffer is Unsaved until WriteBlock puts it on disk; every
//     wait for a key flushes all three and commits (FlushBuffer): a change
//     is all or nothing between two commits (store/journal.h).
//  3. lfree of a block always follows the lfree rule (CheckLenFree).
//  4. The handle of an object never changes for its life; when it moves
//     away its own block keeps an away header (resize_object).
#ifndef ZUB_STORE_DISK_H
#define ZUB_STORE_DISK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/format.h"

// ---- block cache (cache of three buffers) -----------------------------------

// A buffer's bytes are its own, or, with the block image (ZUB_UTIL), the
// block's place in the image itself, so that bringing a held block into a
// buffer copies nothing.  A buffer is never copied whole.
struct Block_type {
  uint16_t num = kNoBlock;   // block number held, kNoBlock = empty
  boolean Unsaved = no;      // differs from disk, write before reuse
  uint8_t* data = own;       // the block bytes (charbuf): own, or the image's
  uint8_t own[kBlockSize];
  Block_type() = default;
  Block_type(const Block_type&) = delete;
  Block_type& operator=(const Block_type&) = delete;
};

extern Block_type* B;   // front buffer: the block being worked on
extern Block_type* B2;  // used before B
extern Block_type* B3;  // least recently used
extern int Data;        // the open data file descriptor, -1 when closed
extern HeaderStruct Header;       // in-memory copy of the header
extern uint8_t* LargestFree;      // per block: lfree / 16, 0xFF = not known
extern uint16_t LargestFreeSize;  // usable entries of LargestFree
extern boolean IoError;           // a disk error has been reported
// Short writes retried when the disk-full question comes back unanswered
// (-1: no user interface, or Esc) before the program stops with status 2;
// 0 = no limit, for a program whose user answers the question (ZUB1).
extern int DiskFullUnansweredRetries;
// The most blocks a data file may hold: 65,535, as a block number is 16
// bits and 0xFFFF numbers none.  A change that would need one more is rolled
// back whole (GetNewBlock).  Tests lower it, to reach it with small files.
inline constexpr uint16_t kMostBlocks = 0xFFFF;
extern uint16_t BlockLimit;
// Set when a change could not be written and was rolled back (the user
// answered Ignore); the program tells the user and clears it.
extern boolean ChangeNotStored;
extern char NotStoredReason[160];  // "FILE: the system's reason" of the last failure
// Whether no one can answer the disk-full question any more (ZUB1: the
// terminal has hung up, or the program has been told to end).  A failed
// write or sync is then answered as Abort without asking: the change is
// rolled back and the program ends with status 2 saying so.  Null: the
// question is asked.
extern bool (*NoOneToAsk)();
// Called when a change is rolled back because the program ends without it
// (Abort, or no one to ask), before the program's last message: keeps what
// the user would lose with it and returns a sentence for that message
// saying where it is kept, or why it could not be; null when there is
// nothing to keep.  No program sets it: ZUB1's editor keeps its text in
// its recovery file from Exit itself (shell/editor/recover.h).
extern const char* (*KeepWhatWasNotStored)();
// The program is about to end without closing the file (Exit): the change
// is committed as at a wait, the data file synced and the journal removed.
void CommitAtTheEnd();
// The program is about to end without its user (a termination signal, a
// lost terminal): as CommitAtTheEnd, or, when a failed write is being asked
// about, the change is rolled back and the program ends at once as on
// Abort.
void FlushOrAbortAtTheEnd();
// The change rolled back was a new file's first: the file is empty again
// and block 0 is set up as for a new file (the root is to be made again).
extern boolean RolledBackToNothing;

// Block head accessors on a buffer (intbuf view).
inline uint16_t BlockWord(const Block_type* b, unsigned off) { return GetU16(b->data + off); }
inline void SetBlockWord(Block_type* b, unsigned off, uint16_t v) { PutU16(b->data + off, v); }
inline uint16_t sfree(const Block_type* b) { return BlockWord(b, kOffSfree); }
inline uint16_t lfree(const Block_type* b) { return BlockWord(b, kOffLfree); }
inline uint16_t saway(const Block_type* b) { return BlockWord(b, kOffSaway); }
inline uint16_t shome(const Block_type* b) { return BlockWord(b, kOffShome); }
inline uint16_t oboff(const Block_type* b, unsigned k) { return BlockWord(b, kTableOffset + 2 * k); }

boolean InitDisk(const char* filename);
void ReadBlock(uint16_t BlockNum);
void WriteBlock();
void SwapBlocks(Block_type** X, Block_type** Y);
void SaveHeader();
// A fresh block in B, from the free chain or at the end of the file; when
// the file holds BlockLimit blocks already, kNoBlock (B as it was), and the
// change under way is abandoned: NotStoredReason says "The data file is
// full: NAME holds 65,535 blocks", and the next commit point rolls it back
// whole as after Ignore (ChangeNotStored).
uint16_t GetNewBlock();
// Whether the change under way has been abandoned (the file is full, or a
// write failed and the user answered Ignore): nothing more reaches the file,
// and the next commit point rolls it back.  No object is made meanwhile.
bool ChangeAbandoned();
// Whether the change under way will not be stored: abandoned, or rolled
// back already (ChangeNotStored, until the shell has told the user).  A
// tool that makes many objects stops then and stores nothing more.
bool ChangeWillNotBeStored();
void AddBlockToFreeChain();
// Before a change that writes over many blocks: the journal takes them in
// one go, with one sync, instead of one sync per block as the change
// reaches each (repeats and order do not matter).  When that fails, each
// block is taken as it comes, and a failure asked about then.
void ProtectBlocks(std::vector<uint16_t> blocks);
// The same for the first `count` blocks of the free chain, which a change
// that makes new objects fills first.
void ProtectFreeChain(size_t count);
void CheckLenFree();
// Stores `room` as B's lfree (and in LargestFree): CheckLenFree's last step,
// for a caller that knows the room the rule gives.
void StoreLenFree(uint16_t room);
uint16_t TrueLenFree();
void FlushBuffer();
void flush(int file);
void CloseDisk();
// Closes the data file as it was at the last commit: nothing written since
// then stays, nothing in the buffers is written.
void CloseDiskUnchanged();
void BackupDatafile(const char* filename);
void DiskError();
// The data file as named to InitDisk, or as ShowDataFileAs named it since.
const char* DataFileName();
// The data file is to be known by `name` in messages and for its undo
// history: a file made under a scratch name, to be renamed to `name` once
// it is whole (ZUB_UTIL's export), is spoken of as the user knows it.
void ShowDataFileAs(const char* name);
// The file was changed beside the cache (an undo, store/undo.h): the
// buffers are emptied and the store reads the file again as after a roll
// back (the header, room not known, no neighbourhood).
void ReadStoreFromDisk();
// ---- the block image (disk_image.cc) ------------------------------------
// For a program that reads or writes a whole tree at once (ZUB_UTIL): set
// before InitDisk, every block read or written stays in memory until the
// commit, which writes the changed blocks once each, in ascending runs, after
// one journal sync.  The bytes written are the same as without it.
extern boolean KeepBlocksInMemory;
// With it, the chunks of 2 MB the image holds before it writes out blocks
// that lie beyond the committed file (0: no limit; nothing is written before
// the commit).  See disk_image.cc, promise 5.
extern unsigned ImageChunkLimit;
// For the image (disk_cache.cc): whether a buffer works on bytes in
// [begin, end), and whether the data file may be written now (it is open for
// writing and no failed write is being answered or has been ignored).
bool BufferLiesIn(const uint8_t* begin, const uint8_t* end);
bool StoreMayWriteNow();
// Block n's place in the image, reading it (and the blocks after it not
// held yet) when it is not held; null when it could not be read whole.
uint8_t* ImageBlock(uint16_t n);
// Block n's place in the image for bytes a buffer makes anew (a fresh
// block): held from now on, whatever the file has there.
uint8_t* ImageNewBlock(uint16_t n);
// Block n's new bytes, held until ImageWriteDirty.
void ImageStore(uint16_t n, const uint8_t* from);
bool ImageHasChanges();
// The changed blocks, ascending.
std::vector<uint16_t> ImageDirtyBlocks();
// Writes the changed blocks to the data file; false (errno set) at the first
// failed write, the blocks not yet written still changed.
bool ImageWriteDirty();
// The data file starts as a copy of blocks 0..blocks-1 of the file fd, not
// made yet: a block never written to the data file is read from fd (one fd
// cannot give wholly is completed with zeros, changed).  Until ImageDrop.
void ImageReadFrom(int fd, unsigned blocks);
// After ImageWriteDirty: the blocks never written, from the origin into the
// data file, so that it holds every block; false (errno set) on failure.
bool ImageCopyFromOrigin();
// Forgets the image (the file may differ from it, or is closed), and the
// origin.
void ImageDrop();
// Writes every changed buffer (into the image while KeepBlocksInMemory is
// set), committing nothing.
void WriteBuffers();

// ---- opening (disk_open.cc) ---------------------------------------------

extern boolean DataReadOnly;        // the data file is open for reading only
extern boolean RefuseForeignFiles;  // InitDisk refuses a file that is no data file
extern boolean OpenReadOnlyFiles;   // InitDisk opens a file it may not write, read-only
extern boolean HeaderSavePending;   // Header differs from block 0 (SaveHeaderLater)
extern unsigned long BlocksWritten; // blocks written since InitDisk
// Whether block 0's first `valid` bytes can be a data file's: the block
// head's words and entry 0 in their ranges, and the root's slot where the
// file holds it (the block count may be anything: the file's length
// corrects it).  Fewer than the block head and
// entry 0 cannot be judged and are no data file.
bool LooksLikeDataFile(const uint8_t* block0, size_t valid);
// Opens the data file for InitDisk: for reading and writing, for reading
// only when writing is not allowed (DataReadOnly), or created new
// (*created), and takes the lock (exclusive, or shared when read-only).
// Ends the program with status 1 when the file cannot be opened, is no
// regular file (NonRegularRefusal) or another program has it; nothing is
// read or written then.
int OpenDataFile(const char* filename, boolean* created);
// Ends the program with status 1: "Couldn't open the data-file" with the
// file's full path in quotes, then the reason of the call that failed
// (errno).
[[noreturn]] void ExitCouldNotOpen(const char* filename);
// When RefuseForeignFiles: judges block 0 of the open data file and ends
// the program with status 1 when it is no data file's (ClaimDataFile).
void JudgeDataFile(int fd, const char* filename);
// For a data file open on fd: takes the lock (exclusive for a program that
// writes the file, shared for one that only reads it) and, when `judge`,
// judges block 0.  When refused, closes fd and ends the program with
// status 1 and "Another program is using NAME" or "NAME is not a ZUB data
// file"; otherwise the lock lasts until fd is closed.
void ClaimDataFile(int fd, const char* filename, bool exclusive, bool judge);
// The same lock and judgement without ending: null when the file is
// claimed, else the message (fd stays open; the caller closes it).
const char* DataFileRefusal(int fd, const char* filename, bool exclusive, bool judge);
// With the data file open and nothing written yet: whether it passes the
// opening checks of a file written with no user to ask (an import's
// destination).  False when the opening corrected the header, the length is
// not the header's count of whole blocks, a block has not the shape the
// block self-test checks, or the root names no entry in use.  Reads the
// file itself; reports nothing.
bool OpenedDataFileIsSound();
// "NAME is not a ZUB data file (KIND)" for a kind of DosNonRegularKind;
// null for a null kind.  The one form of this refusal in every program.
const char* NonRegularRefusal(const char* filename, const char* kind);
// The in-memory Header has been corrected: it goes to block 0 once some
// block is written anyway (SaveHeaderIfChanging, from FlushBuffer).
void SaveHeaderLater();
void SaveHeaderIfChanging();
// A header change the program makes on its own at start-up (the colour set
// it finds): stored at once, unless the opening's corrections wait for the
// user's first change (SaveHeaderLater, HoldOpeningWrites): then with them.
void SaveHeaderUnasked();
// The buffers the opening changed are held back: FlushBuffer writes nothing
// while OpeningWritesHeld, which stays true until some buffer differs from
// what it was at HoldOpeningWrites or a block has been written since.
// InitDisk releases (ReleaseOpeningWrites).
void HoldOpeningWrites();
void ReleaseOpeningWrites();
bool OpeningWritesHeld();

// Takes `grown` (LargestFree reallocated by the caller to `entries` bytes)
// as the table; the entries beyond LargestFreeSize start as not known.  The
// caller records the new LargestFreeSize.
void AdoptLargestFree(void* grown, unsigned entries);

// ---- objects -------------------------------------------------------------

enum ShuffleCommand {
  Sh_MakeObjectNum = 0,
  Sh_MakeHome = 1,
  Sh_MakeAway = 2,
  Sh_MakeAwayHeader = 3,
  Sh_ExpandObject = 4,
  Sh_DeleteObjectNum = 5,
  Sh_DeleteHome = 6,
  Sh_DeleteAway = 7,
  Sh_DeleteAwayHeader = 8,
  Sh_ContractObject = 9,
};

inline constexpr int kNearbySize = 20;
extern uint16_t Nearby[kNearbySize];  // preferred blocks, ended by 0xFFFF
extern handle LastHandle;             // last object created or opened
extern boolean RecoverObjectNums;     // deleting may shorten the table
extern uint16_t ObjectSize;           // size of the object a service concerns
struct BestCandidate {
  uint16_t block, size, offset, ob;
};
extern BestCandidate best;            // candidate chosen by a search

mpointer make_new_object(ItemType type, unsigned size);
// make_new_object and save_object of a copy holding the `size` bytes at
// `data` (at most kMaxSmallData), in one step and without the copy: the
// same record in the same place, written where its block is.  Returns its
// handle (LastHandle too), or the null handle when make_new_object would
// have returned null.
handle make_new_object_from(ItemType type, const void* data, unsigned size);
mpointer open_object(handle h);
boolean object_exists(handle h);
void save_object(mpointer m);
// The type and flag of object h, found as open_object finds them (the same
// checks, reports and effects on LastHandle and Nearby), without copying
// its data: for walks that look at every object's head only.
boolean open_object_head(handle h, uint8_t* type, uint8_t* flag);
// What save_object does to h's record with a copy whose data are unchanged:
// the type and flag written (the away header's too).
void save_object_head(handle h, uint8_t type, uint8_t flag);
void free_object(mpointer m);
mpointer resize_object(mpointer m, unsigned len);
void delete_object(handle h);
inline unsigned obj_size(mpointer m) { return m->size; }
inline ItemType obj_type(mpointer m) { return static_cast<ItemType>(m->type); }
inline boolean obj_is_large(mpointer m) { return (m->flag & kLargeFlag) ? yes : no; }
inline handle obj_handle(mpointer m) { return m->h; }

// Internal, also used by the repair program.  Failures (each reported
// through DiskAssert first): ShuffleBlock returns 0 and moves nothing when a
// range, the block head or the room does not hold; GetObjectNum returns
// 0xFFFF when the table has no number to give; allocate_disk_space and
// allocate_space_away return a dpointer with t == 0, and so, without a
// report, while the change is abandoned (ChangeAbandoned) or when the file
// is full; make_new_object then returns null.  resize_object leaves an
// object it cannot give the new size at its old size (m->size too).
uint16_t ShuffleBlock(ShuffleCommand service, uint16_t ob, uint16_t size);
uint16_t GetObjectNum(uint16_t new_offset);
boolean Try(uint16_t len, uint16_t block);
dpointer allocate_disk_space(uint16_t size, boolean AllocAtHome);
dpointer allocate_space_away(uint16_t len, handle h);
boolean AtHome(uint16_t offset);
void deallocate_space(uint16_t block, uint16_t ob, uint16_t reserve);
void BringObjectsBack(uint16_t reserve);
void MakeNearbyUnique(uint16_t block);

#endif  // ZUB_STORE_DISK_H
