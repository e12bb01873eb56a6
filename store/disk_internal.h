// DISK, inside the module: what the blocks (store/disk_cache.cc) and the
// change (store/disk_commit.cc) share.  Nothing outside those two files
// includes it.
#ifndef ZUB_STORE_DISK_INTERNAL_H
#define ZUB_STORE_DISK_INTERNAL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/disk.h"

namespace disk_module {

extern std::string data_name;   // the data file as named to InitDisk
extern bool asking;             // the disk-full question is on screen
extern bool change_abandoned;   // Ignore was answered: undo at the commit point
// Blocks written while the change is abandoned: kept here, never on disk.
extern std::map<uint16_t, std::vector<uint8_t>> held_blocks;

// The buffers emptied, and the block image forgotten with them.
void MarkAllBuffersEmpty();
// Block 0 of a new data file, byte for byte.
void BuildNewFileBlock(Block_type* b);

// The change is no longer abandoned, and nothing is held.
void ForgetAbandonedChange();
// The store as the disk holds it: no buffer, the header read again.
void ReadStoreAgain();
// After a failed write or sync: whether to try again.  Ignore abandons the
// change, Abort ends the program.
bool TryAgainAfterFailure(int attempt);
// The file holds as many blocks as it may: the change is abandoned.
void AbandonChangeOfAFullFile();

}  // namespace disk_module

#endif  // ZUB_STORE_DISK_INTERNAL_H
